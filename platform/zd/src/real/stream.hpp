// A video of a real camera: V4L2 streaming with mmap buffers, read on the video's thread.
#pragma once

#include "backend.hpp"

#include "zv/cameras.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zd::real {

struct StreamRequest {
    int camera = -1;
    zv::cameras::StreamFormat format;
    int width = 0;  // the size to ask the driver for
    int height = 0;
    int frameRate = 0; // 0: the camera's own
    int buffers = 2;
};

class V4l2Source final : public FrameSource {
public:
    using FaceFinder = std::function<std::optional<FaceCrop>(const Frame &)>;

    // Opens, sets the format and starts streaming; null when the camera is busy, gone or
    // refuses (the reason is logged). `onGone` runs on the video's thread when the camera
    // vanishes mid-stream.
    static std::unique_ptr<V4l2Source> open(const StreamRequest &request, FaceFinder findFace,
                                            std::function<void()> onGone);
    ~V4l2Source() override;

    void run(Video &video) override;
    std::optional<FaceCrop> faceCrop(const Frame &frame) override;

private:
    struct Buffer {
        void *start = nullptr;
        std::size_t length = 0;
    };

    V4l2Source(std::shared_ptr<zv::DeviceIo> io, const StreamRequest &request, FaceFinder findFace,
               std::function<void()> onGone);
    bool start();
    void close();
    void log(int level, const std::string &text) const;

    std::shared_ptr<zv::DeviceIo> m_io;
    StreamRequest m_request;
    FaceFinder m_findFace;
    std::function<void()> m_onGone;
    int m_fd = -1;
    bool m_streaming = false;
    std::vector<Buffer> m_buffers;
    int m_width = 0; // as the driver set it
    int m_height = 0;
    int m_bytesPerLine = 0;
};

} // namespace zd::real
