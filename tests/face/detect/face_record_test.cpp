// Records from rectangles, landmarks and pose, and the face rectangle built from two eyes.

#include "face_record.h"
#include "test_images.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cmath>
#include <cstring>

namespace quillet::detect {
namespace {

TEST(FaceBoxFromEyes, ReachesAroundTheEyesAndIsCutToTheImage)
{
    const struct {
        const char* name;
        int leftX, leftY, rightX, rightY;
        FaceRect expected;
    } cases[] = {
        {"level eyes", 100, 100, 160, 100, {49, 34, 211, 202}},
        {"near the top-left corner", 10, 10, 70, 10, {0, 0, 121, 112}},
        {"near the bottom-right corner", 600, 450, 630, 450, {574, 417, 639, 479}},
        // The mean height is divided toward zero: (-3 + 0) / 2 = -1, so bottom = -1 + 17.
        {"mean height toward zero", 100, -3, 110, 0, {91, 0, 118, 16}},
        // Swapped eyes still give a box (narrower, as the formula says).
        {"swapped eyes", 160, 100, 100, 100, {109, 34, 151, 202}},
        {"eyes far apart", INT_MIN, 0, INT_MAX, 0, {0, 0, 639, 479}},
    };
    for (const auto& c : cases) {
        // Prefilling with -7 makes any coordinate the call leaves unwritten show up as a mismatch
        // against the expected box.
        FaceRect rect{-7, -7, -7, -7};
        ASSERT_TRUE(FaceBoxFromEyes(640, 480, c.leftX, c.leftY, c.rightX, c.rightY, &rect)) << c.name;
        EXPECT_EQ(rect, c.expected) << c.name;
    }
}

// Coinciding or vertically stacked eyes, and boxes lying wholly outside the image, must all return
// false.
TEST(FaceBoxFromEyes, RefusesEyesThatGiveNoFaceInTheImage)
{
    const struct {
        const char* name;
        int leftX, leftY, rightX, rightY;
    } cases[] = {
        {"same point", 100, 100, 100, 100},
        {"same column", 100, 100, 100, 160},
        {"right of the image", 2000, 100, 2060, 100},
        {"left of the image", -500, 100, -440, 100},
        {"below the image", 100, 2000, 160, 2000},
        {"above the image", 100, -500, 160, -500},
        {"far outside", INT_MAX - 10, INT_MAX, INT_MAX, INT_MAX},
    };
    for (const auto& c : cases) {
        FaceRect rect{-7, -7, -7, -7};
        EXPECT_FALSE(FaceBoxFromEyes(640, 480, c.leftX, c.leftY, c.rightX, c.rightY, &rect)) << c.name;
        // A refusal must leave the output rectangle exactly as it was, with no partial writes.
        EXPECT_EQ(rect, (FaceRect{-7, -7, -7, -7})) << c.name;
    }
}

TEST(WriteFaceRecord, FillsEveryFieldButSharpnessAndTheSpareBytes)
{
    float points[50];
    for (int k = 0; k < 25; ++k) {
        points[2 * k] = 100.25f + static_cast<float>(k);
        points[2 * k + 1] = 200.75f + static_cast<float>(k);
    }
    // Eyes, nose and mouth are rounded half up, in double: 2.5 -> 3, -2.5 -> -2, 2.4999 -> 2.
    points[0] = 2.5f;
    points[1] = -2.5f;
    points[2] = 2.4999f;
    // -0.49 rounds half up to 0, which is why rightEye.y is expected to be 0.
    points[3] = -0.49f;
    points[14] = 7.5f;  // nose x
    points[29] = 15.49f; // mouth y
    // Pose angles are truncated toward zero: 12.9 gives 12, -3.9 gives -3 and -0.5 gives 0. The
    // fourth value is copied into quality unchanged.
    const float pose[4] = {12.9f, -3.9f, -0.5f, 0.625f};

    FaceRecord record;
    // Filling every byte with 0xAB lets the checks below tell written fields from untouched ones.
    std::memset(&record, 0xAB, sizeof record);
    WriteFaceRecord({1, 2, 3, 4}, points, pose, &record);

    EXPECT_EQ(record.left, 1);
    EXPECT_EQ(record.top, 2);
    EXPECT_EQ(record.right, 3);
    EXPECT_EQ(record.bottom, 4);
    EXPECT_EQ(record.leftEye.x, 3);
    EXPECT_EQ(record.leftEye.y, -2);
    EXPECT_EQ(record.rightEye.x, 2);
    EXPECT_EQ(record.rightEye.y, 0);
    EXPECT_EQ(record.nose.x, 8);
    // Nose is point 7, so y is 200.75 + 7 = 207.75, which rounds to 208. Mouth is point 14, so x
    // is 100.25 + 14 = 114.25, which rounds to 114.
    EXPECT_EQ(record.nose.y, 208); // 207.75
    EXPECT_EQ(record.mouth.x, 114); // 114.25
    EXPECT_EQ(record.mouth.y, 15);
    EXPECT_EQ(record.angle0, 12);
    EXPECT_EQ(record.angle1, -3);
    EXPECT_EQ(record.roll, 0);
    EXPECT_EQ(record.quality, 0.625f);

    const LandmarkTable& table = record.facialData.landmarks;
    EXPECT_EQ(table.count, 25);
    // The reserved field is zeroed even though the record was filled with 0xAB.
    EXPECT_EQ(table.reserved, 0);
    const int ids[25] = {0, 1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 43, 44, 45, 200, 221, 222, 223, 225, 226, 227, 300, 302, 314};
    for (int k = 0; k < 25; ++k) {
        EXPECT_EQ(table.entries[k].id, ids[k]) << k;
        // The landmark table keeps the raw floats, unlike the rounded eye, nose and mouth fields.
        EXPECT_EQ(table.entries[k].x, points[2 * k]) << k; // unrounded
        EXPECT_EQ(table.entries[k].y, points[2 * k + 1]) << k;
    }

    // Sharpness and bytes 376 .. 579 are left as they were.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
    // Bytes 64 .. 67 are the sharpness field, as the layout test below fixes its offset at 64.
    for (std::size_t i = 64; i < 68; ++i)
        EXPECT_EQ(bytes[i], 0xAB) << i;
    // The 25 entries of 12 bytes from offset 76 end at 376, and everything after them up to the
    // 580-byte size must stay 0xAB.
    for (std::size_t i = 376; i < 580; ++i)
        ASSERT_EQ(bytes[i], 0xAB) << i;
}

TEST(WriteFaceRecord, ValuesBeyondAWordAreHeldAtItsEnds)
{
    float points[50] = {};
    points[0] = 1e20f;
    points[1] = -1e20f;
    points[2] = std::nanf("");
    const float pose[4] = {std::nanf(""), 1e30f, -1e30f, 0.5f};
    FaceRecord record{};
    WriteFaceRecord({0, 0, 0, 0}, points, pose, &record);
    // Out-of-range floats clamp to INT_MAX or INT_MIN, and NaN becomes 0, both for points and for
    // pose angles.
    EXPECT_EQ(record.leftEye.x, INT_MAX);
    EXPECT_EQ(record.leftEye.y, INT_MIN);
    EXPECT_EQ(record.rightEye.x, 0);
    EXPECT_EQ(record.angle0, 0);
    EXPECT_EQ(record.angle1, INT_MAX);
    EXPECT_EQ(record.roll, INT_MIN);
}

TEST(SharpnessScore, SubtractsFiveAndHoldsTo0To100)
{
    // Each pair is input and expected score. The score is input minus 5, held to 0 .. 100, so 6
    // gives 1, 105 gives 100 and -3 gives 0.
    const int cases[][2] = {{0, 0}, {5, 0}, {6, 1}, {105, 100}, {1000, 100}, {-3, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(SharpnessScore(c[0]), c[1]) << c[0];
}

TEST(FaceRecordLayout, MatchesTheSharedByteLayout)
{
    EXPECT_EQ(sizeof(FaceRecord), 580u);
    EXPECT_EQ(offsetof(FaceRecord, leftEye), 16u);
    EXPECT_EQ(offsetof(FaceRecord, rightEye), 24u);
    EXPECT_EQ(offsetof(FaceRecord, mouth), 32u);
    EXPECT_EQ(offsetof(FaceRecord, nose), 40u);
    EXPECT_EQ(offsetof(FaceRecord, angle0), 48u);
    EXPECT_EQ(offsetof(FaceRecord, roll), 56u);
    EXPECT_EQ(offsetof(FaceRecord, quality), 60u);
    EXPECT_EQ(offsetof(FaceRecord, sharpness), 64u);
    // facialData starts at 68 and its entries at 76, leaving 8 bytes for count and reserved.
    EXPECT_EQ(offsetof(FaceRecord, facialData), 68u);
    EXPECT_EQ(offsetof(FaceRecord, facialData.landmarks.entries), 76u);
    // Each entry is 12 bytes with y at byte 8, so the last y sits at 76 + 288 + 8 = 372.
    EXPECT_EQ(offsetof(FaceRecord, facialData.landmarks.entries[24].y), 76u + 12u * 24u + 8u);
}

} // namespace
} // namespace quillet::detect
