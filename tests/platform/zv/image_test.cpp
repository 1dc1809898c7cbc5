/*
 * Exercises the zv image handles: creation with padded rows, released and unknown handles, copying
 * across channel counts, bitmaps, saving and loading, concurrent saves, blending, resizing, text
 * and scripted face scores. The helper make builds an image from a size, a channel count and a
 * fill. The helper at finds a pixel's bytes from the image's own stride and channel count. Every
 * call answers 0 or a pointer on success and -1 or null on failure, and each test releases the
 * handles it made.
 */
#include "sim_fixture.hpp"
#include "zv.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

// The fill is passed through unchanged. Tests that pass 200, 255 or 7 read that value back, and
// the default -1 appears only where the contents do not matter.
ZvImage make(int width, int height, int channels, int fill = -1)
{
    const ZvSize size{width, height};
    return zvCreateImage(&size, channels, 0, fill, 0);
}

// Pixel (x, y) starts y * stride + x * channels bytes into the data, with no bounds check. For a
// 5-pixel, 3-channel image (stride 16), pixel (4, 2) is at 2 * 16 + 12 = 44.
unsigned char *at(ZvImage image, int x, int y)
{
    const int stride = zvGetImageProperty(image, ZV_IMAGE_STRIDE);
    const int channels = zvGetImageProperty(image, ZV_IMAGE_CHANNELS);
    return zvGetImageData(image) + y * stride + x * channels;
}

// The stride is width times channels rounded up to a multiple of four. So 5 * 1 = 5 becomes 8, 3 *
// 3 = 9 becomes 12, 102 * 3 = 306 becomes 308, and 3 * 4 = 12 stays 12.
TEST(ZvImage, RowsArePaddedToFourBytes)
{
    const struct {
        int width;
        int channels;
        int stride;
    } cases[] = {{3, 1, 4}, {4, 1, 4}, {5, 1, 8}, {1, 3, 4}, {3, 3, 12}, {5, 3, 16}, {102, 3, 308}, {3, 4, 12}};
    for (const auto &c : cases) {
        ZvImage image = make(c.width, 2, c.channels);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(zvGetImageProperty(image, ZV_IMAGE_WIDTH), c.width);
        EXPECT_EQ(zvGetImageProperty(image, ZV_IMAGE_HEIGHT), 2);
        EXPECT_EQ(zvGetImageProperty(image, ZV_IMAGE_CHANNELS), c.channels);
        EXPECT_EQ(zvGetImageProperty(image, ZV_IMAGE_STRIDE), c.stride) << c.width << "x" << c.channels;
        EXPECT_EQ(zvGetImageProperty(image, 5), -1);
        zvReleaseImage(image);
    }
}

// Releasing null succeeds but releasing twice fails. Every call on a released or made-up handle
// gives -1 or null.
TEST(ZvImage, ReleasedAndUnknownHandlesGiveTheErrorResult)
{
    ZvImage image = make(4, 4, 3);
    ASSERT_EQ(zvReleaseImage(image), 0);
    EXPECT_EQ(zvReleaseImage(image), -1);
    EXPECT_EQ(zvReleaseImage(nullptr), 0);
    EXPECT_EQ(zvGetImageData(image), nullptr);
    EXPECT_EQ(zvGetImageProperty(image, ZV_IMAGE_WIDTH), -1);
    const ZvSize size{2, 2};
    EXPECT_EQ(zvResizeImage(image, &size, 0), -1);
    EXPECT_EQ(zvSaveImage(image, "/tmp/never.png", 0), -1);
    ZvImage forged = reinterpret_cast<ZvImage>(0x12345678);
    EXPECT_EQ(zvGetImageData(forged), nullptr);
    EXPECT_EQ(zvCopyImage(forged, forged), -1);
    // Handles are never reused: a new image does not answer to the old handle.
    ZvImage next = make(4, 4, 3);
    EXPECT_NE(next, image);
    EXPECT_EQ(zvGetImageData(image), nullptr);
    zvReleaseImage(next);
}

// Width and height must be positive and not too large, and 2 channels is refused while 1, 3 and 4
// are accepted elsewhere. A null size is refused.
TEST(ZvImage, BadSizesAndChannelCountsMakeNoImage)
{
    EXPECT_EQ(make(0, 4, 3), nullptr);
    EXPECT_EQ(make(4, -1, 3), nullptr);
    EXPECT_EQ(make(4, 4, 2), nullptr);
    EXPECT_EQ(make(40000, 4, 3), nullptr);
    EXPECT_EQ(zvCreateImage(nullptr, 3, 0, -1, 0), nullptr);
}

// The destination comes first. Copying a grey image into a colour one of the same size puts the
// grey value, here 200, into each channel, while widths 4 and 3 do not match and are refused.
TEST(ZvImage, CopyConvertsChannelsAndRefusesOtherSizes)
{
    ZvImage grey = make(3, 2, 1, 200);
    ZvImage colour = make(3, 2, 3);
    ASSERT_EQ(zvCopyImage(colour, grey), 0);
    EXPECT_EQ(at(colour, 2, 1)[0], 200);
    EXPECT_EQ(at(colour, 2, 1)[2], 200);
    ZvImage other = make(4, 2, 3);
    EXPECT_EQ(zvCopyImage(other, grey), -1);
    zvReleaseImage(grey);
    zvReleaseImage(colour);
    zvReleaseImage(other);
}

// The 2 x 2, 24-bit bitmap has 6-byte rows, which the image pads to 8. Its second row, bytes 70 to
// 120, becomes y = 1, so pixel (0, 1) is 70, 80, 90 and pixel (1, 1) starts with 100.
TEST(ZvImage, FromABitmapCopiesItsPixels)
{
    unsigned char bgr[2 * 3 * 2] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    HBITMAP bitmap = winCreateBitmap(2, 2, 24, bgr, 6);
    ZvImage image = zvCreateImageFromDDB(bitmap, 0);
    DeleteObject(bitmap); // the image keeps its own copy
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(zvGetImageProperty(image, ZV_IMAGE_STRIDE), 8);
    EXPECT_EQ(at(image, 1, 1)[0], 100);
    EXPECT_EQ(at(image, 0, 1)[2], 90);
    EXPECT_EQ(zvCreateImageFromDDB(bitmap, 0), nullptr);
    zvReleaseImage(image);
}

// The format follows the extension in any letter case, and Qt's reader reports what was written. A
// .gif, a missing directory, a missing file and a non-picture all fail, and JPEG is lossy, so its
// red pixel is not checked.
TEST(ZvImage, SavesByExtensionAndLoadsBack)
{
    QTemporaryDir dir;
    ZvImage image = make(5, 3, 3);
    at(image, 4, 2)[2] = 255; // one red pixel in the corner
    const struct {
        const char *name;
        const char *format;
    } cases[] = {{"a.png", "png"}, {"b.PNG", "png"}, {"c.bmp", "bmp"}, {"d.jpg", "jpeg"}, {"e.JPEG", "jpeg"}};
    for (const auto &c : cases) {
        const QString path = dir.path() + "/" + c.name;
        ASSERT_EQ(zvSaveImage(image, path.toUtf8().constData(), 0), 0) << c.name;
        QImageReader reader(path);
        EXPECT_EQ(reader.format(), QByteArray(c.format)) << c.name;
        ZvImage loaded = zvLoadImage(path.toUtf8().constData(), 0);
        ASSERT_NE(loaded, nullptr) << c.name;
        EXPECT_EQ(zvGetImageProperty(loaded, ZV_IMAGE_WIDTH), 5);
        EXPECT_EQ(zvGetImageProperty(loaded, ZV_IMAGE_CHANNELS), 3);
        if (QByteArray(c.format) != "jpeg") {
            EXPECT_EQ(at(loaded, 4, 2)[2], 255) << c.name;
        }
        zvReleaseImage(loaded);
    }
    EXPECT_EQ(zvSaveImage(image, (dir.path() + "/f.gif").toUtf8().constData(), 0), -1);
    EXPECT_EQ(zvSaveImage(image, (dir.path() + "/none/g.png").toUtf8().constData(), 0), -1);
    EXPECT_EQ(zvLoadImage((dir.path() + "/missing.png").toUtf8().constData(), 0), nullptr);
    simtest::ScenarioDir files;
    files.write("broken.png", "not a picture");
    EXPECT_EQ(zvLoadImage(files.path("broken.png").toUtf8().constData(), 0), nullptr);
    zvReleaseImage(image);
}

TEST(ZvImage, SavesOfOnePathFromSeveralThreadsLeaveOneWholePicture)
{
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/page.bmp").toStdString();
    // Pictures of different colours; the file must end as exactly one of them.
    std::vector<ZvImage> images;
    for (int i = 0; i < 4; ++i)
        images.push_back(make(400, 300, 3, 40 + 50 * i));
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (ZvImage image : images) {
        threads.emplace_back([&, image] {
            for (int n = 0; n < 25; ++n)
                failures += zvSaveImage(image, path.c_str(), 0) != 0;
        });
    }
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(failures, 0);
    ZvImage saved = zvLoadImage(path.c_str(), 0);
    ASSERT_NE(saved, nullptr);
    const unsigned char first = at(saved, 0, 0)[0];
    bool uniform = true;
    for (int y = 0; y < 300 && uniform; ++y)
        for (int x = 0; x < 400 && uniform; ++x)
            uniform = at(saved, x, y)[0] == first;
    EXPECT_TRUE(uniform);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"page.bmp"});
    zvReleaseImage(saved);
    for (ZvImage image : images)
        zvReleaseImage(image);
}

// The 2 x 2 black source stretched over 30 x 40 from (10, 20) covers columns 10 to 39 and rows 20
// to 59. The pixels just past each edge stay 255, and the second area is cut to the page's 10 x 10
// corner.
TEST(ZvImage, BlendScalesTheWholeSourceAreaIntoTheDestinationArea)
{
    ZvImage page = make(100, 80, 3, 255);
    ZvImage source = make(2, 2, 1, 0); // black, grey channels
    const ZvRect to{10, 20, 30, 40};
    const ZvRect from{0, 0, 2, 2};
    ASSERT_EQ(zvBlendImage(page, &to, source, &from, 0, 0), 0);
    EXPECT_EQ(at(page, 10, 20)[0], 0);
    EXPECT_EQ(at(page, 39, 59)[1], 0);
    EXPECT_EQ(at(page, 40, 59)[1], 255);
    EXPECT_EQ(at(page, 39, 60)[1], 255);
    EXPECT_EQ(at(page, 9, 20)[1], 255);
    // An area reaching past the page is cut; an outlying source area is refused.
    const ZvRect past{90, 70, 30, 30};
    EXPECT_EQ(zvBlendImage(page, &past, source, &from, 0, 0), 0);
    EXPECT_EQ(at(page, 99, 79)[0], 0);
    const ZvRect outside{5, 5, 2, 2};
    EXPECT_EQ(zvBlendImage(page, &to, source, &outside, 0, 0), -1);
    const ZvRect empty{0, 0, 0, 10};
    EXPECT_EQ(zvBlendImage(page, &empty, source, &from, 0, 0), -1);
    zvReleaseImage(page);
    zvReleaseImage(source);
}

// The same handle takes the new size. A uniform 7 stays 7 at the far corner, and a refused size
// leaves the width at 102.
TEST(ZvImage, ResizeKeepsTheHandle)
{
    ZvImage image = make(10, 10, 3, 7);
    const ZvSize size{102, 126};
    ASSERT_EQ(zvResizeImage(image, &size, 0), 0);
    EXPECT_EQ(zvGetImageProperty(image, ZV_IMAGE_WIDTH), 102);
    EXPECT_EQ(zvGetImageProperty(image, ZV_IMAGE_STRIDE), 308);
    EXPECT_EQ(at(image, 101, 125)[0], 7);
    const ZvSize bad{0, 10};
    EXPECT_EQ(zvResizeImage(image, &bad, 0), -1);
    EXPECT_EQ(zvGetImageProperty(image, ZV_IMAGE_WIDTH), 102);
    zvReleaseImage(image);
}

TEST(ZvText, DrawsAtTheTopLeftCornerInTheFontsColour)
{
    ZvImage page = make(400, 200, 3, 255);
    HFONT font = CreateFontW(-57, 0, 0, 0, 900, 0, 0, 0, 0, 0, 0, 0, 0, L"DejaVu Sans");
    const ZvPoint point{100, 50};
    EXPECT_EQ(zvDrawText(page, font, &point, "HH", 0, 0, 0), -1); // no GUI application yet

    int argc = 1;
    char name[] = "test_zv";
    char *argv[] = {name, nullptr};
    // Qt needs argc and argv to outlive the application object; all three are locals of this test.
    QGuiApplication app(argc, argv);
    ASSERT_EQ(zvDrawText(page, font, &point, "HH", RGB(0, 0, 255), 0, 0), 0);
    // Ink only right of and below the point, and within one line's height of it.
    int inkLeft = 400, inkTop = 200, inkBottom = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 400; ++x) {
            const unsigned char *p = at(page, x, y);
            if (p[2] > 200 && p[0] < 100) { // red: text drawn in RGB(0,0,255) would be blue
                ADD_FAILURE() << "wrong colour at " << x << "," << y;
                return;
            }
            // RGB puts red in the low byte, so RGB(0, 0, 255) is blue, which these pixels hold in
            // byte 0.
            if (p[0] > 200 && p[2] < 100) {
                inkLeft = std::min(inkLeft, x);
                inkTop = std::min(inkTop, y);
                inkBottom = std::max(inkBottom, y);
            }
        }
    // Ink must begin within 15 pixels right of and 25 below the point, end within 70 below it, and
    // span more than 30 rows.
    EXPECT_GE(inkLeft, 100);
    EXPECT_LT(inkLeft, 115);
    EXPECT_GE(inkTop, 50);
    EXPECT_LT(inkTop, 50 + 25);
    EXPECT_LT(inkBottom, 50 + 70);
    EXPECT_GT(inkBottom - inkTop, 30); // capital H of a 57-pixel font
    const ZvPoint outside{1000, 1000};
    EXPECT_EQ(zvDrawText(page, font, &outside, "HH", 0, 0, 0), 0); // nothing to draw is no error
    DeleteObject(font);
    EXPECT_EQ(zvDrawText(page, font, &point, "HH", 0, 0, 0), -1);
    zvReleaseImage(page);
}

// The script repeats 85 and 40, so the third call starts again at 85. A null second image gives
// -1.
TEST(ZvFace, ComparisonIsScriptedAndChecksItsImages)
{
    simtest::ScenarioDir dir;
    ASSERT_EQ(dir.use(R"({"face": {"scores": {"sequence": [85, 40], "repeat": true}}})"), 0);
    ZvImage a = make(4, 4, 3);
    ZvImage b = make(4, 4, 3);
    EXPECT_EQ(zvDiscernFaceDetect(a, b), 85);
    EXPECT_EQ(zvDiscernFaceDetect(a, b), 40);
    EXPECT_EQ(zvDiscernFaceDetect(a, b), 85);
    EXPECT_EQ(zvDiscernFaceDetect(a, nullptr), -1);
    int rect[4];
    EXPECT_EQ(zvGetFaceRect(a, rect), -1);
    zvReleaseImage(a);
    zvReleaseImage(b);
}

} // namespace
