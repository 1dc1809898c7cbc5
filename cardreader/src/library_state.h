// What the library keeps between calls: the ports kept open, the HID helper and the lock.
#pragma once

#include "kelvot_binding.h"
#include "serial_port.h"
#include "usb_driver.h"

#include <array>
#include <map>
#include <memory>
#include <pthread.h>
#include <string>

namespace pernix {

constexpr int kFirstSerialPort = 1;
constexpr int kLastSerialPort = 64;
constexpr int kFirstUsbPort = 1001;
constexpr int kLastUsbPort = 1016;
constexpr int kUsbPortCount = kLastUsbPort - kFirstUsbPort + 1;
constexpr int kHidPort = 11001;

inline bool isSerialPort(int port) { return port >= kFirstSerialPort && port <= kLastSerialPort; }
inline bool isUsbPort(int port) { return port >= kFirstUsbPort && port <= kLastUsbPort; }

struct LibraryState {
    // Serial ports kept open; a missing or null entry is a port not kept open.
    std::map<int, std::unique_ptr<CSerialPort>> SerialPortMap;
    std::array<std::unique_ptr<UsbDevice>, kUsbPortCount> UsbPortHandles;
    KelvotHandle HidPortHandle = nullptr;
    std::string ModuleFolder; // this library's folder, ending with '/'; empty if unknown
    KelvotBinding Kelvot;
    std::unique_ptr<UsbDriver> usbDriver; // the libusb backend, made on first USB use
};

// The process-wide lock: every operation that touches a port holds it from the choice of the
// port to its release. The same thread may take it again. Trivially destructible, so that a
// late caller during process exit never meets a destroyed mutex.
class ApiLockType {
public:
    void lock() { pthread_mutex_lock(&m_mutex); }
    void unlock() { pthread_mutex_unlock(&m_mutex); }

private:
    pthread_mutex_t m_mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
};

ApiLockType& ApiLock();

// The state, or null outside the span between load and unload. Read and changed only with
// ApiLock held.
LibraryState* libraryState();

} // namespace pernix
