/*
 * zd: device events, video views with overlay texts, frame capture as face crops, the start of
 * the face functions and the liveness test.
 *
 * Handles are opaque pointers, NULL meaning none; every call checks its handles (a released or
 * unknown handle gives the error result, never a crash). Calls are safe from any thread unless
 * said otherwise. Callbacks come on threads of zd: never on the caller's thread inside a zd
 * call, never from inside zdCreateVideo, zdSelectVideo or zdReleaseVideo, and no zd call waits
 * for the GUI thread, so callers may hold their own locks around zd calls.
 *
 * A view is a Qt child widget that zd places inside the caller's window and keeps at its size;
 * it paints the background colour, the placeholder text (while no frame is shown), the latest
 * frame of the video shown in it (mirrored when asked, letterboxed to keep its proportions) and
 * the video's overlay text. It lets mouse events through to the window.
 *
 * Texts are UTF-8.
 */
#ifndef ORVIDA_ZD_H
#define ORVIDA_ZD_H

#include "winshim.h"
#include "zv.h"

#if defined(__GNUC__)
#define ZD_API __attribute__((visibility("default")))
#else
#define ZD_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZdView_ *ZdView;
typedef struct ZdVideo_ *ZdVideo;

/* Device events. */
#define ZD_KIND_CAMERA 1
#define ZD_EVENT_ARRIVAL 1
#define ZD_EVENT_REMOVAL 2

/* Video events. */
#define ZD_VIDEO_STARTED 1
#define ZD_VIDEO_ENDED 2

/* (kind, camera index as zvCreateDevice takes it, event, the user value of zdInitDevs). */
typedef void (*ZdDeviceEventCallback)(int kind, int index, int event, void *user);

/* (video, event, the user value of zdCreateVideo). */
typedef void (*ZdVideoEventCallback)(ZdVideo video, int event, void *user);

/* ---- Devices ------------------------------------------------------------------------------ */

/* Starts device enumeration. Every camera already attached is reported as an arrival before
 * this returns (on zd's device thread, which the call waits for); later arrivals and removals
 * follow on that thread as they happen. 0, or -1 when enumeration is already running. */
ZD_API int zdInitDevs(ZdDeviceEventCallback callback, void *user);

/* Ends enumeration: no device event comes after it returns (it waits for one in progress).
 * Also waits for any video-event callback that outlived its video's release. 0. */
ZD_API int zdDeinitDevs(void);

/* ---- Face functions ----------------------------------------------------------------------- */

/* Starts the face functions: 0 when they are available, -1 when not (real mode has none yet;
 * the log says so). */
ZD_API int zdInitFaceDetect(void);

/* Ends them; harmless after a failed or missing start. 0. */
ZD_API int zdDeinitFaceDetect(void);

/* Judges from a colour face crop and an infrared face crop whether the face is live, with
 * `threshold` (0 .. 100, 20 usual) and `flags` 0: 1 live, 0 a photo, -1 no live face;
 * -2 for a bad handle. */
ZD_API int zdDetectFaceLive(ZvImage colourFace, ZvImage infraredFace, int threshold, int flags);

/* ---- Views ---------------------------------------------------------------------------------
 * zdCreateView must be called on the thread of the window (the GUI thread); the other view
 * calls may come from any thread: the widget is changed there directly on the GUI thread and
 * through queued calls from others. */

/* A view inside `window` (the QWidget::winId() of a widget of this process); `flags` 0. NULL
 * when the window is not found or there is no Qt application object. */
ZD_API ZdView zdCreateView(HWND window, int flags);

/* Removes the view's widget. 0, or -1 for a bad handle. */
ZD_API int zdReleaseView(ZdView view);

/* `enable` non-zero lets a double-click on the window toggle the view's full screen by itself;
 * 0 (the default) leaves full screen to zdSetFullScreen. 0, or -1 for a bad handle. */
ZD_API int zdEnableFullScreen(ZdView view, int enable);

/* Background colour (a COLORREF, 0x00BBGGRR). 0, or -1 for a bad handle. */
ZD_API int zdSetColor(ZdView view, COLORREF colour);

/* Placeholder text, shown centred while no frame is shown; "" or NULL clears it; `flags` 0.
 * 0, or -1 for a bad handle. */
ZD_API int zdSetText(ZdView view, const char *text, int flags);

/* `on` 1 shows the view full screen (a window of its own; a double-click there is passed on to
 * the view's window, Escape leaves), 0 puts it back into its window. 0, or -1 for a bad
 * handle. */
ZD_API int zdSetFullScreen(ZdView view, int on);

/* ---- Videos ------------------------------------------------------------------------------- */

/* Opens a video of `device` at entry `resolutionIndex` of the resolution list of `subtype`
 * (zvGetResolutionCountEx). Frames arrive on a thread of zd; after the first frame
 * `callback(video, ZD_VIDEO_STARTED, user)` comes once, on that thread, never before this call
 * has returned. `width` and `height` 0 take the entry's size; `frameRate` 0 the camera's rate;
 * `buffers` (1 .. 8, 0 for 2) frames are kept. NULL for a bad or unplugged device, subtype or
 * index, and for a camera that is in use elsewhere or refuses the format (the log says why).
 * Frames that arrive broken are left out; a camera that vanishes ends its video (no frame is
 * shown from then on) and is reported removed. A stream that ends while its camera is still
 * there (the driver failed it) ends the video too and brings `callback(video, ZD_VIDEO_ENDED,
 * user)` once, on the video's thread; the caller may open a new video. The caller releases the
 * video with zdReleaseVideo. */
ZD_API ZdVideo zdCreateVideo(ZvDevice device, int resolutionIndex, int subtype, ZdVideoEventCallback callback,
                             void *user, int width, int height, int frameRate, int buffers);

/* Shows `video` in `view` (replacing what the view showed); `slot` and `flags` 0. 0, or -1 for
 * a bad handle. */
ZD_API int zdSelectVideo(ZdView view, ZdVideo video, int slot, int flags);

/* Stops the video and takes it out of every view. No callback of it starts after this call has
 * begun; one already running is waited for, up to 500 ms (a callback that waits for a lock the
 * caller holds would otherwise never end), after which the release goes on and zdDeinitDevs
 * waits for the rest. 0, or -1 for a bad handle. */
ZD_API int zdReleaseVideo(ZdVideo video);

/* `on` 1: images taken with zdCreateImage are face crops; 0: whole frames. 0, or -1. */
ZD_API int zdSetFaceRectCropState(ZdVideo video, int on);

/* The current frame as a three-channel image owned by the caller (mirrored when the video is):
 * with face crops on, the crop of the face in the frame, NULL when the frame holds no face.
 * `view` may be NULL or a view; `depth` 8 (bits per sample). NULL when no frame has arrived or
 * for a bad argument. */
ZD_API ZvImage zdCreateImage(ZdVideo video, ZdView view, int depth);

/* As zdCreateImage, for a caller that looks at each frame once (the same frame would give the
 * same answer again): looks only at a frame newer than the one numbered *frame. Every frame a
 * video delivers gets a number when it arrives, unique in the process and greater than every
 * number given before it (a camera that repeats a picture still delivers new frames); 0 is no
 * frame. When no newer frame has arrived, NULL at once and *frame unchanged; otherwise *frame
 * becomes the number of the current frame, and the result is zdCreateImage's for that frame
 * (NULL too when it holds no face). NULL, *frame unchanged, for a bad argument (a NULL frame
 * included). */
ZD_API ZvImage zdCreateImageAfter(ZdVideo video, ZdView view, int depth, unsigned long long *frame);

/* The number of the video's current frame (as zdCreateImageAfter numbers it), without taking an
 * image: passed to zdCreateImageAfter, only a frame still to come is looked at. 0 when the video
 * has no frame (none has arrived, or its device is released) and for a bad handle. */
ZD_API unsigned long long zdGetFrameNumber(ZdVideo video);

/* Overlay text drawn over the video at `position` (frame pixels, the text's top-left corner)
 * with a copy of `font` (the caller may delete it right after) and `colour` (COLORREF); `flags`
 * 0. Replaces the previous overlay. 0, or a negative value for a bad handle, font or text. */
ZD_API int zdEnableAddText(ZdVideo video, const char *text, const ZvPoint *position, HFONT font, COLORREF colour,
                           int flags);

/* Removes the overlay text. 0, or a negative value for a bad handle. */
ZD_API int zdDisableAddText(ZdVideo video);

/* Toggles horizontal mirroring of the video's frames (shown and captured). 0, or -1 for a bad
 * handle. */
ZD_API int zdMirror(ZdVideo video);

/* `on` 1: views show only `rect` of the frame (frame pixels, cut to the frame), scaled to fit;
 * 0: the whole frame. 0, or -1 for a bad handle. */
ZD_API int zdSetDisplayRect(ZdVideo video, RECT rect, int on);

#ifdef __cplusplus
}
#endif

#endif
