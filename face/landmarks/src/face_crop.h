#pragma once

// The crop a face rectangle calls for: the box calibrated into a square around the face,
// clamped to the image.

#include "qjalign/landmark_result.h"

#include <opencv2/core/types.hpp>

namespace quillet::landmarks {

// Whole-number edges; right and bottom are exclusive.
struct CropBox {
    float left;
    float top;
    float right;
    float bottom;
};

// The box moved and resized by the calibration matrix, made square (1.2 times the mean side),
// then each edge clamped on its own: left and top to 0, right to width - 1, bottom to height - 1.
CropBox CalibrateFaceBox(const align::FaceBox& box, int width, int height);

// The crop as a pixel rectangle; false when it is empty or was not a number (a box without
// extent), which is also the case for a box wholly outside the image.
bool CropRectangle(const CropBox& crop, cv::Rect* rectangle);

// The roll of the eye line from (x0, y0) to (x1, y1) in degrees, positive when the second point
// is to the right and higher; 0 when the two points coincide.
float RollDegrees(float x0, float y0, float x1, float y1);

// The face quality in [0.01, 1] from a point-score output: 1 - clamp(score / 10, 0, 0.99).
float QualityFromScore(float score);

} // namespace quillet::landmarks
