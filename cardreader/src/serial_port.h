// One serial port of a reader: termios in raw mode, non-blocking, held exclusively.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace pernix {

// Device path of a port name: a name holding a '/' is a path already; otherwise it is looked up
// in $PERNIX_COM_DIR (default /dev), where a udev rule or a link gives the reader its COM name.
std::string FormatPortPath(const std::string& name);

class CSerialPort {
public:
    CSerialPort() = default;
    ~CSerialPort();
    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;

    // 0 opened, -1 not opened (missing, not accessible, or held by another program).
    int Open(const std::string& name);
    void Close();
    bool IsOpen();

    // Discards what is queued in both directions, then writes every byte.
    // 0 written, -1 closed, -3 the write failed or did not finish within 1000 ms.
    int Write(const uint8_t* bytes, int count);

    // Reads the bytes already queued, at most `count`; never waits for more.
    // The count read (0 when nothing is queued), -4 null buffer, -1 closed,
    // -6 the queued bytes did not all arrive within 1000 ms.
    int Read(uint8_t* buffer, int count);

private:
    void OpenHandle(const std::string& name);
    void CloseLocked();
    void Purge();
    int BytesInQueue();
    int ReadRaw(uint8_t* buffer, int count);

    std::mutex m_lock; // always taken inside the process-wide lock
    int m_portHandle = -1;
};

} // namespace pernix
