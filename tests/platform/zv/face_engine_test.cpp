// The face engine over the synthetic networks built into the face libraries. Their outputs follow
// from the frame's channel means (face/core/README.md): the detector places up to four fixed
// boxes in its 128-pixel square, into which the frame is letterboxed (a 4:3 frame fills rows 16
// to 112, the rest the detector's mean colour), box 0 (0.10, 0.15, 0.55, 0.75 of the square) when
// red is strong, box 3 (past the square's bottom-left corner) when the square is dark; a liveness network gives p = sigmoid(4 m), m the
// mean of (v - 127.5) / 128 over what it sees, the colour view scoring (0.8 - p) * 2 and the
// infrared view 1 - p, each held to 0 .. 1.
#include "face_crop_image.hpp"
#include "zv/internal.hpp"

#include "Log.h"
#include "log_text.h"
#include "QJFaceImage.h"
#include "QJFeature.h"

#include <QTemporaryDir>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <thread>
#include <vector>

namespace {

using facetest::cropImage;
using Rect = std::array<int, 4>;

const cv::Scalar kRed(0, 0, 255);
// Red enough for box 0 alone in a 4:3 frame: channel means (-33, -42.75, 57.75) over the
// detector's square.
const cv::Scalar kFaceColour(60, 60, 200);
const cv::Scalar kWhite(255, 255, 255);
// No box scores above 0.75: every logit stays below 1.0986.
const cv::Scalar kNoFace(110, 110, 110);

cv::Mat frame(int width, int height, const cv::Scalar &colour)
{
    return cv::Mat(height, width, CV_8UC3, colour);
}

cv::Mat grey(int value)
{
    return frame(640, 480, cv::Scalar::all(value));
}

// An image of zv (rows padded to 4 bytes) with the frame's pixels and nothing else: no face mark,
// no source.
ZvImage plain(const cv::Mat &bgr)
{
    const cv::Mat packed = bgr.isContinuous() ? bgr : bgr.clone();
    return zv::imageFromBgr(packed.data, packed.cols, packed.rows, packed.step, nullptr);
}

cv::Mat pixels(ZvImage image)
{
    const int width = zvGetImageProperty(image, ZV_IMAGE_WIDTH);
    const int height = zvGetImageProperty(image, ZV_IMAGE_HEIGHT);
    const int stride = zvGetImageProperty(image, ZV_IMAGE_STRIDE);
    return cv::Mat(height, width, CV_8UC3, zvGetImageData(image), static_cast<std::size_t>(stride)).clone();
}

// The program's face grab: the crop, then 102 x 126 in place.
ZvImage grab(const cv::Mat &frame)
{
    ZvImage image = cropImage(frame);
    const ZvSize photo{102, 126};
    if (image)
        zvResizeImage(image, &photo, 0);
    return image;
}

Rect faceRectOf(ZvImage image)
{
    Rect rect{-1, -1, -1, -1};
    EXPECT_EQ(zv::face::faceRect(image, rect.data()), 0);
    return rect;
}

// Log lines of the test go to a folder of its own.
class LogFolder {
public:
    LogFolder() { _log_SetLogPath(m_dir.path().toUtf8().constData()); }

private:
    QTemporaryDir m_dir;
};

class SyntheticSwitch {
public:
    explicit SyntheticSwitch(const char *value)
    {
        if (value)
            setenv("ORVIDA_FACE_ALLOW_SYNTHETIC", value, 1);
        else
            unsetenv("ORVIDA_FACE_ALLOW_SYNTHETIC");
    }
    ~SyntheticSwitch() { unsetenv("ORVIDA_FACE_ALLOW_SYNTHETIC"); }
};

TEST(ZvFaceStart, SyntheticNetworksAreRefusedAndTheLogSaysWhy)
{
    LogFolder log;
    SyntheticSwitch off(nullptr);
    EXPECT_EQ(zv::face::init(), -1);
    EXPECT_FALSE(zv::face::started());
    const std::string text = testsupport::currentLogText();
    EXPECT_NE(text.find("face networks are synthetic; real face functions refused"), std::string::npos) << text;
    EXPECT_NE(text.find("finds a face in a uniform black frame"), std::string::npos) << text;
    EXPECT_NE(text.find("the feature network scores a dark and a light empty frame as strangers"), std::string::npos)
        << text;

    // Nothing answers as if it had looked.
    const cv::Mat face = frame(640, 480, kFaceColour);
    EXPECT_FALSE(zv::face::crop(face));
    ZvImage image = plain(face);
    Rect rect{};
    EXPECT_EQ(zv::face::faceRect(image, rect.data()), -1);
    EXPECT_EQ(zv::face::score(image, image), -1);
    EXPECT_EQ(zv::face::liveness(image, image, 20), -2);
    zvReleaseImage(image);
    zv::face::deinit(); // harmless after a refused start
}

TEST(ZvFaceStart, OnlyTheSwitchSetToOneRunsSyntheticNetworks)
{
    LogFolder log;
    const struct {
        const char *value;
        int result;
    } cases[] = {{"0", -1}, {"", -1}, {"yes", -1}, {"1", 0}};
    for (const auto &c : cases) {
        SyntheticSwitch setting(c.value);
        EXPECT_EQ(zv::face::init(), c.result) << '"' << c.value << '"';
        EXPECT_EQ(zv::face::started(), c.result == 0);
        zv::face::deinit();
    }
    EXPECT_NE(testsupport::currentLogText().find("ORVIDA_FACE_ALLOW_SYNTHETIC=1: running on SYNTHETIC face networks"), std::string::npos);
}

TEST(ZvFaceStart, EndsAndStartsAgain)
{
    LogFolder log;
    SyntheticSwitch on("1");
    const cv::Mat face = frame(640, 480, kFaceColour);
    ASSERT_EQ(zv::face::init(), 0);
    EXPECT_EQ(zv::face::init(), 0); // started already
    zv::face::deinit();
    EXPECT_FALSE(zv::face::crop(face));
    ASSERT_EQ(zv::face::init(), 0);
    ZvImage image = cropImage(face);
    EXPECT_NE(image, nullptr);
    zvReleaseImage(image);
    zv::face::deinit();
    zv::face::deinit();
}

class ZvFace : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(zv::face::init(), 0); }
    void TearDown() override { zv::face::deinit(); }

    LogFolder m_log;
    SyntheticSwitch m_switch{"1"};
};

TEST_F(ZvFace, ImagesReachTheDetectorAsPackedBlueGreenRed)
{
    // Box 0 of a red image 102 pixels wide and 128 high, centred in the detector's square from
    // column 13: (12.8, 19.2)-(70.4, 96) of the square, less 13 and rounded. Read with the padded
    // stride (308 bytes for 306 of pixels), the rows would drift by two bytes each, the channel
    // means would even out, and only box 3 would be found.
    const struct {
        int width;
        int channels;
        Rect face;
    } cases[] = {
        {102, 3, {0, 19, 57, 96}},
        {102, 4, {0, 19, 57, 96}},
        {102, 1, {0, 19, 57, 96}}, // grey 200: boxes 0, 1 and 2, box 0 the largest
        {104, 3, {1, 19, 58, 96}}, // rows of 312 bytes, no padding; from column 12
    };
    for (const auto &c : cases) {
        const ZvSize size{c.width, 128};
        ZvImage image = zvCreateImage(&size, c.channels, 0, -1, 0);
        ASSERT_NE(image, nullptr);
        cv::Mat view(128, c.width, CV_8UC(c.channels), zvGetImageData(image),
                     static_cast<std::size_t>(zvGetImageProperty(image, ZV_IMAGE_STRIDE)));
        view.setTo(c.channels == 1 ? cv::Scalar(200) : cv::Scalar(0, 0, 255, 255));
        EXPECT_EQ(faceRectOf(image), c.face) << c.width << " x " << c.channels;
        zvReleaseImage(image);
    }
}

TEST_F(ZvFace, CropIsTheLargestFaceGrownToThePhotoShapeAndMarked)
{
    // Box 0 of 640 x 480, found at (12.8, 19.2)-(70.4, 96) of the square and scaled back by 5
    // from row 16: 64, 16, 352, 400. Grown to the photo shape it is 310.9 x 384, by 1.6 it is
    // 497.4 x 614.4, shrunk to the 480 rows 388.6 x 480, centred on x 208: 14 .. 403.
    ZvImage crop = cropImage(frame(640, 480, kFaceColour));
    ASSERT_NE(crop, nullptr);
    EXPECT_EQ(zvGetImageProperty(crop, ZV_IMAGE_WIDTH), 389);
    EXPECT_EQ(zvGetImageProperty(crop, ZV_IMAGE_HEIGHT), 480);
    EXPECT_EQ(faceRectOf(crop), (Rect{50, 16, 338, 400}));

    // Through the program's resize to 102 x 126 the mark scales with the pixels.
    const ZvSize photo{102, 126};
    ASSERT_EQ(zvResizeImage(crop, &photo, 0), 0);
    EXPECT_EQ(faceRectOf(crop), (Rect{13, 4, 88, 105}));
    zvReleaseImage(crop);
}

TEST_F(ZvFace, CropCopiesAFrameThatDoesNotOwnItsPixels)
{
    std::vector<std::uint8_t> buffer(640 * 480 * 3);
    cv::Mat borrowed(480, 640, CV_8UC3, buffer.data());
    borrowed.setTo(kFaceColour);
    ZvImage card = plain(frame(102, 128, kRed));
    ZvImage face = cropImage(borrowed);
    ASSERT_NE(face, nullptr);
    const int before = zv::face::score(card, face);
    std::fill(buffer.begin(), buffer.end(), 0);
    EXPECT_EQ(zv::face::score(card, face), before);
    zvReleaseImage(card);
    zvReleaseImage(face);
}

TEST_F(ZvFace, FramesWithoutAFaceGiveNoCrop)
{
    const cv::Mat frames[] = {
        frame(640, 480, kNoFace),
        frame(640, 40, kFaceColour), // shorter side below 50 pixels
        cv::Mat(),
        cv::Mat(480, 640, CV_16UC3, cv::Scalar::all(1000)),
    };
    for (const cv::Mat &f : frames)
        EXPECT_FALSE(zv::face::crop(f)) << f.cols << " x " << f.rows;
}

TEST_F(ZvFace, LivenessJudgesTheCropsOwnFramesThroughTheResize)
{
    // The colour frame is white right of column 420, outside the crop (14 .. 403) but inside
    // what the colour network looks at: three times the face, here the whole frame. Its mean
    // 157.7 gives p = 0.72 and a colour score of 16; the crop alone (mean 106.7) would score 91.
    cv::Mat scene = frame(640, 480, kFaceColour);
    scene.colRange(420, 640).setTo(kWhite);
    ZvImage colour = grab(scene);
    ZvImage infrared = grab(grey(60)); // infrared score 89 either way
    ASSERT_NE(colour, nullptr);
    ASSERT_NE(infrared, nullptr);
    EXPECT_EQ(zv::face::liveness(colour, infrared, 50), 0);

    // The same pixels without their source: each image is judged by itself.
    ZvImage colourCopy = plain(pixels(colour));
    ZvImage infraredCopy = plain(pixels(infrared));
    EXPECT_EQ(zv::face::liveness(colourCopy, infraredCopy, 50), 1);

    // zvCopyImage hands the source on with the pixels.
    ZvImage copied = plain(pixels(colour));
    ASSERT_EQ(zvCopyImage(copied, colour), 0);
    EXPECT_EQ(zv::face::liveness(copied, infrared, 50), 0);

    for (ZvImage image : {colour, infrared, colourCopy, infraredCopy, copied})
        zvReleaseImage(image);
}

TEST_F(ZvFace, LivenessAnswersInTheProgramsCodesWithTheThresholdPassedThrough)
{
    // Uniform grey frames: v = 60 gives p = 0.108, so colour 100 and infrared 89; v = 200 gives
    // p = 0.906, so colour 0 and infrared 9; grey 110 holds no face.
    const struct {
        int colour;
        int infrared;
        int threshold;
        int answer;
    } cases[] = {
        {60, 60, 20, 1},  {60, 60, 89, 1},  {60, 60, 90, 0},  {200, 60, 20, 0},
        {60, 200, 20, 0}, {60, 200, 9, 1}, {110, 60, 20, -1}, {60, 110, 20, -1},
    };
    for (const auto &c : cases) {
        // A face-less frame gives no crop: its plain image stands in, and holds no face either.
        ZvImage colour = grab(grey(c.colour));
        ZvImage infrared = grab(grey(c.infrared));
        if (!colour)
            colour = plain(grey(c.colour));
        if (!infrared)
            infrared = plain(grey(c.infrared));
        EXPECT_EQ(zv::face::liveness(colour, infrared, c.threshold), c.answer)
            << c.colour << ", " << c.infrared << ", threshold " << c.threshold;
        zvReleaseImage(colour);
        zvReleaseImage(infrared);
    }
}

TEST_F(ZvFace, LivenessOfBadHandlesIsMinusTwo)
{
    ZvImage face = grab(grey(60));
    ZvImage released = plain(grey(60));
    zvReleaseImage(released);
    EXPECT_EQ(zv::face::liveness(face, nullptr, 20), -2);
    EXPECT_EQ(zv::face::liveness(nullptr, face, 20), -2);
    EXPECT_EQ(zv::face::liveness(released, face, 20), -2);
    zvReleaseImage(face);
}

// The feature of the largest face of a packed frame, straight from the libraries.
std::vector<std::uint8_t> featureOf(const cv::Mat &packed)
{
    FaceRecord faces[4];
    std::vector<std::uint8_t> blob(static_cast<std::size_t>(EF_Size()));
    EXPECT_GT(QJFI_DetectFace(0, packed.data, 24, packed.cols, packed.rows, faces, 4, 128), 0);
    EXPECT_EQ(EF_Extract(0, packed.data, packed.cols, packed.rows, 3, &faces[0], blob.data()), EF_OK);
    return blob;
}

TEST_F(ZvFace, ScoreIsTheSimilarityOfTheCardFaceAndTheCroppedFaceInPercent)
{
    // Fine stripes over the face (box 0 still the largest), which the crop's shrinking to
    // 102 x 126 would blur away.
    cv::Mat scene = frame(640, 480, kFaceColour);
    for (int y = 16; y < 400; y += 6)
        scene.rowRange(y, y + 3).colRange(64, 352).setTo(cv::Scalar(200, 60, 200));
    const cv::Mat card = frame(102, 128, kRed);
    ZvImage cardImage = plain(card);
    ZvImage face = grab(scene);
    ASSERT_NE(face, nullptr);

    // The live face is taken from its frame, where it was found, at the camera's resolution
    // (73 here; from the crop as shrunk it would be 83).
    const float similarity = EF_Compare(featureOf(card).data(), featureOf(scene).data());
    const int expected = static_cast<int>(std::lround(100.0 * similarity));
    ASSERT_GT(expected, 0);
    ASSERT_LT(expected, 100);
    EXPECT_EQ(zv::face::score(cardImage, face), expected);
    EXPECT_EQ(zv::face::score(face, face), 100); // 1.05, held to 0.9999

    zvReleaseImage(cardImage);
    zvReleaseImage(face);
}

TEST_F(ZvFace, ScoreIsZeroWithoutAFaceAndMinusOneForBadHandles)
{
    ZvImage face = grab(grey(60));
    ZvImage noFace = plain(frame(102, 126, kNoFace));
    ZvImage tooSmall = plain(frame(40, 40, kRed));
    ZvImage released = plain(frame(102, 126, kRed));
    zvReleaseImage(released);
    EXPECT_EQ(zv::face::score(noFace, face), 0);
    EXPECT_EQ(zv::face::score(face, noFace), 0);
    EXPECT_EQ(zv::face::score(tooSmall, face), 0);
    EXPECT_EQ(zv::face::score(released, face), -1);
    EXPECT_EQ(zv::face::score(face, nullptr), -1);
    for (ZvImage image : {face, noFace, tooSmall})
        zvReleaseImage(image);
}

TEST_F(ZvFace, ConcurrentCallersGetTheAnswersOfOneCallerAlone)
{
    cv::Mat scene = frame(640, 480, kFaceColour);
    scene.colRange(420, 640).setTo(kWhite);
    const cv::Mat infraredFrame = grey(60);
    ZvImage card = plain(frame(102, 128, kRed));
    ZvImage face = grab(scene);
    ZvImage infrared = grab(infraredFrame);
    ASSERT_NE(face, nullptr);
    ASSERT_NE(infrared, nullptr);
    const int score = zv::face::score(card, face);
    const int live = zv::face::liveness(face, infrared, 20);
    const Rect cardFace = faceRectOf(card);

    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 6; ++t) {
        callers.emplace_back([&, t] {
            for (int i = 0; i < 8; ++i) {
                switch ((t + i) % 4) {
                case 0: wrong += zv::face::score(card, face) != score; break;
                case 1: wrong += zv::face::liveness(face, infrared, 20) != live; break;
                case 2: {
                    Rect rect{};
                    wrong += zv::face::faceRect(card, rect.data()) != 0 || rect != cardFace;
                    break;
                }
                default: {
                    ZvImage crop = cropImage(infraredFrame);
                    wrong += crop == nullptr;
                    zvReleaseImage(crop);
                }
                }
            }
        });
    }
    for (std::thread &t : callers)
        t.join();
    EXPECT_EQ(wrong, 0);
    for (ZvImage image : {card, face, infrared})
        zvReleaseImage(image);
}

TEST_F(ZvFace, EndingWaitsForTheCallsInProgress)
{
    ZvImage card = plain(frame(102, 128, kRed));
    ZvImage face = grab(grey(60));
    const int score = zv::face::score(card, face);
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([&] {
            while (!stop) {
                // Before the end the true answer, after it "no face functions".
                const int s = zv::face::score(card, face);
                wrong += s != score && s != -1;
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    zv::face::deinit();
    stop = true;
    for (std::thread &t : callers)
        t.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(zv::face::score(card, face), -1);
    zvReleaseImage(card);
    zvReleaseImage(face);
}

} // namespace
