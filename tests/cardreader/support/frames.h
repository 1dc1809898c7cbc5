// Frames as a reader writes them, for scripting the simulator and checking what was sent.
#pragma once

#include "reader_sim.h"

namespace pernix::test {

enum class SdtForm { Serial, Hid };

// A reply: LEN = data + 4, SW1, SW2, SW3, data, CHK (XOR of everything after the preamble).
Bytes sdtReply(SdtForm form, uint8_t sw3, const Bytes& data = {}, uint8_t sw1 = 0x00, uint8_t sw2 = 0x00);

// A reply whose LEN field says `len`, followed by `body` as it stands (for malformed replies).
Bytes sdtRawReply(SdtForm form, uint16_t len, const Bytes& body);

// A request as the library must send it.
Bytes sdtRequest(SdtForm form, uint8_t cmd, uint8_t para, const Bytes& data = {});

// Data of a base message reply: big-endian 16-bit lengths of the parts, then the parts.
Bytes messageData(const std::vector<Bytes>& parts);

// An IC-card frame: AA 00 LEN CMD/STATUS data BCC BB, with a correct BCC.
Bytes icFrame(uint8_t commandOrStatus, const Bytes& data = {});
// An IC-card reply reporting reader error `code`.
Bytes icError(uint8_t code);

// `count` bytes counting up from `start`.
Bytes pattern(size_t count, uint8_t start = 0);

} // namespace pernix::test
