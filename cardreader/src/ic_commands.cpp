/*
 * Builds each IC-card command's request bytes, sends them through an IcLink and copies the checked
 * reply fields to the caller's outputs. SerialIcLink::exchange serializes the request with
 * IcFrameSerialize, writes it to the serial port, collects the answer with IcReceiveFrame and
 * judges it with IcInterpretReply. The command helper adds a minimum data length on top of that,
 * so a command can index reply.data without further checks. Serial numbers travel low byte first
 * in both directions, and text outputs are hex digits written without a terminator.
 */
#include "ic_commands.h"

#include "Pernix.h"
#include "hex.h"
#include "timing.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace pernix::ic {
namespace {

constexpr int kDeadlineMs = 1000;
constexpr int kPollMs = 10;
constexpr int kMaxWriteData = 245; // LEN then holds the data + 10 bytes: 255

// Byte 0 is the lowest: 0x78 0x56 0x34 0x12 give 0x12345678. Four readable bytes are required, and
// every caller checks the reply length before calling.
unsigned int littleEndian32(const uint8_t* b)
{
    return static_cast<unsigned int>(b[0]) | static_cast<unsigned int>(b[1]) << 8
           | static_cast<unsigned int>(b[2]) << 16 | static_cast<unsigned int>(b[3]) << 24;
}

// These two bytes are the only modes IcRequest and IcReadCardSnr pass on; any other byte fails
// with PERNIX_IC_BAD_ARGUMENT before anything is sent.
bool isMode(uint8_t mode)
{
    return mode == 0x26 || mode == 0x52;
}

// A run may not cross into the next sector: 4 blocks each below block 128, 16 from there on.
bool blockRunFits(uint8_t block, uint8_t count)
{
    const int last = block < 128 ? 3 : 15;
    const int offset = block < 128 ? block % 4 : block % 16;
    return offset == last || last - offset >= count;
}

// Exchanges one command whose reply must carry at least `needed` data bytes.
int command(IcLink& link, uint8_t cmd, const std::vector<uint8_t>& data, size_t needed, IcFrame& reply)
{
    const int result = link.exchange(cmd, data, reply);
    if (result != PERNIX_IC_OK)
        return result;
    // A transport success still fails when the reply has fewer data bytes than the caller will
    // read; with needed 0, any reply passes.
    return reply.data.size() < needed ? PERNIX_IC_BAD_REPLY : PERNIX_IC_OK;
}

std::string hexText(const uint8_t* bytes, size_t count, bool upper)
{
    // Each byte becomes two characters, high nibble first, so callers copy exactly 2 x count
    // characters; lower case is used for the ID-card outputs and upper case for the bank card
    // number.
    std::string text(2 * count, '\0');
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    for (size_t i = 0; i < count; ++i) {
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 0x0F];
    }
    return text;
}

int checkBlockRun(const BlockRun& run)
{
    // Each flag must be 0 or 1, count 1 .. 4, a key text present and the run kept inside one
    // sector. The key text itself is checked later by HexKeyToBytes, which reports
    // PERNIX_IC_BAD_KEY instead.
    if (run.flag0 > 1 || run.flag1 > 1 || run.count < 1 || run.count > 4 || !run.keyHex
        || !blockRunFits(run.block, run.count))
        return PERNIX_IC_BAD_ARGUMENT;
    return PERNIX_IC_OK;
}

// Flags byte, count, block and the six key bytes.
std::vector<uint8_t> blockRequest(const BlockRun& run, const uint8_t key[6])
{
    // flag0 becomes bit 0 and flag1 bit 1, so flag0 1 with flag1 1 gives 0x03. The request is 9
    // bytes long before any write data.
    std::vector<uint8_t> data = {static_cast<uint8_t>(run.flag0 | run.flag1 << 1), run.count, run.block};
    data.insert(data.end(), key, key + 6);
    return data;
}

} // namespace

int IcReceiveFrame(uint8_t* buffer, size_t* received, CSerialPort& port)
{
    const auto start = Clock::now();
    std::vector<uint8_t> chunk(kIcBufferSize);
    size_t count = 0;
    long total = -1;
    *received = 0;
    // A fixed deadline: bytes that keep trickling in do not extend it.
    while (elapsedMs(start) <= kDeadlineMs) {
        std::fill(chunk.begin(), chunk.end(), 0);
        // Reading at most the room left in the frame buffer keeps count from passing
        // kIcBufferSize.
        const int n = port.Read(chunk.data(), static_cast<int>(kIcBufferSize - count));
        if (n > 0) {
            std::memcpy(buffer + count, chunk.data(), static_cast<size_t>(n));
            count += static_cast<size_t>(n);
            // Once STX, address and LEN are in, the size is known: LEN plus STX, address, LEN, BCC
            // and ETX, so LEN 3 means 8 bytes.
            if (total < 0 && count >= kIcHeaderSize)
                total = buffer[2] + 5;
            // Extra bytes that arrived in the same read stay counted; IcFrameParse only looks at
            // the first LEN + 5.
            if (total >= 0 && count >= static_cast<size_t>(total)) {
                *received = count;
                return PERNIX_IC_OK;
            }
        } else if (n < 0) {
            // A read error ends the wait at once, and the result depends on whether any bytes came
            // before it.
            break;
        } else {
            sleepMs(kPollMs);
        }
    }
    *received = count;
    return count > 0 ? PERNIX_IC_INCOMPLETE : PERNIX_IC_NO_REPLY;
}

int SerialIcLink::exchange(uint8_t cmd, const std::vector<uint8_t>& data, IcFrame& reply)
{
    IcFrame request;
    request.command = cmd;
    request.data = data;
    // One buffer serves both the request and the reply; it is cleared between them so no request
    // bytes remain behind the reply.
    std::vector<uint8_t> buffer(kIcBufferSize, 0);
    const size_t size = IcFrameSerialize(request, buffer.data(), buffer.size());
    // Write reports success with 0. Any other value, or a request too long to serialize, fails
    // before any reply is awaited.
    if (size == 0 || m_port.Write(buffer.data(), static_cast<int>(size)) != 0)
        return PERNIX_IC_SEND_FAILED;
    std::fill(buffer.begin(), buffer.end(), 0);
    size_t received = 0;
    const int result = IcReceiveFrame(buffer.data(), &received, m_port);
    if (result != PERNIX_IC_OK)
        return result;
    // The transport worked. From here on, a reader error status becomes its negative code, and a
    // damaged frame becomes a BCC or reply error.
    return IcInterpretReply(reply, buffer.data(), received);
}

int IcSetDevNum(IcLink& link, const uint8_t* devNum)
{
    if (!devNum)
        return PERNIX_IC_BAD_ARGUMENT;
    IcFrame reply;
    // Exactly 8 bytes are always taken from devNum; the reply needs no data bytes.
    return command(link, 0x82, std::vector<uint8_t>(devNum, devNum + 8), 0, reply);
}

int IcGetDevNum(IcLink& link, uint8_t* out1, uint8_t* out8)
{
    if (!out1 || !out8)
        return PERNIX_IC_BAD_ARGUMENT;
    IcFrame reply;
    // The first data byte goes to out1 and the next eight to out8, so at least 9 are required.
    const int result = command(link, 0x83, {}, 9, reply);
    if (result == PERNIX_IC_OK) {
        *out1 = reply.data[0];
        std::memcpy(out8, reply.data.data() + 1, 8);
    }
    return result;
}

int IcGetVersion(IcLink& link, uint8_t* out6)
{
    if (!out6)
        return PERNIX_IC_BAD_ARGUMENT;
    IcFrame reply;
    // Data byte 0 is skipped; bytes 1 .. 6 are copied out.
    const int result = command(link, 0x86, {}, 7, reply);
    if (result == PERNIX_IC_OK)
        std::memcpy(out6, reply.data.data() + 1, 6);
    return result;
}

int IcRequest(IcLink& link, uint8_t mode, unsigned short* out16)
{
    if (!isMode(mode) || !out16)
        return PERNIX_IC_BAD_ARGUMENT;
    IcFrame reply;
    const int result = command(link, 0x03, {mode}, 2, reply);
    if (result == PERNIX_IC_OK)
        *out16 = static_cast<unsigned short>(reply.data[0] | reply.data[1] << 8);
    return result;
}

int IcAnticoll(IcLink& link, uint8_t* out1, unsigned int* outSnr4)
{
    if (!out1 || !outSnr4)
        return PERNIX_IC_BAD_ARGUMENT;
    IcFrame reply;
    // Byte 0 goes to out1; bytes 1 .. 4 form the serial number.
    const int result = command(link, 0x04, {}, 5, reply);
    if (result == PERNIX_IC_OK) {
        *out1 = reply.data[0];
        *outSnr4 = littleEndian32(reply.data.data() + 1);
    }
    return result;
}

int IcSelect(IcLink& link, unsigned int snr, unsigned int* out4)
{
    if (!out4)
        return PERNIX_IC_BAD_ARGUMENT;
    IcFrame reply;
    // The serial number goes out low byte first, the same order littleEndian32 reads it back.
    const std::vector<uint8_t> data = {static_cast<uint8_t>(snr), static_cast<uint8_t>(snr >> 8),
                                       static_cast<uint8_t>(snr >> 16), static_cast<uint8_t>(snr >> 24)};
    const int result = command(link, 0x05, data, 4, reply);
    if (result == PERNIX_IC_OK)
        *out4 = littleEndian32(reply.data.data());
    return result;
}

int IcHalt(IcLink& link)
{
    IcFrame reply;
    return command(link, 0x06, {}, 0, reply);
}

int IcReadBlocks(IcLink& link, const BlockRun& run, unsigned int* outSnr4, uint8_t* outData, unsigned int* ioLen)
{
    if (checkBlockRun(run) != PERNIX_IC_OK || !outSnr4 || !outData || !ioLen || *ioLen == 0)
        return PERNIX_IC_BAD_ARGUMENT;
    uint8_t key[6];
    if (!hex::HexKeyToBytes(run.keyHex, key))
        return PERNIX_IC_BAD_KEY;
    IcFrame reply;
    // Calls exchange directly rather than command, because the needed length depends on the reply
    // and is checked below against the caller's buffer.
    const int result = link.exchange(0x20, blockRequest(run, key), reply);
    if (result != PERNIX_IC_OK)
        return result;
    // The serial number, then the block data.
    if (reply.data.size() < 4 || *ioLen < reply.data.size() - 4)
        return PERNIX_IC_BUFFER;
    // *ioLen is the buffer size on entry and the byte count on return; on PERNIX_IC_BUFFER it
    // keeps its entry value. A reply of only the 4 serial bytes gives 0 data bytes and copies
    // nothing.
    const size_t n = reply.data.size() - 4;
    *ioLen = static_cast<unsigned int>(n);
    *outSnr4 = littleEndian32(reply.data.data());
    if (n > 0)
        std::memcpy(outData, reply.data.data() + 4, n);
    return PERNIX_IC_OK;
}

int IcWriteBlocks(IcLink& link, const BlockRun& run, const uint8_t* data, int dataLen, unsigned int* outSnr4)
{
    // Bounding dataLen to kMaxWriteData keeps the command byte, the 9 request bytes and the data
    // within the one LEN byte.
    if (checkBlockRun(run) != PERNIX_IC_OK || !outSnr4 || !data || dataLen < 1 || dataLen > kMaxWriteData)
        return PERNIX_IC_BAD_ARGUMENT;
    uint8_t key[6];
    if (!hex::HexKeyToBytes(run.keyHex, key))
        return PERNIX_IC_BAD_KEY;
    std::vector<uint8_t> request = blockRequest(run, key);
    // The write data follows the flags, count, block and key bytes.
    request.insert(request.end(), data, data + dataLen);
    IcFrame reply;
    const int result = command(link, 0x21, request, 4, reply);
    if (result == PERNIX_IC_OK)
        *outSnr4 = littleEndian32(reply.data.data());
    return result;
}

int IcReadCardSnr(IcLink& link, uint8_t mode, uint8_t haltFlag, unsigned int* outSnr4)
{
    if (!isMode(mode) || haltFlag > 1 || !outSnr4)
        return PERNIX_IC_BAD_ARGUMENT;
    IcFrame reply;
    // haltFlag (0 or 1) is sent after the mode. The serial number comes from data bytes 1 .. 4,
    // skipping byte 0.
    const int result = command(link, 0x25, {mode, haltFlag}, 5, reply);
    if (result == PERNIX_IC_OK)
        *outSnr4 = littleEndian32(reply.data.data() + 1);
    return result;
}

int IcReadIdCardSnr(IcLink& link, char* outText)
{
    if (!outText)
        return PERNIX_IC_BAD_ARGUMENT;
    IcFrame reply;
    const int result = command(link, 0x26, {}, 8, reply);
    if (result == PERNIX_IC_OK)
        std::memcpy(outText, hexText(reply.data.data(), 8, false).data(), 16);
    return result;
}

int IcReadIdCardDnCode(IcLink& link, char* outText)
{
    if (!outText)
        return PERNIX_IC_BAD_ARGUMENT;
    IcFrame reply;
    const int result = command(link, 0x29, {0x26, 0x00}, 0, reply);
    // No minimum length is required: a reply with no data succeeds and leaves outText untouched.
    if (result == PERNIX_IC_OK && !reply.data.empty()) {
        // Every data byte becomes 2 lower-case characters, and no terminator is written.
        const std::string text = hexText(reply.data.data(), reply.data.size(), false);
        std::memcpy(outText, text.data(), text.size());
    }
    return result;
}

int IcReadBankCardNum(IcLink& link, char* out, int outSize)
{
    if (!out || outSize <= 0)
        return PERNIX_IC_BAD_ARGUMENT;
    // The buffer is cleared first, so the copied digits are followed by zeros whenever fewer than
    // outSize are written.
    std::memset(out, 0, static_cast<size_t>(outSize));
    IcFrame reply;
    const int result = command(link, 0x27, {0x24, 0x00}, 1, reply);
    if (result != PERNIX_IC_OK)
        return result;
    // Data byte 0 is the digit count. On success the function returns this count, not
    // PERNIX_IC_OK.
    const int digits = reply.data[0];
    if (digits == 0)
        return PERNIX_IC_BAD_REPLY;
    if (digits > outSize)
        return PERNIX_IC_BAD_ARGUMENT;
    // The digits are data bytes 1 .. LEN - 3: the last data byte is not part of the number.
    const size_t digitBytes = reply.data.size() >= 2 ? reply.data.size() - 2 : 0;
    // Example: with 10 data bytes and byte 0 = 16, bytes 1 .. 8 give 16 upper-case characters and
    // all are copied; byte 0 = 15 would copy only the first 15.
    const std::string text = hexText(reply.data.data() + 1, digitBytes, true);
    if (text.size() < static_cast<size_t>(digits))
        return PERNIX_IC_BAD_REPLY;
    std::memcpy(out, text.data(), static_cast<size_t>(digits));
    return digits;
}

} // namespace pernix::ic
