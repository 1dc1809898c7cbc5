#include "image_resize.h"

#include "qjcore/vector_clones.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QJ_X86_KERNELS 1
#endif

namespace quillet::detect {

namespace {

constexpr int kFractionBits = 11;
constexpr int kOne = 1 << kFractionBits; // 2048

// The tap of destination coordinate i, sampled at pixel centres. Near the far edge the pair moves
// one step back and the weight is kept, so both neighbours stay inside the source.
ResampleTap CentreTap(int i, int srcSize, int dstSize)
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

// The four-term sum P00 (2048 - fx)(2048 - fy) + P01 fx (2048 - fy) + P10 (2048 - fx) fy
// + P11 fx fy is exact in 32-bit integers before the final shift, so it is computed in the
// order that costs least: first across, each source row a destination row needs blended at the
// destination's columns only (H = P0 (2048 - fx) + P1 fx, at most 255 x 2^11), kept while the
// next destination row reuses it; then down, T (2048 - fy) + B fy, at most 255 x 2^22.

// Across, one column at a time: the plain form, for the columns the vector form leaves and for
// processors without it.
void BlendAcrossColumns(const std::uint8_t* row, const std::uint32_t* offsets, const std::uint32_t* weights,
                        std::size_t secondStep, int from, int to, std::int32_t* blue, std::int32_t* green,
                        std::int32_t* red)
{
    for (int x = from; x < to; ++x) {
        const std::uint8_t* p = row + offsets[x];
        const std::uint8_t* q = p + secondStep;
        const std::int32_t gx = static_cast<std::int32_t>(weights[x] & 0xFFFF);
        const std::int32_t fx = static_cast<std::int32_t>(weights[x] >> 16);
        blue[x] = p[0] * gx + q[0] * fx;
        green[x] = p[1] * gx + q[1] * fx;
        red[x] = p[2] * gx + q[2] * fx;
    }
}

std::atomic<bool> g_plainOnly{false};

#ifdef QJ_X86_KERNELS
bool HasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has && !g_plainOnly.load(std::memory_order_relaxed);
}

// One lane group of BlendAcrossAvx2: the first neighbours at `low` and `high`, their weights in
// all four places of each lane.
[[gnu::target("avx2")]] inline __m256i BlendPairAvx2(const std::uint8_t* low, const std::uint8_t* high, __m256i weights)
{
    const __m256i pairs = _mm256_setr_epi8(0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1, //
                                           0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1);
    const __m256i bytes = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(high), reinterpret_cast<const __m128i*>(low));
    return _mm256_madd_epi16(_mm256_shuffle_epi8(bytes, pairs), weights); // B G R 0 per lane
}

// Across, eight columns at a time, for the columns whose 16-byte read from the first neighbour
// stays inside the row: each 128-bit lane takes one column's two neighbours (6 bytes), pairs
// their bytes channel by channel as 16-bit numbers and multiplies-adds each pair with the
// column's (2048 - fx, fx); the four columns of a lane group are then turned into planes.
[[gnu::target("avx2")]] void BlendAcrossAvx2(const std::uint8_t* row, const std::uint32_t* offsets,
                                             const std::uint32_t* weights, int count, std::int32_t* blue,
                                             std::int32_t* green, std::int32_t* red)
{
    for (int x = 0; x + 8 <= count; x += 8) {
        const std::uint32_t* at = offsets + x;
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + x));
        // Lane group i holds columns x + i and x + 4 + i, each with its weights in all four
        // places: after the transpose below the low halves hold columns x..x+3, the high halves
        // x+4..x+7, in order.
        const __m256i v0 = BlendPairAvx2(row + at[0], row + at[4], _mm256_shuffle_epi32(w, 0x00));
        const __m256i v1 = BlendPairAvx2(row + at[1], row + at[5], _mm256_shuffle_epi32(w, 0x55));
        const __m256i v2 = BlendPairAvx2(row + at[2], row + at[6], _mm256_shuffle_epi32(w, 0xAA));
        const __m256i v3 = BlendPairAvx2(row + at[3], row + at[7], _mm256_shuffle_epi32(w, 0xFF));
        const __m256i bg01 = _mm256_unpacklo_epi32(v0, v1); // B0 B1 G0 G1
        const __m256i bg23 = _mm256_unpacklo_epi32(v2, v3); // B2 B3 G2 G3
        const __m256i r01 = _mm256_unpackhi_epi32(v0, v1);  // R0 R1 0 0
        const __m256i r23 = _mm256_unpackhi_epi32(v2, v3);  // R2 R3 0 0
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(blue + x), _mm256_unpacklo_epi64(bg01, bg23));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(green + x), _mm256_unpackhi_epi64(bg01, bg23));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(red + x), _mm256_unpacklo_epi64(r01, r23));
    }
}

// Shuffles between sixteen packed pixels (three 16-byte blocks) and their sixteen bytes of each
// channel: byte j of channel k is byte 3j + k of the 48, at 3j + k - 16s in block s.
struct ShuffleMasks {
    alignas(16) std::int8_t at[3][3][16];
};

// [channel][block]: where in the block each byte of the channel is (-1: in another block).
constexpr ShuffleMasks PackedToPlanar()
{
    ShuffleMasks masks{};
    for (int k = 0; k < 3; ++k)
        for (int s = 0; s < 3; ++s)
            for (int j = 0; j < 16; ++j) {
                const int at = 3 * j + k - 16 * s;
                masks.at[k][s][j] = static_cast<std::int8_t>(at >= 0 && at < 16 ? at : -1);
            }
    return masks;
}

// [block][channel]: which byte of the channel each byte of the block is (-1: another channel).
constexpr ShuffleMasks PlanarToPacked()
{
    ShuffleMasks masks{};
    for (int s = 0; s < 3; ++s)
        for (int k = 0; k < 3; ++k)
            for (int m = 0; m < 16; ++m) {
                const int byte = 16 * s + m;
                masks.at[s][k][m] = static_cast<std::int8_t>(byte % 3 == k ? byte / 3 : -1);
            }
    return masks;
}

constexpr ShuffleMasks kPackedToPlanar = PackedToPlanar();
constexpr ShuffleMasks kPlanarToPacked = PlanarToPacked();

[[gnu::target("avx2")]] inline __m128i Mask(const std::int8_t* at)
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(at));
}

// Packed bytes to planes, sixteen pixels at a time: each channel's sixteen bytes gathered from
// the three blocks, widened to 32-bit integers, made floats and less the mean. Returns the
// number of pixels done.
[[gnu::target("avx2")]] std::size_t BgrToPlanesAvx2(const std::uint8_t* bgr, std::size_t pixels, float* blue,
                                                     float* green, float* red, const float means[3])
{
    float* planes[3] = {blue, green, red};
    std::size_t i = 0;
    for (; i + 16 <= pixels; i += 16, bgr += 48) {
        const __m128i block[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + 16)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + 32))};
        for (int k = 0; k < 3; ++k) {
            __m128i bytes = _mm_setzero_si128();
            for (int s = 0; s < 3; ++s)
                bytes = _mm_or_si128(bytes, _mm_shuffle_epi8(block[s], Mask(kPackedToPlanar.at[k][s])));
            const __m256 mean = _mm256_set1_ps(means[k]);
            const __m256 low = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes));
            const __m256 high = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(bytes, 8)));
            _mm256_storeu_ps(planes[k] + i, _mm256_sub_ps(low, mean));
            _mm256_storeu_ps(planes[k] + i + 8, _mm256_sub_ps(high, mean));
        }
    }
    return i;
}

// Three planes of bytes to packed pixels, sixteen at a time. Returns the number of pixels done.
[[gnu::target("avx2")]] std::size_t InterleaveBgrAvx2(const std::uint8_t* blue, const std::uint8_t* green,
                                                       const std::uint8_t* red, std::size_t pixels, std::uint8_t* bgr)
{
    std::size_t i = 0;
    for (; i + 16 <= pixels; i += 16, bgr += 48) {
        const __m128i channel[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(blue + i)),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(green + i)),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(red + i))};
        for (int s = 0; s < 3; ++s) {
            __m128i block = _mm_setzero_si128();
            for (int k = 0; k < 3; ++k)
                block = _mm_or_si128(block, _mm_shuffle_epi8(channel[k], Mask(kPlanarToPacked.at[s][k])));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(bgr + 16 * s), block);
        }
    }
    return i;
}
#endif

// Down: T 2048 + (B - T) fy, the same integer as T (2048 - fy) + B fy with one product, then
// the shift to the byte value. The loops run in whole blocks of fixed length, which the
// compiler turns into vector code, then the values left over one by one.
constexpr int kBlock = 16;

inline std::int32_t BlendDown(std::int32_t top, std::int32_t bottom, int fy)
{
    return ((top << kFractionBits) + (bottom - top) * fy) >> (2 * kFractionBits);
}

// One plane row: the byte values as floats less the plane's mean.
QJ_WIDE_VECTOR_CLONES void BlendDownToPlane(const std::int32_t* __restrict top, const std::int32_t* __restrict bottom,
                                            int fy, int count, float mean, float* __restrict out)
{
    int x = 0;
    for (; x + kBlock <= count; x += kBlock) {
        const std::int32_t* t = top + x;
        const std::int32_t* b = bottom + x;
        float* o = out + x;
        for (int i = 0; i < kBlock; ++i)
            o[i] = static_cast<float>(BlendDown(t[i], b[i], fy)) - mean;
    }
    for (; x < count; ++x)
        out[x] = static_cast<float>(BlendDown(top[x], bottom[x], fy)) - mean;
}

// One plane row as bytes.
QJ_WIDE_VECTOR_CLONES void BlendDownToByteRow(const std::int32_t* __restrict top, const std::int32_t* __restrict bottom,
                                              int fy, int count, std::uint8_t* __restrict out)
{
    int x = 0;
    for (; x + kBlock <= count; x += kBlock) {
        const std::int32_t* t = top + x;
        const std::int32_t* b = bottom + x;
        std::uint8_t* o = out + x;
        for (int i = 0; i < kBlock; ++i)
            o[i] = static_cast<std::uint8_t>(BlendDown(t[i], b[i], fy));
    }
    for (; x < count; ++x)
        out[x] = static_cast<std::uint8_t>(BlendDown(top[x], bottom[x], fy));
}

} // namespace

void BgrShrinker::prepare(int srcWidth, int srcHeight, int dstWidth, int dstHeight)
{
    // A new image each call: no blended row carries over.
    m_rowOf[0] = m_rowOf[1] = -1;
    if (srcWidth == m_srcWidth && srcHeight == m_srcHeight && dstWidth == m_dstWidth && dstHeight == m_dstHeight)
        return;
    // Forgotten until the taps below are complete: a failed allocation leaves no half-made set.
    m_dstWidth = 0;
    const std::size_t columns = static_cast<std::size_t>(dstWidth);
    m_offsets.resize(columns);
    m_weights.resize(columns);
    for (int x = 0; x < dstWidth; ++x) {
        const ResampleTap tap = CentreTap(x, srcWidth, dstWidth);
        m_offsets[static_cast<std::size_t>(x)] = static_cast<std::uint32_t>(tap.first) * 3;
        m_weights[static_cast<std::size_t>(x)] =
            static_cast<std::uint32_t>(kOne - tap.weight) | static_cast<std::uint32_t>(tap.weight) << 16;
    }
    m_secondStep = srcWidth > 1 ? 3 : 0;
    // The taps grow with the column, so the columns whose 16-byte read ends inside the row lead.
    const std::size_t stride = static_cast<std::size_t>(srcWidth) * 3;
    int safe = 0;
    if (m_secondStep == 3)
        while (safe < dstWidth && m_offsets[static_cast<std::size_t>(safe)] + 16 <= stride)
            ++safe;
    m_vectorColumns = safe / 8 * 8;
    m_rows.resize(2 * 3 * columns);
    m_rowTaps.resize(static_cast<std::size_t>(dstHeight));
    for (int y = 0; y < dstHeight; ++y)
        m_rowTaps[static_cast<std::size_t>(y)] = CentreTap(y, srcHeight, dstHeight);
    m_srcWidth = srcWidth;
    m_srcHeight = srcHeight;
    m_dstWidth = dstWidth;
    m_dstHeight = dstHeight;
}

void BgrShrinker::blendAcross(const std::uint8_t* row, int slot)
{
    const std::size_t width = static_cast<std::size_t>(m_dstWidth);
    std::int32_t* blue = m_rows.data() + static_cast<std::size_t>(slot) * 3 * width;
    std::int32_t* green = blue + width;
    std::int32_t* red = green + width;
    int from = 0;
#ifdef QJ_X86_KERNELS
    if (HasAvx2()) {
        BlendAcrossAvx2(row, m_offsets.data(), m_weights.data(), m_vectorColumns, blue, green, red);
        from = m_vectorColumns;
    }
#endif
    BlendAcrossColumns(row, m_offsets.data(), m_weights.data(), m_secondStep, from, m_dstWidth, blue, green, red);
}

BgrShrinker::RowPair BgrShrinker::sourceRows(const std::uint8_t* src, int y)
{
    const ResampleTap& tap = m_rowTaps[static_cast<std::size_t>(y)];
    const std::size_t stride = static_cast<std::size_t>(m_srcWidth) * 3;
    auto slotOf = [this](int row) { return m_rowOf[0] == row ? 0 : m_rowOf[1] == row ? 1 : -1; };
    auto fill = [&](int slot, int row) {
        blendAcross(src + static_cast<std::size_t>(row) * stride, slot);
        m_rowOf[slot] = row;
    };
    int top = slotOf(tap.first);
    int bottom = slotOf(tap.second);
    if (top < 0) {
        top = bottom == 0 ? 1 : 0;
        fill(top, tap.first);
        if (tap.second == tap.first)
            bottom = top;
    }
    if (bottom < 0) {
        bottom = 1 - top;
        fill(bottom, tap.second);
    }
    const std::size_t rowValues = 3 * static_cast<std::size_t>(m_dstWidth);
    return {m_rows.data() + static_cast<std::size_t>(top) * rowValues,
            m_rows.data() + static_cast<std::size_t>(bottom) * rowValues, tap.weight};
}

void BgrShrinker::toBytes(const std::uint8_t* src, int srcWidth, int srcHeight, std::uint8_t* dst, int dstWidth,
                          int dstHeight)
{
    prepare(srcWidth, srcHeight, dstWidth, dstHeight);
    const std::size_t width = static_cast<std::size_t>(dstWidth);
    m_byteRow.resize(3 * width);
    const std::uint8_t* blue = m_byteRow.data();
    const std::uint8_t* green = blue + width;
    const std::uint8_t* red = green + width;
    for (int y = 0; y < dstHeight; ++y) {
        const RowPair rows = sourceRows(src, y);
        for (std::size_t k = 0; k < 3; ++k)
            BlendDownToByteRow(rows.top + k * width, rows.bottom + k * width, rows.weight, dstWidth,
                               m_byteRow.data() + k * width);
        std::uint8_t* out = dst + static_cast<std::size_t>(y) * 3 * width;
        std::size_t x = 0;
#ifdef QJ_X86_KERNELS
        if (HasAvx2())
            x = InterleaveBgrAvx2(blue, green, red, width, out);
#endif
        for (; x < width; ++x) {
            out[3 * x] = blue[x];
            out[3 * x + 1] = green[x];
            out[3 * x + 2] = red[x];
        }
    }
}

void BgrShrinker::toPlanes(const std::uint8_t* src, int srcWidth, int srcHeight, float* planes, int dstWidth,
                           int dstHeight, const float means[3])
{
    prepare(srcWidth, srcHeight, dstWidth, dstHeight);
    const std::size_t width = static_cast<std::size_t>(dstWidth);
    const std::size_t plane = width * static_cast<std::size_t>(dstHeight);
    for (int y = 0; y < dstHeight; ++y) {
        const RowPair rows = sourceRows(src, y);
        for (std::size_t k = 0; k < 3; ++k)
            BlendDownToPlane(rows.top + k * width, rows.bottom + k * width, rows.weight, dstWidth, means[k],
                             planes + k * plane + static_cast<std::size_t>(y) * width);
    }
}

void UsePlainKernelsOnly(bool plain)
{
    g_plainOnly.store(plain, std::memory_order_relaxed);
}

void ResizeBgr24Bilinear(const std::uint8_t* src, std::uint8_t* dst, int srcWidth, int srcHeight,
                         int dstWidth, int dstHeight)
{
    BgrShrinker().toBytes(src, srcWidth, srcHeight, dst, dstWidth, dstHeight);
}

void BgrToPlanes(const std::uint8_t* bgr, std::size_t pixels, float* planes, const float means[3])
{
    float* blue = planes;
    float* green = planes + pixels;
    float* red = planes + 2 * pixels;
    std::size_t i = 0;
#ifdef QJ_X86_KERNELS
    if (HasAvx2())
        i = BgrToPlanesAvx2(bgr, pixels, blue, green, red, means);
#endif
    for (bgr += 3 * i; i < pixels; ++i, bgr += 3) {
        blue[i] = static_cast<float>(bgr[0]) - means[0];
        green[i] = static_cast<float>(bgr[1]) - means[1];
        red[i] = static_cast<float>(bgr[2]) - means[2];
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
