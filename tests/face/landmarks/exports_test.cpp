// The landmark library through its exported C functions, on the built-in synthetic networks:
// channel table, argument checks and result codes, and points, pose and quality worked out by
// hand from the networks' formulas.
//
// For a uniform image (b, g, r) and a face box whose calibrated crop is (left, top, w, h):
//   point k     = ((bx_k + 0.001 (b - 128)) w + left, (by_k + 0.001 (g - 128)) h + top)
//   pose        from those points in crop units: angle0 = mean x - 0.5 = 0.001 (b - 128) rad,
//               angle1 = mean y - 0.5 = 0.0712 + 0.001 (g - 128) rad
//   quality     = 1 - clamp((b + g + r) 47/55 / 640, 0, 0.99)   (8 of the 55 patch rows blank)

#include "QJFacialPos.h"
#include "qjcore/temp_files.h"
#include "test_images.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <unistd.h>
#include <vector>

namespace {

// The synthetic landmark network's base shape (crop units).
constexpr float kBaseX[25] = {0.30f, 0.70f, 0.22f, 0.38f, 0.62f, 0.78f, 0.20f, 0.50f, 0.40f, 0.60f, 0.80f, 0.42f, 0.58f,
                              0.38f, 0.50f, 0.62f, 0.50f, 0.50f, 0.15f, 0.85f, 0.20f, 0.80f, 0.35f, 0.65f, 0.50f};
// Points 0 and 1, the eye centres, share y 0.40. The x values average exactly 0.5 and the y values
// 0.5712.
constexpr float kBaseY[25] = {0.40f, 0.40f, 0.40f, 0.40f, 0.40f, 0.40f, 0.30f, 0.58f, 0.30f, 0.30f, 0.30f, 0.62f, 0.62f,
                              0.75f, 0.75f, 0.75f, 0.70f, 0.80f, 0.50f, 0.50f, 0.70f, 0.70f, 0.88f, 0.88f, 0.95f};

// Radians to degrees, because the pose angles are compared in degrees.
constexpr double kDegrees = 180.0 / 3.141592653589793;

// A crop given as left, top, width and height rather than the exclusive right and bottom of
// CropBox. CropBox (99, 112, 203, 216) is Crop (99, 112, 104, 104).
struct Crop {
    int left, top, width, height;
};

// A uniform colour in the byte order the test images are filled in: blue, green, red.
struct Colour {
    int b, g, r;
};

// Interleaves x and y, so value 2k is the x of point k. For (178, 78, 128) on crop (99, 112, 104,
// 104), point 0 is (0.35 x 104 + 99, 0.35 x 104 + 112) = (135.4, 148.4). The sums are done in
// double and narrowed to float once.
std::vector<float> ExpectedPoints(const Colour& c, const Crop& crop)
{
    std::vector<float> points(50);
    for (int k = 0; k < 25; ++k) {
        points[2 * k] = float((kBaseX[k] + 0.001 * (c.b - 128)) * crop.width + crop.left);
        points[2 * k + 1] = float((kBaseY[k] + 0.001 * (c.g - 128)) * crop.height + crop.top);
    }
    return points;
}

// angle0 and angle1 in degrees: the synthetic pose network's (mean y - 0.5, mean x - 0.5) of the
// points, in the library's order.
std::pair<double, double> ExpectedAngles(const Colour& c)
{
    // With means of 0.5 and 0.5712, colour (178, 78, 128) gives first = 0.05 rad (2.8648 degrees)
    // and second = 0.0212 rad (1.2147 degrees). The callers compare first with QJFP_POSE_ANGLE0
    // and second with QJFP_POSE_ANGLE1.
    double meanX = 0, meanY = 0;
    for (int k = 0; k < 25; ++k) {
        meanX += kBaseX[k] / 25.0;
        meanY += kBaseY[k] / 25.0;
    }
    return {(meanX - 0.5 + 0.001 * (c.b - 128)) * kDegrees, (meanY - 0.5 + 0.001 * (c.g - 128)) * kDegrees};
}

float ExpectedQuality(const Colour& c)
{
    // (128, 128, 128) gives 384 x 47 / 55 / 640 = 0.5127, so quality is 0.4873. White gives
    // 1.0214, which is clamped to 0.99, so quality is 0.01. Black gives 1.
    const double q = (c.b + c.g + c.r) * 47.0 / 55.0 / 640.0;
    return float(1.0 - std::min(std::max(q, 0.0), 0.99));
}

// Uses an absolute tolerance of 2e-3 pixels on each of the 50 values.
void ExpectPoints(const float* points, const std::vector<float>& expected)
{
    for (int k = 0; k < 50; ++k)
        EXPECT_NEAR(points[k], expected[std::size_t(k)], 2e-3) << "value " << k;
}

// Releases after every test so that no channel made by one test serves the next. The channels
// persist between calls to the exports.
class FacialPos : public ::testing::Test {
protected:
    void TearDown() override { QJFacialPosRelease(); }
};

// Runs without the fixture and expects no channel to exist. That holds only if every earlier test
// released its channels.
TEST(FacialPosBeforeInit, PointCountIsKnownAndReleaseReturnsZero)
{
    EXPECT_EQ(QJFacialPosGetNums(), 25);
    EXPECT_EQ(QJFacialPosRelease(), 0);
    std::vector<unsigned char> image = qjtest::UniformImage(64, 64, 1, 2, 3);
    float points[50], pose[4];
    EXPECT_EQ(QJFacialPosExecute(0, image.data(), 64, 64, 10, 10, 50, 50, points), QJFP_EXEC_NO_ENGINE);
    EXPECT_EQ(QJFacialPosExecute1(0, image.data(), 64, 64, 10, 10, 50, 50, points, pose), QJFP_EXEC1_NO_ENGINE);
}

// Ordinals are fixed at 1 to 5 in this order. The functions are compared through one common
// pointer type because their signatures differ.
TEST(FacialPosOrdinals, TableMapsTheFixedNumbers)
{
    struct Expected {
        int ordinal;
        const char* name;
        void (*function)(void);
    };
    const Expected expected[] = {
        {1, "QJFacialPosInit", reinterpret_cast<void (*)(void)>(&QJFacialPosInit)},
        {2, "QJFacialPosExecute", reinterpret_cast<void (*)(void)>(&QJFacialPosExecute)},
        {3, "QJFacialPosExecute1", reinterpret_cast<void (*)(void)>(&QJFacialPosExecute1)},
        {4, "QJFacialPosGetNums", reinterpret_cast<void (*)(void)>(&QJFacialPosGetNums)},
        {5, "QJFacialPosRelease", reinterpret_cast<void (*)(void)>(&QJFacialPosRelease)},
    };
    for (int k = 0; k < QJFP_ORDINAL_COUNT; ++k) {
        SCOPED_TRACE(expected[k].name);
        EXPECT_EQ(QJFacialPosOrdinals[k].ordinal, expected[k].ordinal);
        EXPECT_STREQ(QJFacialPosOrdinals[k].name, expected[k].name);
        EXPECT_EQ(QJFacialPosOrdinals[k].function, expected[k].function);
    }
}

TEST_F(FacialPos, InitClampsTheChannelCount)
{
    struct Case {
        int requested;
        int channels;
    };
    // Init clamps the count to 1..256: 0 and -7 give one channel, and 1000 gives 256. Each Init
    // replaces the previous set, so the loop needs no Release between cases.
    const Case cases[] = {{0, 1}, {-7, 1}, {1, 1}, {3, 3}, {256, 256}, {1000, 256}};
    const std::vector<unsigned char> image = qjtest::UniformImage(64, 64, 128, 128, 128);
    float points[50], pose[4];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        ASSERT_EQ(QJFacialPosInit(c.requested), QJFP_OK);
        // last is the highest valid channel and past is the first invalid one. For 256 channels
        // past is 256, which the list below repeats harmlessly.
        const short last = short(c.channels - 1), past = short(c.channels);
        EXPECT_EQ(QJFacialPosExecute(0, image.data(), 64, 64, 10, 10, 50, 50, points), QJFP_OK);
        EXPECT_EQ(QJFacialPosExecute(last, image.data(), 64, 64, 10, 10, 50, 50, points), QJFP_OK);
        EXPECT_EQ(QJFacialPosExecute1(last, image.data(), 64, 64, 10, 10, 50, 50, points, pose), QJFP_OK);
        // Negative and extreme short values are rejected as no engine, just like a channel past
        // the end.
        for (short channel : {past, short(-1), short(256), short(-32768), short(32767)}) {
            SCOPED_TRACE(channel);
            EXPECT_EQ(QJFacialPosExecute(channel, image.data(), 64, 64, 10, 10, 50, 50, points), QJFP_EXEC_NO_ENGINE);
            EXPECT_EQ(QJFacialPosExecute1(channel, image.data(), 64, 64, 10, 10, 50, 50, points, pose),
                      QJFP_EXEC1_NO_ENGINE);
        }
    }
}

TEST_F(FacialPos, ArgumentFaultsGiveTheirCodesAndWriteNothing)
{
    ASSERT_EQ(QJFacialPosInit(1), QJFP_OK);
    const std::vector<unsigned char> image = qjtest::UniformImage(64, 64, 128, 128, 128);
    const unsigned char* img = image.data();
    // With both sides at the int maximum, width x height x 3 bytes exceeds what can be addressed,
    // so the call must reject it before reading a pixel.
    constexpr int kHuge = 2147483647;
    struct Case {
        const char* what;
        bool withPose; // Execute1 instead of Execute
        short channel;
        const unsigned char* image;
        int width, height;
        bool points, pose;
        int expected;
    };
    // Execute folds every argument fault into one code. Execute1 has separate codes for a null
    // image and null points, checks the image first, and also rejects a width or height of 1 and a
    // null pose. The no-engine rows pair channels 1 and -1, which do not exist after Init(1), with
    // bad arguments, so the channel is checked before anything else.
    const Case cases[] = {
        {"Execute: null image", false, 0, nullptr, 64, 64, true, true, QJFP_EXEC_BAD_ARGUMENT},
        {"Execute: width 0", false, 0, img, 0, 64, true, true, QJFP_EXEC_BAD_ARGUMENT},
        {"Execute: height 0", false, 0, img, 64, 0, true, true, QJFP_EXEC_BAD_ARGUMENT},
        {"Execute: negative width", false, 0, img, -64, 64, true, true, QJFP_EXEC_BAD_ARGUMENT},
        {"Execute: negative height", false, 0, img, 64, -1, true, true, QJFP_EXEC_BAD_ARGUMENT},
        {"Execute: null points", false, 0, img, 64, 64, false, true, QJFP_EXEC_BAD_ARGUMENT},
        {"Execute: more bytes than can be addressed", false, 0, img, kHuge, kHuge, true, true,
         QJFP_EXEC_BAD_ARGUMENT},
        {"Execute: no engine comes first", false, 1, nullptr, 0, 0, false, true, QJFP_EXEC_NO_ENGINE},
        {"Execute1: null image", true, 0, nullptr, 64, 64, true, true, QJFP_EXEC1_NULL_IMAGE},
        {"Execute1: null points", true, 0, img, 64, 64, false, true, QJFP_EXEC1_NULL_POINTS},
        {"Execute1: null image before null points", true, 0, nullptr, 64, 64, false, true, QJFP_EXEC1_NULL_IMAGE},
        {"Execute1: width 1", true, 0, img, 1, 64, true, true, QJFP_EXEC1_BAD_ARGUMENT},
        {"Execute1: height 1", true, 0, img, 64, 1, true, true, QJFP_EXEC1_BAD_ARGUMENT},
        {"Execute1: width 0", true, 0, img, 0, 64, true, true, QJFP_EXEC1_BAD_ARGUMENT},
        {"Execute1: negative height", true, 0, img, 64, -3, true, true, QJFP_EXEC1_BAD_ARGUMENT},
        {"Execute1: null pose", true, 0, img, 64, 64, true, false, QJFP_EXEC1_BAD_ARGUMENT},
        {"Execute1: more bytes than can be addressed", true, 0, img, kHuge, kHuge, true, true,
         QJFP_EXEC1_BAD_ARGUMENT},
        {"Execute1: no engine comes first", true, -1, nullptr, 0, 0, false, false, QJFP_EXEC1_NO_ENGINE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both buffers start at -7, so the checks below show that a failing call wrote nothing at
        // all.
        std::vector<float> points(50, -7.0f), pose(4, -7.0f);
        float* p = c.points ? points.data() : nullptr;
        float* q = c.pose ? pose.data() : nullptr;
        const int result = c.withPose ? QJFacialPosExecute1(c.channel, c.image, c.width, c.height, 10, 10, 50, 50, p, q)
                                      : QJFacialPosExecute(c.channel, c.image, c.width, c.height, 10, 10, 50, 50, p);
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(points, std::vector<float>(50, -7.0f));
        EXPECT_EQ(pose, std::vector<float>(4, -7.0f));
    }
}

// Boxes whose calibrated crop lies outside the image or has no extent give QJFP_NO_FACE_CROP and
// leave points and pose untouched. The last case puts the box at the top of the int range.
TEST_F(FacialPos, RectanglesWithoutACropInsideTheImageAreRejected)
{
    ASSERT_EQ(QJFacialPosInit(1), QJFP_OK);
    struct Case {
        const char* what;
        int width, height;
        int left, top, right, bottom;
    };
    const Case cases[] = {
        {"right of the image", 400, 300, 500, 100, 600, 200},
        {"below the image", 400, 300, 100, 400, 200, 500},
        {"left of and above the image", 400, 300, -300, -300, -100, -100},
        {"a point", 400, 300, 30, 40, 30, 40},
        {"a one-pixel-wide image", 1, 300, 0, 0, 1, 100},
        {"far right, at the end of int", 400, 300, 2147483647 - 10, 0, 2147483647, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<unsigned char> image = qjtest::UniformImage(c.width, c.height, 128, 128, 128);
        std::vector<float> points(50, -7.0f), pose(4, -7.0f);
        EXPECT_EQ(QJFacialPosExecute(0, image.data(), c.width, c.height, c.left, c.top, c.right, c.bottom,
                                     points.data()),
                  QJFP_NO_FACE_CROP);
        // Execute1 rejects a width of 1 as a bad argument before looking for a crop, so the
        // one-pixel-wide image is checked with Execute only.
        if (c.width >= 2) {
            EXPECT_EQ(QJFacialPosExecute1(0, image.data(), c.width, c.height, c.left, c.top, c.right, c.bottom,
                                          points.data(), pose.data()),
                      QJFP_NO_FACE_CROP);
        }
        EXPECT_EQ(points, std::vector<float>(50, -7.0f));
        EXPECT_EQ(pose, std::vector<float>(4, -7.0f));
    }
}

// Each crop is the calibrated CropBox read as left, top, right - left, bottom - top. For the
// right-and-bottom case, (299, 212, 399, 299) gives 100 x 87, and the last column used is 398. The
// box spanning the whole int range clamps to (0, 0, 399, 299), which leaves out the last row and
// column.
TEST_F(FacialPos, UniformFacesGiveTheHandComputedPointsPoseAndQuality)
{
    ASSERT_EQ(QJFacialPosInit(1), QJFP_OK);
    struct Case {
        const char* what;
        Colour colour;
        int left, top, right, bottom;
        Crop crop; // the calibrated crop, worked out from the calibration matrix
    };
    const Case cases[] = {
        {"square box", {178, 78, 128}, 100, 100, 200, 200, {99, 112, 104, 104}},
        {"tall box", {128, 128, 128}, 10, 20, 70, 100, {3, 33, 75, 75}},
        {"crop clamped at the top left", {30, 200, 90}, 0, 0, 99, 99, {0, 12, 102, 103}},
        {"crop clamped at the right and bottom: ends at W - 2 and H - 2", {250, 5, 60}, 300, 200, 399, 299,
         {299, 212, 100, 87}},
        {"a one-pixel box still has a crop", {128, 140, 100}, 20, 20, 21, 21, {20, 20, 1, 1}},
        {"a box from end to end of int: the whole image but its last row and column", {90, 60, 30},
         -2147483647 - 1, -2147483647 - 1, 2147483647, 2147483647, {0, 0, 399, 299}},
    };
    const int width = 400, height = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Colour& colour = c.colour;
        const std::vector<unsigned char> image =
            qjtest::UniformImage(width, height, (unsigned char)colour.b, (unsigned char)colour.g, (unsigned char)colour.r);
        const std::vector<float> expected = ExpectedPoints(colour, c.crop);

        float points[50], points1[50], pose[4];
        ASSERT_EQ(QJFacialPosExecute(0, image.data(), width, height, c.left, c.top, c.right, c.bottom, points), QJFP_OK);
        ExpectPoints(points, expected);
        // Execute1 must give the same points as Execute, plus the pose.
        ASSERT_EQ(QJFacialPosExecute1(0, image.data(), width, height, c.left, c.top, c.right, c.bottom, points1, pose),
                  QJFP_OK);
        ExpectPoints(points1, expected);
        EXPECT_NEAR(pose[QJFP_POSE_ANGLE0], ExpectedAngles(colour).first, 1e-4);
        EXPECT_NEAR(pose[QJFP_POSE_ANGLE1], ExpectedAngles(colour).second, 1e-4);
        EXPECT_EQ(pose[QJFP_POSE_ROLL], 0.0f); // both eye centres share the base shape's y
        EXPECT_NEAR(pose[QJFP_POSE_QUALITY], ExpectedQuality(colour), 1e-5);
    }
}

// Black scores 0 or less and gives exactly 1. White hits the 0.01 floor. (255, 255, 0) lands
// between, at about 0.3190.
TEST_F(FacialPos, QualityStaysWithinItsBounds)
{
    ASSERT_EQ(QJFacialPosInit(1), QJFP_OK);
    struct Case {
        Colour colour;
        float quality;
    };
    // A point score of 0 or less gives 1; one of 9.9 or more gives 0.01.
    const Case cases[] = {{{0, 0, 0}, 1.0f}, {{255, 255, 255}, 0.01f}, {{255, 255, 0}, ExpectedQuality({255, 255, 0})}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quality);
        const std::vector<unsigned char> image =
            qjtest::UniformImage(200, 200, (unsigned char)c.colour.b, (unsigned char)c.colour.g, (unsigned char)c.colour.r);
        float points[50], pose[4];
        ASSERT_EQ(QJFacialPosExecute1(0, image.data(), 200, 200, 50, 50, 150, 150, points, pose), QJFP_OK);
        EXPECT_NEAR(pose[QJFP_POSE_QUALITY], c.quality, 1e-6);
    }
}

// Only the 104 x 104 crop gets the face colour, and every other pixel gets a different one. The
// results must still equal those of a wholly uniform (178, 78, 128) image.
TEST_F(FacialPos, OnlyTheCalibratedCropReachesTheNetworks)
{
    ASSERT_EQ(QJFacialPosInit(1), QJFP_OK);
    // Face colour exactly on the crop (99, 112)..(203, 216) exclusive, another colour around it.
    const int width = 400, height = 300;
    std::vector<unsigned char> image = qjtest::UniformImage(width, height, 20, 240, 30);
    // The bounds are exclusive: rows 112..215 and columns 99..202, exactly the 104 x 104 crop.
    for (int y = 112; y < 216; ++y)
        for (int x = 99; x < 203; ++x) {
            // Pixels are three interleaved bytes, row after row with no padding, so pixel (x, y)
            // starts at byte (y x width + x) x 3.
            unsigned char* px = image.data() + (std::size_t(y) * width + x) * 3;
            px[0] = 178;
            px[1] = 78;
            px[2] = 128;
        }
    float points[50], pose[4];
    ASSERT_EQ(QJFacialPosExecute1(0, image.data(), width, height, 100, 100, 200, 200, points, pose), QJFP_OK);
    ExpectPoints(points, ExpectedPoints({178, 78, 128}, {99, 112, 104, 104}));
    EXPECT_NEAR(pose[QJFP_POSE_ANGLE0], ExpectedAngles({178, 78, 128}).first, 1e-4);
    EXPECT_NEAR(pose[QJFP_POSE_ANGLE1], ExpectedAngles({178, 78, 128}).second, 1e-4);
}

// On a non-uniform image the two exports must agree exactly, not just within a tolerance, and
// quality must stay inside [0.01, 1].
TEST_F(FacialPos, BothExportsFindTheSamePointsOnAnyImage)
{
    ASSERT_EQ(QJFacialPosInit(1), QJFP_OK);
    const cv::Mat image = qjtest::CoordinateImage(320, 240);
    float points[50], points1[50], pose[4];
    ASSERT_EQ(QJFacialPosExecute(0, image.ptr(), 320, 240, 60, 40, 220, 200, points), QJFP_OK);
    ASSERT_EQ(QJFacialPosExecute1(0, image.ptr(), 320, 240, 60, 40, 220, 200, points1, pose), QJFP_OK);
    for (int k = 0; k < 50; ++k)
        EXPECT_EQ(points[k], points1[k]) << "value " << k;
    EXPECT_GE(pose[QJFP_POSE_QUALITY], 0.01f);
    EXPECT_LE(pose[QJFP_POSE_QUALITY], 1.0f);
}

// Init(2) after Init(3) leaves only channels 0 and 1; the old third channel is gone.
TEST_F(FacialPos, InitAgainReplacesTheChannels)
{
    const std::vector<unsigned char> image = qjtest::UniformImage(64, 64, 128, 128, 128);
    float points[50];
    ASSERT_EQ(QJFacialPosInit(3), QJFP_OK);
    ASSERT_EQ(QJFacialPosInit(2), QJFP_OK);
    EXPECT_EQ(QJFacialPosExecute(1, image.data(), 64, 64, 10, 10, 50, 50, points), QJFP_OK);
    EXPECT_EQ(QJFacialPosExecute(2, image.data(), 64, 64, 10, 10, 50, 50, points), QJFP_EXEC_NO_ENGINE);
}

// Release removes both channels, and a later Init builds them again.
TEST_F(FacialPos, ReleaseEmptiesEveryChannelAndInitServesAgain)
{
    const std::vector<unsigned char> image = qjtest::UniformImage(64, 64, 128, 128, 128);
    float points[50], pose[4];
    ASSERT_EQ(QJFacialPosInit(2), QJFP_OK);
    EXPECT_EQ(QJFacialPosRelease(), 0); // Init deleted its temporary files already
    EXPECT_EQ(QJFacialPosExecute(1, image.data(), 64, 64, 10, 10, 50, 50, points), QJFP_EXEC_NO_ENGINE);
    EXPECT_EQ(QJFacialPosExecute1(1, image.data(), 64, 64, 10, 10, 50, 50, points, pose), QJFP_EXEC1_NO_ENGINE);
    ASSERT_EQ(QJFacialPosInit(2), QJFP_OK);
    EXPECT_EQ(QJFacialPosExecute(1, image.data(), 64, 64, 10, 10, 50, 50, points), QJFP_OK);
}

// None of the temporary model files may remain once Init has returned.
TEST_F(FacialPos, TemporaryModelFilesAreGoneAfterInitAndReleaseReportsTheLastDeletion)
{
    ASSERT_EQ(QJFacialPosInit(1), QJFP_OK);
    const char* stems[] = {"~qqtmp_mlp.bin", "~qqtmp_mic0088.bin", "~qqtmp_pnd0089.bin", "~qqtmp_posem0090.bin",
                           "~qqtmp_posew0091.bin"};
    for (const char* stem : stems)
        EXPECT_FALSE(std::filesystem::exists(quillet::model::TempModelPath(stem))) << stem;

    // A head-pose weights file that is there again at Release is deleted, and Release says so.
    const std::string last = quillet::model::TempModelPath("~qqtmp_posew0091.bin");
    // Recreating one file shows that Release deletes it and returns 1.
    std::ofstream(last) << "x";
    EXPECT_EQ(QJFacialPosRelease(), 1);
    EXPECT_FALSE(std::filesystem::exists(last));
}

// TMPDIR points at a scratch folder where a plain file takes the private folder's name, so Init
// must return QJFP_ENGINE_FAILED and leave no channel.
TEST_F(FacialPos, InitFailsCleanlyWithoutAPrivateTemporaryFolder)
{
    // A file where the private folder should be: no temporary model file can be written.
    char pattern[] = "/tmp/qjfp-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    // The name is built from the effective user id, as the private folder's would be.
    std::ofstream(folder + "/qjface-" + std::to_string(::geteuid())) << "not a folder";
    const char* saved = std::getenv("TMPDIR");
    const std::string savedValue = saved ? saved : "";
    ::setenv("TMPDIR", folder.c_str(), 1);

    const int result = QJFacialPosInit(2);

    // TMPDIR and the scratch folder are restored before any check. A failed assertion therefore
    // cannot leave them changed, and the Init at the end runs with the real temporary folder.
    if (saved)
        ::setenv("TMPDIR", savedValue.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    std::filesystem::remove_all(folder);

    EXPECT_EQ(result, QJFP_ENGINE_FAILED);
    const std::vector<unsigned char> image = qjtest::UniformImage(64, 64, 128, 128, 128);
    float points[50];
    // A failed Init leaves not even channel 0.
    EXPECT_EQ(QJFacialPosExecute(0, image.data(), 64, 64, 10, 10, 50, 50, points), QJFP_EXEC_NO_ENGINE);
    ASSERT_EQ(QJFacialPosInit(2), QJFP_OK);
    EXPECT_EQ(QJFacialPosExecute(0, image.data(), 64, 64, 10, 10, 50, 50, points), QJFP_OK);
}

// Each of four threads uses only its own channel and colour for 25 rounds. Results are counted
// inside the threads and checked once all have joined.
TEST_F(FacialPos, ChannelsServeSeveralThreadsAtOnce)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 25;
    ASSERT_EQ(QJFacialPosInit(kThreads), QJFP_OK);
    const Colour colours[kThreads] = {{178, 78, 128}, {40, 200, 90}, {128, 128, 128}, {250, 10, 60}};
    std::vector<std::vector<unsigned char>> images;
    for (const Colour& c : colours)
        images.push_back(qjtest::UniformImage(400, 300, (unsigned char)c.b, (unsigned char)c.g, (unsigned char)c.r));

    // One counter per thread, written only by its own thread and read after join.
    int wrong[kThreads] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // The 100..200 box on a 400 x 300 image gives the crop (99, 112, 104, 104) for every
            // thread.
            const std::vector<float> expected = ExpectedPoints(colours[t], {99, 112, 104, 104});
            for (int round = 0; round < kRounds; ++round) {
                float points[50], pose[4];
                const int result = QJFacialPosExecute1(short(t), images[std::size_t(t)].data(), 400, 300, 100, 100, 200,
                                                       200, points, pose);
                // A round counts as right only if the call succeeds, the quality matches and all
                // 50 values are within 2e-3.
                bool ok = result == QJFP_OK && std::fabs(pose[QJFP_POSE_QUALITY] - ExpectedQuality(colours[t])) < 1e-5f;
                for (int k = 0; ok && k < 50; ++k)
                    ok = std::fabs(points[k] - expected[std::size_t(k)]) < 2e-3f;
                wrong[t] += !ok;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(wrong[t], 0) << "channel " << t;
}

} // namespace
