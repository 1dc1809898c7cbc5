#pragma once

// Images for the landmark and alignment tests.

#include <cstdint>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace qjtest {

// Blue = x mod 256, green = y mod 256, red = (x + 2y) mod 256: every pixel tells where it is.
inline cv::Mat CoordinateImage(int width, int height)
{
    cv::Mat image(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.at<cv::Vec3b>(y, x) = cv::Vec3b(std::uint8_t(x & 255), std::uint8_t(y & 255),
                                                  std::uint8_t((x + 2 * y) & 255));
    return image;
}

inline cv::Vec3b CoordinatePixel(int x, int y)
{
    return cv::Vec3b(std::uint8_t(x & 255), std::uint8_t(y & 255), std::uint8_t((x + 2 * y) & 255));
}

// One colour everywhere, packed BGR.
inline std::vector<unsigned char> UniformImage(int width, int height, unsigned char b, unsigned char g,
                                               unsigned char r)
{
    std::vector<unsigned char> image(std::size_t(width) * height * 3);
    for (std::size_t k = 0; k < image.size(); k += 3) {
        image[k] = b;
        image[k + 1] = g;
        image[k + 2] = r;
    }
    return image;
}

} // namespace qjtest
