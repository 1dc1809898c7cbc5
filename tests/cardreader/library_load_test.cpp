// The shared library loaded the way a caller loads it: a private copy per test, so that every
// test sees the load and unload steps of its own instance.
#include "Pernix.h"
#include "com_dir.h"
#include "frames.h"
#include "reader_sim.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

namespace pernix::test {
namespace {

// A fresh descriptor tries a non-blocking exclusive flock; refusal means another open description
// holds the device. A path that cannot be opened counts as not held, and closing the descriptor
// drops any lock this check took.
bool locked(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    const bool held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    if (fd >= 0)
        ::close(fd);
    return held;
}

// Copies the built library, and on request the fake helper, into a private temporary folder and
// opens the copy with RTLD_LOCAL, so each test gets an instance with its own state; a failed
// dlopen leaves the handle null.
class LoadedCopy {
public:
    explicit LoadedCopy(bool withHelper)
    {
        std::filesystem::copy_file(PERNIX_LIBRARY, m_folder.file("libPernix.so"));
        if (withHelper)
            std::filesystem::copy_file(FAKE_KELVOT, m_folder.file("libKelvot.so"));
        m_handle = ::dlopen(m_folder.file("libPernix.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    ~LoadedCopy() { unload(); }

    bool loaded() const { return m_handle != nullptr; }
    // Safe to call twice: the handle is cleared, so the destructor does nothing after an explicit
    // unload.
    void unload()
    {
        if (m_handle)
            ::dlclose(m_handle);
        m_handle = nullptr;
    }

    template <class Fn>
    Fn* get(const char* name)
    {
        // dlsym gives null for a name the library does not export.
        return reinterpret_cast<Fn*>(::dlsym(m_handle, name));
    }

private:
    TempDir m_folder;
    void* m_handle = nullptr;
};

// The helper is copied into the same folder as the library, and port 11001 reaches the simulator
// through it in the HID frame form.
TEST(PernixLoaded, FindsTheHelperBesideItself)
{
    ReaderSim sim(Framing::Hid);
    ::setenv("FAKE_KELVOT_DEVICE", sim.devicePath().c_str(), 1);
    LoadedCopy library(true);
    ASSERT_TRUE(library.loaded());
    auto* open = library.get<decltype(SDT_OpenPort)>("SDT_OpenPort");
    auto* status = library.get<decltype(SDT_GetSAMStatus)>("SDT_GetSAMStatus");
    ASSERT_EQ(open(11001), PERNIX_SDT_OK);
    sim.expect(reply(sdtReply(SdtForm::Hid, 0x90)));
    EXPECT_EQ(status(11001, 0), 0x90);
    // The library is unloaded while the simulator and the environment variable still exist, before
    // the destructors run.
    library.unload();
    ::unsetenv("FAKE_KELVOT_DEVICE");
}

// No helper is copied beside the library, so opening port 11001 must fail even though the fake is
// already loaded globally.
TEST(PernixLoaded, LooksForTheHelperNowhereElse)
{
    // A helper already in the process, and so findable by its bare name, must not be used.
    void* elsewhere = ::dlopen(FAKE_KELVOT, RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(elsewhere, nullptr);
    ReaderSim sim(Framing::Hid);
    ::setenv("FAKE_KELVOT_DEVICE", sim.devicePath().c_str(), 1);
    LoadedCopy library(false);
    auto* open = library.get<decltype(SDT_OpenPort)>("SDT_OpenPort");
    EXPECT_EQ(open(11001), PERNIX_SDT_PORT_ERROR);
    library.unload();
    ::unsetenv("FAKE_KELVOT_DEVICE");
    ::dlclose(elsewhere);
}

// Port 5 is kept open without ClosePort; only the library's own unload steps can release the lock
// checked afterwards.
TEST(PernixLoaded, UnloadingClosesKeptPorts)
{
    ComDir com;
    ReaderSim sim;
    com.link(5, sim.devicePath());
    LoadedCopy library(false);
    auto* open = library.get<decltype(SDT_OpenPort)>("SDT_OpenPort");
    ASSERT_EQ(open(5), PERNIX_SDT_OK);
    EXPECT_TRUE(locked(sim.devicePath()));
    library.unload();
    EXPECT_FALSE(locked(sim.devicePath())) << "the port was left held after the library left";
}

} // namespace
} // namespace pernix::test
