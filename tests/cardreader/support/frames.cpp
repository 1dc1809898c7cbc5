/*
 * Builds byte frames of the two reader protocols for the tests: identity-card requests and
 * replies, with or without the serial preamble, and IC-card frames. The identity-card builders
 * assemble a length-prefixed body and pass it to withCheck, which appends the XOR check and, for
 * the serial form, puts the preamble in front. sdtRawReply skips that step, so a test can send a
 * wrong length or leave the check out.
 */
#include "frames.h"

namespace pernix::test {
namespace {

const Bytes kPreamble = {0xAA, 0xAA, 0xAA, 0x96, 0x69};

// The check covers only the body, so it is computed before the preamble is added. For
// sdtReply(Hid, 0x10) the body is 00 04 00 00 10 and the check is 0x04 ^ 0x10 = 0x14.
Bytes withCheck(SdtForm form, Bytes body)
{
    uint8_t check = 0;
    for (uint8_t b : body)
        check ^= b;
    body.push_back(check);
    if (form == SdtForm::Hid)
        return body;
    Bytes frame = kPreamble;
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

} // namespace

Bytes sdtReply(SdtForm form, uint8_t sw3, const Bytes& data, uint8_t sw1, uint8_t sw2)
{
    // LEN counts SW1, SW2, SW3 and the check besides the data; the two length bytes themselves are
    // not counted.
    const size_t len = data.size() + 4;
    Bytes body = {static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len), sw1, sw2, sw3};
    body.insert(body.end(), data.begin(), data.end());
    return withCheck(form, body);
}

Bytes sdtRawReply(SdtForm form, uint16_t len, const Bytes& body)
{
    Bytes frame = form == SdtForm::Serial ? kPreamble : Bytes{};
    frame.push_back(static_cast<uint8_t>(len >> 8));
    frame.push_back(static_cast<uint8_t>(len));
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

Bytes sdtRequest(SdtForm form, uint8_t cmd, uint8_t para, const Bytes& data)
{
    const size_t len = data.size() + 3;
    Bytes body = {static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len), cmd, para};
    body.insert(body.end(), data.begin(), data.end());
    return withCheck(form, body);
}

Bytes messageData(const std::vector<Bytes>& parts)
{
    Bytes data;
    for (const Bytes& part : parts) {
        data.push_back(static_cast<uint8_t>(part.size() >> 8));
        data.push_back(static_cast<uint8_t>(part.size()));
    }
    for (const Bytes& part : parts)
        data.insert(data.end(), part.begin(), part.end());
    return data;
}

Bytes icFrame(uint8_t commandOrStatus, const Bytes& data)
{
    const uint8_t len = static_cast<uint8_t>(data.size() + 1);
    Bytes frame = {0xAA, 0x00, len, commandOrStatus};
    frame.insert(frame.end(), data.begin(), data.end());
    // BCC starts from the byte after AA. For icError(0x05), LEN is 02 and BCC is 02 ^ 01 ^ 05 =
    // 06, giving AA 00 02 01 05 06 BB.
    uint8_t bcc = 0x00 ^ len ^ commandOrStatus;
    for (uint8_t b : data)
        bcc ^= b;
    frame.push_back(bcc);
    frame.push_back(0xBB);
    return frame;
}

Bytes icError(uint8_t code)
{
    return icFrame(0x01, {code});
}

Bytes pattern(size_t count, uint8_t start)
{
    // The count wraps past 0xFF, so pattern(3, 0xFE) gives FE FF 00.
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(start + i);
    return bytes;
}

} // namespace pernix::test
