// The V4L2 pixel formats the real cameras are served in: which of them frames are converted
// from, how they map onto the program's video subtypes, and the standard sizes offered for a
// camera that takes a range of sizes.
#pragma once

#include "zv.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zv::real {

// True for the formats frames can be converted from (H264 and the exotic ones are not).
bool convertible(std::uint32_t fourcc);

// True for the luminance-only formats (GREY, Y10, Y12, Y16).
bool isGrey(std::uint32_t fourcc);

// The subtypes a camera with these formats offers, each with the format that serves it.
// YUYV serves YUY2, MJPG (or JPEG) MJPG, UYVY UYVY, RGB3 (or BGR3) RGB24. A camera without
// MJPG serves MJPG from its best other format, since the program always opens MJPG; and one
// that would offer a single subtype offers YUY2 as well, served alike, since the infrared view
// opens the second entry of the list.
std::map<int, std::uint32_t> serveSubtypes(const std::vector<std::uint32_t> &formats);

// For a driver that takes any size in a range: the standard sizes that fit it, or its largest
// size when none does.
std::vector<ZvSize> standardSizes(int minWidth, int maxWidth, int stepWidth, int minHeight, int maxHeight,
                                  int stepHeight);

// "MJPG", "YUYV", ... for log lines.
std::string fourccText(std::uint32_t fourcc);

} // namespace zv::real
