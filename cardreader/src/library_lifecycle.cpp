// Load and unload steps, run when the library enters and leaves a process.
#include "debug_output.h"
#include "library_state.h"
#include "test_hooks.h"

#include <climits>
#include <dlfcn.h>
#include <mutex>
#include <unistd.h>

namespace pernix {
namespace {

ApiLockType g_apiLock;
LibraryState* g_state = nullptr;

// The folder of the file this code was loaded from, ending with '/'.
std::string findModuleFolder()
{
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<void*>(&findModuleFolder), &info) || !info.dli_fname || !*info.dli_fname)
        return {};
    std::string path = info.dli_fname;
    if (path.front() != '/') {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd))
            return {};
        path = std::string(cwd) + "/" + path;
    }
    return path.substr(0, path.rfind('/') + 1);
}

void InitPortTable(LibraryState& state)
{
    for (int port = kFirstSerialPort; port < kLastSerialPort; ++port)
        state.SerialPortMap.emplace(port, nullptr);
}

// Closes every port still kept open: a caller that forgot one must not leave the device held.
void TermPortTable(LibraryState& state)
{
    state.SerialPortMap.clear();
    for (auto& handle : state.UsbPortHandles)
        handle.reset();
    if (state.HidPortHandle && state.Kelvot.HIDClose)
        state.Kelvot.HIDClose(state.HidPortHandle);
    state.HidPortHandle = nullptr;
}

void InitInstance()
{
    std::lock_guard lock(g_apiLock);
    if (g_state)
        return;
    try {
        auto state = std::make_unique<LibraryState>();
        state->ModuleFolder = findModuleFolder();
        InitPortTable(*state);
        g_state = state.release();
        configureDebugOutput();
    } catch (...) {
        // Out of memory while loading: every call will report its port as not openable.
    }
}

void ExitInstance()
{
    std::lock_guard lock(g_apiLock);
    if (!g_state)
        return;
    TermPortTable(*g_state);
    UnbindKelvot(g_state->Kelvot);
    g_state->usbDriver.reset();
    delete g_state;
    g_state = nullptr;
    closeDebugOutput();
}

__attribute__((constructor)) void onLibraryLoad()
{
    InitInstance();
}

__attribute__((destructor)) void onLibraryUnload()
{
    ExitInstance();
}

} // namespace

ApiLockType& ApiLock()
{
    return g_apiLock;
}

LibraryState* libraryState()
{
    return g_state;
}

namespace testing {

void reloadLibrary()
{
    ExitInstance();
    InitInstance();
}

void setModuleFolder(const std::string& folder)
{
    std::lock_guard lock(g_apiLock);
    if (g_state)
        g_state->ModuleFolder = folder;
}

std::string moduleFolder()
{
    std::lock_guard lock(g_apiLock);
    return g_state ? g_state->ModuleFolder : std::string();
}

void setUsbDriver(std::unique_ptr<UsbDriver> driver)
{
    std::lock_guard lock(g_apiLock);
    if (!g_state)
        return;
    for (auto& handle : g_state->UsbPortHandles)
        handle.reset(); // devices must go before the driver that made them
    g_state->usbDriver = std::move(driver);
}

} // namespace testing
} // namespace pernix
