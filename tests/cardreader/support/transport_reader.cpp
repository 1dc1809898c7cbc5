/*
 * Sets up one simulated reader per test on the chosen transport and reports whether the library
 * holds it open. The constructor reloads the library, then wires the simulator in. Serial gets a
 * COM link; HID gets the fake libKelvot.so, pointed at the terminal through FAKE_KELVOT_DEVICE;
 * USB gets the pseudo-terminal USB driver. held() reads the matching evidence: a lock on the
 * terminal, the fake module's counters, or the USB probe's counts.
 */
#include "transport_reader.h"

#include "test_hooks.h"

#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace pernix::test {
namespace {

int fakeCounter(const std::string& folder, const char* name)
{
    // RTLD_NOLOAD only finds a module already loaded from that folder and never loads one, so an
    // unloaded fake reads as 0. The dlclose drops the reference this dlopen added.
    void* module = ::dlopen((folder + "libKelvot.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!module)
        return 0;
    auto counter = reinterpret_cast<int (*)()>(::dlsym(module, name));
    const int value = counter ? counter() : 0;
    ::dlclose(module);
    return value;
}

} // namespace

std::string transportName(Transport transport)
{
    switch (transport) {
    case Transport::Serial:
        return "Serial";
    case Transport::Hid:
        return "Hid";
    case Transport::Usb:
        return "Usb";
    }
    return "?";
}

std::string fakeKelvotFolder()
{
    return FAKE_KELVOT_DIR "/";
}

std::string fakeKelvotWithoutVoiceFolder()
{
    return FAKE_KELVOT_WITHOUT_VOICE_DIR "/";
}

TransportReader::TransportReader(Transport transport, int serialPort) : m_transport(transport), m_port(serialPort)
{
    pernix::testing::reloadLibrary();
    switch (transport) {
    case Transport::Serial:
        m_sim = std::make_unique<ReaderSim>(Framing::Serial);
        m_comDir.link(serialPort, m_sim->devicePath());
        break;
    case Transport::Hid:
        m_sim = std::make_unique<ReaderSim>(Framing::Hid);
        ::setenv("FAKE_KELVOT_DEVICE", m_sim->devicePath().c_str(), 1);
        pernix::testing::setModuleFolder(fakeKelvotFolder());
        m_port = 11001;
        break;
    case Transport::Usb:
        m_sim = std::make_unique<ReaderSim>(Framing::Serial);
        m_usb = std::make_shared<UsbProbe>();
        pernix::testing::setUsbDriver(
            makePtyUsbDriver({{"usb-1-2:vid_0400&pid_c35a", m_sim->devicePath()}}, m_usb));
        m_port = 1001;
        break;
    }
}

// Members are destroyed after this body, so the simulator's terminal outlives the library reload.
TransportReader::~TransportReader()
{
    pernix::testing::reloadLibrary(); // closes whatever the test left open
    ::unsetenv("FAKE_KELVOT_DEVICE");
}

bool TransportReader::held() const
{
    switch (m_transport) {
    case Transport::Serial:
        return deviceLocked(m_sim->devicePath());
    case Transport::Hid:
        return fakeKelvotOpens(fakeKelvotFolder()) > fakeKelvotCloses(fakeKelvotFolder());
    case Transport::Usb:
        return m_usb->opens > m_usb->closes;
    }
    return false;
}

int fakeKelvotOpens(const std::string& folder)
{
    return fakeCounter(folder, "FakeKelvotOpenCount");
}

int fakeKelvotCloses(const std::string& folder)
{
    return fakeCounter(folder, "FakeKelvotCloseCount");
}

bool deviceLocked(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A non-blocking exclusive lock on a fresh descriptor fails while another open file
    // description holds a lock. When it succeeds, closing the descriptor releases it again.
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return locked;
}

} // namespace pernix::test
