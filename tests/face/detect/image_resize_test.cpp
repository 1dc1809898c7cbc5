// The two resamplers: the fixed-point colour shrink against a plain double-precision bilinear
// at the same sample points, and the corner-aligned grey resize.

#include "image_resize.h"
#include "test_images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <random>
#include <vector>

namespace quillet::detect {
namespace {

// Bilinear sampling at pixel centres in double precision, the pair of neighbours kept inside
// the image. The fixed-point weights are cut to 11 bits (the first neighbour's gains at most
// 255 / 2048 per axis) and the result is truncated, so the shrink lies within (ref - 1.25,
// ref + 0.25].
double ReferenceBgr(const std::vector<std::uint8_t>& src, int srcWidth, int srcHeight, int dstWidth,
                    int dstHeight, int x, int y, int k)
{
    const double sx = (x + 0.5) * srcWidth / dstWidth - 0.5;
    const double sy = (y + 0.5) * srcHeight / dstHeight - 0.5;
    const int ix = std::min(static_cast<int>(sx), srcWidth - 2);
    const int iy = std::min(static_cast<int>(sy), srcHeight - 2);
    const double fx = sx - static_cast<int>(sx);
    const double fy = sy - static_cast<int>(sy);
    auto p = [&](int row, int col) { return static_cast<double>(src[static_cast<std::size_t>((row * srcWidth + col) * 3 + k)]); };
    return p(iy, ix) * (1 - fx) * (1 - fy) + p(iy, ix + 1) * fx * (1 - fy) + p(iy + 1, ix) * (1 - fx) * fy +
           p(iy + 1, ix + 1) * fx * fy;
}

TEST(ResizeBgr24Bilinear, AveragesTheFourNeighboursAndTruncates)
{
    // 4 x 2 to 2 x 1: every output sits halfway between four pixels.
    const std::vector<std::uint8_t> src = {
        10, 0, 255, 20, 1, 255, 30, 2, 255, 41, 3, 255,
        50, 4, 255, 60, 5, 255, 70, 6, 255, 81, 8, 255,
    };
    std::vector<std::uint8_t> dst(6, 0xEE);
    ResizeBgr24Bilinear(src.data(), dst.data(), 4, 2, 2, 1);
    // (30 + 41 + 70 + 81) / 4 = 55.5 and (2 + 3 + 6 + 8) / 4 = 4.75 are cut, not rounded.
    EXPECT_EQ(dst, (std::vector<std::uint8_t>{35, 2, 255, 55, 4, 255}));
}

// One axis of the fixed-point rule for one destination coordinate: the first neighbour and the
// second's 11-bit weight. An enlargement holds the sample inside the source, and a sample at or
// beyond the last pixel takes that pixel whole.
void LiteralTap(int i, int srcSize, int dstSize, int* first, int* weight)
{
    double s = (i + 0.5) * srcSize / dstSize - 0.5;
    const bool enlarging = srcSize < dstSize;
    if (enlarging)
        s = std::clamp(s, 0.0, srcSize - 1.0);
    const int whole = static_cast<int>(s);
    *weight = static_cast<int>((s - whole) * 2048);
    *first = whole;
    if (whole + 1 >= srcSize) {
        *first = std::max(srcSize - 2, 0);
        if (enlarging)
            *weight = 2048;
    }
}

// The fixed-point rule written out term by term, one pixel at a time.
std::vector<std::uint8_t> LiteralFixedPoint(const std::vector<std::uint8_t>& src, int srcWidth, int srcHeight,
                                            int dstWidth, int dstHeight)
{
    std::vector<std::uint8_t> dst(static_cast<std::size_t>(dstWidth * dstHeight * 3));
    for (int y = 0; y < dstHeight; ++y)
        for (int x = 0; x < dstWidth; ++x) {
            int r = 0, fy = 0, c = 0, fx = 0;
            LiteralTap(y, srcHeight, dstHeight, &r, &fy);
            LiteralTap(x, srcWidth, dstWidth, &c, &fx);
            const int r1 = std::min(r + 1, srcHeight - 1), c1 = std::min(c + 1, srcWidth - 1);
            for (int k = 0; k < 3; ++k) {
                auto p = [&](int row, int col) { return static_cast<int>(src[static_cast<std::size_t>((row * srcWidth + col) * 3 + k)]); };
                const int sum = p(r, c) * (2048 - fx) * (2048 - fy) + p(r, c1) * fx * (2048 - fy) +
                                p(r1, c) * (2048 - fx) * fy + p(r1, c1) * fx * fy;
                dst[static_cast<std::size_t>((y * dstWidth + x) * 3 + k)] = static_cast<std::uint8_t>(sum >> 22);
            }
        }
    return dst;
}

struct SizeCase {
    int srcWidth, srcHeight, dstWidth, dstHeight;
};

std::ostream& operator<<(std::ostream& out, const SizeCase& c)
{
    return out << c.srcWidth << "x" << c.srcHeight << " to " << c.dstWidth << "x" << c.dstHeight;
}

// The detector's shrinks and enlargements as its placements make them, odd ratios, widths that
// are no multiple of 4 or of any vector width, one-pixel destinations and sources, sizes kept on
// one axis, then random shrinks and enlargements.
std::vector<SizeCase> ShrinkCases()
{
    std::vector<SizeCase> cases = {{640, 480, 296, 224}, {640, 480, 148, 112}, {1000, 500, 300, 150}, {97, 61, 32, 20},
                                   {51, 50, 4, 1}, {300, 300, 299, 299}, {64, 64, 60, 33}, {2, 2, 1, 1},
                                   {2, 9, 2, 4}, {9, 2, 4, 2}, {33, 17, 33, 5}, {1921, 1079, 320, 179},
                                   {37, 23, 13, 11}, {101, 77, 33, 25}, {517, 33, 173, 11}, {211, 101, 1, 1},
                                   {211, 101, 1, 50}, {211, 101, 70, 1}, {1, 40, 1, 13}, {40, 1, 13, 1},
                                   {1, 1, 1, 1}, {3, 3, 2, 2}, {17, 5, 16, 5}};
    for (const auto& [width, height] : {std::pair{1920, 1080}, {1280, 720}, {640, 480}, {320, 240}, {102, 126}, {70, 50}})
        for (const double canvas : {1.0, 2.0})
            for (const int side : {128, 256, 512}) {
                const Placement p = PlaceImage(width, height, canvas * std::max(width, height), side);
                if (p.width != width || p.height != height)
                    cases.push_back({width, height, p.width, p.height});
            }
    std::mt19937 random(3);
    std::uniform_int_distribution<int> srcSize(1, 400);
    for (int k = 0; k < 30; ++k) {
        const int w = srcSize(random), h = srcSize(random);
        cases.push_back({w, h, std::uniform_int_distribution<int>(1, w)(random),
                         std::uniform_int_distribution<int>(1, h)(random)});
    }
    std::uniform_int_distribution<int> smallSize(1, 40);
    for (int k = 0; k < 15; ++k) {
        const int w = smallSize(random), h = smallSize(random);
        cases.push_back({w, h, std::uniform_int_distribution<int>(w, 300)(random),
                         std::uniform_int_distribution<int>(h, 300)(random)});
    }
    return cases;
}

// The vector kernels where the processor has them, then the plain form.
class EitherKernel : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { UsePlainKernelsOnly(GetParam()); }
    void TearDown() override { UsePlainKernelsOnly(false); }
};

INSTANTIATE_TEST_SUITE_P(Kernels, EitherKernel, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Plain" : "Vector"; });

TEST_P(EitherKernel, ShrinkMatchesTheFixedPointRuleExactly)
{
    for (const SizeCase& c : ShrinkCases()) {
        const auto src = test::NoiseImage(static_cast<std::size_t>(c.srcWidth * c.srcHeight * 3), 11);
        std::vector<std::uint8_t> dst(static_cast<std::size_t>(c.dstWidth * c.dstHeight * 3));
        ResizeBgr24Bilinear(src.data(), dst.data(), c.srcWidth, c.srcHeight, c.dstWidth, c.dstHeight);
        EXPECT_EQ(dst, LiteralFixedPoint(src, c.srcWidth, c.srcHeight, c.dstWidth, c.dstHeight)) << c;
    }
}

// The planes the detector feeds its network are the rule's bytes less the means, from one
// shrinker that keeps its buffers across images of every size.
TEST_P(EitherKernel, ShrinkPlanesAreTheRuleBytesLessTheMeans)
{
    const float means[3] = {104.f, 117.f, 123.f};
    BgrShrinker shrinker;
    unsigned seed = 20;
    for (const SizeCase& c : ShrinkCases()) {
        const auto src = test::NoiseImage(static_cast<std::size_t>(c.srcWidth * c.srcHeight * 3), ++seed);
        const std::size_t pixels = static_cast<std::size_t>(c.dstWidth * c.dstHeight);
        std::vector<float> planes(3 * pixels, -1000.f);
        shrinker.toPlanes(src.data(), c.srcWidth, c.srcHeight, planes.data(), c.dstWidth, c.dstHeight, means);
        const auto bytes = LiteralFixedPoint(src, c.srcWidth, c.srcHeight, c.dstWidth, c.dstHeight);
        std::vector<float> expected(3 * pixels);
        for (std::size_t i = 0; i < pixels; ++i)
            for (std::size_t k = 0; k < 3; ++k)
                expected[k * pixels + i] = static_cast<float>(bytes[3 * i + k]) - means[k];
        ASSERT_EQ(planes, expected) << c;
        // The same shrinker gives the bytes too.
        std::vector<std::uint8_t> dst(3 * pixels);
        shrinker.toBytes(src.data(), c.srcWidth, c.srcHeight, dst.data(), c.dstWidth, c.dstHeight);
        ASSERT_EQ(dst, bytes) << c;
    }
}

TEST_P(EitherKernel, BgrToPlanesSplitsThePixelsLessTheMeans)
{
    const float means[3] = {104.f, 117.f, 123.f};
    // Counts around the vector widths, and a frame.
    for (const std::size_t pixels : {0, 1, 15, 16, 17, 31, 33, 47, 48, 49, 640 * 480 + 5}) {
        const auto bgr = test::NoiseImage(3 * pixels, static_cast<unsigned>(pixels));
        std::vector<float> planes(3 * pixels + 1, -1000.f);
        BgrToPlanes(bgr.data(), pixels, planes.data(), means);
        std::vector<float> expected(3 * pixels + 1, -1000.f);
        for (std::size_t i = 0; i < pixels; ++i)
            for (std::size_t k = 0; k < 3; ++k)
                expected[k * pixels + i] = static_cast<float>(bgr[3 * i + k]) - means[k];
        EXPECT_EQ(planes, expected) << pixels;
    }
}

TEST(ResizeBgr24Bilinear, FollowsAPlainBilinearWithinOneStep)
{
    const struct {
        int srcWidth, srcHeight, dstWidth, dstHeight;
    } cases[] = {{640, 480, 296, 224}, {1000, 500, 300, 150}, {97, 61, 32, 20}, {51, 50, 4, 1}, {300, 300, 299, 2}};
    for (const auto& c : cases) {
        const auto src = test::NoiseImage(static_cast<std::size_t>(c.srcWidth * c.srcHeight * 3), 7);
        std::vector<std::uint8_t> dst(static_cast<std::size_t>(c.dstWidth * c.dstHeight * 3));
        ResizeBgr24Bilinear(src.data(), dst.data(), c.srcWidth, c.srcHeight, c.dstWidth, c.dstHeight);
        int exact = 0, total = 0;
        for (int y = 0; y < c.dstHeight; ++y)
            for (int x = 0; x < c.dstWidth; ++x)
                for (int k = 0; k < 3; ++k) {
                    const double ref = ReferenceBgr(src, c.srcWidth, c.srcHeight, c.dstWidth, c.dstHeight, x, y, k);
                    const int got = dst[static_cast<std::size_t>((y * c.dstWidth + x) * 3 + k)];
                    ASSERT_LE(got, ref + 0.25) << c.srcWidth << "x" << c.srcHeight << " at " << x << "," << y;
                    ASSERT_GT(got, ref - 1.25) << c.srcWidth << "x" << c.srcHeight << " at " << x << "," << y;
                    exact += got == static_cast<int>(ref);
                    ++total;
                }
        // Truncation, not rounding: most values are the floor of the exact one.
        EXPECT_GT(exact, total * 9 / 10) << c.srcWidth << "x" << c.srcHeight;
    }
}

TEST(ResizeBgr24Bilinear, KeepsUniformColoursExactly)
{
    for (const std::uint8_t v : {0, 1, 128, 254, 255}) {
        const auto src = test::UniformBgr(123, 77, {v, static_cast<std::uint8_t>(255 - v), v});
        std::vector<std::uint8_t> dst(40 * 25 * 3);
        ResizeBgr24Bilinear(src.data(), dst.data(), 123, 77, 40, 25);
        EXPECT_EQ(dst, test::UniformBgr(40, 25, {v, static_cast<std::uint8_t>(255 - v), v})) << int(v);
    }
}

TEST(ResizeBgr24Bilinear, EnlargesWithTheEdgePixelsBeyondTheEdges)
{
    // Two columns, 0 and 200, made eight: the first two and the last two samples fall beyond
    // the edge pixels' centres and take those pixels; the rest blend them.
    const std::vector<std::uint8_t> src = {0, 0, 0, 200, 200, 200};
    std::vector<std::uint8_t> dst(8 * 3);
    ResizeBgr24Bilinear(src.data(), dst.data(), 2, 1, 8, 1);
    const int expected[] = {0, 0, 25, 75, 125, 175, 200, 200};
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(dst[static_cast<std::size_t>(x) * 3], expected[x]) << x;
    // A uniform image stays uniform, with no wrap at any edge.
    const auto grey = test::UniformBgr(3, 5, {17, 250, 0});
    std::vector<std::uint8_t> large(11 * 13 * 3);
    ResizeBgr24Bilinear(grey.data(), large.data(), 3, 5, 11, 13);
    EXPECT_EQ(large, test::UniformBgr(11, 13, {17, 250, 0}));
}

TEST(ResizeGray8Bilinear, IsCornerAligned)
{
    // 3 x 2 to 2 x 2: columns sample x = 0 and 1.5, the second between columns 1 and 2.
    const std::vector<std::uint8_t> src = {0, 100, 201, 10, 110, 211};
    std::vector<std::uint8_t> dst(4);
    ResizeGray8Bilinear(src.data(), dst.data(), 2, 2, 3, 2);
    EXPECT_EQ(dst, (std::vector<std::uint8_t>{0, 150, 10, 160}));

    // 4 x 1 to 2 x 1: the last column samples x = 2 exactly.
    const std::vector<std::uint8_t> row = {10, 20, 30, 40};
    std::vector<std::uint8_t> two(2);
    ResizeGray8Bilinear(row.data(), two.data(), 1, 1, 4, 2);
    EXPECT_EQ(two, (std::vector<std::uint8_t>{10, 30}));
}

TEST(ResizeGray8Bilinear, EqualSizesCopy)
{
    const auto src = test::NoiseImage(33 * 7, 3);
    std::vector<std::uint8_t> dst(src.size());
    ResizeGray8Bilinear(src.data(), dst.data(), 7, 7, 33, 33);
    EXPECT_EQ(dst, src);
}

TEST(ResizeGray8Bilinear, ShrinkingStaysWithinTheSource)
{
    // The shapes the sharpness measure asks for, including one-pixel sources.
    const struct {
        int srcWidth, srcHeight, dstWidth, dstHeight;
    } cases[] = {{160, 150, 80, 75}, {100, 300, 33, 100}, {2, 200, 1, 100}, {1, 200, 1, 100}, {500, 1, 80, 1}};
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> src(static_cast<std::size_t>(c.srcWidth * c.srcHeight), 77);
        std::vector<std::uint8_t> dst(static_cast<std::size_t>(c.dstWidth * c.dstHeight));
        ResizeGray8Bilinear(src.data(), dst.data(), c.srcHeight, c.dstHeight, c.srcWidth, c.dstWidth);
        EXPECT_EQ(dst, std::vector<std::uint8_t>(dst.size(), 77)) << c.srcWidth << "x" << c.srcHeight;
    }
}

} // namespace
} // namespace quillet::detect
