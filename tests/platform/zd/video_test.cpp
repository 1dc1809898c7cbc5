// Videos without views: face crops, liveness and the release of a video whose callback runs.
#include "sim_fixture.hpp"
#include "zd.h"

#include <QColor>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace {

class Video : public ::testing::Test {
protected:
    void use(const std::string &camera)
    {
        dir.picture("frame.png", 200, 100, QColor(0, 0, 255), QColor(0, 255, 0));
        dir.picture("crop.png", 30, 40, QColor(255, 0, 0));
        ASSERT_EQ(dir.use(R"({"cameras": [)" + camera + R"(],
                             "face": {"liveness": [1, 0, -1]}})"),
                  0);
        device = zvCreateDevice(ZV_CLASS_VIDEO, 0);
        ASSERT_NE(device, nullptr);
    }

    ZvImage grabWhenStarted(ZdVideo video)
    {
        ZvImage image = nullptr;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!(image = zdCreateImage(video, nullptr, 8)) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return image;
    }

    void TearDown() override
    {
        zvReleaseDevice(device);
        zdDeinitDevs();
    }

    simtest::ScenarioDir dir;
    ZvDevice device = nullptr;
};

TEST_F(Video, WholeFramesAtTheOpenedResolutionThenScriptedFaceCrops)
{
    use(R"({"role": "assist", "resolutions": [[640, 480], [320, 160]], "frames": ["frame.png"],
            "face": [false, true], "faceBox": [0.5, 0.0, 0.5, 0.5]})");
    ZdVideo video = zdCreateVideo(device, 1, ZV_SUBTYPE_MJPG, nullptr, nullptr, 0, 0, 0, 2);
    ASSERT_NE(video, nullptr);
    ZvImage whole = grabWhenStarted(video);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(zvGetImageProperty(whole, ZV_IMAGE_WIDTH), 320);
    EXPECT_EQ(zvGetImageProperty(whole, ZV_IMAGE_HEIGHT), 160);
    int rect[4];
    EXPECT_EQ(zvGetFaceRect(whole, rect), -1); // a whole frame is no face crop
    zvReleaseImage(whole);

    ASSERT_EQ(zdSetFaceRectCropState(video, 1), 0);
    EXPECT_EQ(zdCreateImage(video, nullptr, 8), nullptr); // first capture: no face
    ZvImage face = zdCreateImage(video, nullptr, 8);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(zvGetImageProperty(face, ZV_IMAGE_WIDTH), 160);
    EXPECT_EQ(zvGetImageProperty(face, ZV_IMAGE_HEIGHT), 80);
    const unsigned char *px = zvGetImageData(face);
    EXPECT_EQ(px[1], 255); // green: the right half of the frame
    ASSERT_EQ(zvGetFaceRect(face, rect), 0);
    EXPECT_EQ(rect[2], 160);
    const ZvSize size{102, 126};
    ASSERT_EQ(zvResizeImage(face, &size, 0), 0);
    ASSERT_EQ(zvGetFaceRect(face, rect), 0);
    EXPECT_EQ(rect[2], 102);
    EXPECT_EQ(rect[3], 126);
    zvReleaseImage(face);
    EXPECT_EQ(zdReleaseVideo(video), 0);
    EXPECT_EQ(zdReleaseVideo(video), -1);
}

TEST_F(Video, CropsFromAFaceFileAreMirroredWithTheVideo)
{
    use(R"({"role": "infrared", "frames": ["frame.png"], "faceImage": "crop.png"})");
    ZdVideo video = zdCreateVideo(device, 0, ZV_SUBTYPE_MJPG, nullptr, nullptr, 0, 0, 0, 2);
    ASSERT_NE(video, nullptr);
    zvReleaseImage(grabWhenStarted(video));
    zdSetFaceRectCropState(video, 1);
    ZvImage face = zdCreateImage(video, nullptr, 8);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(zvGetImageProperty(face, ZV_IMAGE_WIDTH), 30);
    EXPECT_EQ(zvGetImageData(face)[2], 255); // red

    // Liveness answers as scripted, once the face functions are started.
    EXPECT_EQ(zdDetectFaceLive(face, face, 20, 0), -2);
    ASSERT_EQ(zdInitFaceDetect(), 0);
    EXPECT_EQ(zdDetectFaceLive(face, face, 20, 0), 1);
    EXPECT_EQ(zdDetectFaceLive(face, face, 20, 0), 0);
    EXPECT_EQ(zdDetectFaceLive(face, face, 20, 0), -1);
    EXPECT_EQ(zdDetectFaceLive(face, face, 20, 0), -1);
    EXPECT_EQ(zdDetectFaceLive(face, nullptr, 20, 0), -2);
    zdDeinitFaceDetect();
    zvReleaseImage(face);
    zdReleaseVideo(video);
}

// Polls until zdCreateImageAfter gives an image; null after 3 s.
ZvImage grabAfter(ZdVideo video, unsigned long long &frame)
{
    ZvImage image = nullptr;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!(image = zdCreateImageAfter(video, nullptr, 8, &frame)) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return image;
}

TEST_F(Video, EachFrameIsLookedAtOnceAndNumbersNeverComeBack)
{
    // One frame every 10 s: the first one stays the current frame throughout.
    use(R"({"role": "assist", "frames": ["frame.png"], "fps": 0.1})");
    ZdVideo still = zdCreateVideo(device, 0, ZV_SUBTYPE_MJPG, nullptr, nullptr, 0, 0, 0, 2);
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(zdGetFrameNumber(nullptr), 0u);
    unsigned long long frame = 0;
    ZvImage image = grabAfter(still, frame);
    ASSERT_NE(image, nullptr);
    zvReleaseImage(image);
    const unsigned long long first = frame;
    EXPECT_GT(first, 0u);
    // The current frame's number without an image: the one looked at.
    EXPECT_EQ(zdGetFrameNumber(still), first);
    // The same frame again: nothing, at once, and the number stays.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(zdCreateImageAfter(still, nullptr, 8, &frame), nullptr);
        EXPECT_EQ(frame, first);
    }
    // Asked after no frame, the current one is looked at again: zdCreateImage's answer.
    unsigned long long none = 0;
    image = zdCreateImageAfter(still, nullptr, 8, &none);
    EXPECT_NE(image, nullptr);
    EXPECT_EQ(none, first);
    zvReleaseImage(image);

    // Bad arguments leave the number alone.
    EXPECT_EQ(zdCreateImageAfter(still, nullptr, 8, nullptr), nullptr);
    EXPECT_EQ(zdCreateImageAfter(still, nullptr, 24, &none), nullptr);
    EXPECT_EQ(zdCreateImageAfter(nullptr, nullptr, 8, &none), nullptr);
    EXPECT_EQ(none, first);
    EXPECT_EQ(zdReleaseVideo(still), 0);
    EXPECT_EQ(zdCreateImageAfter(still, nullptr, 8, &none), nullptr);

    // A video that replaces it numbers on from there, and each new frame of a camera that
    // repeats its one picture is a new frame.
    ZdVideo moving = zdCreateVideo(device, 0, ZV_SUBTYPE_MJPG, nullptr, nullptr, 0, 0, 50, 2);
    ASSERT_NE(moving, nullptr);
    unsigned long long next = first;
    image = grabAfter(moving, next);
    ASSERT_NE(image, nullptr);
    zvReleaseImage(image);
    EXPECT_GT(next, first);
    const unsigned long long second = next;
    image = grabAfter(moving, next);
    ASSERT_NE(image, nullptr);
    zvReleaseImage(image);
    EXPECT_GT(next, second);
    zdReleaseVideo(moving);
}

TEST_F(Video, BadArgumentsOpenNoVideo)
{
    use(R"({"role": "assist", "subtypes": ["MJPG"], "resolutions": [[640, 480]]})");
    EXPECT_EQ(zdCreateVideo(device, 1, ZV_SUBTYPE_MJPG, nullptr, nullptr, 0, 0, 0, 2), nullptr); // no entry 1
    EXPECT_EQ(zdCreateVideo(device, 0, ZV_SUBTYPE_YUY2, nullptr, nullptr, 0, 0, 0, 2), nullptr); // not offered
    EXPECT_EQ(zdCreateVideo(nullptr, 0, ZV_SUBTYPE_MJPG, nullptr, nullptr, 0, 0, 0, 2), nullptr);
    // Without frame files the camera still plays a picture of its own.
    ZdVideo video = zdCreateVideo(device, 0, ZV_SUBTYPE_MJPG, nullptr, nullptr, 0, 0, 0, 2);
    ZvImage frame = grabWhenStarted(video);
    EXPECT_NE(frame, nullptr);
    zvReleaseImage(frame);
    zdReleaseVideo(video);
}

struct Slow {
    std::mutex *lock = nullptr;
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
};

void slowCallback(ZdVideo, int, void *user)
{
    auto *s = static_cast<Slow *>(user);
    s->entered = true;
    if (s->lock) {
        std::lock_guard<std::mutex> hold(*s->lock); // the caller's lock
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    s->finished = true;
}

TEST_F(Video, ReleaseWaitsForARunningCallback)
{
    use(R"({"role": "assist"})");
    Slow slow;
    ZdVideo video = zdCreateVideo(device, 0, ZV_SUBTYPE_MJPG, slowCallback, &slow, 0, 0, 0, 2);
    ASSERT_NE(video, nullptr);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!slow.entered && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    ASSERT_TRUE(slow.entered);
    ASSERT_EQ(zdReleaseVideo(video), 0);
    EXPECT_TRUE(slow.finished);
}

TEST_F(Video, ReleaseUnderALockTheCallbackWaitsForDoesNotHang)
{
    use(R"({"role": "assist"})");
    std::mutex viewLock;
    Slow slow;
    slow.lock = &viewLock;
    std::unique_lock<std::mutex> held(viewLock);
    ZdVideo video = zdCreateVideo(device, 0, ZV_SUBTYPE_MJPG, slowCallback, &slow, 0, 0, 0, 2);
    ASSERT_NE(video, nullptr);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!slow.entered && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    ASSERT_TRUE(slow.entered);
    ASSERT_EQ(zdReleaseVideo(video), 0); // returns although the callback cannot end yet
    EXPECT_FALSE(slow.finished);
    held.unlock();
    zdDeinitDevs(); // waits for the rest of the callback
    EXPECT_TRUE(slow.finished);
}

} // namespace
