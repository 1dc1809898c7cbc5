// The simulated devices of zd: hot-plug events on the scenario's timer, cameras that play
// picture files, scripted face crops and liveness answers.
#include "backend.hpp"
#include "video.hpp"

#include "zsim/sim.hpp"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <thread>

namespace zd {

namespace {

// A picture for a camera without frame files: a gradient with its name, so that it still shows.
cv::Mat testPicture(int width, int height, const std::string &name)
{
    // Blue runs from 96 to about 191 across the width and green from 80 to about 175 down the
    // height. Red stays at 64. Cells are in OpenCV's BGR order.
    cv::Mat picture(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y) {
        auto *row = picture.ptr<cv::Vec3b>(y);
        for (int x = 0; x < width; ++x)
            row[x] = cv::Vec3b(static_cast<uchar>(96 + 96 * x / width), static_cast<uchar>(80 + 96 * y / height), 64);
    }
    // The text grows with the picture: a height of 480 gives a font scale of 1.6.
    cv::putText(picture, name, cv::Point(width / 20, height / 2), cv::FONT_HERSHEY_SIMPLEX, height / 400.0 + 0.4,
                cv::Scalar(255, 255, 255), 2);
    return picture;
}

// Plays the camera's picture files in a loop at its rate, scaled to the opened size.
class SimSource final : public FrameSource {
public:
    // A rate of 0 or less falls back to 10 frames a second.
    SimSource(int camera, int width, int height, double fps)
        : m_camera(camera), m_width(width), m_height(height), m_fps(fps > 0 ? fps : 10.0)
    {
    }

    void run(Video &video) override
    {
        // Files are loaded on the video's thread, not at open, so a slow load never holds up the
        // caller.
        loadFrames(video);
        // The period is the rate's reciprocal: 25 fps gives 40 ms.
        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(1.0 / m_fps));
        auto next = std::chrono::steady_clock::now();
        std::size_t index = 0;
        while (!video.stopping()) {
            // The index advances only while live. Detaching the camera, releasing the device, or
            // having no frames delivers null, which clears the picture.
            const bool live = !m_frames.empty() && zsim::isAttached(m_camera) && video.deviceHeld();
            video.deliver(live ? m_frames[index++ % m_frames.size()] : nullptr);
            // Deadlines are absolute, so the rate does not drift. A loop held up in deliver finds
            // its next deadline already past and catches up by delivering back to back.
            next += period;
            if (video.waitUntil(next))
                return;
        }
    }

    std::optional<FaceCrop> faceCrop(const Frame &frame) override
    {
        // A scripted 'no face' answer ends the call before any picture is looked at.
        if (!zsim::nextFacePresent(m_camera))
            return std::nullopt;
        cv::Mat picture;
        {
            // m_faceImage is read under the same mutex loadFrames writes it with, on the video's
            // thread.
            std::lock_guard<std::mutex> lock(m_mutex);
            picture = m_faceImage;
        }
        // Without a face picture, the crop comes from the frame. faceBox gives fractions of its
        // size, so {0.25, 0.2, 0.5, 0.6} on 640x480 gives a rectangle at 160,96 of size 320x288.
        // With no box, the crop is the whole frame.
        if (picture.empty()) {
            const auto scenario = zsim::scenario();
            const zsim::Camera *camera = scenario ? scenario->camera(m_camera) : nullptr;
            const double *box = camera ? camera->faceBox : nullptr;
            const cv::Mat &whole = frame.bgr;
            cv::Rect r(0, 0, whole.cols, whole.rows);
            if (box)
                r = cv::Rect(static_cast<int>(box[0] * whole.cols), static_cast<int>(box[1] * whole.rows),
                             static_cast<int>(box[2] * whole.cols), static_cast<int>(box[3] * whole.rows));
            // The box is clipped to the frame. A box lying wholly outside it gives an empty
            // rectangle, and so no crop.
            r &= cv::Rect(0, 0, whole.cols, whole.rows);
            if (r.empty())
                return std::nullopt;
            // The ROI shares pixels with the frame rather than copying them.
            picture = whole(r);
        }
        return FaceCrop{picture, {0, 0, picture.cols, picture.rows}, nullptr};
    }

private:
    void loadFrames(Video &video)
    {
        const auto scenario = zsim::scenario();
        const zsim::Camera *camera = scenario ? scenario->camera(m_camera) : nullptr;
        if (!camera)
            return;
        for (const std::string &file : camera->frames) {
            if (video.stopping())
                return;
            try {
                cv::Mat image = cv::imread(file, cv::IMREAD_COLOR);
                if (image.empty()) {
                    zsim::record("zdFrameUnreadable", zsim::arguments(file), "skipped");
                    continue;
                }
                cv::Mat sized;
                // Each file is scaled to the opened size with area interpolation, so every frame
                // matches what was asked for.
                cv::resize(image, sized, cv::Size(m_width, m_height), 0, 0, cv::INTER_AREA);
                m_frames.push_back(makeFrame(std::move(sized)));
            } catch (const cv::Exception &) {
                zsim::record("zdFrameUnreadable", zsim::arguments(file), "skipped");
            }
        }
        // Only when no file could be read does the test picture stand in, so the camera still
        // shows something.
        if (m_frames.empty())
            m_frames.push_back(makeFrame(testPicture(m_width, m_height, camera->name)));
        if (!camera->faceImage.empty()) {
            try {
                cv::Mat face = cv::imread(camera->faceImage, cv::IMREAD_COLOR);
                std::lock_guard<std::mutex> lock(m_mutex);
                // If imread fails, this stores an empty matrix, and faceCrop then falls back to
                // the frame box.
                m_faceImage = face;
            } catch (const cv::Exception &) {
            }
        }
    }

    const int m_camera;
    const int m_width;
    const int m_height;
    const double m_fps;
    std::vector<std::shared_ptr<const Frame>> m_frames; // the video's thread only
    std::mutex m_mutex;
    cv::Mat m_faceImage;
};

class SimBackend final : public Backend {
public:
    // The attached cameras first, then the scenario's hot-plug events as they come due.
    void enumerate(DeviceEvents &events) override
    {
        // Event times count from here, so atMs is measured from the start of the enumeration.
        const auto start = std::chrono::steady_clock::now();
        for (int camera : zsim::attachedCameras())
            events.report(camera, ZD_EVENT_ARRIVAL);
        events.attachedReported();
        const auto scenario = zsim::scenario();
        if (!scenario)
            return;
        for (const zsim::HotplugEvent &event : scenario->hotplug) {
            // A wait ended by the owner stops the replay, skipping any events not yet due.
            if (events.waitUntil(start + std::chrono::milliseconds(event.atMs)))
                return;
            // An event that would not change the camera's state is skipped, so no duplicate
            // arrival or removal is reported.
            if (zsim::isAttached(event.camera) == event.arrival)
                continue; // nothing changes
            zsim::setAttached(event.camera, event.arrival);
            events.report(event.camera, event.arrival ? ZD_EVENT_ARRIVAL : ZD_EVENT_REMOVAL);
        }
    }

    std::unique_ptr<FrameSource> openVideo(int camera, int resolutionIndex, int subtype, int width, int height,
                                           int frameRate, int) override
    {
        const auto scenario = zsim::scenario();
        const zsim::Camera *scripted = scenario ? scenario->camera(camera) : nullptr;
        const auto *list = scripted ? scripted->resolutionsOf(subtype) : nullptr;
        // Null when the scenario has no such camera, no list for the subtype, no entry at the
        // index, or the camera is detached.
        if (!list || resolutionIndex < 0 || static_cast<std::size_t>(resolutionIndex) >= list->size() ||
            !zsim::isAttached(camera))
            return nullptr;
        const zsim::Resolution &entry = (*list)[resolutionIndex];
        // A width, height or rate of 0 takes the value from the scripted entry or the camera's
        // fps.
        return std::make_unique<SimSource>(camera, width ? width : entry.width, height ? height : entry.height,
                                           frameRate ? frameRate : scripted->fps);
    }

    int initFace() override
    {
        const auto scenario = zsim::scenario();
        // Success is 0 only when a scenario exists and scripts faceInit as 0. Otherwise the result
        // is -1.
        return scenario && scenario->faceInit == 0 ? 0 : -1;
    }

    void deinitFace() override {}

    int detectLive(ZvImage, ZvImage, int, int) override
    {
        if (const auto scenario = zsim::scenario(); scenario && scenario->faceMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(scenario->faceMs));
        return zsim::nextLiveness();
    }
};

} // namespace

Backend &simBackend()
{
    // A function-local static, built on the first call and shared by every later one.
    static SimBackend backend;
    return backend;
}

} // namespace zd
