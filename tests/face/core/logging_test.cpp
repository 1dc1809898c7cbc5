/*
 * Checks the logging macros and helpers by capturing standard output and standard error around
 * each statement and matching the captured text against a header of level, timestamp and source
 * base name. Debug and Info lines land on standard output, Warning, Error and Fatal on standard
 * error. Failed QJ_CHECK statements run in death tests, which expect a FATAL line and exit code 1.
 * BaseName, FormatSubSeconds and LevelName are also tested on their own.
 */
#include "qjcore/logging.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdio>
#include <regex>

namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// "[LEVEL][YYYY-mm-dd HH:MM:SS.uuuuuu][logging_test.cpp:LINE] "
std::string HeaderPattern(const std::string& level)
{
    // The timestamp needs exactly six fractional digits, and only the base name of the source file
    // may appear, so a full path from __FILE__ would fail every match.
    return "\\[" + level + "\\]\\[\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{6}\\]"
           "\\[logging_test\\.cpp:\\d+\\] ";
}

bool Matches(const std::string& text, const std::string& pattern)
{
    // regex_match must cover the whole text, so a missing or extra newline, or a second line,
    // makes the check fail.
    return std::regex_match(text, std::regex(pattern));
}

TEST(Logging, InfoLineHasHeaderAndValuesOnStandardOutput)
{
    CaptureStdout();
    // Both streams are captured so the stream that should stay silent can be checked empty.
    CaptureStderr();
    QJ_LOG(Info) << "loaded " << 3 << " layers, scale " << 0.5 << std::string(" ok");
    const std::string out = GetCapturedStdout();
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_TRUE(Matches(out, HeaderPattern("INFO") + "loaded 3 layers, scale 0\\.5 ok\n")) << out;
}

TEST(Logging, EachLevelWritesToItsStream)
{
    struct Case {
        int level;
        const char* name;
        bool toStdout;
    };
    const Case cases[] = {{quillet::logging::Debug, "DEBUG", true},
                          {quillet::logging::Info, "INFO", true},
                          {quillet::logging::Warning, "WARNING", false},
                          {quillet::logging::Error, "ERROR", false},
                          {quillet::logging::Fatal, "FATAL", false}};
    for (const Case& c : cases) {
        CaptureStdout();
        CaptureStderr();
        // A Logger used directly at Fatal only writes its line; the loop goes on, so exiting
        // belongs to the failed check in the death tests.
        quillet::logging::Logger(c.level, __FILE__, __LINE__) << "x";
        const std::string out = GetCapturedStdout();
        const std::string err = GetCapturedStderr();
        const std::string& written = c.toStdout ? out : err;
        const std::string& silent = c.toStdout ? err : out;
        EXPECT_TRUE(Matches(written, HeaderPattern(c.name) + "x\n")) << c.name << ": " << written;
        EXPECT_EQ(silent, "") << c.name;
    }
}

TEST(Logging, HeaderIsWrittenOnceAndEndlBreaksTheLineWithoutANewHeader)
{
    CaptureStdout();
    // std::endl breaks the line inside one statement; "b" follows with no second header, and the
    // statement still ends with its own newline.
    QJ_LOG(Info) << "a" << std::endl << "b";
    const std::string out = GetCapturedStdout();
    EXPECT_TRUE(Matches(out, HeaderPattern("INFO") + "a\nb\n")) << out;
}

TEST(Logging, StatementWithoutValuesWritesAnEmptyLine)
{
    CaptureStdout();
    // With nothing streamed, neither a header nor any text is written, only the newline.
    QJ_LOG(Info);
    EXPECT_EQ(GetCapturedStdout(), "\n");
}

TEST(Logging, ConditionalStatementWritesOnlyWhenConditionIsFalse)
{
    CaptureStdout();
    QJ_LOG_UNLESS(Info, 1 + 1 == 2) << "hidden";
    EXPECT_EQ(GetCapturedStdout(), "");

    CaptureStdout();
    QJ_LOG_UNLESS(Info, 1 + 1 == 3) << "shown";
    const std::string out = GetCapturedStdout();
    EXPECT_TRUE(Matches(out, HeaderPattern("INFO") + "shown\n")) << out;
}

TEST(Logging, CheckThatHoldsWritesNothingAndEvaluatesOnce)
{
    int evaluations = 0;
    CaptureStdout();
    CaptureStderr();
    // The condition is evaluated once; a second evaluation would see evaluations at 2 and fail the
    // check.
    QJ_CHECK(++evaluations == 1) << "never written";
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(evaluations, 1);
}

TEST(Logging, BaseNameTakesTheLastSeparator)
{
    // The last separator of either kind wins: in "a\\b/c.hpp" it is the slash.
    EXPECT_EQ(quillet::logging::BaseName("a\\b/c.hpp"), "c.hpp");
    EXPECT_EQ(quillet::logging::BaseName("a\\b\\c.cpp"), "c.cpp");
    EXPECT_EQ(quillet::logging::BaseName("/x/y/net.cpp"), "net.cpp");
    EXPECT_EQ(quillet::logging::BaseName("plain.cpp"), "plain.cpp");
}

TEST(Logging, SubSecondsAreSixZeroFilledDigits)
{
    EXPECT_EQ(quillet::logging::FormatSubSeconds(0), "000000");
    EXPECT_EQ(quillet::logging::FormatSubSeconds(10), "000001");
    EXPECT_EQ(quillet::logging::FormatSubSeconds(420000), "042000");
    // The value is divided by 10 and reduced modulo 1,000,000, then zero-filled: 12345678 gives
    // 1234567, then 234567.
    EXPECT_EQ(quillet::logging::FormatSubSeconds(12345678), "234567");
    EXPECT_EQ(quillet::logging::FormatSubSeconds(9999999), "999999");
    EXPECT_EQ(quillet::logging::FormatSubSeconds(10000009), "000000");
}

TEST(Logging, LevelNames)
{
    EXPECT_EQ(quillet::logging::LevelName(0), "DEBUG");
    EXPECT_EQ(quillet::logging::LevelName(4), "FATAL");
    // A level past Fatal gets an empty name.
    EXPECT_EQ(quillet::logging::LevelName(5), "");
}

void ReportAtExit()
{
    // Reaching this handler shows that a failed check leaves through exit, which runs atexit
    // handlers, with code 1.
    std::fputs("exit handlers ran\n", stderr);
}

TEST(LoggingDeathTest, FailedCheckWritesFatalLineAndExitsWithOne)
{
    EXPECT_EXIT(
        {
            std::atexit(ReportAtExit);
            QJ_CHECK(1 + 1 == 3) << "model " << 7;
        },
        testing::ExitedWithCode(1),
        "\\[FATAL\\]\\[[0-9: .-]+\\]\\[logging_test\\.cpp:[0-9]+\\] Expression '1 \\+ 1 == 3' "
        "failed\\. model 7\nexit handlers ran");
}

TEST(LoggingDeathTest, FailedCheckWithoutMessageEndsItsLine)
{
    // With no message the line still ends "failed. " with its trailing space before the newline.
    EXPECT_EXIT(QJ_CHECK(false), testing::ExitedWithCode(1),
                "\\[logging_test\\.cpp:[0-9]+\\] Expression 'false' failed\\. \n$");
}

TEST(LoggingDeathTest, ComparisonCheckNamesBothOperands)
{
    const int fd = -1;
    // Each operand of QJ_CHECK_NE appears in parentheses in the failure text.
    EXPECT_EXIT(QJ_CHECK_NE(fd, -1), testing::ExitedWithCode(1),
                "Expression '\\(fd\\) != \\(-1\\)' failed\\. ");
}

} // namespace
