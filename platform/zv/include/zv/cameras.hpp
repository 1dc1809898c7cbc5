// The real cameras as zd's real backend needs them: the catalogue of the cameras seen since the
// start, kept current by zd's device thread, and the format a video of a camera streams.
// Not for the station program.
#pragma once

#include "zv.h"
#include "zv/device_io.hpp"

#include <cstdint>
#include <cstddef>
#include <memory>
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <vector>

namespace zv::cameras {

// Starts the real cameras over on `io`: every camera is forgotten (indices start again from 0)
// and the next use enumerates through `io`. For tests, which install a fake before any camera
// is used, and between their cases; call it while no enumeration or video runs.
ZV_API void setDeviceIo(std::shared_ptr<DeviceIo> io);

// The seam in use (the system's unless a test installed another).
ZV_API std::shared_ptr<DeviceIo> deviceIo();

struct Change {
    int camera = -1;
    bool arrival = true; // false: removal
};

// Enumerates the nodes again and brings the catalogue up to date: cameras seen for the first
// time get the next index and their role; the changes of the attached state are returned,
// removals first, each in index order.
ZV_API std::vector<Change> rescan();

// True while a node that appeared could not be opened yet (its permissions are set just after
// it appears) and is younger than 2 s: rescan again soon.
ZV_API bool settling();

// What a video of `camera` opened under `subtype` streams: the node, the V4L2 pixel format
// that serves the subtype, and the resolution list the program indexes. Nothing for an
// unknown or detached camera or a subtype it does not offer.
struct StreamFormat {
    std::string node;
    std::uint32_t fourcc = 0;
    std::vector<ZvSize> sizes;
};
ZV_API std::optional<StreamFormat> streamFormat(int camera, int subtype);

// Cameras attached now, by index.
ZV_API std::vector<int> attached();

// Name of the camera for log lines ("" for an unknown one).
ZV_API std::string cameraName(int camera);

// "MJPG", "YUYV", ... for log lines.
ZV_API std::string fourccName(std::uint32_t fourcc);

// One frame of `fourcc` (a format that serves a subtype) as BGR pixels; empty when the frame is
// corrupt (an MJPG frame that does not decode) or shorter than its size asks.
ZV_API cv::Mat frameToBgr(std::uint32_t fourcc, const std::uint8_t *data, std::size_t bytes, int width, int height,
                          int bytesPerLine);

} // namespace zv::cameras
