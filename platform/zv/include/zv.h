/*
 * zv: camera devices, images, the face test and the face comparison.
 *
 * Handles are opaque pointers, NULL meaning none. Every call checks its handles: a released or
 * unknown handle gives the error result (NULL, -1), never a crash. Calls are safe from any
 * thread; two threads must not change the same image at once.
 *
 * Backends: when ORVIDA_SIM names a scenario file, cameras, the face test and the comparison
 * come from that scenario (see platform/README.md); otherwise the real backend answers: the
 * V4L2 cameras of the machine (roles from the [ZV] rules of the settings file, then from what
 * each camera offers), and no face functions yet. Images work the same in both.
 *
 * Texts and paths are UTF-8.
 */
#ifndef ORVIDA_ZV_H
#define ORVIDA_ZV_H

#include <stdint.h>

#include "winshim.h"

#if defined(__GNUC__)
#define ZV_API __attribute__((visibility("default")))
#else
#define ZV_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZvDevice_ *ZvDevice;
typedef struct ZvImage_ *ZvImage;

typedef struct ZvSize {
    int32_t width;
    int32_t height;
} ZvSize;

typedef struct ZvPoint {
    int32_t x;
    int32_t y;
} ZvPoint;

typedef struct ZvRect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
} ZvRect;

/* Device class of cameras, the only class there is. */
#define ZV_CLASS_VIDEO 1

/* Camera roles. */
#define ZV_ROLE_MAIN 1
#define ZV_ROLE_ASSIST 2
#define ZV_ROLE_INFRARED 3

/* Video subtypes, as bits of zvGetSubtype. */
#define ZV_SUBTYPE_YUY2 1
#define ZV_SUBTYPE_MJPG 2
#define ZV_SUBTYPE_UYVY 4
#define ZV_SUBTYPE_RGB24 8
#define ZV_SUBTYPE_H264 16

/* Kinds of zvGetImageProperty. */
#define ZV_IMAGE_WIDTH 1
#define ZV_IMAGE_HEIGHT 2
#define ZV_IMAGE_CHANNELS 3
#define ZV_IMAGE_STRIDE 4

/* ---- Devices ------------------------------------------------------------------------------
 * A camera is named by its index, which stays the same while it is unplugged and plugged in
 * again; the device events of zd carry it. */

/* Number of cameras attached now; 0 for another class. */
ZV_API int zvGetDevCount(int devClass);

/* Opens the attached camera `index`; NULL when there is none. Each handle is released once with
 * zvReleaseDevice. A handle stays valid (and keeps its index) when its camera is unplugged. */
ZV_API ZvDevice zvCreateDevice(int devClass, int index);

/* Role of camera `index`: ZV_ROLE_MAIN, ZV_ROLE_ASSIST or ZV_ROLE_INFRARED; -1 when unknown. */
ZV_API int zvGetVantrelType(int devClass, int index);

/* Role of an open device; -1 for a bad handle. */
ZV_API int zvGetDevVantrelType(ZvDevice device);

/* Index of an open device; -1 for NULL or a bad handle (no device event carries -1). */
ZV_API int zvGetDevIndex(ZvDevice device);

/* Closes a device. 0, or -1 for a bad handle. Videos made from it stop delivering frames. */
ZV_API int zvReleaseDevice(ZvDevice device);

/* Bit set of the video subtypes the camera offers (ZV_SUBTYPE_...); 0 for a bad handle. */
ZV_API int zvGetSubtype(ZvDevice device);

/* Resolutions offered for one subtype value: their number (0 for a subtype not offered), and
 * the width and height in pixels of entry `index` (-1 when out of range or a bad handle).
 * The subtype asked last becomes the device's current one for zvGetResolutionHeight. */
ZV_API int zvGetResolutionCountEx(ZvDevice device, int subtype);
ZV_API int zvGetResolutionWidthEx(ZvDevice device, int subtype, int index);
ZV_API int zvGetResolutionHeightEx(ZvDevice device, int subtype, int index);

/* Height of entry `index` of the current subtype's list (the subtype asked last through the
 * ...Ex calls or opened last by zdCreateVideo; before that the lowest subtype offered); -1 when
 * out of range or a bad handle. */
ZV_API int zvGetResolutionHeight(ZvDevice device, int index);

/* Shows the camera's property dialog over `owner`: a window of its own (the call does not wait
 * for it to close), shown on the GUI thread, one per camera. 0, or -1 when the camera has no
 * controls to set, is unplugged, or the handle is bad. The simulated cameras have none to show
 * and answer 0. */
ZV_API int zvShowProperty(ZvDevice device, HWND owner);

/* Sets a camera control (`control` 1: automatic exposure, `value` its value, `flags` 1: let the
 * camera decide). 0, or -1 for a bad handle or an unknown control. */
ZV_API int zvSetCameraControl(ZvDevice device, int control, int value, int flags);

/* ---- Images -------------------------------------------------------------------------------
 * An image is `height` rows of `width` pixels of 1, 3 or 4 channels of 8 bits (3: blue, green,
 * red; 4: blue, green, red, alpha), top row first, each row padded to a multiple of 4 bytes
 * (the BMP row length). An image handed out by any call belongs to the caller, who releases it
 * with zvReleaseImage. */

/* First pixel row; NULL for a bad handle. Valid until the image is released or resized. */
ZV_API unsigned char *zvGetImageData(ZvImage image);

/* ZV_IMAGE_WIDTH, ZV_IMAGE_HEIGHT, ZV_IMAGE_CHANNELS or ZV_IMAGE_STRIDE (bytes per row);
 * -1 for a bad handle or kind. */
ZV_API int zvGetImageProperty(ZvImage image, int kind);

/* A new image of `size` (1 .. 32767 each way) with `channels` 1, 3 or 4 of `depth` 0 or 8
 * bits; `fill` 0 .. 255 sets every byte to it, -1 leaves the image black; `flags` must be 0.
 * NULL on a bad argument or when memory runs out. */
ZV_API ZvImage zvCreateImage(const ZvSize *size, int channels, int depth, int fill, int flags);

/* Copies the pixels of `src` into `dst` of the same size, converting the channels to those of
 * `dst`. 0, or -1 for a bad handle or a different size. */
ZV_API int zvCopyImage(ZvImage dst, ZvImage src);

/* Frees an image; NULL is harmless. 0, or -1 for an unknown or already released handle. */
ZV_API int zvReleaseImage(ZvImage image);

/* A new three-channel image with a copy of a GDI bitmap (the caller still deletes the bitmap);
 * `flags` must be 0. NULL for a bad bitmap. */
ZV_API ZvImage zvCreateImageFromDDB(HBITMAP bitmap, int flags);

/* Scales the image in place to `size` (bilinear; the handle stays the same, its data pointer
 * changes); `flags` must be 0. 0, or -1 for a bad handle or size. */
ZV_API int zvResizeImage(ZvImage image, const ZvSize *size, int flags);

/* 0 when the image holds a face, with its box written to `rect` as four ints left, top, right,
 * bottom; -1 when it holds none (`rect` untouched) or the handle is bad. */
ZV_API int zvGetFaceRect(ZvImage image, int *rect);

/* Similarity of the faces of a card photo and a live face image, 0 .. 100; -1 for a bad handle
 * or when the face functions are missing. */
ZV_API int zvDiscernFaceDetect(ZvImage cardImage, ZvImage faceImage);

/* Reads a JPEG, PNG or BMP file into a three-channel image; `flags` must be 0. NULL when the
 * file cannot be read or decoded. */
ZV_API ZvImage zvLoadImage(const char *path, int flags);

/* Writes the image in the format of the path's extension, in any letter case: .jpg or .jpeg
 * (JPEG), .png (PNG), .bmp (BMP). The file is replaced whole or not at all. `flags` must be 0.
 * 0, or -1 for a bad handle, an unknown extension or a failed write. */
ZV_API int zvSaveImage(ZvImage image, const char *path, int flags);

/* Pastes the `srcRect` area of `src`, scaled (bilinear) to the size of `dstRect`, into that
 * area of `dst`; parts of `dstRect` outside `dst` are left out. Channels are converted to those
 * of `dst`. `mode` and `flags` must be 0. 0, or -1 for a bad handle or an empty or outlying
 * source area. */
ZV_API int zvBlendImage(ZvImage dst, const ZvRect *dstRect, ZvImage src, const ZvRect *srcRect, int mode,
                        int flags);

/* Draws `text` with `font` into the image, the point being the top-left corner of the text's
 * first line, as GDI places it; `colour` is the text colour (0: black); `background` 0 leaves
 * the background, other values fill the text's box with white; `flags` must be 0. Needs a Qt
 * application object of the GUI kind in the process. 0, or -1 for a bad handle or argument. */
ZV_API int zvDrawText(ZvImage image, HFONT font, const ZvPoint *point, const char *text, COLORREF colour,
                      int background, int flags);

#ifdef __cplusplus
}
#endif

#endif
