/*
 * Holds one process-wide diagnostic sink: a file descriptor that is -1 when output is off.
 * setDebugOutput or configureDebugOutput picks standard error or an appended file, debugOutput
 * writes whole lines to it, and debugHexDump formats bytes into one such line. Every access to the
 * descriptor happens under one mutex, so the sink can be swapped or closed while other threads are
 * writing.
 */
#include "debug_output.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace pernix {
namespace {

// Both trivially destructible: the sink may still be used while the library is being unloaded.
std::mutex g_mutex;
int g_fd = -1;
// True only for a descriptor opened here, so closing never closes standard error.
bool g_ownsFd = false;

void closeLocked()
{
    if (g_ownsFd && g_fd >= 0)
        ::close(g_fd);
    g_fd = -1;
    g_ownsFd = false;
}

void writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero or an error other than EINTR ends the loop and drops the rest of the line.
        if (n <= 0)
            return; // diagnostics never fail a command
        data += n;
        size -= static_cast<size_t>(n);
    }
}

} // namespace

void setDebugOutput(const std::string& target)
{
    std::lock_guard lock(g_mutex);
    // The old sink is closed first, so a path that cannot be opened leaves output off rather than
    // on the previous target.
    closeLocked();
    if (target.empty())
        return;
    if (target == "stderr") {
        g_fd = STDERR_FILENO;
        return;
    }
    const int fd = ::open(target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd >= 0) {
        g_fd = fd;
        g_ownsFd = true;
    }
}

void configureDebugOutput()
{
    const char* target = std::getenv("PERNIX_DEBUG_OUTPUT");
    setDebugOutput(target ? target : "");
}

void closeDebugOutput()
{
    std::lock_guard lock(g_mutex);
    closeLocked();
}

bool debugOutputEnabled()
{
    std::lock_guard lock(g_mutex);
    return g_fd >= 0;
}

void debugOutput(std::string_view message)
{
    std::string line(message);
    // An empty message becomes just "\r\n"; a message already ending in '\n' gets nothing added.
    if (line.empty() || line.back() != '\n')
        line += "\r\n";
    std::lock_guard lock(g_mutex);
    if (g_fd >= 0)
        writeAll(g_fd, line.data(), line.size()); // one write per line keeps lines whole
}

void debugHexDump(const uint8_t* bytes, size_t count)
{
    // Skips formatting when off; the trailing "\r\n" means debugOutput adds no second line end,
    // e.g. bytes 0xAA, 0x96 give "AA-96-\r\n".
    if (!debugOutputEnabled())
        return;
    static const char digits[] = "0123456789ABCDEF";
    std::string line;
    line.reserve(count * 3 + 2);
    for (size_t i = 0; i < count; ++i) {
        line += digits[bytes[i] >> 4];
        line += digits[bytes[i] & 0x0F];
        line += '-';
    }
    line += "\r\n";
    debugOutput(line);
}

} // namespace pernix
