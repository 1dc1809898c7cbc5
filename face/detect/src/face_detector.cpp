/*
 * Runs a detector network whose detection_out layer gives rows of seven values, on a BGR image
 * placed into a square of planes, and turns the boxes into face rectangles. DetectFaceBoxes first
 * looks at the whole image letterboxed into the network's square, then at overlapping
 * network-sized windows of the larger squares from WindowedSides. It maps every box back to image
 * pixels, merges them by overlap suppression and picks rectangles largest first.
 * FaceDetector::place stores the placement and planes that detectWindow reads, so place must come
 * before the windows cut from them; trim then frees oversized buffers.
 */
#include "face_detector.h"

#include "image_resize.h"
#include "qjcaffe.pb.h"
#include "qjcore/logging.h"
#include "qjcore/net.h"
#include "qjcore/proto_io.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace quillet::detect {

namespace {

constexpr int kMinimumSide = 50;
constexpr float kMeans[3] = {104.f, 117.f, 123.f}; // blue, green, red
constexpr int kRowLength = 7; // image id, label, score, xmin, ymin, xmax, ymax
// 6,220,800 floats, three planes of 1920 x 1080: trim frees buffers above this and keeps smaller
// ones for reuse.
constexpr std::size_t kKeptPlaneValues = std::size_t{3} * 1920 * 1080;
// As the network suppresses overlaps within one look.
constexpr float kMergeOverlap = 0.3f;
// How near a window's inner edge a box may reach, in window pixels.
constexpr float kWindowEdge = 2.f;
// The largest square input a detector may declare: the planes of a look are sized from it.
constexpr int kMaxNetworkSide = 2048;

// The area used for ordering; a box with coordinates that are no numbers sorts last, so that
// the order stays a strict weak one.
float SortArea(const DetectionBox& box)
{
    const float area = (box.x2 - box.x1) * (box.y2 - box.y1);
    return std::isnan(area) ? -std::numeric_limits<float>::infinity() : area;
}

// Intersection over union: squares 0..10 and 5..15 share 25 of 175, giving about 0.14. No positive
// intersection, or a union that is not positive, gives 0.
float Overlap(const DetectionBox& a, const DetectionBox& b)
{
    const float w = std::min(a.x2, b.x2) - std::max(a.x1, b.x1);
    const float h = std::min(a.y2, b.y2) - std::max(a.y1, b.y1);
    if (!(w > 0.f && h > 0.f))
        return 0.f;
    const float common = w * h;
    const float all = (a.x2 - a.x1) * (a.y2 - a.y1) + (b.x2 - b.x1) * (b.y2 - b.y1) - common;
    return all > 0.f ? common / all : 0.f;
}

// The side of the square input the definition declares (1 x 3 x N x N), or 0.
int DeclaredSquareSide(const qjcaffe::NetParameter& definition)
{
    std::vector<std::int64_t> dims;
    // input_shape wins over input_dim, and the first dimension is not checked, so 1 x 3 x 300 x
    // 300 and 2 x 3 x 300 x 300 both give 300.
    if (definition.input_shape_size() > 0)
        dims.assign(definition.input_shape(0).dim().begin(), definition.input_shape(0).dim().end());
    else
        dims.assign(definition.input_dim().begin(), definition.input_dim().end());
    if (dims.size() != 4 || dims[1] != 3 || dims[2] != dims[3] || dims[2] < 1 || dims[2] > kMaxNetworkSide)
        return 0;
    return static_cast<int>(dims[2]);
}

} // namespace

Placement PlaceImage(int width, int height, double canvas, int side)
{
    // Scales the image so that the canvas length fills side pixels, then centres it. On canvas 640
    // into 128, a 640 x 480 image becomes 128 x 96 at left 0, top 16; on canvas 1280 it becomes 64
    // x 48 at left 32, top 40. Each side is rounded and kept within 1 .. side.
    const double scale = side / canvas;
    const auto fit = [&](int n) {
        return static_cast<int>(std::clamp(std::lround(n * scale), 1L, static_cast<long>(side)));
    };
    const int w = fit(width);
    const int h = fit(height);
    return {side, (side - w) / 2, (side - h) / 2, w, h};
}

FaceDetector::FaceDetector(std::unique_ptr<quillet::net::Net> net, int side) : m_net(std::move(net)), m_side(side) {}

FaceDetector::~FaceDetector() = default;

// `error` must point to a string, because it is written directly when the declared input is
// refused. The side fixed here sets the square that every later look uses.
std::unique_ptr<FaceDetector> FaceDetector::create(const ModelPaths& paths, std::string* error)
{
    if (!paths.meanPath.empty()) {
        // Read only to refuse a broken file; the detection subtracts fixed means instead.
        qjcaffe::BlobProto meanBlob;
        cv::Mat mean;
        if (!quillet::net::ReadBinaryProtoFile(paths.meanPath, &meanBlob, error) ||
            !quillet::net::BlobToMat(meanBlob, &mean, error))
            return nullptr;
    }
    qjcaffe::NetParameter definition;
    qjcaffe::NetParameter weights;
    if (!quillet::net::ReadNetDefinitionFile(paths.modelPath, &definition, error) ||
        !quillet::net::ReadWeightsFile(paths.weightsPath, &weights, error))
        return nullptr;
    const int side = DeclaredSquareSide(definition);
    if (side == 0) {
        *error = paths.modelPath + " declares no square input of three planes (1 x 3 x N x N)";
        return nullptr;
    }
    std::unique_ptr<quillet::net::Net> net = quillet::net::Net::create(definition, weights, error);
    if (!net)
        return nullptr;
    return std::unique_ptr<FaceDetector>(new FaceDetector(std::move(net), side));
}

bool FaceDetector::detect(float* planes, std::vector<DetectionBox>* boxes, std::string* error)
{
    const cv::Mat input = quillet::net::PlanarBlob(planes, 1, 3, m_side, m_side);
    cv::Mat out;
    if (!m_net->forward(input, "detection_out", 0, &out, error))
        return false;
    // Extra values past seven in a row are ignored, and the image id and label columns are not
    // read.
    if (out.dims != 4 || out.size[3] < kRowLength) {
        *error = "detection_out is not a list of rows of 7 values";
        return false;
    }
    const int rows = out.size[2];
    const int rowLength = out.size[3];
    const float* data = out.ptr<float>();
    boxes->clear();
    boxes->reserve(static_cast<std::size_t>(rows));
    const float s = static_cast<float>(m_side);
    for (int r = 0; r < rows; ++r) {
        const float* row = data + static_cast<std::ptrdiff_t>(r) * rowLength;
        // Coordinates are multiplied by the network side, so an x of 0.25 in a 128 network gives
        // 32 window pixels.
        boxes->push_back({row[3] * s, row[4] * s, row[5] * s, row[6] * s, row[2]});
    }
    return true;
}

void FaceDetector::place(const std::uint8_t* image, int width, int height, const Placement& placement)
{
    m_placement = placement;
    const std::size_t side = static_cast<std::size_t>(placement.side);
    const std::size_t w = static_cast<std::size_t>(placement.width);
    const std::size_t h = static_cast<std::size_t>(placement.height);
    m_image.resize(3 * w * h);
    // An image already at the placement size is only converted; otherwise m_shrinker resizes while
    // converting. Both are given kMeans.
    if (placement.width == width && placement.height == height)
        BgrToPlanes(image, w * h, m_image.data(), kMeans);
    else
        m_shrinker.toPlanes(image, width, height, m_image.data(), placement.width, placement.height, kMeans);
    m_placed.resize(3 * side * side);
    for (std::size_t c = 0; c < 3; ++c) {
        float* plane = m_placed.data() + c * side * side;
        // Around the image the detector's mean colour, nothing to the network.
        std::fill(plane, plane + side * side, 0.f);
        const float* from = m_image.data() + c * w * h;
        for (std::size_t y = 0; y < h; ++y)
            std::memcpy(plane + (y + static_cast<std::size_t>(placement.top)) * side + static_cast<std::size_t>(placement.left),
                        from + y * w, w * sizeof(float));
    }
}

bool FaceDetector::detectWindow(int x, int y, int width, int height, std::vector<DetectionBox>* boxes,
                                std::string* error)
{
    const std::size_t n = static_cast<std::size_t>(m_side);
    const std::size_t side = static_cast<std::size_t>(m_placement.side);
    float* input = m_placed.data();
    // When the placed square is the network's own size, it is the input as it is. Otherwise an n x
    // n window at (x, y) is copied out of each plane, which needs x + n and y + n within the
    // square.
    if (side != n) {
        m_window.resize(3 * n * n);
        for (std::size_t c = 0; c < 3; ++c)
            for (std::size_t row = 0; row < n; ++row)
                std::memcpy(m_window.data() + (c * n + row) * n,
                            m_placed.data() + c * side * side + (row + static_cast<std::size_t>(y)) * side +
                                static_cast<std::size_t>(x),
                            n * sizeof(float));
        input = m_window.data();
    }
    if (!detect(input, &m_found, error))
        return false;
    // A box reaching to a window's edge inside the square is a face the window cuts: a window
    // beside it, or a coarser look, sees that face whole.
    const float last = static_cast<float>(m_side) - kWindowEdge;
    const bool innerLeft = x > 0, innerTop = y > 0;
    const bool innerRight = x + m_side < m_placement.side, innerBottom = y + m_side < m_placement.side;
    // Window pixels -> pixels of the square -> the image's pixels.
    const float sx = static_cast<float>(width) / static_cast<float>(m_placement.width);
    const float sy = static_cast<float>(height) / static_cast<float>(m_placement.height);
    // Take a 640 x 480 image placed at 512 x 384, top 64. In the window at x 64, y 0, a box x1 of
    // 10 maps to (10 + 64) x 1.25 = 92.5, and a y1 of 80 maps to (80 - 64) x 1.25 = 20.
    const float ox = static_cast<float>(x - m_placement.left);
    const float oy = static_cast<float>(y - m_placement.top);
    for (const DetectionBox& b : m_found) {
        if ((innerLeft && b.x1 < kWindowEdge) || (innerTop && b.y1 < kWindowEdge) || (innerRight && b.x2 > last) ||
            (innerBottom && b.y2 > last))
            continue;
        boxes->push_back({(b.x1 + ox) * sx, (b.y1 + oy) * sy, (b.x2 + ox) * sx, (b.y2 + oy) * sy, b.score});
    }
    return true;
}

void FaceDetector::trim()
{
    if (m_placed.size() > kKeptPlaneValues) {
        m_placed.clear();
        m_placed.shrink_to_fit();
    }
    if (m_image.size() > kKeptPlaneValues) {
        m_image.clear();
        m_image.shrink_to_fit();
    }
}

std::vector<int> WindowedSides(int width, int height, int sampleSize, int networkSide)
{
    // A positive sampleSize no larger than the network adds no windows. Otherwise sides start at
    // the clamped size and halve while above the network side: sampleSize 512 on a 1000-pixel
    // image with a 128 network gives 512 and 256.
    if (sampleSize > 0 && sampleSize <= networkSide)
        return {};
    const int longer = std::max(width, height);
    int side = sampleSize > 0 ? std::min({sampleSize, longer, kMaxWindowedSide}) : std::min(longer, kOwnSizeWindowedSide);
    std::vector<int> sides;
    for (; side > networkSide; side /= 2)
        sides.push_back(side);
    return sides;
}

std::vector<int> WindowOrigins(int side, int window)
{
    std::vector<int> origins;
    // Windows step by half their size, and a last one sits flush with the far edge: side 512 and
    // window 128 give 0, 64, ..., 320 and 384, seven origins. A window not smaller than the side
    // gives only 0.
    const int step = std::max(window / 2, 1);
    for (int origin = 0; origin + window < side; origin += step)
        origins.push_back(origin);
    origins.push_back(std::max(side - window, 0));
    return origins;
}

void SortDetectionBoxesByArea(std::vector<DetectionBox>& boxes)
{
    std::sort(boxes.begin(), boxes.end(),
              [](const DetectionBox& a, const DetectionBox& b) { return SortArea(a) > SortArea(b); });
}

void SuppressOverlaps(std::vector<DetectionBox>& boxes, float overlap)
{
    // Keeps the highest score first, with a stable sort so that equal scores keep their order. A
    // box is dropped when its overlap with any box already kept exceeds the given value.
    std::stable_sort(boxes.begin(), boxes.end(),
                     [](const DetectionBox& a, const DetectionBox& b) { return a.score > b.score; });
    std::vector<DetectionBox> kept;
    for (const DetectionBox& box : boxes) {
        const bool seen = std::any_of(kept.begin(), kept.end(),
                                      [&](const DetectionBox& k) { return Overlap(box, k) > overlap; });
        if (!seen)
            kept.push_back(box);
    }
    boxes = std::move(kept);
}

std::vector<FaceRect> SelectFaceRects(std::vector<DetectionBox>& boxes, int width, int height, float scoreThreshold,
                                      int maxFaces, std::vector<float>* scores)
{
    if (scores != nullptr)
        scores->clear();
    SortDetectionBoxesByArea(boxes);
    const float lastColumn = static_cast<float>(width - 1);
    const float lastRow = static_cast<float>(height - 1);
    auto whole = [](float v) { return std::trunc(v + 0.5f); };
    std::vector<FaceRect> rects;
    for (const DetectionBox& box : boxes) {
        // maxFaces counts kept rectangles after the area sort, so the largest qualifying boxes are
        // the ones kept.
        if (static_cast<int>(rects.size()) >= maxFaces)
            break;
        // Written as a negation so that a NaN score is skipped; the score must be strictly above
        // the threshold.
        if (!(box.score > scoreThreshold))
            continue;
        // Each edge is rounded half up, then clamped: an x1 of -3.4 becomes trunc(-2.9) = -2, then
        // 0, and an x2 of 700.2 in a 640-wide image becomes 639.
        const float left = std::max(whole(box.x1), 0.f);
        const float top = std::max(whole(box.y1), 0.f);
        const float right = std::min(whole(box.x2), lastColumn);
        const float bottom = std::min(whole(box.y2), lastRow);
        // Wholly outside the image (or not a number): no face of this image.
        if (!(left <= right && top <= bottom))
            continue;
        rects.push_back({static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                         static_cast<std::int32_t>(right), static_cast<std::int32_t>(bottom)});
        if (scores != nullptr)
            scores->push_back(box.score);
    }
    return rects;
}

int DetectFaceBoxes(FaceDetector& detector, const std::uint8_t* image, int width, int height,
                    float scoreThreshold, int sampleSize, int maxFaces, std::vector<FaceRect>* rects,
                    std::vector<float>* scores)
{
    rects->clear();
    if (scores != nullptr)
        scores->clear();
    // Images with a side below 50 pixels give 0 faces without running the network.
    if (std::min(width, height) < kMinimumSide)
        return 0;
    const int n = detector.inputSide();
    const double longer = std::max(width, height);
    std::vector<DetectionBox> boxes;
    std::string error;
    bool done = false;
    try {
        const auto lookWhole = [&](double canvas) {
            detector.place(image, width, height, PlaceImage(width, height, canvas, n));
            return detector.detectWindow(0, 0, width, height, &boxes, &error);
        };
        // Once done is false, every later window is skipped and the failure is reported below.
        done = lookWhole(longer);
        for (const int side : WindowedSides(width, height, sampleSize, n)) {
            const Placement placement = PlaceImage(width, height, longer, side);
            detector.place(image, width, height, placement);
            const std::vector<int> origins = WindowOrigins(side, n);
            for (const int y : origins)
                for (const int x : origins) {
                    // A window of border only holds no face.
                    const bool onImage = x < placement.left + placement.width && x + n > placement.left &&
                                         y < placement.top + placement.height && y + n > placement.top;
                    if (done && onImage)
                        done = detector.detectWindow(x, y, width, height, &boxes, &error);
                }
        }
        if (done) {
            SuppressOverlaps(boxes, kMergeOverlap);
            *rects = SelectFaceRects(boxes, width, height, scoreThreshold, maxFaces, scores);
        }
        // When nothing is selected, the whole image is looked at again on a canvas twice its
        // longer side, so it fills half the square and large faces shrink. These boxes go to
        // selection without suppression.
        if (done && rects->empty()) {
            boxes.clear();
            done = lookWhole(2 * longer);
            if (done)
                *rects = SelectFaceRects(boxes, width, height, scoreThreshold, maxFaces, scores);
        }
        detector.trim();
    } catch (const std::bad_alloc&) {
        detector.trim();
        error = "out of memory";
        done = false;
    }
    // On failure both outputs are emptied before kDetectEngineFailed is returned.
    if (!done) {
        QJ_LOG(Error) << "face detection failed on a " << width << " x " << height << " image: " << error;
        rects->clear();
        if (scores != nullptr)
            scores->clear();
        return kDetectEngineFailed;
    }
    return static_cast<int>(rects->size());
}

} // namespace quillet::detect
