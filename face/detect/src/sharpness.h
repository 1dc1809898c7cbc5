#pragma once

// How sharp a face is: the share of pixels below the eyes that show strong edges, measured on
// the face area fitted into 80 x 100 pixels so that the cost does not grow with the face.

#include "QJFaceImage.h"

#include <cstdint>

namespace quillet::detect {

// The mean, over every pixel but those of the last row and column, of how many of four
// directional responses (east, south-east, north, south-west, weights 1-2-1) reach 100,
// divided by four, summed and divided by width x height. 0 when either side is below 2.
float EdgeDensity(const std::uint8_t* image, int width, int height);

struct FitSize {
    int width;
    int height;
};

// The largest size within 80 x 100 with the aspect ratio of a w x h area (sides truncated); an
// area that fits already stays as it is.
FitSize FitSharpnessArea(int w, int h);

// Edge density x 1000, truncated, of the record's rectangle from about the eye line down,
// converted to grey. `image` is packed with width x (bitsPerPixel / 8) bytes per row: 24 bits
// per pixel is BGR, any other size of at least 8 bits is read as 8-bit grey. The area is cut to
// the image; an empty area, or one that fits into fewer than 2 x 2 pixels, gives 0, as does a
// null record.
int MeasureFaceSharpness(const std::uint8_t* image, int bitsPerPixel, int width, int height,
                         const FaceRecord* record);

} // namespace quillet::detect
