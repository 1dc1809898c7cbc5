// Where to cut a face out of a camera frame.
#pragma once

#include <opencv2/core.hpp>

namespace zv::face {

// The chip photo's shape, width to height: the station shows and stores face crops at that size.
constexpr int kPhotoWidth = 102;
constexpr int kPhotoHeight = 126;

// The area of a frame to cut for a face box: the box grown to the chip photo's shape and by 1.6
// around its centre, so that hair, chin and ears come along as on the card. The area keeps that
// shape: it is moved inside the frame where it reaches past an edge, and shrunk about its centre
// where the frame is too small for it. Empty for an empty box or frame.
cv::Rect cropArea(const cv::Rect &face, const cv::Size &frame);

} // namespace zv::face
