// The identity-card exports against a simulated reader, on each of the three transports.
#include "Pernix.h"
#include "transport_reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sys/stat.h>

namespace pernix::test {
namespace {

// Fixture run once per transport. Each test builds its own TransportReader from the parameter, and
// every export is called with that reader's port number.
class PernixSdtExports : public ::testing::TestWithParam<Transport> {
protected:
    PernixSdtExports() : reader(GetParam()) {}

    int port() const { return reader.port(); }
    // Scripts the simulator to answer the next request with a reply frame in this transport's
    // form, carrying status byte sw3 and the given data.
    void answer(uint8_t sw3, const Bytes& data = {}) { reader.sim().expect(reply(reader.reply(sw3, data))); }

    TransportReader reader;
};

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string text(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Every command sends its own frame and hands back the reader's status.
TEST_P(PernixSdtExports, EachCommandSendsItsFrameAndReturnsTheStatus)
{
    // One row per export: the command byte, parameter byte and data its request frame must carry,
    // and a call that runs the export on a port with autoOpen 0.
    struct Case {
        const char* name;
        uint8_t cmd, para;
        Bytes data;
        std::function<int(int)> call;
    };
    // The output buffers are shared by all rows; no call here gets a success status, so none of
    // them is ever written.
    unsigned char out[PERNIX_SDT_MAX_DATA];
    char outText[PERNIX_SAMID_TEXT_SIZE];
    int a = 0, b = 0, c = 0;
    // SetMaxRFByte is passed 0x1250, but its request carries only 0x50, the low byte.
    const std::vector<Case> cases = {
        {"ResetSAM", 0x10, 0xFF, {}, [&](int p) { return SDT_ResetSAM(p, 0); }},
        {"GetSAMStatus", 0x11, 0xFF, {}, [&](int p) { return SDT_GetSAMStatus(p, 0); }},
        {"GetSAMID", 0x12, 0xFF, {}, [&](int p) { return SDT_GetSAMID(p, out, 0); }},
        {"GetSAMIDToStr", 0x12, 0xFF, {}, [&](int p) { return SDT_GetSAMIDToStr(p, outText, 0); }},
        {"SetMaxRFByte", 0x61, 0xFF, {0x50}, [&](int p) { return SDT_SetMaxRFByte(p, 0x1250, 0); }},
        {"StartFindIDCard", 0x20, 0x01, {}, [&](int p) { return SDT_StartFindIDCard(p, out, 0); }},
        {"SelectIDCard", 0x20, 0x02, {}, [&](int p) { return SDT_SelectIDCard(p, out, 0); }},
        {"ReadBaseMsg", 0x30, 0x01, {}, [&](int p) { return SDT_ReadBaseMsg(p, out, &a, out, &b, 0); }},
        {"ReadBaseFPMsg", 0x30, 0x10, {}, [&](int p) { return SDT_ReadBaseFPMsg(p, out, &a, out, &b, out, &c, 0); }},
        {"ReadNewAppMsg", 0x30, 0x03, {}, [&](int p) { return SDT_ReadNewAppMsg(p, out, &a, 0); }},
        {"ReadCardManage", 0x30, 0x05, {}, [&](int p) { return SDT_ReadCardManage(p, out, out, 0); }},
    };
    // The port is opened once and kept, so the calls with autoOpen 0 can use it.
    ASSERT_EQ(SDT_OpenPort(port()), PERNIX_SDT_OK);
    size_t sent = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        answer(0x41); // a status no command treats as success: only the status comes back
        EXPECT_EQ(k.call(port()), 0x41);
        // Requests pile up across the rows, so the count to wait for grows by one per command and
        // only the newest request is compared.
        ASSERT_TRUE(reader.sim().waitForRequests(++sent, 1000));
        EXPECT_EQ(reader.sim().requests().back(), reader.request(k.cmd, k.para, k.data));
    }
    EXPECT_EQ(SDT_ClosePort(port()), PERNIX_SDT_OK);
}

TEST_P(PernixSdtExports, ResetSamFrameIsExact)
{
    answer(0x90);
    EXPECT_EQ(SDT_ResetSAM(port(), 1), 0x90);
    ASSERT_EQ(reader.sim().requests().size(), 1u);
    // The HID frame is the serial frame without its five leading preamble bytes. In both, the last
    // byte 0xEC equals the XOR of the LEN bytes and the body: 0x00^0x03^0x10^0xFF.
    const Bytes expected = reader.form() == SdtForm::Hid
                               ? Bytes{0x00, 0x03, 0x10, 0xFF, 0xEC}
                               : Bytes{0xAA, 0xAA, 0xAA, 0x96, 0x69, 0x00, 0x03, 0x10, 0xFF, 0xEC};
    EXPECT_EQ(reader.sim().requests()[0], expected);
}

// Which status counts as success depends on the command. For StartFindIDCard, 0x9F writes the
// output and 0x80 does not. For SelectIDCard, 0x90 writes it and 0x9F does not.
TEST_P(PernixSdtExports, OutputsAreWrittenOnlyOnTheSuccessStatus)
{
    const Bytes found = {0x11, 0x22, 0x33, 0x44};
    ASSERT_EQ(SDT_OpenPort(port()), PERNIX_SDT_OK);

    unsigned char out[16] = {};
    answer(0x80, found);
    EXPECT_EQ(SDT_StartFindIDCard(port(), out, 0), 0x80);
    EXPECT_EQ(out[0], 0);

    answer(0x9F, found);
    EXPECT_EQ(SDT_StartFindIDCard(port(), out, 0), 0x9F);
    EXPECT_EQ(Bytes(out, out + 4), found);
    EXPECT_EQ(out[4], 0) << "nothing past the reply data";

    unsigned char selected[16] = {};
    answer(0x9F, pattern(8, 1));
    EXPECT_EQ(SDT_SelectIDCard(port(), selected, 0), 0x9F);
    EXPECT_EQ(selected[0], 0);
    answer(0x90, pattern(8, 1));
    EXPECT_EQ(SDT_SelectIDCard(port(), selected, 0), 0x90);
    EXPECT_EQ(Bytes(selected, selected + 8), pattern(8, 1));
}

// Bytes 0 and 2 are printed as they are, followed by three 32-bit words read little-endian from
// offsets 4, 8 and 12. So 01 00 00 00 gives 1, FF FF FF FF gives 4294967295 as unsigned, and 10 27
// 00 00 gives 0x2710, which is 10000. Bytes 1 and 3 never appear.
TEST_P(PernixSdtExports, SamIdTextShowsBytesZeroAndTwoAndThreeWords)
{
    Bytes id = {7, 0xEE, 9, 0xEE, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x10, 0x27, 0x00, 0x00};
    answer(0x90, id);
    char textOut[PERNIX_SAMID_TEXT_SIZE];
    EXPECT_EQ(SDT_GetSAMIDToStr(port(), textOut, 1), 0x90);
    EXPECT_STREQ(textOut, "7-9-1-4294967295-10000");

    answer(0x90, {5, 0, 6, 0, 2}); // short data: the rest counts as 0
    EXPECT_EQ(SDT_GetSAMIDToStr(port(), textOut, 1), 0x90);
    // With only five bytes, the word at offset 4 holds just its low byte 2, and the words at
    // offsets 8 and 12 are 0.
    EXPECT_STREQ(textOut, "5-6-2-0-0");

    unsigned char raw[PERNIX_SDT_MAX_DATA] = {};
    answer(0x90, id);
    EXPECT_EQ(SDT_GetSAMID(port(), raw, 1), 0x90);
    // GetSAMID hands back the same 16 data bytes unformatted.
    EXPECT_EQ(Bytes(raw, raw + 16), id);
}

// messageData puts one 2-byte length per part in front of the parts. The export gives each part
// its own buffer and writes each length to the matching int.
TEST_P(PernixSdtExports, BaseMessageSplitsTextAndPhoto)
{
    const Bytes textPart = pattern(256, 0x20);
    const Bytes photo = pattern(1024, 0x80);
    Bytes textOut(2048, 0xCC), photoOut(2048, 0xCC);
    int textLen = -1, photoLen = -1;

    answer(0x90, messageData({textPart, photo}));
    EXPECT_EQ(SDT_ReadBaseMsg(port(), textOut.data(), &textLen, photoOut.data(), &photoLen, 1), 0x90);
    EXPECT_EQ(textLen, 256);
    EXPECT_EQ(photoLen, 1024);
    EXPECT_EQ(Bytes(textOut.begin(), textOut.begin() + 256), textPart);
    // The 0xCC fill shows that nothing is written past the announced text length.
    EXPECT_EQ(textOut[256], 0xCC);
    EXPECT_EQ(Bytes(photoOut.begin(), photoOut.begin() + 1024), photo);

    // No text: the photo starts right after the lengths.
    std::fill(photoOut.begin(), photoOut.end(), 0xCC);
    answer(0x90, messageData({{}, pattern(10, 1)}));
    EXPECT_EQ(SDT_ReadBaseMsg(port(), textOut.data(), &textLen, photoOut.data(), &photoLen, 1), 0x90);
    EXPECT_EQ(textLen, 0);
    EXPECT_EQ(photoLen, 10);
    EXPECT_EQ(Bytes(photoOut.begin(), photoOut.begin() + 10), pattern(10, 1));
}

TEST_P(PernixSdtExports, BaseMessageWithFingerprintSplitsThreeParts)
{
    Bytes t(64), p(64), f(64);
    int tl = 0, pl = 0, fl = 0;
    answer(0x90, messageData({pattern(3, 1), pattern(5, 10), pattern(7, 20)}));
    EXPECT_EQ(SDT_ReadBaseFPMsg(port(), t.data(), &tl, p.data(), &pl, f.data(), &fl, 1), 0x90);
    EXPECT_EQ(tl, 3);
    EXPECT_EQ(pl, 5);
    EXPECT_EQ(fl, 7);
    EXPECT_EQ(Bytes(t.begin(), t.begin() + 3), pattern(3, 1));
    EXPECT_EQ(Bytes(p.begin(), p.begin() + 5), pattern(5, 10));
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 7), pattern(7, 20));
}

// Part lengths that do not fit the data, or data too short to hold them, reject the reply.
TEST_P(PernixSdtExports, PartsBeyondTheReplyAreRejected)
{
    struct Case {
        const char* name;
        Bytes data;
        bool fingerprint;
    };
    // Case 1: lengths 5 and 5 need 10 bytes, but only 9 follow the four length bytes. The
    // fingerprint case needs 1+1+2 = 4 bytes after six length bytes but has 3. The cut-short cases
    // hold fewer than the 4 or 6 length bytes.
    const std::vector<Case> cases = {
        {"parts beyond data", {0x00, 0x05, 0x00, 0x05, 1, 2, 3, 4, 5, 6, 7, 8, 9}, false},
        {"lengths cut short", {0x00, 0x01, 0x00}, false},
        {"no data", {}, false},
        {"fingerprint beyond data", {0x00, 0x01, 0x00, 0x01, 0x00, 0x02, 1, 2, 3}, true},
        {"fingerprint lengths cut short", {0x00, 0x00, 0x00, 0x00, 0x00}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Bytes out(64, 0xCC);
        int a = -1, b = -1, c = -1;
        answer(0x90, k.data);
        const int result = k.fingerprint ? SDT_ReadBaseFPMsg(port(), out.data(), &a, out.data(), &b, out.data(), &c, 1)
                                         : SDT_ReadBaseMsg(port(), out.data(), &a, out.data(), &b, 1);
        // A rejected reply returns PERNIX_SDT_BAD_REPLY although its status was 0x90. It leaves
        // the length outputs and the buffer as they were.
        EXPECT_EQ(result, PERNIX_SDT_BAD_REPLY);
        EXPECT_EQ(a, -1);
        EXPECT_EQ(b, -1);
        EXPECT_EQ(out[0], 0xCC);
    }
}

TEST_P(PernixSdtExports, NewAddressMessageGivesItsLength)
{
    Bytes out(128, 0xCC);
    int len = -1;
    answer(0x90, pattern(70, 3));
    EXPECT_EQ(SDT_ReadNewAppMsg(port(), out.data(), &len, 1), 0x90);
    EXPECT_EQ(len, 70);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 70), pattern(70, 3));
    EXPECT_EQ(out[70], 0xCC);
}

// The 24 data bytes split into 8 then 16. From pattern(24, 1), out8 gets the run starting at 1 and
// out16 the run starting at 9, as pattern(16, 9) shows.
TEST_P(PernixSdtExports, CardManageNeedsTwentyFourBytes)
{
    unsigned char out8[8] = {}, out16[16] = {};
    answer(0x90, pattern(24, 1));
    EXPECT_EQ(SDT_ReadCardManage(port(), out8, out16, 1), 0x90);
    EXPECT_EQ(Bytes(out8, out8 + 8), pattern(8, 1));
    EXPECT_EQ(Bytes(out16, out16 + 16), pattern(16, 9));

    unsigned char untouched[16] = {};
    answer(0x90, pattern(23, 1));
    // 23 bytes is one short, so even a success reply is rejected and nothing is written.
    EXPECT_EQ(SDT_ReadCardManage(port(), untouched, untouched, 1), PERNIX_SDT_BAD_REPLY);
    EXPECT_EQ(untouched[0], 0);
    answer(0x91, pattern(3, 1));
    // With a non-success status, the short data is never judged: the status comes back and nothing
    // is written.
    EXPECT_EQ(SDT_ReadCardManage(port(), untouched, untouched, 1), 0x91);
    EXPECT_EQ(untouched[0], 0);
}

TEST_P(PernixSdtExports, ToFileWritesEachPartPrivately)
{
    TempDir dir;
    const std::string t = dir.file("text.bin"), p = dir.file("photo.bin"), f = dir.file("fp.bin");
    int tl = 0, pl = 0, fl = 0;
    answer(0x90, messageData({pattern(256, 1), pattern(1024, 2), pattern(100, 3)}));
    EXPECT_EQ(SDT_ReadBaseFPMsgToFile(port(), t.c_str(), &tl, p.c_str(), &pl, f.c_str(), &fl, 1), 0x90);
    EXPECT_EQ(tl, 256);
    EXPECT_EQ(pl, 1024);
    EXPECT_EQ(fl, 100);
    EXPECT_EQ(readFile(t), text(pattern(256, 1)));
    EXPECT_EQ(readFile(p), text(pattern(1024, 2)));
    EXPECT_EQ(readFile(f), text(pattern(100, 3)));
    struct stat st{};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    // Only the permission bits are compared: the part file is created readable and writable by its
    // owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A zero-length part leaves its file as it was; the others are truncated and rewritten.
    answer(0x90, messageData({pattern(4, 9), {}}));
    // The photo part is empty, so photo.bin keeps the 1024 bytes from the first read while
    // text.bin shrinks to 4 bytes.
    EXPECT_EQ(SDT_ReadBaseMsgToFile(port(), t.c_str(), &tl, p.c_str(), &pl, 1), 0x90);
    EXPECT_EQ(readFile(t), text(pattern(4, 9)));
    EXPECT_EQ(readFile(p), text(pattern(1024, 2)));
}

TEST_P(PernixSdtExports, ToFileFailures)
{
    TempDir dir;
    const std::string t = dir.file("text.bin"), p = dir.file("photo.bin"), f = dir.file("fp.bin");
    // The parent folder is never created, so opening this path always fails.
    const std::string unwritable = dir.file("missing-folder/x.bin");
    int tl = 0, pl = 0, fl = 0;

    // A part longer than the 2048-byte buffer: rejected before any file is touched.
    answer(0x90, messageData({pattern(10, 1), Bytes(2049, 7)}));
    EXPECT_EQ(SDT_ReadBaseMsgToFile(port(), t.c_str(), &tl, p.c_str(), &pl, 1), PERNIX_SDT_BAD_REPLY);
    // text.bin does not exist afterwards, so the size check happens before the first file is
    // opened.
    EXPECT_FALSE(std::ifstream(t).good());

    // The photo file cannot be opened: the text file is written, the result is 1.
    answer(0x90, messageData({pattern(10, 1), pattern(10, 2)}));
    EXPECT_EQ(SDT_ReadBaseMsgToFile(port(), t.c_str(), &tl, unwritable.c_str(), &pl, 1), PERNIX_SDT_PORT_ERROR);
    EXPECT_EQ(readFile(t), text(pattern(10, 1)));

    // The fingerprint file cannot be opened: it is skipped.
    answer(0x90, messageData({pattern(10, 1), pattern(10, 2), pattern(10, 3)}));
    EXPECT_EQ(SDT_ReadBaseFPMsgToFile(port(), t.c_str(), &tl, p.c_str(), &pl, unwritable.c_str(), &fl, 1), 0x90);
    // A fingerprint file that cannot be opened does not stop the photo file from being written,
    // and the status comes back unchanged.
    EXPECT_EQ(readFile(p), text(pattern(10, 2)));

    // A status other than success touches no file.
    answer(0x41, messageData({pattern(10, 5), pattern(10, 6)}));
    const std::string fresh = dir.file("fresh.bin");
    // Both parts point at the same fresh path, and it still does not exist after the call.
    EXPECT_EQ(SDT_ReadBaseMsgToFile(port(), fresh.c_str(), &tl, fresh.c_str(), &pl, 1), 0x41);
    EXPECT_FALSE(std::ifstream(fresh).good());
}

TEST_P(PernixSdtExports, ReplySplitAcrossPollsIsAssembled)
{
    const Bytes frame = reader.reply(0x90, pattern(40, 1));
    // Cut inside the header and inside the data, with gaps longer than one poll.
    reader.sim().expect(splitReply(frame, {1, 4, 12, 30}, 35));
    unsigned char out[64] = {};
    EXPECT_EQ(SDT_GetSAMID(port(), out, 1), 0x90);
    EXPECT_EQ(Bytes(out, out + 40), pattern(40, 1));
}

TEST_P(PernixSdtExports, SilentReaderTimesOut)
{
    reader.sim().expect(silence());
    const auto start = std::chrono::steady_clock::now();
    // A silent reader surfaces as PERNIX_SDT_SEND_FAILED over USB and as PERNIX_SDT_NO_REPLY over
    // serial and HID.
    EXPECT_EQ(SDT_GetSAMStatus(port(), 1),
              reader.transport() == Transport::Usb ? PERNIX_SDT_SEND_FAILED : PERNIX_SDT_NO_REPLY);
    // The call must wait out its silence limit before giving up rather than fail at once; 950 ms
    // leaves slack for clock granularity.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(950));
    // The port opened for this one call is released even though the call failed.
    EXPECT_FALSE(reader.held());
}

TEST_P(PernixSdtExports, ReaderStoppingMidFrameTimesOut)
{
    const Bytes frame = reader.reply(0x90, pattern(20, 1));
    // Only the first 15 bytes are sent, so the header announces more than ever arrives.
    reader.sim().expect(reply(Bytes(frame.begin(), frame.begin() + 15)));
    unsigned char out[32] = {};
    EXPECT_EQ(SDT_GetSAMID(port(), out, 1),
              reader.transport() == Transport::Usb ? PERNIX_SDT_SEND_FAILED : PERNIX_SDT_NO_REPLY);
    // A frame that never completes writes nothing to the caller's buffer.
    EXPECT_EQ(out[0], 0);
}

// Replies too short for their status bytes, or longer than the receive buffer, are malformed.
TEST_P(PernixSdtExports, MalformedLengthsAreRejected)
{
    // LEN 0 and LEN 2 cannot hold the three status bytes. LEN 0xFFFF announces more than the
    // receive buffer holds and is refused from its header, without waiting for the data.
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"LEN 0", sdtRawReply(reader.form(), 0, {})},
        {"LEN 2: no SW3", sdtRawReply(reader.form(), 2, {0x00, 0x00})},
        {"longer than the buffer", sdtRawReply(reader.form(), 0xFFFF, pattern(8, 0))},
    };
    for (const auto& [name, frame] : cases) {
        SCOPED_TRACE(name);
        reader.sim().expect(reply(frame));
        EXPECT_EQ(SDT_GetSAMStatus(port(), 1), PERNIX_SDT_BAD_REPLY);
    }
    // LEN 3 carries SW3 but no data and no check byte: still a reply.
    reader.sim().expect(reply(sdtRawReply(reader.form(), 3, {0x00, 0x00, 0x90})));
    EXPECT_EQ(SDT_GetSAMStatus(port(), 1), 0x90);
}

TEST_P(PernixSdtExports, ChecksumAndFirstStatusBytesAreNotChecked)
{
    // The last two arguments set the first two status bytes to 0x12 and 0x34. Flipping every bit
    // of the last byte breaks the check byte, yet the reply and its data are still accepted.
    Bytes frame = sdtReply(reader.form(), 0x90, pattern(4, 1), 0x12, 0x34);
    frame.back() ^= 0xFF;
    reader.sim().expect(reply(frame));
    unsigned char out[8] = {};
    EXPECT_EQ(SDT_GetSAMID(port(), out, 1), 0x90);
    EXPECT_EQ(Bytes(out, out + 4), pattern(4, 1));
}

TEST_P(PernixSdtExports, AutoOpenOpensOnlyForTheCallWhenAsked)
{
    // Any autoOpen other than 1 fails on a port that is not open, and nothing is sent.
    for (int autoOpen : {0, 2, -1}) {
        SCOPED_TRACE(autoOpen);
        EXPECT_EQ(SDT_GetSAMStatus(port(), autoOpen), PERNIX_SDT_PORT_ERROR);
    }
    EXPECT_TRUE(reader.sim().received().empty()) << "nothing may be sent on a port that is not open";

    answer(0x90);
    EXPECT_EQ(SDT_GetSAMStatus(port(), 1), 0x90);
    EXPECT_FALSE(reader.held()) << "a port opened for one call is closed again";
    EXPECT_EQ(SDT_GetSAMStatus(port(), 0), PERNIX_SDT_PORT_ERROR) << "and is not kept";

    // After an explicit open, autoOpen 1 and 2 both use the kept port and leave it open. Only
    // ClosePort releases it, and a second close fails.
    ASSERT_EQ(SDT_OpenPort(port()), PERNIX_SDT_OK);
    answer(0x90);
    EXPECT_EQ(SDT_GetSAMStatus(port(), 1), 0x90);
    EXPECT_TRUE(reader.held()) << "a call with autoOpen 1 does not close a kept port";
    answer(0x90);
    EXPECT_EQ(SDT_GetSAMStatus(port(), 2), 0x90);
    EXPECT_EQ(SDT_ClosePort(port()), PERNIX_SDT_OK);
    EXPECT_FALSE(reader.held());
    EXPECT_EQ(SDT_ClosePort(port()), PERNIX_SDT_PORT_ERROR);
}

// The name generator labels each instance by its transport.
INSTANTIATE_TEST_SUITE_P(Transports, PernixSdtExports, ::testing::Values(Transport::Serial, Transport::Hid, Transport::Usb),
                         [](const auto& info) { return transportName(info.param); });

// ---------------------------------------------------------------------------------------------

class PernixSdtSerialOnly : public ::testing::Test {
protected:
    // These tests build serial-form frames directly, so the reader is always the serial transport.
    TransportReader reader{Transport::Serial};
};

TEST_F(PernixSdtSerialOnly, BadPreambleIsRejectedWithoutWaitingForTheTimeOut)
{
    Bytes frame = sdtReply(SdtForm::Serial, 0x90, pattern(4, 1));
    // The first preamble byte no longer matches, which is visible long before the frame ends.
    frame[0] = 0xAB;
    reader.sim().expect(reply(frame));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SDT_GetSAMStatus(reader.port(), 1), PERNIX_SDT_BAD_REPLY);
    // Under 800 ms shows the reply was refused as soon as its preamble was wrong, not after the
    // silence wait ran out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(800));
}

TEST_F(PernixSdtSerialOnly, SetMaxRfByteSendsTheLowByte)
{
    reader.sim().expect(reply(sdtReply(SdtForm::Serial, 0x90)));
    EXPECT_EQ(SDT_SetMaxRFByte(reader.port(), 0x50, 1), 0x90);
    // LEN 4 counts the command, parameter, one data byte and the check byte; the check 0xCA is the
    // XOR of 00, 04, 61, FF and 50.
    const Bytes expected = {0xAA, 0xAA, 0xAA, 0x96, 0x69, 0x00, 0x04, 0x61, 0xFF, 0x50, 0xCA};
    EXPECT_EQ(reader.sim().requests().at(0), expected);
}

TEST_F(PernixSdtSerialOnly, ReplyThatKeepsTricklingKeepsTheWaitAlive)
{
    // Eight pieces 300 ms apart: 2.1 s in all, but never 1000 ms of silence.
    const Bytes frame = sdtReply(SdtForm::Serial, 0x90, pattern(30, 1));
    // The frame is cut at every third byte up to 21. The wait restarts with each piece, so the
    // call succeeds although the whole reply takes longer than one timeout.
    reader.sim().expect(splitReply(frame, {3, 6, 9, 12, 15, 18, 21}, 300));
    EXPECT_EQ(SDT_GetSAMStatus(reader.port(), 1), 0x90);
}

TEST_F(PernixSdtSerialOnly, BytesLeftFromAnEarlierReplyAreDiscarded)
{
    ASSERT_EQ(SDT_OpenPort(reader.port()), PERNIX_SDT_OK);
    const Bytes stale = sdtReply(SdtForm::Serial, 0x41); // nobody asked for it
    reader.sim().send(stale);
    // All stale bytes sit in the port's input before the real request is made, so the call must
    // discard them rather than report 0x41.
    ASSERT_TRUE(reader.sim().waitUntilQueued(static_cast<int>(stale.size()), 1000));
    reader.sim().expect(reply(sdtReply(SdtForm::Serial, 0x90)));
    EXPECT_EQ(SDT_GetSAMStatus(reader.port(), 0), 0x90);
}

// The reader answers a read only after the call gave up (a slow card); that late reply must
// not be taken for the answer to the next read, which is another holder's card.
class PernixSdtLateReply : public ::testing::TestWithParam<Transport> {
protected:
    PernixSdtLateReply() : reader(GetParam()) {}
    TransportReader reader;
};

TEST_P(PernixSdtLateReply, ALateReplyIsNotTakenForTheNextRead)
{
    // Cards A and B differ in every byte of text and photo, so a mix-up shows in the data.
    const Bytes cardA = messageData({pattern(256, 'A'), pattern(1024, 0xA0)});
    const Bytes cardB = messageData({pattern(256, 'B'), pattern(1024, 0xB0)});
    const Bytes lateA = reader.reply(0x90, cardA);
    ASSERT_EQ(SDT_OpenPort(reader.port()), PERNIX_SDT_OK);

    std::vector<unsigned char> text(PERNIX_SDT_MAX_DATA), photo(PERNIX_SDT_MAX_DATA);
    int textLen = 0, photoLen = 0;
    // Card A's reply comes 1500 ms after the request, after the read has already given up.
    reader.sim().expect(reply(lateA, 1500));
    EXPECT_EQ(SDT_ReadBaseMsg(reader.port(), text.data(), &textLen, photo.data(), &photoLen, 0),
              PERNIX_SDT_NO_REPLY);
    // Waits until the late reply has fully arrived, so it sits in front of card B's reply when the
    // second read starts.
    ASSERT_TRUE(reader.sim().waitUntilQueued(static_cast<int>(lateA.size()), 5000));

    reader.sim().expect(reply(reader.reply(0x90, cardB)));
    // The second read must get card B, which means card A's late bytes were dropped instead of
    // being parsed as its answer.
    ASSERT_EQ(SDT_ReadBaseMsg(reader.port(), text.data(), &textLen, photo.data(), &photoLen, 0), 0x90);
    ASSERT_EQ(textLen, 256);
    EXPECT_EQ(Bytes(text.begin(), text.begin() + 256), pattern(256, 'B'));
    EXPECT_EQ(Bytes(photo.begin(), photo.begin() + 1024), pattern(1024, 0xB0));
    EXPECT_EQ(SDT_ClosePort(reader.port()), PERNIX_SDT_OK);
}

// This suite runs only on serial and HID.
INSTANTIATE_TEST_SUITE_P(Transports, PernixSdtLateReply, ::testing::Values(Transport::Serial, Transport::Hid),
                         [](const auto& info) { return transportName(info.param); });

TEST_F(PernixSdtSerialOnly, MissingDeviceIsAPortError)
{
    // Removing the COM link leaves no device behind the port number, so both a one-call open and
    // an explicit open fail.
    reader.comDir().unlink(reader.port());
    EXPECT_EQ(SDT_GetSAMStatus(reader.port(), 1), PERNIX_SDT_PORT_ERROR);
    EXPECT_EQ(SDT_OpenPort(reader.port()), PERNIX_SDT_PORT_ERROR);
}

} // namespace
} // namespace pernix::test
