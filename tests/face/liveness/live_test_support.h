#pragma once

// Frames and the hand computation of the synthetic liveness networks: each network outputs
// p = sigmoid(4 m), m being the mean of its (v - 127.5) / 128 inputs.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace livetest {

// A packed BGR frame of one colour.
inline std::vector<std::uint8_t> Frame(int width, int height, std::uint8_t b, std::uint8_t g,
                                       std::uint8_t r)
{
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t i = 0; i < frame.size(); i += 3) {
        frame[i] = b;
        frame[i + 1] = g;
        frame[i + 2] = r;
    }
    return frame;
}

inline std::vector<std::uint8_t> Grey(int width, int height, std::uint8_t v)
{
    return Frame(width, height, v, v, v);
}

// Paints the pixels of columns [x0, x1) and rows [y0, y1) of a frame.
inline void Paint(std::vector<std::uint8_t>* frame, int width, int x0, int y0, int x1, int y1,
                  std::uint8_t v)
{
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            for (int c = 0; c < 3; ++c)
                (*frame)[(static_cast<std::size_t>(y) * width + x) * 3 + c] = v;
}

inline double NetworkOutput(double greyValue)
{
    const double m = (greyValue - 127.5) / 128.0;
    return 1.0 / (1.0 + std::exp(-4.0 * m));
}

// The scores a uniform grey face of value v gets from each view.
inline double ExpectedColorScore(double v)
{
    return std::clamp((0.8 - NetworkOutput(v)) * 2.0, 0.0, 1.0);
}

inline double ExpectedBwScore(double v)
{
    return 1.0 - NetworkOutput(v);
}

} // namespace livetest
