// The image behind a zv handle.
#pragma once

#include "zv.h"
#include "winshim/handle_table.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>
#include <optional>
#include <vector>

namespace zv {

namespace face {
struct FaceSource;
}

struct Image {
    int width = 0;
    int height = 0;
    int channels = 0;
    int stride = 0; // bytes per row, a multiple of 4
    std::vector<std::uint8_t> data;
    std::optional<std::array<int, 4>> face; // left, top, right, bottom
    std::shared_ptr<const face::FaceSource> source; // set on face crops: where they were cut from

    cv::Mat mat() { return cv::Mat(height, width, CV_8UC(channels), data.data(), static_cast<std::size_t>(stride)); }
};

winshim::HandleTable<Image> &images();

// A black image; null for a size or channel count zv does not make.
std::shared_ptr<Image> makeImage(int width, int height, int channels);

// Adds to the table and returns the handle.
ZvImage publish(std::shared_ptr<Image> image);

// `source` with its channels turned into `channels` (1, 3 or 4).
cv::Mat convertChannels(const cv::Mat &source, int channels);

} // namespace zv
