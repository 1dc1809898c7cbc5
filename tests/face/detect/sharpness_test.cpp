// The sharpness measure: edge density on hand-drawn pictures, the fitting into 80 x 100, and
// face areas that leave nothing to measure.

#include "sharpness.h"
#include "test_images.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

namespace quillet::detect {
namespace {

TEST(EdgeDensity, CountsTheDirectionsThatReachTheThreshold)
{
    // 10 x 10 pictures; the last row and column are not summed, so a step column contributes
    // 9 rows, and the sum is divided by all 100 pixels.
    std::vector<std::uint8_t> checker(100);
    for (int i = 0; i < 100; ++i)
        checker[static_cast<std::size_t>(i)] = ((i / 10 + i % 10) % 2) ? 255 : 0;
    std::vector<std::uint8_t> weakStep = test::VerticalStep(10, 10, 5);
    for (std::uint8_t& v : weakStep)
        v = v ? 24 : 0; // east response 4 x 24 = 96, below 100
    const struct {
        const char* name;
        std::vector<std::uint8_t> image;
        float expected;
    } cases[] = {
        {"uniform", std::vector<std::uint8_t>(100, 128), 0.f},
        // East and south-east at the two columns beside the step: 2 x 0.5 x 9 / 100.
        {"dark to bright", test::VerticalStep(10, 10, 5), 0.09f},
        // South-west only: 2 x 0.25 x 9 / 100.
        {"bright to dark", test::VerticalStep(10, 10, 5, false), 0.045f},
        // Inside, a one-pixel checkerboard cancels in every direction; only row 0 and column 0,
        // whose missing neighbours repeat the edge, respond: 2.5 in row 0 and 2 in column 0.
        {"one-pixel checkerboard", checker, 0.045f},
        {"step too weak", weakStep, 0.f},
        // The step in the last column is not summed; only column 8 beside it counts.
        {"step at the last column", test::VerticalStep(10, 10, 9), 0.045f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(EdgeDensity(c.image.data(), 10, 10), c.expected) << c.name;
}

TEST(EdgeDensity, NeedsTwoRowsAndTwoColumns)
{
    const auto step = test::VerticalStep(10, 10, 5);
    EXPECT_EQ(EdgeDensity(step.data(), 10, 1), 0.f);
    EXPECT_EQ(EdgeDensity(step.data(), 1, 10), 0.f);
    EXPECT_EQ(EdgeDensity(step.data(), 0, 0), 0.f);
}

TEST(FitSharpnessArea, KeepsTheAspectWithin80By100)
{
    const struct {
        int w, h, expectedW, expectedH;
    } cases[] = {
        {80, 100, 80, 100},  {60, 40, 60, 40},   {160, 150, 80, 75}, {100, 300, 33, 100},
        {40, 200, 20, 100},  {320, 50, 80, 12},  {200, 200, 80, 80}, {1, 500, 0, 100},
    };
    for (const auto& c : cases) {
        const FitSize size = FitSharpnessArea(c.w, c.h);
        EXPECT_EQ(size.width, c.expectedW) << c.w << "x" << c.h;
        EXPECT_EQ(size.height, c.expectedH) << c.w << "x" << c.h;
    }
}

// A BGR picture with a dark-to-bright step of grey at column `firstBright`.
std::vector<std::uint8_t> BgrStep(int width, int height, int firstBright, int rowsFrom = 0)
{
    std::vector<std::uint8_t> image(static_cast<std::size_t>(width * height * 3), 0);
    for (int y = rowsFrom; y < height; ++y)
        for (int x = firstBright; x < width; ++x)
            std::memset(&image[static_cast<std::size_t>((y * width + x) * 3)], 255, 3);
    return image;
}

FaceRecord Record(int left, int top, int right, int bottom, int leftEyeX = 0, int rightEyeX = 0)
{
    FaceRecord record{};
    record.left = left;
    record.top = top;
    record.right = right;
    record.bottom = bottom;
    record.leftEye.x = leftEyeX;
    record.rightEye.x = rightEyeX;
    return record;
}

TEST(MeasureFaceSharpness, MeasuresAnAreaThatFitsWithoutResampling)
{
    // An 80 x 100 area with the step at its column 40: 2 x 0.5 x 99 / 8000 = 0.012375.
    const auto image = BgrStep(120, 130, 50);
    const FaceRecord record = Record(10, 0, 90, 100);
    EXPECT_EQ(MeasureFaceSharpness(image.data(), 24, 120, 130, &record), 12);
    // Grey 255 from BGR (255 x 1024) >> 10, and a uniform area gives 0.
    const FaceRecord dark = Record(0, 0, 40, 100);
    EXPECT_EQ(MeasureFaceSharpness(image.data(), 24, 120, 130, &dark), 0);
}

TEST(MeasureFaceSharpness, StartsAtTheEyeLineOnlyWhenTheTopIsInside)
{
    // Edges only in rows 0 .. 29 (the last of them still seen from row 30); below, all dark.
    std::vector<std::uint8_t> image = BgrStep(100, 100, 50);
    std::memset(&image[30 * 100 * 3], 0, 70 * 100 * 3);
    // Top 1 moves down by |70 - 10| / 2 = 30 to row 31, below every edge.
    const FaceRecord pastEdges = Record(20, 1, 80, 90, 10, 70);
    EXPECT_EQ(MeasureFaceSharpness(image.data(), 24, 100, 100, &pastEdges), 0);
    // Eyes 56 apart move it to row 29 only, where the edges still show.
    const FaceRecord onEdges = Record(20, 1, 80, 90, 10, 66);
    EXPECT_GT(MeasureFaceSharpness(image.data(), 24, 100, 100, &onEdges), 0);
    // Top 0 does not move.
    const FaceRecord atTop = Record(20, 0, 80, 90, 10, 70);
    EXPECT_GT(MeasureFaceSharpness(image.data(), 24, 100, 100, &atTop), 0);
}

TEST(MeasureFaceSharpness, ReadsGreyImagesByteForByte)
{
    const auto grey = test::VerticalStep(120, 130, 50);
    const FaceRecord record = Record(10, 0, 90, 100);
    EXPECT_EQ(MeasureFaceSharpness(grey.data(), 8, 120, 130, &record), 12);
}

TEST(MeasureFaceSharpness, AreasWithNothingToMeasureGiveZero)
{
    // Every read stays inside the 200 x 40 picture (the sanitizer build checks it).
    const auto image = BgrStep(200, 40, 100);
    const struct {
        const char* name;
        FaceRecord record;
    } cases[] = {
        {"right equals left", Record(100, 0, 100, 39)},
        {"right before left", Record(140, 0, 10, 39)},
        {"top moved past the bottom", Record(0, 5, 199, 20, 0, 199)},
        {"eye distance beyond any image", Record(0, 1, 200, 40, INT_MIN, INT_MAX)},
        {"one pixel wide", Record(99, 0, 100, 39)},
        {"one pixel high", Record(0, 10, 199, 11)},
        {"fits into less than two rows", Record(0, 0, 200, 2)},
        {"wholly outside", Record(300, 100, 400, 200)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MeasureFaceSharpness(image.data(), 24, 200, 40, &c.record), 0) << c.name;
    EXPECT_EQ(MeasureFaceSharpness(image.data(), 24, 200, 40, nullptr), 0);
}

TEST(MeasureFaceSharpness, AnAreaPastTheImageIsCutToIt)
{
    // The same step measured through rectangles that reach past the edges.
    const auto image = BgrStep(80, 100, 40);
    const FaceRecord exact = Record(0, 0, 80, 100);
    const int expected = MeasureFaceSharpness(image.data(), 24, 80, 100, &exact);
    EXPECT_EQ(expected, 12);
    for (const FaceRecord& past : {Record(-20, 0, 150, 400), Record(INT_MIN, INT_MIN, INT_MAX, INT_MAX)})
        EXPECT_EQ(MeasureFaceSharpness(image.data(), 24, 80, 100, &past), expected);
}

} // namespace
} // namespace quillet::detect
