// Random and mutated IC-card replies against the frame parser and every command's output
// copying: nothing may crash, read outside the reply or write outside the caller's outputs.
#include "frames.h"
#include "ic_commands.h"

#include <gtest/gtest.h>

#include <random>

namespace pernix::test {
namespace {

using namespace pernix::ic;

// Starts from a well-formed frame with 0 to 39 random data bytes and status 0x01 one time in four
// (0 to 2 otherwise), then makes up to two edits: overwrite any byte, cut to a random length that
// may be zero, or overwrite LEN.
Bytes mutatedFrame(std::mt19937& rng)
{
    Bytes data(rng() % 40);
    for (auto& b : data)
        b = static_cast<uint8_t>(rng());
    Bytes frame = icFrame(rng() % 4 == 0 ? 0x01 : static_cast<uint8_t>(rng() % 3), data);
    const int edits = static_cast<int>(rng() % 3);
    for (int i = 0; i < edits; ++i) {
        switch (rng() % 3) {
        case 0:
            frame[rng() % frame.size()] = static_cast<uint8_t>(rng());
            break;
        case 1:
            frame.resize(rng() % (frame.size() + 1));
            break;
        default:
            if (frame.size() > 2)
                frame[2] = static_cast<uint8_t>(rng()); // LEN
        }
        // Stopping on an empty frame is required, since the next overwrite takes rng() %
        // frame.size() and would divide by zero.
        if (frame.empty())
            break;
    }
    return frame;
}

// Judges the scripted bytes as the serial link judges received ones, from a buffer of exactly
// their size.
class ScriptedLink : public IcLink {
public:
    // The whole reply the next exchange judges; the command and data it is sent are ignored.
    Bytes next;
    int exchange(uint8_t, const std::vector<uint8_t>&, IcFrame& reply) override
    {
        std::vector<uint8_t> exact(next);
        // A frame needs at least the three bytes up to LEN, then LEN + 5 in all: LEN 3 needs 8.
        // Anything shorter never reaches the parser.
        if (exact.size() < 3 || exact.size() < static_cast<size_t>(exact[2]) + 5)
            return exact.empty() ? -6 : -5; // what the receive step reports for a short frame
        return IcInterpretReply(reply, exact.data(), exact.size());
    }
};

// Each command runs about 1818 times on its own random replies. Outputs are filled with 0xEE and
// 0x7F, and every byte past a command's allowance must keep its fill, so a write beyond the room
// the caller gave fails the run.
TEST(PernixIcFuzz, CommandsSurviveAnyReply)
{
    std::mt19937 rng(424242);
    ScriptedLink link;
    constexpr size_t kGuard = 32;
    for (int i = 0; i < 20000; ++i) {
        link.next = mutatedFrame(rng);
        std::vector<uint8_t> bytes(64 + kGuard, 0xEE);
        std::vector<char> text(600 + kGuard, '\x7F');
        unsigned int snr = 0, length = 64;
        unsigned short type = 0;
        uint8_t one = 0;
        const BlockRun run{0, 0, 1, 4, "FFFFFFFFFFFF"};
        int result = 0;
        size_t bytesRoom = 64, textRoom = 600;
        // Where a case sets no room, 64 bytes and 600 chars stand as the allowance; the arrays
        // reach 32 guard bytes past them.
        switch (i % 11) {
        case 0: result = IcGetDevNum(link, &one, bytes.data()); bytesRoom = 8; break;
        case 1: result = IcGetVersion(link, bytes.data()); bytesRoom = 6; break;
        case 2: result = IcRequest(link, 0x26, &type); break;
        case 3: result = IcAnticoll(link, &one, &snr); break;
        case 4: result = IcSelect(link, 1, &snr); break;
        case 5: result = IcReadBlocks(link, run, &snr, bytes.data(), &length); break;
        case 6: result = IcWriteBlocks(link, run, bytes.data(), 4, &snr); break;
        case 7: result = IcReadCardSnr(link, 0x52, 1, &snr); break;
        case 8: result = IcReadIdCardSnr(link, text.data()); textRoom = 16; break;
        case 9: result = IcReadIdCardDnCode(link, text.data()); textRoom = 508; break;
        default: result = IcReadBankCardNum(link, text.data(), 20); textRoom = 20; break;
        }
        // Results must stay within -255 to 20, and the length passed in as 64 may shrink but never
        // grow.
        ASSERT_TRUE(result >= -255 && result <= 20) << "case " << i;
        ASSERT_LE(length, 64u) << "case " << i;
        for (size_t k = bytesRoom; k < bytes.size(); ++k)
            ASSERT_EQ(bytes[k], 0xEE) << "case " << i << " wrote byte " << k;
        for (size_t k = textRoom; k < text.size(); ++k)
            ASSERT_EQ(text[k], '\x7F') << "case " << i << " wrote char " << k;
    }
}

// Raw random bytes, 0 to 299 of them, straight into the parser; an empty buffer goes in as a null
// pointer with size 0.
TEST(PernixIcFuzz, ParserSurvivesAnyBytes)
{
    std::mt19937 rng(99);
    for (int i = 0; i < 20000; ++i) {
        std::vector<uint8_t> exact(rng() % 300);
        for (auto& b : exact)
            b = static_cast<uint8_t>(rng());
        IcFrame frame;
        const int result = IcInterpretReply(frame, exact.empty() ? nullptr : exact.data(), exact.size());
        ASSERT_TRUE(result <= 0 && result >= -255);
        // On success LEN must count the status byte plus exactly the data kept, so the stored data
        // can never exceed the frame.
        if (result == 0) {
            ASSERT_EQ(frame.data.size() + 1, frame.len);
        }
    }
}

} // namespace
} // namespace pernix::test
