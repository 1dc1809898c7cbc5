// The detection pipeline: shrink factors, the selection of boxes (area order, score test,
// scaling back, clamping), and whole detections on the synthetic detector, whose four boxes and
// scores are known (face/core/README.md).

#include "face_detector.h"
#include "test_images.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace quillet::detect {
namespace {

TEST(PlanShrink, BringsTheLongerSideToAboutTheSampleSize)
{
    const struct {
        int width, height, sampleSize;
        float scale;
        int expectedWidth, expectedHeight;
    } cases[] = {
        {640, 480, 0, 1.f, 640, 480},
        {641, 479, 0, 1.f, 641, 479},      // full size keeps any width
        {641, 479, 641, 1.f, 641, 479},    // fits already
        {641, 479, 5000, 1.f, 641, 479},
        {1000, 500, 300, 10.f / 3.f, 300, 150},
        {800, 600, 400, 2.f, 400, 300},
        {600, 800, 400, 2.f, 300, 400},    // the taller side decides
        {900, 300, 200, 4.5f, 200, 66},    // heights are cut down
        {1000, 100, 150, 20.f / 3.f, 148, 15}, // widths are cut down to a multiple of 4
        {1000, 50, 10, 100.f, 8, 0},       // nothing left of the height
        {50, 1000, 10, 100.f, 0, 10},      // nor of the width
    };
    for (const auto& c : cases) {
        const ShrinkPlan plan = PlanShrink(c.width, c.height, c.sampleSize);
        EXPECT_FLOAT_EQ(plan.scale, c.scale) << c.width << "x" << c.height << " @" << c.sampleSize;
        EXPECT_EQ(plan.width, c.expectedWidth) << c.width << "x" << c.height << " @" << c.sampleSize;
        EXPECT_EQ(plan.height, c.expectedHeight) << c.width << "x" << c.height << " @" << c.sampleSize;
    }
}

TEST(PlanDetection, TriesSmallImagesEnlargedToSeveralSizes)
{
    using Sizes = std::vector<std::pair<int, int>>;
    const struct {
        int width, height, sampleSize;
        Sizes sizes;
    } cases[] = {
        {102, 126, 512, {{207, 256}, {181, 224}, {233, 288}}}, // a chip photo
        {102, 126, 0, {{207, 256}, {181, 224}, {233, 288}}},
        {126, 102, 240, {{240, 194}, {224, 181}}},  // never beyond the sample size
        {126, 102, 126, {{126, 102}}},              // which may leave the image as it is
        {50, 50, 0, {{256, 256}, {224, 224}, {288, 288}}},
        {255, 100, 0, {{256, 100}, {288, 113}}},    // 224 would shrink it
        {256, 100, 0, {{256, 100}}},                // large enough
        {1000, 500, 300, {{300, 150}}},             // shrinks as before
        {1000, 500, 200, {{200, 100}}},             // and a shrunk image is not enlarged again
    };
    for (const auto& c : cases) {
        Sizes sizes;
        for (const ShrinkPlan& plan : PlanDetection(c.width, c.height, c.sampleSize)) {
            sizes.emplace_back(plan.width, plan.height);
            EXPECT_FLOAT_EQ(plan.scale, float(std::max(c.width, c.height)) / float(std::max(plan.width, plan.height)))
                << c.width << "x" << c.height << " @" << c.sampleSize;
        }
        EXPECT_EQ(sizes, c.sizes) << c.width << "x" << c.height << " @" << c.sampleSize;
    }
}

TEST(SortDetectionBoxesByArea, PutsTheLargestFirst)
{
    std::vector<DetectionBox> boxes = {{0, 0, 10, 10, 1}, {0, 0, 30, 2, 1}, {5, 5, 25, 25, 1},
                                       {0, 0, std::nanf(""), 1, 1}, {0, 0, 1, 1, 1}};
    SortDetectionBoxesByArea(boxes);
    const float areas[] = {400, 100, 60, 1};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ((boxes[static_cast<std::size_t>(i)].x2 - boxes[static_cast<std::size_t>(i)].x1) *
                      (boxes[static_cast<std::size_t>(i)].y2 - boxes[static_cast<std::size_t>(i)].y1),
                  areas[i]);
    EXPECT_TRUE(std::isnan(boxes[4].x2)); // no number, no place but the last
}

std::vector<FaceRect> Select(std::vector<DetectionBox> boxes, float scale, int width, int height,
                             int maxFaces, float threshold = 0.7f)
{
    return SelectFaceRects(boxes, scale, width, height, threshold, maxFaces);
}

TEST(SelectFaceRects, KeepsOnlyScoresAboveTheThreshold)
{
    const float justAbove = std::nextafter(0.7f, 1.f);
    const std::vector<DetectionBox> boxes = {
        {10, 10, 50, 50, 0.7f}, {10, 10, 40, 40, justAbove}, {10, 10, 30, 30, 0.2f}, {10, 10, 20, 20, 1.f}};
    EXPECT_EQ(Select(boxes, 1.f, 100, 100, 4), (std::vector<FaceRect>{{10, 10, 40, 40}, {10, 10, 20, 20}}));
    // A score that is no number never passes.
    EXPECT_TRUE(Select({{10, 10, 40, 40, std::nanf("")}}, 1.f, 100, 100, 1).empty());
}

TEST(SelectFaceRects, LargestQualifyingFacesComeFirstUpToMaxFaces)
{
    // Areas 100, 2500 (score too low), 900, 400.
    const std::vector<DetectionBox> boxes = {
        {0, 0, 10, 10, 0.9f}, {0, 0, 50, 50, 0.5f}, {60, 60, 90, 90, 0.8f}, {20, 20, 40, 40, 0.95f}};
    const std::vector<FaceRect> all = {{60, 60, 90, 90}, {20, 20, 40, 40}, {0, 0, 10, 10}};
    for (int maxFaces = 1; maxFaces <= 5; ++maxFaces) {
        const std::size_t expected = std::min<std::size_t>(static_cast<std::size_t>(maxFaces), all.size());
        EXPECT_EQ(Select(boxes, 1.f, 100, 100, maxFaces),
                  std::vector<FaceRect>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(expected)))
            << maxFaces;
    }
    // Each rectangle's score comes with it.
    std::vector<DetectionBox> sorted = boxes;
    std::vector<float> scores;
    EXPECT_EQ(SelectFaceRects(sorted, 1.f, 100, 100, 0.7f, 5, &scores), all);
    EXPECT_EQ(scores, (std::vector<float>{0.8f, 0.95f, 0.9f}));
}

TEST(SelectFaceRects, ScalesBackAndClampsToTheImage)
{
    const struct {
        const char* name;
        DetectionBox box;
        float scale;
        FaceRect expected;
    } cases[] = {
        // Each coordinate rounded half up in input pixels, then scaled and cut toward zero.
        {"rounded then scaled", {30.4f, 22.5f, 60.6f, 44.49f, 0.9f}, 10.f / 3.f, {100, 76, 203, 146}},
        {"integral scale", {24.8f, 30.f, 136.4f, 150.f, 0.9f}, 4.f, {100, 120, 544, 600}},
        {"past left and bottom", {-24.8f, 160.f, 49.6f, 220.f, 0.9f}, 4.f, {0, 640, 200, 799}},
        {"past right and top", {200.f, -3.f, 400.f, 20.f, 0.9f}, 4.f, {800, 0, 999, 80}},
        {"past every edge", {-1e9f, -1e9f, 1e9f, std::numeric_limits<float>::infinity(), 0.9f}, 4.f, {0, 0, 999, 799}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Select({c.box}, c.scale, 1000, 800, 1), std::vector<FaceRect>{c.expected}) << c.name;
}

TEST(SelectFaceRects, DropsBoxesThatLieWhollyOutsideTheImage)
{
    const std::vector<DetectionBox> outside = {
        {-50, 10, -5, 40, 0.9f},     // left of the image
        {120, 10, 150, 40, 0.9f},    // right of it
        {10, 110, 40, 150, 0.9f},    // below it
        {10, -90, 40, -2, 0.9f},     // above it
        {10, 10, std::nanf(""), 40, 0.9f},
    };
    // The one box inside is still found, and the dropped ones take no place of maxFaces.
    std::vector<DetectionBox> boxes = outside;
    boxes.push_back({5, 5, 15, 15, 0.9f});
    EXPECT_EQ(Select(boxes, 1.f, 100, 100, 1), (std::vector<FaceRect>{{5, 5, 15, 15}}));
}

// The synthetic detector, built from its files the way the library builds it.
class SyntheticDetector : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string error;
        const std::string dir = QJ_SYNTHETIC_DIR;
        s_detector = FaceDetector::create({"", dir + "/detector.prototxt", dir + "/detector.caffemodel", ""}, &error)
                         .release();
        ASSERT_NE(s_detector, nullptr) << error;
    }
    static void TearDownTestSuite()
    {
        delete s_detector;
        s_detector = nullptr;
    }

    static std::vector<FaceRect> Detect(const std::vector<std::uint8_t>& image, int width, int height,
                                        int sampleSize, int maxFaces, int* result = nullptr)
    {
        std::vector<FaceRect> rects;
        const int n = DetectFaceBoxes(*s_detector, image.data(), width, height, 0.7f, sampleSize, maxFaces, &rects);
        if (result != nullptr)
            *result = n;
        EXPECT_EQ(static_cast<std::size_t>(std::max(n, 0)), rects.size());
        return rects;
    }

    static FaceDetector* s_detector;
};

FaceDetector* SyntheticDetector::s_detector = nullptr;

TEST_F(SyntheticDetector, FindsTheBoxesThatTheColoursScore)
{
    // Box k of the network scores from the mean of one channel: 0 red, 1 green, 2 blue, 3 the
    // darkness of all three. In a 320 x 240 image: box 0 is (32, 36)-(176, 180), box 1
    // (192, 24)-(288, 120), box 2 (198.4, 139.2)-(275.2, 216), box 3 (-32, 192)-(64, 264).
    const FaceRect box0{32, 36, 176, 180}, box1{192, 24, 288, 120}, box2{198, 139, 275, 216}, box3{0, 192, 64, 239};
    const struct {
        const char* name;
        test::Bgr colour;
        std::vector<FaceRect> expected;
    } cases[] = {
        {"red", {0, 0, 255}, {box0, box3}},
        {"blue", {255, 0, 0}, {box3, box2}}, // box 3 scores 0.815, and is larger than box 2
        {"white", {255, 255, 255}, {box0, box1, box2}},
        {"black", {0, 0, 0}, {box3}},
        {"mean grey", {104, 117, 123}, {}}, // every score 0.5
    };
    for (const auto& c : cases)
        EXPECT_EQ(Detect(test::UniformBgr(320, 240, c.colour), 320, 240, 0, 4), c.expected) << c.name;
}

TEST_F(SyntheticDetector, MaxFacesKeepsTheLargest)
{
    const auto white = test::UniformBgr(320, 240, {255, 255, 255});
    EXPECT_EQ(Detect(white, 320, 240, 0, 1), (std::vector<FaceRect>{{32, 36, 176, 180}}));
    EXPECT_EQ(Detect(white, 320, 240, 0, 2), (std::vector<FaceRect>{{32, 36, 176, 180}, {192, 24, 288, 120}}));
}

TEST_F(SyntheticDetector, DetectsOnTheShrunkImageAndScalesBack)
{
    // 1000 x 800 at 250 is detected at 248 x 200 (scale 4): box 0 is (24.8, 30)-(136.4, 150)
    // there, box 3 (-24.8, 160)-(49.6, 220).
    const auto red = test::UniformBgr(1000, 800, {0, 0, 255});
    EXPECT_EQ(Detect(red, 1000, 800, 250, 4), (std::vector<FaceRect>{{100, 120, 544, 600}, {0, 640, 200, 799}}));
}

TEST_F(SyntheticDetector, TheShrinkSeesTheWholeImage)
{
    // Left half black, right half white: the mean of every channel is 127.5, which only box 2
    // scores above 0.7 (0.76); the shrunk image keeps the mean, so it finds the same one face.
    std::vector<std::uint8_t> image = test::UniformBgr(640, 480, {0, 0, 0});
    for (int y = 0; y < 480; ++y)
        for (int x = 320; x < 640; ++x)
            for (int k = 0; k < 3; ++k)
                image[static_cast<std::size_t>((y * 640 + x) * 3 + k)] = 255;
    EXPECT_EQ(Detect(image, 640, 480, 0, 4).size(), 1u);
    EXPECT_EQ(Detect(image, 640, 480, 160, 4).size(), 1u);
}

TEST_F(SyntheticDetector, SmallImagesAndEmptyShrinks)
{
    const auto black = test::UniformBgr(1000, 1000, {0, 0, 0});
    int result = -99;
    EXPECT_TRUE(Detect(black, 49, 1000, 0, 4, &result).empty());
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(Detect(black, 1000, 49, 0, 4, &result).empty());
    EXPECT_EQ(result, 0);
    // 50 x 50 runs, enlarged to 256 x 256: box 3 is (-25.6, 204.8)-(51.2, 281.6) there, and
    // (-4.9, 40.0)-(9.96, 55.1) back in the image.
    EXPECT_EQ(Detect(black, 50, 50, 0, 4), (std::vector<FaceRect>{{0, 40, 9, 49}}));
    // A sample size that leaves no row or no column is refused before the network.
    Detect(black, 1000, 50, 10, 4, &result);
    EXPECT_EQ(result, kDetectShrinksToNothing);
    Detect(black, 50, 1000, 10, 4, &result);
    EXPECT_EQ(result, kDetectShrinksToNothing);
}

TEST(FaceDetector, FilesThatCannotBeReadGiveAnError)
{
    const std::string dir = QJ_SYNTHETIC_DIR;
    const struct {
        const char* name;
        ModelPaths paths;
    } cases[] = {
        {"no definition", {"", dir + "/missing.prototxt", dir + "/detector.caffemodel", ""}},
        {"no weights", {"", dir + "/detector.prototxt", dir + "/missing.caffemodel", ""}},
        {"no mean file", {"", dir + "/detector.prototxt", dir + "/detector.caffemodel", dir + "/missing.binaryproto"}},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(FaceDetector::create(c.paths, &error), nullptr) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

} // namespace
} // namespace quillet::detect
