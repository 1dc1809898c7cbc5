#include "image_resize.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>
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

namespace {

// One source row blended across: for each destination column and byte,
// P[c] x (2048 - fx) + P[c + 1] x fx, at most 255 x 2048.
void BlendRow(const std::uint8_t* __restrict row, const Tap* __restrict columns, std::size_t count,
              std::int32_t* __restrict out)
{
    for (std::size_t i = 0; i < count; ++i, out += 3) {
        const int fx = columns[i].weight;
        const int gx = kOne - fx;
        const std::uint8_t* p0 = row + columns[i].first * 3;
        const std::uint8_t* p1 = row + columns[i].second * 3;
        out[0] = p0[0] * gx + p1[0] * fx;
        out[1] = p0[1] * gx + p1[1] * fx;
        out[2] = p0[2] * gx + p1[2] * fx;
    }
}

} // namespace

void ResizeBgr24Bilinear(const std::uint8_t* src, std::uint8_t* dst, int srcWidth, int srcHeight,
                         int dstWidth, int dstHeight)
{
    const std::ptrdiff_t srcStride = static_cast<std::ptrdiff_t>(srcWidth) * 3;
    const std::size_t dstStride = static_cast<std::size_t>(dstWidth) * 3;

    std::vector<Tap> columns(static_cast<std::size_t>(dstWidth));
    for (int x = 0; x < dstWidth; ++x)
        columns[static_cast<std::size_t>(x)] = CentreTap(x, srcWidth, dstWidth);

    // The four-term sum P00 (2048 - fx)(2048 - fy) + P01 fx (2048 - fy) + P10 (2048 - fx) fy
    // + P11 fx fy, computed as two row blends weighed by (2048 - fy) and fy: the same integers,
    // at most 255 x 2^22 in total, with each source row blended once per destination row.
    std::vector<std::int32_t> top(dstStride), bottom(dstStride);
    std::ptrdiff_t topRow = -1, bottomRow = -1;
    for (int y = 0; y < dstHeight; ++y) {
        const Tap row = CentreTap(y, srcHeight, dstHeight);
        if (row.first == bottomRow && topRow != bottomRow) {
            std::swap(top, bottom);
            std::swap(topRow, bottomRow);
        }
        if (row.first != topRow) {
            BlendRow(src + row.first * srcStride, columns.data(), columns.size(), top.data());
            topRow = row.first;
        }
        if (row.second != bottomRow) {
            BlendRow(src + row.second * srcStride, columns.data(), columns.size(), bottom.data());
            bottomRow = row.second;
        }
        const int fy = row.weight;
        const int gy = kOne - fy;
        const std::int32_t* __restrict t = top.data();
        const std::int32_t* __restrict b = bottom.data();
        std::uint8_t* __restrict out = dst + static_cast<std::size_t>(y) * dstStride;
        for (std::size_t i = 0; i < dstStride; ++i)
            out[i] = static_cast<std::uint8_t>((t[i] * gy + b[i] * fy) >> (2 * kFractionBits));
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
