/*
 * Computes the rectangle of a frame to cut around a face box, first reshaping and enlarging the
 * box, then scaling it down to fit and sliding it inside the frame.
 */
#include "crop_area.hpp"

#include <algorithm>
#include <cmath>

namespace zv::face {

namespace {

constexpr double kGrowth = 1.6;

} // namespace

cv::Rect cropArea(const cv::Rect &face, const cv::Size &frame)
{
    if (face.width <= 0 || face.height <= 0 || frame.width <= 0 || frame.height <= 0)
        return {};
    double width = face.width;
    double height = face.height;
    // Compares the two aspect ratios by cross-multiplying and lengthens whichever side is short,
    // so the box is never cut. For a 100 by 100 box, 12600 is greater than 10200, so the height
    // becomes about 123.5, and after the growth the area is 160 by about 197.6.
    if (width * kPhotoHeight > height * kPhotoWidth)
        height = width * kPhotoHeight / kPhotoWidth;
    else
        width = height * kPhotoWidth / kPhotoHeight;
    width *= kGrowth;
    height *= kGrowth;
    // A single factor of at most 1 for both sides keeps the shape. A 400 by 494 area in a 640 by
    // 480 frame gets about 0.97.
    const double fit = std::min({1.0, frame.width / width, frame.height / height});
    const int w = std::clamp(static_cast<int>(std::lround(width * fit)), 1, frame.width);
    const int h = std::clamp(static_cast<int>(std::lround(height * fit)), 1, frame.height);
    const double centreX = face.x + face.width / 2.0;
    const double centreY = face.y + face.height / 2.0;
    // The upper bound of the clamp is never negative, because w is at most frame.width. A centre
    // at x 50 with w 160 gives minus 30, which is moved to 0.
    const int x = std::clamp(static_cast<int>(std::lround(centreX - w / 2.0)), 0, frame.width - w);
    const int y = std::clamp(static_cast<int>(std::lround(centreY - h / 2.0)), 0, frame.height - h);
    return {x, y, w, h};
}

} // namespace zv::face
