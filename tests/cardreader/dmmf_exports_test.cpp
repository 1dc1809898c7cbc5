// The IC-card exports against a simulated reader on a serial port.
#include "Pernix.h"
#include "transport_reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>

namespace pernix::test {
namespace {

// The key is twelve hexadecimal characters sent as six bytes; the argument checks below show that
// 11 or 13 characters, or a non-hex one, give -10 instead of -3.
const char* const kKey = "FFFFFFFFFFFF";

// Every test gets a simulated reader on a serial transport; answer queues one raw reply frame, ok
// queues a status-0x00 frame carrying data, and lastRequest returns the most recent frame the
// simulator recorded.
class PernixDmmf : public ::testing::Test {
protected:
    void answer(const Bytes& frame) { reader.sim().expect(reply(frame)); }
    void ok(const Bytes& data = {}) { answer(icFrame(0x00, data)); }
    Bytes lastRequest()
    {
        const auto requests = reader.sim().requests();
        // An empty Bytes when nothing was sent, so the comparison fails as a plain mismatch rather
        // than by indexing an empty vector.
        return requests.empty() ? Bytes{} : requests.back();
    }
    TransportReader reader{Transport::Serial};
};

// Exactly n bytes, embedded NULs included, so a buffer without a terminator can still be compared.
std::string chars(const char* text, size_t n)
{
    return std::string(text, n);
}

TEST_F(PernixDmmf, EachCommandSendsItsFrameAndWritesItsOutputs)
{
    // The port is opened once up front; every call then passes 0 as its last argument and finds
    // the port already open.
    ASSERT_EQ(SDT_OpenPort(5), PERNIX_SDT_OK);
    struct Case {
        const char* name;
        Bytes request;
        Bytes replyData;
        std::function<int()> call;
        std::function<void()> check;
    };
    // pattern(8, 1) is the bytes 1 to 8, as the GetDevNum check against the reply bytes 1..8
    // shows.
    const Bytes devNum = pattern(8, 1);
    unsigned char b1 = 0, b8[8] = {}, b6[6] = {}, data[64] = {};
    char text[600] = {};
    unsigned short type = 0;
    unsigned int snr = 0, len = 0;
    int hexLen = 0;
    const Bytes key = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // Run before each case so no output left by an earlier case can satisfy a later check; len and
    // hexLen start at the full capacity of their buffers.
    auto reset = [&] {
        b1 = 0;
        std::memset(b8, 0, sizeof b8);
        std::memset(b6, 0, sizeof b6);
        std::memset(data, 0, sizeof data);
        std::memset(text, 0, sizeof text);
        type = 0;
        snr = 0;
        len = sizeof data;
        hexLen = sizeof text;
    };
    // Read(1, 0, 1, 4) sends 01 01 04 here, and Write(0, 1, 1, 5) below sends 02 01 05, so the
    // first byte carries both flags; count and block follow, then the six key bytes.
    Bytes readRequest = {0x01, 0x01, 0x04};
    readRequest.insert(readRequest.end(), key.begin(), key.end());
    // The write key is passed in mixed case ("a0A1a2A3a4A5") yet goes out as A0..A5, so hex is
    // read in either case; the four data bytes follow the key.
    Bytes writeRequest = {0x02, 0x01, 0x05, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0x00, 0x11, 0x22, 0x33};
    // Four serial-number bytes precede the 16-byte block; 11 22 33 44 reads back as 0x44332211,
    // low byte first.
    Bytes snrAndBlock = {0x11, 0x22, 0x33, 0x44};
    const Bytes block = pattern(16, 0xA0);
    snrAndBlock.insert(snrAndBlock.end(), block.begin(), block.end());

    // Hand-written frames show the layout 0xAA, address 0x00, LEN counting the command and its
    // data, the body, an XOR check, then 0xBB: for FindCard 0x52, 00^02^03^52 = 0x53. Numbers also
    // go little-endian both ways: SelectCard sends 0x11223344 as 44 33 22 11 and reads 08 00 00 01
    // back as 0x01000008.
    const std::vector<Case> cases = {
        {"SetDevNum", icFrame(0x82, devNum), {}, [&] { return DMMF_SetDevNum(5, devNum.data(), 0); }, [] {}},
        {"SetDevNumHex", icFrame(0x82, devNum), {}, [&] { return DMMF_SetDevNumHex(5, "0102030405060708", 0); }, [] {}},
        {"GetDevNum", {0xAA, 0x00, 0x01, 0x83, 0x82, 0xBB}, {0x55, 1, 2, 3, 4, 5, 6, 7, 8},
         [&] { return DMMF_GetDevNum(5, &b1, b8, 0); },
         [&] {
             // The first reply byte goes to the single-byte output and the next eight go to the
             // array.
             EXPECT_EQ(b1, 0x55);
             EXPECT_EQ(Bytes(b8, b8 + 8), pattern(8, 1));
         }},
        {"GetDevNumHex", icFrame(0x83), {0x55, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89},
         [&] { return DMMF_GetDevNumHex(5, &b1, text, 0); },
         [&] { EXPECT_STREQ(text, "ABCDEF0123456789"); }},
        {"GetDevVersionNum", icFrame(0x86), {0xFF, 1, 2, 3, 4, 5, 6}, [&] { return DMMF_GetDevVersionNum(5, b6, 0); },
         [&] { EXPECT_EQ(Bytes(b6, b6 + 6), pattern(6, 1)); }},
        {"GetDevVersionNumHex", icFrame(0x86), {0xFF, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F},
         [&] { return DMMF_GetDevVersionNumHex(5, text, 0); }, [&] { EXPECT_STREQ(text, "0A0B0C0D0E0F"); }},
        {"FindCard 0x52", {0xAA, 0x00, 0x02, 0x03, 0x52, 0x53, 0xBB}, {0x04, 0x00},
         [&] { return DMMF_FindCard(5, 0x52, &type, 0); }, [&] { EXPECT_EQ(type, 0x0004); }},
        {"FindCard 0x26", {0xAA, 0x00, 0x02, 0x03, 0x26, 0x27, 0xBB}, {0x02, 0x01},
         [&] { return DMMF_FindCard(5, 0x26, &type, 0); }, [&] { EXPECT_EQ(type, 0x0102); }},
        {"AntiCard", icFrame(0x04), {0x08, 0x11, 0x22, 0x33, 0x44}, [&] { return DMMF_AntiCard(5, &b1, &snr, 0); },
         [&] {
             EXPECT_EQ(b1, 0x08);
             // Four bytes after the first, taken low byte first.
             EXPECT_EQ(snr, 0x44332211u);
         }},
        {"SelectCard", icFrame(0x05, {0x44, 0x33, 0x22, 0x11}), {0x08, 0x00, 0x00, 0x01},
         [&] { return DMMF_SelectCard(5, 0x11223344, &snr, 0); }, [&] { EXPECT_EQ(snr, 0x01000008u); }},
        {"Halt", icFrame(0x06), {}, [&] { return DMMF_Halt(5, 0); }, [] {}},
        {"RDY_Read", icFrame(0x20, readRequest), snrAndBlock,
         [&] { return DMMF_RDY_Read(5, 1, 0, 1, 4, kKey, &snr, data, &len, 0); },
         [&] {
             EXPECT_EQ(snr, 0x44332211u);
             // len is in and out: it holds capacity on entry and the 16 bytes written on return.
             EXPECT_EQ(len, 16u);
             EXPECT_EQ(Bytes(data, data + 16), block);
             // The byte after the block still holds the zero from reset, so nothing is written
             // past the 16 bytes.
             EXPECT_EQ(data[16], 0);
         }},
        {"RDY_ReadHex", icFrame(0x20, readRequest), snrAndBlock,
         [&] { return DMMF_RDY_ReadHex(5, 1, 0, 1, 4, kKey, &snr, text, &hexLen, 0); },
         [&] {
             EXPECT_EQ(snr, 0x44332211u);
             // Two characters per byte, 32 for 16 bytes, in upper case; ReadIDCardSnr and
             // ReadIDCardDNCode below give lower case.
             EXPECT_EQ(hexLen, 32);
             EXPECT_STREQ(text, "A0A1A2A3A4A5A6A7A8A9AAABACADAEAF");
         }},
        {"RDY_Write", icFrame(0x21, writeRequest), {0x11, 0x22, 0x33, 0x44},
         [&] {
             const Bytes d = {0x00, 0x11, 0x22, 0x33};
             // Same request frame as RDY_WriteHex below, so the binary and text forms must encode
             // identically.
             return DMMF_RDY_Write(5, 0, 1, 1, 5, "a0A1a2A3a4A5", d.data(), 4, &snr, 0);
         },
         [&] { EXPECT_EQ(snr, 0x44332211u); }},
        {"RDY_WriteHex", icFrame(0x21, writeRequest), {0x11, 0x22, 0x33, 0x44},
         [&] { return DMMF_RDY_WriteHex(5, 0, 1, 1, 5, "A0A1A2A3A4A5", "00112233", &snr, 0); },
         [&] { EXPECT_EQ(snr, 0x44332211u); }},
        {"ReadICCardSnr", icFrame(0x25, {0x26, 0x01}), {0x99, 0x11, 0x22, 0x33, 0x44},
         [&] { return DMMF_ReadICCardSnr(5, 0x26, 1, &snr, 0); }, [&] { EXPECT_EQ(snr, 0x44332211u); }},
        {"ReadIDCardSnr", icFrame(0x26), {0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89},
         [&] { return DMMF_ReadIDCardSnr(5, text, 0); }, [&] { EXPECT_STREQ(text, "abcdef0123456789"); }},
        {"ReadIDCardDNCode", {0xAA, 0x00, 0x03, 0x29, 0x26, 0x00, 0x0C, 0xBB}, {0xDE, 0xAD, 0x01},
         [&] { return DMMF_ReadIDCardDNCode(5, text, 0); }, [&] { EXPECT_STREQ(text, "dead01"); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        reset();
        // The reply is queued before the call, since the call waits for it.
        ok(k.replyData);
        EXPECT_EQ(k.call(), PERNIX_IC_OK);
        // The whole sent frame is compared, check byte and terminator included.
        EXPECT_EQ(lastRequest(), k.request);
        k.check();
    }
}

TEST_F(PernixDmmf, BankCardNumber)
{
    // n = 19: ten digit bytes give 20 characters, of which the first 19 are the number; the
    // last data byte is not part of it.
    const Bytes digits = {0x62, 0x22, 0x84, 0x80, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12};
    // The first byte is the digit count n; each digit byte carries two decimal digits, so 0x62
    // 0x22 give "6222".
    Bytes data = {19};
    data.insert(data.end(), digits.begin(), digits.end());
    data.push_back(0xEE);
    char out[32];
    // Filled with 'x' so every byte the call writes, or leaves alone, shows.
    std::memset(out, 'x', sizeof out);
    ok(data);
    // On success the result is the digit count rather than PERNIX_IC_OK.
    EXPECT_EQ(DMMF_ReadBankCardNum(5, out, 32, 1), 19);
    EXPECT_EQ(lastRequest(), icFrame(0x27, {0x24, 0x00}));
    EXPECT_STREQ(out, "6222848012345678901");

    std::memset(out, 'x', sizeof out);
    ok(data);
    // A buffer of 10 cannot hold 19 digits; its 10 bytes are cleared before the size is refused,
    // and out[10] proves nothing past them is written.
    EXPECT_EQ(DMMF_ReadBankCardNum(5, out, 10, 1), PERNIX_IC_BAD_ARGUMENT);
    EXPECT_EQ(chars(out, 10), std::string(10, '\0')) << "zeroed, then left alone";
    EXPECT_EQ(out[10], 'x');

    ok(data);
    // A buffer of exactly 19 is accepted, so a caller must rely on the returned count rather than
    // on a NUL.
    EXPECT_EQ(DMMF_ReadBankCardNum(5, out, 19, 1), 19);
    EXPECT_EQ(chars(out, 19), "6222848012345678901") << "no terminator when the number fills the buffer";

    // Each is refused: a count of 0, a count of 21 that the following bytes cannot cover, a count
    // of 2 with no digit bytes, and no data at all.
    for (const Bytes& bad : {Bytes{0}, Bytes{21, 0x11, 0x22, 0xEE}, Bytes{2}, Bytes{}}) {
        ok(bad);
        EXPECT_EQ(DMMF_ReadBankCardNum(5, out, 32, 1), PERNIX_IC_BAD_REPLY);
    }
}

// Checks in their order: port number, port open, then the command's own arguments.
TEST_F(PernixDmmf, ArgumentChecksComeAfterThePortAndSendNothing)
{
    // All outputs are valid, so each case fails on the one argument its name points to.
    unsigned char b1 = 0, b8[8] = {}, data[32] = {};
    char text[32] = {};
    unsigned short type = 0;
    unsigned int snr = 0, len = 16, zero = 0;
    const unsigned char payload[4] = {1, 2, 3, 4};
    struct Case {
        const char* name;
        int expected;
        // Port and the last argument are parameters so the same case runs under each port state
        // below.
        std::function<int(int port, int autoOpen)> call;
    };
    // Ordering inside a call shows too: "Read bad flag before bad key" gets -3 rather than the
    // key's -10, so flags are judged before the key text is parsed.
    const std::vector<Case> cases = {
        {"SetDevNum null", -3, [&](int p, int a) { return DMMF_SetDevNum(p, nullptr, a); }},
        {"GetDevNum null out1", -3, [&](int p, int a) { return DMMF_GetDevNum(p, nullptr, b8, a); }},
        {"GetDevNum null out8", -3, [&](int p, int a) { return DMMF_GetDevNum(p, &b1, nullptr, a); }},
        {"GetDevNumHex null out1", -3, [&](int p, int a) { return DMMF_GetDevNumHex(p, nullptr, text, a); }},
        {"GetDevVersionNum null", -3, [&](int p, int a) { return DMMF_GetDevVersionNum(p, nullptr, a); }},
        {"FindCard mode 0x27", -3, [&](int p, int a) { return DMMF_FindCard(p, 0x27, &type, a); }},
        {"FindCard null", -3, [&](int p, int a) { return DMMF_FindCard(p, 0x26, nullptr, a); }},
        {"AntiCard null out1", -3, [&](int p, int a) { return DMMF_AntiCard(p, nullptr, &snr, a); }},
        {"AntiCard null snr", -3, [&](int p, int a) { return DMMF_AntiCard(p, &b1, nullptr, a); }},
        {"SelectCard null", -3, [&](int p, int a) { return DMMF_SelectCard(p, 1, nullptr, a); }},
        {"Read flag0 2", -3, [&](int p, int a) { return DMMF_RDY_Read(p, 2, 0, 1, 4, kKey, &snr, data, &len, a); }},
        {"Read flag1 2", -3, [&](int p, int a) { return DMMF_RDY_Read(p, 0, 2, 1, 4, kKey, &snr, data, &len, a); }},
        {"Read count 0", -3, [&](int p, int a) { return DMMF_RDY_Read(p, 0, 0, 0, 4, kKey, &snr, data, &len, a); }},
        {"Read count 5", -3, [&](int p, int a) { return DMMF_RDY_Read(p, 0, 0, 5, 3, kKey, &snr, data, &len, a); }},
        {"Read null key", -3, [&](int p, int a) { return DMMF_RDY_Read(p, 0, 0, 1, 4, nullptr, &snr, data, &len, a); }},
        {"Read null snr", -3, [&](int p, int a) { return DMMF_RDY_Read(p, 0, 0, 1, 4, kKey, nullptr, data, &len, a); }},
        {"Read null data", -3, [&](int p, int a) { return DMMF_RDY_Read(p, 0, 0, 1, 4, kKey, &snr, nullptr, &len, a); }},
        {"Read null len", -3, [&](int p, int a) { return DMMF_RDY_Read(p, 0, 0, 1, 4, kKey, &snr, data, nullptr, a); }},
        {"Read len 0", -3, [&](int p, int a) { return DMMF_RDY_Read(p, 0, 0, 1, 4, kKey, &snr, data, &zero, a); }},
        {"Read block 0 x4", -3, [&](int p, int a) { return DMMF_RDY_Read(p, 0, 0, 4, 0, kKey, &snr, data, &len, a); }},
        {"Read block 142 x2", -3, [&](int p, int a) { return DMMF_RDY_Read(p, 0, 0, 2, 142, kKey, &snr, data, &len, a); }},
        {"Read bad flag before bad key", -3,
         [&](int p, int a) { return DMMF_RDY_Read(p, 3, 0, 1, 4, "xyz", &snr, data, &len, a); }},
        {"Read key of 11", -10, [&](int p, int a) { return DMMF_RDY_Read(p, 0, 0, 1, 4, "FFFFFFFFFFF", &snr, data, &len, a); }},
        {"Read key of 13", -10,
         [&](int p, int a) { return DMMF_RDY_Read(p, 0, 0, 1, 4, "FFFFFFFFFFFFF", &snr, data, &len, a); }},
        {"Read key not hex", -10,
         [&](int p, int a) { return DMMF_RDY_Read(p, 0, 0, 1, 4, "FFFFFFFFFFFG", &snr, data, &len, a); }},
        {"Write dataLen 0", -3, [&](int p, int a) { return DMMF_RDY_Write(p, 0, 0, 1, 4, kKey, payload, 0, &snr, a); }},
        {"Write dataLen 246", -3,
         [&](int p, int a) { return DMMF_RDY_Write(p, 0, 0, 1, 4, kKey, payload, 246, &snr, a); }},
        {"Write null data", -3, [&](int p, int a) { return DMMF_RDY_Write(p, 0, 0, 1, 4, kKey, nullptr, 4, &snr, a); }},
        {"Write null snr", -3, [&](int p, int a) { return DMMF_RDY_Write(p, 0, 0, 1, 4, kKey, payload, 4, nullptr, a); }},
        {"Write block 1 x3", -3, [&](int p, int a) { return DMMF_RDY_Write(p, 0, 0, 3, 1, kKey, payload, 4, &snr, a); }},
        {"Write bad key", -10, [&](int p, int a) { return DMMF_RDY_Write(p, 0, 0, 1, 4, "12", payload, 4, &snr, a); }},
        {"WriteHex text too long", -3,
         [&](int p, int a) { return DMMF_RDY_WriteHex(p, 0, 0, 1, 4, kKey, std::string(100000, 'A').c_str(), &snr, a); }},
        {"ICCardSnr mode", -3, [&](int p, int a) { return DMMF_ReadICCardSnr(p, 0x27, 0, &snr, a); }},
        {"ICCardSnr halt 2", -3, [&](int p, int a) { return DMMF_ReadICCardSnr(p, 0x52, 2, &snr, a); }},
        {"ICCardSnr null", -3, [&](int p, int a) { return DMMF_ReadICCardSnr(p, 0x52, 0, nullptr, a); }},
        {"IDCardSnr null", -3, [&](int p, int a) { return DMMF_ReadIDCardSnr(p, nullptr, a); }},
        {"DNCode null", -3, [&](int p, int a) { return DMMF_ReadIDCardDNCode(p, nullptr, a); }},
        {"BankCard null", -3, [&](int p, int a) { return DMMF_ReadBankCardNum(p, nullptr, 10, a); }},
        {"BankCard size 0", -3, [&](int p, int a) { return DMMF_ReadBankCardNum(p, text, 0, a); }},
    };
    // Port 70 is out of range; port 5 is still closed, and with 0 or 2 as last argument the call
    // does not open it, so both port codes mask every argument error.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(k.call(70, 1), PERNIX_IC_BAD_PORT);
        EXPECT_EQ(k.call(5, 0), PERNIX_IC_PORT_ERROR);
        EXPECT_EQ(k.call(5, 2), PERNIX_IC_PORT_ERROR);
    }
    // DMSDTCOMMU_Open reports success as 1; with the port open, each case can reach its own
    // argument check.
    ASSERT_EQ(DMSDTCOMMU_Open(5), 1);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(k.call(5, 0), k.expected);
    }
    // Not one rejected call put a byte on the line.
    EXPECT_TRUE(reader.sim().received().empty());
}

// The hexadecimal variants judge their text before the port.
TEST_F(PernixDmmf, HexTextIsCheckedBeforeThePort)
{
    unsigned int snr = 0;
    // Port 70 alone would give BAD_PORT, so each code below shows the text was judged before the
    // port.
    EXPECT_EQ(DMMF_SetDevNumHex(70, nullptr, 1), PERNIX_IC_BAD_ARGUMENT);
    // A device number must be exactly 16 hex characters; 14, 18, a non-hex pair or empty text all
    // give BAD_REPLY, unlike the null pointer's BAD_ARGUMENT.
    for (const char* bad : {"01020304050607", "010203040506070809", "01020304050607XY", ""})
        EXPECT_EQ(DMMF_SetDevNumHex(70, bad, 1), PERNIX_IC_BAD_REPLY) << bad;
    EXPECT_EQ(DMMF_RDY_WriteHex(70, 0, 0, 1, 4, nullptr, "00", &snr, 1), PERNIX_IC_BAD_ARGUMENT);
    EXPECT_EQ(DMMF_RDY_WriteHex(70, 0, 0, 1, 4, kKey, nullptr, &snr, 1), PERNIX_IC_BAD_ARGUMENT);
    EXPECT_EQ(DMMF_RDY_WriteHex(70, 0, 0, 1, 4, kKey, "00", nullptr, 1), PERNIX_IC_BAD_ARGUMENT);
    // Empty, odd-length or non-hex data text gives BUFFER.
    for (const char* bad : {"", "123", "12G4"})
        EXPECT_EQ(DMMF_RDY_WriteHex(70, 0, 0, 1, 4, kKey, bad, &snr, 1), PERNIX_IC_BUFFER) << bad;
    // Only well-formed text goes on to the port check.
    EXPECT_EQ(DMMF_RDY_WriteHex(70, 0, 0, 1, 4, kKey, "0011", &snr, 1), PERNIX_IC_BAD_PORT);
    EXPECT_TRUE(reader.sim().received().empty());

    // The largest write: LEN holds 245 data bytes + 10.
    unsigned char data[245] = {};
    ok({1, 2, 3, 4});
    // 490 characters decode to 245 bytes, and 245 + 10 = 255 = 0xFF, the largest value one LEN
    // byte holds; 246 bytes are refused above.
    EXPECT_EQ(DMMF_RDY_WriteHex(5, 0, 0, 1, 4, kKey, std::string(490, 'A').c_str(), &snr, 1), PERNIX_IC_OK);
    EXPECT_EQ(lastRequest().at(2), 0xFF);
    ok({1, 2, 3, 4});
    EXPECT_EQ(DMMF_RDY_Write(5, 0, 0, 1, 4, kKey, data, 245, &snr, 1), PERNIX_IC_OK);
    // The 10 extra are the command, the three flag, count and block bytes, and six key bytes; the
    // frame adds 0xAA, address, LEN, check and 0xBB, so 255 + 5 = 260.
    EXPECT_EQ(lastRequest().size(), 260u);
}

TEST_F(PernixDmmf, BlockRunsStayInsideTheirSector)
{
    ASSERT_EQ(SDT_OpenPort(5), PERNIX_SDT_OK);
    // A run that starts before a sector's last block may not reach it: 0 x3 covers 0–2 and passes,
    // 0 x4 reaches 3 and fails. From 128 on, sectors hold 16 blocks, so 140 x3 stops at 142 and
    // passes while 140 x4 reaches 143 and fails. Runs starting on a last block, such as 3 x4 or
    // 143 x4, pass.
    const std::vector<std::tuple<int, int, bool>> cases = {
        {0, 3, true},    {0, 4, false},   {1, 2, true},    {1, 3, false},  {2, 1, true},
        {2, 2, false},   {3, 4, true},    {127, 4, true},  {128, 4, true}, {130, 4, true},
        {139, 4, true},  {140, 3, true},  {140, 4, false}, {141, 2, true}, {142, 1, true},
        {142, 2, false}, {143, 4, true},  {255, 4, true},
    };
    unsigned char data[64];
    unsigned int snr = 0;
    for (const auto& [block, count, accepted] : cases) {
        SCOPED_TRACE(testing::Message() << "block " << block << " count " << count);
        unsigned int len = sizeof data;
        // Only an accepted run reaches the reader, so only then is an error reply queued; its code
        // 0x20 comes back as -0x20, which tells "sent" from "refused before sending".
        if (accepted)
            answer(icError(0x20));
        const int result = DMMF_RDY_Read(5, 0, 0, static_cast<unsigned char>(count),
                                         static_cast<unsigned char>(block), kKey, &snr, data, &len, 0);
        EXPECT_EQ(result, accepted ? -0x20 : PERNIX_IC_BAD_ARGUMENT);
    }
}

TEST_F(PernixDmmf, ErrorAndMalformedReplies)
{
    // A reader error code c comes back as -c; a code of 0 or a missing code is malformed. The last
    // frame has LEN 1, status 0 and check 07^01^00 = 06, so it passes even though its first,
    // second and last bytes are wrong.
    const std::vector<std::tuple<const char*, Bytes, int>> cases = {
        {"reader error 0x0A", icError(0x0A), -10},
        {"reader error 0xFF", icError(0xFF), -255},
        {"error without a code", icFrame(0x01), PERNIX_IC_BAD_REPLY},
        {"error code 0", icError(0x00), PERNIX_IC_BAD_REPLY},
        {"LEN 0: no status byte", {0xAA, 0x00, 0x00, 0x00, 0xBB}, PERNIX_IC_BAD_REPLY},
        {"wrong BCC on an error", [] { Bytes f = icError(0x0A); f[f.size() - 2] ^= 1; return f; }(), PERNIX_IC_BAD_BCC},
        {"wrong BCC on success", [] { Bytes f = icFrame(0, {1}); f[f.size() - 2] ^= 1; return f; }(), PERNIX_IC_BAD_BCC},
        {"STX, address and ETX are not checked", {0x00, 0x07, 0x01, 0x00, 0x06, 0x00}, PERNIX_IC_OK},
    };
    for (const auto& [name, frame, expected] : cases) {
        SCOPED_TRACE(name);
        answer(frame);
        // With 1 as last argument, each call opens the closed port itself.
        EXPECT_EQ(DMMF_Halt(5, 1), expected);
    }
    // Outputs stay untouched on an error.
    unsigned char b1 = 0x77, b8[8] = {};
    answer(icError(0x0A));
    EXPECT_EQ(DMMF_GetDevNum(5, &b1, b8, 1), -10);
    // A reader error leaves every output as it was.
    EXPECT_EQ(b1, 0x77);
}

TEST_F(PernixDmmf, RepliesTooShortForTheCommand)
{
    unsigned char b1 = 0x77, b8[8] = {}, b6[6] = {};
    char text[32] = {};
    unsigned short type = 0;
    unsigned int snr = 0x77;
    // Each entry names the fewest data bytes the command needs, e.g. 9 for GetDevNum: one byte
    // plus eight.
    const std::vector<std::tuple<const char*, size_t, std::function<int()>>> cases = {
        {"GetDevNum", 9, [&] { return DMMF_GetDevNum(5, &b1, b8, 1); }},
        {"GetDevVersionNum", 7, [&] { return DMMF_GetDevVersionNum(5, b6, 1); }},
        {"FindCard", 2, [&] { return DMMF_FindCard(5, 0x26, &type, 1); }},
        {"AntiCard", 5, [&] { return DMMF_AntiCard(5, &b1, &snr, 1); }},
        {"SelectCard", 4, [&] { return DMMF_SelectCard(5, 1, &snr, 1); }},
        {"RDY_Write", 4, [&] { return DMMF_RDY_WriteHex(5, 0, 0, 1, 4, kKey, "00", &snr, 1); }},
        {"ReadICCardSnr", 5, [&] { return DMMF_ReadICCardSnr(5, 0x26, 0, &snr, 1); }},
        {"ReadIDCardSnr", 8, [&] { return DMMF_ReadIDCardSnr(5, text, 1); }},
    };
    for (const auto& [name, needed, call] : cases) {
        SCOPED_TRACE(name);
        // One byte short of that count in each case.
        ok(pattern(needed - 1, 1));
        EXPECT_EQ(call(), PERNIX_IC_BAD_REPLY);
    }
    // After every short reply the outputs keep their starting values.
    EXPECT_EQ(b1, 0x77);
    EXPECT_EQ(snr, 0x77u);
    EXPECT_EQ(text[0], 0);
}

TEST_F(PernixDmmf, ReadCapacities)
{
    Bytes reply = {0x11, 0x22, 0x33, 0x44};
    const Bytes block = pattern(16, 1);
    reply.insert(reply.end(), block.begin(), block.end());
    unsigned char data[32] = {};
    // One byte less than the 16-byte block.
    unsigned int snr = 7, len = 15;

    ok(reply);
    // Too small: BUFFER, with neither len nor snr changed.
    EXPECT_EQ(DMMF_RDY_Read(5, 0, 0, 1, 4, kKey, &snr, data, &len, 1), PERNIX_IC_BUFFER);
    EXPECT_EQ(len, 15u);
    EXPECT_EQ(snr, 7u);
    // Three bytes cannot hold the four-byte serial number, so this fails with BUFFER even though
    // capacity is enough.
    ok({0x11, 0x22, 0x33});
    len = 16;
    EXPECT_EQ(DMMF_RDY_Read(5, 0, 0, 1, 4, kKey, &snr, data, &len, 1), PERNIX_IC_BUFFER) << "no serial number";
    ok(reply);
    EXPECT_EQ(DMMF_RDY_Read(5, 0, 0, 1, 4, kKey, &snr, data, &len, 1), PERNIX_IC_OK);
    EXPECT_EQ(len, 16u);

    char text[64] = {};
    // 32 fits the characters but leaves no room for a terminator; 33 is the smallest size
    // accepted, and hexLen then reports 32.
    int hexLen = 32;
    snr = 7;
    ok(reply);
    EXPECT_EQ(DMMF_RDY_ReadHex(5, 0, 0, 1, 4, kKey, &snr, text, &hexLen, 1), PERNIX_IC_BUFFER);
    EXPECT_EQ(snr, 7u) << "the serial number is written only on success";
    EXPECT_EQ(text[0], 0);
    hexLen = 33;
    ok(reply);
    EXPECT_EQ(DMMF_RDY_ReadHex(5, 0, 0, 1, 4, kKey, &snr, text, &hexLen, 1), PERNIX_IC_OK);
    EXPECT_EQ(hexLen, 32);
    EXPECT_EQ(snr, 0x44332211u);
    snr = 7;
    hexLen = 33;
    // The serial number is present but there is no block.
    ok({0x11, 0x22, 0x33, 0x44}); // no block data
    EXPECT_EQ(DMMF_RDY_ReadHex(5, 0, 0, 1, 4, kKey, &snr, text, &hexLen, 1), PERNIX_IC_BUFFER);
    EXPECT_EQ(snr, 7u);
    ok(reply);
    // A null text buffer gives BUFFER here, while RDY_Read's null data gives -3.
    EXPECT_EQ(DMMF_RDY_ReadHex(5, 0, 0, 1, 4, kKey, &snr, nullptr, &hexLen, 1), PERNIX_IC_BUFFER);
}

TEST_F(PernixDmmf, ReplySplitOrLateWithinTheDeadline)
{
    const Bytes frame = icFrame(0x00, pattern(9, 1));
    unsigned char b1 = 0, b8[8] = {};
    // The frame arrives in several pieces, and the call still takes it as one reply.
    reader.sim().expect(splitReply(frame, {1, 3, 8}, 40));
    EXPECT_EQ(DMMF_GetDevNum(5, &b1, b8, 1), PERNIX_IC_OK);
    EXPECT_EQ(b1, 1);
    answer(frame);
    reader.sim().expect(Answer{{Piece{600, frame}}});
    EXPECT_EQ(DMMF_GetDevNum(5, &b1, b8, 1), PERNIX_IC_OK);
}

TEST_F(PernixDmmf, NoReplyTimesOut)
{
    // The reader stays silent.
    reader.sim().expect(silence());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(DMMF_Halt(5, 1), PERNIX_IC_NO_REPLY);
    // The call waits about a full second before giving up; 950 ms leaves room for timer slack.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(950));
    // The port it opened for the call is released after the timeout.
    EXPECT_FALSE(reader.held());
}

TEST_F(PernixDmmf, HalfAFrameAtTheDeadlineIsIncompleteEvenWhileBytesArrive)
{
    // Two bytes every 200 ms: the frame would be whole only after 1.6 s.
    const Bytes frame = icFrame(0x00, pattern(11, 1));
    reader.sim().expect(splitReply(frame, {2, 4, 6, 8, 10, 12, 14}, 200));
    unsigned char b1 = 0, b8[8] = {};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(DMMF_GetDevNum(5, &b1, b8, 1), PERNIX_IC_INCOMPLETE);
    // The call stops at its deadline rather than waiting the 1.6 s the frame needs, and reports
    // INCOMPLETE, not NO_REPLY, because some bytes came.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    // Nothing from the partial frame reaches the outputs.
    EXPECT_EQ(b1, 0);
}

TEST_F(PernixDmmf, SerialPortsOnlyAndSharedWithIdentityCards)
{
    // 0 and 65 lie outside the serial range, and 1001 and 11001 are the port numbers the debug
    // test uses for USB and HID; all four are refused.
    for (int port : {0, 65, 1001, 11001})
        EXPECT_EQ(DMMF_Halt(port, 1), PERNIX_IC_BAD_PORT) << port;

    // Identity-card and IC calls alternate on one port that stays open throughout.
    ASSERT_EQ(SDT_OpenPort(5), PERNIX_SDT_OK);
    reader.sim().expect(reply(sdtReply(SdtForm::Serial, 0x90)));
    EXPECT_EQ(SDT_GetSAMStatus(5, 0), 0x90);
    ok();
    EXPECT_EQ(DMMF_Halt(5, 0), PERNIX_IC_OK);
    reader.sim().expect(reply(sdtReply(SdtForm::Serial, 0x90)));
    EXPECT_EQ(SDT_GetSAMStatus(5, 0), 0x90);
    EXPECT_TRUE(reader.held());
    EXPECT_EQ(SDT_ClosePort(5), PERNIX_SDT_OK);

    ok();
    // On a closed port with 1 as last argument, the call opens it and closes it again.
    EXPECT_EQ(DMMF_Halt(5, 1), PERNIX_IC_OK);
    EXPECT_FALSE(reader.held()) << "opened for the call only";
}

} // namespace
} // namespace pernix::test
