/*
 * An outside program's view of libQJFaceImage.so: loaded with dlopen, its five functions looked
 * up by name, and their results and result codes checked on the built-in synthetic networks.
 * usage: qjfaceimage_dlopen_check <path of libQJFaceImage.so>
 */
#include "QJFaceImage.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Pointer types matching the library's exports; QJFI_Create and QJFI_Create_Ex share one
   signature. */
typedef int (*CreateFn)(short, int);
typedef int (*DetectFaceFn)(short, const unsigned char*, int, int, int, FaceRecord*, int, int);
typedef int (*DetectFaceByEyeFn)(short, const unsigned char*, int, int, int, int, int, int, FaceRecord*);
typedef int (*ReleaseFn)(void);

/* Count of failed checks; main returns 1 if it is above zero at the end. */
static int failures = 0;

static void expect_int(const char* what, int got, int expected)
{
    if (got != expected) {
        fprintf(stderr, "FAIL %s: got %d, expected %d\n", what, got, expected);
        ++failures;
    }
}

static void expect_rect(const char* what, const FaceRecord* r, int left, int top, int right, int bottom)
{
    if (r->left != left || r->top != top || r->right != right || r->bottom != bottom) {
        fprintf(stderr, "FAIL %s: got (%d, %d)-(%d, %d), expected (%d, %d)-(%d, %d)\n", what, r->left, r->top,
                r->right, r->bottom, left, top, right, bottom);
        ++failures;
    }
}

/* Packed three-byte B, G, R pixels, row after row with no padding; the caller frees the buffer. */
static unsigned char* uniform(int width, int height, unsigned char b, unsigned char g, unsigned char r)
{
    size_t n = (size_t)width * (size_t)height;
    unsigned char* image = malloc(n * 3);
    for (size_t i = 0; i < n; ++i) {
        image[3 * i] = b;
        image[3 * i + 1] = g;
        image[3 * i + 2] = r;
    }
    return image;
}

/* A missing export counts as a failure, so main stops before it would call through a null pointer. */
static void* symbol(void* library, const char* name)
{
    void* fn = dlsym(library, name);
    if (fn == NULL) {
        fprintf(stderr, "FAIL: no export %s\n", name);
        ++failures;
    }
    return fn;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s <libQJFaceImage.so>\n", argv[0]);
        return 2;
    }
    /* RTLD_NOW resolves every symbol at load time, so an unresolved dependency fails here rather
       than at the first call. */
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "FAIL: cannot load %s: %s\n", argv[1], dlerror());
        return 1;
    }
    CreateFn create = (CreateFn)symbol(library, "QJFI_Create");
    CreateFn createEx = (CreateFn)symbol(library, "QJFI_Create_Ex");
    DetectFaceFn detect = (DetectFaceFn)symbol(library, "QJFI_DetectFace");
    DetectFaceByEyeFn byEye = (DetectFaceByEyeFn)symbol(library, "QJFI_DetectFaceByEye");
    ReleaseFn release = (ReleaseFn)symbol(library, "QJFI_Release");
    if (failures > 0)
        return 1;

    unsigned char* red = uniform(320, 240, 0, 0, 255);
    unsigned char* grey = uniform(640, 480, 128, 128, 128);
    FaceRecord faces[4];
    /* The 0xAB fill lets the later memcmp checks show which record bytes the library wrote. */
    memset(faces, 0xAB, sizeof faces);

    /* Before any create, every channel index is refused. */
    expect_int("detect before create", detect(0, red, 24, 320, 240, faces, 4, 0), QJFI_ERR_CHANNEL);
    expect_int("release before create", release(), 0);
    /* The expected results show that the create functions return the number of channels, with 0
       and -3 both giving 1. */
    expect_int("create 0", create(0, 0), 1);
    expect_int("create -3", createEx(-3, 0), 1);
    expect_int("create 3", create(3, 0), 3);

    /* Valid channels run from 0 to count - 1, so channel 3 of 3 is out of range. */
    expect_int("channel 3 of 3", detect(3, red, 24, 320, 240, faces, 4, 0), QJFI_ERR_CHANNEL);
    expect_int("32 bits per pixel", detect(0, red, 32, 320, 240, faces, 4, 0), QJFI_ERR_IMAGE);
    expect_int("maxFaces 0", detect(0, red, 24, 320, 240, faces, 0, 0), QJFI_ERR_OUTPUT);
    /* A 40 x 40 image is accepted but yields zero faces. */
    expect_int("40 x 40", detect(0, red, 24, 40, 40, faces, 4, 0), 0);
    expect_int("by eye, channel -1", byEye(-1, grey, 640, 480, 100, 100, 160, 100, faces), QJFI_ERR_CHANNEL);
    expect_int("by eye, null image", byEye(0, NULL, 640, 480, 100, 100, 160, 100, faces), QJFI_ERR_IMAGE);
    expect_int("by eye, null face", byEye(0, grey, 640, 480, 100, 100, 160, 100, NULL), QJFI_ERR_OUTPUT);
    /* Eyes with the same x coordinate are refused as a geometry error. */
    expect_int("by eye, same x", byEye(0, grey, 640, 480, 100, 100, 100, 160, faces), QJFI_ERR_GEOMETRY);
    unsigned char untouched[sizeof faces];
    memset(untouched, 0xAB, sizeof untouched);
    /* The rejected calls and the call that found no face left every record byte untouched. */
    expect_int("records untouched by rejected calls", memcmp(faces, untouched, sizeof faces), 0);

    /* Red, letterboxed into the detector's square: box 0 (0.993) and box 3 (0.753, past the left
     * and bottom edges), larger first. */
    expect_int("faces in red", detect(2, red, 24, 320, 240, faces, 4, 128), 2);
    /* Letterboxed, box 0's square corners come back as (32, 8)-(176, 200), and box 3 is clamped to
       the image's left and bottom edges. */
    expect_rect("first red face", &faces[0], 32, 8, 176, 200);
    expect_rect("second red face", &faces[1], 0, 216, 64, 239);
    expect_int("landmark count", faces[0].facialData.landmarks.count, 25);
    expect_int("last landmark id", faces[1].facialData.landmarks.entries[24].id, 314);
    expect_int("sharpness of a uniform face", faces[0].sharpness, 0);
    /* Only two faces were found, so the third record keeps its fill. */
    expect_int("third record untouched", memcmp(&faces[2], untouched, sizeof(FaceRecord)), 0);
    /* From offset 308 of facialData, 204 bytes are expected to keep the 0xAB fill. */
    expect_int("spare bytes untouched", memcmp(faces[0].facialData.bytes + 308, untouched, 204), 0);

    /* Detection by eye fills one record and returns 1. */
    expect_int("face by eye", byEye(1, grey, 640, 480, 100, 100, 160, 100, &faces[0]), 1);
    expect_rect("face by eye", &faces[0], 49, 34, 211, 202);
    /* Grey 128: the landmarks keep their base places in the 172-pixel crop at (46, 56). */
    expect_int("left eye x (97.6)", faces[0].leftEye.x, 98);
    expect_int("left eye y (124.8)", faces[0].leftEye.y, 125);
    expect_int("right eye x (166.4)", faces[0].rightEye.x, 166);

    expect_int("release", release(), 0);
    /* After release no channels remain, so detect reports a channel error again. */
    expect_int("detect after release", detect(0, red, 24, 320, 240, faces, 4, 0), QJFI_ERR_CHANNEL);

    free(red);
    free(grey);
    dlclose(library);
    if (failures > 0) {
        fprintf(stderr, "%d checks failed\n", failures);
        return 1;
    }
    printf("libQJFaceImage.so: every check passed\n");
    return 0;
}
