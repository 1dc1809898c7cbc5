/*
 * Keeps the library's open ports in LibraryState and hands out a port for a single call. Serial
 * ports 1 .. 64 are opened as COMn and stored in SerialPortMap. USB ports 1001 .. 1016 map to the
 * slots of UsbPortHandles and to the k-th matching reader. Port 11001 is the one HID handle from
 * libKelvot.so. OpenPortCore and ClosePortCore take ApiLock themselves; AcquiredPort and
 * AcquiredUsb borrow a kept-open port or, with autoOpen 1, open one that their destructor closes
 * again.
 */
#include "port_table.h"

#include "Pernix.h"

#include <algorithm>
#include <cctype>
#include <mutex>

namespace pernix {
namespace {

constexpr const char* kUsbReaderIds = "vid_0400&pid_c35a";
constexpr size_t kUsbDevicesLookedAt = 128;

std::string comName(int port)
{
    return "COM" + std::to_string(port);
}

UsbDriver& usbDriver(LibraryState& state)
{
    // The USB backend is made on first use and kept in the state from then on.
    if (!state.usbDriver)
        state.usbDriver = makeLibusbDriver();
    return *state.usbDriver;
}

} // namespace

const KelvotBinding* BindKelvot()
{
    LibraryState* state = libraryState();
    // The state's BindKelvot returns at once when already bound, so each HID operation may call
    // this freely.
    if (!state || !BindKelvot(state->Kelvot, state->ModuleFolder))
        return nullptr;
    return &state->Kelvot;
}

std::unique_ptr<UsbDevice> UsbFindDevice(int k)
{
    LibraryState* state = libraryState();
    if (!state)
        return nullptr;
    UsbDriver& driver = usbDriver(*state);
    const std::vector<std::string> paths = driver.devicePaths();
    int match = 0;
    // Only the first 128 paths are examined, and paths that do not match do not count towards k.
    for (size_t i = 0; i < paths.size() && i < kUsbDevicesLookedAt; ++i) {
        std::string lower = paths[i];
        // The paths are lower-cased first, so the ID substring matches in any letter case.
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (lower.find(kUsbReaderIds) == std::string::npos)
            continue;
        if (match == k)
            return driver.open(paths[i]); // a k-th that cannot be opened means no reader k
        ++match;
    }
    return nullptr;
}

int UsbOpenPort(int port)
{
    LibraryState* state = libraryState();
    if (!isUsbPort(port) || !state)
        return PERNIX_SDT_PORT_ERROR;
    // Port 1001 is slot 0 and reader 0; port 1003 is slot 2 and the third matching reader in
    // enumeration order.
    auto& slot = state->UsbPortHandles[port - kFirstUsbPort];
    // A filled slot is kept as it is, so a second open does not search for the device again.
    if (slot)
        return PERNIX_SDT_OK;
    slot = UsbFindDevice(port - kFirstUsbPort);
    return slot ? PERNIX_SDT_OK : PERNIX_SDT_USB_NOT_FOUND;
}

int UsbClosePort(int port)
{
    LibraryState* state = libraryState();
    if (!isUsbPort(port) || !state)
        return PERNIX_SDT_PORT_ERROR;
    auto& slot = state->UsbPortHandles[port - kFirstUsbPort];
    if (!slot)
        return PERNIX_SDT_PORT_ERROR;
    slot.reset();
    return PERNIX_SDT_OK;
}

UsbDevice* UsbGetHandle(int port)
{
    LibraryState* state = libraryState();
    if (!isUsbPort(port) || !state)
        return nullptr;
    return state->UsbPortHandles[port - kFirstUsbPort].get();
}

int OpenPortCore(int port)
{
    std::lock_guard lock(ApiLock());
    LibraryState* state = libraryState();
    if (!state)
        return PERNIX_SDT_PORT_ERROR;
    if (isUsbPort(port))
        return UsbOpenPort(port);
    if (isSerialPort(port)) {
        // operator[] adds a null entry for a port never seen, and a null entry counts as not open.
        auto& slot = state->SerialPortMap[port];
        if (slot)
            return PERNIX_SDT_OK;
        auto serial = std::make_unique<CSerialPort>();
        // A failed open leaves the entry null, so a later call tries again.
        if (serial->Open(comName(port)) != 0)
            return PERNIX_SDT_PORT_ERROR;
        slot = std::move(serial);
        return PERNIX_SDT_OK;
    }
    if (port == kHidPort) {
        if (state->HidPortHandle)
            return PERNIX_SDT_OK;
        const KelvotBinding* kelvot = BindKelvot();
        if (!kelvot)
            return PERNIX_SDT_PORT_ERROR;
        // The handle is stored either way; a null from HIDOpen keeps the HID port counted as
        // closed.
        state->HidPortHandle = kelvot->HIDOpen(kHidVendorId, kHidProductId);
        return state->HidPortHandle ? PERNIX_SDT_OK : PERNIX_SDT_PORT_ERROR;
    }
    return PERNIX_SDT_PORT_ERROR;
}

int ClosePortCore(int port)
{
    std::lock_guard lock(ApiLock());
    LibraryState* state = libraryState();
    if (!state)
        return PERNIX_SDT_PORT_ERROR;
    if (isUsbPort(port))
        return UsbClosePort(port);
    if (isSerialPort(port)) {
        auto it = state->SerialPortMap.find(port);
        if (it == state->SerialPortMap.end() || !it->second)
            return PERNIX_SDT_PORT_ERROR;
        it->second.reset(); // closes the port
        return PERNIX_SDT_OK;
    }
    if (port == kHidPort) {
        if (!state->HidPortHandle)
            return PERNIX_SDT_PORT_ERROR;
        // The handle is dropped even if the module cannot be bound, so the port counts as closed
        // either way.
        if (const KelvotBinding* kelvot = BindKelvot())
            kelvot->HIDClose(state->HidPortHandle);
        state->HidPortHandle = nullptr;
        return PERNIX_SDT_OK;
    }
    return PERNIX_SDT_PORT_ERROR;
}

AcquiredPort::AcquiredPort(int port, int autoOpen)
{
    LibraryState* state = libraryState();
    if (!state)
        return;
    if (port == kHidPort) {
        // A kept-open HID handle is borrowed only, so the destructor leaves it alone.
        if (state->HidPortHandle) {
            m_hid = state->HidPortHandle;
            return;
        }
        if (autoOpen != 1)
            return;
        if (const KelvotBinding* kelvot = BindKelvot()) {
            m_hid = kelvot->HIDOpen(kHidVendorId, kHidProductId);
            // Only a handle opened here is marked temporary, so the destructor never closes the
            // kept one.
            m_temporaryHid = m_hid != nullptr;
        }
        return;
    }
    if (!isSerialPort(port))
        return;
    auto it = state->SerialPortMap.find(port);
    if (it != state->SerialPortMap.end() && it->second) {
        m_serial = it->second.get();
        return;
    }
    if (autoOpen != 1)
        return;
    auto serial = std::make_unique<CSerialPort>();
    if (serial->Open(comName(port)) != 0)
        return;
    // Owned here, so the port closes when this object goes; m_serial points into it.
    m_temporarySerial = std::move(serial);
    m_serial = m_temporarySerial.get();
}

AcquiredPort::~AcquiredPort()
{
    if (m_temporaryHid) {
        LibraryState* state = libraryState();
        // HIDClose comes from the binding that BindKelvot filled when this handle was opened.
        if (state && state->Kelvot.HIDClose)
            state->Kelvot.HIDClose(m_hid);
    }
    // A temporary serial port closes as m_temporarySerial goes.
}

AcquiredUsb::AcquiredUsb(int port, int autoOpen) : m_port(port)
{
    m_device = UsbGetHandle(port);
    if (!m_device && autoOpen == 1) {
        // UsbOpenPort stores the device in the shared slot, so during this call UsbGetHandle finds
        // it like a kept-open one.
        UsbOpenPort(port);
        m_device = UsbGetHandle(port);
        // Set only when this object opened the device, so a reader kept open by OpenPortCore stays
        // open.
        m_openedHere = m_device != nullptr;
    }
}

AcquiredUsb::~AcquiredUsb()
{
    if (m_openedHere)
        UsbClosePort(m_port);
}

} // namespace pernix
