// zd's real backend over scripted V4L2 cameras: the video contract with real streams and their
// faults, conversion of every served format, and hot-plug.
#include "real_cameras_fixture.hpp"
#include "zd.h"
#include "zv.h"

#include <QTemporaryDir>
#include <atomic>
#include <fcntl.h>
#include <opencv2/imgproc.hpp>
#include <linux/videodev2.h>
#include <poll.h>
#include <unistd.h>

namespace {

using fakecam::Camera;
using realtest::eventually;
using realtest::EventLog;
using realtest::RealCameras;

// Every fake camera paints this BGR colour. The format checks compare one corner pixel to it
// within a per-format tolerance.
const cv::Vec3b kColour(40, 160, 220); // the fake cameras' picture, blue green red

// Builds a camera that offers one pixel format in the listed sizes and shows a solid kColour
// picture of 320 x 240.
Camera single(std::uint32_t fourcc, std::vector<std::pair<int, int>> sizes = {{320, 240}})
{
    Camera camera;
    camera.card = "Camera";
    camera.formats = {{fourcc, std::move(sizes), std::nullopt}};
    camera.picture = cv::Mat(240, 320, CV_8UC3, cv::Scalar(kColour[0], kColour[1], kColour[2]));
    return camera;
}

// Counts ZD_VIDEO_STARTED callbacks and notes whether one came before zdCreateVideo returned. The
// fields are atomics because the callback runs on another thread than the test.
struct Started {
    std::atomic<int> events{0};
    std::atomic<bool> created{false};
    std::atomic<bool> beforeCreated{false};
    std::atomic<ZdVideo> video{nullptr};

    static void callback(ZdVideo video, int event, void *user)
    {
        auto *s = static_cast<Started *>(user);
        if (event != ZD_VIDEO_STARTED)
            return;
        // created is set only after zdCreateVideo returns, so a started event seen while it is
        // false came during the create.
        if (!s->created)
            s->beforeCreated = true;
        s->video = video;
        ++s->events;
    }
};

class RealVideo : public RealCameras {
protected:
    // Plugs the camera, starts enumeration and opens a video of device 0. It returns null if
    // zdInitDevs fails.
    ZdVideo open(const Camera &camera, Started *started = nullptr, int subtype = ZV_SUBTYPE_MJPG)
    {
        node = io->plug(camera);
        if (zdInitDevs(EventLog::callback, &log) != 0)
            return nullptr;
        device = zvCreateDevice(ZV_CLASS_VIDEO, 0);
        ZdVideo video = zdCreateVideo(device, 0, subtype, started ? Started::callback : nullptr, started, 0, 0, 0, 2);
        if (started)
            started->created = true;
        return video;
    }

    // The next frame taken from the video, waiting for one to come.
    ZvImage grab(ZdVideo video)
    {
        ZvImage image = nullptr;
        // Retries because the first frames may not have come yet. The image stays null if
        // eventually stops before one does.
        eventually([&] { return (image = zdCreateImage(video, nullptr, 8)) != nullptr; });
        return image;
    }

    void TearDown() override
    {
        // AReleasedDeviceEndsTheStreamOfItsVideo releases the device itself and sets device to
        // null before this runs.
        zvReleaseDevice(device);
        RealCameras::TearDown();
    }

    EventLog log;
    std::string node;
    ZvDevice device = nullptr;
};

cv::Vec3b pixel(ZvImage image, int x, int y)
{
    // Walks rows by the image's stride, since rows may be wider than width times three bytes.
    const unsigned char *p = zvGetImageData(image) + y * zvGetImageProperty(image, ZV_IMAGE_STRIDE) + x * 3;
    return {p[0], p[1], p[2]};
}

bool near(cv::Vec3b a, cv::Vec3b b, int tolerance)
{
    // True when every channel is within tolerance. Lossy formats get larger tolerances in the
    // table below.
    for (int k = 0; k < 3; ++k) {
        if (std::abs(int(a[k]) - int(b[k])) > tolerance)
            return false;
    }
    return true;
}

TEST_F(RealVideo, OneStartedEventAfterTheCreateReturnedThenFramesAtTheOpenedSize)
{
    Started started;
    ZdVideo video = open(single(V4L2_PIX_FMT_MJPEG, {{640, 480}, {320, 240}}), &started);
    ASSERT_NE(video, nullptr);
    ASSERT_TRUE(eventually([&] { return started.events == 1; }));
    EXPECT_FALSE(started.beforeCreated);
    EXPECT_EQ(started.video.load(), video);
    // Ten frames later there is still one started event, so it is not repeated for each frame.
    ASSERT_TRUE(eventually([&] { return io->framesSent(node) >= 10; }));
    EXPECT_EQ(started.events, 1);

    ZvImage frame = grab(video);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(zvGetImageProperty(frame, ZV_IMAGE_WIDTH), 640);
    EXPECT_EQ(zvGetImageProperty(frame, ZV_IMAGE_HEIGHT), 480);
    EXPECT_TRUE(near(pixel(frame, 639, 479), kColour, 8));
    int rect[4];
    // A frame taken without cropping carries no face rect, so zvGetFaceRect returns -1.
    EXPECT_EQ(zvGetFaceRect(frame, rect), -1);
    zvReleaseImage(frame);

    // Before the face functions start, real mode finds no face to crop.
    zdSetFaceRectCropState(video, 1);
    EXPECT_EQ(zdCreateImage(video, nullptr, 8), nullptr);

    EXPECT_EQ(zdReleaseVideo(video), 0);
    // Releasing the video closes every descriptor it opened on the fake camera.
    EXPECT_EQ(io->openDescriptors(), 0);
}

TEST_F(RealVideo, EveryServedFormatIsConvertedToItsColours)
{
    // The grey formats are expected to show the luminance OpenCV computes for kColour, repeated in
    // all three channels.
    cv::Mat one(1, 1, CV_8UC3, cv::Scalar(kColour[0], kColour[1], kColour[2]));
    cv::Mat grey;
    cv::cvtColor(one, grey, cv::COLOR_BGR2GRAY);
    const cv::Vec3b greyColour(grey.at<uchar>(0), grey.at<uchar>(0), grey.at<uchar>(0));
    const struct {
        std::uint32_t fourcc;
        cv::Vec3b expected;
        int tolerance;
    } cases[] = {
        {V4L2_PIX_FMT_MJPEG, kColour, 8},    {V4L2_PIX_FMT_YUYV, kColour, 6},   {V4L2_PIX_FMT_UYVY, kColour, 6},
        {V4L2_PIX_FMT_NV12, kColour, 6},     {V4L2_PIX_FMT_RGB24, kColour, 0},  {V4L2_PIX_FMT_GREY, greyColour, 1},
        {V4L2_PIX_FMT_Y16, greyColour, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(zv::cameras::fourccName(c.fourcc));
        // Each format gets a fresh fake device io, so its camera is plugged alone and is index 0.
        auto fake = std::make_shared<fakecam::FakeDeviceIo>();
        zv::cameras::setDeviceIo(fake);
        fake->plug(single(c.fourcc));
        ZvDevice camera = zvCreateDevice(ZV_CLASS_VIDEO, 0);
        ZdVideo video = zdCreateVideo(camera, 0, ZV_SUBTYPE_MJPG, nullptr, nullptr, 0, 0, 0, 2);
        ASSERT_NE(video, nullptr);
        ZvImage frame = grab(video);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(zvGetImageProperty(frame, ZV_IMAGE_WIDTH), 320);
        const cv::Vec3b got = pixel(frame, 319, 239);
        EXPECT_TRUE(near(got, c.expected, c.tolerance)) << int(got[0]) << " " << int(got[1]) << " " << int(got[2]);
        zvReleaseImage(frame);
        zdReleaseVideo(video);
        zvReleaseDevice(camera);
        EXPECT_EQ(fake->openDescriptors(), 0);
    }
}

// Marks that it entered, then blocks on a mutex the test holds. This shows that zdReleaseVideo
// does not wait for a callback still running.
struct Blocking {
    std::mutex *lock = nullptr;
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};

    static void callback(ZdVideo, int, void *user)
    {
        auto *b = static_cast<Blocking *>(user);
        b->entered = true;
        std::lock_guard<std::mutex> hold(*b->lock);
        b->finished = true;
    }
};

TEST_F(RealVideo, ReleaseGoesOnWhileTheCallbackWaitsForTheCallersLock)
{
    node = io->plug(single(V4L2_PIX_FMT_YUYV));
    device = zvCreateDevice(ZV_CLASS_VIDEO, 0);
    std::mutex viewLock;
    Blocking blocking;
    blocking.lock = &viewLock;
    // The lock is taken before the video exists, so the first callback blocks inside it.
    std::unique_lock<std::mutex> held(viewLock);
    ZdVideo video = zdCreateVideo(device, 0, ZV_SUBTYPE_MJPG, Blocking::callback, &blocking, 0, 0, 0, 2);
    ASSERT_NE(video, nullptr);
    ASSERT_TRUE(eventually([&] { return blocking.entered.load(); }));
    ASSERT_EQ(zdReleaseVideo(video), 0); // returns although the callback cannot end yet
    EXPECT_FALSE(blocking.finished);
    held.unlock();
    // Only now can the callback end, because the lock was just released. zdDeinitDevs waits for
    // it.
    zdDeinitDevs(); // waits for the rest of the callback
    EXPECT_TRUE(blocking.finished);
    EXPECT_EQ(io->openDescriptors(), 0);
}

TEST_F(RealVideo, CorruptFramesAreDroppedAndStartNothing)
{
    Camera broken = single(V4L2_PIX_FMT_MJPEG);
    // Frames 0 to 999 are all corrupt, far more than the 20 waited for, so nothing decodes: no
    // started event and no image.
    for (int i = 0; i < 1000; ++i)
        broken.corruptFrames.insert(i);
    Started never;
    ZdVideo video = open(broken, &never);
    ASSERT_NE(video, nullptr);
    ASSERT_TRUE(eventually([&] { return io->framesSent(node) >= 20; }));
    EXPECT_EQ(never.events, 0);
    EXPECT_EQ(zdCreateImage(video, nullptr, 8), nullptr);
    zdReleaseVideo(video);

    // A camera whose first frames are broken starts with the first whole one.
    Camera firstBroken = single(V4L2_PIX_FMT_MJPEG);
    firstBroken.corruptFrames = {0, 1, 2};
    firstBroken.card = "Second";
    const std::string second = io->plug(firstBroken);
    // The second camera is hot-plugged while enumeration runs. Its arrival is the second log
    // entry, so it is index 1.
    ASSERT_TRUE(eventually([&] { return log.pairs().size() == 2; }));
    ZvDevice other = zvCreateDevice(ZV_CLASS_VIDEO, 1);
    Started started;
    ZdVideo good = zdCreateVideo(other, 0, ZV_SUBTYPE_MJPG, Started::callback, &started, 0, 0, 0, 2);
    ASSERT_TRUE(eventually([&] { return started.events == 1; }));
    // Frames 0 to 2 were corrupt, so the started event needed at least the fourth frame.
    EXPECT_GE(io->framesSent(second), 4);
    ZvImage frame = grab(good);
    // Pixel (0, 239) is in the last row, so a frame cut short would fail here.
    EXPECT_TRUE(near(pixel(frame, 0, 239), kColour, 8)); // whole to the last row
    zvReleaseImage(frame);
    zdReleaseVideo(good);
    zvReleaseDevice(other);
}

TEST_F(RealVideo, ACameraThatVanishesEndsItsStreamAndIsReportedRemoved)
{
    Camera leaving = single(V4L2_PIX_FMT_MJPEG);
    // The camera disappears after five frames, and the second log entry must be its removal.
    leaving.vanishAfterFrames = 5;
    Started started;
    ZdVideo video = open(leaving, &started);
    ASSERT_NE(video, nullptr);
    ASSERT_TRUE(log.waitFor(2));
    EXPECT_EQ(log.pairs()[1], std::make_pair(0, ZD_EVENT_REMOVAL));
    ASSERT_TRUE(eventually([&] { return zdCreateImage(video, nullptr, 8) == nullptr; }));
    EXPECT_EQ(io->openDescriptors(), 0);
    // The removed camera no longer counts, yet its handle keeps index 0 and cannot open a new
    // video.
    EXPECT_EQ(zvGetDevCount(ZV_CLASS_VIDEO), 0);
    EXPECT_EQ(zvGetDevIndex(device), 0); // the handle stays, with its index
    EXPECT_EQ(zdCreateVideo(device, 0, ZV_SUBTYPE_MJPG, nullptr, nullptr, 0, 0, 0, 2), nullptr);
    EXPECT_EQ(zdReleaseVideo(video), 0);
}

TEST_F(RealVideo, ACameraThatRefusesOpensNoVideo)
{
    // busy and refuseBuffers make opening fail in two different ways. The second camera has a
    // single format entry, so entry 1 is refused, and so is the H264 subtype.
    Camera busy = single(V4L2_PIX_FMT_MJPEG);
    busy.busy = true;
    Camera noBuffers = single(V4L2_PIX_FMT_YUYV);
    noBuffers.refuseBuffers = true;
    io->plug(busy);
    io->plug(noBuffers);
    ZvDevice first = zvCreateDevice(ZV_CLASS_VIDEO, 0);
    ZvDevice second = zvCreateDevice(ZV_CLASS_VIDEO, 1);
    EXPECT_EQ(zdCreateVideo(first, 0, ZV_SUBTYPE_MJPG, nullptr, nullptr, 0, 0, 0, 2), nullptr);
    EXPECT_EQ(zdCreateVideo(second, 0, ZV_SUBTYPE_MJPG, nullptr, nullptr, 0, 0, 0, 2), nullptr);
    EXPECT_EQ(zdCreateVideo(second, 1, ZV_SUBTYPE_MJPG, nullptr, nullptr, 0, 0, 0, 2), nullptr); // no entry 1
    EXPECT_EQ(zdCreateVideo(second, 0, ZV_SUBTYPE_H264, nullptr, nullptr, 0, 0, 0, 2), nullptr);
    // None of the failed opens leaves a descriptor behind.
    EXPECT_EQ(io->openDescriptors(), 0);
    zvReleaseDevice(first);
    zvReleaseDevice(second);
}

TEST_F(RealVideo, TheSizeTheDriverGivesIsFollowed)
{
    Camera stubborn = single(V4L2_PIX_FMT_MJPEG, {{640, 480}});
    // The driver answers 800 x 600 to the 640 x 480 asked for and later switches to 160 x 120.
    // Frames must follow whatever size it reports.
    stubborn.forceSize = std::make_pair(800, 600);
    stubborn.laterSize = std::make_pair(160, 120);
    ZdVideo video = open(stubborn);
    ASSERT_NE(video, nullptr);
    ZvImage first = grab(video);
    ASSERT_NE(first, nullptr);
    const int width = zvGetImageProperty(first, ZV_IMAGE_WIDTH);
    // The first frame may already be at the later size.
    EXPECT_TRUE(width == 800 || width == 160) << width;
    zvReleaseImage(first);
    ASSERT_TRUE(eventually([&] {
        ZvImage frame = zdCreateImage(video, nullptr, 8);
        const bool later = zvGetImageProperty(frame, ZV_IMAGE_WIDTH) == 160;
        zvReleaseImage(frame);
        return later;
    }));
    zdReleaseVideo(video);
}

TEST_F(RealVideo, AReleasedDeviceEndsTheStreamOfItsVideo)
{
    ZdVideo video = open(single(V4L2_PIX_FMT_MJPEG));
    ASSERT_NE(video, nullptr);
    zvReleaseImage(grab(video));
    // The device is released while its video still exists. The checks below need the video to
    // refuse images and report frame 0 at once.
    zvReleaseDevice(device);
    device = nullptr;
    // At once, before the video's thread has seen the release: the last frame of a camera let
    // go is no face to score.
    unsigned long long frame = 0;
    EXPECT_EQ(zdCreateImage(video, nullptr, 8), nullptr);
    EXPECT_EQ(zdCreateImageAfter(video, nullptr, 8, &frame), nullptr);
    EXPECT_EQ(zdGetFrameNumber(video), 0u);
    // The stream's descriptors close once the video's thread notices the release.
    ASSERT_TRUE(eventually([&] { return io->openDescriptors() == 0; }));
    EXPECT_EQ(zdCreateImage(video, nullptr, 8), nullptr);
    zdReleaseVideo(video);
}

TEST_F(RealCameras, AttachedCamerasComeBeforeInitReturnsThenHotPlugOnZdsThread)
{
    // Arrivals of attached cameras must all be delivered before zdInitDevs returns, and a second
    // zdInitDevs returns -1.
    io->plug(fakecam::colourCamera("Face", {{640, 480}}, "F"));
    io->plug(fakecam::colourCamera("Desk", {{1920, 1080}}, "D"));
    EventLog log;
    ASSERT_EQ(zdInitDevs(EventLog::callback, &log), 0);
    EXPECT_EQ(log.pairs(), (std::vector<std::pair<int, int>>{{0, ZD_EVENT_ARRIVAL}, {1, ZD_EVENT_ARRIVAL}}));
    EXPECT_EQ(zdInitDevs(EventLog::callback, &log), -1);

    // Unplugged and plugged in on another node; a camera whose node opens only after a while.
    io->unplug("/dev/video0");
    ASSERT_TRUE(log.waitFor(3));
    // Plugged back in on node 4, the camera is still reported as index 0.
    io->plug(fakecam::colourCamera("Face", {{640, 480}}, "F"), 4);
    ASSERT_TRUE(log.waitFor(4));
    Camera slow = fakecam::colourCamera("Slow", {{640, 480}}, "S");
    // The first two opens of this node are denied. It is still reported once it opens, as index 2.
    slow.deniedOpens = 2;
    io->plug(slow);
    ASSERT_TRUE(log.waitFor(5));
    const std::vector<std::pair<int, int>> expected = {{0, ZD_EVENT_ARRIVAL}, {1, ZD_EVENT_ARRIVAL},
                                                       {0, ZD_EVENT_REMOVAL}, {0, ZD_EVENT_ARRIVAL},
                                                       {2, ZD_EVENT_ARRIVAL}};
    EXPECT_EQ(log.pairs(), expected);
    {
        std::lock_guard<std::mutex> lock(log.mutex);
        // The hot-plug events after the first two ran on a thread other than the test's.
        for (std::size_t i = 2; i < log.events.size(); ++i)
            EXPECT_NE(log.events[i].thread, std::this_thread::get_id());
    }
    EXPECT_EQ(zvGetVantrelType(ZV_CLASS_VIDEO, 1), ZV_ROLE_MAIN);

    // After deinit, unplugging and plugging add nothing to the old log. A new zdInitDevs reports
    // indexes 0, 2 and 3 rather than numbering them again from 0.
    EXPECT_EQ(zdDeinitDevs(), 0);
    io->unplug("/dev/video1");
    io->plug(fakecam::colourCamera("Late", {{640, 480}}));
    // Nothing can come now; a new enumeration reports what is attached then.
    EXPECT_EQ(log.pairs().size(), expected.size());
    EventLog again;
    ASSERT_EQ(zdInitDevs(EventLog::callback, &again), 0);
    EXPECT_EQ(again.pairs(), (std::vector<std::pair<int, int>>{{0, ZD_EVENT_ARRIVAL}, {2, ZD_EVENT_ARRIVAL},
                                                               {3, ZD_EVENT_ARRIVAL}}));
    EXPECT_EQ(log.pairs().size(), expected.size());
}

TEST(Inotify, VideoNodesComingAndGoingInTheFolderAreNoticed)
{
    QTemporaryDir folder;
    const std::string dir = folder.path().toStdString();
    // drain returns true only when a video node came or went. A folder that does not exist gives
    // no source.
    std::unique_ptr<zv::HotplugSource> source = zv::inotifyHotplug(dir);
    ASSERT_NE(source, nullptr);
    auto waitReadable = [&] {
        pollfd fd{source->fd(), POLLIN, 0};
        return ::poll(&fd, 1, 10000) == 1;
    };
    // Creating and closing a file is enough to make the watch readable.
    auto touch = [&](const std::string &name) { ::close(::open((dir + "/" + name).c_str(), O_CREAT | O_WRONLY, 0600)); };

    touch("ttyS9");
    ASSERT_TRUE(waitReadable());
    EXPECT_FALSE(source->drain()); // another kind of node
    touch("video3");
    ASSERT_TRUE(waitReadable());
    EXPECT_TRUE(source->drain());
    ::unlink((dir + "/video3").c_str());
    ASSERT_TRUE(waitReadable());
    EXPECT_TRUE(source->drain());
    EXPECT_EQ(zv::inotifyHotplug(dir + "/missing"), nullptr);
}

} // namespace
