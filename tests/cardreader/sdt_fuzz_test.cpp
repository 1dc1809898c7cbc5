// Random and mutated replies against the reply parser, the collector and the exports' copying:
// nothing may crash, read outside the reply or write outside what the reply announced.
// Run in the sanitizer build, every stray access shows.
#include "Pernix.h"
#include "frames.h"
#include "pty_usb_driver.h"
#include "sdt_frame.h"
#include "test_hooks.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <random>

namespace pernix::test {
namespace {

using namespace pernix::sdt;

Bytes randomBytes(std::mt19937& rng, size_t maxSize)
{
    // Sizes run from 0 to maxSize inclusive, so empty inputs occur as well.
    std::uniform_int_distribution<size_t> size(0, maxSize);
    std::uniform_int_distribution<int> byte(0, 255);
    Bytes bytes(size(rng));
    for (auto& b : bytes)
        b = static_cast<uint8_t>(byte(rng));
    return bytes;
}

// A plausible reply with a few bytes flipped, cut or a length field changed.
Bytes mutatedReply(std::mt19937& rng, SdtForm form)
{
    std::uniform_int_distribution<int> small(0, 40);
    Bytes data = randomBytes(rng, 64);
    // Half the time the data becomes a three-part message of 0 to 40 bytes per part, so SplitParts
    // also sees lengths that fit.
    if (rng() % 2) { // shaped like a base message
        const int a = small(rng), b = small(rng), c = small(rng);
        data = messageData({Bytes(a, 1), Bytes(b, 2), Bytes(c, 3)});
    }
    // About a third of statuses are random; the rest are 0x90 or 0x9F, so the success paths run.
    const uint8_t status = rng() % 3 == 0 ? static_cast<uint8_t>(rng()) : (rng() % 2 ? 0x90 : 0x9F);
    Bytes frame = sdtReply(form, status, data);
    const int edits = static_cast<int>(rng() % 4);
    for (int i = 0; i < edits && !frame.empty(); ++i) {
        switch (rng() % 3) {
        case 0:
            frame[rng() % frame.size()] = static_cast<uint8_t>(rng());
            break;
        case 1:
            // Truncates to a random shorter size, possibly zero, which ends the edit loop.
            frame.resize(rng() % frame.size());
            break;
        default: {
            // LEN follows the five preamble bytes in the serial form and starts the HID form. One
            // of its two bytes is overwritten.
            const size_t lenAt = form == SdtForm::Serial ? 5 : 0;
            if (frame.size() > lenAt + 1)
                frame[lenAt + rng() % 2] = static_cast<uint8_t>(rng());
        }
        }
    }
    return frame;
}

// Copies every input into a buffer of exactly its size, so that a read past it is caught.
void parseEverything(const Bytes& input, std::mt19937& rng)
{
    std::vector<uint8_t> exact(input.begin(), input.end());
    // Empty input gives no pointer, and the direct parsers are called only when there is something
    // to read.
    const uint8_t* p = exact.empty() ? nullptr : exact.data();
    SdtReply reply;
    if (p) {
        SdtParseReply(reply, p, exact.size());
        SdtParseHidReply(reply, p, exact.size());
        SdtExpectedLength(p, exact.size());
    }
    for (Form form : {Form::Serial, Form::Hid}) {
        ReplyCollector collector(form);
        size_t at = 0;
        while (at < exact.size() && collector.status() == ReplyCollector::Status::Incomplete) {
            // Pieces of 1 to 16 bytes, each copied into its own exact-size vector, so a read past
            // a piece is caught too.
            const size_t n = std::min(exact.size() - at, 1 + rng() % 16);
            std::vector<uint8_t> piece(exact.begin() + at, exact.begin() + at + n);
            collector.add(piece.data(), piece.size());
            at += n;
        }
        // Parsing and splitting are checked only on frames the collector called complete, which is
        // what the exports receive.
        if (collector.status() == ReplyCollector::Status::Complete) {
            SdtReply parsed;
            const bool ok = form == Form::Serial ? SdtParseReply(parsed, collector.bytes(), collector.size())
                                                 : SdtParseHidReply(parsed, collector.bytes(), collector.size());
            if (ok) {
                // The parsed data must match its announced length, and every split that SplitParts
                // accepts must end inside the data.
                ASSERT_EQ(parsed.data.size(), static_cast<size_t>(parsed.dataLength));
                MessageParts parts;
                for (int count = 1; count <= 3; ++count) {
                    if (SplitParts(parsed, count, parts)) {
                        for (int i = 0; i < count; ++i)
                            ASSERT_LE(parts.part[i] + parts.length[i], parsed.data.data() + parsed.data.size());
                    }
                }
                FormatSamId(parsed);
            }
        }
    }
}

TEST(PernixSdtFuzz, ParserAndCollectorSurviveAnyBytes)
{
    // A fixed seed gives every run the same inputs, so a reported case number can be replayed.
    std::mt19937 rng(20240601);
    for (int i = 0; i < 20000; ++i) {
        // Odd cases are random bytes. Even cases are mutated replies; with i even, i % 4 is 0 or
        // 2, so they alternate between HID and serial forms.
        const Bytes input = i % 2 ? randomBytes(rng, 300) : mutatedReply(rng, i % 4 ? SdtForm::Serial : SdtForm::Hid);
        parseEverything(input, rng);
        // An ASSERT inside parseEverything only leaves that helper, so the fatal failure is
        // checked here to stop and name the case.
        if (HasFatalFailure())
            FAIL() << "case " << i;
    }
}

// A USB reader that answers every request with the next scripted reply straight from memory.
class ScriptedUsb : public UsbDevice {
public:
    explicit ScriptedUsb(std::shared_ptr<std::deque<Bytes>> replies) : m_replies(std::move(replies)) {}
    // Sending a head takes the reply at the front of the shared queue, or an empty one once the
    // queue is empty. Reads then hand out the rest of that reply in pieces of at most outSize
    // bytes. Every code reports success.
    bool control(UsbControl code, const uint8_t*, size_t, uint8_t* out, size_t outSize, size_t* returned) override
    {
        *returned = 0;
        if (code == UsbControl::SendHead) {
            m_current = m_replies->empty() ? Bytes{} : m_replies->front();
            if (!m_replies->empty())
                m_replies->pop_front();
            m_at = 0;
        }
        if (code == UsbControl::ReadHead || code == UsbControl::ReadBody) {
            const size_t n = std::min(outSize, m_current.size() - m_at);
            std::copy_n(m_current.begin() + static_cast<long>(m_at), n, out);
            m_at += n;
            *returned = n;
        }
        return true;
    }

private:
    std::shared_ptr<std::deque<Bytes>> m_replies;
    Bytes m_current;
    size_t m_at = 0;
};

// Offers a single device path. Each open makes a ScriptedUsb on the same queue the test fills.
class ScriptedUsbDriver : public UsbDriver {
public:
    explicit ScriptedUsbDriver(std::shared_ptr<std::deque<Bytes>> replies) : m_replies(std::move(replies)) {}
    std::vector<std::string> devicePaths() override { return {"usb-9-9:vid_0400&pid_c35a"}; }
    std::unique_ptr<UsbDevice> open(const std::string&) override { return std::make_unique<ScriptedUsb>(m_replies); }

private:
    std::shared_ptr<std::deque<Bytes>> m_replies;
};

// The exports with caller buffers surrounded by guard bytes: whatever the reply, nothing may be
// written beyond the data the reply carried, and the result is a status or a library code.
TEST(PernixSdtFuzz, ExportsNeverWriteBeyondTheReply)
{
    // The library is reloaded before the scripted driver is installed for the opens that follow.
    pernix::testing::reloadLibrary();
    auto replies = std::make_shared<std::deque<Bytes>>();
    pernix::testing::setUsbDriver(std::make_unique<ScriptedUsbDriver>(replies));
    // The port stays open for the whole loop, and every call uses autoOpen 0.
    ASSERT_EQ(SDT_OpenPort(1001), PERNIX_SDT_OK);

    constexpr size_t kGuard = 64;
    std::mt19937 rng(7);
    for (int i = 0; i < 5000; ++i) {
        Bytes frame = mutatedReply(rng, SdtForm::Serial);
        if (frame.size() >= 7) { // keep the USB header's LEN honest sometimes, so bodies arrive
            if (rng() % 2) {
                // LEN counts everything after the seven header bytes. Writing frame.size() - 7
                // big-endian into bytes 5 and 6 makes the header announce exactly the body that is
                // present.
                const size_t len = frame.size() - 7;
                frame[5] = static_cast<uint8_t>(len >> 8);
                frame[6] = static_cast<uint8_t>(len);
            }
        }
        replies->push_back(frame);
        const size_t room = frame.size() + kGuard; // the reply's data can never exceed the frame
        // The buffers are filled with 0xEE and made 64 bytes larger than the frame, so any write
        // past the reply's data lands on a guard byte.
        std::vector<uint8_t> a(room, 0xEE), b(room, 0xEE), c(room, 0xEE);
        int la = -1, lb = -1, lc = -1;
        char samText[PERNIX_SAMID_TEXT_SIZE + kGuard];
        std::fill(std::begin(samText), std::end(samText), '\x7F');
        int result = 0;
        switch (i % 8) {
        case 0: result = SDT_GetSAMID(1001, a.data(), 0); break;
        case 1: result = SDT_GetSAMIDToStr(1001, samText, 0); break;
        case 2: result = SDT_StartFindIDCard(1001, a.data(), 0); break;
        case 3: result = SDT_SelectIDCard(1001, a.data(), 0); break;
        case 4: result = SDT_ReadBaseMsg(1001, a.data(), &la, b.data(), &lb, 0); break;
        case 5: result = SDT_ReadBaseFPMsg(1001, a.data(), &la, b.data(), &lb, c.data(), &lc, 0); break;
        case 6: result = SDT_ReadNewAppMsg(1001, a.data(), &la, 0); break;
        default: result = SDT_ReadCardManage(1001, a.data(), b.data(), 0); break;
        }
        ASSERT_TRUE(result >= 0 && result <= 255) << "case " << i;
        // A serial reply is seven header bytes, three status bytes, its data and one check byte,
        // so its data is at most frame.size() - 11 bytes. Every byte from there on must keep its
        // fill, and no reported length may exceed that.
        const size_t dataRoom = frame.size() > 11 ? frame.size() - 11 : 0;
        for (const auto* buffer : {&a, &b, &c}) {
            for (size_t k = dataRoom; k < buffer->size(); ++k)
                ASSERT_EQ((*buffer)[k], 0xEE) << "case " << i << " wrote at " << k;
        }
        for (int len : {la, lb, lc})
            ASSERT_LE(len, static_cast<int>(dataRoom)) << "case " << i;
        // Text bytes beyond PERNIX_SAMID_TEXT_SIZE must keep their 0x7F fill.
        for (size_t k = PERNIX_SAMID_TEXT_SIZE; k < sizeof samText; ++k)
            ASSERT_EQ(samText[k], '\x7F') << "case " << i;
        // Drops any reply the call did not take, so the next case starts with only its own.
        replies->clear();
    }
    pernix::testing::reloadLibrary();
}

} // namespace
} // namespace pernix::test
