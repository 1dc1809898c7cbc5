#include "port_finder.hpp"

#include "Pernix.h"

namespace zr {

bool isReaderPort(int port)
{
    return (port >= kFirstSerialPort && port <= kLastSerialPort) || (port >= kFirstUsbPort && port <= kLastUsbPort)
           || port == kHidPort;
}

PortFinder::PortFinder(PortCalls &calls, std::function<Clock::time_point()> now)
    : m_calls(calls), m_now(std::move(now))
{
}

int PortFinder::open(int configured, std::string &report)
{
    report.clear();
    if (m_last && m_last->configured == configured && m_now() - m_last->at < kKeep) {
        if (m_last->port == 0) {
            report = "no reader answered moments ago";
            return 0;
        }
        if (answers(m_last->port, report))
            return m_last->port;
        // A configured port is the only one to try, and it has just been tried.
        if (configured != 0) {
            m_last = Found{configured, 0, m_now()};
            return 0;
        }
    }
    const int port = configured != 0 ? (answers(configured, report) ? configured : 0) : search(report);
    m_last = Found{configured, port, m_now()};
    return port;
}

// Opens `port` and asks its security module; a port that does not answer is closed again.
bool PortFinder::answers(int port, std::string &report, int *openResult)
{
    if (!report.empty())
        report += "; ";
    report += "port " + std::to_string(port) + ": ";
    const int opened = m_calls.open(port);
    if (openResult)
        *openResult = opened;
    if (opened != PERNIX_SDT_OK) {
        report += "not opened (" + std::to_string(opened) + ")";
        return false;
    }
    const int status = m_calls.samStatus(port);
    if (status != PERNIX_SDT_OK) {
        m_calls.close(port);
        report += "no reader (status " + std::to_string(status) + ")";
        return false;
    }
    report += "reader ready";
    return true;
}

int PortFinder::search(std::string &report)
{
    if (answers(kHidPort, report))
        return kHidPort;
    for (int port = kFirstUsbPort; port <= kLastUsbPort; ++port) {
        int opened = 0;
        if (answers(port, report, &opened))
            return port;
        // USB readers are counted from the first present one: none here means none further.
        if (opened == PERNIX_SDT_USB_NOT_FOUND)
            break;
    }
    for (int port : m_calls.serialPorts()) {
        if (answers(port, report))
            return port;
    }
    return 0;
}

} // namespace zr
