// The system's side of the camera seam: device nodes, ioctls, buffers, sysfs, and hot-plug
// notices from libudev, or from inotify on /dev where no udev daemon runs.
#include "zv/device_io.hpp"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <libudev.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zv {

namespace {

std::string baseName(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    // "/dev/video0" gives "video0"; a name with no slash is returned as it is.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// udev's monitor: events come after the rules have set the node's owner and mode.
class UdevHotplug final : public HotplugSource {
public:
    static std::unique_ptr<UdevHotplug> open()
    {
        udev *context = udev_new();
        if (!context)
            return nullptr;
        udev_monitor *monitor = udev_monitor_new_from_netlink(context, "udev");
        if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor, "video4linux", nullptr) < 0 ||
            udev_monitor_enable_receiving(monitor) < 0) {
            if (monitor)
                udev_monitor_unref(monitor);
            udev_unref(context);
            return nullptr;
        }
        return std::unique_ptr<UdevHotplug>(new UdevHotplug(context, monitor));
    }

    ~UdevHotplug() override
    {
        udev_monitor_unref(m_monitor);
        udev_unref(m_udev);
    }

    int fd() const override { return udev_monitor_get_fd(m_monitor); }

    bool drain() override
    {
        bool any = false;
        // Every queued event is received and discarded; the caller learns only that something
        // changed and rescans. The loop ends when no event is left.
        while (udev_device *device = udev_monitor_receive_device(m_monitor)) {
            any = true;
            udev_device_unref(device);
        }
        return any;
    }

    std::string describe() const override { return "udev"; }

private:
    UdevHotplug(udev *context, udev_monitor *monitor) : m_udev(context), m_monitor(monitor) {}

    udev *m_udev;
    udev_monitor *m_monitor;
};

class InotifyHotplug final : public HotplugSource {
public:
    InotifyHotplug(int fd, std::string folder) : m_fd(fd), m_folder(std::move(folder)) {}
    ~InotifyHotplug() override { ::close(m_fd); }

    int fd() const override { return m_fd; }

    bool drain() override
    {
        bool any = false;
        // Aligned so the bytes can be read in place as inotify_event headers.
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            // The fd is non-blocking, so the read fails once the queue is empty, and that ends the
            // drain.
            if (n <= 0)
                break;
            // Events vary in length: each is a header followed by `len` bytes of name, so the
            // offset moves by both.
            for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if (event->len > 0 && std::strncmp(event->name, "video", 5) == 0)
                    any = true;
                // An overflow means events were lost, so it counts as a change.
                if (event->mask & IN_Q_OVERFLOW)
                    any = true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return any;
    }

    std::string describe() const override { return "inotify on " + m_folder; }

private:
    int m_fd;
    std::string m_folder;
};

class LinuxDeviceIo final : public DeviceIo {
public:
    std::vector<std::string> nodes() override
    {
        std::vector<std::string> out;
        DIR *dir = ::opendir("/dev");
        if (!dir)
            return out;
        while (const dirent *entry = ::readdir(dir)) {
            // Every entry starting with "video" is listed, in directory order; the catalog sorts
            // them itself.
            if (std::strncmp(entry->d_name, "video", 5) == 0)
                out.push_back(std::string("/dev/") + entry->d_name);
        }
        ::closedir(dir);
        return out;
    }

    int open(const std::string &node, int flags) override { return ::open(node.c_str(), flags); }

    int close(int fd) override { return ::close(fd); }

    int ioctl(int fd, unsigned long request, void *argument) override
    {
        int result;
        do {
            result = ::ioctl(fd, request, argument);
        } while (result < 0 && errno == EINTR);
        return result;
    }

    void *mmap(std::size_t length, int prot, int flags, int fd, off_t offset) override
    {
        return ::mmap(nullptr, length, prot, flags, fd, offset);
    }

    int munmap(void *address, std::size_t length) override { return ::munmap(address, length); }

    int poll(pollfd *fds, nfds_t count, int timeoutMs) override { return ::poll(fds, count, timeoutMs); }

    std::string sysfsAttr(const std::string &node, const std::string &name) override
    {
        std::ifstream file("/sys/class/video4linux/" + baseName(node) + "/" + name);
        std::string value;
        if (!file || !std::getline(file, value))
            return {};
        // Only the first line is read, with trailing newlines and spaces trimmed. A file that is
        // missing or empty gives "".
        while (!value.empty() && (value.back() == '\n' || value.back() == ' '))
            value.pop_back();
        return value;
    }

    std::string byPath(const std::string &node) override
    {
        const std::string folder = "/dev/v4l/by-path";
        DIR *dir = ::opendir(folder.c_str());
        if (!dir)
            return {};
        std::string found;
        char target[PATH_MAX];
        char wanted[PATH_MAX];
        // Both the node and each by-path link are resolved to real paths, and the first link that
        // lands on the node gives the result. A node that cannot be resolved gives "".
        if (::realpath(node.c_str(), wanted)) {
            while (const dirent *entry = ::readdir(dir)) {
                if (entry->d_name[0] == '.')
                    continue;
                const std::string link = folder + "/" + entry->d_name;
                if (::realpath(link.c_str(), target) && std::strcmp(target, wanted) == 0) {
                    found = entry->d_name;
                    break;
                }
            }
        }
        ::closedir(dir);
        return found;
    }

    std::unique_ptr<HotplugSource> watch() override
    {
        // udev's monitor is made even where no daemon runs, and then never speaks: ask for the daemon.
        struct stat st {};
        // When the daemon is absent, or its monitor cannot be opened, inotify on /dev takes over.
        if (::stat("/run/udev/control", &st) == 0) {
            if (auto source = UdevHotplug::open())
                return source;
        }
        return inotifyHotplug("/dev");
    }
};

} // namespace

std::shared_ptr<DeviceIo> linuxDeviceIo()
{
    return std::make_shared<LinuxDeviceIo>();
}

std::unique_ptr<HotplugSource> inotifyHotplug(const std::string &folder)
{
    // Non-blocking, because InotifyHotplug::drain reads until the queue is empty.
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // IN_ATTRIB also reports owner and mode changes on a node, which is what lets a rescan pick up
    // a node that was denied until its permissions settled.
    if (::inotify_add_watch(fd, folder.c_str(), IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO) < 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<InotifyHotplug>(fd, folder);
}

} // namespace zv
