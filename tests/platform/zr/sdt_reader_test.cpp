// zr's real backend as the station uses it: libzr.so (a copy with the fake photo module beside
// it) over the card-reader library, talking to simulated readers on pseudo-terminals.
//
// The backend keeps its port search's result for five seconds within the process, so each test
// uses port numbers of its own.
#include "id_card_reader.hpp"
#include "scratch_home.h"
#include "zr.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using zrtest::SerialReaders;

// Command pairs (CMD, PARA) as SerialReaders::commands takes them from each request. Tests compare
// these sequences to check which steps a call actually sent.
constexpr std::pair<int, int> kSamStatus{0x11, 0xFF};
constexpr std::pair<int, int> kFind{0x20, 0x01};
constexpr std::pair<int, int> kSelect{0x20, 0x02};
constexpr std::pair<int, int> kReadBase{0x30, 0x01};

// Lies under XDG_CONFIG_HOME. SetUp creates the folder before any set() writes to the file.
std::string settingsFile()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME").toStdString() + "/Vantrel/Orvida/Orvida.ini";
}

// Writes `key` in section [ZR]. A null value removes the key, which SetUp uses to start without a
// Port setting.
void set(const char *key, const char *value)
{
    ASSERT_TRUE(WritePrivateProfileStringA("ZR", key, value, settingsFile().c_str()));
}

std::string field(int index)
{
    char buffer[ZR_FIELD_BUFFER_SIZE];
    // Filled with 'x' first, so an expected empty string only matches if zrGetIdCardData really
    // wrote a terminator at the start.
    std::memset(buffer, 'x', sizeof buffer);
    zrGetIdCardData(index, buffer);
    return buffer;
}

// Lines of the station's log (all days) that contain `text`.
int logLinesWith(const QString &text)
{
    // Searches every *.log file in $HOME/log, so a message can be required exactly once whichever
    // day's file holds it. A file that cannot be opened is skipped.
    int count = 0;
    const QDir folder(qEnvironmentVariable("HOME") + "/log");
    for (const QString &name : folder.entryList({"*.log"}, QDir::Files)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QString &line : QString::fromUtf8(file.readAll()).split('\n'))
            count += line.contains(text) ? 1 : 0;
    }
    return count;
}

// Whether some process holds the device's exclusive lock, as the library does with a port
// kept open.
bool held(const std::string &device)
{
    // O_NONBLOCK keeps the open from waiting on the terminal. flock locks belong to the open file
    // description, so the check works even though the library holds its lock in this same process.
    // A device that does not open counts as not held.
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    const bool locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    if (fd >= 0)
        ::close(fd);
    return locked;
}

struct Pixel {
    int blue, green, red;
    bool operator==(const Pixel &o) const { return blue == o.blue && green == o.green && red == o.red; }
};

// Takes the bitmap: its size and the pixel at (x, y).
std::pair<QSize, Pixel> inspect(HBITMAP bitmap, int x, int y)
{
    int width = 0, height = 0;
    // A null or sizeless bitmap gives a default pair, so size checks fail instead of crashing.
    // Otherwise the pixels are copied with rows of width * 3 bytes, the bitmap is deleted, and (x,
    // y) is read as blue, green, red.
    if (!bitmap || !winGetBitmapSize(bitmap, &width, &height))
        return {};
    std::vector<unsigned char> bgr(static_cast<std::size_t>(width) * height * 3);
    winGetBitmapBgr(bitmap, bgr.data(), width * 3);
    DeleteObject(bitmap);
    const unsigned char *p = &bgr[(static_cast<std::size_t>(y) * width + x) * 3];
    return {QSize(width, height), Pixel{p[0], p[1], p[2]}};
}

class RealReader : public ::testing::Test {
protected:
    // Each test starts with the reader name set and no Port key, so zr searches unless the test
    // sets a port. FAKE_ZRPHOTO is also removed, so photos decode normally.
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(qEnvironmentVariable("XDG_CONFIG_HOME") + "/Vantrel/Orvida"));
        set("idcard", "idcard_Dalmet.dll");
        set("Port", nullptr);
        ::unsetenv("FAKE_ZRPHOTO");
    }
    // Deinit releases any port kept open, so it does not stay locked into the next test.
    void TearDown() override { zrDeinitIdCard(); }

    SerialReaders readers;
};

TEST_F(RealReader, ReadsTheCardOnTheConfiguredPortWithItsPhotoAndBothSides)
{
    set("Port", "5");
    auto &reader = readers.add(5);
    reader.expect(zrtest::samReady());
    SerialReaders::expectCardRead(reader, zrtest::textBlock({}), zrtest::chipPhoto(0x40));

    ASSERT_EQ(zrInitIdCard(), 0);
    EXPECT_TRUE(held(reader.devicePath())); // kept open between reads
    ASSERT_EQ(zrReadIdCard(), 0);
    // Built from the default CardText. Sex and nation come back as text, and dates are split into
    // year, month and day. Field 21 is selectData in hex, and indexes 16 and 20 give empty
    // strings.
    const std::map<int, std::string> expected = {
        {1, "张三"}, {2, "男"}, {3, "汉"}, {4, "1990"}, {5, "03"}, {6, "07"},
        {7, "北京市东城区示例路1号"}, {8, "110101199003070011"}, {9, "北京市公安局东城分局"},
        {10, "2015"}, {11, "03"}, {12, "01"}, {13, "2035"}, {14, "03"}, {15, "01"},
        {21, "0102030405060708"}, {16, ""}, {20, ""},
    };
    for (const auto &[index, text] : expected)
        EXPECT_EQ(field(index), text) << "field " << index;
    // Init sends one status check and the read sends one find, one select and one read, with no
    // retries or extra commands.
    EXPECT_EQ(SerialReaders::commands(reader),
              (std::vector<std::pair<int, int>>{kSamStatus, kFind, kSelect, kReadBase}));

    // chipPhoto(0x40) counts up from 0x40, and the decoder paints its first three bytes as blue,
    // green, red.
    const Pixel photoColour{0x40, 0x41, 0x42};
    const auto photo = inspect(zrGetIdCardImage(ZR_IMAGE_PHOTO), 101, 125);
    EXPECT_EQ(photo.first, QSize(102, 126));
    EXPECT_EQ(photo.second, photoColour);
    const auto front = inspect(zrGetIdCardImage(ZR_IMAGE_CARD), 702, 216); // the photo's middle
    EXPECT_EQ(front.first, QSize(856, 540));
    EXPECT_EQ(front.second, photoColour);
    EXPECT_EQ(inspect(zrGetIdCardImage(ZR_IMAGE_CARD_SECOND), 0, 0).first, QSize(856, 540));
    // 4 is not one of the three image kinds, so it gives null.
    EXPECT_EQ(zrGetIdCardImage(4), nullptr);

    EXPECT_EQ(zrDeinitIdCard(), 0);
    EXPECT_FALSE(held(reader.devicePath()));
    // -1 after deinit is distinct from the -2 that means no card.
    EXPECT_EQ(zrReadIdCard(), -1);
}

TEST_F(RealReader, EachOfTheSixNamesStartsTheSameReader)
{
    set("Port", "8");
    auto &reader = readers.add(8);
    const char *names[] = {"idcard_alven.dll", "reader_bosk.dll", "reader_carem.dll", "reader_dutin.dll",
                           "IDCARD_DALMET.DLL", "idcard_vantrel.dll"};
    for (const char *name : names) {
        // Each init sends one status check, six in all. Yet the line naming the reader is logged
        // only once, so a repeated init of the same reader logs nothing new.
        reader.expect(zrtest::samReady());
        set("idcard", name);
        EXPECT_EQ(zrInitIdCard(), 0) << name;
        EXPECT_TRUE(held(reader.devicePath()));
    }
    EXPECT_EQ(SerialReaders::commands(reader), (std::vector<std::pair<int, int>>(6, kSamStatus)));
    EXPECT_EQ(logLinesWith("Card reader for idcard_Dalmet.dll on port 8"), 1);
}

TEST_F(RealReader, AnythingButACardIsMinusTwoWithTheStatusLoggedOncePerChange)
{
    set("Port", "9");
    auto &reader = readers.add(9);
    // Queued in order: init's status, two finds with no card, a card whose select gives 0x81, a
    // card with a 200-byte text, then a full read. That makes four -2 reads and then one success,
    // and the repeated 0x80 is logged only once.
    reader.expect(zrtest::samReady());
    reader.expect(zrtest::noCard());
    reader.expect(zrtest::noCard());
    reader.expect(zrtest::cardFound());
    reader.expect(pernix::test::reply(pernix::test::sdtReply(pernix::test::SdtForm::Serial, 0x81)));
    reader.expect(zrtest::cardFound());
    reader.expect(zrtest::selected());
    reader.expect(zrtest::baseMessage(pernix::test::Bytes(200, 0x20), zrtest::chipPhoto()));
    SerialReaders::expectCardRead(reader);

    ASSERT_EQ(zrInitIdCard(), 0);
    EXPECT_EQ(zrReadIdCard(), -2);
    EXPECT_EQ(field(ZR_FIELD_NAME), ""); // no card: nothing of an earlier one
    EXPECT_EQ(zrReadIdCard(), -2);
    EXPECT_EQ(zrReadIdCard(), -2);
    EXPECT_EQ(zrReadIdCard(), -2);
    ASSERT_EQ(zrReadIdCard(), 0);
    EXPECT_EQ(field(ZR_FIELD_NAME), "张三");

    EXPECT_EQ(logLinesWith("No card read: finding a card gave 0x80 (no card)"), 1);
    EXPECT_EQ(logLinesWith("No card read: selecting the card gave 0x81"), 1);
    EXPECT_EQ(logLinesWith("No card read: the card's text has 200 bytes, not 256"), 1);
}

TEST_F(RealReader, WithoutAPortSettingSearchesTheSerialPortsThatExist)
{
    auto &silent = readers.add(2);
    auto &reader = readers.add(4);
    reader.expect(zrtest::samReady());
    SerialReaders::expectCardRead(reader);

    ASSERT_EQ(zrInitIdCard(), 0);
    // The search opened COM2, sent one status check, got no reply and moved on to COM4.
    EXPECT_EQ(SerialReaders::commands(silent), (std::vector<std::pair<int, int>>{kSamStatus}));
    ASSERT_EQ(zrReadIdCard(), 0);
    EXPECT_EQ(field(ZR_FIELD_NUMBER), "110101199003070011");
    // The read reuses the port the search found, so COM2 gets nothing more.
    EXPECT_EQ(SerialReaders::commands(silent).size(), 1u);
    // The found line carries the search report, whose first entry is the HID port 11001.
    EXPECT_GE(logLinesWith("Card reader for idcard_Dalmet.dll on port 4 (port 11001: "), 1);
}

TEST_F(RealReader, NoReaderOnTheConfiguredPortOrABadSettingIsMinusTwo)
{
    set("Port", "3");
    auto &silent = readers.add(3);
    EXPECT_EQ(zrInitIdCard(), -2);
    EXPECT_EQ(SerialReaders::commands(silent), (std::vector<std::pair<int, int>>{kSamStatus}));
    EXPECT_FALSE(held(silent.devicePath()));
    // -1 because init failed, so there is no reader to read from.
    EXPECT_EQ(zrReadIdCard(), -1);
    EXPECT_GE(logLinesWith("No card reader for idcard_Dalmet.dll: port 3: no reader (status 2)"), 1);

    // Each bad setting gives -2 and is logged exactly once. 4294967301 is 2^32 + 5, which would
    // become 5 if cut to 32 bits.
    for (const char *bad : {"70", "1017", "-1", "5x", "COM5", "4294967301"}) {
        set("Port", bad);
        EXPECT_EQ(zrInitIdCard(), -2) << bad;
        EXPECT_EQ(logLinesWith(QString("The setting [ZR] Port = \"%1\" is no port").arg(bad)), 1) << bad;
    }
    set("idcard", "libc.so.6");
    // A name that is not a known reader gives -1, unlike the -2 for a missing reader.
    EXPECT_EQ(zrInitIdCard(), -1);
}

TEST_F(RealReader, AFailingPhotoModuleGivesACardWithoutPhotoLoggedOncePerCard)
{
    ::setenv("FAKE_ZRPHOTO", "fail", 1);
    set("Port", "6");
    auto &reader = readers.add(6);
    reader.expect(zrtest::samReady());
    SerialReaders::expectCardRead(reader);
    // Two reads of one card, then one of a card with another number. The log count of 2 below
    // therefore means one line per card, not per read.
    SerialReaders::expectCardRead(reader);
    zrtest::CardText other;
    other.number = u"110101199003070099";
    SerialReaders::expectCardRead(reader, zrtest::textBlock(other));

    ASSERT_EQ(zrInitIdCard(), 0);
    for (int read = 0; read < 3; ++read) {
        ASSERT_EQ(zrReadIdCard(), 0) << read;
        EXPECT_EQ(zrGetIdCardImage(ZR_IMAGE_PHOTO), nullptr);
        const auto front = inspect(zrGetIdCardImage(ZR_IMAGE_CARD), 702, 216);
        EXPECT_EQ(front.first, QSize(856, 540)); // with an empty frame
        // 0x10, 0x11, 0x12 is what the default chipPhoto decodes to, so the photo area must not
        // show it.
        EXPECT_FALSE(front.second == (Pixel{0x10, 0x11, 0x12}));
    }
    EXPECT_EQ(logLinesWith("Card read without its chip photo: the photo module could not decode the photo (result 7)"), 2);
}

TEST_F(RealReader, AReaderUnpluggedAndPluggedInAgainIsFoundAgainWithoutARestart)
{
    set("Port", "10");
    auto &first = readers.add(10);
    first.expect(zrtest::samReady());
    SerialReaders::expectCardRead(first);
    ASSERT_EQ(zrInitIdCard(), 0);
    ASSERT_EQ(zrReadIdCard(), 0);

    // Gone: the port is closed, looked for at once, and not found.
    readers.unplug(10);
    // The first failing read closes the port and searches at once, without success.
    EXPECT_EQ(zrReadIdCard(), -2);
    EXPECT_EQ(zrReadIdCard(), -2);
    EXPECT_EQ(field(ZR_FIELD_NAME), "");

    // Back, on a new terminal behind the same port name. The next look comes a few seconds after
    // the last one; polls meanwhile do not touch the port.
    auto &second = readers.add(10);
    second.expect(zrtest::samReady());
    zrtest::CardText other;
    other.number = u"110101199003070099";
    SerialReaders::expectCardRead(second, zrtest::textBlock(other));
    // The last search is under 5 s old, so this read does not touch the new terminal, as the empty
    // request list shows.
    EXPECT_EQ(zrReadIdCard(), -2);
    EXPECT_TRUE(second.requests().empty());
    // Polls for up to 20 s, well beyond the 5 s wait, sleeping 20 ms between tries.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int result = -2;
    while (result != 0 && std::chrono::steady_clock::now() < until) {
        result = zrReadIdCard();
        if (result != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(result, 0);
    EXPECT_EQ(field(ZR_FIELD_NUMBER), "110101199003070099");
    // Once found again, the new terminal gets exactly one status check and one read.
    EXPECT_EQ(SerialReaders::commands(second), (std::vector<std::pair<int, int>>{kSamStatus, kFind, kSelect, kReadBase}));

    EXPECT_EQ(logLinesWith("The card reader on port 10 stopped answering (finding a card gave 3 (request not sent)): "
                           "its port is closed and the reader looked for again every 5 s"),
              1);
    EXPECT_EQ(logLinesWith("The card reader is not back yet: port 10: not opened (1)"), 1);
    EXPECT_EQ(logLinesWith("Card reader for idcard_Dalmet.dll found again on port 10 (port 10: reader ready)"), 1);
}

TEST_F(RealReader, APlainCProgramReadsTheFieldsAndThePhoto)
{
    set("Port", "7");
    auto &reader = readers.add(7);
    reader.expect(zrtest::samReady());
    zrtest::CardText longTerm;
    longTerm.validEnd = u"长期";
    SerialReaders::expectCardRead(reader, zrtest::textBlock(longTerm));

    // Runs read_card.c as its own process, so it starts with fresh zr state and reads the same
    // settings file. With a validity end of "长期", fields 13 to 15 print as 0.
    FILE *out = ::popen(READ_CARD_PROGRAM, "r");
    ASSERT_NE(out, nullptr);
    std::string text;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, out)) > 0;)
        text.append(chunk, n);
    const int status = ::pclose(out);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    EXPECT_EQ(text, "1=张三\n2=男\n3=汉\n4=1990\n5=03\n6=07\n7=北京市东城区示例路1号\n8=110101199003070011\n"
                    "9=北京市公安局东城分局\n10=2015\n11=03\n12=01\n13=0\n14=0\n15=0\n21=0102030405060708\n"
                    "photo=102x126\n");
}

} // namespace

int main(int argc, char **argv)
{
    ::unsetenv("ORVIDA_SIM"); // the real backend
    return testsupport::runTestsInScratchHome<QGuiApplication>(argc, argv);
}
