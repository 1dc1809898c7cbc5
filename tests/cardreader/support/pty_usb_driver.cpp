/*
 * Implements the USB driver interface over pseudo-terminals for tests. Driver lists the configured
 * paths and opens the matching terminal in raw, non-blocking mode, wrapping it in a Device. Each
 * Device counts its opening and closing in the shared UsbProbe, so a test can tell whether the
 * library still holds the reader. Device turns the two send controls into terminal writes and
 * every other control into a read bounded by kReadLimitMs. The probe's failure and short-return
 * settings shape what each control does.
 */
#include "pty_usb_driver.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace pernix::test {
namespace {

// Long enough for any scripted reply, short enough to keep silent-reader tests quick.
constexpr int kReadLimitMs = 1500;

class Device : public UsbDevice {
public:
    Device(int fd, std::shared_ptr<UsbProbe> probe) : m_fd(fd), m_probe(std::move(probe)) { ++m_probe->opens; }
    ~Device() override
    {
        ::close(m_fd);
        ++m_probe->closes;
    }

    bool control(UsbControl code, const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize,
                 size_t* returned) override
    {
        *returned = 0;
        // A matching code fails before any byte is written or read, leaving nothing returned.
        if (static_cast<uint32_t>(code) == m_probe->failingControl)
            return false;
        if (code == UsbControl::SendHead)
            ::tcflush(m_fd, TCIFLUSH); // a new request: what is left of an old reply is stale
        if (code == UsbControl::SendHead || code == UsbControl::SendBody)
            return writeAll(in, inSize);
        // Every other control is a read of outSize less the held-back count, clamped at zero. With
        // outSize 64 and shortReturn 10 it asks for 54 bytes; with shortReturn 100 it asks for
        // none.
        const size_t wanted = outSize - std::min<size_t>(outSize, static_cast<size_t>(m_probe->shortReturn.load()));
        *returned = readUpTo(out, wanted);
        return true;
    }

private:
    bool writeAll(const uint8_t* bytes, size_t size)
    {
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(m_fd, bytes + done, size - done);
            if (n > 0)
                done += static_cast<size_t>(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
        }
        return true;
    }

    // Collects bytes until `size` have arrived or the deadline passes. A silent reader therefore
    // yields a short or empty read rather than an error, and control() reports success either way.
    size_t readUpTo(uint8_t* out, size_t size)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadLimitMs);
        size_t done = 0;
        while (done < size) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                break;
            pollfd pfd{m_fd, POLLIN, 0};
            if (::poll(&pfd, 1, static_cast<int>(left)) <= 0)
                continue;
            const ssize_t n = ::read(m_fd, out + done, size - done);
            if (n > 0)
                done += static_cast<size_t>(n);
        }
        return done;
    }

    int m_fd;
    std::shared_ptr<UsbProbe> m_probe;
};

class Driver : public UsbDriver {
public:
    Driver(std::vector<PtyUsbDevice> devices, std::shared_ptr<UsbProbe> probe)
        : m_devices(std::move(devices)), m_probe(std::move(probe))
    {
    }

    std::vector<std::string> devicePaths() override
    {
        std::vector<std::string> paths;
        for (const auto& d : m_devices)
            paths.push_back(d.path);
        return paths;
    }

    std::unique_ptr<UsbDevice> open(const std::string& path) override
    {
        for (const auto& d : m_devices) {
            if (d.path != path)
                continue;
            if (d.devicePath.empty())
                return nullptr;
            // The descriptor is non-blocking, so readUpTo waits in poll against its deadline
            // rather than inside read.
            const int fd = ::open(d.devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                return nullptr;
            // Raw mode keeps the terminal from translating or echoing the frame bytes.
            termios tio{};
            ::tcgetattr(fd, &tio);
            ::cfmakeraw(&tio);
            ::tcsetattr(fd, TCSANOW, &tio);
            return std::make_unique<Device>(fd, m_probe);
        }
        // A path the driver does not list also fails to open.
        return nullptr;
    }

private:
    std::vector<PtyUsbDevice> m_devices;
    std::shared_ptr<UsbProbe> m_probe;
};

} // namespace

std::unique_ptr<UsbDriver> makePtyUsbDriver(std::vector<PtyUsbDevice> devices, std::shared_ptr<UsbProbe> probe)
{
    return std::make_unique<Driver>(std::move(devices), std::move(probe));
}

} // namespace pernix::test
