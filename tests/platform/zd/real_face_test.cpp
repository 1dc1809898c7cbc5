// The face functions of real mode through the calls of zd and zv, over scripted cameras: the
// start and its refusal of synthetic networks, face crops of a camera's frames with their marks
// and sources, the comparison and the liveness test. The answers expected are the face engine's
// own for the frames the cameras sent, so they hold for whichever networks the face libraries
// were built with; the cameras send exact pixels (RGB3 and GREY need no lossy decoding).
#include "face_crop_image.hpp"
#include "real_cameras_fixture.hpp"
#include "zd.h"
#include "zv.h"
#include "zv/internal.hpp"

#include "Log.h"
#include "log_text.h"

#include <QTemporaryDir>
#include <linux/videodev2.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

using facetest::cropImage;
using fakecam::Camera;
using realtest::eventually;
using realtest::EventLog;
using Rect = std::array<int, 4>;

const bool kSyntheticNetworks = std::string(FACE_NETWORKS) == "synthetic";

// Too small for the detector to find a face in (its shorter side is below 50 pixels).
const ZvSize kTooSmall{40, 49};

// The picture at the cameras' size, so that they send it as it is. The synthetic networks' drawing
// is shown whole; the trained networks' demo photo, a group, is framed as a camera at a desk
// frames one person: its middle 640 x 480 at its own scale, where the middle person's face is a
// third as wide as the view.
cv::Mat facePicture()
{
    const cv::Mat picture = cv::imread(FACE_PICTURE, cv::IMREAD_COLOR);
    cv::Mat sized;
    if (picture.empty())
        return sized;
    const cv::Rect middle((picture.cols - 640) / 2, (picture.rows - 480) / 2, 640, 480);
    if (!kSyntheticNetworks && middle.x >= 0 && middle.y >= 0)
        sized = picture(middle).clone();
    else
        cv::resize(picture, sized, cv::Size(640, 480), 0, 0, cv::INTER_AREA);
    return sized;
}

Camera faceCamera(const cv::Mat &picture)
{
    Camera camera;
    camera.card = "Face camera";
    camera.formats = {{V4L2_PIX_FMT_RGB24, {{640, 480}}, std::nullopt}};
    camera.picture = picture;
    return camera;
}

Camera infraredCamera(const cv::Mat &picture)
{
    Camera camera;
    camera.card = "Infrared camera";
    camera.busInfo = "usb-0000:00:14.0-2";
    camera.formats = {{V4L2_PIX_FMT_GREY, {{640, 480}}, std::nullopt}};
    camera.picture = picture;
    return camera;
}

cv::Mat pixels(ZvImage image)
{
    const int width = zvGetImageProperty(image, ZV_IMAGE_WIDTH);
    const int height = zvGetImageProperty(image, ZV_IMAGE_HEIGHT);
    const int stride = zvGetImageProperty(image, ZV_IMAGE_STRIDE);
    return cv::Mat(height, width, CV_8UC3, zvGetImageData(image), static_cast<std::size_t>(stride)).clone();
}

bool same(const cv::Mat &a, const cv::Mat &b)
{
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

ZvImage plain(const cv::Mat &bgr)
{
    return zv::imageFromBgr(bgr.data, bgr.cols, bgr.rows, bgr.step, nullptr);
}

std::optional<Rect> faceRect(ZvImage image)
{
    Rect rect{};
    if (zvGetFaceRect(image, rect.data()) != 0)
        return std::nullopt;
    return rect;
}

void allowSynthetic(bool allow)
{
    if (allow)
        ::setenv("ORVIDA_FACE_ALLOW_SYNTHETIC", "1", 1);
    else
        ::unsetenv("ORVIDA_FACE_ALLOW_SYNTHETIC");
}

class RealFace : public realtest::RealCameras {
protected:
    void SetUp() override
    {
        RealCameras::SetUp();
        ASSERT_FALSE(facePicture().empty()) << FACE_PICTURE;
        _log_SetLogPath(m_log.path().toUtf8().constData());
        allowSynthetic(true);
    }

    void TearDown() override
    {
        for (ZdVideo video : m_videos)
            zdReleaseVideo(video);
        for (ZvDevice device : m_devices)
            zvReleaseDevice(device);
        zdDeinitFaceDetect();
        allowSynthetic(false);
        RealCameras::TearDown();
    }

    // Plugs the cameras in (on the first call), starts the devices and opens a video of the
    // camera of `role`.
    ZdVideo open(int role)
    {
        if (m_devices.empty()) {
            io->plug(faceCamera(facePicture()));
            io->plug(infraredCamera(facePicture()));
            if (zdInitDevs(EventLog::callback, &m_events) != 0)
                return nullptr;
        }
        for (int index = 0; index < zvGetDevCount(ZV_CLASS_VIDEO); ++index) {
            if (zvGetVantrelType(ZV_CLASS_VIDEO, index) != role)
                continue;
            ZvDevice device = zvCreateDevice(ZV_CLASS_VIDEO, index);
            m_devices.push_back(device);
            ZdVideo video = zdCreateVideo(device, 0, ZV_SUBTYPE_MJPG, nullptr, nullptr, 0, 0, 0, 2);
            if (video)
                m_videos.push_back(video);
            return video;
        }
        return nullptr;
    }

    // The next image of the video, the whole frame or its face crop.
    static ZvImage take(ZdVideo video, bool crop)
    {
        zdSetFaceRectCropState(video, crop ? 1 : 0);
        ZvImage image = nullptr;
        eventually([&] { return (image = zdCreateImage(video, nullptr, 8)) != nullptr; });
        return image;
    }

private:
    QTemporaryDir m_log;
    EventLog m_events;
    std::vector<ZvDevice> m_devices;
    std::vector<ZdVideo> m_videos;
};

TEST_F(RealFace, SyntheticNetworksAreRefusedAtTheStartUnlessTheSwitchAllowsThem)
{
    ZdVideo video = open(ZV_ROLE_ASSIST);
    ASSERT_NE(video, nullptr);
    ZvImage frame = take(video, false);
    ASSERT_NE(frame, nullptr);

    // Synthetic networks are refused without the switch. Of trained ones, any part still
    // synthetic would be refused alike.
    allowSynthetic(false);
    const int unswitched = zdInitFaceDetect();
    if (kSyntheticNetworks) {
        EXPECT_EQ(unswitched, -1);
    }
    if (unswitched != 0) {
        EXPECT_NE(testsupport::currentLogText().find("face networks are synthetic; real face functions refused"),
                  std::string::npos);
        // Nothing of the face functions answers then.
        zdSetFaceRectCropState(video, 1);
        EXPECT_EQ(zdCreateImage(video, nullptr, 8), nullptr);
        EXPECT_EQ(faceRect(frame), std::nullopt);
        EXPECT_EQ(zvDiscernFaceDetect(frame, frame), -1);
        EXPECT_EQ(zdDetectFaceLive(frame, frame, 20, 0), -2);
    }
    allowSynthetic(true);
    EXPECT_EQ(zdInitFaceDetect(), 0);
    EXPECT_NE(faceRect(frame), std::nullopt);
    EXPECT_EQ(zdDeinitFaceDetect(), 0);
    EXPECT_EQ(faceRect(frame), std::nullopt); // detection only while started
    zvReleaseImage(frame);
}

// The face work keeps to one core: OpenCV runs on one thread in a process with zv's face engine,
// from its start on.
TEST_F(RealFace, TheFaceWorkRunsOnOneThread)
{
    EXPECT_EQ(cv::getNumThreads(), 1);
    ASSERT_EQ(zdInitFaceDetect(), 0);
    EXPECT_EQ(cv::getNumThreads(), 1);
    EXPECT_EQ(zdDeinitFaceDetect(), 0);
    EXPECT_EQ(cv::getNumThreads(), 1);
}

TEST_F(RealFace, ACropIsTheEnginesFaceOfTheFrameMarkedAndComparedAsFoundInTheFrame)
{
    ASSERT_EQ(zdInitFaceDetect(), 0);
    ZdVideo video = open(ZV_ROLE_ASSIST);
    ASSERT_NE(video, nullptr);
    ZvImage frame = take(video, false);
    ASSERT_NE(frame, nullptr);
    const cv::Mat taken = pixels(frame);
    ZvImage expected = cropImage(taken);
    ASSERT_NE(expected, nullptr) << "the face engine finds no face in " << FACE_PICTURE;

    ZvImage crop = take(video, true);
    ASSERT_NE(crop, nullptr);
    EXPECT_TRUE(same(pixels(crop), pixels(expected)));
    EXPECT_EQ(faceRect(crop), faceRect(expected));
    EXPECT_NE(faceRect(frame), std::nullopt); // an unmarked image: the face detected in it

    // The score is the engine's for the face as found in the frame, also once the program has
    // shrunk the crop, here below the size a face is found in: the crop carries its source.
    const int score = zv::face::score(frame, expected);
    ASSERT_GT(score, 0); // the same face
    EXPECT_EQ(zvDiscernFaceDetect(frame, crop), score);
    ASSERT_EQ(zvResizeImage(crop, &kTooSmall, 0), 0);
    ZvImage cropPixels = plain(pixels(crop));
    EXPECT_EQ(zvDiscernFaceDetect(frame, cropPixels), 0);
    EXPECT_EQ(zvDiscernFaceDetect(frame, crop), score);
    EXPECT_EQ(zvDiscernFaceDetect(frame, nullptr), -1);
    zvReleaseImage(cropPixels);

    for (ZvImage image : {frame, expected, crop})
        zvReleaseImage(image);
}

TEST_F(RealFace, AMirroredVideoCropsTheMirrorImageButComparesTheFaceAsTaken)
{
    ASSERT_EQ(zdInitFaceDetect(), 0);
    ZdVideo video = open(ZV_ROLE_ASSIST);
    ASSERT_NE(video, nullptr);
    ZvImage card = take(video, false);
    ZvImage straight = take(video, true);
    ASSERT_NE(straight, nullptr);
    ASSERT_EQ(zdMirror(video), 0);
    ZvImage mirrored = take(video, true);
    ASSERT_NE(mirrored, nullptr);

    cv::Mat flipped;
    cv::flip(pixels(straight), flipped, 1);
    EXPECT_TRUE(same(pixels(mirrored), flipped));
    const Rect box = *faceRect(straight);
    const int width = zvGetImageProperty(straight, ZV_IMAGE_WIDTH);
    EXPECT_EQ(faceRect(mirrored), (Rect{width - box[2], box[1], width - box[0], box[3]}));
    EXPECT_EQ(zvDiscernFaceDetect(card, mirrored), zvDiscernFaceDetect(card, straight));

    for (ZvImage image : {card, straight, mirrored})
        zvReleaseImage(image);
}

TEST_F(RealFace, LivenessIsTheEnginesAnswerForTheCropsJudgedOnTheirFrames)
{
    ASSERT_EQ(zdInitFaceDetect(), 0);
    ZdVideo colourVideo = open(ZV_ROLE_ASSIST);
    ZdVideo infraredVideo = open(ZV_ROLE_INFRARED);
    ASSERT_NE(colourVideo, nullptr);
    ASSERT_NE(infraredVideo, nullptr);
    ZvImage colourFrame = take(colourVideo, false);
    ZvImage infraredFrame = take(infraredVideo, false);
    ZvImage colour = take(colourVideo, true);
    ZvImage infrared = take(infraredVideo, true);
    ASSERT_NE(colour, nullptr);
    ASSERT_NE(infrared, nullptr);
    ZvImage expectedColour = cropImage(pixels(colourFrame));
    ZvImage expectedInfrared = cropImage(pixels(infraredFrame));

    // Shrunk below the size a face is found in, the crops' pixels alone hold no live face; their
    // frames still do.
    ASSERT_EQ(zvResizeImage(colour, &kTooSmall, 0), 0);
    ASSERT_EQ(zvResizeImage(infrared, &kTooSmall, 0), 0);
    ZvImage colourPixels = plain(pixels(colour));
    ZvImage infraredPixels = plain(pixels(infrared));
    EXPECT_EQ(zdDetectFaceLive(colourPixels, infraredPixels, 20, 0), -1);
    for (int threshold : {0, 20, 50, 100}) {
        const int answer = zv::face::liveness(expectedColour, expectedInfrared, threshold);
        EXPECT_TRUE(answer == 1 || answer == 0) << answer;
        EXPECT_EQ(zdDetectFaceLive(colour, infrared, threshold, 0), answer) << threshold;
    }
    EXPECT_EQ(zdDetectFaceLive(colour, nullptr, 20, 0), -2);

    for (ZvImage image : {colourFrame, infraredFrame, colour, infrared, expectedColour, expectedInfrared, colourPixels,
                          infraredPixels})
        zvReleaseImage(image);
}

} // namespace
