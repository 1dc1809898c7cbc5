/*
 * QJFaceLive: the liveness library.
 *
 * Judges whether a face in front of the cameras is a live person from the same scene taken by a
 * colour camera and by a black-and-white camera, each with the rectangle of the face in it. Each
 * view is scored by its own classification network; both scores are compared with a pass mark in
 * percent.
 *
 * The library holds a table of up to QJFL_MAX_CHANNELS channels, each with its own pair of
 * networks. QJFL_Create and QJFL_Release must not overlap any other call of the library;
 * QJFL_Detect calls on different channels may run at the same time, and one channel serves one
 * caller at a time. Buffers belong to the caller; nothing is thrown across these functions.
 *
 * Images are packed BGR: 8-bit blue, green, red samples interleaved, rows of 3 x width bytes with
 * no padding, origin top-left. Both images of one call have the same width and height.
 */
#ifndef QJFACELIVE_H
#define QJFACELIVE_H

#ifdef __cplusplus
extern "C" {
#endif

#define QJFL_API __attribute__((visibility("default")))

#define QJFL_MAX_CHANNELS 32

/* QJFL_Detect results. */
#define QJFL_LIVE 1
#define QJFL_NOT_LIVE 0
#define QJFL_BAD_CHANNEL (-1)   /* channel below 0, not below the channel count, or empty */
#define QJFL_BAD_SIZE (-2)      /* width or height below 1, or a frame too large to address */
#define QJFL_NO_VIEW (-3)       /* neither the colour pair nor the black-and-white pair is given */
#define QJFL_EMPTY_FACE (-4)    /* a given face rectangle leaves no pixel of its view to score */
#define QJFL_NETWORK_FAILED (-5) /* a network could not score its view */

/* A face rectangle in image pixels, as the detection library writes it. */
#ifndef QJ_FACE_RECT_DEFINED
#define QJ_FACE_RECT_DEFINED
typedef struct FaceRect {
    int left;
    int top;
    int right;
    int bottom;
} FaceRect;
#endif

/*
 * Builds the channels: channelCount above 0 gives that many (at most QJFL_MAX_CHANNELS), 0 or
 * less gives one. Channels that exist already are released first. Returns the number of channels
 * made, 0 when the library's networks cannot be loaded (the library then has no channel).
 */
QJFL_API int QJFL_Create(short channelCount);

/* Destroys every channel. Returns the channel count before the call (0 when there was none). */
QJFL_API int QJFL_Release(void);

/*
 * Scores a face. A view is given when both its image and its rectangle are non-null; a view
 * that is not given counts as fully live.
 *
 *   colorImage, colorFaceRect  the colour frame and the face in it; the network sees the face
 *                              with its surroundings: three times its width and height around
 *                              its centre, cut at the borders.
 *   bwImage, bwFaceRect        the black-and-white frame (packed BGR too) and the face in it;
 *                              the network sees a square twice the face's longer side around its
 *                              centre, cut at the borders.
 *   threshold                  the pass mark in percent: the face is live when each score, in
 *                              percent and rounded half up, is at least the threshold.
 *   scores                     null, or room for two floats: the colour score in scores[0] when
 *                              that view is given, then the black-and-white score in the next
 *                              slot; each from 0 (not live) to 1 (live).
 *
 * Returns QJFL_LIVE or QJFL_NOT_LIVE, or a negative code above (checked in the order listed);
 * a call that returns a negative code writes no score.
 */
QJFL_API int QJFL_Detect(short channel, const unsigned char* colorImage,
                         const unsigned char* bwImage, int width, int height,
                         const FaceRect* colorFaceRect, const FaceRect* bwFaceRect,
                         int threshold, float* scores);

#ifdef __cplusplus
}
#endif

#endif /* QJFACELIVE_H */
