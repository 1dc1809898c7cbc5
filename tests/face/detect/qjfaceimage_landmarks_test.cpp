// What the records carry from the landmark library, on the built-in synthetic networks:
// landmarks placed in the calibrated crop of each face and pose from the channel means
// (face/core/README.md gives the formulas; the crop rule is the landmark engine's: the rectangle
// widened by its calibration and made square). The quality is the landmark library's own, copied
// unchanged.

#include "QJFaceImage.h"
#include "QJFacialPos.h"
#include "test_images.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using quillet::detect::test::UniformBgr;

class QJFaceImageLandmarks : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(QJFI_Create(1, 0), 1); }
    void TearDown() override { QJFI_Release(); }
};

void ExpectPoint(const FaceRecordPoint& point, int x, int y, const char* what)
{
    EXPECT_EQ(point.x, x) << what;
    EXPECT_EQ(point.y, y) << what;
}

TEST_F(QJFaceImageLandmarks, RecordsCarryTheLandmarksAndPoseOfEachFace)
{
    // Colour (B 28, G 200, R 255) in 320 x 240 gives two faces:
    //   box 0 (32, 8)-(176, 200): calibrated crop (15, 40)-(195, 220), 180 pixels square;
    //   box 1 (192, 0)-(288, 120): crop (183, 19)-(298, 134), 115 pixels square.
    // Landmarks: the means minus 128 are B -100, G 72, so point k lies at crop fraction
    // (bx_k - 0.1, by_k + 0.072). Pose from those points, (mean x - 0.5, mean y - 0.5) in
    // degrees: angle0 -5.73 (toward zero: -5), angle1 (0.0712 + 0.072) rad = 8.2. Eyes level:
    // roll 0. Uniform colour: sharpness 0.
    const auto image = UniformBgr(320, 240, {28, 200, 255});
    std::vector<FaceRecord> records(2);
    ASSERT_EQ(QJFI_DetectFace(0, image.data(), 24, 320, 240, records.data(), 2, 128), 2);

    const FaceRecord& big = records[0];
    ExpectPoint(big.leftEye, 51, 125, "left eye (51, 124.96)");
    ExpectPoint(big.rightEye, 123, 125, "right eye (123, 124.96)");
    ExpectPoint(big.nose, 87, 157, "nose (87, 157.36)");
    ExpectPoint(big.mouth, 87, 188, "mouth (87, 187.96)");
    EXPECT_EQ(big.angle0, -5);
    EXPECT_EQ(big.angle1, 8);
    EXPECT_EQ(big.roll, 0);
    EXPECT_GE(big.quality, 0.01f);
    EXPECT_LE(big.quality, 1.f);
    EXPECT_EQ(big.sharpness, 0);
    const LandmarkTable& table = big.facialData.landmarks;
    EXPECT_NEAR(table.entries[0].x, 51.f, 1e-3);
    EXPECT_NEAR(table.entries[0].y, 124.96f, 1e-3); // unrounded
    EXPECT_NEAR(table.entries[24].x, 87.f, 1e-3);   // id 314 at (0.50, 0.95): (0.4 x 180 + 15,
    EXPECT_NEAR(table.entries[24].y, 223.96f, 1e-3); //  1.022 x 180 + 40)

    const FaceRecord& second = records[1];
    ExpectPoint(second.leftEye, 206, 73, "left eye (206, 73.28)");
    ExpectPoint(second.rightEye, 252, 73, "right eye (252, 73.28)");
    ExpectPoint(second.nose, 229, 94, "nose (229, 93.98)");
    ExpectPoint(second.mouth, 229, 114, "mouth (229, 113.53)");
    EXPECT_EQ(second.angle0, -5);
    EXPECT_EQ(second.angle1, 8);
}

TEST_F(QJFaceImageLandmarks, TheFaceFromTwoEyesCarriesItsLandmarks)
{
    // Eyes (100, 100) and (160, 100) in 640 x 480: rectangle (49, 34)-(211, 202), calibrated
    // crop (46, 56)-(218, 228), 172 pixels square. Grey 128 leaves the points at their base
    // positions: eyes at (0.3, 0.4) and (0.7, 0.4) of the crop, nose (0.5, 0.58), mouth
    // (0.5, 0.75). The pose from those points: angle0 (mean x - 0.5) 0, angle1 (mean y - 0.5,
    // 0.0712 rad) 4 degrees; roll 0.
    const auto image = UniformBgr(640, 480, {128, 128, 128});
    FaceRecord face;
    ASSERT_EQ(QJFI_DetectFaceByEye(0, image.data(), 640, 480, 100, 100, 160, 100, &face), 1);
    ExpectPoint(face.leftEye, 98, 125, "left eye (97.6, 124.8)");
    ExpectPoint(face.rightEye, 166, 125, "right eye (166.4, 124.8)");
    ExpectPoint(face.nose, 132, 156, "nose (132, 155.76)");
    ExpectPoint(face.mouth, 132, 185, "mouth (132, 185)");
    EXPECT_EQ(face.angle0, 0);
    EXPECT_EQ(face.angle1, 4);
    EXPECT_EQ(face.roll, 0);

    // Points and quality are the landmark library's for that rectangle, unrounded in the table.
    float points[50], pose[4];
    ASSERT_EQ(QJFacialPosExecute1(0, image.data(), 640, 480, 49, 34, 211, 202, points, pose), QJFP_OK);
    EXPECT_EQ(face.quality, pose[3]);
    for (int k = 0; k < 25; ++k) {
        EXPECT_EQ(face.facialData.landmarks.entries[k].x, points[2 * k]) << k;
        EXPECT_EQ(face.facialData.landmarks.entries[k].y, points[2 * k + 1]) << k;
    }
}

} // namespace
