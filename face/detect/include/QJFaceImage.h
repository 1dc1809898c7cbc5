/*
 * QJFaceImage: the face detection library.
 *
 * Finds the faces in a packed BGR image, or builds a face from two eye positions, and describes
 * each face in a 580-byte FaceRecord: rectangle, eye, mouth and nose points, head angles,
 * quality, sharpness and a table of 25 landmarks. Landmarks and head pose come from the landmark
 * library libQJFacialPos.so, which this library loads beside itself; channel k of this library
 * uses channel k of the landmark library.
 *
 * Images: 8-bit samples in the order blue, green, red, rows packed with a stride of 3 x width
 * and no padding, origin top-left. The caller's buffer must hold width x height x 3 bytes.
 *
 * Channels: QJFI_Create builds 1 .. 256 channels, each with its own networks. A detection call
 * names its channel; calls on different channels may run at the same time, one channel serves
 * one caller at a time. QJFI_Create, QJFI_Create_Ex and QJFI_Release must not overlap any other
 * call of this library. Buffers belong to the caller; nothing is thrown across these functions.
 *
 * The FaceRecord layout is shared with the feature library, which reads the landmark table.
 * When the landmark library cannot place landmarks for a face (a rectangle too thin for it),
 * the record's points, landmark positions, angles and quality are 0.
 */
#ifndef QJFACEIMAGE_H
#define QJFACEIMAGE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QJFI_API __attribute__((visibility("default")))

#define QJFI_MAX_CHANNELS 256
#define QJFI_LANDMARK_COUNT 25
#define QJFI_FACE_RECORD_SIZE 580

/* Results of the detection calls (and of QJFI_Create when its models cannot be loaded). */
#define QJFI_ERR_CHANNEL (-1) /* channel below 0, not below the channel count, or its slot empty */
#define QJFI_ERR_IMAGE (-2)   /* image null, bitsPerPixel not 24, a side too small (see each call),
                                 or an image too large to address */
#define QJFI_ERR_OUTPUT (-3)  /* record buffer null, or maxFaces below 1 */
#define QJFI_ERR_GEOMETRY (-4) /* DetectFaceByEye: the eye points give no face inside the image */
#define QJFI_ERR_MODEL (-5)   /* QJFI_Create: a network or the landmark library could not be loaded */
#define QJFI_ERR_ENGINE (-6)  /* the detector network could not run, or memory ran out */

/* One landmark: its id and its position in image pixels (unrounded). */
typedef struct LandmarkEntry {
    int32_t id;
    float x;
    float y;
} LandmarkEntry;

/* 308 bytes: count 25, a reserved word 0, then the 25 landmarks in id order
 * 0, 1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 43, 44, 45, 200, 221, 222, 223, 225, 226, 227, 300, 302, 314
 * (entries 0 and 1 are the centres of the image-left and image-right eye, 7 the nose, 14 the mouth). */
typedef struct LandmarkTable {
    int32_t count;
    int32_t reserved;
    LandmarkEntry entries[QJFI_LANDMARK_COUNT];
} LandmarkTable;

typedef struct FaceRecordPoint {
    int32_t x;
    int32_t y;
} FaceRecordPoint;

/*
 * 580 bytes, 145 little-endian 32-bit words.
 *   bytes   0-15   left, top, right, bottom: the face rectangle in image pixels
 *   bytes  16-47   leftEye, rightEye, mouth, nose: landmarks 0, 1, 14 and 7, each trunc(v + 0.5)
 *   bytes  48-59   angle0, angle1, roll: head angles in degrees, truncated toward zero
 *   bytes  60-63   quality in [0.01, 1]
 *   bytes  64-67   sharpness 0 .. 100
 *   bytes  68-375  facialData.landmarks
 *   bytes 376-579  the rest of facialData, never written by this library
 */
typedef struct FaceRecord {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
    FaceRecordPoint leftEye;
    FaceRecordPoint rightEye;
    FaceRecordPoint mouth;
    FaceRecordPoint nose;
    int32_t angle0;
    int32_t angle1;
    int32_t roll;
    float quality;
    int32_t sharpness;
    union {
        LandmarkTable landmarks;
        unsigned char bytes[512];
    } facialData;
} FaceRecord;

#ifdef __cplusplus
static_assert(sizeof(LandmarkTable) == 308, "LandmarkTable is 308 bytes");
static_assert(sizeof(FaceRecord) == QJFI_FACE_RECORD_SIZE, "FaceRecord is 580 bytes");
#else
_Static_assert(sizeof(LandmarkTable) == 308, "LandmarkTable is 308 bytes");
_Static_assert(sizeof(FaceRecord) == QJFI_FACE_RECORD_SIZE, "FaceRecord is 580 bytes");
#endif

/*
 * Builds the channels: channelCount above 0 gives that many, at most 256; 0 or below gives 1.
 * Channels that exist already are released first. Starts the landmark library with the same
 * count. `reserved` is not used.
 * Returns the number of channels made, or QJFI_ERR_MODEL when a network or the landmark library
 * could not be loaded (then no channel exists).
 */
QJFI_API int QJFI_Create(short channelCount, int reserved);

/* QJFI_Create(channelCount, 0). */
QJFI_API int QJFI_Create_Ex(short channelCount, int unused);

/*
 * Finds faces in a packed BGR image and fills one record per face, largest face first.
 *   bitsPerPixel  must be 24
 *   faces         room for maxFaces records; records from the result on are not touched
 *   sampleSize    how small the faces looked for may be. Every image is looked at whole,
 *                 letterboxed into the detector's square (128 pixels): faces from about a
 *                 sixth of the image's longer side up. Above 128 the image is also looked at
 *                 through windows of a square of sampleSize pixels (at most the image's longer
 *                 side and 2048) and of its halves down to 128, which finds faces down to about
 *                 20 pixels of that square and costs a look per window (512: about 60 looks);
 *                 0 or below: a square of the image's own longer side, at most 1024 (up to
 *                 about 280 looks, about a second on one core). An image in which nothing is
 *                 found is looked at once more in a canvas twice its size.
 * Returns the number of faces written (0 when the shorter side is below 50 pixels), or, checked
 * in this order: QJFI_ERR_CHANNEL; QJFI_ERR_IMAGE (image null, bitsPerPixel not 24, width or
 * height below 1, or 3 x width x height bytes too many to address); QJFI_ERR_OUTPUT (faces
 * null or maxFaces below 1); QJFI_ERR_ENGINE. On an error no record is touched.
 */
QJFI_API int QJFI_DetectFace(short channel, const unsigned char* image, int bitsPerPixel, int width,
                             int height, FaceRecord* faces, int maxFaces, int sampleSize);

/*
 * Builds the face of two eye positions (image pixels) and fills one record for it. The rectangle
 * reaches 0.85 eye distances left and right of the eyes, 1.1 above and 1.7 below their mean
 * height, cut to the image. The image is packed BGR.
 * Returns 1, or, checked in this order: QJFI_ERR_CHANNEL (channel below 0 or not below the
 * channel count); QJFI_ERR_IMAGE (image null, width or height below 2, or too large to address);
 * QJFI_ERR_OUTPUT (face null); QJFI_ERR_GEOMETRY (both eyes at the same x, or the rectangle lies
 * wholly outside the image); QJFI_ERR_ENGINE (memory ran out). On an error the record is not
 * touched.
 */
QJFI_API int QJFI_DetectFaceByEye(short channel, const unsigned char* image, int width, int height,
                                  int leftEyeX, int leftEyeY, int rightEyeX, int rightEyeY,
                                  FaceRecord* face);

/* Destroys every channel, then releases the landmark library and returns its result. */
QJFI_API int QJFI_Release(void);

#ifdef __cplusplus
}
#endif

#endif /* QJFACEIMAGE_H */
