#include "image_resize.h"

#include "qjcore/vector_clones.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

namespace quillet::detect {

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
    // Only an enlargement samples outside the source, beyond its first or its last pixel; a
    // shrink never does. Such a sample takes the edge pixel itself.
    const bool enlarging = srcSize < dstSize;
    if (enlarging)
        s = std::clamp(s, 0.0, srcSize - 1.0);
    const int whole = static_cast<int>(s);
    int weight = static_cast<int>((s - whole) * kOne);
    int first = whole;
    if (whole + 1 >= srcSize) {
        first = std::max(srcSize - 2, 0);
        if (enlarging)
            weight = kOne;
    }
    return {first, std::min(first + 1, srcSize - 1), weight};
}

// The blend down is compiled for wide vectors too (QJ_WIDE_VECTOR_CLONES); integer work, so
// both forms give the same numbers.

// The two source rows of a destination row blended down the columns, for `count` bytes:
// T (2048 - fy) + B fy, written T 2048 + (B - T) fy so that the one product is of two 16-bit
// numbers. Whole blocks of fixed length, which the compiler turns into vector code, then the
// bytes left over one by one.
QJ_WIDE_VECTOR_CLONES void BlendRows(const std::uint8_t* __restrict top, const std::uint8_t* __restrict bottom,
                                     int fy, std::size_t count, std::int32_t* __restrict out)
{
    constexpr std::size_t kBlock = 32;
    const auto weight = static_cast<std::int16_t>(fy);
    auto blend = [weight](std::uint8_t t, std::uint8_t b) {
        return (std::int32_t(t) << kFractionBits) + std::int16_t(b - t) * weight;
    };
    std::size_t k = 0;
    for (; k + kBlock <= count; k += kBlock)
        for (std::size_t j = k; j < k + kBlock; ++j)
            out[j] = blend(top[j], bottom[j]);
    for (; k < count; ++k)
        out[k] = blend(top[k], bottom[k]);
}

} // namespace

void ResizeBgr24Bilinear(const std::uint8_t* src, std::uint8_t* dst, int srcWidth, int srcHeight,
                         int dstWidth, int dstHeight)
{
    const std::size_t srcStride = static_cast<std::size_t>(srcWidth) * 3;
    std::vector<Tap> columns(static_cast<std::size_t>(dstWidth));
    for (int x = 0; x < dstWidth; ++x)
        columns[static_cast<std::size_t>(x)] = CentreTap(x, srcWidth, dstWidth);
    // The taps grow with the column, so the columns any destination pixel reads lie between
    // the first tap's first neighbour and the last tap's second.
    const std::size_t firstByte = static_cast<std::size_t>(columns.front().first) * 3;
    const std::size_t endByte = static_cast<std::size_t>(columns.back().second + 1) * 3;

    // The four-term sum P00 (2048 - fx)(2048 - fy) + P01 fx (2048 - fy) + P10 (2048 - fx) fy
    // + P11 fx fy, computed as a blend down the two source rows, V = P0 (2048 - fy) + P1 fy,
    // then one across it, V0 (2048 - fx) + V1 fx: the same integers, at most 255 x 2^22 in
    // total. The blend down is plain vector work over the row; across, each destination byte
    // reads two blended values.
    std::vector<std::int32_t> blended(srcStride);
    std::uint8_t* out = dst;
    for (int y = 0; y < dstHeight; ++y) {
        const Tap row = CentreTap(y, srcHeight, dstHeight);
        BlendRows(src + static_cast<std::size_t>(row.first) * srcStride + firstByte,
                  src + static_cast<std::size_t>(row.second) * srcStride + firstByte, row.weight,
                  endByte - firstByte, blended.data() + firstByte);
        for (const Tap& column : columns) {
            const std::int32_t* v0 = blended.data() + column.first * 3;
            const std::int32_t* v1 = blended.data() + column.second * 3;
            const int fx = column.weight;
            const int gx = kOne - fx;
            out[0] = static_cast<std::uint8_t>((v0[0] * gx + v1[0] * fx) >> (2 * kFractionBits));
            out[1] = static_cast<std::uint8_t>((v0[1] * gx + v1[1] * fx) >> (2 * kFractionBits));
            out[2] = static_cast<std::uint8_t>((v0[2] * gx + v1[2] * fx) >> (2 * kFractionBits));
            out += 3;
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

} // namespace quillet::detect
