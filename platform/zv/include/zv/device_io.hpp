// The one seam through which the real camera backend touches the kernel: video device nodes,
// their ioctls and buffers, sysfs attributes and hot-plug notices. linuxDeviceIo() passes every
// call to the system; tests install a scripted fake with zv::setDeviceIo (zv/cameras.hpp).
// Not for the station program.
#pragma once

#include "zv.h"

#include <cstddef>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zv {

// Tells that video nodes may have come or gone.
class HotplugSource {
public:
    virtual ~HotplugSource() = default;
    // A descriptor that becomes readable when something may have changed.
    virtual int fd() const = 0;
    // Reads what is pending; true when it may concern a video node.
    virtual bool drain() = 0;
    // What it listens to, for the log.
    virtual std::string describe() const = 0;
};

class DeviceIo {
public:
    virtual ~DeviceIo() = default;

    // The video device nodes that exist now (full paths), in any order.
    virtual std::vector<std::string> nodes() = 0;

    // As open(2), close(2), ioctl(2), mmap(2), munmap(2) and poll(2): -1 (MAP_FAILED for mmap)
    // with errno set on failure. `poll` may mix descriptors of this seam with ordinary ones.
    virtual int open(const std::string &node, int flags) = 0;
    virtual int close(int fd) = 0;
    virtual int ioctl(int fd, unsigned long request, void *argument) = 0;
    virtual void *mmap(std::size_t length, int prot, int flags, int fd, off_t offset) = 0;
    virtual int munmap(void *address, std::size_t length) = 0;
    virtual int poll(pollfd *fds, nfds_t count, int timeoutMs) = 0;

    // An attribute of the node in sysfs, relative to its folder in /sys/class/video4linux
    // ("name", "index", "device/bInterfaceNumber", "device/../idVendor"), without the trailing
    // newline; "" when there is none.
    virtual std::string sysfsAttr(const std::string &node, const std::string &name) = 0;

    // The node's persistent name under /dev/v4l/by-path, "" when it has none.
    virtual std::string byPath(const std::string &node) = 0;

    // Notices of nodes coming and going; null when none can be had.
    virtual std::unique_ptr<HotplugSource> watch() = 0;
};

// The system's devices: /dev/video*, sysfs, and libudev when a udev daemon runs (inotify on
// /dev otherwise).
ZV_API std::shared_ptr<DeviceIo> linuxDeviceIo();

// Hot-plug notices from inotify on `folder` for entries named video*: the fallback where no
// udev daemon runs.
ZV_API std::unique_ptr<HotplugSource> inotifyHotplug(const std::string &folder);

} // namespace zv
