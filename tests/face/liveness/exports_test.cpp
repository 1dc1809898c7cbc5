// The exports on the synthetic networks compiled into the library (see live_test_support.h for
// their hand computation).

#include "QJFaceLive.h"
#include "live_test_support.h"

#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace livetest;

namespace {

// Every call through Detect uses this frame size, and Grey builds frames of it, so the buffer
// holds exactly kWidth * kHeight * 3 bytes.
constexpr int kWidth = 160;
constexpr int kHeight = 120;
// The face is 40 by 40 around (80, 60): the colour crop spans columns 20..140 and would reach row
// 120, so it is cut to rows 0..119, and the black-and-white square of 80 spans columns 40..119 and
// rows 20..99.
constexpr FaceRect kFace = {60, 40, 100, 80}; // both crops stay inside a 160 x 120 frame

// One channel for the test, released afterwards.
class LiveExports : public ::testing::Test {
protected:
    // The fixture makes only channel 0 usable, so channel 1 is past the count in the rejection
    // table.
    void SetUp() override { ASSERT_EQ(QJFL_Create(1), 1); }
    void TearDown() override { QJFL_Release(); }
};

// A view's rectangle is passed only when its image is, so a null image also means a null
// rectangle; scores may be null when only the result matters.
int Detect(const std::vector<std::uint8_t>* color, const std::vector<std::uint8_t>* bw, int threshold,
           float* scores, short channel = 0, const FaceRect& face = kFace)
{
    return QJFL_Detect(channel, color ? color->data() : nullptr, bw ? bw->data() : nullptr, kWidth,
                       kHeight, color ? &face : nullptr, bw ? &face : nullptr, threshold, scores);
}

// Rounds half up to a whole percent: 0.4961 gives 49.61 + 0.5 = 50.11, truncated to 50.
int Percent(double score)
{
    return static_cast<int>(std::trunc(score * 100.0 + 0.5));
}

} // namespace

// Counts below 1 give one channel and counts above 32 give 32. Each Release returns the count the
// Create before it made, and a Release with nothing left returns 0.
TEST(LiveChannels, CreateClampsTheCountAndReleaseReportsIt)
{
    const struct {
        short asked;
        int made;
    } cases[] = {{0, 1}, {-4, 1}, {1, 1}, {5, 5}, {32, 32}, {100, 32}};
    for (const auto& c : cases) {
        EXPECT_EQ(QJFL_Create(c.asked), c.made) << c.asked;
        EXPECT_EQ(QJFL_Release(), c.made) << c.asked;
    }
    EXPECT_EQ(QJFL_Release(), 0);
}

// After Create(2) over four channels, channel 1 still scores but channel 2 does not, so the
// earlier channels are not kept past the new count. Threshold 0 makes any scored call live.
TEST(LiveChannels, CreateOverExistingChannelsReplacesThem)
{
    const auto grey = Grey(kWidth, kHeight, 128);
    ASSERT_EQ(QJFL_Create(4), 4);
    EXPECT_EQ(Detect(&grey, nullptr, 0, nullptr, 3), QJFL_LIVE);
    ASSERT_EQ(QJFL_Create(2), 2);
    EXPECT_EQ(Detect(&grey, nullptr, 0, nullptr, 1), QJFL_LIVE);
    EXPECT_EQ(Detect(&grey, nullptr, 0, nullptr, 2), QJFL_BAD_CHANNEL);
    EXPECT_EQ(QJFL_Release(), 2);
    EXPECT_EQ(Detect(&grey, nullptr, 0, nullptr, 0), QJFL_BAD_CHANNEL);
}

// TMPDIR points at a fresh empty directory only while Create runs; the environment is restored
// before the directory is listed.
TEST(LiveChannels, CreateLeavesNoTemporaryModelFile)
{
    // mkdtemp replaces the X's in place, so the string's buffer must be writable and afterwards
    // names the created directory.
    std::string dir = (std::filesystem::temp_directory_path() / "qjlive-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    const char* old = std::getenv("TMPDIR");
    // The old value is copied because the pointer from getenv may not survive setenv.
    const std::string former = old ? old : "";
    ::setenv("TMPDIR", dir.c_str(), 1);
    EXPECT_EQ(QJFL_Create(1), 1);
    QJFL_Release();
    if (old)
        ::setenv("TMPDIR", former.c_str(), 1);
    else
        ::unsetenv("TMPDIR");

    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.is_regular_file())
            left.push_back(entry.path().string());
    // gtest evaluates the streamed message only on failure, so front() is never called on an empty
    // vector.
    EXPECT_TRUE(left.empty()) << left.front();
    std::filesystem::remove_all(dir);
}

// The order of the cases fixes the order of the checks: "channel past the table" also has width 0
// yet must give QJFL_BAD_CHANNEL, so the channel is checked before the size, the size before the
// views and the views before the faces.
TEST_F(LiveExports, RejectedCallsReturnTheirCodeInOrderAndWriteNoScore)
{
    const auto frame = Grey(kWidth, kHeight, 128);
    const std::uint8_t* img = frame.data();
    const FaceRect face = kFace;
    const FaceRect outside = {-400, -400, -390, -390};
    // By the crop rules a point gives a one-pixel colour crop but an empty black-and-white one, so
    // only the colour-only call is scored.
    const FaceRect point = {50, 50, 50, 50}; // a pixel in colour, nothing in black and white
    const struct {
        const char* what;
        short channel;
        const std::uint8_t *color, *bw;
        int width, height;
        const FaceRect *colorFace, *bwFace;
        int result;
    } cases[] = {
        {"channel below 0", -1, img, img, kWidth, kHeight, &face, &face, QJFL_BAD_CHANNEL},
        {"channel past the count", 1, img, img, kWidth, kHeight, &face, &face, QJFL_BAD_CHANNEL},
        {"channel past the table", 32, img, img, 0, kHeight, &face, &face, QJFL_BAD_CHANNEL},
        {"width 0 with both views", 0, img, img, 0, kHeight, &face, &face, QJFL_BAD_SIZE},
        {"negative height", 0, img, img, kWidth, -1, &face, &face, QJFL_BAD_SIZE},
        {"too large to address", 0, img, img, INT_MAX, INT_MAX, &face, &face, QJFL_BAD_SIZE},
        {"no view", 0, nullptr, nullptr, kWidth, kHeight, nullptr, nullptr, QJFL_NO_VIEW},
        {"images without rectangles", 0, img, img, kWidth, kHeight, nullptr, nullptr, QJFL_NO_VIEW},
        {"rectangles without images", 0, nullptr, nullptr, kWidth, kHeight, &face, &face, QJFL_NO_VIEW},
        {"colour face outside", 0, img, img, kWidth, kHeight, &outside, &face, QJFL_EMPTY_FACE},
        {"black-and-white face outside", 0, img, img, kWidth, kHeight, &face, &outside, QJFL_EMPTY_FACE},
        {"a colour face of one pixel is scored", 0, img, nullptr, kWidth, kHeight, &point, &point,
         QJFL_LIVE},
        {"black-and-white face of no size", 0, nullptr, img, kWidth, kHeight, &point, &point,
         QJFL_EMPTY_FACE},
    };
    for (const auto& c : cases) {
        float scores[2] = {-7.0f, -7.0f};
        EXPECT_EQ(QJFL_Detect(c.channel, c.color, c.bw, c.width, c.height, c.colorFace, c.bwFace, 0,
                              scores),
                  c.result)
            << c.what;
        // Only rejections are negative; for them the -7 markers must survive untouched.
        if (c.result < 0) {
            EXPECT_EQ(scores[0], -7.0f) << c.what;
            EXPECT_EQ(scores[1], -7.0f) << c.what;
        }
    }
}

// Example: colour 120 gives sigmoid 0.4417 and score (0.8 - 0.4417) * 2 = 0.7166, or 72;
// black-and-white 128 gives 1 - 0.5039 = 0.4961, or 50. With 50 as the mark the call is live, and
// with 51 it is not, so a call is live only when both views reach the threshold.
TEST_F(LiveExports, ScoresMatchTheHandComputationAndPassExactlyAtTheirPercent)
{
    // Grey values whose percents lie well away from a rounding edge.
    const struct {
        int colorValue, bwValue;
    } cases[] = {{120, 128}, {140, 60}, {160, 255}, {100, 0}, {200, 127}};
    for (const auto& c : cases) {
        const auto color = Grey(kWidth, kHeight, static_cast<std::uint8_t>(c.colorValue));
        const auto bw = Grey(kWidth, kHeight, static_cast<std::uint8_t>(c.bwValue));
        const double colorScore = ExpectedColorScore(c.colorValue);
        const double bwScore = ExpectedBwScore(c.bwValue);
        float scores[2] = {};
        ASSERT_GE(Detect(&color, &bw, 0, scores), 0);
        EXPECT_NEAR(scores[0], colorScore, 1e-5) << c.colorValue;
        EXPECT_NEAR(scores[1], bwScore, 1e-5) << c.bwValue;

        const int mark = std::min(Percent(colorScore), Percent(bwScore));
        EXPECT_EQ(Detect(&color, &bw, mark, nullptr), QJFL_LIVE) << c.colorValue << "/" << c.bwValue;
        EXPECT_EQ(Detect(&color, &bw, mark + 1, nullptr), QJFL_NOT_LIVE)
            << c.colorValue << "/" << c.bwValue;
    }
}

TEST_F(LiveExports, ThresholdZeroPassesEveryScoredCallAndOneHundredAndOneFailsEvery)
{
    // At value 0 the network gives 0.0183: colour (0.8 - 0.0183) * 2 clamps to 1.0, and
    // black-and-white is 0.9817. At 255 the network gives 0.9817, so colour clamps to 0 and
    // black-and-white is 0.0183.
    const auto live = Grey(kWidth, kHeight, 0);      // colour 100, black-and-white 98
    const auto photo = Grey(kWidth, kHeight, 255);   // colour 0, black-and-white 2
    EXPECT_EQ(Detect(&photo, &photo, 0, nullptr), QJFL_LIVE);
    EXPECT_EQ(Detect(&live, &live, 98, nullptr), QJFL_LIVE);
    EXPECT_EQ(Detect(&live, &live, 99, nullptr), QJFL_NOT_LIVE);
    // Colour alone at 100 passes 100, so the absent black-and-white view does not lower the
    // result.
    EXPECT_EQ(Detect(&live, nullptr, 100, nullptr), QJFL_LIVE);
    EXPECT_EQ(Detect(&live, nullptr, 101, nullptr), QJFL_NOT_LIVE);
}

// With one view, its score goes to scores[0] and scores[1] keeps its marker.
TEST_F(LiveExports, AViewNotGivenCountsAsFullyLiveAndTakesNoScoreSlot)
{
    const auto bw = Grey(kWidth, kHeight, 128); // 50
    float scores[2] = {-7.0f, -7.0f};
    EXPECT_EQ(Detect(nullptr, &bw, 50, scores), QJFL_LIVE);
    EXPECT_NEAR(scores[0], ExpectedBwScore(128), 1e-5);
    EXPECT_EQ(scores[1], -7.0f);
    EXPECT_EQ(Detect(nullptr, &bw, 51, scores), QJFL_NOT_LIVE);

    // The network gives 0.5964, so the score is (0.8 - 0.5964) * 2 = 0.4072, which is 41 percent.
    const auto color = Grey(kWidth, kHeight, 140); // 41
    scores[0] = scores[1] = -7.0f;
    EXPECT_EQ(Detect(&color, nullptr, 41, scores), QJFL_LIVE);
    EXPECT_NEAR(scores[0], ExpectedColorScore(140), 1e-5);
    EXPECT_EQ(scores[1], -7.0f);
}

TEST_F(LiveExports, EachViewSeesExactlyItsCrop)
{
    // Around each crop the frame is white; a crop that took in one pixel too many would no
    // longer be uniform and would score differently from the uniform frame.
    const FaceRect face = kFace;
    const auto uniform = Grey(kWidth, kHeight, 90);

    auto color = Grey(kWidth, kHeight, 255);
    // Paint takes exclusive ends, so 141 paints through column 140 and 120 through the last row.
    Paint(&color, kWidth, 20, 0, 141, 120, 90); // columns 20..140, rows 0..119 (cut at the border)
    auto bw = Grey(kWidth, kHeight, 255);
    Paint(&bw, kWidth, 40, 20, 120, 100, 90); // a square of 80 around (80, 60)

    float expected[2] = {};
    float scores[2] = {};
    // Both views of the uniform frame set the exact float scores that the painted frames must
    // reproduce.
    ASSERT_GE(Detect(&uniform, &uniform, 0, expected), 0);
    ASSERT_GE(QJFL_Detect(0, color.data(), bw.data(), kWidth, kHeight, &face, &face, 0, scores), 0);
    EXPECT_EQ(scores[0], expected[0]);
    EXPECT_EQ(scores[1], expected[1]);

    // The black-and-white view never takes in the frame's last column and row.
    const FaceRect whole = {0, 0, kWidth, kHeight};
    auto edged = Grey(kWidth, kHeight, 90);
    Paint(&edged, kWidth, kWidth - 1, 0, kWidth, kHeight, 255);
    Paint(&edged, kWidth, 0, kHeight - 1, kWidth, kHeight, 255);
    // For the whole frame the black-and-white crop is {0, 0, 159, 119}, so painting column 159 and
    // row 119 white must not change the score.
    ASSERT_GE(QJFL_Detect(0, nullptr, uniform.data(), kWidth, kHeight, nullptr, &whole, 0, expected), 0);
    ASSERT_GE(QJFL_Detect(0, nullptr, edged.data(), kWidth, kHeight, nullptr, &whole, 0, scores), 0);
    EXPECT_EQ(scores[0], expected[0]);
}

TEST_F(LiveExports, BlackAndWhiteViewIsTurnedGreyFromBlueGreenRed)
{
    // 0.114 B + 0.587 G + 0.299 R = 96.45, grey 96; read as red-green-blue it would be 124.
    const auto bgr = Frame(kWidth, kHeight, 200, 100, 50);
    const auto grey = Grey(kWidth, kHeight, 96);
    float fromBgr = 0.0f, fromGrey = 0.0f;
    // Both calls score only the black-and-white view, so equal scores mean the converted frame is
    // the uniform grey 96.
    ASSERT_GE(Detect(nullptr, &bgr, 0, &fromBgr), 0);
    ASSERT_GE(Detect(nullptr, &grey, 0, &fromGrey), 0);
    EXPECT_EQ(fromBgr, fromGrey);
}

// The four channels get different greys, so a result that crossed between channels would change
// the scores. Expected scores are taken on one thread first, then each thread scores its own
// channel 20 times. Each thread writes only its own mismatch slot, and Release runs after every
// join.
TEST(LiveChannels, ChannelsScoreAtTheSameTimeFromSeveralThreads)
{
    constexpr int kThreads = 4;
    ASSERT_EQ(QJFL_Create(kThreads), kThreads);
    const int values[kThreads] = {0, 110, 140, 200};
    std::vector<std::vector<std::uint8_t>> frames;
    std::array<std::array<float, 2>, kThreads> expected{};
    for (int t = 0; t < kThreads; ++t) {
        frames.push_back(Grey(kWidth, kHeight, static_cast<std::uint8_t>(values[t])));
        ASSERT_GE(Detect(&frames[static_cast<std::size_t>(t)], &frames[static_cast<std::size_t>(t)], 0,
                         expected[static_cast<std::size_t>(t)].data(), static_cast<short>(t)),
                  0);
    }
    std::array<int, kThreads> mismatches{};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            const auto i = static_cast<std::size_t>(t);
            for (int n = 0; n < 20; ++n) {
                std::array<float, 2> scores{};
                if (Detect(&frames[i], &frames[i], 0, scores.data(), static_cast<short>(t)) != QJFL_LIVE ||
                    scores != expected[i])
                    ++mismatches[i];
            }
        });
    for (auto& thread : threads)
        thread.join();
    QJFL_Release();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(mismatches[static_cast<std::size_t>(t)], 0) << "channel " << t;
}
