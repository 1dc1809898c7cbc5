// Template building, the similarity fit, the canvas warp and the part patch.

#include "qjalign/alignment.h"

#include "qjcore/vector_clones.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>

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
// coordinate that is not a number samples at 0. Written without branches so that a row of
// coordinates splits as one vector loop.
inline void SplitCoordinate(float v, int* whole, float* fraction)
{
    v = v == v ? v : 0.0f;
    v = std::min(std::max(v, -2.0e9f), 2.0e9f);
    *whole = static_cast<int>(v);
    *fraction = v - static_cast<float>(*whole);
}

// v + 0.5 truncated toward zero, held to a byte. Below 0.5 that is 0. From 0.5 up, the sum
// v + 0.5 in single precision truncates to the same whole number as the exact sum: it is rounded
// only when it has passed a power of two that v had not reached, and then it lies less than a
// half above that power, a whole number from 1 up.
inline std::uint8_t RoundToByte(float v)
{
    v = std::min(v, 255.0f);
    return v >= 0.5f ? static_cast<std::uint8_t>(static_cast<int>(v + 0.5f)) : 0;
}

// Rows are worked in blocks of fixed length, which the compiler turns into vector code of the
// target's width; the last block runs past the region on columns that are never stored.
constexpr int kBlock = 32;
constexpr int kPaddedCols = (kCanvasSize + kBlock - 1) / kBlock * kBlock;
// Three bytes a pixel, whole blocks, and room for the fourth byte of the last pixel's store.
constexpr int kRowBytes = (kCanvasSize * 3 + kBlock) / kBlock * kBlock;

// One canvas row gathered for blending: for every byte of the row (three a pixel) the four
// neighbours and the two fractions, so that the blend is one flat loop over the row's bytes.
struct GatheredRow {
    alignas(32) std::uint8_t topLeft[kRowBytes];
    alignas(32) std::uint8_t topRight[kRowBytes];
    alignas(32) std::uint8_t bottomLeft[kRowBytes];
    alignas(32) std::uint8_t bottomRight[kRowBytes];
    alignas(32) float fx[kRowBytes];
    alignas(32) float fy[kRowBytes];
    alignas(32) std::uint8_t out[kRowBytes];
};

// The gather stores four bytes or four floats for each pixel's three: one store instead of three,
// its fourth value overwritten by the next pixel's.

// A left neighbour: its three bytes and the right neighbour's first.
inline void CopyLeftPixel(std::uint8_t* to, const std::uint8_t* pixel)
{
    std::memcpy(to, pixel, 4);
}

// A right neighbour, read with the byte before it so that the read never passes the pixel, which
// may be the last of the image.
inline void CopyRightPixel(std::uint8_t* to, const std::uint8_t* pixel)
{
    std::uint32_t word;
    std::memcpy(&word, pixel - 1, 4);
    word = std::endian::native == std::endian::little ? word >> 8 : word << 8;
    std::memcpy(to, &word, 4);
}

inline void RepeatFraction(float* to, float fraction)
{
    const float four[4] = {fraction, fraction, fraction, fraction};
    std::memcpy(to, four, sizeof four);
}

// The blend is compiled for wide vectors too (QJ_WIDE_VECTOR_CLONES). Both forms do the same
// single-precision operations in the same order (neither target has fused multiply-add), so they
// give the same bytes.

// The four products summed in this order: P(x0+1, y0) fx (1-fy) + P(x0, y0) (1-fx)(1-fy)
// + P(x0, y0+1) (1-fx) fy + P(x0+1, y0+1) fx fy.
QJ_WIDE_VECTOR_CLONES void BlendRow(GatheredRow& row, int bytes)
{
    for (int begin = 0; begin < bytes; begin += kBlock) {
        for (int k = begin; k < begin + kBlock; ++k) {
            const float fx = row.fx[k], fy = row.fy[k];
            const float v = row.topRight[k] * fx * (1 - fy) + row.topLeft[k] * (1 - fx) * (1 - fy) +
                            row.bottomLeft[k] * (1 - fx) * fy + row.bottomRight[k] * fx * fy;
            row.out[k] = RoundToByte(v);
        }
    }
}

// Fills canvas rows [rowBegin, rowEnd) and columns [colBegin, colEnd); canvas pixel (i, j) goes
// to out + (i - rowBegin) * outStride + (j - colBegin) * 3.
void WarpRegion(const std::uint8_t* image, int width, int height, std::size_t rowStride, const Similarity& m,
                int rowBegin, int rowEnd, int colBegin, int colEnd, std::uint8_t* out, std::size_t outStride)
{
    const int cols = colEnd - colBegin;
    if (cols <= 0 || rowEnd <= rowBegin)
        return;
    const int bytes = cols * 3;
    const int paddedCols = (cols + kBlock - 1) / kBlock * kBlock;
    // The column terms a j and b j are the same for every row.
    float aj[kPaddedCols], bj[kPaddedCols];
    for (int k = 0; k < paddedCols; ++k) {
        aj[k] = m.a * static_cast<float>(colBegin + k);
        bj[k] = m.b * static_cast<float>(colBegin + k);
    }
    GatheredRow row;
    // The blend's last block reads past the row's bytes; zeros keep those reads defined.
    for (std::uint8_t* bytesOf : {row.topLeft, row.topRight, row.bottomLeft, row.bottomRight})
        std::fill(bytesOf + bytes, bytesOf + kRowBytes, 0);
    std::fill(row.fx + bytes, row.fx + kRowBytes, 0.0f);
    std::fill(row.fy + bytes, row.fy + kRowBytes, 0.0f);

    for (int i = rowBegin; i < rowEnd; ++i) {
        const float ai = m.a * static_cast<float>(i), bi = m.b * static_cast<float>(i);
        int x0[kPaddedCols], y0[kPaddedCols];
        float fx[kPaddedCols], fy[kPaddedCols];
        for (int begin = 0; begin < paddedCols; begin += kBlock) {
            for (int k = begin; k < begin + kBlock; ++k) {
                int ix, iy;
                SplitCoordinate(aj[k] - bi + m.tx, &ix, &fx[k]);
                SplitCoordinate(bj[k] + ai + m.ty, &iy, &fy[k]);
                // The pair of neighbours stays inside the image; the fractions are kept.
                x0[k] = std::min(std::max(ix, 0), width - 2);
                y0[k] = std::min(std::max(iy, 0), height - 2);
            }
        }
        for (int k = 0; k < cols; ++k) {
            const std::uint8_t* top = image + static_cast<std::size_t>(y0[k]) * rowStride + 3 * std::size_t(x0[k]);
            const std::uint8_t* below = top + rowStride;
            CopyLeftPixel(row.topLeft + 3 * k, top);
            CopyRightPixel(row.topRight + 3 * k, top + 3);
            CopyLeftPixel(row.bottomLeft + 3 * k, below);
            CopyRightPixel(row.bottomRight + 3 * k, below + 3);
            RepeatFraction(row.fx + 3 * k, fx[k]);
            RepeatFraction(row.fy + 3 * k, fy[k]);
        }
        BlendRow(row, bytes);
        std::memcpy(out + std::size_t(i - rowBegin) * outStride, row.out, std::size_t(bytes));
    }
}

// The canvas row or column of a patch row or column: the nearest pixel, clamped to the canvas.
int CanvasIndex(float centre, int offset, float shift)
{
    const float v = centre + static_cast<float>(offset) + shift + 0.5f;
    return static_cast<int>(std::clamp(v, 0.0f, static_cast<float>(kCanvasSize - 1)));
}

// Where a part's patch around a canvas point reads the canvas: the canvas row of each patch row
// and the canvas column of each patch column, both growing with the patch index. Patch sides in
// the part table are at most 120, within the canvas side.
struct PatchWindow {
    int size = 0;
    int rows[kCanvasSize];
    int cols[kCanvasSize];
};

PatchWindow WindowOf(int part, Point centre)
{
    const PartRow& row = kPartTable[part];
    const float shift = static_cast<float>(row.scale) * row.offsetFactor;
    PatchWindow window;
    window.size = row.patchSize;
    const int h = row.patchSize / 2;
    for (int k = 0; k < row.patchSize; ++k) {
        window.rows[k] = CanvasIndex(centre.y, k - h, shift);
        window.cols[k] = CanvasIndex(centre.x, k - h, 0.0f);
    }
    return window;
}

// Fills a patch (size x size x 3 values, bytes or floats) from canvas pixels: patch pixel (i, j)
// is the pixel of canvas row window.rows[i] and column window.cols[j], found at
// canvas + (row - rowOrigin) * canvasStride + (column - colOrigin) * 3. Then blanks the part's
// border rows or, failing those, border columns.
template <typename T>
void FillPatch(const std::uint8_t* canvas, std::size_t canvasStride, int rowOrigin, int colOrigin, int part,
               const PatchWindow& window, T* patch)
{
    const int n = window.size;
    const std::size_t rowValues = std::size_t(n) * 3;
    // Columns one after the other (the usual case) copy as one run per row.
    const bool contiguous =
        std::adjacent_find(window.cols, window.cols + n, [](int a, int b) { return b != a + 1; }) == window.cols + n;
    for (int i = 0; i < n; ++i) {
        const std::uint8_t* line = canvas + std::size_t(window.rows[i] - rowOrigin) * canvasStride;
        T* dst = patch + i * rowValues;
        if (contiguous) {
            std::copy_n(line + std::size_t(window.cols[0] - colOrigin) * 3, rowValues, dst);
            continue;
        }
        for (int j = 0; j < n; ++j) {
            const std::uint8_t* src = line + std::size_t(window.cols[j] - colOrigin) * 3;
            dst[3 * j] = src[0];
            dst[3 * j + 1] = src[1];
            dst[3 * j + 2] = src[2];
        }
    }
    const PartRow& row = kPartTable[part];
    if (row.borderRows > 0) {
        const int rows = std::min(row.borderRows, n);
        std::fill_n(patch, rows * rowValues, T(0));
        std::fill_n(patch + (n - rows) * rowValues, rows * rowValues, T(0));
    } else if (row.borderCols > 0) {
        const int cols = std::min(row.borderCols, n);
        for (int i = 0; i < n; ++i) {
            T* line = patch + i * rowValues;
            std::fill_n(line, std::size_t(cols) * 3, T(0));
            std::fill_n(line + std::size_t(n - cols) * 3, std::size_t(cols) * 3, T(0));
        }
    }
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
    WarpRegion(image, width, height, rowStride, m, 0, kCanvasSize, 0, kCanvasSize, canvas, kCanvasSize * 3);
    return true;
}

int PatchSize(int part)
{
    return kPartTable[part].patchSize;
}

void ExtractPartPatch(const std::uint8_t* canvas, Point centre, int part, float* patch)
{
    FillPatch(canvas, kCanvasSize * 3, 0, 0, part, WindowOf(part, centre), patch);
}

bool BuildPartPatch(const float* points, const std::uint8_t* image, int width, int height,
                    std::size_t rowStride, int part, std::uint8_t* patch)
{
    if (image == nullptr || width < 2 || height < 2)
        return false;
    const Similarity similarity = EstimateSimilarity(part, AnchorsFromPoints(points));
    const PatchWindow window = WindowOf(part, PartTemplates()[part][kCentrePoint]);
    const int n = window.size;

    // Only the canvas pixels the patch reads are sampled, into a buffer that holds just them.
    const int rowBegin = window.rows[0], rowEnd = window.rows[n - 1] + 1;
    const int colBegin = window.cols[0], colEnd = window.cols[n - 1] + 1;
    const std::size_t stride = std::size_t(colEnd - colBegin) * 3;
    const auto region = std::make_unique_for_overwrite<std::uint8_t[]>(stride * std::size_t(rowEnd - rowBegin));
    WarpRegion(image, width, height, rowStride, similarity, rowBegin, rowEnd, colBegin, colEnd, region.get(), stride);
    FillPatch(region.get(), stride, rowBegin, colBegin, part, window, patch);
    return true;
}

AlignStatus AlignFace(const std::uint8_t* landmarkList, std::size_t listBytes, const cv::Mat& image,
                      int mirror, std::vector<cv::Mat>* patches)
{
    std::vector<LandmarkEntry> table;
    if (!face::ReadLandmarkList(landmarkList, listBytes, &table))
        return AlignStatus::BadLandmarkList;
    if (image.empty() || image.type() != CV_8UC3 || image.dims != 2 || image.cols < 2 || image.rows < 2)
        return AlignStatus::BadImage;
    if (table.size() != static_cast<std::size_t>(kPointCount))
        return AlignStatus::BadLandmarkList;
    std::qsort(table.data(), table.size(), sizeof(LandmarkEntry), CompareLandmarkId);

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
