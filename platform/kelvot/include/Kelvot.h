/*
 * Kelvot: a small helper for one HID card reader, over hidapi.
 *
 * The card-reader library loads libKelvot.so from its own folder and binds these six functions
 * by name, so their names and signatures are fixed. Every function accepts a null handle and
 * fails cleanly on it.
 *
 * Reports: a frame is sent as output reports (report id 0) of KELVOT_REPORT_SIZE payload bytes,
 * the last one padded with zeros; input reports are handed back as they arrive, each with its
 * full payload.
 */
#ifndef KELVOT_H
#define KELVOT_H

#ifdef __cplusplus
extern "C" {
#endif

#define KELVOT_API __attribute__((visibility("default")))

/* Payload bytes of one HID report of the reader. */
#define KELVOT_REPORT_SIZE 64
/* Capacity that HIDRead assumes for its buffer; it never writes more than this. */
#define KELVOT_READ_BUFFER_SIZE 8192

/* Opaque handle of an open reader; NULL means none. */
typedef void* KelvotHandle;

/* Opens the first HID device with the given ids. Returns NULL when none can be opened. */
KELVOT_API KelvotHandle HIDOpen(unsigned short vendorId, unsigned short productId);

/* Closes a handle from HIDOpen. Returns 0, or -1 for a null handle. */
KELVOT_API int HIDClose(KelvotHandle handle);

/* Sends `count` bytes. Returns `count` when everything went out, -1 otherwise. */
KELVOT_API int HIDWrite(KelvotHandle handle, const unsigned char* bytes, int count);

/* Collects the input reports that have already arrived, without waiting, into `buffer`
 * (KELVOT_READ_BUFFER_SIZE bytes). `*count` receives the number of bytes placed at its start
 * (0 when nothing has arrived). Returns 0, or -1 on a device error (then `*count` is 0). */
KELVOT_API int HIDRead(KelvotHandle handle, unsigned char* buffer, int* count);

/* Sounds the reader's buzzer. This reader family has no buzzer command known to us, so it
 * does nothing and returns -1; it exists because callers bind it by name. */
KELVOT_API int HIDVoice(KelvotHandle handle, int milliseconds);

/* Writes the product string as 8-bit text (characters outside ASCII become '?'), cut to fit and
 * always zero-terminated, into `buffer` of `length` bytes. Returns the number of characters
 * written, or -1 (bad arguments or device error). */
KELVOT_API int HIDGetProductStringANSI(KelvotHandle handle, char* buffer, int length);

#ifdef __cplusplus
}
#endif

#endif
