/*
 * A plain C program using zr as any caller would: it starts the reader named in the settings
 * file, reads the card on it and prints what it got, one line each:
 *     <index>=<field>      for fields 1 .. 15 and 21
 *     photo=<width>x<height>   or   photo=none
 * Exit status: 0 read, 2 no reader, 3 no card.
 */
#include "zr.h"

#include <stdio.h>

int main(void)
{
    static const int fields[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 21};
    char buffer[ZR_FIELD_BUFFER_SIZE];
    HBITMAP photo;
    int width = 0;
    int height = 0;

    if (zrInitIdCard() != 0) {
        fprintf(stderr, "read_card: no reader\n");
        return 2;
    }
    if (zrReadIdCard() != 0) {
        fprintf(stderr, "read_card: no card\n");
        zrDeinitIdCard();
        return 3;
    }
    for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i) {
        zrGetIdCardData(fields[i], buffer);
        printf("%d=%s\n", fields[i], buffer);
    }
    photo = zrGetIdCardImage(ZR_IMAGE_PHOTO);
    if (photo && winGetBitmapSize(photo, &width, &height))
        printf("photo=%dx%d\n", width, height);
    else
        printf("photo=none\n");
    if (photo)
        DeleteObject(photo);
    zrDeinitIdCard();
    return 0;
}
