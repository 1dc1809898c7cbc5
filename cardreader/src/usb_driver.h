// What the library needs of the USB reader's driver: a list of present devices and four
// controls per device. The libusb backend is the real one; tests plug in their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pernix {

// The reader's four controls, with the codes its driver has always used.
enum class UsbControl : uint32_t {
    SendHead = 0x222020, // the first 7 bytes of a request frame
    SendBody = 0x222024, // the rest of the request frame
    ReadHead = 0x222028, // the first 7 bytes of the reply
    ReadBody = 0x22202C, // the rest of the reply
};

class UsbDevice {
public:
    virtual ~UsbDevice() = default;
    // Sends `inSize` bytes of `in` and/or receives up to `outSize` bytes into `out`, setting
    // `*returned` to the count received. Every wait is bounded. False when the control failed.
    virtual bool control(UsbControl code, const uint8_t* in, size_t inSize, uint8_t* out,
                         size_t outSize, size_t* returned) = 0;
};

class UsbDriver {
public:
    virtual ~UsbDriver() = default;
    // Paths of the present USB devices in enumeration order; a path names its device's vendor
    // and product as "vid_XXXX&pid_XXXX" (hexadecimal).
    virtual std::vector<std::string> devicePaths() = 0;
    // Opens the device with that path, or gives null.
    virtual std::unique_ptr<UsbDevice> open(const std::string& path) = 0;
};

std::unique_ptr<UsbDriver> makeLibusbDriver();

} // namespace pernix
