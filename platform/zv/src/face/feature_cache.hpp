// Feature blobs of images that carry no face of their own, remembered by their pixels.
//
// The verification loop scores one card's chip photo against every face it grabs until one
// passes or the time runs out, so the chip photo's face would be found and extracted again on
// every re-grab: a third of a pass for the same answer. The blob depends only on the pixels (and
// the networks, which change only when the engine restarts), so a small cache keyed by the pixel
// content answers instead: a hash picks the entry, a full compare of the pixels decides. zv
// images are written in place (zvCopyImage, zvDrawText), so neither the handle nor the image
// object can be the key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <opencv2/core.hpp>
#include <optional>
#include <vector>

namespace zv::face {

class FeatureCache {
public:
    // Remembers up to `capacity` images of at most `maxBytes` of pixels each, the most recently
    // used kept.
    explicit FeatureCache(std::size_t capacity = 4, std::size_t maxBytes = std::size_t(1) << 20);

    // The blob stored for exactly these pixels (any depth and channels, continuous), if any.
    std::optional<std::vector<std::uint8_t>> find(const cv::Mat &pixels);

    // Stores a copy of the pixels with their blob; pixels larger than the limit are not kept.
    void store(const cv::Mat &pixels, std::vector<std::uint8_t> blob);

    void clear();

    std::size_t size();

private:
    struct Entry {
        std::size_t hash;
        cv::Mat pixels; // an own copy
        std::vector<std::uint8_t> blob;
    };

    const std::size_t m_capacity;
    const std::size_t m_maxBytes;
    std::mutex m_mutex;
    std::list<Entry> m_entries; // most recently used first
};

} // namespace zv::face
