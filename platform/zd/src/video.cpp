// Videos: a thread per video runs its source; the first frame starts the video and brings its
// one event.
#include "video.hpp"
#include "view.hpp"

#include "zsim/sim.hpp"
#include "zv/internal.hpp"

#include <atomic>
#include <opencv2/imgproc.hpp>
#include <sys/eventfd.h>
#include <unistd.h>

namespace zd {

std::shared_ptr<const Frame> makeFrame(cv::Mat bgr)
{
    auto frame = std::make_shared<Frame>();
    frame->image = QImage(bgr.cols, bgr.rows, QImage::Format_RGB32);
    // target wraps the QImage's own pixels with its stride, so cvtColor writes straight into the
    // image. On a little-endian host, BGRA bytes with alpha 255 are the 0xffRRGGBB words that
    // Format_RGB32 expects.
    cv::Mat target(bgr.rows, bgr.cols, CV_8UC4, frame->image.bits(), static_cast<std::size_t>(frame->image.bytesPerLine()));
    cv::cvtColor(bgr, target, cv::COLOR_BGR2BGRA);
    frame->bgr = std::move(bgr);
    return frame;
}

winshim::HandleTable<Video> &videos()
{
    static winshim::HandleTable<Video> table(0x5644);
    return table;
}

Video::Video(ZvDevice device, int camera, std::unique_ptr<FrameSource> source, ZdVideoEventCallback callback,
             void *user)
    : m_device(device), m_camera(camera), m_source(std::move(source)), m_callback(callback), m_user(user),
      m_stopFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    // The thread starts at once, but deliver() and ended() wait in the source until start() has
    // given the handle.
    m_thread = std::thread([this] { m_source->run(*this); });
}

Video::~Video()
{
    // Signals the stop without waiting for a callback, then joins, or detaches when running on the
    // video's own thread.
    stop(std::chrono::milliseconds(0));
    join();
    if (m_stopFd >= 0)
        ::close(m_stopFd);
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
    // The eventfd is written only on the first stop, and this wakes a source that is blocked in
    // poll on stopFd().
    if (!m_stop && m_stopFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_stopFd, &one, sizeof one);
    }
    m_stop = true;
    m_wake.notify_all();
    // A stop from inside the video's own callback cannot wait for that callback to end. It reports
    // false while one is in progress.
    if (std::this_thread::get_id() == m_thread.get_id())
        return !m_inCallback;
    // A wait of 0 only checks. The result is true once m_inCallback is clear.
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
    // deviceHeld() needs no lock of its own, so it is checked before m_mutex is taken.
    const bool held = deviceHeld();
    std::lock_guard<std::mutex> lock(m_mutex);
    return {held ? m_current : nullptr, m_mirror, m_displayRect, m_overlay};
}

std::shared_ptr<const Frame> Video::frame()
{
    // Once its device is released the video has no frame, also before its thread has seen the
    // release and dropped the last one: a face from a camera that is gone must not be scored.
    if (!deviceHeld())
        return nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_current;
}

std::shared_ptr<const Frame> Video::frameAfter(std::uint64_t after, std::uint64_t *number)
{
    if (!deviceHeld())
        return nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    // With after 5 and a current number of 7, this returns the frame and stores 7. With after 7 it
    // returns null.
    if (!m_current || m_currentNumber <= after)
        return nullptr;
    *number = m_currentNumber;
    return m_current;
}

std::uint64_t Video::frameNumber()
{
    if (!deviceHeld())
        return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_currentNumber;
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
    // The lock is dropped first, because repaintViews takes m_mutex itself and std::mutex cannot
    // be locked twice.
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
        // Expired views are pruned during the same pass.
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
        // The list is taken under the lock and then emptied, so each view's mutex is locked
        // without holding m_mutex.
        views.swap(m_views);
    }
    for (const auto &weak : views) {
        const auto view = weak.lock();
        if (!view)
            continue;
        {
            std::lock_guard<std::mutex> lock(view->mutex);
            // A view is cleared only if it still shows this video, not one that replaced it.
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
        // A copy is taken, so repaint requests run without m_mutex held.
        views = m_views;
    }
    for (const auto &weak : views) {
        if (const auto view = weak.lock())
            view->requestRepaint();
    }
}

void Video::publish(std::shared_ptr<const Frame> frame)
{
    // One count for every video of the process, so that a number never comes back, not even
    // from a video that replaced another.
    static std::atomic<std::uint64_t> lastNumber{0};
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Each delivery is a new frame of the camera, even with the picture of the last one.
        m_currentNumber = frame ? ++lastNumber : 0;
        if (m_current == frame)
            return; // nothing new to paint
        m_current = std::move(frame);
    }
    repaintViews();
}

bool Video::stopping()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stop;
}

bool Video::waitUntil(std::chrono::steady_clock::time_point when)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Returns true as soon as a stop is signalled, and false when `when` passes first.
    return m_wake.wait_until(lock, when, [this] { return m_stop; });
}

bool Video::deviceHeld() const
{
    // False as soon as the device answers with another camera, for example after a release.
    return zv::deviceCamera(m_device) == m_camera;
}

void Video::ended()
{
    if (!deviceHeld())
        return;
    std::uintptr_t handle = 0;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Like deliver, this holds the event back until start() has run. A stop while waiting
        // drops it.
        m_wake.wait(lock, [this] { return m_started || m_stop; });
        if (m_stop)
            return;
        // Once this is set, stop() waits, within its bound, until callBack clears it.
        m_inCallback = true;
        handle = m_handle;
    }
    callBack(handle, ZD_VIDEO_ENDED);
}

void Video::callBack(std::uintptr_t handle, int event)
{
    zsim::record("zdVideoEvent", zsim::arguments(zsim::Handle{"video", handle}, event), "callback");
    // The callback runs without m_mutex, so it may call back into the video. The clear and notify
    // that follow release any waiting stop().
    if (m_callback)
        m_callback(reinterpret_cast<ZdVideo>(handle), event, m_user);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inCallback = false;
    m_wake.notify_all();
}

void Video::deliver(std::shared_ptr<const Frame> frame)
{
    std::uintptr_t handle = 0;
    {
        // No frame and no event before zdCreateVideo has returned.
        std::unique_lock<std::mutex> lock(m_mutex);
        // Blocks until start() or stop(), so a frame is never published before the handle exists.
        m_wake.wait(lock, [this] { return m_started || m_stop; });
        if (m_stop)
            return;
    }
    const bool live = frame != nullptr;
    publish(std::move(frame));
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only the first frame that is not null, and only while no stop is pending, brings
        // ZD_VIDEO_STARTED. m_announced keeps it to one.
        if (!live || m_announced || m_stop)
            return;
        m_announced = true;
        m_inCallback = true;
        handle = m_handle;
    }
    callBack(handle, ZD_VIDEO_STARTED);
}

} // namespace zd
