// Conversion of images whose reported layout is hostile or unusual. The two zv calls the
// conversion reads are replaced here by a table of fake images, so that sizes no real camera
// gives can be reported without allocating them.
#include "Helper.h"
#include "zv.h"

#include <gtest/gtest.h>
#include <map>
#include <vector>

namespace {

struct FakeImage {
    std::vector<unsigned char> bytes;
    int width;
    int height;
    int channels;
    int stride;
};

std::map<ZvImage, FakeImage> &fakes()
{
    static std::map<ZvImage, FakeImage> table;
    return table;
}

ZvImage addFake(FakeImage fake)
{
    static char handles[64];
    static int next = 0;
    ZvImage handle = reinterpret_cast<ZvImage>(&handles[next++]);
    fakes()[handle] = std::move(fake);
    return handle;
}

} // namespace

extern "C" unsigned char *zvGetImageData(ZvImage image)
{
    auto it = fakes().find(image);
    return it == fakes().end() ? nullptr : it->second.bytes.data();
}

extern "C" int zvGetImageProperty(ZvImage image, int kind)
{
    auto it = fakes().find(image);
    if (it == fakes().end())
        return -1;
    switch (kind) {
    case ZV_IMAGE_WIDTH:
        return it->second.width;
    case ZV_IMAGE_HEIGHT:
        return it->second.height;
    case ZV_IMAGE_CHANNELS:
        return it->second.channels;
    case ZV_IMAGE_STRIDE:
        return it->second.stride;
    default:
        return -1;
    }
}

namespace {

TEST(HostileLayout, SizesThatCannotBeRealAreRefusedBeforeAnyCopy)
{
    const std::vector<FakeImage> cases = {
        {std::vector<unsigned char>(16), 40000, 40000, 3, 120000}, // 4.8 GB of rows
        {std::vector<unsigned char>(16), 30000, 30000, 3, 90000},  // wraps a 32-bit product
        {std::vector<unsigned char>(16), 3, 2, 3, 8},              // rows shorter than their pixels
        {std::vector<unsigned char>(16), 0, 2, 3, 4},
        {std::vector<unsigned char>(16), 2, -2, 1, 4},
        {std::vector<unsigned char>(16), 2, 2, 1, -4},
    };
    for (const FakeImage &fake : cases) {
        ZvImage image = addFake(fake);
        QImage out;
        EXPECT_FALSE(Helper::zvImg2QImg(image, out)) << fake.width << "x" << fake.height << " stride " << fake.stride;
        EXPECT_TRUE(out.isNull());
        QByteArray bytes("kept");
        EXPECT_FALSE(Helper::zvImg2ByteArray(image, bytes));
        EXPECT_EQ(bytes, "kept");
    }
}

TEST(HostileLayout, RowsWithWiderPaddingDoNotShear)
{
    // Three colour pixels per row kept 16 bytes apart, where a BMP row is 12.
    FakeImage fake{std::vector<unsigned char>(16 * 3, 0xEE), 3, 3, 3, 16};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            fake.bytes[size_t(y * 16 + x * 3 + 0)] = static_cast<unsigned char>(10 * y + x); // blue
            fake.bytes[size_t(y * 16 + x * 3 + 1)] = 100;
            fake.bytes[size_t(y * 16 + x * 3 + 2)] = 200;
        }
    QImage out;
    ASSERT_TRUE(Helper::zvImg2QImg(addFake(fake), out));
    ASSERT_EQ(out.size(), QSize(3, 3));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(out.pixel(x, y), qRgb(200, 100, 10 * y + x)) << x << "," << y;
}

} // namespace
