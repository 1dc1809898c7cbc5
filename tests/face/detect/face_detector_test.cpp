// The detection pipeline: the letterbox and window geometry, the merging and selection of boxes
// (overlaps, area order, score test, rounding, clamping), and whole detections on the synthetic
// detector, whose four boxes and scores are known (face/core/README.md).

#include "face_detector.h"
#include "test_images.h"

#include <gtest/gtest.h>

#include "qjcore/proto_io.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <vector>

namespace quillet::detect {
namespace {

TEST(PlaceImage, CentresTheImageInItsCanvasBroughtToTheSide)
{
    const struct {
        int width, height;
        double canvas;
        int side;
        Placement expected;
    } cases[] = {
        {640, 480, 640, 128, {128, 0, 16, 128, 96}},     // a frame, letterboxed
        {480, 640, 640, 128, {128, 16, 0, 96, 128}},     // standing
        {102, 126, 126, 128, {128, 12, 0, 104, 128}},    // a chip photo, a little enlarged
        {102, 126, 252, 128, {128, 38, 32, 52, 64}},     // in a canvas twice its size
        {1920, 1080, 1920, 512, {512, 0, 112, 512, 288}}, // a square of the windows
        {5000, 50, 5000, 128, {128, 0, 63, 128, 1}},     // a row is kept at least
    };
    for (const auto& c : cases) {
        const Placement p = PlaceImage(c.width, c.height, c.canvas, c.side);
        EXPECT_EQ((std::vector<int>{p.side, p.left, p.top, p.width, p.height}),
                  (std::vector<int>{c.expected.side, c.expected.left, c.expected.top, c.expected.width,
                                    c.expected.height}))
            << c.width << "x" << c.height << " in " << c.canvas;
    }
}

TEST(WindowedSides, HalveFromTheSampleSizeDownToTheNetworksSide)
{
    const struct {
        int width, height, sampleSize;
        std::vector<int> sides;
    } cases[] = {
        {640, 480, 128, {}},           // the station's: one look
        {640, 480, 100, {}},
        {640, 480, 129, {129}},
        {640, 480, 512, {512, 256}},
        {640, 480, 0, {640, 320, 160}}, // 0: the image's own size
        {1920, 1080, 512, {512, 256}},
        {300, 200, 512, {300, 150}},   // never beyond the image
        {102, 126, 512, {}},           // a chip photo is seen whole
        {1920, 1080, 0, {kOwnSizeWindowedSide, 512, 256}}, // 0 stays bounded on a large frame
        {5000, 4000, 0, {kOwnSizeWindowedSide, 512, 256}},
        {5000, 4000, 4096, {kMaxWindowedSide, 1024, 512, 256}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowedSides(c.width, c.height, c.sampleSize, 128), c.sides)
            << c.width << "x" << c.height << " @" << c.sampleSize;
}

TEST(WindowOrigins, StepByHalfAWindowAndEndFlushWithTheSide)
{
    EXPECT_EQ(WindowOrigins(512, 128), (std::vector<int>{0, 64, 128, 192, 256, 320, 384}));
    EXPECT_EQ(WindowOrigins(300, 128), (std::vector<int>{0, 64, 128, 172}));
    EXPECT_EQ(WindowOrigins(129, 128), (std::vector<int>{0, 1}));
    EXPECT_EQ(WindowOrigins(128, 128), (std::vector<int>{0}));
}

TEST(SuppressOverlaps, KeepsTheBestOfOneFaceSeenTwice)
{
    std::vector<DetectionBox> boxes = {
        {0, 0, 100, 100, 0.8f},   // one face, seen by two looks
        {10, 10, 110, 110, 0.9f},
        {200, 0, 300, 100, 0.8f}, // another face
        {0, 0, 40, 40, 0.95f},    // a small box inside the first: little overlap, kept
    };
    SuppressOverlaps(boxes, 0.3f);
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].score, 0.95f);
    EXPECT_EQ(boxes[1].x1, 10.f);
    EXPECT_EQ(boxes[2].x1, 200.f);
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

std::vector<FaceRect> Select(std::vector<DetectionBox> boxes, int width, int height, int maxFaces,
                             float threshold = 0.7f)
{
    return SelectFaceRects(boxes, width, height, threshold, maxFaces);
}

TEST(SelectFaceRects, KeepsOnlyScoresAboveTheThreshold)
{
    const float justAbove = std::nextafter(0.7f, 1.f);
    const std::vector<DetectionBox> boxes = {
        {10, 10, 50, 50, 0.7f}, {10, 10, 40, 40, justAbove}, {10, 10, 30, 30, 0.2f}, {10, 10, 20, 20, 1.f}};
    EXPECT_EQ(Select(boxes, 100, 100, 4), (std::vector<FaceRect>{{10, 10, 40, 40}, {10, 10, 20, 20}}));
    // A score that is no number never passes.
    EXPECT_TRUE(Select({{10, 10, 40, 40, std::nanf("")}}, 100, 100, 1).empty());
}

TEST(SelectFaceRects, LargestQualifyingFacesComeFirstUpToMaxFaces)
{
    // Areas 100, 2500 (score too low), 900, 400.
    const std::vector<DetectionBox> boxes = {
        {0, 0, 10, 10, 0.9f}, {0, 0, 50, 50, 0.5f}, {60, 60, 90, 90, 0.8f}, {20, 20, 40, 40, 0.95f}};
    const std::vector<FaceRect> all = {{60, 60, 90, 90}, {20, 20, 40, 40}, {0, 0, 10, 10}};
    for (int maxFaces = 1; maxFaces <= 5; ++maxFaces) {
        const std::size_t expected = std::min<std::size_t>(static_cast<std::size_t>(maxFaces), all.size());
        EXPECT_EQ(Select(boxes, 100, 100, maxFaces),
                  std::vector<FaceRect>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(expected)))
            << maxFaces;
    }
    // Each rectangle's score comes with it.
    std::vector<DetectionBox> sorted = boxes;
    std::vector<float> scores;
    EXPECT_EQ(SelectFaceRects(sorted, 100, 100, 0.7f, 5, &scores), all);
    EXPECT_EQ(scores, (std::vector<float>{0.8f, 0.95f, 0.9f}));
}

TEST(SelectFaceRects, RoundsAndClampsToTheImage)
{
    const struct {
        const char* name;
        DetectionBox box;
        FaceRect expected;
    } cases[] = {
        {"rounded half up", {100.4f, 76.5f, 203.6f, 146.49f, 0.9f}, {100, 77, 204, 146}},
        {"past left and bottom", {-99.2f, 640.f, 198.4f, 880.f, 0.9f}, {0, 640, 198, 799}},
        {"past right and top", {800.f, -12.f, 1600.f, 80.f, 0.9f}, {800, 0, 999, 80}},
        {"past every edge", {-1e9f, -1e9f, 1e9f, std::numeric_limits<float>::infinity(), 0.9f}, {0, 0, 999, 799}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Select({c.box}, 1000, 800, 1), std::vector<FaceRect>{c.expected}) << c.name;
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
    EXPECT_EQ(Select(boxes, 100, 100, 1), (std::vector<FaceRect>{{5, 5, 15, 15}}));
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
        const int n =
            DetectFaceBoxes(*s_detector, image.data(), width, height, kScoreThreshold, sampleSize, maxFaces, &rects);
        if (result != nullptr)
            *result = n;
        EXPECT_EQ(static_cast<std::size_t>(std::max(n, 0)), rects.size());
        return rects;
    }

    static FaceDetector* s_detector;
};

FaceDetector* SyntheticDetector::s_detector = nullptr;

// Box k of the network sits at fixed corners of its 128-pixel square and scores from the mean of
// one channel over that square: 0 red, 1 green, 2 blue, 3 the darkness of all three; a score
// passes 0.75 when its logit exceeds 1.0986. A 320 x 240 image is letterboxed into the square as
// 128 x 96 from row 16, the rest of the square zero (the detector's mean colour): a channel's mean
// is 0.75 (v - m) for the image's value v and the channel's mean m. Back in the image, box 0 is
// (32, 8)-(176, 200), box 1 (192, -8)-(288, 120), box 2 (198.4, 145.6)-(275.2, 248), box 3
// (-32, 216)-(64, 312).
TEST_F(SyntheticDetector, FindsTheBoxesThatTheColoursScore)
{
    const FaceRect box0{32, 8, 176, 200}, box1{192, 0, 288, 120}, box2{198, 146, 275, 239}, box3{0, 216, 64, 239};
    const struct {
        const char* name;
        test::Bgr colour;
        std::vector<FaceRect> expected;
    } cases[] = {
        {"red", {0, 0, 255}, {box0, box3}},     // means (-78, -87.75, 99): box 3 scores 0.753
        {"blue", {255, 0, 0}, {box3, box2}},    // box 3 is larger before it is cut
        {"white", {255, 255, 255}, {box0, box1, box2}},
        {"black", {0, 0, 0}, {box3}},
        {"mean grey", {104, 117, 123}, {}},     // every score 0.5, in the larger canvas too
    };
    for (const auto& c : cases)
        EXPECT_EQ(Detect(test::UniformBgr(320, 240, c.colour), 320, 240, 128, 4), c.expected) << c.name;
}

TEST_F(SyntheticDetector, MaxFacesKeepsTheLargest)
{
    const auto white = test::UniformBgr(320, 240, {255, 255, 255});
    EXPECT_EQ(Detect(white, 320, 240, 128, 1), (std::vector<FaceRect>{{32, 8, 176, 200}}));
    EXPECT_EQ(Detect(white, 320, 240, 128, 2), (std::vector<FaceRect>{{32, 8, 176, 200}, {192, 0, 288, 120}}));
}

TEST_F(SyntheticDetector, BoxesComeBackThroughTheLetterbox)
{
    // Standing, 240 x 320 is 96 x 128 from column 16: box 0 is (-8, 48)-(136, 240), box 3
    // (-72, 256)-(24, 352).
    EXPECT_EQ(Detect(test::UniformBgr(240, 320, {0, 0, 255}), 240, 320, 128, 4),
              (std::vector<FaceRect>{{0, 48, 136, 240}, {0, 256, 24, 319}}));
    // 1000 x 800 is 128 x 102 from row 13, 7.8125 and 7.843 image pixels a square's pixel: box 0 is
    // (100, 48.6)-(550, 651), box 3 (-100, 701.2)-(200, 1002.4).
    EXPECT_EQ(Detect(test::UniformBgr(1000, 800, {0, 0, 255}), 1000, 800, 128, 4),
              (std::vector<FaceRect>{{100, 49, 550, 651}, {0, 701, 200, 799}}));
}

TEST_F(SyntheticDetector, LargerSampleSizesLookThroughWindowsWhoseInnerEdgesCutNoFace)
{
    // Black 256 x 256: the whole look gives box 3 at (-25.6, 204.8)-(51.2, 281.6). At sample size
    // 256 nine windows of 128 pixels look at the image at its own size; each gives box 3 at
    // (-12.8, 102.4)-(25.6, 140.8) of the window, past its left and bottom edges, which only the
    // window in the bottom-left corner has on the image's own edges: (-12.8, 230.4)-(25.6, 268.8).
    const auto black = test::UniformBgr(256, 256, {0, 0, 0});
    EXPECT_EQ(Detect(black, 256, 256, 128, 8), (std::vector<FaceRect>{{0, 205, 51, 255}}));
    EXPECT_EQ(Detect(black, 256, 256, 256, 8), (std::vector<FaceRect>{{0, 205, 51, 255}, {0, 230, 26, 255}}));
    // White: boxes 0 to 2 of every window lie inside it, so the windows add faces of half the
    // whole look's size, box 0 of the first window at (12.8, 19.2)-(70.4, 96); the whole look's
    // box 0 stays the largest.
    const auto white = test::UniformBgr(256, 256, {255, 255, 255});
    const std::vector<FaceRect> once = Detect(white, 256, 256, 128, 64);
    const std::vector<FaceRect> windowed = Detect(white, 256, 256, 256, 64);
    EXPECT_EQ(once.size(), 3u);
    EXPECT_GT(windowed.size(), once.size());
    EXPECT_EQ(windowed.front(), (FaceRect{26, 38, 141, 192}));
    EXPECT_NE(std::find(windowed.begin(), windowed.end(), FaceRect{13, 19, 70, 96}), windowed.end());
}

TEST_F(SyntheticDetector, SmallImagesAreNotLookedAt)
{
    const auto black = test::UniformBgr(1000, 1000, {0, 0, 0});
    int result = -99;
    EXPECT_TRUE(Detect(black, 49, 1000, 128, 4, &result).empty());
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(Detect(black, 1000, 49, 128, 4, &result).empty());
    EXPECT_EQ(result, 0);
    // 50 x 50 runs, enlarged to the square: box 3 is (-5, 40)-(10, 55).
    EXPECT_EQ(Detect(black, 50, 50, 128, 4), (std::vector<FaceRect>{{0, 40, 10, 49}}));
}

TEST(FaceDetector, DetectorsWithoutASquareInputAreRefused)
{
    // The synthetic detector's definition with another declared input.
    const std::string dir = QJ_SYNTHETIC_DIR;
    std::string text;
    ASSERT_TRUE(quillet::net::ReadFileBytes(dir + "/detector.prototxt", &text, nullptr));
    const std::string square = "dim: 128\n  dim: 128";
    const std::size_t at = text.find(square);
    ASSERT_NE(at, std::string::npos);
    const std::string path = testing::TempDir() + "/not-square.prototxt";
    {
        std::ofstream out(path);
        out << text.substr(0, at) << "dim: 96\n  dim: 128" << text.substr(at + square.size());
    }
    std::string error;
    EXPECT_EQ(FaceDetector::create({"", path, dir + "/detector.caffemodel", ""}, &error), nullptr);
    EXPECT_NE(error.find("declares no square input"), std::string::npos) << error;
    std::remove(path.c_str());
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
