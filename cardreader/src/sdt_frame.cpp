/*
 * Builds request frames and parses replies for the identity-card protocol, in the serial form
 * (preamble, then LEN) and in the HID form (LEN first). Requests get LEN and an XOR check filled
 * in before the body is written. ReplyCollector gathers pieces until the header's LEN shows the
 * reply is whole, and then SdtParseReply or SdtParseHidReply reads the status bytes and data.
 * SplitParts and FormatSamId then interpret the data of particular replies.
 */
#include "sdt_frame.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace pernix::sdt {
namespace {

constexpr size_t kSerialStatusOffset = 7;
constexpr size_t kHidStatusOffset = 2;
constexpr int kMinimumLen = 3; // SW1, SW2, SW3

void fillLengthAndCheck(SdtRequest& request)
{
    // LEN counts cmd, para, data and check: 2 data bytes give LEN 5, sent as 0x00 0x05.
    const size_t len = request.data.size() + 3;
    request.lenHi = static_cast<uint8_t>(len >> 8);
    request.lenLo = static_cast<uint8_t>(len & 0xFF);
    // The check is the XOR of both LEN bytes, cmd, para and every data byte.
    uint8_t check = request.lenHi ^ request.lenLo ^ request.cmd ^ request.para;
    for (uint8_t b : request.data)
        check ^= b;
    request.check = check;
}

size_t writeBody(const SdtRequest& request, uint8_t* out)
{
    // Callers must leave room for data + 5 bytes.
    size_t at = 0;
    out[at++] = request.lenHi;
    out[at++] = request.lenLo;
    out[at++] = request.cmd;
    out[at++] = request.para;
    if (!request.data.empty())
        std::memcpy(out + at, request.data.data(), request.data.size());
    at += request.data.size();
    out[at++] = request.check;
    return at;
}

// Both forms: LEN at `lenOffset`, SW1..SW3 right after it, data, then CHK.
bool parseAt(SdtReply& reply, const uint8_t* bytes, size_t count, size_t lenOffset)
{
    if (count < lenOffset + 2)
        return false;
    // LEN counts SW1 to SW3, the data and CHK. For serial bytes "AA AA AA 96 69 00 05 s1 s2 s3 d0
    // ck", lenOffset 5 gives len 5 and total 12, with the status at 7, one data byte and the check
    // at index 11.
    const int len = bytes[lenOffset] << 8 | bytes[lenOffset + 1];
    const size_t total = lenOffset + 2 + static_cast<size_t>(len);
    if (len < kMinimumLen || count < total)
        return false;
    const size_t status = lenOffset + 2;
    reply.lenHi = bytes[lenOffset];
    reply.lenLo = bytes[lenOffset + 1];
    reply.sw1 = bytes[status];
    reply.sw2 = bytes[status + 1];
    reply.sw3 = bytes[status + 2];
    reply.dataLength = std::max(0, len - 4);
    const uint8_t* data = bytes + status + 3;
    reply.data.assign(data, data + reply.dataLength);
    // With LEN 3 there is no CHK byte, so check stays 0.
    reply.check = len >= 4 ? data[reply.dataLength] : 0;
    return true;
}

uint32_t littleEndian32(const uint8_t* b)
{
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16
           | static_cast<uint32_t>(b[3]) << 24;
}

} // namespace

size_t SdtBuildFrame(SdtRequest& request, uint8_t* out, size_t capacity)
{
    // 10 = 5 preamble bytes + LEN(2) + cmd + para + check, so a capacity of 256 allows 246 data
    // bytes.
    if (request.data.size() + 10 > capacity)
        return 0;
    fillLengthAndCheck(request);
    std::memcpy(out, kPreamble, sizeof kPreamble);
    return sizeof kPreamble + writeBody(request, out + sizeof kPreamble);
}

size_t SdtBuildHidFrame(SdtRequest& request, uint8_t* out, size_t capacity)
{
    if (request.data.size() + 5 > capacity)
        return 0;
    fillLengthAndCheck(request);
    return writeBody(request, out);
}

int SdtExpectedLength(const uint8_t* bytes, size_t count)
{
    // Fewer than 7 bytes also return -1, the same as a wrong preamble.
    if (count < kSerialHeaderSize || std::memcmp(bytes, kPreamble, sizeof kPreamble) != 0)
        return -1;
    // Example: LEN 0x0104 (260) gives 267 bytes in all, including the 7 header bytes.
    return (bytes[5] << 8 | bytes[6]) + 7;
}

bool SdtParseReply(SdtReply& reply, const uint8_t* bytes, size_t count)
{
    if (count < sizeof kPreamble || std::memcmp(bytes, kPreamble, sizeof kPreamble) != 0)
        return false;
    return parseAt(reply, bytes, count, sizeof kPreamble);
}

bool SdtParseHidReply(SdtReply& reply, const uint8_t* bytes, size_t count)
{
    return parseAt(reply, bytes, count, 0);
}

ReplyCollector::ReplyCollector(Form form) : m_form(form), m_buffer(kReplyBufferSize, 0)
{
}

ReplyCollector::Status ReplyCollector::add(const uint8_t* bytes, size_t count)
{
    // Every state other than Incomplete is final, and later pieces are ignored.
    if (m_status != Status::Incomplete)
        return m_status;
    // Written as a subtraction because m_count never exceeds the buffer size, so this cannot wrap.
    if (count > m_buffer.size() - m_count)
        return m_status = Status::TooLong;
    std::memcpy(m_buffer.data() + m_count, bytes, count);
    m_count += count;
    const size_t header = m_form == Form::Serial ? kSerialHeaderSize : kHidHeaderSize;
    // The total is worked out once, on the first call that completes the header.
    if (m_total < 0 && m_count >= header) {
        if (m_form == Form::Serial) {
            m_total = SdtExpectedLength(m_buffer.data(), m_count);
            if (m_total < 0)
                return m_status = Status::BadPreamble;
        } else {
            // HID form: the total is LEN plus its own 2 bytes.
            m_total = (m_buffer[0] << 8 | m_buffer[1]) + 2;
        }
        // An announced total beyond 8192 bytes fails at once, without waiting for the bytes.
        if (m_total > static_cast<long>(m_buffer.size()))
            return m_status = Status::TooLong;
    }
    // Bytes past the total stay in the buffer and in size().
    if (m_total >= 0 && m_count >= static_cast<size_t>(m_total))
        m_status = Status::Complete;
    return m_status;
}

bool SplitParts(const SdtReply& reply, int partCount, MessageParts& parts)
{
    // Example with 2 parts of lengths 0x0100 and 0x0400: 4 + 256 + 1024 = 1284 data bytes are
    // needed. The part pointers point into reply.data, so they are valid only while `reply` lives
    // unchanged.
    const int header = 2 * partCount;
    if (partCount < 1 || partCount > 3 || reply.dataLength < header)
        return false;
    const uint8_t* data = reply.data.data();
    long total = header;
    for (int i = 0; i < partCount; ++i) {
        parts.length[i] = data[2 * i] << 8 | data[2 * i + 1];
        total += parts.length[i];
    }
    if (total > reply.dataLength)
        return false;
    long at = header;
    for (int i = 0; i < partCount; ++i) {
        parts.part[i] = data + at;
        at += parts.length[i];
    }
    return true;
}

std::string FormatSamId(const SdtReply& reply)
{
    uint8_t id[16] = {};
    // A short reply is padded with zeros to 16 bytes; bytes 1 and 3 never appear in the text.
    if (!reply.data.empty())
        std::memcpy(id, reply.data.data(), std::min<size_t>(reply.data.size(), sizeof id));
    char text[64];
    std::snprintf(text, sizeof text, "%u-%u-%u-%u-%u", unsigned{id[0]}, unsigned{id[2]}, littleEndian32(id + 4),
                  littleEndian32(id + 8), littleEndian32(id + 12));
    return text;
}

} // namespace pernix::sdt
