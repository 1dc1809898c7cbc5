/*
 * A program outside the project's build that loads the feature and liveness libraries by path
 * with dlopen, binds their functions by name and uses them as a caller of the delivered libraries
 * would: two feature blobs extracted and compared, and one liveness check.
 * Usage: outside_caller <libQJFeature.so> <libQJFaceLive.so>. Exit code 0 when every result is
 * the one the libraries specify.
 */
#include "QJFaceLive.h"
#include "QJFeature.h"

#include <dlfcn.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef short (*InitFn)(int);
typedef int (*SizeFn)(void);
typedef int (*ExtractFn)(short, const uint8_t*, int, int, int, const struct FaceRecord*, uint8_t*);
typedef float (*CompareFn)(const uint8_t*, const uint8_t*);
typedef int (*ReleaseFn)(void);
typedef int (*LiveCreateFn)(short);
typedef int (*LiveDetectFn)(short, const unsigned char*, const unsigned char*, int, int, const FaceRect*,
                            const FaceRect*, int, float*);

enum { W = 160, H = 140, RECORD = EF_FACE_RECORD_SIZE };

static int g_failures = 0;

static void expect(int ok, const char* what)
{
    if (!ok) {
        fprintf(stderr, "FAILED: %s\n", what);
        ++g_failures;
    }
}

static void* bind(void* library, const char* name)
{
    void* f = dlsym(library, name);
    if (f == NULL) {
        fprintf(stderr, "missing export %s\n", name);
        exit(1);
    }
    return f;
}

/* A face record as the detection library writes it: the landmark table at byte 68 (count 25, a
 * reserved word, then 25 entries {int32 id, float x, float y}); the rest is not read here. */
static void make_record(uint8_t* record)
{
    static const int32_t ids[25] = {0,   1,   2,   3,   4,   5,   6,   9,   10,  11,  12,  13, 43,
                                    44,  45,  200, 221, 222, 223, 225, 226, 227, 300, 302, 314};
    const int32_t count = 25, reserved = 0;
    memset(record, 0, RECORD);
    memcpy(record + 68, &count, 4);
    memcpy(record + 72, &reserved, 4);
    for (int k = 0; k < 25; ++k) {
        const float x = 40.0f + (float)(k % 5) * 20.0f;
        const float y = 30.0f + (float)(k / 5) * 20.0f;
        memcpy(record + 76 + 12 * k, &ids[k], 4);
        memcpy(record + 80 + 12 * k, &x, 4);
        memcpy(record + 84 + 12 * k, &y, 4);
    }
}

static void fill(uint8_t* image, uint8_t b, uint8_t g, uint8_t r)
{
    for (int i = 0; i < W * H; ++i) {
        image[3 * i] = b;
        image[3 * i + 1] = g;
        image[3 * i + 2] = r;
    }
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s <libQJFeature.so> <libQJFaceLive.so>\n", argv[0]);
        return 2;
    }
    void* feature = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    void* live = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
    if (feature == NULL || live == NULL) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    InitFn init = (InitFn)bind(feature, "EF_Init");
    SizeFn size = (SizeFn)bind(feature, "EF_Size");
    ExtractFn extract = (ExtractFn)bind(feature, "EF_Extract");
    CompareFn compare = (CompareFn)bind(feature, "EF_Compare");
    ReleaseFn release = (ReleaseFn)bind(feature, "EF_Release");
    LiveCreateFn liveCreate = (LiveCreateFn)bind(live, "QJFL_Create");
    ReleaseFn liveRelease = (ReleaseFn)bind(live, "QJFL_Release");
    LiveDetectFn liveDetect = (LiveDetectFn)bind(live, "QJFL_Detect");

    static uint8_t image[W * H * 3];
    static uint8_t record[RECORD];
    make_record(record);
    const int blobSize = size();
    expect(blobSize == EF_FEATURE_SIZE, "EF_Size is 2560");
    uint8_t* a = malloc((size_t)blobSize);
    uint8_t* b = malloc((size_t)blobSize);
    uint8_t* c = malloc((size_t)blobSize);

    /* On the built-in network a uniform face carries +-1/sqrt(192) on 192 values, by the sign of
     * each channel: blue-green against blue alone share a third of their direction. */
    expect(init(1) == 1, "EF_Init(1) makes one channel");
    fill(image, 255, 255, 0);
    expect(extract(0, image, W, H, 3, (const struct FaceRecord*)record, a) == EF_OK, "first blob");
    fill(image, 255, 0, 0);
    expect(extract(0, image, W, H, 3, (const struct FaceRecord*)record, b) == EF_OK, "second blob");
    fill(image, 250, 240, 30);
    expect(extract(0, image, W, H, 3, (const struct FaceRecord*)record, c) == EF_OK, "third blob");
    expect(fabsf(compare(a, b) - (1.0f / 3.0f + 0.05f)) < 1e-5f, "a third plus 0.05");
    expect(compare(a, b) == compare(b, a), "symmetric");
    expect(compare(a, c) == 0.9999f, "same direction: 0.9999");
    expect(compare(a, NULL) == 0.0f, "null: 0");
    expect(extract(1, image, W, H, 3, (const struct FaceRecord*)record, c) == EF_ERR_CHANNEL, "no channel 1");
    expect(release() == 0, "EF_Release: no temporary file left");

    /* A black frame scores live in both views: colour 1.0, black-and-white about 0.98. */
    const FaceRect face = {60, 50, 100, 90};
    float scores[2] = {-1.0f, -1.0f};
    fill(image, 0, 0, 0);
    expect(liveCreate(1) == 1, "QJFL_Create(1)");
    expect(liveDetect(0, image, image, W, H, &face, &face, 95, scores) == QJFL_LIVE, "live at 95");
    expect(scores[0] == 1.0f && fabsf(scores[1] - 0.98174f) < 1e-4f, "liveness scores");
    expect(liveDetect(0, image, image, W, H, &face, &face, 99, NULL) == QJFL_NOT_LIVE, "not live at 99");
    expect(liveRelease() == 1, "QJFL_Release");

    free(a);
    free(b);
    free(c);
    dlclose(live);
    dlclose(feature);
    return g_failures == 0 ? 0 : 1;
}
