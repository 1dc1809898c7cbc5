/*
 * Tests the simulation's call journal. After a scenario reset every zv call is recorded as its
 * name, arguments and result; entries are read back through simtest::journal and counted by name.
 * When ORVIDA_SIM_JOURNAL names a file, entries are written there as well. The last test switches
 * the simulation off and checks the real backend against a device layer without cameras.
 */
#include "fake_device_io.hpp"
#include "sim_fixture.hpp"
#include "zv.h"
#include "zv/cameras.hpp"

#include <QFile>
#include <QRegularExpression>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

TEST(Journal, RecordsEveryCallWithItsArgumentsAndResult)
{
    simtest::ScenarioDir dir;
    ASSERT_EQ(dir.use(R"({"cameras": [{"role": "main"}]})"), 0);
    EXPECT_EQ(zsimJournalCount(), 0); // a reset starts an empty journal
    ZvDevice device = zvCreateDevice(ZV_CLASS_VIDEO, 0);
    zvGetDevVantrelType(device);
    zvCreateDevice(ZV_CLASS_VIDEO, 5);
    const ZvSize size{4, 2};
    ZvImage image = zvCreateImage(&size, 3, 0, -1, 0);
    zvSaveImage(image, "a \"quoted\"\nname.gif", 0);
    zvReleaseImage(image);
    zvReleaseImage(image);

    const std::vector<std::string> entries = simtest::journal();
    // The seven entries are two device creations around the type query, then the image creation,
    // the save and two releases. Handles show as dev#N and img#N, and a failed creation shows as
    // NULL.
    ASSERT_EQ(entries.size(), 7u);
    EXPECT_EQ(entries[0], "zvCreateDevice(1, 0) = dev#1");
    EXPECT_EQ(entries[1], "zvGetDevVantrelType(dev#1) = 1");
    EXPECT_EQ(entries[2], "zvCreateDevice(1, 5) = NULL");
    EXPECT_EQ(entries[3].rfind("zvCreateImage({4, 2}, 3, 0, -1, 0) = img#", 0), 0u) << entries[3];
    EXPECT_NE(entries[4].find("zvSaveImage(img#"), std::string::npos);
    // The file name is journalled in quotes, with its inner quotes escaped and the newline written
    // as \x0A.
    EXPECT_NE(entries[4].find("\"a \\\"quoted\\\"\\x0Aname.gif\", 0) = -1"), std::string::npos) << entries[4];
    // The second release of the same image returns -1.
    EXPECT_EQ(entries[6].substr(entries[6].size() - 4), "= -1");
    EXPECT_EQ(zsimJournalCountOf("zvReleaseImage"), 2);
    EXPECT_EQ(zsimJournalCountOf("zvRelease"), 0); // whole names only

    char small[8];
    // zsimJournalEntry returns the entry's full length even when the buffer is shorter; with 8
    // bytes it copies 7 characters and a terminating NUL.
    EXPECT_EQ(zsimJournalEntry(0, small, sizeof small), static_cast<int>(entries[0].size()));
    EXPECT_STREQ(small, "zvCreat");
    // Index 7 is one past the last entry, so the call returns -1.
    EXPECT_EQ(zsimJournalEntry(7, small, sizeof small), -1);
    zsimJournalClear();
    EXPECT_EQ(zsimJournalCount(), 0);
    zvReleaseDevice(device);
}

TEST(Journal, IsAlsoWrittenToTheFileNamedInTheEnvironment)
{
    simtest::ScenarioDir dir;
    const QString file = dir.path("journal.txt");
    ::setenv("ORVIDA_SIM_JOURNAL", file.toUtf8().constData(), 1);
    ASSERT_EQ(dir.use(R"({"cameras": [{"role": "assist"}]})"), 0);
    zvGetDevCount(ZV_CLASS_VIDEO);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // The file gets one line per call: a number first, then the entry.
    EXPECT_TRUE(QRegularExpression("^\\d+ zvGetDevCount\\(1\\) = 1\\n$").match(text).hasMatch()) << text.toStdString();
}

TEST(Journal, RealBackendHasNoDevicesAndSaysSo)
{
    ::unsetenv("ORVIDA_SIM");
    ASSERT_EQ(zsimReset(nullptr), 0);
    EXPECT_EQ(zsimActive(), 0);
    // With a FakeDeviceIo that has no cameras, device calls fail while images are still made; the
    // device layer is set back to nullptr at the end.
    zv::cameras::setDeviceIo(std::make_shared<fakecam::FakeDeviceIo>()); // a machine without cameras
    EXPECT_EQ(zvGetDevCount(ZV_CLASS_VIDEO), 0);
    EXPECT_EQ(zvCreateDevice(ZV_CLASS_VIDEO, 0), nullptr);
    const ZvSize size{2, 2};
    ZvImage image = zvCreateImage(&size, 3, 0, -1, 0); // images work in both backends
    EXPECT_NE(image, nullptr);
    EXPECT_EQ(zvDiscernFaceDetect(image, image), -1);
    zvReleaseImage(image);
    zv::cameras::setDeviceIo(nullptr);
}

} // namespace
