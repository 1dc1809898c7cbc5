#include "face_crops.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quillet::live {

namespace {

// The inclusive span [trunc(centre - half), trunc(centre + half)] cut to [0, size - 1], as a
// start and a length (0 when empty). The float arithmetic is the one the colour network was
// trained with; the comparisons run in double so that no value is converted out of range.
void InclusiveSpan(std::int64_t centre, float half, int size, int* start, int* length)
{
    const double low = std::max(0.0, std::trunc(static_cast<double>(static_cast<float>(centre) - half)));
    const double high = std::min(static_cast<double>(size - 1),
                                 std::trunc(static_cast<double>(static_cast<float>(centre) + half)));
    if (high < low) {
        *start = 0;
        *length = 0;
        return;
    }
    *start = static_cast<int>(low);
    *length = static_cast<int>(high) - *start + 1;
}

// The half-open span [max(0, centre - half), min(size - 1, centre + half)), as a start and a
// length (0 when empty).
void HalfOpenSpan(std::int64_t centre, std::int64_t half, int size, int* start, int* length)
{
    const std::int64_t low = std::max<std::int64_t>(0, centre - half);
    const std::int64_t high = std::min<std::int64_t>(size - 1, centre + half);
    if (high <= low) {
        *start = 0;
        *length = 0;
        return;
    }
    *start = static_cast<int>(low);
    *length = static_cast<int>(high - low);
}

cv::Rect Crop(int x, int w, int y, int h)
{
    if (w <= 0 || h <= 0)
        return {};
    return {x, y, w, h};
}

} // namespace

cv::Rect ColorFaceCrop(const FaceRect& face, int width, int height)
{
    const std::int64_t cx = (static_cast<std::int64_t>(face.left) + face.right) / 2;
    const std::int64_t cy = (static_cast<std::int64_t>(face.top) + face.bottom) / 2;
    const float hx = static_cast<float>(static_cast<std::int64_t>(face.right) - face.left) * 3.0f * 0.5f;
    const float hy = static_cast<float>(static_cast<std::int64_t>(face.bottom) - face.top) * 3.0f * 0.5f;
    int x = 0, w = 0, y = 0, h = 0;
    InclusiveSpan(cx, hx, width, &x, &w);
    InclusiveSpan(cy, hy, height, &y, &h);
    return Crop(x, w, y, h);
}

cv::Rect BwFaceCrop(const FaceRect& face, int width, int height)
{
    const std::int64_t s = std::max(static_cast<std::int64_t>(face.right) - face.left,
                                    static_cast<std::int64_t>(face.bottom) - face.top);
    const std::int64_t cx = (static_cast<std::int64_t>(face.left) + face.right) / 2;
    const std::int64_t cy = (static_cast<std::int64_t>(face.top) + face.bottom) / 2;
    int x = 0, w = 0, y = 0, h = 0;
    HalfOpenSpan(cx, s, width, &x, &w);
    HalfOpenSpan(cy, s, height, &y, &h);
    return Crop(x, w, y, h);
}

} // namespace quillet::live
