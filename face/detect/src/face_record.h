#pragma once

// Filling FaceRecords: the rectangle of a face built from two eye points, and the record of a
// face from its rectangle, its landmarks and its pose.

#include "QJFaceImage.h"
#include "face_detector.h"

namespace quillet::detect {

// The face around two eye points: 0.85 eye distances beside the eyes, 1.1 above and 1.7 below
// their mean height, in single precision, cut to the image. False when the eyes share one x
// (no distance to build from) or the rectangle lies wholly outside the image.
bool FaceBoxFromEyes(int width, int height, int leftEyeX, int leftEyeY, int rightEyeX,
                     int rightEyeY, FaceRect* rect);

// Writes every field of the record but sharpness and the bytes after the landmark table:
// the rectangle, the eye, mouth and nose points rounded half up, the pose angles truncated,
// the quality, and the landmark table from 25 points (x0, y0 .. x24, y24).
void WriteFaceRecord(const FaceRect& rect, const float* points, const float* pose, FaceRecord* record);

// The record's sharpness from a raw measure: 5 less, held to 0 .. 100.
int SharpnessScore(int measure);

} // namespace quillet::detect
