// Log lines appended to a dated file, one write per line under one lock.
#include "Log.h"

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every entry point shares this state, and each field is touched only while `mutex` is held. `fd`
// stays open across calls for the file named by `openPath`.
struct LogState {
    std::mutex mutex;
    std::string folder; // empty until set or first needed
    bool fileOutput = true;
    int maxLevel = 0;
    bool echo = false;
    int fd = -1;
    std::string openPath;
};

LogState &state()
{
    static LogState s;
    return s;
}

std::string defaultFolder()
{
    std::string base;
    // XDG_STATE_HOME is used only when it is an absolute path. When neither it nor HOME can be
    // used, the logs go under /tmp.
    if (const char *xdg = std::getenv("XDG_STATE_HOME"); xdg && xdg[0] == '/')
        base = xdg;
    else if (const char *home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.local/state";
    else
        base = "/tmp";
    const char *program = program_invocation_short_name;
    return base + "/" + (program && *program ? program : "station") + "/log";
}

bool makeFolders(const std::string &folder)
{
    // Creates each prefix that ends at a '/', then the full path: "/a/b/c" makes "/a", "/a/b" and
    // "/a/b/c". Starting at 1 skips the root, and prefixes that already exist are passed over.
    for (size_t pos = 1; pos <= folder.size(); ++pos) {
        if (pos != folder.size() && folder[pos] != '/')
            continue;
        const std::string part = folder.substr(0, pos);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    // mkdir also reports EEXIST for an existing plain file, so this final stat checks that the
    // path really is a directory.
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Control characters would split or forge lines: a trailing line break is dropped, every other
// one is written as \xNN.
std::string oneLine(const char *message, size_t length)
{
    // Only line breaks at the end are dropped: "a\nb\r\n" becomes "a\x0Ab".
    while (length > 0 && (message[length - 1] == '\n' || message[length - 1] == '\r'))
        --length;
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(message[i]);
        // Tabs stay as they are, and DEL is escaped like the other control characters. Bytes of
        // 0x80 and above pass through unchanged, so UTF-8 text is kept intact.
        if ((c < 0x20 && c != '\t') || c == 0x7F) {
            // Holds four characters such as \x1B plus the terminator.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool writeAll(int fd, const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        // write may take only part of the text, so the loop goes on from `done`. A call
        // interrupted by a signal is retried.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string currentPath(LogState &s, const std::tm &local)
{
    // Runs with the lock held. The default folder is computed on first need and then kept for
    // later calls.
    if (s.folder.empty())
        s.folder = defaultFolder();
    char name[32];
    std::strftime(name, sizeof name, "%Y-%m-%d.log", &local);
    return s.folder + "/" + name;
}

} // namespace

extern "C" {

int _log_SetLogPath(const char *folder)
{
    if (!folder || !*folder)
        return -1;
    LogState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::string f = folder;
    // Trailing slashes are trimmed, but "/" alone is kept. The folder is not created here: the
    // next written line creates it, and because its path then differs from `openPath`, the file is
    // reopened.
    while (f.size() > 1 && f.back() == '/')
        f.pop_back();
    s.folder = f;
    return 0;
}

int _log_Conf(int fileOutput, int maxLevel, int consoleEcho)
{
    LogState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.fileOutput = fileOutput != 0;
    s.maxLevel = maxLevel > 0 ? maxLevel : 0;
    s.echo = consoleEcho != 0;
    return 0;
}

int log_OutputEx(int level, const char *format, ...)
{
    LogState &s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // The lock covers only the level check and is released before formatting, so a long
        // message does not hold up other threads. Lines dropped by the filter are never formatted.
        if (s.maxLevel > 0 && level > s.maxLevel)
            return 0;
    }

    std::string message;
    // A null format gives a line with the stamp and an empty message.
    if (format) {
        char small[1024];
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(small, sizeof small, format, args);
        va_end(args);
        // vsnprintf returns the full length even when it cut the text, so a message of 1024 bytes
        // or more is formatted a second time into a buffer of exactly that size. The va_list is
        // started again because the first pass used it up.
        if (n < 0) {
            message = "(unformattable log line)";
        } else if (static_cast<size_t>(n) < sizeof small) {
            message = oneLine(small, static_cast<size_t>(n));
        } else {
            std::string big(static_cast<size_t>(n) + 1, '\0');
            va_start(args, format);
            std::vsnprintf(big.data(), big.size(), format, args);
            va_end(args);
            message = oneLine(big.data(), static_cast<size_t>(n));
        }
    }

    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const int millis = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm local {};
    // The same local time names the day's file below, so a line's stamp and its file always agree
    // on the date.
    localtime_r(&seconds, &local);
    char stamp[64];
    const size_t used = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(stamp + used, sizeof stamp - used, ".%03d [%d] ", millis, level);
    const std::string line = stamp + message + "\n";

    std::lock_guard<std::mutex> lock(s.mutex);
    int result = 0;
    if (s.fileOutput) {
        const std::string path = currentPath(s, local);
        // Reopens on a new day or a new folder. It also reopens on every line after a failed open,
        // so writing resumes once the folder becomes usable.
        if (path != s.openPath || s.fd < 0) {
            if (s.fd >= 0)
                ::close(s.fd);
            s.fd = -1;
            s.openPath.clear();
            if (makeFolders(s.folder)) {
                s.fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
                if (s.fd >= 0)
                    s.openPath = path;
            }
        }
        // A failed write loses only this line; the descriptor stays open for the next one.
        if (s.fd < 0 || !writeAll(s.fd, line))
            result = -1;
    }
    // The echo happens whether or not the file write worked, and its own result is ignored.
    if (s.echo)
        writeAll(STDERR_FILENO, line);
    return result;
}

int log_CurrentFile(char *buffer, int size)
{
    if (!buffer || size <= 0)
        return -1;
    LogState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const std::time_t seconds = std::time(nullptr);
    std::tm local {};
    localtime_r(&seconds, &local);
    const std::string path = currentPath(s, local);
    // The size must also count the terminator, so a 30-character path needs a size of 31.
    if (path.size() + 1 > static_cast<size_t>(size))
        return -1;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return static_cast<int>(path.size());
}

} // extern "C"
