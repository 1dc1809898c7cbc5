#pragma once

// The two resamplers of the detection library: colour images are brought to the size they are
// detected at, and grey face crops are fitted for the sharpness measure. Rows are packed (no
// padding).

#include <cstdint>

namespace quillet::detect {

// Resamples a packed BGR image (3 bytes per pixel) to dstWidth x dstHeight with 11-bit
// fixed-point bilinear weights, sampling at pixel centres. Made for shrinking; an enlargement
// samples beyond the edge pixels as the edge pixels themselves. Every size must be at least 1.
void ResizeBgr24Bilinear(const std::uint8_t* src, std::uint8_t* dst, int srcWidth, int srcHeight,
                         int dstWidth, int dstHeight);

// Resamples an 8-bit grey image, corner-aligned, in double precision; equal sizes copy. Every
// size must be at least 1.
void ResizeGray8Bilinear(const std::uint8_t* src, std::uint8_t* dst, int srcHeight, int dstHeight,
                         int srcWidth, int dstWidth);

} // namespace quillet::detect
