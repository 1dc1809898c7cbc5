/*
 * Opens a serial device non-blocking, takes an exclusive flock on it, and sets raw 115200-baud 8N1
 * with no flow control. Public methods take m_lock, and CloseLocked, Purge, BytesInQueue and
 * ReadRaw expect it to be held with the port open. Write discards both queues before sending, so
 * stale bytes cannot mix into the next reply. Read returns only the bytes already queued, leaving
 * callers to poll.
 */
#include "serial_port.h"

#include "debug_output.h"
#include "timing.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace pernix {
namespace {

constexpr int kReadChunk = 8192;
constexpr int kIoLimitMs = 1000;
constexpr int kReadPollMs = 10;

void applyLineSettings(int fd)
{
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return; // best effort: a port whose line settings cannot be read still counts as open
    cfmakeraw(&tio);
    cfsetispeed(&tio, B115200);
    cfsetospeed(&tio, B115200);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // VMIN and VTIME of 0 make read return at once with whatever is queued.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &tio);
}

} // namespace

std::string FormatPortPath(const std::string& name)
{
    // Examples: "ttyUSB0" with PERNIX_COM_DIR unset gives "/dev/ttyUSB0", and "ttyS1" with
    // PERNIX_COM_DIR=/run/com gives "/run/com/ttyS1"; an empty variable counts as unset.
    if (name.find('/') != std::string::npos)
        return name;
    const char* dir = std::getenv("PERNIX_COM_DIR");
    std::string path = (dir && *dir) ? dir : "/dev";
    if (path.back() != '/')
        path += '/';
    return path + name;
}

CSerialPort::~CSerialPort()
{
    std::lock_guard lock(m_lock);
    CloseLocked();
}

int CSerialPort::Open(const std::string& name)
{
    std::lock_guard lock(m_lock);
    OpenHandle(name);
    return m_portHandle >= 0 ? 0 : -1;
}

void CSerialPort::OpenHandle(const std::string& name)
{
    const std::string path = FormatPortPath(name);
    // The old handle is closed first. An flock held through it would otherwise refuse reopening
    // the same device, and a failed open leaves the port closed.
    CloseLocked();
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    // No sharing: a second program (or a second open here) must not interleave frames.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    applyLineSettings(fd);
    m_portHandle = fd;
}

void CSerialPort::Close()
{
    std::lock_guard lock(m_lock);
    CloseLocked();
}

bool CSerialPort::IsOpen()
{
    std::lock_guard lock(m_lock);
    return m_portHandle >= 0;
}

void CSerialPort::CloseLocked()
{
    if (m_portHandle >= 0) {
        ::close(m_portHandle);
        m_portHandle = -1;
    }
}

void CSerialPort::Purge()
{
    // Discards queued input and output.
    tcflush(m_portHandle, TCIFLUSH);
    tcflush(m_portHandle, TCOFLUSH);
}

int CSerialPort::Write(const uint8_t* bytes, int count)
{
    std::lock_guard lock(m_lock);
    if (m_portHandle < 0)
        return -1;
    if (count < 0 || (count > 0 && !bytes))
        return -3;
    // Bytes left from an earlier exchange are discarded so they are not taken as part of this
    // command's reply.
    Purge();
    // The port is non-blocking: a short write is carried on until every byte is out.
    const auto start = Clock::now();
    int done = 0;
    while (done < count) {
        const ssize_t n = ::write(m_portHandle, bytes + done, static_cast<size_t>(count - done));
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return -3;
        // The time left is measured from one start, so 1000 ms bound the whole write across all
        // retries.
        const long long left = kIoLimitMs - elapsedMs(start);
        if (left <= 0)
            return -3;
        pollfd pfd{m_portHandle, POLLOUT, 0};
        ::poll(&pfd, 1, static_cast<int>(left));
    }
    return 0;
}

int CSerialPort::BytesInQueue()
{
    int queued = 0;
    // A failed FIONREAD counts as nothing queued.
    if (::ioctl(m_portHandle, FIONREAD, &queued) != 0)
        return 0;
    return queued;
}

int CSerialPort::ReadRaw(uint8_t* buffer, int count)
{
    // The marker is logged on every raw read; an error or EAGAIN gives 0 bytes.
    debugOutput("dm Read========");
    for (;;) {
        const ssize_t n = ::read(m_portHandle, buffer, static_cast<size_t>(count));
        if (n < 0 && errno == EINTR)
            continue;
        return n > 0 ? static_cast<int>(n) : 0;
    }
}

int CSerialPort::Read(uint8_t* buffer, int count)
{
    std::lock_guard lock(m_lock);
    if (!buffer)
        return -4;
    if (m_portHandle < 0)
        return -1;
    // Only the bytes counted here are read, capped at `count`: 300 queued with count 256 reads
    // 256.
    int pending = BytesInQueue();
    if (pending <= 0 || count <= 0)
        return 0;
    pending = std::min(pending, count);
    const auto start = Clock::now();
    int done = 0;
    // A read that returns nothing just waits another 10 ms. The sleep also follows the last read.
    // On -6 the bytes already copied are in the buffer but not reported.
    while (pending > 0) {
        if (elapsedMs(start) > kIoLimitMs)
            return -6;
        const int got = ReadRaw(buffer + done, std::min(pending, kReadChunk));
        done += got;
        pending -= got;
        sleepMs(kReadPollMs);
    }
    return done;
}

} // namespace pernix
