/*
 * Builds the packed pictures the detection tests feed to the library: a uniform colour image of
 * three bytes per pixel in B, G, R order, a buffer of seeded pseudo-random bytes, and a grey image
 * of one byte per pixel with a single vertical step. Each is returned by value as a row-major
 * vector with no padding between rows, so a row is width x 3 bytes for BGR and width bytes for
 * grey. PrintTo lets gtest show a FaceRect as its four edges when a comparison fails.
 */
#pragma once

// Packed BGR and grey test pictures.

#include "face_detector.h"

#include <cstdint>
#include <ostream>
#include <random>
#include <vector>

namespace quillet::detect::test {

struct Bgr {
    std::uint8_t b, g, r;
};

inline std::vector<std::uint8_t> UniformBgr(int width, int height, Bgr colour)
{
    // Width is widened to size_t before the multiplication, so the byte count is formed in size_t
    // rather than int; for 1000 x 800 that is 2,400,000 bytes.
    std::vector<std::uint8_t> image(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (std::size_t i = 0; i < image.size(); i += 3) {
        image[i] = colour.b;
        image[i + 1] = colour.g;
        image[i + 2] = colour.r;
    }
    return image;
}

inline std::vector<std::uint8_t> NoiseImage(std::size_t bytes, unsigned seed)
{
    // The same seed always yields the same bytes, so a test that uses noise repeats exactly from
    // run to run.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(0, 255);
    std::vector<std::uint8_t> image(bytes);
    for (std::uint8_t& v : image)
        v = static_cast<std::uint8_t>(value(random));
    return image;
}

// A grey picture, dark left of column `firstBright` and bright from it on (or the reverse).
inline std::vector<std::uint8_t> VerticalStep(int width, int height, int firstBright, bool darkLeft = true)
{
    std::vector<std::uint8_t> image(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image[static_cast<std::size_t>(y * width + x)] = ((x >= firstBright) == darkLeft) ? 255 : 0;
    return image;
}

} // namespace quillet::detect::test

namespace quillet::detect {

// PrintTo sits in FaceRect's own namespace so gtest finds it by argument-dependent lookup and
// prints {left, top, right, bottom} instead of raw bytes.
inline void PrintTo(const FaceRect& r, std::ostream* out)
{
    *out << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

} // namespace quillet::detect
