// A video: frames from its source on a thread of its own, shown in views and captured by the
// caller; the contract of zd.h (one started event after the first frame, never before the
// create has returned; release waits a bounded time for a callback) lives here, whatever the
// source.
#pragma once

#include "backend.hpp"
#include "zd.h"
#include "winshim/handle_table.hpp"

#include <QImage>
#include <QRect>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zd {

class ViewState;

struct Frame {
    cv::Mat bgr;  // as captured
    QImage image; // the same, ready to paint
};

// A frame of BGR pixels, ready to publish.
std::shared_ptr<const Frame> makeFrame(cv::Mat bgr);

struct Overlay {
    std::string text;
    int x = 0;
    int y = 0;
    WinFontInfo font {};
    COLORREF colour = 0;
};

// What a view needs to paint a video, taken in one step.
struct VideoPicture {
    std::shared_ptr<const Frame> frame;
    bool mirrored = false;
    std::optional<QRect> displayRect;
    std::optional<Overlay> overlay;
};

class Video {
public:
    Video(ZvDevice device, int camera, std::unique_ptr<FrameSource> source, ZdVideoEventCallback callback,
          void *user);
    ~Video();
    Video(const Video &) = delete;
    Video &operator=(const Video &) = delete;

    void start(std::uintptr_t handle); // lets the thread deliver events from now on
    // Stops the thread; waits up to `wait` for a callback in progress. False when it is still running.
    bool stop(std::chrono::milliseconds wait);
    void join();

    // For the source, on the video's thread.
    // Publishes a frame (null: none to show); the first one brings the started event.
    void deliver(std::shared_ptr<const Frame> frame);
    // The stream ended by itself while its camera is still there: brings the ended event,
    // unless the video is being released.
    void ended();
    // Waits until `when`; true when the video is to stop.
    bool waitUntil(std::chrono::steady_clock::time_point when);
    bool stopping();
    // Readable once the video is to stop, for a source that waits in poll.
    int stopFd() const { return m_stopFd; }
    // False once the device the video was made from is released.
    bool deviceHeld() const;
    int camera() const { return m_camera; }

    FrameSource &source() { return *m_source; }
    // The current frame, and what to paint it with; no frame once the device is released.
    VideoPicture picture();
    std::shared_ptr<const Frame> frame();
    // The current frame when its number is greater than `after`, and that number; null when
    // none has arrived since, or once the device is released.
    std::shared_ptr<const Frame> frameAfter(std::uint64_t after, std::uint64_t *number);
    // The current frame's number; 0 without one, or once the device is released.
    std::uint64_t frameNumber();
    bool cropsFaces();
    bool mirrored();

    void setCropFaces(bool on);
    void toggleMirror();
    void setDisplayRect(std::optional<QRect> rect);
    void setOverlay(std::optional<Overlay> overlay);

    void addView(const std::shared_ptr<ViewState> &view);
    void removeView(const ViewState *view);
    // Takes the video out of every view that shows it.
    void leaveViews();

private:
    void publish(std::shared_ptr<const Frame> frame);
    // Runs the callback for `event` without the lock, m_inCallback set by the caller (a
    // release waits for it), and clears m_inCallback.
    void callBack(std::uintptr_t handle, int event);
    void repaintViews();

    const ZvDevice m_device;
    const int m_camera;
    const std::unique_ptr<FrameSource> m_source;
    const ZdVideoEventCallback m_callback;
    void *const m_user;
    const int m_stopFd;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::uintptr_t m_handle = 0;
    bool m_started = false;
    bool m_stop = false;
    bool m_announced = false;
    bool m_inCallback = false;
    std::shared_ptr<const Frame> m_current;
    std::uint64_t m_currentNumber = 0; // 0 while m_current is null
    bool m_cropFaces = false;
    bool m_mirror = false;
    std::optional<QRect> m_displayRect;
    std::optional<Overlay> m_overlay;
    std::vector<std::weak_ptr<ViewState>> m_views;
    std::thread m_thread;
};

winshim::HandleTable<Video> &videos();

} // namespace zd
