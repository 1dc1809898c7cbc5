// The IC-card frame, the same in both directions:
//   STX 0xAA, address 0x00, LEN (status or command byte + data), CMD/STATUS, data, BCC, ETX 0xBB.
// Pure code, no I/O, so that every check can be fed arbitrary bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pernix::ic {

constexpr size_t kIcBufferSize = 4096;
constexpr size_t kIcHeaderSize = 3; // STX, address, LEN
constexpr uint8_t kStx = 0xAA;
constexpr uint8_t kEtx = 0xBB;
constexpr uint8_t kErrorStatus = 1;

struct IcFrame {
    uint8_t stx = kStx;
    uint8_t address = 0;
    uint8_t len = 0;
    uint8_t command = 0; // command in a request, status in a reply
    std::vector<uint8_t> data;
    uint8_t bcc = 0;
    uint8_t etx = kEtx;
};

// XOR of address, LEN, command or status, and every data byte.
uint8_t IcFrameBcc(const IcFrame& frame);

// Fills LEN and BCC from the other fields and writes the frame (LEN + 5 bytes) into `out`.
// Returns its size, 0 if the data is too long for the LEN byte or the frame for `out`.
size_t IcFrameSerialize(IcFrame& frame, uint8_t* out, size_t capacity);

// Reads one frame from `count` received bytes; false when they do not hold LEN + 5 bytes.
// A LEN of 0 (no status byte) parses with no status: `len` tells.
bool IcFrameParse(IcFrame& frame, const uint8_t* bytes, size_t count);

// Judges a received reply: 0 for a reply with a success status (its data in `reply`), -8 for a
// wrong BCC, -N for the reader's error N, -9 for an error without a code and for a reply without
// a status byte.
int IcInterpretReply(IcFrame& reply, const uint8_t* bytes, size_t count);

} // namespace pernix::ic
