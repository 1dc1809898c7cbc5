/*
 * Turns a zv image into a Qt image by writing its pixels into an in-memory BMP and letting Qt
 * decode that buffer. The pixmap and byte-array conversions both go through zvImg2QImg and only
 * add a step after it. All sizes are validated before any allocation, so a bad image ends in a
 * logged false rather than a crash.
 */
#include "Helper.h"

#include "Log.h"

#include <QBuffer>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace {

constexpr int kFileHeaderSize = 14;
constexpr int kInfoHeaderSize = 40;
// A full 256-entry palette of four bytes each, written only for one-channel images.
constexpr int kPaletteSize = 256 * 4;

void logError(const char *message)
{
    log_OutputEx(LOG_LEVEL_ERROR, "(%s)  %s\r\n", "Helper::zvImg2QImg", message);
}

void put16(unsigned char *at, uint16_t value)
{
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
}

void put32(unsigned char *at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

} // namespace

namespace Helper {

bool zvImg2QImg(ZvImage image, QImage &out)
{
    const unsigned char *data = zvGetImageData(image);
    if (!data) {
        logError("zvGetImageData fail!");
        return false;
    }
    const int stride = zvGetImageProperty(image, ZV_IMAGE_STRIDE);
    const int width = zvGetImageProperty(image, ZV_IMAGE_WIDTH);
    const int height = zvGetImageProperty(image, ZV_IMAGE_HEIGHT);
    const int channels = zvGetImageProperty(image, ZV_IMAGE_CHANNELS);
    if (channels != 1 && channels != 3) {
        logError("channel is invalid!");
        return false;
    }

    // Every size is checked in 64 bits before anything is allocated or copied: a row must hold
    // its pixels, and the whole BMP must fit the int length that decoding takes.
    const int64_t rowBytes = int64_t(width) * channels;
    // BMP rows are padded to a multiple of four bytes: 10 pixels of 3 channels give rowBytes 30
    // and bmpStride 32.
    const int64_t bmpStride = (rowBytes + 3) / 4 * 4;
    // 54 bytes for a colour image, 1078 for grey once the palette is added.
    const int headerSize = kFileHeaderSize + kInfoHeaderSize + (channels == 1 ? kPaletteSize : 0);
    const int64_t pixelBytes = bmpStride * height;
    if (width <= 0 || height <= 0 || stride < rowBytes
        || pixelBytes > std::numeric_limits<int32_t>::max() - headerSize) {
        logError("image size is invalid!");
        return false;
    }
    const int64_t total = pixelBytes + headerSize;

    // The nothrow form yields null instead of throwing, so a failed large allocation becomes a
    // logged false.
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[size_t(total)]);
    if (!buffer) {
        logError("create buf fail!");
        return false;
    }
    unsigned char *bmp = buffer.get();
    std::memset(bmp, 0, size_t(headerSize));
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(bmp + 2, uint32_t(total));
    put32(bmp + 10, uint32_t(headerSize));
    put32(bmp + 14, kInfoHeaderSize);
    put32(bmp + 18, uint32_t(width));
    put32(bmp + 22, uint32_t(-height)); // negative: rows stored top-down
    put16(bmp + 26, 1);
    put16(bmp + 28, uint16_t(channels * 8));
    if (channels == 1) {
        unsigned char *palette = bmp + kFileHeaderSize + kInfoHeaderSize;
        for (int i = 0; i < 256; ++i) {
            // Index i maps to grey level i, so each one-byte pixel reads as its own brightness.
            palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = static_cast<unsigned char>(i);
            palette[4 * i + 3] = 0;
        }
    }

    unsigned char *rows = bmp + headerSize;
    // One copy suffices only when the source rows have exactly BMP's layout.
    if (stride == bmpStride) {
        std::memcpy(rows, data, size_t(pixelBytes));
    } else {
        // Rows kept with wider padding than BMP's are copied one by one, so that the picture
        // does not shear.
        for (int y = 0; y < height; ++y) {
            // This loop handles any stride that differs from bmpStride; a stride of 30 with a
            // bmpStride of 32 gets two zero bytes at the end of each row.
            unsigned char *row = rows + bmpStride * y;
            std::memcpy(row, data + int64_t(stride) * y, size_t(rowBytes));
            std::memset(row + rowBytes, 0, size_t(bmpStride - rowBytes));
        }
    }

    // Decoding into a local means `out` is only assigned once the decode has succeeded.
    QImage converted;
    if (!converted.loadFromData(bmp, int(total))) {
        logError("create QImage fail!");
        return false;
    }
    out = converted;
    return true;
}

bool zvImg2QPixmap(ZvImage image, QPixmap &out)
{
    if (!image)
        return false;
    QImage converted;
    if (!zvImg2QImg(image, converted))
        return false;
    const QPixmap pixmap = QPixmap::fromImage(converted);
    if (pixmap.isNull())
        return false;
    out = pixmap;
    return true;
}

bool zvImg2ByteArray(ZvImage image, QByteArray &out)
{
    QImage converted;
    if (!zvImg2QImg(image, converted))
        return false;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The image is encoded again through a QBuffer, so the bytes come from Qt's BMP writer, not
    // from the buffer built above.
    if (!buffer.open(QIODevice::WriteOnly) || !converted.save(&buffer, "BMP"))
        return false;
    buffer.close();
    out = bytes;
    return true;
}

} // namespace Helper
