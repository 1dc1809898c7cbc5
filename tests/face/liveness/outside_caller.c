/*
 * A program outside the project's build that loads the liveness library by path with dlopen,
 * binds its functions by name and runs one check, as a caller of the delivered library would.
 * Usage: outside_caller <path of libQJFaceLive.so>. Exit code 0 when every result is right.
 */
#include "QJFaceLive.h"

#include <dlfcn.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef int (*CreateFn)(short);
typedef int (*ReleaseFn)(void);
typedef int (*DetectFn)(short, const unsigned char*, const unsigned char*, int, int, const FaceRect*,
                        const FaceRect*, int, float*);

static int g_failures = 0;

static void expect(int ok, const char* what)
{
    if (!ok) {
        fprintf(stderr, "FAILED: %s\n", what);
        ++g_failures;
    }
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s <libQJFaceLive.so>\n", argv[0]);
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    CreateFn create = (CreateFn)dlsym(library, "QJFL_Create");
    ReleaseFn release = (ReleaseFn)dlsym(library, "QJFL_Release");
    DetectFn detect = (DetectFn)dlsym(library, "QJFL_Detect");
    if (create == NULL || release == NULL || detect == NULL) {
        fprintf(stderr, "missing export\n");
        return 1;
    }

    /* A 64 x 48 frame, black: both views score as live (colour 1.0, black-and-white about 0.98). */
    enum { W = 64, H = 48 };
    static unsigned char frame[W * H * 3];
    memset(frame, 0, sizeof frame);
    const FaceRect face = {20, 12, 44, 36};
    float scores[2] = {-1.0f, -1.0f};

    expect(create(2) == 2, "QJFL_Create(2) makes two channels");
    expect(detect(1, frame, frame, W, H, &face, &face, 90, scores) == QJFL_LIVE, "a live face");
    expect(scores[0] == 1.0f, "colour score 1.0");
    expect(fabsf(scores[1] - 0.98174f) < 1e-4f, "black-and-white score 0.98174");
    expect(detect(1, frame, frame, W, H, &face, &face, 99, NULL) == QJFL_NOT_LIVE, "below the mark");
    expect(detect(2, frame, frame, W, H, &face, &face, 90, NULL) == QJFL_BAD_CHANNEL, "no channel 2");
    expect(release() == 2, "QJFL_Release reports two channels");
    expect(detect(0, frame, frame, W, H, &face, &face, 90, NULL) == QJFL_BAD_CHANNEL,
           "no channel after release");
    dlclose(library);
    return g_failures == 0 ? 0 : 1;
}
