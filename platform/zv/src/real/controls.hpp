// Camera controls through V4L2: the automatic exposure the program asks for, and the list of
// controls the property dialog is built from.
#pragma once

#include "zv/device_io.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zv::real {

struct Control {
    std::uint32_t id = 0;
    std::uint32_t type = 0; // V4L2_CTRL_TYPE_INTEGER, _BOOLEAN or _MENU
    std::string name;
    int minimum = 0;
    int maximum = 0;
    int step = 1;
    int defaultValue = 0;
    int value = 0;
    bool inactive = false; // another control decides it for now (exposure while automatic)
    std::vector<std::pair<int, std::string>> menu; // value, name
};

// The integer, boolean and menu controls of an open node that can be set, in driver order.
std::vector<Control> listControls(DeviceIo &io, int fd);

// Sets `id` to `value`; 0, or -1 when the driver refuses.
int setControl(DeviceIo &io, int fd, std::uint32_t id, int value);

// zvSetCameraControl on the camera at `node`: control 1 is the exposure, automatic when `flags`
// has bit 1 (the camera decides), else manual at `value`. 0, or -1 when the camera has no such
// control or refuses it.
int setCameraControl(DeviceIo &io, const std::string &node, int control, int value, int flags);

// zvShowProperty: a dialog of the camera's controls, over `owner`, shown on the GUI thread
// (queued there when called from another one). 0, or -1 when the camera has no controls to set
// or there is no Qt application of the widget kind.
int showPropertyDialog(int camera, const std::string &node, const std::string &name, HWND owner);

} // namespace zv::real
