/*
 * Pernix: the card-reader library.
 *
 * Reads identity cards through a reader on a serial port, on the reader's own USB driver or as
 * a HID device, and contactless IC cards through a reader on a serial port (DMMF_ functions).
 * Every function is plain C, returns an int and never throws. The library has no
 * threads; calls block the calling thread and may come from several threads at once (one
 * process-wide lock serialises every operation that touches a port).
 *
 * Port numbers (the first argument of every function):
 *   1 .. 64        serial port: the device "COM<n>" in the folder $PERNIX_COM_DIR (default /dev),
 *                  usually a link made by a udev rule; 115200 baud, 8N1, no flow control, opened
 *                  exclusively.
 *   1001 .. 1016   the (port - 1001)-th present USB reader (vendor 0x0400, product 0xC35A).
 *   11001          the HID reader (vendor 0x0525, product 0xA4A8), reached through libKelvot.so,
 *                  which is loaded from the folder of libPernix.so and nowhere else.
 *   anything else  refused by every function.
 *
 * autoOpen (last argument of most functions): 1 opens a port that is not kept open for this one
 * call and closes it again before returning; any other value uses the port only if it is kept
 * open (by SDT_OpenPort or DMSDTCOMMU_Open). A port kept open stays open until it is closed or
 * the library is unloaded.
 *
 * Reply wait: for identity-card commands on a serial port or the HID reader the library polls
 * every 10 ms and gives up when 1000 ms pass without a new byte, so a call returns about one
 * second after the reader falls silent; on the USB reader each of the two reads of a reply is
 * bounded by the driver (3 s). IC-card commands poll every 10 ms until 1000 ms after the request
 * was written, however the bytes trickle in.
 *
 * Diagnostics: with PERNIX_DEBUG_OUTPUT set to "stderr" or to a file path (created with mode
 * 0600), the library writes one line per serial read ("dm Read========"), a transport line at
 * the start of each identity-card reply wait ("SERIALPORT" or "HID") and a hex dump of each
 * complete reply ("AA-AA-AA-96-69-...-"). Unset or empty: nothing is written.
 *
 * Buffers belong to the caller. The functions take no buffer sizes: each output buffer must hold
 * what the reader sends for that command. A reply carries at most PERNIX_SDT_MAX_DATA data
 * bytes, and nothing is ever copied beyond the data of the reply actually received, so a buffer
 * of PERNIX_SDT_MAX_DATA bytes is always enough, whatever the reader sends. A null output pointer
 * is not written; the command still runs.
 */
#ifndef PERNIX_H
#define PERNIX_H

#ifdef __cplusplus
extern "C" {
#endif

#define PERNIX_API __attribute__((visibility("default")))

/* The most data bytes an identity-card reply can carry (the reply itself is at most 8192). */
#define PERNIX_SDT_MAX_DATA 8186
/* Characters, terminator included, that SDT_GetSAMIDToStr may write. */
#define PERNIX_SAMID_TEXT_SIZE 41

/*
 * Results of the SDT_ functions. A command function returns the reader's status byte (SW3,
 * 0 .. 255) whenever a reply was received and parsed, whatever its value, except where it says
 * otherwise; else one of the library's codes below. A reader status of 1, 2, 3, 9 or 33 cannot
 * be told apart from the library code of the same value.
 */
#define PERNIX_SDT_PORT_ERROR 1       /* bad port number, port not open and not opened, or open failed */
#define PERNIX_SDT_NO_REPLY 2         /* no complete reply before 1000 ms passed without a new byte */
#define PERNIX_SDT_SEND_FAILED 3      /* the request could not be sent, or a USB transfer failed */
#define PERNIX_SDT_USB_NOT_FOUND 9    /* SDT_OpenPort: the USB reader is not present */
#define PERNIX_SDT_BAD_REPLY 33       /* malformed reply, or one too short or too long for the command */
#define PERNIX_SDT_OK 0x90            /* the reader's success status; SDT_OpenPort/SDT_ClosePort: done */
#define PERNIX_SDT_CARD_FOUND 0x9F    /* the reader's status for a card found */
#define PERNIX_SDT_UNSUPPORTED (-103) /* SDT_GetCOMBaud, SDT_SetCOMBaud */

/* ---------------------------------------------------------------------------------------------
 * Raw port functions
 * ------------------------------------------------------------------------------------------- */

/* Keeps a port open (serial, USB or HID). Returns 1 when it is open (also when it already was),
 * 0 when the number is bad or the port cannot be opened. */
PERNIX_API int DMSDTCOMMU_Open(int port);

/* Closes a port kept open. Always returns 1. */
PERNIX_API int DMSDTCOMMU_Close(int port);

/* Writes `length` bytes of `buffer` as they are to a kept-open serial port (1 .. 64), after
 * discarding whatever was queued in both directions. Returns 1 when every byte was written,
 * 0 otherwise (other port, port not kept open, null buffer, negative length, write failure). */
PERNIX_API int DMSDTCOMMU_SendBuffer(int port, const unsigned char* buffer, int length);

/* Reads the bytes already queued on a kept-open serial port into `buffer`, at most `length`;
 * it does not wait for more. Returns the count read (> 0), or 0 when nothing was queued or the
 * call was refused (other port, port not kept open, null buffer). */
PERNIX_API int DMSDTCOMMU_RecvBuffer(int port, unsigned char* buffer, int length);

/* ---------------------------------------------------------------------------------------------
 * Identity-card functions
 * ------------------------------------------------------------------------------------------- */

/* Keeps a port open. Returns 0x90 (opened or already open), 1 (bad number or open failed) or
 * 9 (USB reader not found). */
PERNIX_API int SDT_OpenPort(int port);

/* Closes a port kept open. Returns 0x90, or 1 when the number is bad or the port is not open. */
PERNIX_API int SDT_ClosePort(int port);

/* Resets the reader's security module (SAM). Returns the reader's status (0x90 success). */
PERNIX_API int SDT_ResetSAM(int port, int autoOpen);

/* Asks for the SAM's status. Returns the reader's status (0x90 ready). */
PERNIX_API int SDT_GetSAMStatus(int port, int autoOpen);

/* Reads the SAM identity. On status 0x90 `out` receives the reply data. */
PERNIX_API int SDT_GetSAMID(int port, unsigned char* out, int autoOpen);

/* Reads the SAM identity as text "%u-%u-%u-%u-%u" (data byte 0, byte 2, and the little-endian
 * 32-bit words at bytes 4, 8 and 12; missing bytes count as 0). On status 0x90 `outText`
 * receives it zero-terminated: provide PERNIX_SAMID_TEXT_SIZE (41) bytes. */
PERNIX_API int SDT_GetSAMIDToStr(int port, char* outText, int autoOpen);

/* Sets the reader's largest RF frame to the low byte of `value`. Returns the reader's status. */
PERNIX_API int SDT_SetMaxRFByte(int port, int value, int autoOpen);

/* Searches for a card. On status 0x9F (card found) `out` receives the reply data. */
PERNIX_API int SDT_StartFindIDCard(int port, unsigned char* out, int autoOpen);

/* Selects the card found. On status 0x90 `out` receives the reply data. */
PERNIX_API int SDT_SelectIDCard(int port, unsigned char* out, int autoOpen);

/* Reads the card's base message: the text part into `text` and the photo part into `photo`,
 * their lengths into `*textLen` and `*photoLen`. The two parts together are at most
 * PERNIX_SDT_MAX_DATA - 4 bytes. Outputs are written only on status 0x90; a reply whose parts do
 * not fit its data gives 33. */
PERNIX_API int SDT_ReadBaseMsg(int port, unsigned char* text, int* textLen, unsigned char* photo,
                               int* photoLen, int autoOpen);

/* As SDT_ReadBaseMsg, with a third part, the fingerprint, into `fp` and its length into
 * `*fpLen`. */
PERNIX_API int SDT_ReadBaseFPMsg(int port, unsigned char* text, int* textLen, unsigned char* photo,
                                 int* photoLen, unsigned char* fp, int* fpLen, int autoOpen);

/* Reads the card's additional (new address) message. On status 0x90 `*outLen` receives the data
 * length and `out` the data. */
PERNIX_API int SDT_ReadNewAppMsg(int port, unsigned char* out, int* outLen, int autoOpen);

/* Reads the card management data. On status 0x90 with at least 24 data bytes, bytes 0 .. 7 go to
 * `out8` (8 bytes) and 8 .. 23 to `out16` (16 bytes); fewer than 24 data bytes give 33. */
PERNIX_API int SDT_ReadCardManage(int port, unsigned char* out8, unsigned char* out16, int autoOpen);

/* As SDT_ReadBaseMsg, but each part whose length is not 0 is written whole to its file (created
 * with mode 0600 or truncated); the lengths still go to `*textLen` and `*photoLen`. A part longer
 * than 2048 bytes gives 33 before any file is touched. A text or photo file that cannot be
 * opened or written gives 1 (files written before keep what they hold). A status other than
 * 0x90 is returned and no file is touched. */
PERNIX_API int SDT_ReadBaseMsgToFile(int port, const char* textFile, int* textLen,
                                     const char* photoFile, int* photoLen, int autoOpen);

/* As SDT_ReadBaseMsgToFile with the fingerprint part too. A fingerprint file that cannot be
 * opened is skipped (the result stays 0x90); one that cannot be written gives 1. */
PERNIX_API int SDT_ReadBaseFPMsgToFile(int port, const char* textFile, int* textLen,
                                       const char* photoFile, int* photoLen, const char* fpFile,
                                       int* fpLen, int autoOpen);

/* Reads the HID reader's product string into `buffer` of `length` bytes. Port other than 11001:
 * 0. Reader not kept open and not opened: 1. libKelvot.so unusable: 0. Otherwise the result of
 * libKelvot's HIDGetProductStringANSI (the number of characters, or -1). */
PERNIX_API int SDT_HIDGetProductString(int port, char* buffer, int length, int autoOpen);

/* Not supported by these readers: always -103; nothing is written. */
PERNIX_API int SDT_GetCOMBaud(int port, unsigned int* baud);

/* Not supported by these readers: always -103. */
PERNIX_API int SDT_SetCOMBaud(int port, unsigned int currentBaud, unsigned int newBaud);

/* Always 0. */
PERNIX_API int SDT_ReadMngInfo(void);

/* ---------------------------------------------------------------------------------------------
 * IC-card functions (serial ports 1 .. 64 only)
 *
 * Results: 0 success, or one of the codes below, or -N where N (1 .. 255) is the error code the
 * reader reported (a reader error of 2 .. 11 reads the same as the library code of that value).
 * The checks run in this order: port number (-11), port open (-2), then the function's own
 * arguments (-3, then -10 for the key), before anything is sent; the hexadecimal variants check
 * their text first, before the port. Outputs are written only on success, and hexadecimal
 * texts are written without a terminating zero unless stated.
 * Block functions: `flag0` and `flag1` (0 or 1) become bits 0 and 1 of the command's flags byte;
 * `count` is 1 .. 4 blocks from `block`, within one sector: below block 128 a run may not cross a
 * multiple of 4 (from an offset of 0, 1, 2 in its sector: at most 3, 2, 1 blocks; from offset 3
 * any count), from block 128 on it may not cross a multiple of 16 (offsets 12, 13, 14: at most 3,
 * 2, 1 blocks; other offsets any count). `keyHex` is exactly 12 hexadecimal digits (6 key bytes).
 * ------------------------------------------------------------------------------------------- */

#define PERNIX_IC_OK 0
#define PERNIX_IC_PORT_ERROR (-2)   /* port not kept open and not opened (or autoOpen not 1) */
#define PERNIX_IC_BAD_ARGUMENT (-3) /* null pointer, bad mode, flag, count, block or length */
#define PERNIX_IC_BUFFER (-4)       /* caller's buffer too small, or hex text that does not convert */
#define PERNIX_IC_INCOMPLETE (-5)   /* some reply bytes, but not the whole frame, within 1000 ms */
#define PERNIX_IC_NO_REPLY (-6)     /* no reply byte within 1000 ms */
#define PERNIX_IC_SEND_FAILED (-7)  /* the request could not be written */
#define PERNIX_IC_BAD_BCC (-8)      /* the reply's check byte does not match */
#define PERNIX_IC_BAD_REPLY (-9)    /* error reply without a code, reply too short, wrong count */
#define PERNIX_IC_BAD_KEY (-10)     /* keyHex is not exactly 12 hexadecimal digits */
#define PERNIX_IC_BAD_PORT (-11)    /* port number outside 1 .. 64 */

/* Characters DMMF_ReadIDCardDNCode may write (no terminator). */
#define PERNIX_IC_DNCODE_TEXT_SIZE 508

/* Sets the reader's 8-byte device number. */
PERNIX_API int DMMF_SetDevNum(int port, const unsigned char* devNum, int autoOpen);

/* As DMMF_SetDevNum from 16 hexadecimal digits; -3 for a null text and -9 for anything but 16
 * digits, both before the port is touched. */
PERNIX_API int DMMF_SetDevNumHex(int port, const char* devNumHex, int autoOpen);

/* Reads the device number: one byte into `out1`, eight into `out8`. */
PERNIX_API int DMMF_GetDevNum(int port, unsigned char* out1, unsigned char* out8, int autoOpen);

/* As DMMF_GetDevNum, the eight bytes as 16 upper-case hexadecimal characters into `outHex16`
 * (when not null); `out1` is required. */
PERNIX_API int DMMF_GetDevNumHex(int port, unsigned char* out1, char* outHex16, int autoOpen);

/* Reads the reader's version: 6 bytes into `out6`. */
PERNIX_API int DMMF_GetDevVersionNum(int port, unsigned char* out6, int autoOpen);

/* As DMMF_GetDevVersionNum, as 12 upper-case hexadecimal characters into `outHex12` (when not
 * null). */
PERNIX_API int DMMF_GetDevVersionNumHex(int port, char* outHex12, int autoOpen);

/* Requests a card with `mode` 0x26 or 0x52; the card type (little-endian) into `*out16`. */
PERNIX_API int DMMF_FindCard(int port, unsigned char mode, unsigned short* out16, int autoOpen);

/* Anticollision: one byte into `out1`, the card serial number into `*outSnr4`. */
PERNIX_API int DMMF_AntiCard(int port, unsigned char* out1, unsigned int* outSnr4, int autoOpen);

/* Selects the card with serial number `snr`; the reader's answer into `*out4`. */
PERNIX_API int DMMF_SelectCard(int port, unsigned int snr, unsigned int* out4, int autoOpen);

/* Halts the card. */
PERNIX_API int DMMF_Halt(int port, int autoOpen);

/* Reads `count` blocks from `block` with the key. `*ioLen` is the capacity of `outData` on entry
 * (not 0) and the number of bytes read on return; the card serial number goes to `*outSnr4`.
 * A capacity below the data read gives -4 and writes nothing. */
PERNIX_API int DMMF_RDY_Read(int port, unsigned char flag0, unsigned char flag1, unsigned char count,
                             unsigned char block, const char* keyHex, unsigned int* outSnr4,
                             unsigned char* outData, unsigned int* ioLen, int autoOpen);

/* As DMMF_RDY_Read, the data as upper-case hexadecimal characters into `outHex`. `*ioHexLen` is
 * its capacity on entry and must exceed twice the bytes read (else -4, also when nothing was
 * read); on return it holds the characters written. `*outSnr4` is written only on success. */
PERNIX_API int DMMF_RDY_ReadHex(int port, unsigned char flag0, unsigned char flag1, unsigned char count,
                                unsigned char block, const char* keyHex, unsigned int* outSnr4, char* outHex,
                                int* ioHexLen, int autoOpen);

/* Writes `dataLen` bytes (1 .. 245) to `count` blocks from `block` with the key; the card serial
 * number goes to `*outSnr4`. */
PERNIX_API int DMMF_RDY_Write(int port, unsigned char flag0, unsigned char flag1, unsigned char count,
                              unsigned char block, const char* keyHex, const unsigned char* data, int dataLen,
                              unsigned int* outSnr4, int autoOpen);

/* As DMMF_RDY_Write with the data as hexadecimal text: null `keyHex`, `dataHex` or `outSnr4`
 * gives -3 and text that is empty, odd or not hexadecimal -4, both before the port is touched. */
PERNIX_API int DMMF_RDY_WriteHex(int port, unsigned char flag0, unsigned char flag1, unsigned char count,
                                 unsigned char block, const char* keyHex, const char* dataHex,
                                 unsigned int* outSnr4, int autoOpen);

/* Reads an IC card's serial number: `mode` 0x26 or 0x52, `haltFlag` 0 or 1. */
PERNIX_API int DMMF_ReadICCardSnr(int port, unsigned char mode, unsigned char haltFlag, unsigned int* outSnr4,
                                  int autoOpen);

/* Reads an identity card's serial number as 16 lower-case hexadecimal characters into `outText`
 * (16 bytes, no terminator). */
PERNIX_API int DMMF_ReadIDCardSnr(int port, char* outText, int autoOpen);

/* Reads an identity card's code, each byte as two lower-case hexadecimal characters, into
 * `outText` (no terminator: provide PERNIX_IC_DNCODE_TEXT_SIZE + 1 zeroed bytes to read it as a
 * string). */
PERNIX_API int DMMF_ReadIDCardDNCode(int port, char* outText, int autoOpen);

/* Reads a bank card's number. `out` (`outSize` bytes) is zeroed before the request; on success
 * its first n characters are the upper-case digits, zero-terminated only when n < outSize, and
 * the result is n (> 0). n greater than `outSize` gives -3. */
PERNIX_API int DMMF_ReadBankCardNum(int port, char* out, int outSize, int autoOpen);

#ifdef __cplusplus
}
#endif

#endif
