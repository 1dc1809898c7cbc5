// The face engine over the face libraries as delivered, with the trained networks: it starts
// without the synthetic switch, refusing only the synthetic liveness test, and scores a card's
// chip photo against the face cropped from a camera frame of the same person above the default
// threshold and of another person below it. The faces are the face-api package's demo photos.
#include "demo_faces.hpp"
#include "face_crop_image.hpp"
#include "log_text.h"
#include "zv/internal.hpp"

#include "Log.h"

#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

using facetest::cameraFrame;
using facetest::chipPhoto;
using facetest::cropImage;
using testsupport::currentLogText;

constexpr int kThreshold = 60; // the station's default

cv::Mat photo(int number)
{
    const cv::Mat image = cv::imread(std::string(FACEAPI_DEMO_DIR) + "/sample" + std::to_string(number) + ".jpg");
    EXPECT_FALSE(image.empty());
    return image;
}

ZvImage plain(const cv::Mat &bgr)
{
    return zv::imageFromBgr(bgr.data, bgr.cols, bgr.rows, bgr.step, nullptr);
}

class ZvFaceTrained : public ::testing::Test {
protected:
    void SetUp() override
    {
        _log_SetLogPath(m_dir.path().toUtf8().constData());
        unsetenv("ORVIDA_FACE_ALLOW_SYNTHETIC");
    }
    void TearDown() override
    {
        zv::face::deinit();
        unsetenv("ORVIDA_FACE_ALLOW_SYNTHETIC");
    }

    QTemporaryDir m_dir;
};

int occurrences(const std::string &text, const std::string &part)
{
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The refusal is said, in the log and on standard error, once the station asks for a liveness
// test, and once only: a station with liveness detection off never asks and is never told.
TEST_F(ZvFaceTrained, StartsWithOnlyTheSyntheticLivenessTestRefusedAndSaysSoAtItsFirstTest)
{
    const std::string refusal = "liveness networks are synthetic; the liveness test is refused (the liveness "
                                "networks judge a uniform black frame live)";
    testing::internal::CaptureStderr();
    ASSERT_EQ(zv::face::init(), 0);
    const std::string startErrors = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(zv::face::started());
    EXPECT_EQ(currentLogText().find("liveness"), std::string::npos) << currentLogText();
    EXPECT_EQ(startErrors.find("liveness"), std::string::npos) << startErrors;
    EXPECT_EQ(currentLogText().find("real face functions refused"), std::string::npos);

    // The liveness test answers "no live face"; the face itself is still found.
    const cv::Mat image = photo(1);
    ZvImage face = cropImage(cameraFrame(image, {414, 355, 178, 238}));
    ASSERT_NE(face, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(zv::face::liveness(face, face, 20), -1);
    EXPECT_EQ(zv::face::liveness(face, face, 20), -1);
    const std::string testErrors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(occurrences(currentLogText(), refusal), 1) << currentLogText();
    EXPECT_EQ(occurrences(testErrors, refusal), 1) << testErrors;
    EXPECT_EQ(currentLogText().find("QJFL_Detect"), std::string::npos) << "the refused networks are not asked";
    zvReleaseImage(face);
}

TEST_F(ZvFaceTrained, TheSwitchRunsTheSyntheticLivenessTestToo)
{
    setenv("ORVIDA_FACE_ALLOW_SYNTHETIC", "1", 1);
    ASSERT_EQ(zv::face::init(), 0);
    const std::string warning = "ORVIDA_FACE_ALLOW_SYNTHETIC=1: the liveness test runs on SYNTHETIC networks (the "
                                "liveness networks judge a uniform black frame live)";
    EXPECT_EQ(currentLogText().find("SYNTHETIC"), std::string::npos) << "the face networks are trained";
    ZvImage face = cropImage(cameraFrame(photo(1), {414, 355, 178, 238}));
    ASSERT_NE(face, nullptr);
    const int live = zv::face::liveness(face, face, 20);
    EXPECT_TRUE(live == 0 || live == 1) << live;
    EXPECT_EQ(occurrences(currentLogText(), warning), 1) << currentLogText();
    zvReleaseImage(face);
}

TEST_F(ZvFaceTrained, AChipPhotoScoresAboveTheThresholdForItsHolderOnly)
{
    ASSERT_EQ(zv::face::init(), 0);
    const cv::Mat first = photo(1);
    const cv::Mat second = photo(2);
    const cv::Rect holder{838, 421, 187, 227};   // photo 1
    const cv::Rect neighbour{414, 355, 178, 238}; // photo 1
    const cv::Rect stranger{1447, 153, 193, 243}; // photo 2

    ZvImage face = cropImage(cameraFrame(first, holder));
    ASSERT_NE(face, nullptr);
    ZvImage own = plain(chipPhoto(first, holder));
    ZvImage other = plain(chipPhoto(first, neighbour));
    ZvImage foreign = plain(chipPhoto(second, stranger));
    const int scores[] = {zv::face::score(own, face), zv::face::score(other, face), zv::face::score(foreign, face)};
    EXPECT_GT(scores[0], kThreshold);
    EXPECT_LT(scores[1], kThreshold);
    EXPECT_LT(scores[2], kThreshold);
    std::printf("chip photo against the cropped face: its holder %d, another person %d and %d\n", scores[0],
                scores[1], scores[2]);
    for (ZvImage image : {face, own, other, foreign})
        zvReleaseImage(image);
}

// The station scores one card against face after face: the card's feature is remembered by its
// pixels, and the scores are those of a fresh engine. A card of the same size with other pixels,
// or the same image written over, is looked at anew.
TEST_F(ZvFaceTrained, ACardScoredAgainAndAgainScoresAsTheFirstTimeAndNoOtherCardIsTakenForIt)
{
    const cv::Mat first = photo(1);
    const cv::Rect holder{838, 421, 187, 227};
    const cv::Rect neighbour{414, 355, 178, 238};
    const cv::Mat frame = cameraFrame(first, holder);
    const cv::Mat ownPixels = chipPhoto(first, holder);
    const cv::Mat otherPixels = chipPhoto(first, neighbour);

    // Each score on a fresh engine, nothing remembered.
    auto freshScore = [&](const cv::Mat &card) {
        zv::face::deinit();
        EXPECT_EQ(zv::face::init(), 0);
        ZvImage face = cropImage(frame);
        ZvImage image = plain(card);
        const int score = zv::face::score(image, face);
        zvReleaseImage(image);
        zvReleaseImage(face);
        return score;
    };
    const int own = freshScore(ownPixels);
    const int other = freshScore(otherPixels);
    ASSERT_GT(own, kThreshold);
    ASSERT_LT(other, kThreshold);

    zv::face::deinit();
    ASSERT_EQ(zv::face::init(), 0);
    ZvImage face = cropImage(frame);
    ZvImage card = plain(ownPixels);
    ZvImage otherCard = plain(otherPixels);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(zv::face::score(card, face), own);
    EXPECT_EQ(zv::face::score(card, face), own);
    ZvImage regrab = cropImage(frame);
    EXPECT_EQ(zv::face::score(card, regrab), own);
    EXPECT_EQ(zv::face::score(otherCard, face), other);
    EXPECT_EQ(zv::face::score(card, face), own);
    ASSERT_EQ(zvCopyImage(card, otherCard), 0); // the card's image written over in place
    EXPECT_EQ(zv::face::score(card, face), other);
    for (ZvImage image : {face, regrab, card, otherCard})
        zvReleaseImage(image);
}

} // namespace
