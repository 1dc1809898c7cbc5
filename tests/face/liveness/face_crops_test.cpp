/*
 * Checks the two face crops against rectangles worked out by hand, one table per view; each case
 * gives a face rectangle and a frame size and the exact cv::Rect expected. The colour crop spans
 * three times the face around its centre, keeps the right column and bottom row (a point is one
 * pixel), and is then cut to the frame. The black-and-white crop is a square of twice the longer
 * side that leaves them out. An empty expected rectangle means nothing of the crop lies in the
 * frame, as for inverted, outside and INT_MIN/INT_MAX faces.
 */
#include "face_crops.h"

#include <climits>
#include <gtest/gtest.h>

using quillet::live::BwFaceCrop;
using quillet::live::ColorFaceCrop;

namespace {

struct CropCase {
    const char* what;
    FaceRect face;
    int width, height;
    // EXPECT_EQ compares all four fields, so a crop with nothing left must come back as {0, 0, 0,
    // 0}; any other rectangle of zero area fails.
    cv::Rect expected; // empty: no pixel left
};

} // namespace

TEST(FaceCrops, ColourViewIsThreeTimesTheFaceCutAtTheBordersWithLastColumnAndRow)
{
    const CropCase cases[] = {
        {"face inside", {200, 100, 260, 180}, 640, 480, {140, 20, 181, 241}},
        {"width 100 centred at x 60", {10, 200, 110, 260}, 640, 480, {0, 140, 211, 181}},
        {"cut at right and bottom, last column and row kept", {600, 440, 639, 479}, 640, 480,
         {560, 400, 80, 80}},
        {"odd sum truncates toward zero", {-3, -3, 0, 0}, 10, 10, {0, 0, 4, 4}},
        {"a point is one pixel", {5, 5, 5, 5}, 10, 10, {5, 5, 1, 1}},
        {"one-pixel frame", {0, 0, 0, 0}, 1, 1, {0, 0, 1, 1}},
        {"left of the frame", {-100, 0, -60, 10}, 640, 480, {}},
        {"below the frame", {0, 600, 10, 700}, 640, 480, {}},
        {"right before left", {300, 100, 200, 200}, 640, 480, {}},
        {"extreme values", {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, 640, 480, {0, 0, 640, 480}},
        {"extreme and inverted", {INT_MAX, INT_MAX, INT_MIN, INT_MIN}, 640, 480, {}},
    };
    // Example: face {200, 100, 260, 180} is centred at (230, 140), 60 by 80; three times is 180 by
    // 240 plus the kept column and row, so 181 by 241 from (140, 20).
    for (const CropCase& c : cases)
        EXPECT_EQ(ColorFaceCrop(c.face, c.width, c.height), c.expected) << c.what;
}

TEST(FaceCrops, BlackAndWhiteViewIsASquareOfTwiceTheLongerSideWithoutLastColumnAndRow)
{
    const CropCase cases[] = {
        {"face inside", {200, 100, 260, 180}, 640, 480, {150, 60, 160, 160}},
        {"cut at the borders, last column and row left out", {0, 0, 640, 480}, 640, 480,
         {0, 0, 639, 479}},
        {"taller than wide", {100, 100, 110, 140}, 640, 480, {65, 80, 80, 80}},
        {"a point leaves nothing", {5, 5, 5, 5}, 10, 10, {}},
        {"one-pixel frame", {0, 0, 1, 1}, 1, 1, {}},
        {"outside the frame", {1000, 1000, 1010, 1010}, 640, 480, {}},
        {"inverted", {300, 300, 200, 200}, 640, 480, {}},
        {"extreme values", {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, 640, 480, {0, 0, 639, 479}},
    };
    // Example: the same face has a longer side of 80, so the square is 160 wide around (230, 140),
    // starting at (150, 60).
    for (const CropCase& c : cases)
        EXPECT_EQ(BwFaceCrop(c.face, c.width, c.height), c.expected) << c.what;
}
