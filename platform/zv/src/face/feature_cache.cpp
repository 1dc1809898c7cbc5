/*
 * Remembers feature blobs by pixel content in a most-recently-used list guarded by one mutex. Both
 * find and store hash the pixels before taking the lock, then walk the list: a matching hash only
 * picks a candidate, and a full byte compare decides. A hit moves to the front. store drops any
 * equal entry, pushes its own copy to the front and trims the back down to the capacity. Images
 * above the byte limit bypass the cache in both directions.
 */
#include "feature_cache.hpp"

#include <cstring>
#include <functional>
#include <string_view>

namespace zv::face {

namespace {

std::size_t bytesOf(const cv::Mat &pixels)
{
    return pixels.total() * pixels.elemSize();
}

std::size_t hashOf(const cv::Mat &pixels)
{
    return std::hash<std::string_view>()(
        std::string_view(reinterpret_cast<const char *>(pixels.data), bytesOf(pixels)));
}

bool samePixels(const cv::Mat &a, const cv::Mat &b)
{
    // Type and dimensions are compared first, so bytesOf(a) also covers b before memcmp reads it.
    return a.type() == b.type() && a.size == b.size && std::memcmp(a.data, b.data, bytesOf(a)) == 0;
}

} // namespace

FeatureCache::FeatureCache(std::size_t capacity, std::size_t maxBytes) : m_capacity(capacity), m_maxBytes(maxBytes) {}

std::optional<std::vector<std::uint8_t>> FeatureCache::find(const cv::Mat &pixels)
{
    CV_Assert(pixels.isContinuous());
    if (bytesOf(pixels) > m_maxBytes)
        return std::nullopt;
    const std::size_t hash = hashOf(pixels);
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->hash == hash && samePixels(it->pixels, pixels)) {
            // splice relinks the node without copying it, so `it` stays valid for the return.
            m_entries.splice(m_entries.begin(), m_entries, it);
            return it->blob;
        }
    }
    return std::nullopt;
}

void FeatureCache::store(const cv::Mat &pixels, std::vector<std::uint8_t> blob)
{
    CV_Assert(pixels.isContinuous());
    if (m_capacity == 0 || bytesOf(pixels) > m_maxBytes)
        return;
    Entry entry{hashOf(pixels), pixels.clone(), std::move(blob)};
    std::lock_guard<std::mutex> lock(m_mutex);
    // Two callers may have extracted the same image at once: keep one entry.
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->hash == entry.hash && samePixels(it->pixels, entry.pixels)) {
            m_entries.erase(it);
            break;
        }
    }
    m_entries.push_front(std::move(entry));
    while (m_entries.size() > m_capacity)
        m_entries.pop_back();
}

void FeatureCache::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.clear();
}

std::size_t FeatureCache::size()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.size();
}

} // namespace zv::face
