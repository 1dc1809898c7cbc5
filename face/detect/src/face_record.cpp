#include "face_record.h"

#include "QJFacialPos.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace qjfi {

namespace {

static_assert(QJFI_LANDMARK_COUNT == QJFP_POINT_COUNT);
constexpr int kLandmarkIds[QJFI_LANDMARK_COUNT] = QJFP_LANDMARK_IDS;
constexpr int kLeftEyePoint = 0;
constexpr int kRightEyePoint = 1;
constexpr int kNosePoint = 7;
constexpr int kMouthPoint = 14;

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
    return {TruncateToWord(static_cast<double>(points[2 * k]) + 0.5),
            TruncateToWord(static_cast<double>(points[2 * k + 1]) + 0.5)};
}

} // namespace

bool FaceBoxFromEyes(int width, int height, int leftEyeX, int leftEyeY, int rightEyeX,
                     int rightEyeY, FaceRect* rect)
{
    const long long dx = static_cast<long long>(rightEyeX) - leftEyeX;
    if (dx == 0)
        return false;
    const float d = static_cast<float>(std::llabs(dx));
    const float cy = static_cast<float>((static_cast<long long>(leftEyeY) + rightEyeY) / 2);
    float left = std::trunc(static_cast<float>(leftEyeX) - 0.85f * d);
    float right = std::trunc(static_cast<float>(rightEyeX) + 0.85f * d);
    float top = std::trunc(cy - 1.1f * d);
    float bottom = std::trunc(cy + 1.7f * d);
    left = std::max(left, 0.f);
    right = std::min(right, static_cast<float>(width - 1));
    top = std::max(top, 0.f);
    bottom = std::min(bottom, static_cast<float>(height - 1));
    if (!(left <= right && top <= bottom))
        return false;
    *rect = {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
             static_cast<std::int32_t>(right), static_cast<std::int32_t>(bottom)};
    return true;
}

void WriteFaceRecord(const FaceRect& rect, const float* points, const float* pose, FaceRecord* record)
{
    record->left = rect.left;
    record->top = rect.top;
    record->right = rect.right;
    record->bottom = rect.bottom;
    record->leftEye = RoundedPoint(points, kLeftEyePoint);
    record->rightEye = RoundedPoint(points, kRightEyePoint);
    record->mouth = RoundedPoint(points, kMouthPoint);
    record->nose = RoundedPoint(points, kNosePoint);
    record->angle0 = TruncateToWord(pose[0]);
    record->angle1 = TruncateToWord(pose[1]);
    record->roll = TruncateToWord(pose[2]);
    record->quality = pose[3];

    LandmarkTable& table = record->facialData.landmarks;
    table.count = QJFI_LANDMARK_COUNT;
    table.reserved = 0;
    for (int k = 0; k < QJFI_LANDMARK_COUNT; ++k)
        table.entries[k] = {kLandmarkIds[k], points[2 * k], points[2 * k + 1]};
}

int SharpnessScore(int measure)
{
    return std::clamp(measure - 5, 0, 100);
}

} // namespace qjfi
