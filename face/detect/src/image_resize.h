#pragma once

// The two resamplers of the detection library: colour images are brought to the size they are
// detected at, and grey face crops are fitted for the sharpness measure. Rows are packed (no
// padding).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillet::detect {

// Where one destination coordinate samples the source on one axis: the first of the two
// neighbours, the second, and the second's 11-bit weight.
struct ResampleTap {
    int first;
    int second;
    int weight;
};

// The colour shrink: a packed BGR image (3 bytes per pixel) resampled to dstWidth x dstHeight
// with 11-bit fixed-point bilinear weights, sampling at pixel centres. Made for shrinking; an
// enlargement samples beyond the edge pixels as the edge pixels themselves. Every size must be
// at least 1.
//
// The object keeps its buffers (column taps, two blended source rows) from call to call, so a
// caller that shrinks frame after frame allocates nothing once the sizes settle. One caller at
// a time.
class BgrShrinker {
public:
    // The result as packed BGR bytes.
    void toBytes(const std::uint8_t* src, int srcWidth, int srcHeight, std::uint8_t* dst, int dstWidth,
                 int dstHeight);
    // The same result as three planes of floats (blue, green, red, each dstWidth x dstHeight),
    // each value less its plane's mean: the network's input, without a byte image between.
    void toPlanes(const std::uint8_t* src, int srcWidth, int srcHeight, float* planes, int dstWidth,
                  int dstHeight, const float means[3]);

private:
    void prepare(int srcWidth, int srcHeight, int dstWidth, int dstHeight);
    struct RowPair {
        const std::int32_t* top;
        const std::int32_t* bottom;
        int weight;
    };
    RowPair sourceRows(const std::uint8_t* src, int y);
    void blendAcross(const std::uint8_t* row, int slot);

    int m_srcWidth = 0;
    int m_srcHeight = 0;
    int m_dstWidth = 0;
    int m_dstHeight = 0;
    // Per destination column: the byte offset of the first neighbour, and the weights
    // (2048 - fx) | fx << 16; the bytes from the first neighbour to the second.
    std::vector<std::uint32_t> m_offsets;
    std::vector<std::uint32_t> m_weights;
    std::size_t m_secondStep = 3;
    int m_vectorColumns = 0; // the leading columns whose 16-byte reads stay inside a row
    std::vector<ResampleTap> m_rowTaps; // per destination row
    // Two source rows blended across, each three planes of dstWidth values, and the source row
    // each slot holds.
    std::vector<std::int32_t> m_rows;
    int m_rowOf[2] = {-1, -1};
    std::vector<std::uint8_t> m_byteRow; // toBytes: a destination row as three planes of bytes
};

// A BgrShrinker's bytes, with buffers of its own for one call.
void ResizeBgr24Bilinear(const std::uint8_t* src, std::uint8_t* dst, int srcWidth, int srcHeight,
                         int dstWidth, int dstHeight);

// Packed BGR bytes to three planes of floats, each value less its plane's mean.
void BgrToPlanes(const std::uint8_t* bgr, std::size_t pixels, float* planes, const float means[3]);

// The colour shrink and BgrToPlanes run vector kernels where the processor has them (AVX2 on
// x86-64), a plain form elsewhere; both give the same numbers. For tests: the plain form on
// every processor while `plain` holds.
void UsePlainKernelsOnly(bool plain);

// Resamples an 8-bit grey image, corner-aligned, in double precision; equal sizes copy. Every
// size must be at least 1.
void ResizeGray8Bilinear(const std::uint8_t* src, std::uint8_t* dst, int srcHeight, int dstHeight,
                         int srcWidth, int dstWidth);

} // namespace quillet::detect
