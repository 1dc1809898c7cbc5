// Template building, the similarity fit, the canvas warp and the part patch.

#include "qjalign/alignment.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <opencv2/core.hpp>

namespace quillet::align {

namespace {

// Anchor points of the fit: template points 0, 1, 15 and 8.
constexpr int kLeftEyeTemplate = 0;
constexpr int kRightEyeTemplate = 1;
constexpr int kNoseTemplate = 15;
constexpr int kCentreTemplate = 8;

// The float part of a sampling coordinate. Coordinates beyond +-2e9 are whole numbers in float
// anyway, so clamping them keeps the fraction (0) and makes the integer part representable; a
// coordinate that is not a number samples at 0.
void splitCoordinate(float v, int* whole, float* fraction)
{
    if (!(v == v))
        v = 0.0f;
    v = std::clamp(v, -2.0e9f, 2.0e9f);
    *whole = static_cast<int>(v);
    *fraction = v - static_cast<float>(*whole);
}

// v + 0.5 truncated toward zero, saturated to a byte. The four bilinear weights add up to at
// most 9 in magnitude, so |v| stays far inside int.
std::uint8_t saturateRound(float v)
{
    const int rounded = static_cast<int>(static_cast<double>(v) + 0.5);
    return static_cast<std::uint8_t>(std::clamp(rounded, 0, 255));
}

// Fills canvas rows [rowBegin, rowEnd) and columns [colBegin, colEnd).
void WarpRegion(const std::uint8_t* image, int width, int height, std::size_t rowStride, const Similarity& m,
                std::uint8_t* canvas, int rowBegin, int rowEnd, int colBegin, int colEnd)
{
    for (int i = rowBegin; i < rowEnd; ++i) {
        std::uint8_t* out = canvas + (std::size_t(i) * kCanvasSize + colBegin) * 3;
        for (int j = colBegin; j < colEnd; ++j) {
            const float fi = static_cast<float>(i), fj = static_cast<float>(j);
            int ix, iy;
            float fx, fy;
            splitCoordinate(m.a * fj - m.b * fi + m.tx, &ix, &fx);
            splitCoordinate(m.b * fj + m.a * fi + m.ty, &iy, &fy);
            const int x0 = std::min(std::max(ix, 0), width - 2);
            const int y0 = std::min(std::max(iy, 0), height - 2);
            const std::uint8_t* top = image + static_cast<std::size_t>(y0) * rowStride + 3 * std::size_t(x0);
            const std::uint8_t* below = top + rowStride;
            for (int c = 0; c < 3; ++c) {
                const float v = top[3 + c] * fx * (1 - fy) + top[c] * (1 - fx) * (1 - fy) +
                                below[c] * (1 - fx) * fy + below[3 + c] * fx * fy;
                *out++ = saturateRound(v);
            }
        }
    }
}

// The canvas row or column of a patch row or column: the nearest pixel, clamped to the canvas.
int CanvasIndex(float centre, int offset, float shift)
{
    const float v = centre + static_cast<float>(offset) + shift + 0.5f;
    return static_cast<int>(std::clamp(v, 0.0f, static_cast<float>(kCanvasSize - 1)));
}

} // namespace

void BuildPartTemplates(PartTemplateTable* templates)
{
    for (int p = 0; p < kPartCount; ++p) {
        const float s = static_cast<float>(kPartTable[p].scale) / 50.0f;
        auto& points = (*templates)[p];
        for (int k = 0; k < kPointCount; ++k) {
            points[k].x = (kMeanShape[k].x - 80.0f) * s + 80.0f;
            points[k].y = (kMeanShape[k].y - 55.0f) * s + 55.0f;
        }
        // The eye centres sit between the scaled eye corners, at the mean shape's centre height.
        points[0].x = (points[16].x + points[18].x) / 2.0f;
        points[1].x = (points[19].x + points[21].x) / 2.0f;
    }
}

const PartTemplateTable& PartTemplates()
{
    static const PartTemplateTable table = [] {
        PartTemplateTable built{};
        BuildPartTemplates(&built);
        return built;
    }();
    return table;
}

int CompareLandmarkId(const void* a, const void* b)
{
    const std::int32_t ia = static_cast<const LandmarkEntry*>(a)->id;
    const std::int32_t ib = static_cast<const LandmarkEntry*>(b)->id;
    return ia > ib ? 1 : (ia < ib ? -1 : 0);
}

Anchors AnchorsFromPoints(const float* points)
{
    auto at = [points](int k) { return Point{points[2 * k], points[2 * k + 1]}; };
    auto mean = [](Point p, Point q) { return Point{(p.x + q.x) / 2.0f, (p.y + q.y) / 2.0f}; };
    return Anchors{mean(at(16), at(18)), mean(at(19), at(21)), at(15), at(8)};
}

Similarity EstimateSimilarity(int part, const Anchors& anchors)
{
    const auto& t = PartTemplates()[part];
    const Point from[4] = {t[kLeftEyeTemplate], t[kRightEyeTemplate], t[kNoseTemplate], t[kCentreTemplate]};
    const Point to[4] = {anchors.left, anchors.right, anchors.nose, anchors.centre};

    float sx = 0, sy = 0, su = 0, sv = 0, s = 0, a = 0, b = 0;
    for (int k = 0; k < 4; ++k) {
        const float x = from[k].x, y = from[k].y, u = to[k].x, v = to[k].y;
        sx += x;
        sy += y;
        su += u;
        sv += v;
        s += x * x + y * y;
        a += x * u + y * v;
        b += x * v - y * u;
    }
    const float d = 4.0f * s - sx * sx - sy * sy;
    return Similarity{(4.0f * a - sx * su - sy * sv) / d, (4.0f * b - sx * sv + sy * su) / d,
                      (s * su - sx * a + sy * b) / d, (s * sv - sy * a - sx * b) / d};
}

bool WarpSimilarity(const std::uint8_t* image, int width, int height, std::size_t rowStride,
                    const Similarity& m, std::uint8_t* canvas)
{
    if (image == nullptr || canvas == nullptr || width < 2 || height < 2)
        return false;
    WarpRegion(image, width, height, rowStride, m, canvas, 0, kCanvasSize, 0, kCanvasSize);
    return true;
}

int PatchSize(int part)
{
    return kPartTable[part].patchSize;
}

void ExtractPartPatch(const std::uint8_t* canvas, Point centre, int part, float* patch)
{
    const PartRow& row = kPartTable[part];
    const int n = row.patchSize;
    const int h = n / 2;
    const float shift = static_cast<float>(row.scale) * row.offsetFactor;
    for (int i = 0; i < n; ++i) {
        const int cy = CanvasIndex(centre.y, i - h, shift);
        for (int j = 0; j < n; ++j) {
            const int cx = CanvasIndex(centre.x, j - h, 0.0f);
            const std::uint8_t* src = canvas + (static_cast<std::size_t>(cy) * kCanvasSize + cx) * 3;
            float* dst = patch + (static_cast<std::size_t>(i) * n + j) * 3;
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
        }
    }
    const std::size_t rowFloats = std::size_t(n) * 3;
    if (row.borderRows > 0) {
        const int rows = std::min(row.borderRows, n);
        std::fill_n(patch, rows * rowFloats, 0.0f);
        std::fill_n(patch + (n - rows) * rowFloats, rows * rowFloats, 0.0f);
    } else if (row.borderCols > 0) {
        const int cols = std::min(row.borderCols, n);
        for (int i = 0; i < n; ++i) {
            float* line = patch + i * rowFloats;
            std::fill_n(line, std::size_t(cols) * 3, 0.0f);
            std::fill_n(line + std::size_t(n - cols) * 3, std::size_t(cols) * 3, 0.0f);
        }
    }
}

bool BuildPartPatch(const float* points, const std::uint8_t* image, int width, int height,
                    std::size_t rowStride, int part, std::uint8_t* patch)
{
    if (image == nullptr || width < 2 || height < 2)
        return false;
    const Similarity similarity = EstimateSimilarity(part, AnchorsFromPoints(points));
    const Point centre = PartTemplates()[part][kCentrePoint];
    const int n = PatchSize(part);
    const int h = n / 2;
    const float shift = static_cast<float>(kPartTable[part].scale) * kPartTable[part].offsetFactor;

    // Only the canvas pixels the patch reads are sampled; the indices grow with the patch's.
    std::vector<std::uint8_t> canvas(kCanvasBytes);
    WarpRegion(image, width, height, rowStride, similarity, canvas.data(), CanvasIndex(centre.y, -h, shift),
               CanvasIndex(centre.y, n - 1 - h, shift) + 1, CanvasIndex(centre.x, -h, 0.0f),
               CanvasIndex(centre.x, n - 1 - h, 0.0f) + 1);
    std::vector<float> floats(std::size_t(n) * n * 3);
    ExtractPartPatch(canvas.data(), centre, part, floats.data());
    // The floats are canvas bytes or 0, so truncation gives them back exactly.
    for (std::size_t k = 0; k < floats.size(); ++k)
        patch[k] = static_cast<std::uint8_t>(floats[k]);
    return true;
}

AlignStatus AlignFace(const std::uint8_t* landmarkList, std::size_t listBytes, const cv::Mat& image,
                      int mirror, std::vector<cv::Mat>* patches)
{
    constexpr std::size_t kHeaderBytes = 8;
    if (landmarkList == nullptr || listBytes < kHeaderBytes)
        return AlignStatus::BadLandmarkList;
    std::int32_t count = 0;
    std::memcpy(&count, landmarkList, sizeof count);
    if (count < 0 || static_cast<std::uint64_t>(count) > (listBytes - kHeaderBytes) / sizeof(LandmarkEntry))
        return AlignStatus::BadLandmarkList;
    if (image.empty() || image.type() != CV_8UC3 || image.dims != 2 || image.cols < 2 || image.rows < 2)
        return AlignStatus::BadImage;

    // Ids that are not landmarks of the list's 25 (extra points some records carry).
    auto ignored = [](std::int32_t id) { return id == 240 || id == 241 || id == 315 || id == 316; };
    LandmarkEntry table[kPointCount];
    int kept = 0;
    for (std::int32_t k = 0; k < count; ++k) {
        LandmarkEntry entry;
        std::memcpy(&entry, landmarkList + kHeaderBytes + std::size_t(k) * sizeof entry, sizeof entry);
        if (ignored(entry.id))
            continue;
        if (kept == kPointCount)
            return AlignStatus::BadLandmarkList;
        table[kept++] = entry;
    }
    if (kept != kPointCount)
        return AlignStatus::BadLandmarkList;
    std::qsort(table, kPointCount, sizeof(LandmarkEntry), CompareLandmarkId);

    float points[2 * kPointCount];
    for (int k = 0; k < kPointCount; ++k) {
        points[2 * k] = table[k].x;
        points[2 * k + 1] = table[k].y;
    }
    const int n = PatchSize(kFeaturePart);
    cv::Mat patch(n, n, CV_8UC3);
    BuildPartPatch(points, image.ptr<std::uint8_t>(), image.cols, image.rows, image.step[0], kFeaturePart,
                   patch.ptr<std::uint8_t>());
    patches->clear();
    patches->push_back(patch);
    if (mirror == 1) {
        cv::Mat mirrored;
        cv::flip(patch, mirrored, 1);
        patches->push_back(mirrored);
    }
    return AlignStatus::Aligned;
}

AlignStatus AlignFace(const LandmarkTable& landmarks, const cv::Mat& image, int mirror,
                      std::vector<cv::Mat>* patches)
{
    return AlignFace(reinterpret_cast<const std::uint8_t*>(&landmarks), sizeof landmarks, image, mirror, patches);
}

} // namespace quillet::align
