/*
 * Checks that Helper turns zv images into a QImage, BMP bytes and a QPixmap that all hold the same
 * picture. A pattern image gives every pixel and channel a value from its position, and
 * expectPattern compares each converted pixel back, reading zv channel 0 as blue and grey as equal
 * red, green and blue. The parameterised shapes cover grey and colour, with and without row
 * padding. The failure tests pass a four-channel image and a null one, and check that each output
 * keeps its earlier contents and that the log names the fault.
 */
#include "Helper.h"
#include "log_capture.hpp"
#include "Log.h"
#include "zv.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A zv image whose pixel (x, y), channel c holds a value unique enough to catch swapped,
// shifted or flipped rows.
ZvImage patternImage(int width, int height, int channels)
{
    const ZvSize size{width, height};
    ZvImage image = zvCreateImage(&size, channels, 0, -1, 0);
    // A failed creation returns null, so callers must ASSERT on it.
    if (!image)
        return nullptr;
    unsigned char *data = zvGetImageData(image);
    // Rows are addressed by stride, not by width * channels, so padding bytes stay unwritten and a
    // conversion that ignores the stride shows up as shifted rows.
    const int stride = zvGetImageProperty(image, ZV_IMAGE_STRIDE);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                data[y * stride + x * channels + c] = static_cast<unsigned char>(y * 37 + x * 11 + c * 70 + 5);
    return image;
}

unsigned char expected(int x, int y, int c)
{
    // Must stay the same formula as patternImage for the comparisons to hold.
    return static_cast<unsigned char>(y * 37 + x * 11 + c * 70 + 5);
}

// Checks every pixel of a converted picture against the pattern (blue, green, red channels).
void expectPattern(const QImage &image, int width, int height, int channels)
{
    ASSERT_EQ(image.width(), width);
    ASSERT_EQ(image.height(), height);
    // An ASSERT in this void helper returns at the first mismatch, instead of reporting every
    // pixel.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const QRgb pixel = image.pixel(x, y);
            // A grey channel value must appear alike in red, green and blue.
            if (channels == 1) {
                ASSERT_EQ(qRed(pixel), expected(x, y, 0)) << x << "," << y;
                ASSERT_EQ(qGreen(pixel), expected(x, y, 0));
                ASSERT_EQ(qBlue(pixel), expected(x, y, 0));
            } else {
                // zv channel 0 is blue and channel 2 is red, so the channels are in BGR order.
                ASSERT_EQ(qBlue(pixel), expected(x, y, 0)) << x << "," << y;
                ASSERT_EQ(qGreen(pixel), expected(x, y, 1)) << x << "," << y;
                ASSERT_EQ(qRed(pixel), expected(x, y, 2)) << x << "," << y;
            }
        }
    }
}

struct Shape {
    int width;
    int height;
    int channels;
};

class Conversion : public ::testing::TestWithParam<Shape> {};

TEST_P(Conversion, EveryPixelArrivesInPlaceWithTheTopRowOnTop)
{
    const Shape shape = GetParam();
    ZvImage image = patternImage(shape.width, shape.height, shape.channels);
    ASSERT_NE(image, nullptr);

    QImage converted;
    ASSERT_TRUE(Helper::zvImg2QImg(image, converted));
    if (shape.channels == 1) {
        // Grey becomes 8-bit indexed with a 256-entry grey palette, where entry i is (i, i, i).
        EXPECT_EQ(converted.format(), QImage::Format_Indexed8);
        ASSERT_EQ(converted.colorCount(), 256);
        EXPECT_EQ(converted.color(200), qRgb(200, 200, 200));
    }
    expectPattern(converted, shape.width, shape.height, shape.channels);

    // The stored bytes are a BMP that decodes to the same picture.
    QByteArray bytes;
    ASSERT_TRUE(Helper::zvImg2ByteArray(image, bytes));
    // "BM" is the BMP file signature.
    ASSERT_TRUE(bytes.startsWith("BM"));
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    // The reader detects the format from the bytes in the buffer; it has no file name to go by.
    EXPECT_EQ(reader.format(), "bmp");
    expectPattern(reader.read(), shape.width, shape.height, shape.channels);

    QPixmap pixmap;
    ASSERT_TRUE(Helper::zvImg2QPixmap(image, pixmap));
    expectPattern(pixmap.toImage(), shape.width, shape.height, shape.channels);

    zvReleaseImage(image);
}

INSTANTIATE_TEST_SUITE_P(OddAndEvenWidths, Conversion,
                         ::testing::Values(Shape{3, 2, 1},   // grey, stride 4
                                           Shape{1, 1, 1},   // grey, one pixel
                                           Shape{8, 3, 1},   // grey, no padding
                                           Shape{5, 4, 3},   // colour, stride 16
                                           Shape{1, 3, 3},   // colour, stride 4
                                           Shape{4, 2, 3},   // colour, no padding
                                           Shape{102, 126, 3}),
                         [](const ::testing::TestParamInfo<Shape> &info) {
                             // Gives test names such as grey3x2 or colour102x126.
                             const Shape &s = info.param;
                             return std::string(s.channels == 1 ? "grey" : "colour") + std::to_string(s.width) + "x"
                                    + std::to_string(s.height);
                         });

TEST(ConversionFailure, FourChannelsAreRefusedAndNothingIsTouched)
{
    LogCapture log;
    ZvImage image = patternImage(4, 4, 4);
    ASSERT_NE(image, nullptr);

    QImage converted(2, 2, QImage::Format_RGB32);
    // Filled red so an untouched output can be recognised.
    converted.fill(Qt::red);
    EXPECT_FALSE(Helper::zvImg2QImg(image, converted));
    EXPECT_EQ(converted.size(), QSize(2, 2));
    EXPECT_EQ(converted.pixel(0, 0), QColor(Qt::red).rgb());
    // The log must name both the function and the cause.
    EXPECT_NE(log.text().find("(Helper::zvImg2QImg)  channel is invalid!"), std::string::npos);

    // A failed conversion is a failure for the pixmap too, and leaves it as it was.
    QPixmap pixmap(7, 9);
    EXPECT_FALSE(Helper::zvImg2QPixmap(image, pixmap));
    EXPECT_EQ(pixmap.size(), QSize(7, 9));

    QByteArray bytes("kept");
    EXPECT_FALSE(Helper::zvImg2ByteArray(image, bytes));
    EXPECT_EQ(bytes, "kept");
    zvReleaseImage(image);
}

TEST(ConversionFailure, NullAndReleasedImages)
{
    LogCapture log;
    QPixmap pixmap(3, 3);
    // A null image is refused for a pixmap too, and the pixmap keeps its 3 x 3 size.
    EXPECT_FALSE(Helper::zvImg2QPixmap(nullptr, pixmap));
    EXPECT_EQ(log.text().find("zvGetImageData fail!"), std::string::npos); // no line for a null pixmap source
    EXPECT_EQ(pixmap.size(), QSize(3, 3));

    QImage converted;
    // A null source leaves the QImage null and logs the failed data fetch.
    EXPECT_FALSE(Helper::zvImg2QImg(nullptr, converted));
    EXPECT_TRUE(converted.isNull());
    EXPECT_NE(log.text().find("(Helper::zvImg2QImg)  zvGetImageData fail!"), std::string::npos);

    ZvImage image = patternImage(3, 3, 3);
    zvReleaseImage(image);
    QByteArray bytes("kept");
    EXPECT_FALSE(Helper::zvImg2ByteArray(image, bytes));
    EXPECT_EQ(bytes, "kept");
}

} // namespace
