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
 * come from the scenario; in the real backend no plug-in starts for now.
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
 * fetched until the next call. -1 when no plug-in is started, -2 when there is no card. */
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
