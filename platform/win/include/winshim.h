/*
 * The few Windows facilities the station and its outside libraries rely on, carried over to
 * Linux: value types, colour values, ini files, special folders and GDI font and bitmap
 * handles. One shared library holds them, so that every caller in the process uses one ini
 * engine (and one lock) and one table of GDI objects.
 *
 * Text is UTF-8 wherever the Windows call would take the local 8-bit code page.
 */
#ifndef ORVIDA_WINSHIM_H
#define ORVIDA_WINSHIM_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define WINSHIM_API __attribute__((visibility("default")))
#else
#define WINSHIM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Value types ------------------------------------------------------------------------ */

typedef int BOOL;
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
typedef uint32_t DWORD;
typedef uint32_t UINT;

#ifndef MAX_PATH
#define MAX_PATH 260
#endif

/* A native window: the value of QWidget::winId() cast to this type. */
typedef struct HWND__ *HWND;

/* Rectangle by its edges, right and bottom exclusive. */
typedef struct tagRECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} RECT;

typedef struct tagPOINT {
    int32_t x;
    int32_t y;
} POINT;

/* ---- Colour values ---------------------------------------------------------------------- */

/* 0x00BBGGRR: red in the low byte. */
typedef uint32_t COLORREF;
#define RGB(r, g, b) \
    ((COLORREF)(((uint32_t)(uint8_t)(r)) | ((uint32_t)(uint8_t)(g) << 8) | ((uint32_t)(uint8_t)(b) << 16)))
#define GetRValue(c) ((uint8_t)((c) & 0xFF))
#define GetGValue(c) ((uint8_t)(((c) >> 8) & 0xFF))
#define GetBValue(c) ((uint8_t)(((c) >> 16) & 0xFF))

/* a * b / c rounded half away from zero, computed in 64 bits; -1 when c is 0 or the result
 * does not fit an int. */
WINSHIM_API int MulDiv(int a, int b, int c);

/* ---- Ini files ---------------------------------------------------------------------------
 * Section and key names compare without case (ASCII); names and values are trimmed of blanks;
 * lines that are neither a section nor a key, and every other section and key, are kept as they
 * are. Each read goes to the file; each write replaces the file atomically (a temporary file in
 * the same folder, then rename) under one lock for the whole process, so a reader sees the old
 * or the new value, never a mix. A write never creates a folder. The file's own line ending
 * (CR LF or LF) is kept; a new file is written with LF.
 */

/* Copies the value of `key` in `section` of `file` into `buffer` (`size` bytes), or `def`
 * (NULL reads as "") when the file, the section or the key is missing. At most size - 1 bytes
 * are copied and the buffer is always NUL-terminated (when size > 0). Returns the number of
 * bytes copied, without the NUL: size - 1 means the value was cut.
 * With `key` NULL the buffer receives the section's key names, with `section` NULL the file's
 * section names, each NUL-terminated, followed by one more NUL; when the list does not fit it is
 * cut and size - 2 is returned. */
WINSHIM_API DWORD GetPrivateProfileStringA(const char *section, const char *key, const char *def,
                                           char *buffer, DWORD size, const char *file);

/* The value as a decimal integer: optional sign, then digits up to the first other character
 * (no digits: 0; out of range: INT_MIN or INT_MAX). `def` when the file, the section or the key
 * is missing or the value is empty. */
WINSHIM_API UINT GetPrivateProfileIntA(const char *section, const char *key, int def, const char *file);

/* Sets `key` in `section` to `value`, creating the section (at the end of the file) and the key
 * (after the section's last key) when missing, and the file when its folder exists. `value`
 * NULL removes the key; `key` NULL removes the whole section. Returns FALSE, leaving the file as
 * it was, when the folder is missing, the file cannot be written, or a name or the value holds
 * a line break (or a key an '=', a section a ']'), which would change the file's structure. */
WINSHIM_API BOOL WritePrivateProfileStringA(const char *section, const char *key, const char *value,
                                            const char *file);

/* ---- Files and special folders ---------------------------------------------------------- */

#define INVALID_FILE_ATTRIBUTES ((DWORD)0xFFFFFFFFu)
#define FILE_ATTRIBUTE_READONLY 0x01u
#define FILE_ATTRIBUTE_DIRECTORY 0x10u
#define FILE_ATTRIBUTE_NORMAL 0x80u

/* Attribute bits of an existing path (FILE_ATTRIBUTE_DIRECTORY for a folder, otherwise
 * FILE_ATTRIBUTE_NORMAL, plus FILE_ATTRIBUTE_READONLY when the process may not write it), or
 * INVALID_FILE_ATTRIBUTES when it does not exist. */
WINSHIM_API DWORD GetFileAttributesA(const char *path);

#define CSIDL_PERSONAL 0x0005 /* documents */
#define CSIDL_APPDATA 0x001A  /* roaming application data: $XDG_CONFIG_HOME, default ~/.config */

/* Writes the folder of `csidl` into `path` (MAX_PATH bytes, NUL-terminated, no trailing '/').
 * With `create` non-zero the folder is made when missing. FALSE when the folder is unknown,
 * does not fit, or cannot be made; `path` is then left as it was. */
WINSHIM_API BOOL SHGetSpecialFolderPathA(HWND owner, char *path, int csidl, BOOL create);

/* ---- GDI objects -------------------------------------------------------------------------
 * Fonts and bitmaps are values held in a table of the process; a handle names one until
 * DeleteObject. Every call checks its handle: a deleted or unknown handle gives the error
 * result, never a crash.
 */
typedef void *HGDIOBJ; /* any GDI handle converts to it */
typedef struct HFONT__ *HFONT;
typedef struct HBITMAP__ *HBITMAP;

#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_NORMAL 400
#define FW_BOLD 700
#define FW_HEAVY 900
#define DEFAULT_CHARSET 1
#define OUT_DEFAULT_PRECIS 0
#define OUT_CHARACTER_PRECIS 2
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define DEFAULT_PITCH 0
#define FF_DONTCARE 0
#define LF_FACESIZE 32

/* The font's values as CreateFontW received them; `faceName` is UTF-8. */
typedef struct tagWinFontInfo {
    int32_t height; /* < 0: character height in pixels; > 0: cell height; 0: default size */
    int32_t width;
    int32_t escapement;
    int32_t orientation;
    int32_t weight; /* 0 (default) or 1 .. 1000 */
    uint8_t italic;
    uint8_t underline;
    uint8_t strikeOut;
    uint8_t charSet;
    char faceName[LF_FACESIZE * 4];
} WinFontInfo;

/* A logical font. `faceName` is wide text (wchar_t, UTF-32 here, as L"..." literals and
 * QString::toStdWString give it), read up to LF_FACESIZE - 1 characters; NULL gives the default
 * family. Returns NULL only when memory runs out. */
WINSHIM_API HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight,
                              DWORD italic, DWORD underline, DWORD strikeOut, DWORD charSet,
                              DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                              DWORD pitchAndFamily, const wchar_t *faceName);

/* Copies a font's values; FALSE for an unknown handle. */
WINSHIM_API BOOL winGetFontInfo(HFONT font, WinFontInfo *info);

/* A bitmap made from `bits`: `height` rows of `width` pixels, top row first, each row `stride`
 * bytes apart; `bitsPerPixel` 24 (blue, green, red) or 32 (blue, green, red, unused). NULL for
 * a bad size or format. The bitmap keeps its own copy. */
WINSHIM_API HBITMAP winCreateBitmap(int width, int height, int bitsPerPixel, const void *bits, int stride);

/* Size of a bitmap; FALSE for an unknown handle. */
WINSHIM_API BOOL winGetBitmapSize(HBITMAP bitmap, int *width, int *height);

/* Copies a bitmap's pixels as 24-bit blue, green, red rows, top row first, `stride` bytes apart
 * (at least 3 * width) into `bits` (stride * height bytes). FALSE for an unknown handle or a
 * short stride. */
WINSHIM_API BOOL winGetBitmapBgr(HBITMAP bitmap, void *bits, int stride);

/* Deletes a font or a bitmap; FALSE for an unknown or already deleted handle. */
WINSHIM_API BOOL DeleteObject(HGDIOBJ object);

#ifdef __cplusplus
}
#endif

#endif
