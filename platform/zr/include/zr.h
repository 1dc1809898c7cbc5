/*
 * zr: identity cards through a reader plug-in.
 *
 * The plug-in is chosen by name in the station's settings file
 * ($XDG_CONFIG_HOME/Vantrel/Orvida/Orvida.ini, default ~/.config/...), section "ZR", key
 * "idcard", read afresh at every zrInitIdCard through the shared ini engine (winshim.h). The
 * names are identifiers of built-in backends, compared without case:
 *     idcard_alven.dll, reader_bosk.dll, reader_carem.dll, reader_dutin.dll,
 *     idcard_Dalmet.dll, idcard_vantrel.dll
 * No library is ever loaded from the name; any other name fails to start.
 *
 * In simulation (ORVIDA_SIM) each plug-in starts or fails as the scenario says and the cards
 * come from the scenario. Otherwise all six names start the real reader, through the
 * card-reader library libPernix.so:
 *   - Port: key "Port" of section "ZR", a port number of that library (1..64 serial "COMn" in
 *     $PERNIX_COM_DIR, 1001..1016 USB, 11001 HID). Missing or 0: the HID reader, then the USB
 *     readers, then each COMn that exists are tried in turn. A port counts when its reader's
 *     security module answers; the result is kept for 5 s, so starts under several names in a
 *     row search once. The port stays open until zrDeinitIdCard. Any other value fails to start.
 *     A reader that stops answering (unplugged, its port gone: not "no card") has its port
 *     closed and is looked for again in the same way, at once and then at most every 5 s; reads
 *     meanwhile give -2 at once.
 *   - Reading: find the card, select it, read its base message. Fields 1..15 come from the
 *     card's text (sex and nation codes as their names in the published code tables, as the
 *     card prints them, or as the codes when unknown; a validity end that is no date, such as
 *     a long-term card's, as three "0"),
 *     field 21 is the select reply's 8 data bytes in upper-case hexadecimal.
 *   - The chip photo is in a vendor's compressed format: it is decoded by the optional module
 *     libzrphoto.so, looked for in the folder of libzr.so only (a regular file, not writable by
 *     every user, owned by root or by the user running the program), exporting
 *         int zrPhotoDecode(const unsigned char *in, int inLen, unsigned char *bgr, int stride,
 *                           int *width, int *height);
 *     which returns 0 when it wrote a picture of *width x *height (at most 102 x 126) blue,
 *     green, red pixels into `bgr`, rows `stride` (>= 3 * 102) bytes apart, 126 rows provided.
 *     Without it, or when it fails, a card has no photo (image kind 1 is NULL) and the log says
 *     why, once per card.
 *   - Image kinds 2 and 3 are drawn from the card's fields and photo (front and back, 856 x 540);
 *     they need the program's GUI application (NULL without one).
 * Failures of the reader are written to the station's log.
 *
 * Calls are safe from any thread (they are serialised inside).
 */
#ifndef ORVIDA_ZR_H
#define ORVIDA_ZR_H

#include "winshim.h"

#if defined(__GNUC__)
#define ZR_API __attribute__((visibility("default")))
#else
#define ZR_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the buffer zrGetIdCardData fills. */
#define ZR_FIELD_BUFFER_SIZE 1024

/* Field indices of zrGetIdCardData. */
#define ZR_FIELD_NAME 1
#define ZR_FIELD_GENDER 2
#define ZR_FIELD_NATION 3
#define ZR_FIELD_BIRTH_YEAR 4
#define ZR_FIELD_BIRTH_MONTH 5
#define ZR_FIELD_BIRTH_DAY 6
#define ZR_FIELD_ADDRESS 7
#define ZR_FIELD_NUMBER 8
#define ZR_FIELD_OFFICE 9
#define ZR_FIELD_VALID_START_YEAR 10
#define ZR_FIELD_VALID_START_MONTH 11
#define ZR_FIELD_VALID_START_DAY 12
#define ZR_FIELD_VALID_END_YEAR 13
#define ZR_FIELD_VALID_END_MONTH 14
#define ZR_FIELD_VALID_END_DAY 15
#define ZR_FIELD_CHIP_SERIAL 21

/* Image kinds of zrGetIdCardImage. */
#define ZR_IMAGE_PHOTO 1
#define ZR_IMAGE_CARD 2
#define ZR_IMAGE_CARD_SECOND 3

/* Starts the plug-in named in the settings file at this moment: 0 when it started; -1 for a
 * name that is missing or not one of the six, -2 when the plug-in did not start. May be called
 * again after a failed call (with another name in the key) without zrDeinitIdCard; a call after
 * a successful one ends that plug-in first. */
ZR_API int zrInitIdCard(void);

/* Ends the plug-in. 0, or -1 when none was started. */
ZR_API int zrDeinitIdCard(void);

/* Reads the card on the reader: 0 when a card was read; then its fields and images can be
 * fetched until the next call. -1 when no plug-in is started, -2 when there is no card (or it
 * could not be read). On a silent reader the call returns after about a second. */
ZR_API int zrReadIdCard(void);

/* Writes field `index` of the card read last into `buffer` (ZR_FIELD_BUFFER_SIZE bytes) as
 * NUL-terminated UTF-8 text, cut at a character boundary to fit; numeric fields (4-6, 10-15)
 * are decimal digits. Always writes a NUL-terminated text, "" when there is no card or no such
 * field. 0, or -1 when `buffer` is NULL, no card was read or the index is unknown. */
ZR_API int zrGetIdCardData(int index, char *buffer);

/* Image `kind` of the card read last as a new GDI bitmap owned by the caller (DeleteObject);
 * NULL when there is no card or no such image. */
ZR_API HBITMAP zrGetIdCardImage(int kind);

#ifdef __cplusplus
}
#endif

#endif
