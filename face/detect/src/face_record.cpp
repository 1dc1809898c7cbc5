/*
 * Fills face records from detector and landmark results. FaceBoxFromEyes derives a face rectangle
 * from two eye points. WriteFaceRecord copies a rectangle, rounded landmark points, truncated pose
 * angles and the raw landmark table into a record. The record's point and angle words pass through
 * TruncateToWord, so out-of-range or NaN values still give defined integers.
 */
#include "face_record.h"

#include "qjcore/landmarks.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace quillet::detect {

namespace {

// The record's landmark table is the one every face library reads.
static_assert(QJFI_LANDMARK_COUNT == face::kLandmarkCount);
// A layout change on either side fails the build instead of letting the record's table be read
// with the wrong offsets.
static_assert(sizeof(LandmarkTable) == sizeof(face::LandmarkTable) &&
              offsetof(LandmarkTable, entries) == offsetof(face::LandmarkTable, entries) &&
              sizeof(LandmarkEntry) == sizeof(face::LandmarkEntry) &&
              offsetof(LandmarkEntry, x) == offsetof(face::LandmarkEntry, x) &&
              offsetof(LandmarkEntry, y) == offsetof(face::LandmarkEntry, y));

// Toward zero into a record word; values beyond its range are held at its ends and a value
// that is no number gives 0, so that a broken landmark result cannot make the cast undefined.
std::int32_t TruncateToWord(double v)
{
    if (std::isnan(v))
        return 0;
    v = std::clamp(v, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX));
    return static_cast<std::int32_t>(v);
}

FaceRecordPoint RoundedPoint(const float* points, int k)
{
    // Adding 0.5 before truncating toward zero rounds non-negative values half up (3.5 gives 4,
    // 3.4 gives 3); a negative value such as -1.7 gives -1.
    return {TruncateToWord(static_cast<double>(points[2 * k]) + 0.5),
            TruncateToWord(static_cast<double>(points[2 * k + 1]) + 0.5)};
}

} // namespace

bool FaceBoxFromEyes(int width, int height, int leftEyeX, int leftEyeY, int rightEyeX,
                     int rightEyeY, FaceRect* rect)
{
    // The difference is taken in long long, so two extreme int coordinates cannot overflow.
    const long long dx = static_cast<long long>(rightEyeX) - leftEyeX;
    if (dx == 0)
        return false;
    const float d = static_cast<float>(std::llabs(dx));
    // The integer mean truncates: eye heights 10 and 13 give 11.
    const float cy = static_cast<float>((static_cast<long long>(leftEyeY) + rightEyeY) / 2);
    // With eyes at x 100 and 130, d is 30 and 0.85 d is 25.5, so left is trunc(74.5) = 74 and
    // right is trunc(155.5) = 155.
    float left = std::trunc(static_cast<float>(leftEyeX) - 0.85f * d);
    float right = std::trunc(static_cast<float>(rightEyeX) + 0.85f * d);
    float top = std::trunc(cy - 1.1f * d);
    float bottom = std::trunc(cy + 1.7f * d);
    left = std::max(left, 0.f);
    right = std::min(right, static_cast<float>(width - 1));
    top = std::max(top, 0.f);
    bottom = std::min(bottom, static_cast<float>(height - 1));
    // A zero-width image makes the right limit -1, which fails this test.
    if (!(left <= right && top <= bottom))
        return false;
    *rect = {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
             static_cast<std::int32_t>(right), static_cast<std::int32_t>(bottom)};
    return true;
}

// Precondition: points holds 2 × QJFI_LANDMARK_COUNT floats, and pose holds at least four.
void WriteFaceRecord(const FaceRect& rect, const float* points, const float* pose, FaceRecord* record)
{
    record->left = rect.left;
    record->top = rect.top;
    record->right = rect.right;
    record->bottom = rect.bottom;
    record->leftEye = RoundedPoint(points, face::kLeftEyePoint);
    record->rightEye = RoundedPoint(points, face::kRightEyePoint);
    record->mouth = RoundedPoint(points, face::kMouthPoint);
    record->nose = RoundedPoint(points, face::kNosePoint);
    // Angles are truncated toward zero, not rounded: 12.9 gives 12.
    record->angle0 = TruncateToWord(pose[0]);
    record->angle1 = TruncateToWord(pose[1]);
    record->roll = TruncateToWord(pose[2]);
    record->quality = pose[3];

    LandmarkTable& table = record->facialData.landmarks;
    table.count = QJFI_LANDMARK_COUNT;
    table.reserved = 0;
    for (int k = 0; k < QJFI_LANDMARK_COUNT; ++k)
        table.entries[k] = {face::kLandmarkIds[static_cast<std::size_t>(k)], points[2 * k], points[2 * k + 1]};
}

int SharpnessScore(int measure)
{
    // A measure of 3 gives 0, 50 gives 45, and 200 gives 100.
    return std::clamp(measure - 5, 0, 100);
}

} // namespace quillet::detect
