// The identity-card frame codec on its own.
#include "frames.h"
#include "sdt_frame.h"

#include <gtest/gtest.h>

namespace pernix::test {
namespace {

using namespace pernix::sdt;

TEST(PernixSdtFrame, RequestsInBothForms)
{
    SdtRequest reset;
    reset.cmd = 0x10;
    reset.para = 0xFF;
    uint8_t out[kRequestBufferSize];
    // A serial request is five preamble bytes, LEN 00 03 counting the command, parameter and check
    // byte, then 0xEC, the XOR of LEN, command and parameter. The HID form is the same bytes
    // without the preamble.
    ASSERT_EQ(SdtBuildFrame(reset, out, sizeof out), 10u);
    EXPECT_EQ(Bytes(out, out + 10), Bytes({0xAA, 0xAA, 0xAA, 0x96, 0x69, 0x00, 0x03, 0x10, 0xFF, 0xEC}));
    ASSERT_EQ(SdtBuildHidFrame(reset, out, sizeof out), 5u);
    EXPECT_EQ(Bytes(out, out + 5), Bytes({0x00, 0x03, 0x10, 0xFF, 0xEC}));

    SdtRequest maxRf;
    maxRf.cmd = 0x61;
    maxRf.para = 0xFF;
    maxRf.data = {0x50};
    ASSERT_EQ(SdtBuildFrame(maxRf, out, sizeof out), 11u);
    EXPECT_EQ(Bytes(out, out + 11), Bytes({0xAA, 0xAA, 0xAA, 0x96, 0x69, 0x00, 0x04, 0x61, 0xFF, 0x50, 0xCA}));
    // The data byte makes the frame 11 bytes, so a 10-byte buffer yields 0.
    EXPECT_EQ(SdtBuildFrame(maxRf, out, 10), 0u) << "never past the buffer";
}

TEST(PernixSdtFrame, ParseReadsStatusDataAndCheck)
{
    // The last two arguments become sw1 and sw2, and the test reads them back along with status
    // and data.
    const Bytes frame = sdtReply(SdtForm::Serial, 0x9F, {1, 2, 3}, 0x11, 0x22);
    SdtReply reply;
    ASSERT_TRUE(SdtParseReply(reply, frame.data(), frame.size()));
    EXPECT_EQ(reply.sw1, 0x11);
    EXPECT_EQ(reply.sw2, 0x22);
    EXPECT_EQ(reply.sw3, 0x9F);
    EXPECT_EQ(reply.dataLength, 3);
    EXPECT_EQ(reply.data, Bytes({1, 2, 3}));
    EXPECT_EQ(reply.check, frame.back());

    const Bytes hid = sdtReply(SdtForm::Hid, 0x90, {7});
    ASSERT_TRUE(SdtParseHidReply(reply, hid.data(), hid.size()));
    EXPECT_EQ(reply.sw3, 0x90);
    EXPECT_EQ(reply.data, Bytes({7}));
}

TEST(PernixSdtFrame, ParseRejects)
{
    Bytes badPreamble = sdtReply(SdtForm::Serial, 0x90);
    // Byte 4 is the last of the five preamble bytes.
    badPreamble[4] = 0x68;
    const Bytes whole = sdtReply(SdtForm::Serial, 0x90, {1, 2});
    // "cut short" lacks only the check byte; "only the preamble" stops before LEN.
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"bad preamble", badPreamble},
        {"cut short", Bytes(whole.begin(), whole.end() - 1)},
        {"LEN 2", sdtRawReply(SdtForm::Serial, 2, {0, 0})},
        {"only the preamble", Bytes(whole.begin(), whole.begin() + 5)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        SdtReply reply;
        EXPECT_FALSE(SdtParseReply(reply, bytes.data(), bytes.size()));
    }
}

TEST(PernixSdtFrame, CollectorFixesTheTotalFromTheHeader)
{
    const Bytes frame = sdtReply(SdtForm::Serial, 0x90, pattern(20));
    ReplyCollector collector(Form::Serial);
    // Fed one byte at a time, the collector stays incomplete until the last byte, because LEN
    // fixes the total once it has arrived.
    for (size_t i = 0; i + 1 < frame.size(); ++i)
        ASSERT_EQ(collector.add(&frame[i], 1), ReplyCollector::Status::Incomplete) << i;
    EXPECT_EQ(collector.add(&frame.back(), 1), ReplyCollector::Status::Complete);
    EXPECT_EQ(collector.size(), frame.size());

    ReplyCollector wrong(Form::Serial);
    const Bytes junk = {0x00, 0xAA, 0xAA, 0x96, 0x69, 0x00, 0x03};
    EXPECT_EQ(wrong.add(junk.data(), 6), ReplyCollector::Status::Incomplete);
    // Six bytes are too few to judge. The seventh completes preamble plus LEN, and the preamble,
    // shifted by the leading 0x00, is refused.
    EXPECT_EQ(wrong.add(junk.data() + 6, 1), ReplyCollector::Status::BadPreamble) << "decided at seven bytes";

    ReplyCollector huge(Form::Hid);
    const Bytes hugeHeader = {0x20, 0x00};
    // A HID header announcing LEN 0x2000 is refused from its first two bytes, before any body
    // arrives.
    EXPECT_EQ(huge.add(hugeHeader.data(), 2), ReplyCollector::Status::TooLong);

    ReplyCollector overflow(Form::Hid);
    const Bytes big(kReplyBufferSize + 1, 0x01);
    // More bytes than the buffer can hold, given in one add, are refused too.
    EXPECT_EQ(overflow.add(big.data(), big.size()), ReplyCollector::Status::TooLong);
}

TEST(PernixSdtFrame, PartsMustFitTheData)
{
    SdtReply reply;
    reply.data = messageData({pattern(3), pattern(2)});
    reply.dataLength = static_cast<int>(reply.data.size());
    MessageParts parts;
    ASSERT_TRUE(SplitParts(reply, 2, parts));
    EXPECT_EQ(parts.length[0], 3);
    EXPECT_EQ(parts.length[1], 2);
    // The second part starts after two 2-byte lengths and the 3-byte first part: 4 + 3 = 7.
    EXPECT_EQ(parts.part[1], reply.data.data() + 7);
    EXPECT_FALSE(SplitParts(reply, 3, parts)) << "the third length would read into the parts";

    // One byte fewer leaves 8 bytes, while the lengths need 4 + 3 + 2 = 9.
    reply.data.pop_back();
    reply.dataLength--;
    EXPECT_FALSE(SplitParts(reply, 2, parts));
}

} // namespace
} // namespace pernix::test
