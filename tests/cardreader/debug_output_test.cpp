// The diagnostic lines, exactly as a technician sees them.
#include "Pernix.h"
#include "debug_output.h"
#include "transport_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace pernix::test {
namespace {

// Each test points the library's diagnostic output at a file in its own temporary directory, and
// reads that file back whole; TearDown passes an empty path, which the last test shows stops all
// output.
class PernixDebugOutput : public ::testing::Test {
protected:
    void SetUp() override { pernix::setDebugOutput(sink); }
    void TearDown() override { pernix::setDebugOutput(""); }
    std::string lines() const
    {
        std::ifstream in(sink, std::ios::binary);
        // Binary mode keeps the "\r\n" line endings byte for byte, so the comparisons see exactly
        // what was written.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    TempDir dir;
    std::string sink = dir.file("debug.log");
};

TEST_F(PernixDebugOutput, SerialExchange)
{
    TransportReader reader(Transport::Serial);
    pernix::setDebugOutput(sink); // the reader's set-up reloads the library
    reader.sim().expect(reply(reader.reply(0x90, {0x01, 0xAB})));
    ASSERT_EQ(SDT_GetSAMStatus(5, 1), 0x90);
    EXPECT_EQ(lines(), "SERIALPORT\r\n"
                       "dm Read========\r\n"
                       "AA-AA-AA-96-69-00-06-00-00-90-01-AB-3C-\r\n");
    struct stat st{};
    ASSERT_EQ(::stat(sink.c_str(), &st), 0);
    // Only the owner may read and write the log; no group or other bits are set.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(PernixDebugOutput, HidExchangeAndIncompleteReply)
{
    TransportReader reader(Transport::Hid);
    pernix::setDebugOutput(sink);
    reader.sim().expect(reply(reader.reply(0x90)));
    ASSERT_EQ(SDT_GetSAMStatus(11001, 1), 0x90);
    reader.sim().expect(reply({0x00, 0x09, 0x00}));
    ASSERT_EQ(SDT_GetSAMStatus(11001, 1), PERNIX_SDT_NO_REPLY);
    // The transport line is written before the exchange, so the second "HID" line still appears
    // even though its reply was cut short.
    EXPECT_EQ(lines(), "HID\r\n"
                       "00-04-00-00-90-94-\r\n"
                       "HID\r\n") << "an incomplete reply is not dumped";
}

TEST_F(PernixDebugOutput, UsbWritesNothingAndOffWritesNothing)
{
    TransportReader reader(Transport::Usb);
    pernix::setDebugOutput(sink);
    reader.sim().expect(reply(reader.reply(0x90)));
    ASSERT_EQ(SDT_GetSAMStatus(1001, 1), 0x90);
    // Under the USB transport even a successful exchange leaves the file empty.
    EXPECT_EQ(lines(), "");

    TransportReader serial(Transport::Serial);
    // With the empty path, the serial exchange that follows adds nothing, and the file stays as
    // the USB call left it.
    pernix::setDebugOutput("");
    serial.sim().expect(reply(serial.reply(0x90)));
    ASSERT_EQ(SDT_GetSAMStatus(5, 1), 0x90);
    EXPECT_EQ(lines(), "");
}

} // namespace
} // namespace pernix::test
