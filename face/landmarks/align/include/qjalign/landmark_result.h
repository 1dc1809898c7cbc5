#pragma once

// What one landmark call fills; the feature library also hands it to its extractor with only
// the points and the count set.

namespace quillet::align {

// A face rectangle in image pixels; the score is carried along and never read.
struct FaceBox {
    float left;
    float top;
    float right;
    float bottom;
    float score;
};

struct LandmarkResult {
    // The face box the call was given.
    float left = 0;
    float right = 0;
    float top = 0;
    float bottom = 0;
    float score = 0;
    // The head-pose network's outputs 2, 1 and 0, in degrees.
    float angles[3] = {0, 0, 0};
    // The caller's 50 floats x0, y0, ..., x24, y24 in image pixels.
    float* points = nullptr;
    // Points written: 25.
    int count = 0;
};

} // namespace quillet::align
