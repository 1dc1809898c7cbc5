/*
 * QJFeature: the face feature library.
 *
 * Turns faces described by the detection library's face records into feature blobs and compares
 * two blobs into a similarity. A face is cut out of its image by the 25 landmarks of its record,
 * aligned to a 120 x 120 patch and run through the feature network; all faces of one call go
 * through the network in one pass.
 *
 * Model: the file feadb.db60 in the folder of this library. EF_Init unpacks it into a private
 * temporary file, builds the channels from it and deletes the file again.
 *
 * Channels: EF_Init builds 1 .. EF_MAX_CHANNELS channels, each with its own network. An
 * extraction call names its channel; calls on different channels may run at the same time, one
 * channel serves one caller at a time. EF_Init, EF_Init_Ex and EF_Release must not overlap any
 * other call of this library; EF_Size and EF_Compare may run at any time, before EF_Init too.
 * Buffers belong to the caller; nothing is thrown across these functions.
 *
 * Images: 8-bit, rows packed with no padding, origin top-left; imageChannels 3 for blue, green,
 * red interleaved (stride 3 x width), 1 for grey (stride width). Width and height at least 2.
 *
 * Face records (struct FaceRecord, 580 bytes, defined by the detection library's header
 * QJFaceImage.h): EF_Extract reads only the x and y of the 25 landmark entries; EF_Extract_M and
 * EF_Extracts read the whole landmark table, which must hold each of the 25 landmark ids once
 * (besides, the ids 240, 241, 315 and 316 may appear and are left out).
 */
#ifndef QJFEATURE_H
#define QJFEATURE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define EF_API __attribute__((visibility("default")))

#define EF_MAX_CHANNELS 256
#define EF_FEATURE_SIZE 2560  /* bytes of one feature blob; EF_Size() */
#define EF_FACE_RECORD_SIZE 580

/* Results of the extraction calls. */
#define EF_OK 1
#define EF_ERR_ARGUMENT (-1)  /* a null pointer, a count below 1, imageChannels not 1 or 3, or an
                                 image narrower or lower than 2 pixels or too large to address */
#define EF_ERR_CHANNEL (-2)   /* no extractor on the channel (below 0, not below the count, empty) */
#define EF_ERR_LANDMARKS (-31) /* a face record's landmark table does not hold the 25 landmarks */
#define EF_ERR_ENGINE (-32)   /* the feature network could not run, or memory ran out */

/* Results of EF_Init and EF_Init_Ex besides the channel count. */
#define EF_ERR_MODEL_OPEN (-1)     /* feadb.db60 cannot be opened */
#define EF_ERR_MODEL_EMPTY (-2)    /* feadb.db60 is empty */
#define EF_ERR_MODEL_READ (-3)     /* feadb.db60 could not be read whole */
#define EF_ERR_MODEL_MAGIC (-11)   /* feadb.db60 is not a model container */
#define EF_ERR_MODEL_TEMP (-12)    /* the temporary model file cannot be created */
#define EF_ERR_MODEL_CUT (-13)     /* feadb.db60 is cut short */
#define EF_ERR_MODEL_NUMBER (-19)  /* feadb.db60 carries another model number than 60 */
#define EF_ERR_MODEL_NETWORK (-20) /* feadb.db60 holds no usable feature network */

struct FaceRecord;

/* One image of EF_Extracts: packed BGR, stride 3 x width. */
#ifndef QJ_IMAGE_DESC_DEFINED
#define QJ_IMAGE_DESC_DEFINED
typedef struct ImageDesc {
    const uint8_t* data;
    int32_t width;
    int32_t height;
} ImageDesc;
#endif

/*
 * Builds the channels: channelCount above 0 gives that many, at most EF_MAX_CHANNELS; 0 or below
 * gives 1. Channels that exist already are released first.
 * Returns the channel count, or a negative EF_ERR_MODEL_ code (then no channel exists).
 */
EF_API short EF_Init(int channelCount);

/* The same as EF_Init. */
EF_API short EF_Init_Ex(int channelCount);

/* EF_FEATURE_SIZE, the size of a feature blob. */
EF_API int EF_Size(void);

/*
 * Extracts the feature of one face into `feature` (EF_FEATURE_SIZE bytes).
 *   image          width x height x imageChannels bytes
 *   face           the face's record; only its 25 landmark positions are read
 * Returns EF_OK, or, checked in this order: EF_ERR_ARGUMENT (image, face or feature null,
 * imageChannels not 1 or 3, width or height below 2); EF_ERR_CHANNEL; EF_ERR_ENGINE.
 * On an error nothing is written.
 */
EF_API int EF_Extract(short channel, const uint8_t* image, int width, int height, int imageChannels,
                      const struct FaceRecord* face, uint8_t* feature);

/*
 * Extracts the features of `count` faces of one image in one pass: record k (580 bytes apart) to
 * blob k (EF_FEATURE_SIZE bytes apart).
 * Returns EF_OK, or, checked in this order: EF_ERR_ARGUMENT (image, faces or features null, count
 * below 1, imageChannels not 1 or 3, width or height below 2); EF_ERR_CHANNEL; EF_ERR_LANDMARKS
 * (some record's landmark table); EF_ERR_ENGINE. On an error nothing is written.
 */
EF_API int EF_Extract_M(short channel, const uint8_t* image, int width, int height,
                        int imageChannels, const struct FaceRecord* faces, uint8_t* features,
                        int count);

/*
 * Extracts the features of `count` faces, face k in image k (packed BGR), in one pass: record k
 * to blob k.
 * Returns EF_OK, or, checked in this order: EF_ERR_ARGUMENT (images, faces or features null,
 * count below 1, an image with null data or a side below 2); EF_ERR_CHANNEL; EF_ERR_LANDMARKS;
 * EF_ERR_ENGINE. On an error nothing is written.
 */
EF_API int EF_Extracts(short channel, const ImageDesc* images, const struct FaceRecord* faces,
                       uint8_t* features, int count);

/*
 * The similarity of two feature blobs: the dot product of their features plus 0.05, held to
 * 0.0001 .. 0.9999. 0 when either pointer is null; 0.0001 when either buffer is not a feature
 * blob. Reads only inside the two EF_FEATURE_SIZE-byte buffers and writes nothing; both may be
 * the same buffer.
 */
EF_API float EF_Compare(const uint8_t* feature1, const uint8_t* feature2);

/*
 * Destroys every channel, then deletes the temporary model file again in case it is left.
 * Returns 1 when a temporary model file was deleted, else 0 (the normal case).
 */
EF_API int EF_Release(void);

#ifdef __cplusplus
}
#endif

#endif /* QJFEATURE_H */
