// libKelvot.so: the HID helper of the card-reader library, over hidapi (hidraw backend).
#include "Kelvot.h"

#include <hidapi.h>

#include <cstring>
#include <cwchar>
#include <mutex>

namespace {

// hid_init is not thread-safe; callers of this library may come from any thread.
bool initHidApi()
{
    // Runs hid_init once for the whole process, even when several threads open readers at the same
    // time. The result of that single attempt is kept, so after a failed init every later HIDOpen
    // returns null too.
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = hid_init() == 0; });
    return ok;
}

hid_device* device(KelvotHandle handle)
{
    return static_cast<hid_device*>(handle);
}

} // namespace

extern "C" {

KELVOT_API KelvotHandle HIDOpen(unsigned short vendorId, unsigned short productId)
{
    if (!initHidApi())
        return nullptr;
    // With a null serial number, hid_open takes the first device that matches both ids.
    hid_device* dev = hid_open(vendorId, productId, nullptr);
    if (!dev)
        return nullptr;
    // HIDRead collects only what has already arrived and must not wait, so a device that cannot be
    // switched to nonblocking mode is closed and reported as not opened.
    if (hid_set_nonblocking(dev, 1) != 0) {
        hid_close(dev);
        return nullptr;
    }
    return dev;
}

KELVOT_API int HIDClose(KelvotHandle handle)
{
    if (!handle)
        return -1;
    hid_close(device(handle));
    return 0;
}

KELVOT_API int HIDWrite(KelvotHandle handle, const unsigned char* bytes, int count)
{
    if (!handle || !bytes || count < 0)
        return -1;
    // One byte for the report id goes in front of the 64 payload bytes. hid_write always gets the
    // full 65 bytes, so a short last chunk goes out padded with zeros.
    unsigned char report[KELVOT_REPORT_SIZE + 1];
    int sent = 0;
    // This is a do-while, so a count of 0 still sends one all-zero report. For example, 150 bytes
    // go out as chunks of 64, 64 and 22.
    do {
        const int chunk = count - sent < KELVOT_REPORT_SIZE ? count - sent : KELVOT_REPORT_SIZE;
        std::memset(report, 0, sizeof report); // report id 0: the reader has one unnumbered report
        std::memcpy(report + 1, bytes + sent, static_cast<size_t>(chunk));
        if (hid_write(device(handle), report, sizeof report) < 0)
            return -1;
        sent += chunk;
    } while (sent < count);
    return count;
}

KELVOT_API int HIDRead(KelvotHandle handle, unsigned char* buffer, int* count)
{
    if (!count)
        return -1;
    *count = 0;
    if (!handle || !buffer)
        return -1;
    // Takes at most 8192 / 64 = 128 reports per call. The loop ends early when hid_read returns 0,
    // which in nonblocking mode means nothing more is pending.
    int total = 0;
    // Take whole reports only while a whole report still fits.
    while (KELVOT_READ_BUFFER_SIZE - total >= KELVOT_REPORT_SIZE) {
        const int got = hid_read(device(handle), buffer + total, KELVOT_REPORT_SIZE);
        // A device error throws away the bytes already collected in this call.
        if (got < 0) {
            *count = 0;
            return -1;
        }
        if (got == 0)
            break;
        total += got;
    }
    *count = total;
    return 0;
}

KELVOT_API int HIDVoice(KelvotHandle handle, int milliseconds)
{
    (void)handle;
    (void)milliseconds;
    return -1;
}

KELVOT_API int HIDGetProductStringANSI(KelvotHandle handle, char* buffer, int length)
{
    if (!handle || !buffer || length <= 0)
        return -1;
    wchar_t wide[256] = {};
    if (hid_get_product_string(device(handle), wide, sizeof wide / sizeof wide[0]) != 0) {
        buffer[0] = '\0';
        return -1;
    }
    int n = 0;
    // Stops at length - 1 to leave room for the terminator, so with length 1 only the terminator
    // is written and 0 is returned. Tabs and other control characters also become '?'.
    for (; n < length - 1 && wide[n] != L'\0'; ++n)
        buffer[n] = (wide[n] >= 0x20 && wide[n] < 0x7F) ? static_cast<char>(wide[n]) : '?';
    buffer[n] = '\0';
    return n;
}

} // extern "C"
