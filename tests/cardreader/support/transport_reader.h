// A simulated reader reachable on one of the three transports, with the library's process state
// set up for it: a COM link for the serial port, the fake libKelvot.so for the HID reader, the
// pseudo-terminal USB driver for the USB reader.
#pragma once

#include "com_dir.h"
#include "frames.h"
#include "pty_usb_driver.h"
#include "reader_sim.h"

#include <memory>
#include <string>

namespace pernix::test {

enum class Transport { Serial, Hid, Usb };

std::string transportName(Transport transport);

// The folders holding the fake libKelvot.so builds (complete, and without HIDVoice).
std::string fakeKelvotFolder();
std::string fakeKelvotWithoutVoiceFolder();

class TransportReader {
public:
    explicit TransportReader(Transport transport, int serialPort = 5);
    ~TransportReader();

    Transport transport() const { return m_transport; }
    int port() const { return m_port; }
    ReaderSim& sim() { return *m_sim; }
    ComDir& comDir() { return m_comDir; }
    std::shared_ptr<UsbProbe> usbProbe() const { return m_usb; }

    SdtForm form() const { return m_transport == Transport::Hid ? SdtForm::Hid : SdtForm::Serial; }
    Bytes reply(uint8_t sw3, const Bytes& data = {}) const { return sdtReply(form(), sw3, data); }
    Bytes request(uint8_t cmd, uint8_t para, const Bytes& data = {}) const { return sdtRequest(form(), cmd, para, data); }

    // Whether the library holds the reader open right now.
    bool held() const;

private:
    Transport m_transport;
    int m_port;
    ComDir m_comDir;
    std::unique_ptr<ReaderSim> m_sim;
    std::shared_ptr<UsbProbe> m_usb;
};

// Counters of the fake libKelvot.so loaded from `folder` (0 when it is not loaded).
int fakeKelvotOpens(const std::string& folder);
int fakeKelvotCloses(const std::string& folder);

// Whether some open file description holds an exclusive lock on `path`.
bool deviceLocked(const std::string& path);

} // namespace pernix::test
