// A video: frames of a simulated camera played on a thread of its own.
#pragma once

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
    Video(ZvDevice device, int camera, int width, int height, double fps, ZdVideoEventCallback callback, void *user);
    ~Video();
    Video(const Video &) = delete;
    Video &operator=(const Video &) = delete;

    void start(std::uintptr_t handle); // lets the thread deliver events from now on
    // Stops the thread; waits up to `wait` for a callback in progress. False when it is still running.
    bool stop(std::chrono::milliseconds wait);
    void join();

    VideoPicture picture();
    std::shared_ptr<const Frame> frame();
    bool cropsFaces();
    bool mirrored();
    int camera() const { return m_camera; }

    void setCropFaces(bool on);
    void toggleMirror();
    void setDisplayRect(std::optional<QRect> rect);
    void setOverlay(std::optional<Overlay> overlay);
    cv::Mat faceImage();

    void addView(const std::shared_ptr<ViewState> &view);
    void removeView(const ViewState *view);
    // Takes the video out of every view that shows it.
    void leaveViews();

private:
    void run();
    void loadFrames();
    void publish(std::shared_ptr<const Frame> frame);
    void repaintViews();

    const ZvDevice m_device;
    const int m_camera;
    const int m_width;
    const int m_height;
    const double m_fps;
    const ZdVideoEventCallback m_callback;
    void *const m_user;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::uintptr_t m_handle = 0;
    bool m_started = false;
    bool m_stop = false;
    bool m_inCallback = false;
    std::vector<std::shared_ptr<const Frame>> m_frames;
    cv::Mat m_faceImage;
    std::shared_ptr<const Frame> m_current;
    bool m_cropFaces = false;
    bool m_mirror = false;
    std::optional<QRect> m_displayRect;
    std::optional<Overlay> m_overlay;
    std::vector<std::weak_ptr<ViewState>> m_views;
    std::thread m_thread;
};

winshim::HandleTable<Video> &videos();

} // namespace zd
