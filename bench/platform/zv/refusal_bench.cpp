// A refusal as the station lives it: a stranger stands in front of the face camera, the first
// score falls below the threshold, and the verification loop retries for the whole verify
// time-out (5 s) as it does, face crops of the camera's frames (zdCreateImageAfter: each frame
// looked at once) scored against the card. What it costs is the process's CPU time over the
// wall time: the cores it keeps busy on average, the camera's own streaming included, which is
// measured alone beside it. The camera is a scripted V4L2 camera sending 640 x 480 MJPG frames
// at 30 per second; the face functions run on the one OpenCV thread the face engine gives the
// process, and in the anchor on every core.

#include "verification_pass_setup.h"

#include "demo_faces.hpp"
#include "fake_device_io.hpp"

#include "zd.h"
#include "zsim.h"
#include "zv.h"
#include "zv/cameras.hpp"

#include <benchmark/benchmark.h>
#include <linux/videodev2.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace verification_pass;
using Clock = std::chrono::steady_clock;

constexpr auto kRefusal = std::chrono::seconds(5); // the default verify time-out
constexpr auto kPollYield = std::chrono::milliseconds(2); // the loop's, between two polls
constexpr int kFrameIntervalMs = 33;

double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The face camera streaming a stranger's face, through zd's real backend. Its video runs only
// while a refusal is measured: OpenCV's thread count may change only while no other thread runs
// OpenCV work, and the video's thread converts every frame with it.
class StrangerCamera {
public:
    bool plug(const cv::Mat& frame, std::string* error)
    {
        ::unsetenv("ORVIDA_SIM");
        zsimReset(nullptr);
        zv::cameras::setDeviceIo(m_io);
        fakecam::Camera camera = fakecam::colourCamera("Face camera", {{640, 480}});
        camera.picture = frame;
        camera.frameIntervalMs = kFrameIntervalMs;
        m_io->plug(camera);
        if (zdInitDevs(nullptr, nullptr) != 0 || zvGetDevCount(ZV_CLASS_VIDEO) != 1 ||
            !(m_device = zvCreateDevice(ZV_CLASS_VIDEO, 0))) {
            *error = "the scripted camera was not found";
            return false;
        }
        return true;
    }

    // Opens the video and waits for its first frames; null when it does not open.
    ZdVideo start()
    {
        m_video = zdCreateVideo(m_device, 0, ZV_SUBTYPE_MJPG, nullptr, nullptr, 0, 0, 0, 2);
        if (!m_video || zdSetFaceRectCropState(m_video, 1) != 0)
            return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return m_video;
    }

    void stop()
    {
        zdReleaseVideo(m_video);
        m_video = nullptr;
    }

private:
    std::shared_ptr<fakecam::FakeDeviceIo> m_io = std::make_shared<fakecam::FakeDeviceIo>();
    ZvDevice m_device = nullptr;
    ZdVideo m_video = nullptr;
};

struct Setup {
    bool ready = false;
    std::string error;
    StrangerCamera camera;

    Setup()
    {
        Pass& pass = SharedPass();
        if (!pass.ready) {
            error = pass.error;
            return;
        }
        // The neighbour of the card's holder in the same demo photo.
        const cv::Mat photo = cv::imread(std::string(FACEAPI_DEMO_DIR) + "/sample1.jpg");
        ready = !photo.empty() && camera.plug(facetest::cameraFrame(photo, {414, 355, 178, 238}), &error);
    }
};

Setup& SharedSetup()
{
    static Setup setup;
    return setup;
}

// The cores the process keeps busy over `span` while `work` runs again and again.
template <class Work>
double CoresWhile(Clock::duration span, Work work)
{
    const double cpu = ProcessCpuSeconds();
    const auto start = Clock::now();
    while (Clock::now() - start < span)
        work();
    return (ProcessCpuSeconds() - cpu) / std::chrono::duration<double>(Clock::now() - start).count();
}

// The face crop the camera view hands the loop: the frame's face at 102 x 126.
ZvImage FaceCrop(ZvImage image)
{
    int rect[4];
    if (!image || zvGetFaceRect(image, rect) != 0) {
        zvReleaseImage(image);
        return nullptr;
    }
    const ZvSize size{102, 126};
    zvResizeImage(image, &size, 0);
    return image;
}

// How a poll takes the camera's face: the loop's way (each new frame once) or every poll anew.
enum class Grab { NewFramesOnly, EveryPoll };

// One refusal of 5 s: the loop's retry, a face scored as soon as a poll gives one, polls 2 ms
// apart otherwise; the camera streaming alone for 2 s beside it. The face functions run on the
// thread count the engine gives the process, or with `allCores` on OpenCV's default of every
// core.
void Refuse(benchmark::State& state, Grab grab, bool allCores)
{
    Setup& setup = SharedSetup();
    if (!setup.ready) {
        state.SkipWithError(setup.error.c_str());
        return;
    }
    // OpenCV's thread count belongs to the process: the next benchmark gets it back, whichever
    // way this one ends.
    struct ThreadCount {
        const int saved = cv::getNumThreads();
        ~ThreadCount() { cv::setNumThreads(saved); }
    } engineThreads;
    if (allCores)
        cv::setNumThreads(-1);
    ZdVideo video = setup.camera.start();
    if (!video) {
        state.SkipWithError("the scripted camera's video did not open");
        return;
    }
    const Pass& pass = SharedPass();
    const double cameraCores =
        CoresWhile(std::chrono::seconds(2), [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
    double cores = 0, scores = 0, below = 0, seconds = 0;
    for (auto _ : state) {
        unsigned long long frame = 0;
        const auto start = Clock::now();
        cores = CoresWhile(kRefusal, [&] {
            ZvImage face = FaceCrop(grab == Grab::NewFramesOnly ? zdCreateImageAfter(video, nullptr, 8, &frame)
                                                                : zdCreateImage(video, nullptr, 8));
            if (!face) {
                std::this_thread::sleep_for(kPollYield);
                return;
            }
            const int score = zvDiscernFaceDetect(pass.cardImage, face);
            zvReleaseImage(face);
            ++scores;
            below += score < 60 ? 1 : 0;
        });
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    setup.camera.stop();
    state.counters["cores"] = cores;
    state.counters["camera_cores"] = cameraCores;
    state.counters["face_cores"] = cores - cameraCores;
    state.counters["scores_per_s"] = scores / seconds;
    state.counters["frames_per_s"] = 1000.0 / kFrameIntervalMs;
    state.counters["share_below_60"] = below / std::max(scores, 1.0); // a refusal: 1
}

void BM_Refusal(benchmark::State& state)
{
    Refuse(state, Grab::NewFramesOnly, false);
}
BENCHMARK(BM_Refusal)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// The anchor: every poll scores the camera's current frame, the same one again until the next
// arrives, on every core: what scoring each frame once on the engine's threads saves.
void BM_RefusalEveryPollAllCores(benchmark::State& state)
{
    Refuse(state, Grab::EveryPoll, true);
}
BENCHMARK(BM_RefusalEveryPollAllCores)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace
