// A stand-in for libKelvot.so: the "HID reader" is a pseudo-terminal named by
// $FAKE_KELVOT_DEVICE, with a reader simulator speaking the HID frame on its other end.
// Built twice: complete, and without HIDVoice (FAKE_KELVOT_WITHOUT_VOICE).
#include "Kelvot.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

std::atomic<int> g_opens{0};
std::atomic<int> g_closes{0};

struct FakeHandle {
    int fd;
};

int fdOf(KelvotHandle handle)
{
    return static_cast<FakeHandle*>(handle)->fd;
}

} // namespace

extern "C" {

// Counters the tests read through dlsym.
KELVOT_API int FakeKelvotOpenCount() { return g_opens; }
KELVOT_API int FakeKelvotCloseCount() { return g_closes; }

KELVOT_API KelvotHandle HIDOpen(unsigned short vendorId, unsigned short productId)
{
    const char* device = std::getenv("FAKE_KELVOT_DEVICE");
    if (vendorId != 0x0525 || productId != 0xA4A8 || !device || !*device)
        return nullptr;
    const int fd = ::open(device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);
    ++g_opens;
    return new FakeHandle{fd};
}

KELVOT_API int HIDClose(KelvotHandle handle)
{
    if (!handle)
        return -1;
    ::close(fdOf(handle));
    delete static_cast<FakeHandle*>(handle);
    ++g_closes;
    return 0;
}

KELVOT_API int HIDWrite(KelvotHandle handle, const unsigned char* bytes, int count)
{
    if (!handle || !bytes || count < 0)
        return -1;
    const char* fail = std::getenv("FAKE_KELVOT_WRITE_FAILS");
    if (fail && *fail == '1')
        return 0;
    // Like the real helper, input that arrived earlier stays queued: the library must clear it.
    int done = 0;
    while (done < count) {
        const ssize_t n = ::write(fdOf(handle), bytes + done, static_cast<size_t>(count - done));
        if (n > 0)
            done += static_cast<int>(n);
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            return -1;
    }
    return count;
}

KELVOT_API int HIDRead(KelvotHandle handle, unsigned char* buffer, int* count)
{
    if (!count)
        return -1;
    *count = 0;
    if (!handle || !buffer)
        return -1;
    const ssize_t n = ::read(fdOf(handle), buffer, KELVOT_READ_BUFFER_SIZE);
    if (n > 0)
        *count = static_cast<int>(n);
    return 0;
}

#ifndef FAKE_KELVOT_WITHOUT_VOICE
KELVOT_API int HIDVoice(KelvotHandle, int)
{
    return 0;
}
#endif

KELVOT_API int HIDGetProductStringANSI(KelvotHandle handle, char* buffer, int length)
{
    if (!handle || !buffer || length <= 0)
        return -1;
    const char* product = "Fake HID Reader";
    const int n = std::min<int>(static_cast<int>(std::strlen(product)), length - 1);
    std::memcpy(buffer, product, static_cast<size_t>(n));
    buffer[n] = '\0';
    return n;
}

} // extern "C"
