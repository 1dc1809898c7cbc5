// The real devices of zd: enumeration with hot-plug notices, videos streamed through V4L2, and the
// face functions of zv's face engine, on the caller's thread.
#include "backend.hpp"
#include "stream.hpp"
#include "video.hpp"

#include "zv/cameras.hpp"

#include "Log.h"

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace zd {

namespace {

constexpr int kSettleRetryMs = 100;  // while a new node waits for its permissions
constexpr int kNoWatchRescanMs = 2000; // when no hot-plug notices can be had

void logLine(int level, const std::string &text)
{
    log_OutputEx(level, "(%s)  %s\r\n", "zd", text.c_str());
}

// Streams that end because their camera vanished ask the device thread to look again at once.
class RescanRequest {
public:
    RescanRequest() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~RescanRequest() { ::close(m_fd); }
    int fd() const { return m_fd; }
    void raise()
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_fd, &one, sizeof one);
    }
    void clear()
    {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(m_fd, &count, sizeof count);
    }

private:
    int m_fd;
};

RescanRequest &rescanRequest()
{
    static RescanRequest request;
    return request;
}

// The face crops of a video's frames, by zv's face engine on the caller's thread.
std::optional<FaceCrop> findFace(const Frame &frame)
{
    return zv::face::crop(frame.bgr);
}

class RealBackend final : public Backend {
public:
    void enumerate(DeviceEvents &events) override
    {
        // Watching starts before the first look, so that no camera comes between the two unseen.
        std::unique_ptr<zv::HotplugSource> watch = zv::cameras::deviceIo()->watch();
        rescanRequest().clear();
        zv::cameras::rescan();
        const std::vector<int> attached = zv::cameras::attached();
        if (attached.empty())
            logLine(LOG_LEVEL_ERROR, "no camera: no video node could be opened as a camera (see the lines above, "
                                     "and v4l2-ctl --list-devices)");
        for (int camera : attached)
            events.report(camera, ZD_EVENT_ARRIVAL);
        events.attachedReported();
        logLine(LOG_LEVEL_INFO, watch ? "cameras coming and going are noticed through " + watch->describe()
                                      : std::string("no hot-plug notices can be had: cameras are looked for every 2 s"));
        for (;;) {
            pollfd fds[3] = {{events.stopFd(), POLLIN, 0}, {rescanRequest().fd(), POLLIN, 0}, {-1, POLLIN, 0}};
            if (watch)
                fds[2].fd = watch->fd();
            const int timeout = zv::cameras::settling() ? kSettleRetryMs : watch ? -1 : kNoWatchRescanMs;
            const int ready = ::poll(fds, watch ? 3 : 2, timeout);
            if (ready < 0 && errno != EINTR)
                return;
            if (fds[0].revents)
                return;
            bool look = ready == 0 || fds[1].revents;
            rescanRequest().clear();
            if (watch && fds[2].revents && watch->drain())
                look = true;
            if (!look)
                continue;
            for (const zv::cameras::Change &change : zv::cameras::rescan()) {
                if (events.waitUntil(std::chrono::steady_clock::now()))
                    return; // no event after zdDeinitDevs
                events.report(change.camera, change.arrival ? ZD_EVENT_ARRIVAL : ZD_EVENT_REMOVAL);
            }
        }
    }

    std::unique_ptr<FrameSource> openVideo(int camera, int resolutionIndex, int subtype, int width, int height,
                                           int frameRate, int buffers) override
    {
        std::optional<zv::cameras::StreamFormat> format = zv::cameras::streamFormat(camera, subtype);
        if (!format || resolutionIndex < 0 || static_cast<std::size_t>(resolutionIndex) >= format->sizes.size())
            return nullptr;
        const ZvSize entry = format->sizes[resolutionIndex];
        real::StreamRequest request;
        request.camera = camera;
        request.format = std::move(*format);
        request.width = width ? width : entry.width;
        request.height = height ? height : entry.height;
        request.frameRate = frameRate;
        request.buffers = buffers ? buffers : 2;
        return real::V4l2Source::open(request, findFace, [] { rescanRequest().raise(); });
    }

    int initFace() override { return zv::face::init(); }
    void deinitFace() override { zv::face::deinit(); }
    int detectLive(ZvImage colour, ZvImage infrared, int threshold, int) override
    {
        return zv::face::liveness(colour, infrared, threshold);
    }
};

} // namespace

Backend &realBackend()
{
    static RealBackend backend;
    return backend;
}

} // namespace zd
