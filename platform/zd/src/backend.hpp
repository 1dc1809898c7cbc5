// The seam between zd's calls and the devices behind them. The calls (api.cpp, devices.cpp) and
// the video contract (video.cpp) check handles, keep the journal and own the threads; a backend
// answers: the simulation (sim/) or the real devices (real/). backend() makes the one choice.
#pragma once

#include "zd.h"
#include "zv/internal.hpp"

#include <chrono>
#include <memory>
#include <opencv2/core.hpp>
#include <optional>

namespace zd {

class Video;
struct Frame;

using zv::FaceCrop;

// Where the frames of one video come from.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    // The body of the video's own thread: delivers frames to `video` until it stops.
    virtual void run(Video &video) = 0;
    // The face in `frame`, for zdCreateImage with face crops on; runs on the caller's thread.
    virtual std::optional<FaceCrop> faceCrop(const Frame &frame) = 0;
};

// What device enumeration may do, on zd's device thread.
class DeviceEvents {
public:
    virtual ~DeviceEvents() = default;
    virtual void report(int camera, int event) = 0;
    // Every camera attached at the start has been reported: zdInitDevs may return.
    virtual void attachedReported() = 0;
    // Waits until `when`; true when enumeration is to stop.
    virtual bool waitUntil(std::chrono::steady_clock::time_point when) = 0;
    // Readable once enumeration is to stop, for a thread that waits in poll.
    virtual int stopFd() const = 0;
};

class Backend {
public:
    virtual ~Backend() = default;

    // The body of zd's device thread.
    virtual void enumerate(DeviceEvents &events) = 0;

    // The frames of a video of `camera` (arguments checked for range), or null when it cannot
    // be opened.
    virtual std::unique_ptr<FrameSource> openVideo(int camera, int resolutionIndex, int subtype, int width,
                                                   int height, int frameRate, int buffers) = 0;

    virtual int initFace() = 0;
    virtual void deinitFace() = 0;
    // Asked only while the face functions run, with two valid images.
    virtual int detectLive(ZvImage colour, ZvImage infrared, int threshold, int flags) = 0;
};

// The backend in use, chosen as zv chooses its own.
Backend &backend();

Backend &simBackend();
Backend &realBackend();

} // namespace zd
