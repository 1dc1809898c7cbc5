/*
 * Turns an IcFrame into wire bytes and back, and decides whether a received reply means success.
 * Serializing derives LEN and BCC from the data. Parsing takes every field from the bytes as given
 * and leaves the BCC comparison and the reading of the status byte to IcInterpretReply.
 */
#include "ic_frame.h"

#include "Pernix.h"

#include <cstring>

namespace pernix::ic {

uint8_t IcFrameBcc(const IcFrame& frame)
{
    uint8_t bcc = frame.address ^ frame.len;
    // A LEN of 0 has no command or status byte, so none is folded in; IcFrameParse leaves such a
    // frame's command at 0.
    if (frame.len >= 1)
        bcc ^= frame.command;
    for (uint8_t b : frame.data)
        bcc ^= b;
    return bcc;
}

size_t IcFrameSerialize(IcFrame& frame, uint8_t* out, size_t capacity)
{
    // Example: 3 data bytes give LEN 4 and a 9-byte frame.
    if (frame.data.size() + 1 > 0xFF || frame.data.size() + 6 > capacity)
        return 0;
    frame.len = static_cast<uint8_t>(frame.data.size() + 1);
    frame.bcc = IcFrameBcc(frame);
    size_t at = 0;
    out[at++] = frame.stx;
    out[at++] = frame.address;
    out[at++] = frame.len;
    out[at++] = frame.command;
    if (!frame.data.empty())
        std::memcpy(out + at, frame.data.data(), frame.data.size());
    at += frame.data.size();
    out[at++] = frame.bcc;
    out[at++] = frame.etx;
    return at;
}

bool IcFrameParse(IcFrame& frame, const uint8_t* bytes, size_t count)
{
    if (count < kIcHeaderSize || count < static_cast<size_t>(bytes[2]) + 5)
        return false;
    frame.stx = bytes[0];
    frame.address = bytes[1];
    frame.len = bytes[2];
    frame.command = frame.len >= 1 ? bytes[3] : 0;
    // Example: with LEN 3, the status is byte 3, the data bytes 4 and 5, the BCC byte 6 and the
    // ETX byte 7.
    const size_t dataLength = frame.len >= 2 ? frame.len - 1u : 0u;
    frame.data.assign(bytes + 4, bytes + 4 + dataLength);
    frame.bcc = bytes[frame.len + 3];
    frame.etx = bytes[frame.len + 4];
    return true;
}

int IcInterpretReply(IcFrame& reply, const uint8_t* bytes, size_t count)
{
    if (!IcFrameParse(reply, bytes, count))
        return PERNIX_IC_INCOMPLETE;
    if (IcFrameBcc(reply) != reply.bcc)
        return PERNIX_IC_BAD_BCC;
    if (reply.len == 0)
        return PERNIX_IC_BAD_REPLY; // no status byte: not a success
    if (reply.command == kErrorStatus) {
        // An error code of 0 would read as success; it is an error without a code.
        if (reply.data.empty() || reply.data[0] == 0)
            return PERNIX_IC_BAD_REPLY;
        // Error N from the reader becomes -N, so status 1 with data byte 0x10 returns -16.
        return -static_cast<int>(reply.data[0]);
    }
    return PERNIX_IC_OK;
}

} // namespace pernix::ic
