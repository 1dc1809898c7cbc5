// Face alignment: templates, the similarity fit, the canvas warp, part patches and the feature
// alignment, with expectations worked out from the mean shape and part tables.

#include "qjalign/alignment.h"
#include "test_images.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

using namespace quillet::align;

// Checks eleven template anchors against values from the formula above, within 1e-3. The eye
// points sit symmetrically about x = 80: part 1 puts them at 80 ∓ 9, part 33 at 80 ∓ 19.5, so part
// 33's template is spread about 39 / 18 ≈ 2.17 times wider.
TEST(PartTemplates, PlaceTheAnchorsWhereTheTablesPutThem)
{
    // Which template point of which part to check, and the coordinates it is expected to have.
    struct Case {
        int part;
        int point;
        float x;
        float y;
    };
    // (mean shape - (80, 55)) * scale / 50 + (80, 55); points 0 and 1 take the x of the mean of
    // their eye corners.
    const Case cases[] = {
        {1, 0, 71.0f, 54.7660f},    {1, 1, 89.0f, 54.7654f},    {1, 6, 79.9376f, 53.5806f},
        {1, 8, 79.9527f, 71.6147f}, {1, 15, 79.9471f, 67.6229f}, {33, 0, 60.5f, 54.4929f},
        {33, 1, 99.5f, 54.4918f},   {33, 6, 79.8649f, 51.9246f}, {33, 15, 79.8853f, 82.3496f},
        {0, 6, 79.9584f, 54.0537f}, {14, 6, 79.9480f, 53.8172f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "part " << c.part << " point " << c.point);
        // PartTemplates() is indexed first by part, then by point within that part's template.
        EXPECT_NEAR(PartTemplates()[c.part][c.point].x, c.x, 1e-3);
        EXPECT_NEAR(PartTemplates()[c.part][c.point].y, c.y, 1e-3);
    }
}

// Compares byte for byte with memcmp, so a float that differs only in its last bit also fails, not
// just visibly different anchors.
TEST(PartTemplates, BuildingAgainGivesTheSameTable)
{
    PartTemplateTable built{};
    BuildPartTemplates(&built);
    EXPECT_EQ(std::memcmp(&built, &PartTemplates(), sizeof built), 0);
}

// Only points 16, 18, 19, 21, 15 and 8 are set; the rest stay 0. Left is the mean of 16 and 18:
// ((10+30)/2, (20+44)/2) = (20, 32). Right is the mean of 19 and 21: (110, 23). Nose is point 15
// and centre is point 8, each taken as is.
TEST(Anchors, ComeFromTheEyeCornersNoseAndCentre)
{
    float points[50] = {};
    auto set = [&](int k, float x, float y) {
        points[2 * k] = x;
        points[2 * k + 1] = y;
    };
    set(16, 10, 20);
    set(18, 30, 44);
    set(19, 100, 21);
    set(21, 120, 25);
    set(15, 65, 70);
    set(8, 66, 90);
    const Anchors a = AnchorsFromPoints(points);
    EXPECT_FLOAT_EQ(a.left.x, 20);
    EXPECT_FLOAT_EQ(a.left.y, 32);
    EXPECT_FLOAT_EQ(a.right.x, 110);
    EXPECT_FLOAT_EQ(a.right.y, 23);
    EXPECT_FLOAT_EQ(a.nose.x, 65);
    EXPECT_FLOAT_EQ(a.nose.y, 70);
    EXPECT_FLOAT_EQ(a.centre.x, 66);
    EXPECT_FLOAT_EQ(a.centre.y, 90);
}

// Applies the similarity as the matrix [a −b; b a] plus (tx, ty): a rotation with uniform scale,
// then a shift.
Point Apply(const Similarity& m, Point p)
{
    return Point{m.a * p.x - m.b * p.y + m.tx, m.b * p.x + m.a * p.y + m.ty};
}

// Anchors that the similarity maps the part's template anchors onto exactly.
Anchors MappedAnchors(int part, const Similarity& m)
{
    const auto& t = PartTemplates()[part];
    // Template points 0, 1, 15 and 8 supply left, right, nose and centre, in the order Anchors is
    // built.
    return Anchors{Apply(m, t[0]), Apply(m, t[1]), Apply(m, t[15]), Apply(m, t[8])};
}

// 25 points whose anchors are the part's template anchors mapped by the similarity.
std::vector<float> MappedPoints(int part, const Similarity& m)
{
    // Each eye anchor goes into both of its corner points, so the corner mean that
    // AnchorsFromPoints takes gives back the anchor exactly; the other 19 points stay 0.
    const Anchors a = MappedAnchors(part, m);
    std::vector<float> points(50, 0.0f);
    auto set = [&](int k, Point p) {
        points[2 * k] = p.x;
        points[2 * k + 1] = p.y;
    };
    set(16, a.left);
    set(18, a.left);
    set(19, a.right);
    set(21, a.right);
    set(15, a.nose);
    set(8, a.centre);
    return points;
}

// The cases are identity, scale 2 with a shift, half scale, 30 degrees (0.5235988 rad) at scale
// 1.5, a quarter turn and a half turn, each fitted on both parts. The translation gets a looser
// tolerance (2e-2) than the matrix terms (1e-4).
TEST(EstimateSimilarity, RecoversAnExactSimilarity)
{
    const float c = std::cos(0.5235988f) * 1.5f, s = std::sin(0.5235988f) * 1.5f;
    const Similarity cases[] = {
        {1, 0, 0, 0}, {2, 0, -15, 7.5f}, {0.5f, 0, 100, 40}, {c, s, 12, -8}, {0, 1, 200, 0}, {-1, 0, 159, 159},
    };
    for (int part : {kQualityPart, kFeaturePart}) {
        for (const Similarity& m : cases) {
            SCOPED_TRACE(testing::Message() << "part " << part << " a " << m.a << " b " << m.b << " tx " << m.tx
                                            << " ty " << m.ty);
            const Similarity fit = EstimateSimilarity(part, MappedAnchors(part, m));
            EXPECT_NEAR(fit.a, m.a, 1e-4);
            EXPECT_NEAR(fit.b, m.b, 1e-4);
            EXPECT_NEAR(fit.tx, m.tx, 2e-2);
            EXPECT_NEAR(fit.ty, m.ty, 2e-2);
        }
    }
}

// A 10 x 4 image: blue 15x + y, green 100 + 10y, red 255 - 25x.
cv::Mat SmallImage()
{
    // Worked values: pixel (x 3, y 2) is blue 45+2 = 47, green 120, red 255−75 = 180, which the
    // first warp case expects under the identity.
    cv::Mat image(4, 10, CV_8UC3);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 10; ++x)
            image.at<cv::Vec3b>(y, x) = cv::Vec3b(std::uint8_t(15 * x + y), std::uint8_t(100 + 10 * y),
                                                  std::uint8_t(255 - 25 * x));
    return image;
}

// The image in rows of stride bytes, the padding filled with a value no pixel has.
std::vector<std::uint8_t> Padded(const cv::Mat& image, std::size_t stride)
{
    // Padding bytes are 0xEE (238), a value no pixel of SmallImage has, so a warp that reads
    // padding shows a wrong colour.
    std::vector<std::uint8_t> bytes(stride * image.rows, 0xEE);
    for (int y = 0; y < image.rows; ++y)
        std::memcpy(bytes.data() + y * stride, image.ptr(y), std::size_t(image.cols) * 3);
    return bytes;
}

TEST(WarpSimilarity, SamplesBilinearlyAndBlendsOrExtrapolatesAtTheEdges)
{
    struct Case {
        const char* what;
        Similarity m;
        int row;
        int col;
        int b, g, r;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"inside, whole pixel", {1, 0, 0, 0}, 2, 3, 47, 120, 180},
        {"inside, halves round upward", {1, 0, 0.5f, 0}, 0, 0, 8, 100, 243},
        {"inside, both fractions", {1, 0, 0.25f, 0.5f}, 1, 2, 35, 115, 199},
        {"past the right edge: last two columns by the fraction", {1, 0, 3.25f, 0}, 0, 9, 124, 100, 49},
        {"past the bottom: last two rows by the fraction", {1, 0, 0, 3.5f}, 2, 0, 3, 125, 255},
        {"above: first two rows extrapolated", {1, 0, 0, -1.5f}, 0, 0, 0, 95, 255},
        {"left: extrapolated below 0 saturates at 0, above 255 at 255", {1, 0, -2.5f, 0}, 0, 0, 0, 100, 255},
        {"far away on both axes", {0, 0, 1e30f, -1e30f}, 5, 5, 120, 100, 55},
        {"not a number samples the first pixel", {0, 0, nan, nan}, 0, 0, 0, 100, 255},
    };
    const cv::Mat image = SmallImage();
    // Stride 30 is the tight 10 × 3; stride 37 adds 7 padding bytes per row, so the warp must step
    // rows by the stride, not by width × 3.
    for (std::size_t stride : {std::size_t(30), std::size_t(37)}) {
        const std::vector<std::uint8_t> bytes = Padded(image, stride);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", stride " << stride);
            // The canvas is prefilled with 0x5A so that the checked pixel must have been written
            // by the warp.
            std::vector<std::uint8_t> canvas(kCanvasBytes, 0x5A);
            ASSERT_TRUE(WarpSimilarity(bytes.data(), 10, 4, stride, c.m, canvas.data()));
            // The canvas is kCanvasSize × kCanvasSize pixels of 3 bytes, row after row.
            const std::uint8_t* px = canvas.data() + (std::size_t(c.row) * kCanvasSize + c.col) * 3;
            EXPECT_EQ(int(px[0]), c.b);
            EXPECT_EQ(int(px[1]), c.g);
            EXPECT_EQ(int(px[2]), c.r);
        }
    }
}

// Integer coefficients make every canvas pixel land exactly on an image pixel, so no blending
// happens and every byte must match the source pixel.
TEST(WarpSimilarity, WholePixelMapsCopyTheImage)
{
    struct Case {
        const char* what;
        Similarity m;
    };
    const Case cases[] = {
        {"identity", {1, 0, 0, 0}},
        {"shift", {1, 0, 5, 7}},
        {"scale 2", {2, 0, 1, 3}},
        {"quarter turn", {0, 1, 159, 0}},
        {"half turn", {-1, 0, 159, 159}},
    };
    const cv::Mat image = qjtest::CoordinateImage(330, 330);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> canvas(kCanvasBytes);
        ASSERT_TRUE(WarpSimilarity(image.ptr(), image.cols, image.rows, image.step[0], c.m, canvas.data()));
        int mismatches = 0;
        for (int i = 0; i < kCanvasSize; ++i) {
            for (int j = 0; j < kCanvasSize; ++j) {
                // Same mapping as Apply with (j, i) as (x, y). The results are whole numbers, so
                // the int conversion loses nothing.
                const int x = int(c.m.a * j - c.m.b * i + c.m.tx);
                const int y = int(c.m.b * j + c.m.a * i + c.m.ty);
                const cv::Vec3b expected = qjtest::CoordinatePixel(x, y);
                const std::uint8_t* px = canvas.data() + (std::size_t(i) * kCanvasSize + j) * 3;
                mismatches += px[0] != expected[0] || px[1] != expected[1] || px[2] != expected[2];
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

// A width or height of 1, a zero size and a null image are refused, and the canvas keeps its 0x5A
// fill; 2 × 2 is accepted.
TEST(WarpSimilarity, RefusesImagesTheSamplingCannotServe)
{
    const std::vector<std::uint8_t> image(3 * 10 * 10, 7);
    std::vector<std::uint8_t> canvas(kCanvasBytes, 0x5A);
    const Similarity identity{1, 0, 0, 0};
    EXPECT_FALSE(WarpSimilarity(image.data(), 1, 10, 30, identity, canvas.data()));
    EXPECT_FALSE(WarpSimilarity(image.data(), 10, 1, 30, identity, canvas.data()));
    EXPECT_FALSE(WarpSimilarity(image.data(), 0, 0, 0, identity, canvas.data()));
    EXPECT_FALSE(WarpSimilarity(nullptr, 10, 10, 30, identity, canvas.data()));
    EXPECT_TRUE(std::all_of(canvas.begin(), canvas.end(), [](std::uint8_t v) { return v == 0x5A; }));
    EXPECT_TRUE(WarpSimilarity(image.data(), 2, 2, 30, identity, canvas.data()));
}

// A canvas whose pixel (row, col) holds (col, row, 200).
std::vector<std::uint8_t> CoordinateCanvas()
{
    std::vector<std::uint8_t> canvas(kCanvasBytes);
    for (int r = 0; r < kCanvasSize; ++r)
        for (int c = 0; c < kCanvasSize; ++c) {
            std::uint8_t* px = canvas.data() + (std::size_t(r) * kCanvasSize + c) * 3;
            // Blue holds the column and green the row, so each canvas pixel tells where it came
            // from.
            px[0] = std::uint8_t(c);
            px[1] = std::uint8_t(r);
            px[2] = 200;
        }
    return canvas;
}

// The patch is prefilled with −1, a value neither a copied pixel nor a blank can have. Example:
// part 1 is 55 wide, so canvas rows run 27..81 and columns 53..107; patch rows 0–3 and 51–54 must
// be zero in all channels.
TEST(ExtractPartPatch, CutsAroundPointSixWithShiftClampAndBorders)
{
    struct Case {
        int part;
        int size;
        int rowOffset; // canvas row = max(0, patch row + rowOffset)
        int colOffset; // canvas column = patch column + colOffset
        int blankRows; // at the top and at the bottom
        int blankCols; // at the left and at the right
    };
    const Case cases[] = {
        {1, 55, 27, 53, 4, 0},   // quality patch: canvas rows 27..81, columns 53..107
        {33, 120, -8, 20, 0, 0}, // feature patch: rows 0..8 all repeat canvas row 0
        {14, 47, 16, 57, 0, 3},  // shifted 15 rows up, three columns blanked each side
        {34, 120, 13, 20, 0, 0}, // shifted 23 rows down
    };
    const std::vector<std::uint8_t> canvas = CoordinateCanvas();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "part " << c.part);
        ASSERT_EQ(PatchSize(c.part), c.size);
        std::vector<float> patch(std::size_t(c.size) * c.size * 3, -1.0f);
        // The cut is placed around the template's centre point of that part.
        ExtractPartPatch(canvas.data(), PartTemplates()[c.part][kCentrePoint], c.part, patch.data());
        int mismatches = 0;
        for (int i = 0; i < c.size; ++i) {
            for (int j = 0; j < c.size; ++j) {
                const float* px = patch.data() + (std::size_t(i) * c.size + j) * 3;
                const bool blank = i < c.blankRows || i >= c.size - c.blankRows || j < c.blankCols ||
                                   j >= c.size - c.blankCols;
                const float col = blank ? 0.0f : float(j + c.colOffset);
                const float row = blank ? 0.0f : float(std::max(0, i + c.rowOffset));
                const float red = blank ? 0.0f : 200.0f;
                mismatches += px[0] != col || px[1] != row || px[2] != red;
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

// The quality patch reads canvas row 27+i and column 53+j. The similarity {2, 0, 30, 20} then maps
// these to image coordinates, so patch (4, 0) must equal image pixel (2·53+30, 2·31+20) = (136,
// 82). The four rows at the top and at the bottom stay black.
TEST(BuildPartPatch, QualityPatchIsAScaledShiftedViewOfTheImage)
{
    const cv::Mat image = qjtest::CoordinateImage(400, 380);
    const std::vector<float> points = MappedPoints(kQualityPart, Similarity{2, 0, 30, 20});
    std::vector<std::uint8_t> patch(55 * 55 * 3, 0x5A);
    ASSERT_TRUE(BuildPartPatch(points.data(), image.ptr(), image.cols, image.rows, image.step[0], kQualityPart,
                               patch.data()));
    int mismatches = 0;
    for (int i = 0; i < 55; ++i) {
        for (int j = 0; j < 55; ++j) {
            const std::uint8_t* px = patch.data() + (std::size_t(i) * 55 + j) * 3;
            cv::Vec3b expected(0, 0, 0);
            if (i >= 4 && i < 51)
                expected = qjtest::CoordinatePixel(2 * (53 + j) + 30, 2 * (27 + i) + 20);
            mismatches += px[0] != expected[0] || px[1] != expected[1] || px[2] != expected[2];
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(BuildPartPatch, EqualsTheWholeCanvasWarpThenThePatch)
{
    // The patch samples only the canvas pixels it reads; the result must not change by it.
    const cv::Mat image = qjtest::CoordinateImage(300, 260);
    // Parts 14 and 34 add the shifted and border-blanked cases to the quality and feature parts.
    // The similarity is non-integral, so the bilinear rounding is exercised.
    for (int part : {kQualityPart, kFeaturePart, 14, 34}) {
        SCOPED_TRACE(testing::Message() << "part " << part);
        const std::vector<float> points = MappedPoints(part, Similarity{1.37f, 0.29f, 35.5f, -12.25f});
        std::vector<std::uint8_t> canvas(kCanvasBytes);
        ASSERT_TRUE(WarpSimilarity(image.ptr(), image.cols, image.rows, image.step[0],
                                   EstimateSimilarity(part, AnchorsFromPoints(points.data())), canvas.data()));
        const std::size_t n = std::size_t(PatchSize(part));
        std::vector<float> floats(n * n * 3);
        ExtractPartPatch(canvas.data(), PartTemplates()[part][kCentrePoint], part, floats.data());
        std::vector<std::uint8_t> patch(n * n * 3);
        ASSERT_TRUE(BuildPartPatch(points.data(), image.ptr(), image.cols, image.rows, image.step[0], part,
                                   patch.data()));
        // Compares bytes with floats by value, so the float patch must hold whole values equal to
        // each byte.
        EXPECT_TRUE(std::equal(patch.begin(), patch.end(), floats.begin()));
    }
}

TEST(BuildPartPatch, LeavesThePatchAloneForATooSmallImage)
{
    const std::vector<std::uint8_t> image(3, 9);
    const std::vector<float> points = MappedPoints(kQualityPart, Similarity{1, 0, 0, 0});
    std::vector<std::uint8_t> patch(55 * 55 * 3, 0x5A);
    // A 1 × 1 image is refused before anything is written, so the patch keeps its 0x5A fill.
    EXPECT_FALSE(BuildPartPatch(points.data(), image.data(), 1, 1, 3, kQualityPart, patch.data()));
    EXPECT_TRUE(std::all_of(patch.begin(), patch.end(), [](std::uint8_t v) { return v == 0x5A; }));
}

// A landmark table whose points map template part 33 by the similarity, entries shuffled.
LandmarkTable FeatureLandmarks(const Similarity& m)
{
    const std::vector<float> points = MappedPoints(kFeaturePart, m);
    LandmarkTable table{};
    table.count = kPointCount;
    for (int k = 0; k < kPointCount; ++k)
        table.entries[k] = LandmarkEntry{kLandmarkIds[k], points[2 * k], points[2 * k + 1]};
    // The shuffle uses a fixed seed, so the order differs from the id order but stays the same on
    // every run. The alignment must therefore find points by id, not by position.
    std::mt19937 random(7);
    std::shuffle(std::begin(table.entries), std::end(table.entries), random);
    return table;
}

// Expected pixel: canvas column 20+j and row max(0, i−8), the feature-part offsets, mapped by
// scale 2 and shift (10, 5).
TEST(AlignFace, FeaturePatchIsAScaledShiftedViewOfTheImage)
{
    const cv::Mat image = qjtest::CoordinateImage(300, 240);
    std::vector<cv::Mat> patches;
    ASSERT_EQ(AlignFace(FeatureLandmarks(Similarity{2, 0, 10, 5}), image, 0, &patches), AlignStatus::Aligned);
    ASSERT_EQ(patches.size(), 1u);
    const cv::Mat& patch = patches[0];
    ASSERT_EQ(patch.type(), CV_8UC3);
    ASSERT_EQ(patch.rows, 120);
    ASSERT_EQ(patch.cols, 120);
    int mismatches = 0;
    for (int i = 0; i < 120; ++i)
        for (int j = 0; j < 120; ++j)
            mismatches += patch.at<cv::Vec3b>(i, j) !=
                          qjtest::CoordinatePixel(2 * (20 + j) + 10, 2 * std::max(0, i - 8) + 5);
    EXPECT_EQ(mismatches, 0);
}

// Passing 1 adds a second patch whose column j equals column 119−j of the first.
TEST(AlignFace, MirrorAddsTheLeftRightMirrorImage)
{
    const cv::Mat image = qjtest::CoordinateImage(300, 240);
    std::vector<cv::Mat> patches;
    ASSERT_EQ(AlignFace(FeatureLandmarks(Similarity{1.5f, 0.2f, 10, 5}), image, 1, &patches), AlignStatus::Aligned);
    ASSERT_EQ(patches.size(), 2u);
    int mismatches = 0;
    for (int i = 0; i < 120; ++i)
        for (int j = 0; j < 120; ++j)
            mismatches += patches[1].at<cv::Vec3b>(i, j) != patches[0].at<cv::Vec3b>(i, 119 - j);
    EXPECT_EQ(mismatches, 0);
}

bool SamePixels(const cv::Mat& a, const cv::Mat& b)
{
    // The size and type are checked first because cv::norm needs matching arrays. A zero infinity
    // norm then means every element is equal.
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

TEST(AlignFace, IgnoresExtraIdsAndFollowsTheRowStep)
{
    const cv::Mat image = qjtest::CoordinateImage(300, 240);
    const LandmarkTable landmarks = FeatureLandmarks(Similarity{1.2f, -0.1f, 40, 30});
    std::vector<cv::Mat> plain;
    ASSERT_EQ(AlignFace(landmarks, image, 0, &plain), AlignStatus::Aligned);

    // The same list with the four ids some records carry in between.
    std::vector<LandmarkEntry> entries(landmarks.entries, landmarks.entries + kPointCount);
    // Ids 240, 315, 241 and 316 are added with far-off coordinates. The patch must match pixel for
    // pixel, so they have to be dropped rather than used.
    entries.insert(entries.begin() + 3, LandmarkEntry{240, -500, 900});
    entries.insert(entries.begin() + 10, LandmarkEntry{315, 1e9f, 1e9f});
    entries.push_back(LandmarkEntry{241, 0, 0});
    entries.push_back(LandmarkEntry{316, 3, 3});
    // The byte list has a 4-byte count, 4 skipped bytes, then the entries from byte 8.
    std::vector<std::uint8_t> list(8 + entries.size() * sizeof(LandmarkEntry));
    const std::int32_t count = std::int32_t(entries.size());
    std::memcpy(list.data(), &count, 4);
    std::memcpy(list.data() + 8, entries.data(), entries.size() * sizeof(LandmarkEntry));
    std::vector<cv::Mat> withExtras;
    ASSERT_EQ(AlignFace(list.data(), list.size(), image, 0, &withExtras), AlignStatus::Aligned);
    EXPECT_TRUE(SamePixels(withExtras[0], plain[0]));

    // The image as a region of a wider one: rows lie further apart than 3 x width.
    cv::Mat wide(260, 400, CV_8UC3, cv::Scalar(1, 2, 3));
    image.copyTo(wide(cv::Rect(50, 10, 300, 240)));
    std::vector<cv::Mat> fromRegion;
    ASSERT_EQ(AlignFace(landmarks, wide(cv::Rect(50, 10, 300, 240)), 0, &fromRegion), AlignStatus::Aligned);
    EXPECT_TRUE(SamePixels(fromRegion[0], plain[0]));
}

TEST(AlignFace, RejectsListsAndImagesItCannotServe)
{
    const cv::Mat image = qjtest::CoordinateImage(300, 240);
    const LandmarkTable good = FeatureLandmarks(Similarity{1, 0, 0, 0});
    auto bytesOf = [](const LandmarkTable& t) {
        return std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(&t),
                                         reinterpret_cast<const std::uint8_t*>(&t) + sizeof t);
    };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> list;
    };
    std::vector<Case> cases;
    {
        LandmarkTable t = good;
        t.count = 24;
        cases.push_back({"24 landmarks", bytesOf(t)});
    }
    {
        LandmarkTable t = good;
        // This is a valid id that the aligner drops, so only 24 usable points remain.
        t.entries[5].id = 315; // leaves 24 once ignored ids are dropped
        cases.push_back({"24 after the ignored ids", bytesOf(t)});
    }
    {
        LandmarkTable t = good;
        t.count = -1;
        cases.push_back({"negative count", bytesOf(t)});
    }
    {
        LandmarkTable t = good;
        // The count is 26, but the table holds only 8 + 25 × 12 = 308 bytes.
        t.count = 26; // runs past the 308 bytes
        cases.push_back({"count past the bytes", bytesOf(t)});
    }
    {
        std::vector<std::uint8_t> list = bytesOf(good);
        const std::int32_t count = 26;
        std::memcpy(list.data(), &count, 4);
        const LandmarkEntry extra{500, 1, 1};
        list.insert(list.end(), reinterpret_cast<const std::uint8_t*>(&extra),
                    reinterpret_cast<const std::uint8_t*>(&extra) + sizeof extra);
        // All 26 entries are present in the bytes; a count of 26 is still refused.
        cases.push_back({"26 landmarks", list});
    }
    // Four bytes cannot hold the 8-byte header.
    cases.push_back({"shorter than its header", std::vector<std::uint8_t>(4, 0)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Three preset patches show that a refused list leaves the output vector's size unchanged.
        std::vector<cv::Mat> patches(3);
        EXPECT_EQ(AlignFace(c.list.data(), c.list.size(), image, 0, &patches), AlignStatus::BadLandmarkList);
        EXPECT_EQ(patches.size(), 3u);
    }

    // The images are empty, single-channel, one row high and one column wide; each must give
    // BadImage and add no patch.
    const cv::Mat images[] = {cv::Mat(), cv::Mat(240, 300, CV_8UC1, cv::Scalar(9)), cv::Mat(1, 300, CV_8UC3),
                              cv::Mat(240, 1, CV_8UC3)};
    for (const cv::Mat& bad : images) {
        std::vector<cv::Mat> patches;
        EXPECT_EQ(AlignFace(good, bad, 0, &patches), AlignStatus::BadImage);
        EXPECT_TRUE(patches.empty());
    }
}

} // namespace
