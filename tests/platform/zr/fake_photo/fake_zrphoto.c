/*
 * A stand-in for the chip-photo decoder a technician puts beside libzr.so. It "decodes" any
 * photo into a 102 x 126 picture of one colour: blue, green and red are the photo's first
 * three bytes, so a test can tell which photo it was given.
 *
 * $FAKE_ZRPHOTO makes it misbehave, read at each call:
 *   fail      returns 7
 *   wide      sets a width of 103
 *   empty     sets a width and height of 0 and returns 0
 * Built with FAKE_ZRPHOTO_WITHOUT_DECODE it exports no decoder at all.
 */
#include <stdlib.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

#ifndef FAKE_ZRPHOTO_WITHOUT_DECODE
EXPORT int zrPhotoDecode(const unsigned char *in, int inLen, unsigned char *bgr, int stride, int *width, int *height)
{
    const char *mode = getenv("FAKE_ZRPHOTO");
    if (!in || inLen < 3 || !bgr || stride < 3 * 102 || !width || !height)
        return 1;
    if (mode && strcmp(mode, "fail") == 0)
        return 7;
    if (mode && strcmp(mode, "empty") == 0) {
        *width = 0;
        *height = 0;
        return 0;
    }
    for (int y = 0; y < 126; ++y) {
        for (int x = 0; x < 102; ++x)
            memcpy(bgr + y * stride + 3 * x, in, 3);
    }
    *width = mode && strcmp(mode, "wide") == 0 ? 103 : 102;
    *height = 126;
    return 0;
}
#else
EXPORT int zrPhotoSomethingElse(void)
{
    return 0;
}
#endif
