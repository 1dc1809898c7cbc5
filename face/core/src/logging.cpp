/*
 * Writes log lines. A Logger picks its level's streams once, writes a header of level, local time
 * and file:line before its first value, and ends the line with a newline and a flush when
 * destroyed. An inactive logger writes nothing at all; ExpressionLogger is active only when its
 * condition is false, and CheckLogger adds the failed expression and then ends the process.
 */
#include "qjcore/logging.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <map>

namespace quillet::logging {

namespace {

using SinkMap = std::map<int, std::vector<std::ostream*>>;

// Debug and Info go to standard output; Warning, Error and Fatal go to standard error.
SinkMap InitSinks()
{
    SinkMap sinks;
    sinks[Debug] = {&std::cout};
    sinks[Info] = {&std::cout};
    sinks[Warning] = {&std::cerr};
    sinks[Error] = {&std::cerr};
    sinks[Fatal] = {&std::cerr};
    return sinks;
}

const SinkMap& Sinks()
{
    // Built once on first use; after that the map is only read.
    static const SinkMap sinks = InitSinks();
    return sinks;
}

std::int64_t NowTicks()
{
    using namespace std::chrono;
    // Time in 100-nanosecond ticks since 1970, the unit that FormatDate and FormatSubSeconds
    // divide.
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
}

} // namespace

const std::string& LevelName(int level)
{
    static const std::array<std::string, 5> names = {"DEBUG", "INFO", "WARNING", "ERROR", "FATAL"};
    static const std::string none;
    // Levels outside the table get an empty name rather than an out-of-range read.
    if (level < 0 || level >= static_cast<int>(names.size()))
        return none;
    return names[static_cast<std::size_t>(level)];
}

std::vector<std::ostream*> SinksFor(int level)
{
    const SinkMap& sinks = Sinks();
    const auto it = sinks.find(level);
    return it == sinks.end() ? std::vector<std::ostream*>{} : it->second;
}

std::string BaseName(const std::string& path)
{
    // A forward slash wins; a backslash is looked for only when the path has no '/'.
    std::size_t cut = path.rfind('/');
    if (cut == std::string::npos)
        cut = path.rfind('\\');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string FormatDate(std::int64_t ticks)
{
    // There are ten million ticks per second; the text ends in '.' so that the sub-second part can
    // follow.
    const std::time_t seconds = static_cast<std::time_t>(ticks / 10000000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char buffer[80];
    const std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S.", &local);
    return std::string(buffer, n);
}

std::string FormatSubSeconds(std::int64_t ticks)
{
    // E.g. ticks 12345678 give 2345678 / 10 = 234567 microseconds, printed as "234567".
    std::int64_t micros = (ticks % 10000000) / 10;
    if (micros < 0) // a clock before 1970 still gives six digits
        micros += 1000000;
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%03d%03d", static_cast<int>(micros / 1000),
                  static_cast<int>(micros % 1000));
    return buffer;
}

Logger::Logger(int level, const char* file, int line) : Logger(level, file, line, true) {}

Logger::Logger(int level, const char* file, int line, bool active)
    : m_level(level), m_sinks(SinksFor(level)), m_file(file ? file : ""), m_line(line),
      m_active(active)
{
}

Logger::~Logger()
{
    if (m_active)
        endLine();
}

void Logger::beginValue()
{
    // The header goes out lazily, once, right before the first value.
    if (!m_headerWritten) {
        m_headerWritten = true;
        writeHeader();
    }
}

void Logger::writeToSinks(const std::string& text)
{
    for (std::ostream* sink : m_sinks)
        *sink << text;
}

void Logger::endLine()
{
    for (std::ostream* sink : m_sinks) {
        *sink << '\n';
        sink->flush();
    }
}

void Logger::writeHeader()
{
    if (!m_active)
        return;
    const std::int64_t ticks = NowTicks();
    const std::string time = FormatDate(ticks) + FormatSubSeconds(ticks);
    if (m_baseName.empty())
        m_baseName = BaseName(m_file);
    writeToSinks("[" + LevelName(m_level) + "][" + time + "][" + m_baseName + ":" +
                 std::to_string(m_line) + "] ");
}

Logger& Logger::operator<<(const char* text)
{
    return *this << std::string(text ? text : "");
}

Logger& Logger::operator<<(int value)
{
    if (!m_active)
        return *this;
    beginValue();
    for (std::ostream* sink : m_sinks)
        *sink << value;
    return *this;
}

Logger& Logger::operator<<(const std::string& text)
{
    if (!m_active)
        return *this;
    beginValue();
    writeToSinks(text);
    return *this;
}

Logger& Logger::operator<<(std::ostream& (*manipulator)(std::ostream&))
{
    if (!m_active)
        return *this;
    using Manipulator = std::ostream& (*)(std::ostream&);
    // std::endl is not passed on; endLine writes '\n' to every sink and flushes each one.
    if (manipulator == static_cast<Manipulator>(std::endl)) {
        endLine();
        return *this;
    }
    for (std::ostream* sink : m_sinks)
        manipulator(*sink);
    return *this;
}

ExpressionLogger::ExpressionLogger(int level, const char* file, int line, bool condition,
                                   const char* expression)
    : Logger(level, file, line, !condition), m_expression(expression ? expression : "")
{
}

ExpressionLogger::~ExpressionLogger() = default;

CheckLogger::CheckLogger(const char* file, int line, bool condition, const char* expression)
    : ExpressionLogger(Fatal, file, line, condition, expression)
{
}

CheckLogger::~CheckLogger()
{
    // A check that passes writes nothing and returns normally.
    if (!active())
        return;
    *this << "\n";
    std::cout.flush();
    // The process ends here with status 1, so Logger's destructor never runs and the newline
    // written above ends the line.
    std::exit(1);
}

void CheckLogger::writeHeader()
{
    Logger::writeHeader();
    if (active())
        writeToSinks("Expression '" + m_expression + "' failed. ");
}

} // namespace quillet::logging
