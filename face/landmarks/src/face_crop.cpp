// Face crop calibration and the small formulas of the landmark results.

#include "face_crop.h"

#include <cmath>

namespace quillet::landmarks {

namespace {

// Rows give the calibrated left, top, right and bottom from the box's normalised edges.
constexpr float kCalibration[4][4] = {
    {0.1801f, 0.2433f, -0.1801f, -0.2433f},
    {0.1177f, 0.1699f, -0.1177f, -0.1699f},
    {-0.1988f, -0.2434f, 0.1988f, 0.2434f},
    {-0.1899f, -0.3874f, 0.1899f, 0.3874f},
};

} // namespace

CropBox CalibrateFaceBox(const align::FaceBox& box, int width, int height)
{
    const float cx = (box.left + box.right) * 0.5f;
    const float cy = (box.top + box.bottom) * 0.5f;
    const float h = ((box.bottom - box.top) + (box.right - box.left)) * 0.25f;
    const float v[4] = {(box.left - cx) / h, (box.top - cy) / h, (box.right - cx) / h, (box.bottom - cy) / h};
    float o[4];
    for (int k = 0; k < 4; ++k) {
        float sum = 0.0f;
        for (int i = 0; i < 4; ++i)
            sum += kCalibration[k][i] * v[i];
        o[k] = h * sum;
    }
    const float l = o[0] + cx, t = o[1] + cy, r = o[2] + cx, b = o[3] + cy;

    const float side = std::round(((r - l) + (b - t)) * 0.5f * 1.2f);
    CropBox crop;
    crop.left = std::round((l + r) * 0.5f - side * 0.5f);
    crop.top = std::round((t + b) * 0.5f - side * 0.5f);
    crop.right = crop.left + side;
    crop.bottom = crop.top + side;
    if (crop.left < 0)
        crop.left = 0;
    if (crop.top < 0)
        crop.top = 0;
    if (crop.right > static_cast<float>(width - 1))
        crop.right = static_cast<float>(width - 1);
    if (crop.bottom > static_cast<float>(height - 1))
        crop.bottom = static_cast<float>(height - 1);
    return crop;
}

bool CropRectangle(const CropBox& crop, cv::Rect* rectangle)
{
    // After clamping, a crop with left < right and top < bottom lies inside the image, so its
    // edges fit an int. NaN edges fail these comparisons too.
    if (!(crop.left >= 0 && crop.top >= 0 && crop.left < crop.right && crop.top < crop.bottom))
        return false;
    const int left = static_cast<int>(crop.left), top = static_cast<int>(crop.top);
    *rectangle = cv::Rect(left, top, static_cast<int>(crop.right) - left, static_cast<int>(crop.bottom) - top);
    return true;
}

float RollDegrees(float x0, float y0, float x1, float y1)
{
    const float dx = x1 - x0;
    const float dy = y1 - y0;
    if (dx == 0.0f && dy == 0.0f)
        return 0.0f;
    return -static_cast<float>(std::atan(static_cast<double>(dy) / static_cast<double>(dx)) * 180.0 /
                               3.141592653589793);
}

float QualityFromScore(float score)
{
    float q = static_cast<float>(static_cast<double>(score) / 10.0);
    if (q < 0.0f)
        q = 0.0f;
    if (q > 0.99f)
        q = 0.99f;
    return 1.0f - q;
}

} // namespace quillet::landmarks
