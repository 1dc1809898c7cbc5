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
constexpr std::size_t kKeptPlaneValues = std::size_t{3} * 1920 * 1080;

// The area used for ordering; a box with coordinates that are no numbers sorts last, so that
// the order stays a strict weak one.
float SortArea(const DetectionBox& box)
{
    const float area = (box.x2 - box.x1) * (box.y2 - box.y1);
    return std::isnan(area) ? -std::numeric_limits<float>::infinity() : area;
}

// One look at the image at the plan's size: the rectangles found, or a DetectResult.
int DetectAt(FaceDetector& detector, const std::uint8_t* image, int width, int height, const ShrinkPlan& plan,
             float scoreThreshold, int maxFaces, std::vector<FaceRect>* rects, std::vector<float>* scores)
{
    std::vector<DetectionBox> boxes;
    try {
        std::string error;
        if (!detector.detect(image, width, height, plan, &boxes, &error)) {
            QJ_LOG(Error) << "face detection failed at " << plan.width << " x " << plan.height << ": " << error;
            return kDetectEngineFailed;
        }
        *rects = SelectFaceRects(boxes, plan.scale, width, height, scoreThreshold, maxFaces, scores);
    } catch (const std::bad_alloc&) {
        QJ_LOG(Error) << "face detection ran out of memory at " << plan.width << " x " << plan.height;
        return kDetectEngineFailed;
    }
    return static_cast<int>(rects->size());
}

} // namespace

FaceDetector::FaceDetector(std::unique_ptr<quillet::net::Net> net) : m_net(std::move(net)) {}

FaceDetector::~FaceDetector() = default;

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
    std::unique_ptr<quillet::net::Net> net =
        quillet::net::Net::fromFiles(paths.modelPath, paths.weightsPath, error);
    if (!net)
        return nullptr;
    return std::unique_ptr<FaceDetector>(new FaceDetector(std::move(net)));
}

bool FaceDetector::detect(float* planes, int width, int height, std::vector<DetectionBox>* boxes,
                          std::string* error)
{
    const cv::Mat input = quillet::net::PlanarBlob(planes, 1, 3, height, width);
    cv::Mat out;
    if (!m_net->forward(input, "detection_out", 0, &out, error))
        return false;
    if (out.dims != 4 || out.size[3] < kRowLength) {
        *error = "detection_out is not a list of rows of 7 values";
        return false;
    }
    const int rows = out.size[2];
    const int rowLength = out.size[3];
    const float* data = out.ptr<float>();
    boxes->clear();
    boxes->reserve(static_cast<std::size_t>(rows));
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    for (int r = 0; r < rows; ++r) {
        const float* row = data + static_cast<std::ptrdiff_t>(r) * rowLength;
        boxes->push_back({row[3] * w, row[4] * h, row[5] * w, row[6] * h, row[2]});
    }
    return true;
}

bool FaceDetector::detect(const std::uint8_t* image, int width, int height, const ShrinkPlan& plan,
                          std::vector<DetectionBox>* boxes, std::string* error)
{
    const std::size_t pixels = static_cast<std::size_t>(plan.width) * static_cast<std::size_t>(plan.height);
    m_planes.resize(3 * pixels);
    if (plan.scale != 1.f)
        m_shrinker.toPlanes(image, width, height, m_planes.data(), plan.width, plan.height, kMeans);
    else
        BgrToPlanes(image, pixels, m_planes.data(), kMeans);
    const bool done = detect(m_planes.data(), plan.width, plan.height, boxes, error);
    // Planes up to a full-HD frame's are kept for the next call; a larger image's are not held
    // for the life of the channel.
    if (m_planes.size() > kKeptPlaneValues) {
        m_planes.clear();
        m_planes.shrink_to_fit();
    }
    return done;
}

ShrinkPlan PlanShrink(int width, int height, int sampleSize)
{
    float scale = 1.f;
    if (sampleSize > 0) {
        const float rw = static_cast<float>(width) / static_cast<float>(sampleSize);
        const float rh = static_cast<float>(height) / static_cast<float>(sampleSize);
        if (rw > 1.f || rh > 1.f)
            scale = std::max(rw, rh);
    }
    if (scale == 1.f)
        return {scale, width, height};
    // The width is kept a multiple of 4.
    const int newWidth = 4 * static_cast<int>(static_cast<float>(width) / scale * 0.25f);
    const int newHeight = static_cast<int>(static_cast<float>(height) / scale);
    return {scale, newWidth, newHeight};
}

std::vector<ShrinkPlan> PlanDetection(int width, int height, int sampleSize)
{
    const ShrinkPlan shrink = PlanShrink(width, height, sampleSize);
    const int longer = std::max(width, height);
    if (shrink.scale != 1.f || longer >= kSmallImageSides[0])
        return {shrink};
    std::vector<ShrinkPlan> plans;
    for (int side : kSmallImageSides) {
        if (sampleSize > 0)
            side = std::min(side, sampleSize);
        if (side <= longer)
            continue;
        // Both sides grow by side / longer, rounded to whole pixels.
        auto grow = [&](int n) { return static_cast<int>((static_cast<long long>(n) * side + longer / 2) / longer); };
        const ShrinkPlan plan{static_cast<float>(longer) / static_cast<float>(side), grow(width), grow(height)};
        const bool tried = std::any_of(plans.begin(), plans.end(), [&](const ShrinkPlan& p) {
            return p.width == plan.width && p.height == plan.height;
        });
        if (!tried)
            plans.push_back(plan);
    }
    if (plans.empty())
        plans.push_back(shrink); // a sample size no larger than the image
    return plans;
}

void SortDetectionBoxesByArea(std::vector<DetectionBox>& boxes)
{
    std::sort(boxes.begin(), boxes.end(),
              [](const DetectionBox& a, const DetectionBox& b) { return SortArea(a) > SortArea(b); });
}

std::vector<FaceRect> SelectFaceRects(std::vector<DetectionBox>& boxes, float scale, int width,
                                      int height, float scoreThreshold, int maxFaces, std::vector<float>* scores)
{
    if (scores != nullptr)
        scores->clear();
    SortDetectionBoxesByArea(boxes);
    const float lastColumn = static_cast<float>(width - 1);
    const float lastRow = static_cast<float>(height - 1);
    auto back = [scale](float v) { return std::trunc(std::trunc(v + 0.5f) * scale); };
    std::vector<FaceRect> rects;
    for (const DetectionBox& box : boxes) {
        if (static_cast<int>(rects.size()) >= maxFaces)
            break;
        if (!(box.score > scoreThreshold))
            continue;
        float left = back(box.x1);
        float top = back(box.y1);
        float right = back(box.x2);
        float bottom = back(box.y2);
        if (left < 0.f)
            left = 0.f;
        if (top < 0.f)
            top = 0.f;
        if (right > lastColumn)
            right = lastColumn;
        if (bottom > lastRow)
            bottom = lastRow;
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
    if (std::min(width, height) < kMinimumSide)
        return 0;
    const std::vector<ShrinkPlan> plans = PlanDetection(width, height, sampleSize);
    if (plans.front().width < 1 || plans.front().height < 1)
        return kDetectShrinksToNothing;
    int found = 0;
    for (const ShrinkPlan& plan : plans) {
        found = DetectAt(detector, image, width, height, plan, scoreThreshold, maxFaces, rects, scores);
        if (found != 0)
            break;
    }
    return found;
}

} // namespace quillet::detect
