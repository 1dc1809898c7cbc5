#pragma once

// Log statements and checks of the face libraries. A statement is one temporary object: it
// writes a header before its first value and ends its line when it is destroyed. A failed
// check writes its FATAL line and ends the process with exit code 1.
//
//   QJ_LOG(Info) << "loaded " << count << " layers";
//   QJ_LOG_UNLESS(Info, ok) << "written only when ok is false";
//   QJ_CHECK(fd != -1) << "cannot open " << path;
//   QJ_CHECK_NE(fd, -1);          // expression text "(fd) != (-1)"

#include "qjcore/export.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace quillet::logging {

enum Level : int { Debug = 0, Info = 1, Warning = 2, Error = 3, Fatal = 4 };

// The level's name ("DEBUG" .. "FATAL"); empty for a number that is no level.
QJCORE_API const std::string& LevelName(int level);

// The streams a statement of this level writes to: standard output for Debug and Info,
// standard error for the others.
QJCORE_API std::vector<std::ostream*> SinksFor(int level);

// The text after the last '/', else after the last '\', else the whole path.
QJCORE_API std::string BaseName(const std::string& path);

// Header pieces from a clock reading in 100-ns ticks since 1970-01-01 UTC.
QJCORE_API std::string FormatDate(std::int64_t ticks);       // local "YYYY-mm-dd HH:MM:SS."
QJCORE_API std::string FormatSubSeconds(std::int64_t ticks); // six digits: ms then us

class QJCORE_API Logger {
public:
    Logger(int level, const char* file, int line);
    virtual ~Logger();

    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    Logger& operator<<(const char* text);
    Logger& operator<<(int value);
    Logger& operator<<(const std::string& text);
    // std::endl ends the line and flushes without writing a header; other manipulators are
    // applied to every sink.
    Logger& operator<<(std::ostream& (*manipulator)(std::ostream&));

    template <typename T>
    Logger& operator<<(const T& value)
    {
        if (!m_active)
            return *this;
        beginValue();
        for (std::ostream* sink : m_sinks)
            *sink << value;
        return *this;
    }

    bool active() const { return m_active; }

protected:
    Logger(int level, const char* file, int line, bool active);

    virtual void writeHeader();
    void writeToSinks(const std::string& text);
    void endLine();

private:
    void beginValue();

    int m_level;
    std::vector<std::ostream*> m_sinks;
    std::string m_file;
    std::string m_baseName;
    int m_line;
    bool m_headerWritten = false;
    bool m_active;
};

// A statement that writes only when its condition is false.
class QJCORE_API ExpressionLogger : public Logger {
public:
    ExpressionLogger(int level, const char* file, int line, bool condition, const char* expression);
    ~ExpressionLogger() override;

protected:
    std::string m_expression;
};

// A check: when its condition is false it writes "Expression '<text>' failed. " after the FATAL
// header, then whatever is streamed, and ends the process with exit code 1.
class QJCORE_API CheckLogger : public ExpressionLogger {
public:
    CheckLogger(const char* file, int line, bool condition, const char* expression);
    ~CheckLogger() override;

protected:
    void writeHeader() override;
};

} // namespace quillet::logging

#define QJ_LOG(level) ::quillet::logging::Logger(::quillet::logging::level, __FILE__, __LINE__)
#define QJ_LOG_UNLESS(level, condition)                                                         \
    ::quillet::logging::ExpressionLogger(::quillet::logging::level, __FILE__, __LINE__,         \
                                         static_cast<bool>(condition), #condition)
#define QJ_CHECK(condition)                                                                     \
    ::quillet::logging::CheckLogger(__FILE__, __LINE__, static_cast<bool>(condition), #condition)
#define QJ_CHECK_OP(left, op, right)                                                            \
    ::quillet::logging::CheckLogger(__FILE__, __LINE__, static_cast<bool>((left) op (right)),   \
                                    "(" #left ") " #op " (" #right ")")
#define QJ_CHECK_EQ(left, right) QJ_CHECK_OP(left, ==, right)
#define QJ_CHECK_NE(left, right) QJ_CHECK_OP(left, !=, right)
#define QJ_CHECK_LT(left, right) QJ_CHECK_OP(left, <, right)
#define QJ_CHECK_LE(left, right) QJ_CHECK_OP(left, <=, right)
#define QJ_CHECK_GT(left, right) QJ_CHECK_OP(left, >, right)
#define QJ_CHECK_GE(left, right) QJ_CHECK_OP(left, >=, right)
