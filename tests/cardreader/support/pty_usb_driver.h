// A test backend of the USB reader's driver: each "device" is a pseudo-terminal with a reader
// simulator on the other end, so the USB path runs the same scripted exchanges as a serial port.
#pragma once

#include "usb_driver.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace pernix::test {

// Shared with the test after the driver has gone to the library.
struct UsbProbe {
    std::atomic<int> opens{0};
    std::atomic<int> closes{0};
    std::atomic<uint32_t> failingControl{0}; // a control code that fails, 0 for none
    std::atomic<int> shortReturn{0};         // bytes to hold back from every read control
};

struct PtyUsbDevice {
    std::string path;       // as the driver lists it
    std::string devicePath; // pseudo-terminal to talk to; empty: opening fails
};

std::unique_ptr<UsbDriver> makePtyUsbDriver(std::vector<PtyUsbDevice> devices, std::shared_ptr<UsbProbe> probe);

} // namespace pernix::test
