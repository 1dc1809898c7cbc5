// Opening and closing ports, for good or for one call. Every function but OpenPortCore and
// ClosePortCore expects ApiLock to be held by the caller.
#pragma once

#include "library_state.h"

namespace pernix {

// Keeps a port open: PERNIX_SDT_OK opened or already open, PERNIX_SDT_PORT_ERROR bad port or
// open failed, PERNIX_SDT_USB_NOT_FOUND no such USB reader. Takes ApiLock.
int OpenPortCore(int port);

// Closes a port kept open: PERNIX_SDT_OK, or PERNIX_SDT_PORT_ERROR bad port or not open.
// Takes ApiLock.
int ClosePortCore(int port);

int UsbOpenPort(int port);
int UsbClosePort(int port);
UsbDevice* UsbGetHandle(int port);
// Opens the k-th present reader (0-based, in enumeration order), or gives null.
std::unique_ptr<UsbDevice> UsbFindDevice(int k);

// Binds libKelvot.so from the library's folder; null when it cannot be bound.
const KelvotBinding* BindKelvot();

// A serial port or the HID reader for one call: the one kept open, or with autoOpen 1 one
// opened for this call only and closed again when this object goes. The caller checks the
// port number first (1 .. 64 or 11001).
class AcquiredPort {
public:
    AcquiredPort(int port, int autoOpen);
    ~AcquiredPort();
    AcquiredPort(const AcquiredPort&) = delete;
    AcquiredPort& operator=(const AcquiredPort&) = delete;

    explicit operator bool() const { return m_serial || m_hid; }
    CSerialPort* serial() const { return m_serial; }
    KelvotHandle hid() const { return m_hid; }

private:
    std::unique_ptr<CSerialPort> m_temporarySerial;
    CSerialPort* m_serial = nullptr;
    KelvotHandle m_hid = nullptr;
    bool m_temporaryHid = false;
};

// The USB reader for one call, opened here (and closed again) only with autoOpen 1.
class AcquiredUsb {
public:
    AcquiredUsb(int port, int autoOpen);
    ~AcquiredUsb();
    AcquiredUsb(const AcquiredUsb&) = delete;
    AcquiredUsb& operator=(const AcquiredUsb&) = delete;

    UsbDevice* device() const { return m_device; }

private:
    int m_port;
    UsbDevice* m_device = nullptr;
    bool m_openedHere = false;
};

} // namespace pernix
