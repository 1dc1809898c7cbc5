// Camera controls: the walk over the driver's controls and the automatic exposure.
#include "controls.hpp"

#include <cstring>
#include <fcntl.h>
#include <linux/videodev2.h>

namespace zv::real {

std::vector<Control> listControls(DeviceIo &io, int fd)
{
    std::vector<Control> controls;
    v4l2_queryctrl query {};
    // Starting from an id that holds only NEXT_CTRL asks the driver for the first control. Each
    // pass ORs the flag onto the id it returned to ask for the next one. The walk ends when the
    // driver has no more controls, or after 512.
    query.id = V4L2_CTRL_FLAG_NEXT_CTRL;
    for (int guard = 0; guard < 512 && io.ioctl(fd, VIDIOC_QUERYCTRL, &query) == 0; ++guard) {
        const bool settable = !(query.flags & (V4L2_CTRL_FLAG_DISABLED | V4L2_CTRL_FLAG_READ_ONLY));
        const bool kind = query.type == V4L2_CTRL_TYPE_INTEGER || query.type == V4L2_CTRL_TYPE_BOOLEAN ||
                          query.type == V4L2_CTRL_TYPE_MENU;
        if (settable && kind) {
            Control c;
            c.id = query.id;
            c.type = query.type;
            c.name = std::string(reinterpret_cast<const char *>(query.name), strnlen(reinterpret_cast<const char *>(query.name), sizeof query.name));
            c.minimum = query.minimum;
            c.maximum = query.maximum;
            // A step of 0 from the driver becomes 1.
            c.step = query.step > 0 ? query.step : 1;
            c.defaultValue = query.default_value;
            c.inactive = query.flags & V4L2_CTRL_FLAG_INACTIVE;
            v4l2_control current {query.id, 0};
            // The default value stands in when the current value cannot be read.
            c.value = io.ioctl(fd, VIDIOC_G_CTRL, &current) == 0 ? current.value : query.default_value;
            if (query.type == V4L2_CTRL_TYPE_MENU) {
                // Items run from minimum to maximum, 64 at most. Indexes the driver rejects are
                // left out, so the menu may have gaps.
                for (int i = query.minimum; i <= query.maximum && i - query.minimum < 64; ++i) {
                    v4l2_querymenu item {};
                    item.id = query.id;
                    item.index = static_cast<__u32>(i);
                    if (io.ioctl(fd, VIDIOC_QUERYMENU, &item) == 0)
                        c.menu.emplace_back(i, std::string(reinterpret_cast<const char *>(item.name),
                                                           strnlen(reinterpret_cast<const char *>(item.name), sizeof item.name)));
                }
            }
            controls.push_back(std::move(c));
        }
        query.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
    }
    return controls;
}

int setControl(DeviceIo &io, int fd, std::uint32_t id, int value)
{
    v4l2_control control {id, value};
    return io.ioctl(fd, VIDIOC_S_CTRL, &control) == 0 ? 0 : -1;
}

int setCameraControl(DeviceIo &io, const std::string &node, int control, int value, int flags)
{
    // Only control 1 is handled; a detached camera's "" node fails here.
    if (control != 1 || node.empty())
        return -1;
    const int fd = io.open(node, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int result = -1;
    v4l2_queryctrl query {};
    query.id = V4L2_CID_EXPOSURE_AUTO;
    if (io.ioctl(fd, VIDIOC_QUERYCTRL, &query) == 0 && !(query.flags & V4L2_CTRL_FLAG_DISABLED)) {
        if (flags & 1) {
            // UVC cameras call their automatic mode aperture priority; others offer plain auto.
            result = setControl(io, fd, V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_APERTURE_PRIORITY);
            if (result != 0)
                result = setControl(io, fd, V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_AUTO);
        } else if (setControl(io, fd, V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_MANUAL) == 0) {
            result = setControl(io, fd, V4L2_CID_EXPOSURE_ABSOLUTE, value);
        }
    }
    // Every path that opened the node closes it here.
    io.close(fd);
    return result;
}

} // namespace zv::real
