// Videos: a thread per video plays the camera's frames at its rate; the first frame starts the
// video and brings its one event.
#include "video.hpp"
#include "view.hpp"

#include "zsim/sim.hpp"
#include "zv/internal.hpp"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace zd {

namespace {

// A picture for a camera without frame files: a gradient with its name, so that it still shows.
cv::Mat testPicture(int width, int height, const std::string &name)
{
    cv::Mat picture(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y) {
        auto *row = picture.ptr<cv::Vec3b>(y);
        for (int x = 0; x < width; ++x)
            row[x] = cv::Vec3b(static_cast<uchar>(96 + 96 * x / width), static_cast<uchar>(80 + 96 * y / height), 64);
    }
    cv::putText(picture, name, cv::Point(width / 20, height / 2), cv::FONT_HERSHEY_SIMPLEX, height / 400.0 + 0.4,
                cv::Scalar(255, 255, 255), 2);
    return picture;
}

std::shared_ptr<const Frame> makeFrame(cv::Mat bgr)
{
    auto frame = std::make_shared<Frame>();
    frame->image = QImage(bgr.cols, bgr.rows, QImage::Format_RGB32);
    cv::Mat target(bgr.rows, bgr.cols, CV_8UC4, frame->image.bits(), static_cast<std::size_t>(frame->image.bytesPerLine()));
    cv::cvtColor(bgr, target, cv::COLOR_BGR2BGRA);
    frame->bgr = std::move(bgr);
    return frame;
}

} // namespace

winshim::HandleTable<Video> &videos()
{
    static winshim::HandleTable<Video> table(0x5644);
    return table;
}

Video::Video(ZvDevice device, int camera, int width, int height, double fps, ZdVideoEventCallback callback, void *user)
    : m_device(device), m_camera(camera), m_width(width), m_height(height), m_fps(fps > 0 ? fps : 10.0),
      m_callback(callback), m_user(user)
{
    m_thread = std::thread([this] { run(); });
}

Video::~Video()
{
    stop(std::chrono::milliseconds(0));
    join();
}

void Video::start(std::uintptr_t handle)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_handle = handle;
    m_started = true;
    m_wake.notify_all();
}

bool Video::stop(std::chrono::milliseconds wait)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_stop = true;
    m_wake.notify_all();
    if (std::this_thread::get_id() == m_thread.get_id())
        return !m_inCallback;
    return m_wake.wait_for(lock, wait, [this] { return !m_inCallback; });
}

void Video::join()
{
    if (!m_thread.joinable())
        return;
    if (std::this_thread::get_id() == m_thread.get_id())
        m_thread.detach(); // released from its own callback: the thread ends by itself
    else
        m_thread.join();
}

VideoPicture Video::picture()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return {m_current, m_mirror, m_displayRect, m_overlay};
}

std::shared_ptr<const Frame> Video::frame()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_current;
}

cv::Mat Video::faceImage()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_faceImage;
}

bool Video::cropsFaces()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cropFaces;
}

bool Video::mirrored()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_mirror;
}

void Video::setCropFaces(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cropFaces = on;
}

void Video::toggleMirror()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_mirror = !m_mirror;
    }
    repaintViews();
}

void Video::setDisplayRect(std::optional<QRect> rect)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_displayRect = rect;
    }
    repaintViews();
}

void Video::setOverlay(std::optional<Overlay> overlay)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_overlay = std::move(overlay);
    }
    repaintViews();
}

void Video::addView(const std::shared_ptr<ViewState> &view)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_views.push_back(view);
}

void Video::removeView(const ViewState *view)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_views.begin(); it != m_views.end();) {
        const auto v = it->lock();
        if (!v || v.get() == view)
            it = m_views.erase(it);
        else
            ++it;
    }
}

void Video::leaveViews()
{
    std::vector<std::weak_ptr<ViewState>> views;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        views.swap(m_views);
    }
    for (const auto &weak : views) {
        const auto view = weak.lock();
        if (!view)
            continue;
        {
            std::lock_guard<std::mutex> lock(view->mutex);
            if (view->video.get() == this)
                view->video.reset();
        }
        view->requestRepaint();
    }
}

void Video::repaintViews()
{
    std::vector<std::weak_ptr<ViewState>> views;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        views = m_views;
    }
    for (const auto &weak : views) {
        if (const auto view = weak.lock())
            view->requestRepaint();
    }
}

void Video::publish(std::shared_ptr<const Frame> frame)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_current == frame)
            return;
        m_current = std::move(frame);
    }
    repaintViews();
}

void Video::loadFrames()
{
    const auto scenario = zsim::scenario();
    const zsim::Camera *camera = scenario ? scenario->camera(m_camera) : nullptr;
    if (!camera)
        return;
    for (const std::string &file : camera->frames) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stop)
                return;
        }
        try {
            cv::Mat image = cv::imread(file, cv::IMREAD_COLOR);
            if (image.empty()) {
                zsim::record("zdFrameUnreadable", zsim::arguments(file), "skipped");
                continue;
            }
            cv::Mat sized;
            cv::resize(image, sized, cv::Size(m_width, m_height), 0, 0, cv::INTER_AREA);
            m_frames.push_back(makeFrame(std::move(sized)));
        } catch (const cv::Exception &) {
            zsim::record("zdFrameUnreadable", zsim::arguments(file), "skipped");
        }
    }
    if (m_frames.empty())
        m_frames.push_back(makeFrame(testPicture(m_width, m_height, camera->name)));
    if (!camera->faceImage.empty()) {
        try {
            cv::Mat face = cv::imread(camera->faceImage, cv::IMREAD_COLOR);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_faceImage = face;
        } catch (const cv::Exception &) {
        }
    }
}

void Video::run()
{
    loadFrames();
    {
        // No event before zdCreateVideo has returned.
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, [this] { return m_started || m_stop; });
        if (m_stop)
            return;
    }
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(1.0 / m_fps));
    auto next = std::chrono::steady_clock::now();
    std::size_t index = 0;
    bool announced = false;
    for (;;) {
        const bool live = !m_frames.empty() && zsim::isAttached(m_camera) && zv::deviceCamera(m_device) == m_camera;
        publish(live ? m_frames[index++ % m_frames.size()] : nullptr);
        if (live && !announced) {
            announced = true;
            std::uintptr_t handle = 0;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_stop)
                    return;
                m_inCallback = true;
                handle = m_handle;
            }
            zsim::record("zdVideoEvent", zsim::arguments(zsim::Handle{"video", handle}, ZD_VIDEO_STARTED), "callback");
            if (m_callback)
                m_callback(reinterpret_cast<ZdVideo>(handle), ZD_VIDEO_STARTED, m_user);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_inCallback = false;
            m_wake.notify_all();
        }
        next += period;
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_wake.wait_until(lock, next, [this] { return m_stop; }))
            return;
    }
}

} // namespace zd
