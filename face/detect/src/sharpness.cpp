/*
 * Scores how sharp a face is from strong-edge responses. MeasureFaceSharpness cuts the record's
 * rectangle from about the eye line down, turns it grey, shrinks it with FitSharpnessArea and
 * ResizeGray8Bilinear, and then scores it with EdgeDensity.
 */
#include "sharpness.h"

#include "image_resize.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <vector>

namespace quillet::detect {

namespace {

constexpr int kFitWidth = 80;
constexpr int kFitHeight = 100;
constexpr int kEdgeThreshold = 100;

} // namespace

FitSize FitSharpnessArea(int w, int h)
{
    // An area no larger than 80 x 100 is returned unscaled, so a small face is never enlarged.
    if (w <= kFitWidth && h <= kFitHeight)
        return {w, h};
    const float fh = static_cast<float>(h / static_cast<double>(kFitHeight));
    const float fw = static_cast<float>(w / static_cast<double>(kFitWidth));
    // The side that overshoots its limit by more sets the scale. For example, 160 x 100 gives fw 2
    // and fh 1, so the result is 80 x 50; 40 x 200 gives fh 2, so it is 20 x 100.
    const bool byWidth = w > kFitWidth && (h <= kFitHeight || fw > fh);
    if (byWidth)
        return {kFitWidth, static_cast<int>(static_cast<float>(h) / fw)};
    return {static_cast<int>(static_cast<float>(w) / fh), kFitHeight};
}

float EdgeDensity(const std::uint8_t* image, int width, int height)
{
    if (width < 2 || height < 2)
        return 0.f;
    auto at = [image, width](int row, int col) {
        return static_cast<int>(image[static_cast<std::ptrdiff_t>(row) * width + col]);
    };
    // Counted in quarters: each response that reaches the threshold adds one.
    long long quarters = 0;
    // The last row and column are skipped because they have no down or right neighbour. The top
    // row and left column reuse themselves as the missing up or left neighbour.
    for (int y = 0; y + 1 < height; ++y) {
        const int up = std::max(y - 1, 0);
        const int down = y + 1;
        for (int x = 0; x + 1 < width; ++x) {
            const int left = std::max(x - 1, 0);
            const int right = x + 1;
            const int nw = at(up, left), n = at(up, x), ne = at(up, right);
            const int w = at(y, left), e = at(y, right);
            const int sw = at(down, left), s = at(down, x), se = at(down, right);
            // Each response is signed, so only an edge whose brighter side faces that direction
            // can reach the threshold.
            const int east = (ne + 2 * e + se) - (nw + 2 * w + sw);
            const int southEast = (2 * se + s + e) - (2 * nw + n + w);
            const int north = (nw + 2 * n + ne) - (sw + 2 * s + se);
            const int southWest = (w + 2 * sw + s) - (n + 2 * ne + e);
            quarters += (east >= kEdgeThreshold) + (southEast >= kEdgeThreshold) +
                        (north >= kEdgeThreshold) + (southWest >= kEdgeThreshold);
        }
    }
    const float sum = static_cast<float>(quarters) * 0.25f;
    // The divisor is the whole width x height, including the skipped row and column, so the
    // density stays below 1.
    return sum / static_cast<float>(static_cast<long long>(width) * height);
}

int MeasureFaceSharpness(const std::uint8_t* image, int bitsPerPixel, int width, int height,
                         const FaceRecord* record)
{
    // A rectangle that starts at row 0 or above the image is not moved down.
    if (record == nullptr || image == nullptr || bitsPerPixel < 8 || width < 1 || height < 1)
        return 0;
    long long left = record->left;
    long long top = record->top;
    long long right = record->right;
    long long bottom = record->bottom;
    // Start at about the eye line: the forehead and hair say little about focus.
    if (top > 0)
        top += std::llabs(static_cast<long long>(record->rightEye.x) - record->leftEye.x) / 2;
    // Clipping to the image keeps every row and column read below inside the buffer.
    left = std::max(left, 0LL);
    top = std::max(top, 0LL);
    right = std::min(right, static_cast<long long>(width));
    bottom = std::min(bottom, static_cast<long long>(height));
    if (right - left < 1 || bottom - top < 1)
        return 0;
    const int w = static_cast<int>(right - left);
    const int h = static_cast<int>(bottom - top);

    const std::size_t stride = static_cast<std::size_t>(width) * static_cast<std::size_t>(bitsPerPixel / 8);
    std::vector<std::uint8_t> crop(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int r = 0; r < h; ++r) {
        const std::uint8_t* row = image + static_cast<std::size_t>(top + r) * stride;
        std::uint8_t* out = crop.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(w);
        if (bitsPerPixel == 24) {
            const std::uint8_t* p = row + static_cast<std::size_t>(left) * 3;
            for (int c = 0; c < w; ++c, p += 3)
                out[c] = static_cast<std::uint8_t>((p[0] * 117 + p[1] * 601 + p[2] * 306) >> 10);
        } else {
            std::copy_n(row + left, w, out);
        }
    }

    const FitSize fit = FitSharpnessArea(w, h);
    // A crop only 1 pixel wide or high stays that size when fitted, and EdgeDensity would give 0
    // for it.
    if (fit.width < 2 || fit.height < 2)
        return 0;
    std::vector<std::uint8_t> fitted(static_cast<std::size_t>(fit.width) * static_cast<std::size_t>(fit.height));
    // The arguments follow the resizer's order: source height, destination height, source width,
    // destination width.
    ResizeGray8Bilinear(crop.data(), fitted.data(), h, fit.height, w, fit.width);
    return static_cast<int>(EdgeDensity(fitted.data(), fit.width, fit.height) * 1000.f);
}

} // namespace quillet::detect
