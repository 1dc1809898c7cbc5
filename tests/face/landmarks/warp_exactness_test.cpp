// The alignment's fast paths against a plain per-pixel reference, byte for byte: the canvas
// warp over images of many sizes and row steps and over similarities of every angle, scale and
// placement (inside, across each border, far outside, not finite); the part patches and the
// feature alignment built on it.

#include "qjalign/alignment.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using namespace quillet::align;

// The warp as written down: every canvas pixel on its own, its sampling coordinate split into
// whole and fraction (not a number samples at 0, the coordinate held to +-2e9), the pair of
// neighbours clamped into the image, the four products summed in this order, v + 0.5 truncated
// and held to a byte.
void ReferenceWarp(const std::uint8_t* image, int width, int height, std::size_t stride, const Similarity& m,
                   std::uint8_t* canvas)
{
    auto split = [](float v, int* whole, float* fraction) {
        if (std::isnan(v))
            v = 0.0f;
        v = std::clamp(v, -2.0e9f, 2.0e9f);
        *whole = static_cast<int>(v);
        *fraction = v - static_cast<float>(*whole);
    };
    for (int i = 0; i < kCanvasSize; ++i) {
        for (int j = 0; j < kCanvasSize; ++j) {
            const float fi = static_cast<float>(i), fj = static_cast<float>(j);
            const float sx = m.a * fj - m.b * fi + m.tx;
            const float sy = m.b * fj + m.a * fi + m.ty;
            int ix, iy;
            float fx, fy;
            split(sx, &ix, &fx);
            split(sy, &iy, &fy);
            const int x0 = std::min(std::max(ix, 0), width - 2);
            const int y0 = std::min(std::max(iy, 0), height - 2);
            for (int c = 0; c < 3; ++c) {
                auto p = [&](int x, int y) { return image[std::size_t(y) * stride + 3 * std::size_t(x) + c]; };
                const float v = p(x0 + 1, y0) * fx * (1 - fy) + p(x0, y0) * (1 - fx) * (1 - fy) +
                                p(x0, y0 + 1) * (1 - fx) * fy + p(x0 + 1, y0 + 1) * fx * fy;
                const int rounded = static_cast<int>(static_cast<double>(v) + 0.5);
                canvas[(std::size_t(i) * kCanvasSize + j) * 3 + c] = std::uint8_t(std::clamp(rounded, 0, 255));
            }
        }
    }
}

// The part patch as written down: nearest canvas pixel clamped to the canvas, then the border.
std::vector<std::uint8_t> ReferencePatch(const std::uint8_t* canvas, int part)
{
    const PartRow& row = kPartTable[part];
    const Point centre = PartTemplates()[part][kCentrePoint];
    const int n = row.patchSize, h = n / 2;
    const float shift = static_cast<float>(row.scale) * row.offsetFactor;
    auto index = [](float v) { return static_cast<int>(std::clamp(v, 0.0f, float(kCanvasSize - 1))); };
    std::vector<std::uint8_t> patch(std::size_t(n) * n * 3);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const int cy = index(centre.y + float(i - h) + shift + 0.5f);
            const int cx = index(centre.x + float(j - h) + 0.0f + 0.5f);
            const bool blankRow = i < row.borderRows || i >= n - row.borderRows;
            const bool blankCol = j < row.borderCols || j >= n - row.borderCols;
            const bool blank = row.borderRows > 0 ? blankRow : (row.borderCols > 0 && blankCol);
            for (int c = 0; c < 3; ++c)
                patch[(std::size_t(i) * n + j) * 3 + c] =
                    blank ? 0 : canvas[(std::size_t(cy) * kCanvasSize + cx) * 3 + c];
        }
    return patch;
}

// Random bytes in rows of `stride` bytes; the padding holds random bytes too, so a read of it
// shows up as a difference.
std::vector<std::uint8_t> RandomImage(int width, int height, std::size_t stride, std::mt19937& random)
{
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<std::uint8_t> image(stride * std::size_t(height - 1) + std::size_t(width) * 3);
    for (std::uint8_t& v : image)
        v = std::uint8_t(byte(random));
    return image;
}

// A similarity of the given angle and scale that puts canvas point (80, 80) at (cx, cy).
Similarity Placed(float angle, float scale, float cx, float cy)
{
    const float a = scale * std::cos(angle), b = scale * std::sin(angle);
    return Similarity{a, b, cx - (a * 80.0f - b * 80.0f), cy - (b * 80.0f + a * 80.0f)};
}

// Similarities for an image of the given size: whole-pixel maps, maps with the canvas across each
// border and far outside, degenerate and non-finite ones, then random angles, scales and places.
std::vector<Similarity> SimilaritiesFor(int width, int height, std::mt19937& random)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float w = float(width), h = float(height);
    std::vector<Similarity> list = {
        {1, 0, 0, 0},
        {1, 0, 0.5f, 0.5f},
        {-1, 0, w - 1, h - 1},
        {0, 1, w - 1, 0},
        {2, 0, -7.25f, 3.5f},
        {0.5f, 0, w - 40.0f, h - 40.0f}, // past the right and bottom edges
        {0.75f, -0.2f, -30.0f, -20.0f},  // left of and above the image: extrapolated, saturated
        {0, 0, 0, 0},
        {0, 0, w - 1, h - 1},
        {1e-7f, 1e-7f, 1e30f, -1e30f},
        {3e9f, 0, 0, 0},
        {1, 0, inf, -inf},
        {nan, 0, 5, 5},
        {1, nan, 5, 5},
        {0, 0, nan, 3},
    };
    std::uniform_real_distribution<float> angle(-3.2f, 3.2f), scale(0.1f, 4.0f), u(-0.3f, 1.3f);
    for (int k = 0; k < 24; ++k)
        list.push_back(Placed(angle(random), scale(random), u(random) * w, u(random) * h));
    // Nearly axis-aligned maps, where sampling coordinates fall on or next to whole pixels.
    for (float a : {0.0f, 1e-4f, -1e-4f, 1.5707964f})
        list.push_back(Placed(a, 1.0f, w / 2, h / 2));
    return list;
}

struct ImageSize {
    int width;
    int height;
    int padding; // bytes at the end of every row
};

const ImageSize kSizes[] = {{2, 2, 0}, {3, 2, 5}, {2, 7, 1}, {10, 4, 0}, {17, 13, 3}, {161, 159, 0}, {640, 480, 7}};

TEST(WarpExactness, WholeCanvasEqualsTheReference)
{
    std::mt19937 random(2024);
    for (const ImageSize& size : kSizes) {
        const std::size_t stride = std::size_t(size.width) * 3 + std::size_t(size.padding);
        const std::vector<std::uint8_t> image = RandomImage(size.width, size.height, stride, random);
        for (const Similarity& m : SimilaritiesFor(size.width, size.height, random)) {
            SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " stride " << stride << ": a "
                                            << m.a << " b " << m.b << " tx " << m.tx << " ty " << m.ty);
            std::vector<std::uint8_t> expected(kCanvasBytes), canvas(kCanvasBytes, 0x5A);
            ReferenceWarp(image.data(), size.width, size.height, stride, m, expected.data());
            ASSERT_TRUE(WarpSimilarity(image.data(), size.width, size.height, stride, m, canvas.data()));
            ASSERT_EQ(std::memcmp(canvas.data(), expected.data(), kCanvasBytes), 0);
        }
    }
}

TEST(WarpExactness, SaturatedAndExtremeImagesEqualTheReference)
{
    // All black, all white and black-white stripes drive the blend to 0, to 255 and, outside the
    // image, beyond both.
    const int width = 23, height = 19;
    const std::size_t stride = std::size_t(width) * 3;
    std::vector<std::vector<std::uint8_t>> images = {std::vector<std::uint8_t>(stride * height, 0),
                                                     std::vector<std::uint8_t>(stride * height, 255)};
    std::vector<std::uint8_t> stripes(stride * height);
    for (std::size_t k = 0; k < stripes.size(); ++k)
        stripes[k] = ((k / 3 + k / stride) % 2) ? 255 : 0;
    images.push_back(stripes);
    std::mt19937 random(11);
    const std::vector<Similarity> similarities = SimilaritiesFor(width, height, random);
    for (const std::vector<std::uint8_t>& image : images)
        for (const Similarity& m : similarities) {
            std::vector<std::uint8_t> expected(kCanvasBytes), canvas(kCanvasBytes);
            ReferenceWarp(image.data(), width, height, stride, m, expected.data());
            ASSERT_TRUE(WarpSimilarity(image.data(), width, height, stride, m, canvas.data()));
            ASSERT_EQ(std::memcmp(canvas.data(), expected.data(), kCanvasBytes), 0)
                << "a " << m.a << " b " << m.b << " tx " << m.tx << " ty " << m.ty << " first byte " << int(image[0]);
        }
}

TEST(WarpExactness, RoundsAtTheHalfLikeTheReference)
{
    // One pixel of 1 and zeros around it: canvas (0, 0) blends it by (1 - fx)(1 - fy). With
    // fx = 0.5 and fy = 2^-24 that is the largest float below one half, which must round down,
    // though adding 0.5 to it in single precision would give exactly 1.
    struct Case {
        const char* what;
        float tx, ty;
        int expected;
    };
    const Case cases[] = {
        {"exactly a half rounds up", 0.5f, 0.0f, 1},
        {"just below a half rounds down", 0.5f, 5.9604645e-8f, 0},
        {"a whole pixel", 0.0f, 0.0f, 1},
    };
    const std::uint8_t image[12] = {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Similarity m{1, 0, c.tx, c.ty};
        std::vector<std::uint8_t> expected(kCanvasBytes), canvas(kCanvasBytes);
        ReferenceWarp(image, 2, 2, 6, m, expected.data());
        ASSERT_EQ(int(expected[0]), c.expected);
        ASSERT_TRUE(WarpSimilarity(image, 2, 2, 6, m, canvas.data()));
        EXPECT_EQ(int(canvas[0]), c.expected);
        EXPECT_EQ(std::memcmp(canvas.data(), expected.data(), kCanvasBytes), 0);
    }
}

// 25 points that put the part's anchors where the similarity maps its template anchors, the
// other points scattered (they do not enter the fit).
std::vector<float> PointsFor(int part, const Similarity& m, std::mt19937& random)
{
    std::uniform_real_distribution<float> anywhere(-50.0f, 700.0f);
    std::vector<float> points(50);
    for (float& v : points)
        v = anywhere(random);
    const auto& t = PartTemplates()[part];
    auto set = [&](int k, Point p) {
        points[2 * k] = m.a * p.x - m.b * p.y + m.tx;
        points[2 * k + 1] = m.b * p.x + m.a * p.y + m.ty;
    };
    set(16, t[0]);
    set(18, t[0]);
    set(19, t[1]);
    set(21, t[1]);
    set(15, t[15]);
    set(8, t[8]);
    return points;
}

TEST(WarpExactness, PartPatchesEqualTheReference)
{
    // Parts 1 and 33 are the ones in use; 14 (shifted, column border) and 34 (shifted down, so
    // clamped at the canvas bottom) cover the other shapes of the table.
    std::mt19937 random(99);
    for (const ImageSize& size : {kSizes[1], kSizes[4], kSizes[6]}) {
        const std::size_t stride = std::size_t(size.width) * 3 + std::size_t(size.padding);
        const std::vector<std::uint8_t> image = RandomImage(size.width, size.height, stride, random);
        for (const Similarity& m : SimilaritiesFor(size.width, size.height, random)) {
            std::vector<std::uint8_t> canvas(kCanvasBytes);
            for (int part : {kQualityPart, kFeaturePart, 14, 34}) {
                SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " part " << part << ": a "
                                                << m.a << " b " << m.b << " tx " << m.tx << " ty " << m.ty);
                const std::vector<float> points = PointsFor(part, m, random);
                const Similarity fit = EstimateSimilarity(part, AnchorsFromPoints(points.data()));
                ReferenceWarp(image.data(), size.width, size.height, stride, fit, canvas.data());
                const std::vector<std::uint8_t> expected = ReferencePatch(canvas.data(), part);
                std::vector<std::uint8_t> patch(expected.size(), 0x5A);
                ASSERT_TRUE(
                    BuildPartPatch(points.data(), image.data(), size.width, size.height, stride, part, patch.data()));
                ASSERT_EQ(patch, expected);

                // The float patch of the whole canvas holds the same values.
                std::vector<float> floats(expected.size(), -1.0f);
                ExtractPartPatch(canvas.data(), PartTemplates()[part][kCentrePoint], part, floats.data());
                ASSERT_TRUE(std::equal(floats.begin(), floats.end(), expected.begin()));
            }
        }
    }
}

TEST(WarpExactness, FeatureAlignmentEqualsTheReference)
{
    std::mt19937 random(5);
    const ImageSize size = kSizes[6];
    const std::size_t stride = std::size_t(size.width) * 3 + std::size_t(size.padding);
    const std::vector<std::uint8_t> bytes = RandomImage(size.width, size.height, stride, random);
    const cv::Mat image(size.height, size.width, CV_8UC3, const_cast<std::uint8_t*>(bytes.data()), stride);
    for (const Similarity& m : SimilaritiesFor(size.width, size.height, random)) {
        SCOPED_TRACE(testing::Message() << "a " << m.a << " b " << m.b << " tx " << m.tx << " ty " << m.ty);
        const std::vector<float> points = PointsFor(kFeaturePart, m, random);
        LandmarkTable table{};
        table.count = kPointCount;
        for (int k = 0; k < kPointCount; ++k)
            table.entries[k] = LandmarkEntry{kLandmarkIds[k], points[2 * k], points[2 * k + 1]};
        std::shuffle(std::begin(table.entries), std::end(table.entries), random);

        std::vector<std::uint8_t> canvas(kCanvasBytes);
        ReferenceWarp(bytes.data(), size.width, size.height, stride,
                      EstimateSimilarity(kFeaturePart, AnchorsFromPoints(points.data())), canvas.data());
        const std::vector<std::uint8_t> expected = ReferencePatch(canvas.data(), kFeaturePart);

        std::vector<cv::Mat> patches;
        ASSERT_EQ(AlignFace(table, image, 1, &patches), AlignStatus::Aligned);
        ASSERT_EQ(patches.size(), 2u);
        ASSERT_TRUE(patches[0].isContinuous());
        ASSERT_EQ(std::memcmp(patches[0].data, expected.data(), expected.size()), 0);
        cv::Mat mirrored;
        cv::flip(patches[0], mirrored, 1);
        ASSERT_EQ(cv::norm(patches[1], mirrored, cv::NORM_INF), 0);
    }
}

} // namespace
