// Callers on several threads: frames never interleave on a port, and each caller gets its own
// reader's answer.
#include "Pernix.h"
#include "transport_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace pernix::test {
namespace {

// Each thread makes this many calls, so twice this many replies are queued and expected.
constexpr int kCallsPerThread = 15;

TEST(PernixConcurrency, TwoThreadsOnOneKeptPort)
{
    TransportReader reader(Transport::Serial);
    // The port is opened once and kept, so both threads share one open port.
    ASSERT_EQ(SDT_OpenPort(5), PERNIX_SDT_OK);
    for (int i = 0; i < 2 * kCallsPerThread; ++i)
        reader.sim().expect(reply(reader.reply(0x90, pattern(16, static_cast<uint8_t>(i)))));
    std::atomic<int> good{0};
    auto caller = [&] {
        for (int i = 0; i < kCallsPerThread; ++i) {
            unsigned char out[32] = {};
            // A call counts as good only when the status is 0x90 and out[1] equals out[0]+1, so a
            // reply spliced from two frames would likely fail this check.
            if (SDT_GetSAMID(5, out, 0) == 0x90 && out[1] == static_cast<uint8_t>(out[0] + 1))
                ++good;
        }
    };
    std::thread a(caller), b(caller);
    a.join();
    b.join();
    EXPECT_EQ(good, 2 * kCallsPerThread);
    const auto requests = reader.sim().requests();
    // There are exactly 30 requests and each equals one whole 0x12/0xFF request, so bytes from two
    // threads mixed on the wire would show up here.
    ASSERT_EQ(requests.size(), static_cast<size_t>(2 * kCallsPerThread));
    for (const Bytes& request : requests)
        EXPECT_EQ(request, reader.request(0x12, 0xFF)) << "a request was torn by the other thread";
}

TEST(PernixConcurrency, ThreadsOnDifferentPortsWithTemporaryOpens)
{
    TransportReader five(Transport::Serial, 5);
    ReaderSim six;
    // Port 6 is routed to a second simulated device. Neither port is opened beforehand, so every
    // call opens its port temporarily.
    five.comDir().link(6, six.devicePath());
    for (int i = 0; i < kCallsPerThread; ++i) {
        five.sim().expect(reply(sdtReply(SdtForm::Serial, 0x90, {5})));
        six.expect(reply(sdtReply(SdtForm::Serial, 0x90, {6})));
    }
    std::atomic<int> good{0};
    auto caller = [&](int port) {
        for (int i = 0; i < kCallsPerThread; ++i) {
            unsigned char out[4] = {};
            // out[0] carries the port's own byte (5 or 6), which proves each thread got its own
            // reader's answer.
            if (SDT_GetSAMID(port, out, 1) == 0x90 && out[0] == port)
                ++good;
        }
    };
    std::thread a(caller, 5), b(caller, 6);
    a.join();
    b.join();
    EXPECT_EQ(good, 2 * kCallsPerThread);
    // After the calls no port is still held or locked, which shows the temporary opens were
    // released.
    EXPECT_FALSE(five.held());
    EXPECT_FALSE(deviceLocked(six.devicePath()));
}

} // namespace
} // namespace pernix::test
