#include "image_resize.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

namespace qjfi {

namespace {

constexpr int kFractionBits = 11;
constexpr int kOne = 1 << kFractionBits; // 2048

// Where one destination coordinate samples the source: the first of the two neighbours and the
// 11-bit weight of the second. Near the far edge the pair moves one step back and the weight is
// kept, so both neighbours stay inside the source.
struct Tap {
    std::ptrdiff_t first;
    std::ptrdiff_t second;
    int weight;
};

Tap CentreTap(int i, int srcSize, int dstSize)
{
    double s = (i + 0.5) * srcSize / dstSize - 0.5;
    // Only an enlargement samples left of the first pixel; a shrink never does.
    s = std::max(s, 0.0);
    const int whole = static_cast<int>(s);
    const int weight = static_cast<int>((s - whole) * kOne);
    int first = whole;
    if (whole + 1 >= srcSize)
        first = std::max(srcSize - 2, 0);
    return {first, std::min(first + 1, srcSize - 1), weight};
}

} // namespace

void ResizeBgr24Bilinear(const std::uint8_t* src, std::uint8_t* dst, int srcWidth, int srcHeight,
                         int dstWidth, int dstHeight)
{
    const std::ptrdiff_t srcStride = static_cast<std::ptrdiff_t>(srcWidth) * 3;
    const std::ptrdiff_t dstStride = static_cast<std::ptrdiff_t>(dstWidth) * 3;

    std::vector<Tap> columns(static_cast<std::size_t>(dstWidth));
    for (int x = 0; x < dstWidth; ++x)
        columns[static_cast<std::size_t>(x)] = CentreTap(x, srcWidth, dstWidth);

    for (int y = 0; y < dstHeight; ++y) {
        const Tap row = CentreTap(y, srcHeight, dstHeight);
        const std::uint8_t* top = src + row.first * srcStride;
        const std::uint8_t* bottom = src + row.second * srcStride;
        const int fy = row.weight;
        std::uint8_t* out = dst + y * dstStride;
        for (int x = 0; x < dstWidth; ++x) {
            const Tap& col = columns[static_cast<std::size_t>(x)];
            const int fx = col.weight;
            const int w00 = (kOne - fx) * (kOne - fy);
            const int w01 = fx * (kOne - fy);
            const int w10 = (kOne - fx) * fy;
            const int w11 = fx * fy;
            const std::ptrdiff_t c0 = col.first * 3;
            const std::ptrdiff_t c1 = col.second * 3;
            for (int k = 0; k < 3; ++k) {
                // At most 255 * 2^22 in total, so 32 bits hold it.
                const int sum = top[c0 + k] * w00 + top[c1 + k] * w01 + bottom[c0 + k] * w10 +
                                bottom[c1 + k] * w11;
                out[x * 3 + k] = static_cast<std::uint8_t>(sum >> (2 * kFractionBits));
            }
        }
    }
}

void ResizeGray8Bilinear(const std::uint8_t* src, std::uint8_t* dst, int srcHeight, int dstHeight,
                         int srcWidth, int dstWidth)
{
    if (srcHeight == dstHeight && srcWidth == dstWidth) {
        std::memcpy(dst, src, static_cast<std::size_t>(srcWidth) * static_cast<std::size_t>(srcHeight));
        return;
    }
    const double scaleX = static_cast<double>(dstWidth) / srcWidth;
    const double scaleY = static_cast<double>(dstHeight) / srcHeight;
    for (int y = 0; y < dstHeight; ++y) {
        const double sy = y / scaleY;
        int iy = static_cast<int>(std::floor(sy));
        if (iy >= srcHeight - 1)
            iy = std::max(srcHeight - 2, 0);
        const double fy = sy - iy;
        const int iy1 = std::min(iy + 1, srcHeight - 1);
        const std::uint8_t* r0 = src + static_cast<std::ptrdiff_t>(iy) * srcWidth;
        const std::uint8_t* r1 = src + static_cast<std::ptrdiff_t>(iy1) * srcWidth;
        std::uint8_t* out = dst + static_cast<std::ptrdiff_t>(y) * dstWidth;
        for (int x = 0; x < dstWidth; ++x) {
            const double sx = x / scaleX;
            int ix = static_cast<int>(std::floor(sx));
            if (ix >= srcWidth - 1)
                ix = std::max(srcWidth - 2, 0);
            const double fx = sx - ix;
            const int ix1 = std::min(ix + 1, srcWidth - 1);
            const double v = r0[ix] * (1 - fx) * (1 - fy) + r0[ix1] * fx * (1 - fy) +
                             r1[ix] * (1 - fx) * fy + r1[ix1] * fx * fy;
            // The weights sum to one, but an enlargement can carry a fraction past 1 at the
            // last column or row; the value is held to the byte's range instead of wrapping.
            out[x] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
        }
    }
}

} // namespace qjfi
