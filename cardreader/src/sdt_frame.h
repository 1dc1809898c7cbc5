// The identity-card frame: requests, replies and the parts of the reading commands. Pure code,
// no I/O, so that every check can be fed arbitrary bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pernix::sdt {

constexpr size_t kRequestBufferSize = 256;
constexpr size_t kReplyBufferSize = 8192;
constexpr uint8_t kPreamble[5] = {0xAA, 0xAA, 0xAA, 0x96, 0x69};
constexpr size_t kSerialHeaderSize = 7; // preamble and LEN
constexpr size_t kHidHeaderSize = 2;    // LEN

// The serial form travels on serial ports and to the USB reader; the HID form has no preamble.
enum class Form { Serial, Hid };

struct SdtRequest {
    uint8_t lenHi = 0;
    uint8_t lenLo = 0;
    uint8_t cmd = 0;
    uint8_t para = 0;
    std::vector<uint8_t> data;
    uint8_t check = 0;
};

// Fill LEN and CHK from the other fields and write the frame (data + 10 bytes in the serial
// form, data + 5 in the HID form) into `out`. Returns the frame size, 0 if it does not fit.
size_t SdtBuildFrame(SdtRequest& request, uint8_t* out, size_t capacity);
size_t SdtBuildHidFrame(SdtRequest& request, uint8_t* out, size_t capacity);

struct SdtReply {
    uint8_t lenHi = 0;
    uint8_t lenLo = 0;
    uint8_t sw1 = 0;
    uint8_t sw2 = 0;
    uint8_t sw3 = 0;
    int dataLength = 0; // LEN - 4, 0 when LEN is below 4
    std::vector<uint8_t> data;
    uint8_t check = 0; // kept, never checked: readers are known to send anything here
};

// LEN + 7 from a serial header (`count` >= 7), or -1 when the preamble is wrong.
int SdtExpectedLength(const uint8_t* bytes, size_t count);

// Parse a whole reply of `count` bytes. False for a wrong preamble (serial form), for fewer
// bytes than LEN announces, or for a LEN too short to hold the status bytes.
bool SdtParseReply(SdtReply& reply, const uint8_t* bytes, size_t count);
bool SdtParseHidReply(SdtReply& reply, const uint8_t* bytes, size_t count);

// Collects one reply from the pieces that arrive, in a buffer of kReplyBufferSize bytes.
class ReplyCollector {
public:
    enum class Status { Incomplete, Complete, TooLong, BadPreamble };

    explicit ReplyCollector(Form form);
    Status add(const uint8_t* bytes, size_t count);
    Status status() const { return m_status; }
    const uint8_t* bytes() const { return m_buffer.data(); }
    size_t size() const { return m_count; }

private:
    Form m_form;
    std::vector<uint8_t> m_buffer;
    size_t m_count = 0;
    long m_total = -1; // unknown until the header is in
    Status m_status = Status::Incomplete;
};

// The parts of a base message reply: `partCount` big-endian 16-bit lengths, then the parts in
// that order. False when the data is too short for the lengths or the parts.
struct MessageParts {
    int length[3] = {0, 0, 0};
    const uint8_t* part[3] = {nullptr, nullptr, nullptr};
};
bool SplitParts(const SdtReply& reply, int partCount, MessageParts& parts);

// The SAM identity as "%u-%u-%u-%u-%u" (bytes 0 and 2, then three little-endian words).
std::string FormatSamId(const SdtReply& reply);

} // namespace pernix::sdt
