/*
 * Tests the logging library through its C calls. Each test sets a folder, writes lines with
 * log_OutputEx and reads back the file that log_CurrentFile names, line by line. Every test sets
 * its own temporary folder first, because writes go to whichever folder was set last.
 */
#include "Log.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// Returns the file's lines without the empty piece after the final newline, or an empty list when
// the file cannot be opened.
QStringList linesOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

TEST(Log, OneLinePerCallInADatedFileOfTheFolderSet)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + "/Orvida"; // created by the library
    ASSERT_EQ(_log_SetLogPath(folder.toUtf8().constData()), 0);
    // Outside text with line breaks and a format-like part goes in as an argument.
    log_OutputEx(4, "(%s)  %s\r\n", "IdCard::IdCard", "idcard_%n\r\nforged line");
    log_OutputEx(2, "(%s)  %s\r\n", "Helper::zvImg2QImg", "zvGetImageData fail!");

    const QString file = folder + "/" + QDate::currentDate().toString("yyyy-MM-dd") + ".log";
    char current[512];
    ASSERT_GT(log_CurrentFile(current, sizeof current), 0);
    EXPECT_EQ(QString::fromUtf8(current), file);
    const QStringList lines = linesOf(file);
    ASSERT_EQ(lines.size(), 2) << lines.join("|").toStdString();
    // The carriage return and line feed inside the argument come out escaped as \x0D\x0A, which
    // keeps one call to one line. %n stays literal because it is passed as data, not as format.
    EXPECT_TRUE(lines[0].endsWith("[4] (IdCard::IdCard)  idcard_%n\\x0D\\x0Aforged line")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith("[2] (Helper::zvImg2QImg)  zvGetImageData fail!")) << lines[1].toStdString();
    // Every line starts with the local date and time to the millisecond, followed by a space.
    EXPECT_EQ(lines[1].indexOf(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} ")), 0);
}

TEST(Log, LevelFilterAndFileSwitch)
{
    QTemporaryDir dir;
    ASSERT_EQ(_log_SetLogPath(dir.path().toUtf8().constData()), 0);
    // With these settings level 4 is dropped and level 2 kept. With all zeros nothing is written,
    // and the last call turns writing back on.
    _log_Conf(1, 3, 0);
    log_OutputEx(4, "%s", "dropped");
    log_OutputEx(2, "%s", "kept");
    _log_Conf(0, 0, 0);
    log_OutputEx(2, "%s", "not written");
    _log_Conf(1, 0, 0);
    char current[512];
    log_CurrentFile(current, sizeof current);
    const QStringList lines = linesOf(QString::fromUtf8(current));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith("kept"));
    // An empty or null folder is refused with -1.
    EXPECT_EQ(_log_SetLogPath(""), -1);
    EXPECT_EQ(_log_SetLogPath(nullptr), -1);
}

TEST(Log, LinesFromManyThreadsStayWhole)
{
    QTemporaryDir dir;
    ASSERT_EQ(_log_SetLogPath(dir.path().toUtf8().constData()), 0);
    // Eight threads making 200 calls each must give exactly 1600 lines, and each line must end in
    // the whole 3000-byte payload, so no line is cut or mixed with another.
    const std::string payload(3000, 'p'); // longer than the small format buffer
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &payload] {
            for (int i = 0; i < 200; ++i)
                log_OutputEx(4, "(%s)  %d %d %s", "Thread", t, i, payload.c_str());
        });
    }
    for (auto &thread : threads)
        thread.join();
    char current[512];
    log_CurrentFile(current, sizeof current);
    const QStringList lines = linesOf(QString::fromUtf8(current));
    ASSERT_EQ(lines.size(), 8 * 200);
    for (const QString &line : lines)
        ASSERT_TRUE(line.endsWith(QString::fromStdString(payload))) << line.left(80).toStdString();
}

TEST(Log, UnwritableFolderLosesOnlyTheLine)
{
    QTemporaryDir dir;
    QFile blocker(dir.path() + "/file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The folder lies under a regular file, so it cannot be created. The setting is still
    // accepted, and only the write fails with -1.
    ASSERT_EQ(_log_SetLogPath((dir.path() + "/file/sub").toUtf8().constData()), 0);
    EXPECT_EQ(log_OutputEx(4, "%s", "nowhere to go"), -1);
    ASSERT_EQ(_log_SetLogPath(dir.path().toUtf8().constData()), 0);
    EXPECT_EQ(log_OutputEx(4, "%s", "written again"), 0);
}

} // namespace
