// Seams for the tests that link the library's internals; none of this is exported.
#pragma once

#include "usb_driver.h"

#include <memory>
#include <string>

namespace pernix::testing {

// Runs the unload steps, then the load steps, as if the library left and re-entered the process.
void reloadLibrary();

// Where libKelvot.so is looked for (normally the library's own folder).
void setModuleFolder(const std::string& folder);
std::string moduleFolder();

// Replaces the USB driver (null: the libusb backend again); USB ports kept open are closed.
void setUsbDriver(std::unique_ptr<UsbDriver> driver);

} // namespace pernix::testing
