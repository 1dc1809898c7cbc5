#pragma once

// Face alignment shared by the landmark library (55 x 55 quality patch, part 1) and the feature
// library (120 x 120 feature patch, part 33).
//
// A similarity (rotation, uniform scale, shift), fitted by least squares from four landmark
// positions onto four template points of a part, maps a 160 x 160 canvas onto the image; the
// canvas is filled by bilinear sampling; a square patch is then cut out of the canvas around
// template point 6 of the part. The templates are the mean face shape scaled per part.
//
// Canvas and patches keep the channel order of the source image (blue, green, red). Canvas
// coordinates are (x, y) = (column, row), row 0 at the top.

#include "qjcore/landmarks.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace quillet::align {

inline constexpr int kPointCount = face::kLandmarkCount;
inline constexpr int kPartCount = 35;
inline constexpr int kCanvasSize = 160;
inline constexpr std::size_t kCanvasBytes = std::size_t(kCanvasSize) * kCanvasSize * 3;
inline constexpr int kQualityPart = 1;  // the landmark library's 55 x 55 quality patch
inline constexpr int kFeaturePart = 33; // the feature library's 120 x 120 patch
inline constexpr int kCentrePoint = 6;  // every patch is centred on this template point

// The landmark ids in point order and the landmark table of a face record are the face
// libraries' own (qjcore/landmarks.h).
using face::kLandmarkIds;
using face::LandmarkEntry;
using face::LandmarkTable;

// The mean face shape in canvas coordinates, row k belonging to point k (id kept as a float).
struct MeanShapeRow {
    float id;
    float x;
    float y;
};
extern const std::array<MeanShapeRow, kPointCount> kMeanShape;

// One part: the mean shape scaled by scale / 50 about (80, 55), a square patch of patchSize
// pixels shifted down by scale x offsetFactor rows, and a border blanked on two sides.
struct PartRow {
    std::int32_t scale;
    std::int32_t patchSize;
    float offsetFactor;
    std::int32_t borderRows;
    std::int32_t borderCols;
};
extern const std::array<PartRow, kPartCount> kPartTable;

struct Point {
    float x;
    float y;
};

using PartTemplateTable = std::array<std::array<Point, kPointCount>, kPartCount>;

// Fills the templates of every part from the mean shape and the part scales.
void BuildPartTemplates(PartTemplateTable* templates);
// The process-wide templates, built on first use (safely from several threads) and read-only
// afterwards.
const PartTemplateTable& PartTemplates();

// Orders two LandmarkEntry records by id (1, -1 or 0), for qsort.
int CompareLandmarkId(const void* a, const void* b);

// The canvas point (x, y) maps to the image point (a x - b y + tx, b x + a y + ty).
struct Similarity {
    float a;
    float b;
    float tx;
    float ty;
};

// The four image points the fit uses, taken from 25 points in point order.
struct Anchors {
    Point left;   // mean of points 16 and 18 (left eye corners), onto template point 0
    Point right;  // mean of points 19 and 21 (right eye corners), onto template point 1
    Point nose;   // point 15, onto template point 15
    Point centre; // point 8, onto template point 8
};
// points: 50 floats x0, y0, ..., x24, y24.
Anchors AnchorsFromPoints(const float* points);

// The least-squares similarity mapping template points 0, 1, 15 and 8 of the part onto the
// anchors. The denominator depends on the template only, so the fit always exists.
Similarity EstimateSimilarity(int part, const Anchors& anchors);

// Fills a kCanvasBytes canvas by bilinear sampling of an 8-bit three-channel image whose rows
// lie rowStride bytes apart. Outside the image the first or last two columns and rows are
// extrapolated or blended by the fraction; values beyond 0..255 saturate. Returns false, with
// the canvas untouched, when the image is null or narrower or lower than 2 pixels.
bool WarpSimilarity(const std::uint8_t* image, int width, int height, std::size_t rowStride,
                    const Similarity& similarity, std::uint8_t* canvas);

// The side of the part's patch in pixels.
int PatchSize(int part);

// Fills patchSize x patchSize x 3 floats with the canvas pixels around centre (nearest pixel,
// clamped to the canvas), then blanks the part's border rows or, failing those, border columns.
void ExtractPartPatch(const std::uint8_t* canvas, Point centre, int part, float* patch);

// The whole alignment for one part from 25 points in point order: fit, warp, patch around
// template point 6, converted to bytes (patchSize x patchSize x 3, rows top to bottom). Returns
// false, with patch untouched, when the image cannot be sampled (see WarpSimilarity).
bool BuildPartPatch(const float* points, const std::uint8_t* image, int width, int height,
                    std::size_t rowStride, int part, std::uint8_t* patch);

enum class AlignStatus {
    Aligned,
    BadLandmarkList, // the list's count runs past its bytes, or it does not hold exactly 25
                     // landmarks once ids 240, 241, 315 and 316 are left out
    BadImage,        // not an 8-bit three-channel image of at least 2 x 2 pixels
};

// The feature alignment (part 33). landmarkList is in the LandmarkTable layout (int32 count,
// int32 reserved, count entries) within listBytes bytes, in image pixels and any order; entries
// with ids 240, 241, 315 or 316 are left out and the rest sorted by id. On success patches holds
// one 120 x 120 CV_8UC3 patch and, when mirror is 1, its left-right mirror image as a second one.
AlignStatus AlignFace(const std::uint8_t* landmarkList, std::size_t listBytes, const cv::Mat& image,
                      int mirror, std::vector<cv::Mat>* patches);
AlignStatus AlignFace(const LandmarkTable& landmarks, const cv::Mat& image, int mirror,
                      std::vector<cv::Mat>* patches);

} // namespace quillet::align
