/*
 * QJFacialPos - 25 facial landmarks, head pose and face quality for a face rectangle.
 *
 * The library keeps a table of up to 256 landmark engines ("channels"). QJFacialPosInit builds
 * them, the Execute functions run one of them, QJFacialPosRelease destroys them.
 *
 * Threads: Init and Release must not overlap any other call of this library. Execute calls on
 * different channels may run at the same time; one channel serves one caller at a time.
 *
 * Images are packed BGR: 8-bit samples blue, green, red, rows of exactly 3 x width bytes with
 * no padding, row 0 at the top. Every buffer belongs to the caller. Output buffers are written
 * only when a call returns QJFP_OK.
 *
 * Fixed ordinals. Callers that bind the exports by number use this mapping, which never changes
 * (QJFacialPosOrdinals below holds it at run time):
 *     1  QJFacialPosInit
 *     2  QJFacialPosExecute
 *     3  QJFacialPosExecute1
 *     4  QJFacialPosGetNums
 *     5  QJFacialPosRelease
 */
#ifndef QJFACIALPOS_H
#define QJFACIALPOS_H

#ifdef __cplusplus
extern "C" {
#endif

#define QJFACIALPOS_API __attribute__((visibility("default")))

/* Number of landmark points; LandmarkPoints holds 2 x QJFP_POINT_COUNT floats. */
#define QJFP_POINT_COUNT 25
/* Channels the library can hold. */
#define QJFP_MAX_CHANNELS 256
/* Floats of a FacePose buffer. */
#define QJFP_POSE_VALUES 4

/*
 * LandmarkIds: the id of point k of every landmark list. Points 0 and 1 are the centres of the
 * image-left and image-right eye, point 7 is the nose and point 14 the mouth. Usable as an array
 * initialiser: static const int ids[QJFP_POINT_COUNT] = QJFP_LANDMARK_IDS;
 */
#define QJFP_LANDMARK_IDS                                                                          \
    { 0, 1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 43, 44, 45, 200, 221, 222, 223, 225, 226, 227, 300, \
      302, 314 }

/*
 * LandmarkPoints: 50 floats x0, y0, x1, y1, ..., x24, y24 in image pixels, point k having the
 * k-th id of QJFP_LANDMARK_IDS.
 *
 * FacePose: 4 floats.
 */
#define QJFP_POSE_ANGLE0 0  /* second output of the head-pose network, degrees */
#define QJFP_POSE_ANGLE1 1  /* first output of the head-pose network, degrees */
#define QJFP_POSE_ROLL 2    /* eye line from point 0 to point 1, degrees in [-90, 90]; positive
                               when point 1 is right of and higher than point 0 */
#define QJFP_POSE_QUALITY 3 /* face quality in [0.01, 1] */

/* Result codes. The two Execute functions report the same faults with different codes. */
#define QJFP_OK 0
/* QJFacialPosExecute */
#define QJFP_EXEC_NO_ENGINE (-1)    /* channel outside 0..count-1, or no engine on it */
#define QJFP_EXEC_BAD_ARGUMENT (-2) /* image null, width or height 0 or less, points null,
                                       or an image too large to address */
/* QJFacialPosExecute1 */
#define QJFP_EXEC1_NULL_IMAGE (-1)   /* image null */
#define QJFP_EXEC1_NULL_POINTS (-2)  /* points null */
#define QJFP_EXEC1_NO_ENGINE (-3)    /* channel outside 0..count-1, or no engine on it */
#define QJFP_EXEC1_BAD_ARGUMENT (-4) /* width or height below 2, pose null, or an image too
                                        large to address */
/* Both Execute functions */
#define QJFP_NO_FACE_CROP (-5) /* the face rectangle gives no crop inside the image (a box
                                  without extent, or one lying outside the image) */
/* QJFacialPosInit and both Execute functions */
#define QJFP_ENGINE_FAILED (-6) /* the built-in models could not be read or run */

/*
 * Ordinal 1. Builds max(1, min(channelCount, 256)) channels (0 or less gives 1). Channels that
 * exist from an earlier Init are released first. The temporary model files are written to the
 * user's private temporary folder and deleted again before the call returns.
 * Returns QJFP_OK, or QJFP_ENGINE_FAILED when the models cannot be read (no channel is left
 * then).
 */
QJFACIALPOS_API int QJFacialPosInit(int channelCount);

/*
 * Ordinal 2. The 25 landmarks of the face in the rectangle left, top, right, bottom (image
 * pixels) of a packed BGR image of width x height pixels, written to points (at least 50
 * floats).
 * Returns QJFP_OK, QJFP_EXEC_NO_ENGINE, QJFP_EXEC_BAD_ARGUMENT, QJFP_NO_FACE_CROP or
 * QJFP_ENGINE_FAILED.
 */
QJFACIALPOS_API int QJFacialPosExecute(short channel, const unsigned char* image, int width,
                                       int height, int left, int top, int right, int bottom,
                                       float* points);

/*
 * Ordinal 3. As QJFacialPosExecute, and in addition the FacePose (at least 4 floats): the two
 * head angles, the roll of the eye line and the quality. When points 0 and 1 coincide the roll
 * is 0.
 * Returns QJFP_OK, QJFP_EXEC1_NO_ENGINE, QJFP_EXEC1_NULL_IMAGE, QJFP_EXEC1_NULL_POINTS,
 * QJFP_EXEC1_BAD_ARGUMENT, QJFP_NO_FACE_CROP or QJFP_ENGINE_FAILED.
 */
QJFACIALPOS_API int QJFacialPosExecute1(short channel, const unsigned char* image, int width,
                                        int height, int left, int top, int right, int bottom,
                                        float* points, float* pose);

/* Ordinal 4. The number of landmark points, 25, also before any Init. */
QJFACIALPOS_API int QJFacialPosGetNums(void);

/*
 * Ordinal 5. Destroys every channel (the channel count stays) and deletes the temporary model
 * files once more. Returns nonzero when the last of those files was still there and got
 * deleted, else 0, which is the normal result since Init already deleted them; 0 before any
 * Init.
 */
QJFACIALPOS_API int QJFacialPosRelease(void);

/* Function types, for callers that bind the exports at run time. */
typedef int (*QJFacialPosInitFn)(int);
typedef int (*QJFacialPosExecuteFn)(short, const unsigned char*, int, int, int, int, int, int,
                                    float*);
typedef int (*QJFacialPosExecute1Fn)(short, const unsigned char*, int, int, int, int, int, int,
                                     float*, float*);
typedef int (*QJFacialPosGetNumsFn)(void);
typedef int (*QJFacialPosReleaseFn)(void);

/* The fixed ordinals at run time: entry k holds ordinal k + 1. Cast function to the export's
   own type (above) before calling it. */
#define QJFP_ORDINAL_COUNT 5
typedef struct QJFacialPosOrdinal {
    int ordinal;
    const char* name;
    void (*function)(void);
} QJFacialPosOrdinal;
QJFACIALPOS_API extern const QJFacialPosOrdinal QJFacialPosOrdinals[QJFP_ORDINAL_COUNT];

#ifdef __cplusplus
}
#endif

#endif /* QJFACIALPOS_H */
