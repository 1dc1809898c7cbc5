#pragma once

// Where each view's face is cut out of its frame. Both functions return a rectangle inside the
// frame, or an empty one when nothing of the frame is left; the arithmetic is 64-bit and clamped
// so that any rectangle a caller passes is safe.

#include "QJFaceLive.h"

#include <opencv2/core/types.hpp>

namespace quillet::live {

// Three times the face's width and height around its centre, cut at the borders (the last column
// and row included).
cv::Rect ColorFaceCrop(const FaceRect& face, int width, int height);

// A square of twice the face's longer side around its centre, cut at the borders; the frame's
// last column and row are never included.
cv::Rect BwFaceCrop(const FaceRect& face, int width, int height);

} // namespace quillet::live
