// The face engine's pure parts: the calibration table, where a face is cut out of a frame, the
// pool that lends each channel to one caller at a time, and the chip photos' feature cache.
#include "calibration.hpp"
#include "channel_pool.hpp"
#include "crop_area.hpp"
#include "feature_cache.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

namespace {

using zv::face::Calibration;
using zv::face::CalibrationPoint;

// A quiet NaN, used both as a similarity to score and as either coordinate of a table point.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The built-in table gives the similarity as a percentage rounded to the nearest whole number:
// 0.006 is 0.6 and scores 1, 0.004 is 0.4 and scores 0, and 0.2779 scores 28. Anything below 0,
// and NaN, scores 0, and anything above 1 scores 100.
TEST(ZvFaceCalibration, BuiltInTableIsTheSimilarityInPercentHeldToTheScale)
{
    const struct {
        double similarity;
        int score;
    } cases[] = {
        {0.0, 0},  {0.0001, 0},  {0.004, 0},    {0.006, 1},  {0.2779, 28}, {0.4741, 47},
        {0.6, 60}, {0.9999, 100}, {1.0, 100},   {-0.5, 0},   {1.5, 100},   {kNaN, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Calibration::networks().score(c.similarity), c.score) << c.similarity;
}

// Between two points the score follows the straight line, and beyond the table it holds the
// nearest end's score. 0.4 lies halfway from (0.3, 10) to (0.5, 60) and gives 35, and 0.65 lies
// halfway from (0.5, 60) to (0.8, 90) and gives 75.
TEST(ZvFaceCalibration, ScoresFollowTheTableBetweenItsPointsAndItsEndsBeyond)
{
    const auto table = Calibration::fromPoints({{0.2, 10}, {0.3, 10}, {0.5, 60}, {0.8, 90}});
    ASSERT_TRUE(table);
    const struct {
        double similarity;
        int score;
    } cases[] = {
        {0.0, 10}, {0.2, 10}, {0.25, 10}, {0.3, 10}, {0.4, 35}, {0.5, 60}, {0.65, 75}, {0.8, 90}, {1.0, 90},
    };
    for (const auto &c : cases)
        EXPECT_EQ(table->score(c.similarity), c.score) << c.similarity;
}

// With the accepted table above, whose scores 10 and 10 are equal, these show the rules. There
// must be at least two points, and the similarities must rise strictly from no lower than 0. The
// scores may not fall and may not pass 100, and no coordinate may be NaN.
TEST(ZvFaceCalibration, TablesThatAreNotAnIncreasingMapOntoTheScaleAreRefused)
{
    const std::vector<std::vector<CalibrationPoint>> refused = {
        {},
        {{0.5, 50}},
        {{0.0, 0}, {0.0, 50}},     // two scores for one similarity
        {{0.5, 0}, {0.2, 50}},     // similarities going back
        {{0.0, 50}, {1.0, 40}},    // scores going down
        {{0.0, 0}, {1.0, 101}},    // off the scale
        {{-0.1, 0}, {1.0, 100}},   // not a similarity
        {{0.0, 0}, {kNaN, 100}},
        {{0.0, kNaN}, {1.0, 100}},
    };
    for (const auto &points : refused)
        EXPECT_FALSE(Calibration::fromPoints(points)) << points.size() << " points";
}

// The face box is widened or heightened to the 102 : 126 shape, grown by 1.6 about its centre,
// then slid or shrunk to lie inside the frame. For the square face the centre is (350, 250), so
// the area starts at 350 - 80 = 270 and 250 - 98.8 = 151.2. For the bottom-right corner it slides
// back to 1000 - 160 = 840 and 1000 - 198 = 802.
TEST(ZvFaceCropArea, FaceGrownToThePhotoShapeAndKeptInsideTheFrame)
{
    const struct {
        const char *what;
        cv::Rect face;
        cv::Size frame;
        cv::Rect area;
    } cases[] = {
        // 100 x 100 grows to 100 x 123.5 for the shape, then to 160 x 197.6.
        {"square face", {300, 200, 100, 100}, {1000, 1000}, {270, 151, 160, 198}},
        // 60 x 126 grows to 102 x 126, then to 163.2 x 201.6; centre 430, 363.
        {"narrow face", {400, 300, 60, 126}, {1000, 1000}, {349, 262, 163, 202}},
        {"top-left corner", {0, 0, 100, 100}, {1000, 1000}, {0, 0, 160, 198}},
        {"bottom-right corner", {900, 900, 100, 100}, {1000, 1000}, {840, 802, 160, 198}},
        // 288 x 569.2 does not fit 480 rows: shrunk to 388.6 x 480.
        {"frame too low", {64, 72, 288, 288}, {640, 480}, {14, 0, 389, 480}},
        // 128 x 158.1 does not fit 100 columns: shrunk to 100 x 123.5.
        {"frame too narrow", {10, 10, 80, 80}, {100, 400}, {0, 0, 100, 124}},
        {"empty face", {10, 10, 0, 80}, {100, 400}, {}},
        {"empty frame", {10, 10, 80, 80}, {0, 400}, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(zv::face::cropArea(c.face, c.frame), c.area) << c.what;
}

// Eight threads borrow 2000 times each from three channels. A lease ends with its loop pass, so
// the busy flag is cleared while the channel is still held, and a flag already set means two
// holders at once. The use counts show that every channel gets lent.
TEST(ZvFaceChannelPool, NoChannelServesTwoCallersAtOnce)
{
    constexpr int kChannels = 3;
    zv::face::ChannelPool pool;
    pool.reset(kChannels);
    std::atomic<bool> busy[kChannels] = {};
    std::atomic<int> used[kChannels] = {};
    std::atomic<int> overlaps{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 8; ++t) {
        callers.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                const zv::face::ChannelPool::Lease lease = pool.borrow();
                const short c = lease.channel();
                // exchange returns the old flag, which is true only while another thread holds the
                // same channel.
                if (busy[c].exchange(true))
                    ++overlaps;
                ++used[c];
                std::this_thread::yield();
                busy[c] = false;
            }
        });
    }
    for (std::thread &t : callers)
        t.join();
    EXPECT_EQ(overlaps, 0);
    for (int c = 0; c < kChannels; ++c)
        EXPECT_GT(used[c], 0) << "channel " << c;
}

// With one channel, a second borrower blocks until the first lease is gone, and the optional lets
// the test drop that lease at a chosen moment. The 50 ms pause shows only that no channel was lent
// in that time.
TEST(ZvFaceChannelPool, ACallerWaitsUntilAChannelComesBack)
{
    zv::face::ChannelPool pool;
    pool.reset(1);
    std::optional<zv::face::ChannelPool::Lease> first(pool.borrow());
    std::atomic<bool> served{false};
    std::thread second([&] {
        const auto lease = pool.borrow();
        served = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(served);
    first.reset();
    second.join();
    EXPECT_TRUE(served);
}

// A 102 x 126 chip photo of noise, different for each seed.
cv::Mat chipPhoto(unsigned seed)
{
    cv::Mat photo(126, 102, CV_8UC3);
    cv::RNG rng(seed);
    rng.fill(photo, cv::RNG::UNIFORM, 0, 256);
    return photo;
}

std::vector<std::uint8_t> blobOf(std::uint8_t tag)
{
    return std::vector<std::uint8_t>(16, tag);
}

// The cache matches on pixels and shape together. A copy in another buffer hits, while one changed
// bit, another seed, or the same bytes laid out as 102 rows of 126 all miss.
TEST(ZvFaceFeatureCache, AnswersOnlyForExactlyTheSamePixels)
{
    zv::face::FeatureCache cache;
    const cv::Mat card = chipPhoto(1);
    cache.store(card, blobOf(1));

    EXPECT_EQ(cache.find(card.clone()), blobOf(1)) << "found by content, not by the buffer";
    cv::Mat oneByteOff = card.clone();
    oneByteOff.at<cv::Vec3b>(125, 101)[2] ^= 1;
    const cv::Mat otherCard = chipPhoto(2);
    const cv::Mat reshaped = card.clone().reshape(3, 102); // the same bytes, 126 x 102
    for (const cv::Mat &other : {oneByteOff, otherCard, reshaped})
        EXPECT_FALSE(cache.find(other));
}

TEST(ZvFaceFeatureCache, KeepsItsOwnCopyOfThePixels)
{
    zv::face::FeatureCache cache;
    cv::Mat card = chipPhoto(1);
    const cv::Mat original = card.clone();
    cache.store(card, blobOf(1));
    card.setTo(cv::Scalar::all(0)); // the image written in place afterwards
    EXPECT_FALSE(cache.find(card));
    EXPECT_EQ(cache.find(original), blobOf(1));
}

// As used here, the cache keeps at most two entries and stores no image over 126 * 102 * 3 = 38556
// bytes. The 127-row image below is 38862 bytes.
TEST(ZvFaceFeatureCache, KeepsTheMostRecentlyUsedWithinItsBounds)
{
    zv::face::FeatureCache cache(2, 126 * 102 * 3);
    cache.store(chipPhoto(1), blobOf(1));
    cache.store(chipPhoto(2), blobOf(2));
    // A hit refreshes the entry, so the next store evicts photo 2 rather than photo 1.
    ASSERT_TRUE(cache.find(chipPhoto(1))); // now the most recent
    cache.store(chipPhoto(3), blobOf(3));
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.find(chipPhoto(1)), blobOf(1));
    EXPECT_EQ(cache.find(chipPhoto(3)), blobOf(3));
    EXPECT_FALSE(cache.find(chipPhoto(2)));

    cache.store(chipPhoto(3), blobOf(4)); // the same pixels again: one entry, the new blob
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.find(chipPhoto(3)), blobOf(4));

    const cv::Mat large(127, 102, CV_8UC3, cv::Scalar::all(7)); // a row over the limit
    cache.store(large, blobOf(5));
    // The oversized image is not stored, and nothing is evicted for it.
    EXPECT_FALSE(cache.find(large));
    EXPECT_EQ(cache.size(), 2u);

    cache.clear();
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_FALSE(cache.find(chipPhoto(3)));
}

} // namespace
