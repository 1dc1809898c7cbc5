// V4L2 streaming: the format, mmap buffers, poll and dequeue on the video's thread, frames
// converted to BGR. Corrupt frames are dropped; a camera that vanishes ends the stream.
#include "stream.hpp"

#include "video.hpp"

#include "Log.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/mman.h>

namespace zd::real {

namespace {

std::string sizeText(int width, int height)
{
    return std::to_string(width) + "x" + std::to_string(height);
}

} // namespace

V4l2Source::V4l2Source(std::shared_ptr<zv::DeviceIo> io, const StreamRequest &request, FaceFinder findFace,
                       std::function<void()> onGone)
    : m_io(std::move(io)), m_request(request), m_findFace(std::move(findFace)), m_onGone(std::move(onGone))
{
}

std::unique_ptr<V4l2Source> V4l2Source::open(const StreamRequest &request, FaceFinder findFace,
                                             std::function<void()> onGone)
{
    std::unique_ptr<V4l2Source> source(
        new V4l2Source(zv::cameras::deviceIo(), request, std::move(findFace), std::move(onGone)));
    if (!source->start())
        return nullptr;
    return source;
}

V4l2Source::~V4l2Source()
{
    close();
}

void V4l2Source::log(int level, const std::string &text) const
{
    log_OutputEx(level, "(%s)  camera %d (%s): %s\r\n", "zd", m_request.camera, m_request.format.node.c_str(),
                 text.c_str());
}

bool V4l2Source::start()
{
    zv::DeviceIo &io = *m_io;
    // The lambda reads errno before building the message, because logging could change it. It then
    // closes whatever is already set up, so open() gets false and returns null without a half-open
    // device. EBUSY adds a hint that another user holds the camera.
    auto fail = [this](const char *step) {
        const int error = errno;
        log(LOG_LEVEL_ERROR, std::string("no video: ") + step + " failed (" + std::strerror(error) + ")" +
                                 (error == EBUSY ? ", the camera is in use" : ""));
        close();
        return false;
    };
    m_fd = io.open(m_request.format.node, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0)
        return fail("open");

    v4l2_format format {};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.pixelformat = m_request.format.fourcc;
    format.fmt.pix.width = static_cast<__u32>(m_request.width);
    format.fmt.pix.height = static_cast<__u32>(m_request.height);
    format.fmt.pix.field = V4L2_FIELD_ANY;
    if (io.ioctl(m_fd, VIDIOC_S_FMT, &format) != 0)
        return fail("setting the format");
    // The driver may swap in a pixel format of its own, and frameToBgr would then decode the bytes
    // wrongly. errno is set by hand so that the log shows a reason even though the ioctl itself
    // succeeded.
    if (format.fmt.pix.pixelformat != m_request.format.fourcc) {
        errno = EINVAL;
        return fail("setting the pixel format");
    }
    // From here on, the driver's width, height and stride are used, not the requested ones,
    // because they describe the bytes that will actually arrive.
    m_width = static_cast<int>(format.fmt.pix.width);
    m_height = static_cast<int>(format.fmt.pix.height);
    m_bytesPerLine = static_cast<int>(format.fmt.pix.bytesperline);
    if (m_width != m_request.width || m_height != m_request.height)
        log(LOG_LEVEL_INFO, "the driver gives " + sizeText(m_width, m_height) + " for " +
                                sizeText(m_request.width, m_request.height));

    // A rate of 0 skips VIDIOC_S_PARM entirely. Otherwise the rate is passed as a time per frame:
    // 30 gives 1/30 s. A refusal is only logged, never fatal.
    if (m_request.frameRate > 0) {
        v4l2_streamparm parm {};
        parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        parm.parm.capture.timeperframe = {1, static_cast<__u32>(m_request.frameRate)};
        if (io.ioctl(m_fd, VIDIOC_S_PARM, &parm) != 0)
            log(LOG_LEVEL_INFO, "keeps its own frame rate");
    }

    v4l2_requestbuffers request {};
    // Asks for at least four buffers, two more than requested. The default of 2 asks for 4, and 5
    // asks for 7. The driver may grant a different count, which is why the check below reads
    // request.count back.
    request.count = static_cast<__u32>(std::max(4, m_request.buffers + 2));
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (io.ioctl(m_fd, VIDIOC_REQBUFS, &request) != 0)
        return fail("asking for buffers");
    if (request.count < 2) {
        errno = ENOMEM;
        return fail("asking for buffers");
    }
    for (__u32 i = 0; i < request.count; ++i) {
        v4l2_buffer buffer {};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = i;
        if (io.ioctl(m_fd, VIDIOC_QUERYBUF, &buffer) != 0)
            return fail("querying a buffer");
        // The offset from VIDIOC_QUERYBUF identifies this buffer to mmap. MAP_SHARED lets the
        // process see what the driver writes.
        void *start = io.mmap(buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, buffer.m.offset);
        if (start == MAP_FAILED)
            return fail("mapping a buffer");
        // The mapping is recorded before queueing, so that close() unmaps it even when VIDIOC_QBUF
        // fails just after.
        m_buffers.push_back({start, buffer.length});
        if (io.ioctl(m_fd, VIDIOC_QBUF, &buffer) != 0)
            return fail("queueing a buffer");
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (io.ioctl(m_fd, VIDIOC_STREAMON, &type) != 0)
        return fail("starting the stream");
    // This is set only once VIDIOC_STREAMON has succeeded, so close() issues VIDIOC_STREAMOFF only
    // for a stream that was started.
    m_streaming = true;
    log(LOG_LEVEL_INFO, "streaming " + zv::cameras::fourccName(m_request.format.fourcc) + " " +
                            sizeText(m_width, m_height) + " in " + std::to_string(m_buffers.size()) + " buffers");
    return true;
}

// Setting m_fd to -1 makes a second call do nothing. That matters because fail(), the end of run()
// and the destructor can all reach it for the same source.
void V4l2Source::close()
{
    if (m_fd < 0)
        return;
    if (m_streaming) {
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        m_io->ioctl(m_fd, VIDIOC_STREAMOFF, &type);
        m_streaming = false;
    }
    for (const Buffer &b : m_buffers)
        m_io->munmap(b.start, b.length);
    m_buffers.clear();
    m_io->close(m_fd);
    m_fd = -1;
}

void V4l2Source::run(Video &video)
{
    int shownWidth = m_width;
    int shownHeight = m_height;
    long dropped = 0;
    int failure = 0; // errno of the call that ended the stream
    while (!video.stopping()) {
        // A released device or a closed descriptor ends the loop like a stop, leaving failure at
        // 0, so no ended event follows.
        if (!video.deviceHeld() || m_fd < 0)
            break; // the device was released: no more frames
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {video.stopFd(), POLLIN, 0}};
        // The 200 ms timeout means stopping() and deviceHeld() are checked again at least that
        // often, even if neither descriptor becomes readable.
        const int ready = m_io->poll(fds, 2, 200);
        if (ready < 0 && errno != EINTR) {
            failure = errno;
            log(LOG_LEVEL_ERROR, std::string("waiting for frames failed: ") + std::strerror(failure));
            break;
        }
        // A timeout, an EINTR, or a readable stop eventfd all loop back, so the while condition
        // decides whether to go on.
        if (ready <= 0 || fds[1].revents)
            continue;
        v4l2_buffer buffer {};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        // Since the device is non-blocking, EAGAIN here only means poll woke up without a filled
        // buffer. It is retried, not treated as an end.
        if (m_io->ioctl(m_fd, VIDIOC_DQBUF, &buffer) != 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            failure = errno;
            log(LOG_LEVEL_ERROR, std::string("the stream ended: ") + std::strerror(failure));
            if (m_onGone)
                m_onGone();
            break;
        }
        cv::Mat bgr;
        // A buffer with an out-of-range index or the error flag leaves bgr empty. It is still
        // requeued below and then counted as dropped.
        if (buffer.index < m_buffers.size() && !(buffer.flags & V4L2_BUF_FLAG_ERROR)) {
            const Buffer &b = m_buffers[buffer.index];
            // Passing the smaller of bytesused and the mapped length keeps the conversion within
            // the mapping, even if the driver reports more.
            bgr = zv::cameras::frameToBgr(m_request.format.fourcc, static_cast<const std::uint8_t *>(b.start),
                                          std::min<std::size_t>(buffer.bytesused, b.length), m_width, m_height,
                                          m_bytesPerLine);
        }
        // The buffer goes back to the driver before the frame is published, so the driver keeps
        // its full set whether or not the frame was usable.
        if (m_io->ioctl(m_fd, VIDIOC_QBUF, &buffer) != 0 && errno != EAGAIN) {
            failure = errno;
            log(LOG_LEVEL_ERROR, std::string("the stream ended: ") + std::strerror(failure));
            if (m_onGone)
                m_onGone();
            break;
        }
        if (bgr.empty()) {
            // Only the first corrupt frame is logged. The counter keeps the log from filling
            // during a run of bad frames.
            if (dropped++ == 0)
                log(LOG_LEVEL_INFO, "a corrupt frame was dropped");
            continue;
        }
        // shownWidth and shownHeight start at the driver's size, so a line is logged only when the
        // conversion produces a different size, or the size changes mid-stream.
        if (bgr.cols != shownWidth || bgr.rows != shownHeight) {
            shownWidth = bgr.cols;
            shownHeight = bgr.rows;
            log(LOG_LEVEL_INFO, "frames are now " + sizeText(shownWidth, shownHeight));
        }
        video.deliver(makeFrame(std::move(bgr)));
    }
    // Closing comes before the null delivery, so the camera is already free when the picture
    // clears.
    close();
    video.deliver(nullptr);
    // A camera that vanished is reported removed; one still there may stream again when opened anew.
    if (failure != 0 && failure != ENODEV && !video.stopping())
        video.ended();
}

std::optional<FaceCrop> V4l2Source::faceCrop(const Frame &frame)
{
    // An empty finder yields no crop, not a call through an empty std::function.
    return m_findFace ? m_findFace(frame) : std::nullopt;
}

} // namespace zd::real
