// The IC-card frame and the hexadecimal helpers on their own.
#include "frames.h"
#include "hex.h"
#include "ic_frame.h"

#include <gtest/gtest.h>

namespace pernix::test {
namespace {

using namespace pernix::ic;
using namespace pernix::hex;

// The frame is 0xAA, 0x00, LEN, command, data, check, 0xBB, so six bytes wrap the data and 2 data
// bytes give 8 in all. LEN 0x03 counts the command plus two data bytes, and the check 0x0C equals
// 0x03 ^ 0x29 ^ 0x26 ^ 0x00.
TEST(PernixIcFrame, SerializeFillsLengthAndCheck)
{
    IcFrame request;
    request.command = 0x29;
    request.data = {0x26, 0x00};
    uint8_t out[kIcBufferSize];
    ASSERT_EQ(IcFrameSerialize(request, out, sizeof out), 8u);
    EXPECT_EQ(Bytes(out, out + 8), Bytes({0xAA, 0x00, 0x03, 0x29, 0x26, 0x00, 0x0C, 0xBB}));

    // 255 data bytes would need LEN 256, which one byte cannot hold, so 0 is returned; 254 gives
    // LEN 255 and 254 + 6 = 260 bytes.
    IcFrame tooLong;
    tooLong.data.assign(255, 0);
    EXPECT_EQ(IcFrameSerialize(tooLong, out, sizeof out), 0u) << "LEN is one byte";
    tooLong.data.resize(254);
    EXPECT_EQ(IcFrameSerialize(tooLong, out, sizeof out), 260u);
}

TEST(PernixIcFrame, InterpretJudgesCheckAndStatus)
{
    // Status 0x01 marks an error whose first data byte, negated, is the result; code 0, no data or
    // LEN 0 give -9. In "bad check" LEN 1 and status 0 call for check 0x01 but 0x02 arrives (-8);
    // "cut short" declares LEN 3, needing 8 bytes, but has 5.
    const std::vector<std::tuple<const char*, Bytes, int>> cases = {
        {"success", icFrame(0x00, {1, 2}), 0},
        {"any status but 1 is success", icFrame(0x37, {}), 0},
        {"reader error", icError(0x05), -5},
        {"error code 0", icError(0x00), -9},
        {"error without data", icFrame(0x01), -9},
        {"no status byte", {0xAA, 0x00, 0x00, 0x00, 0xBB}, -9},
        {"bad check", {0xAA, 0x00, 0x01, 0x00, 0x02, 0xBB}, -8},
        {"cut short", {0xAA, 0x00, 0x03, 0x00, 0x01}, -5},
    };
    for (const auto& [name, bytes, expected] : cases) {
        SCOPED_TRACE(name);
        IcFrame reply;
        EXPECT_EQ(IcInterpretReply(reply, bytes.data(), bytes.size()), expected);
    }
    // On success reply.data holds only what follows the status byte.
    IcFrame reply;
    const Bytes frame = icFrame(0x00, {7, 8, 9});
    ASSERT_EQ(IcInterpretReply(reply, frame.data(), frame.size()), 0);
    EXPECT_EQ(reply.data, Bytes({7, 8, 9}));
}

TEST(PernixHex, StringToBytes)
{
    // Capacity goes in and comes out through the pointer; odd length, a non-hex digit, an empty
    // string or too few bytes of room all return 0, while filling it exactly (3 of 3) succeeds.
    const std::vector<std::tuple<const char*, size_t, size_t, Bytes>> cases = {
        {"0aFf", 4, 2, {0x0A, 0xFF}},
        {"", 4, 0, {}},
        {"abc", 4, 0, {}},
        {"0g", 4, 0, {}},
        {"00112233", 3, 0, {}}, // longer than the capacity
        {"001122", 3, 3, {0x00, 0x11, 0x22}},
    };
    for (const auto& [text, capacity, expected, bytes] : cases) {
        SCOPED_TRACE(text);
        uint8_t out[8] = {};
        size_t cap = capacity;
        EXPECT_EQ(HexStringToBytes(text, out, &cap), expected);
        if (expected) {
            EXPECT_EQ(cap, expected);
            EXPECT_EQ(Bytes(out, out + expected), bytes);
        }
    }
    size_t cap = 4;
    uint8_t out[4];
    EXPECT_EQ(HexStringToBytes(nullptr, out, &cap), 0u);
}

// The text needs one char beyond its digits: 2 bytes make 4 digits plus a terminator, so capacity
// 4 fails with an empty string and 5 succeeds, setting capacity to the text length 4.
TEST(PernixHex, BytesToStringNeedsRoomBeyondTheText)
{
    const uint8_t bytes[] = {0x01, 0xAB};
    char out[8] = {};
    int capacity = 4;
    EXPECT_EQ(BytesToHexString(bytes, 2, out, &capacity), 0);
    EXPECT_EQ(out[0], 0);
    capacity = 5;
    EXPECT_EQ(BytesToHexString(bytes, 2, out, &capacity), 4);
    EXPECT_EQ(capacity, 4);
    EXPECT_STREQ(out, "01AB");
    EXPECT_EQ(BytesToHexString(bytes, 0, out, &capacity), 0);
}

// Only exactly twelve hex digits, of either case, convert; one short, one long, a non-hex digit,
// empty or a leading space all fail.
TEST(PernixHex, KeyIsExactlyTwelveDigits)
{
    uint8_t key[6] = {};
    EXPECT_TRUE(HexKeyToBytes("A0a1B2b3C4c5", key));
    EXPECT_EQ(Bytes(key, key + 6), Bytes({0xA0, 0xA1, 0xB2, 0xB3, 0xC4, 0xC5}));
    for (const char* bad : {"A0A1B2B3C4C", "A0A1B2B3C4C5D", "A0A1B2B3C4CZ", "", " A0A1B2B3C4C"})
        EXPECT_FALSE(HexKeyToBytes(bad, key)) << bad;
}

} // namespace
} // namespace pernix::test
