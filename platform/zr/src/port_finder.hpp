// Finds the port of the card reader: the configured one, or a probe of the HID reader, the
// USB readers and the serial ports that exist, in that order.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zr {

// The card-reader library's calls the search makes (a seam: tests script the ports).
class PortCalls {
public:
    virtual ~PortCalls() = default;
    virtual int open(int port) = 0;           // SDT_OpenPort
    virtual int close(int port) = 0;          // SDT_ClosePort
    virtual int samStatus(int port) = 0;      // SDT_GetSAMStatus on the port kept open
    virtual std::vector<int> serialPorts() = 0; // numbers whose COMn exists, ascending
};

// Port numbers of the library.
constexpr int kHidPort = 11001;
constexpr int kFirstUsbPort = 1001;
constexpr int kLastUsbPort = 1016;
constexpr int kFirstSerialPort = 1;
constexpr int kLastSerialPort = 64;

bool isReaderPort(int port);

class PortFinder {
public:
    using Clock = std::chrono::steady_clock;

    // How long a search's result is kept: the station starts the reader under six names in
    // a row, and a silent serial port costs a second each time.
    static constexpr std::chrono::seconds kKeep{5};

    explicit PortFinder(PortCalls &calls, std::function<Clock::time_point()> now = Clock::now);

    // Opens the reader on `configured` (0: search) and leaves it open: the port, or 0 when no
    // reader answered. `report` receives what was tried, for the log.
    int open(int configured, std::string &report);

private:
    bool answers(int port, std::string &report, int *openResult = nullptr);
    int search(std::string &report);

    struct Found {
        int configured;
        int port; // 0: none
        Clock::time_point at;
    };

    PortCalls &m_calls;
    std::function<Clock::time_point()> m_now;
    std::optional<Found> m_last;
};

} // namespace zr
