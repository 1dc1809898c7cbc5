// One landmark call from face rectangle to points, pose and quality.

#include "caffe_landmarker.h"

#include "face_crop.h"
#include "qjalign/alignment.h"

#include <opencv2/imgproc.hpp>

namespace quillet::landmarks {

namespace {

// Converts a pose output from radians to degrees; 0.5 gives about 28.65.
float Degrees(float radians)
{
    return radians * 180.0f / 3.1415927f;
}

// Interleaved 8-bit pixels as three planes of floats (first, second, third byte).
void ToPlanes(const std::uint8_t* pixels, std::size_t count, float* planes)
{
    // Pixel k's three bytes go to index k of each plane; for two pixels a0 b0 c0 a1 b1 c1 the
    // result is a0 a1 b0 b1 c0 c1, so planes must hold 3 x count floats.
    for (std::size_t k = 0; k < count; ++k) {
        planes[k] = pixels[3 * k];
        planes[count + k] = pixels[3 * k + 1];
        planes[2 * count + k] = pixels[3 * k + 2];
    }
}

} // namespace

CaffeLandmarker::CaffeLandmarker(std::unique_ptr<LmProcessor> processor) : m_processor(std::move(processor)) {}

// Null when the processor cannot be built, with error passed on to LmProcessor::create; the
// constructor is private, so this is the only way to get an engine.
std::unique_ptr<CaffeLandmarker> CaffeLandmarker::create(const LandmarkModels& models, std::string* error)
{
    std::unique_ptr<LmProcessor> processor = LmProcessor::create(models, error);
    if (!processor)
        return nullptr;
    return std::unique_ptr<CaffeLandmarker>(new CaffeLandmarker(std::move(processor)));
}

// Shared first half of both public calls: the calibrated crop is resized to kCropSide squared,
// turned into planes and run through the landmark network, whose outputs stay in fc for the pose
// step.
LandmarkStatus CaffeLandmarker::locate(const std::uint8_t* image, int width, int height, const align::FaceBox& box,
                                       align::LandmarkResult& result, float* fc)
{
    cv::Rect crop;
    if (!CropRectangle(CalibrateFaceBox(box, width, height), &crop))
        return LandmarkStatus::NoCrop;

    // Wraps the caller's buffer without copying it; the step of 3 x width bytes assumes unpadded
    // rows, and the pixels are only read.
    const cv::Mat view(height, width, CV_8UC3, const_cast<std::uint8_t*>(image), std::size_t(3) * width);
    cv::Mat resized;
    cv::resize(view(crop), resized, cv::Size(kCropSide, kCropSide), 0, 0, cv::INTER_LINEAR);
    std::vector<float> planes(std::size_t(3) * kCropSide * kCropSide);
    ToPlanes(resized.ptr<std::uint8_t>(), std::size_t(kCropSide) * kCropSide, planes.data());

    if (!m_processor->predictLandmarks(planes.data(), kCropSide, kCropSide, fc, nullptr))
        return LandmarkStatus::EngineFailed;

    result.left = box.left;
    result.right = box.right;
    result.top = box.top;
    result.bottom = box.bottom;
    result.score = box.score;
    // fc holds all x values, then all y values, as fractions of the crop, since fc x kCropSide x
    // sx equals fc x crop.width: with crop.x = 100, width 240 and fc 0.5 the point lands at x =
    // 220.
    const float sx = static_cast<float>(crop.width) / kCropSide;
    const float sy = static_cast<float>(crop.height) / kCropSide;
    for (int k = 0; k < align::kPointCount; ++k) {
        result.points[2 * k] = fc[k] * kCropSide * sx + static_cast<float>(crop.x);
        result.points[2 * k + 1] = fc[align::kPointCount + k] * kCropSide * sy + static_cast<float>(crop.y);
    }
    result.count = align::kPointCount;
    return LandmarkStatus::Done;
}

// fc lives on the stack for this call only, because process has no pose step that reads it
// afterwards.
LandmarkStatus CaffeLandmarker::process(const std::uint8_t* image, int width, int height, const align::FaceBox& box,
                                        align::LandmarkResult& result)
{
    float fc[kOutputValues];
    return locate(image, width, height, box, result, fc);
}

LandmarkStatus CaffeLandmarker::processWithPose(const std::uint8_t* image, int width, int height,
                                                const align::FaceBox& box, align::LandmarkResult& result,
                                                float& quality)
{
    float fc[kOutputValues];
    const LandmarkStatus located = locate(image, width, height, box, result, fc);
    if (located != LandmarkStatus::Done)
        return located;

    float pose[3];
    if (!m_processor->predictPose(fc, pose, nullptr))
        return LandmarkStatus::EngineFailed;
    // The network's three outputs are stored in reverse order.
    result.angles[0] = Degrees(pose[2]);
    result.angles[1] = Degrees(pose[1]);
    result.angles[2] = Degrees(pose[0]);

    constexpr std::size_t kPatchPixels = std::size_t(kQualitySide) * kQualitySide;
    std::vector<std::uint8_t> patch(kPatchPixels * 3);
    // The patch is cut from the full image using the points just mapped to image pixels, not from
    // the resized crop.
    if (!BuildQualityPatch(image, width, height, result.points, patch.data()))
        return LandmarkStatus::EngineFailed;
    std::vector<float> patchPlanes(kPatchPixels * 3);
    ToPlanes(patch.data(), kPatchPixels, patchPlanes.data());
    float score = 0.0f;
    if (!m_processor->predictPointScore(patchPlanes.data(), &score, nullptr))
        return LandmarkStatus::EngineFailed;
    // A score of 3 gives quality 0.7.
    quality = QualityFromScore(score);
    return LandmarkStatus::Done;
}

// Uses the quality part of the alignment's part table with a row step of 3 x width bytes.
bool BuildQualityPatch(const std::uint8_t* image, int width, int height, const float* points, std::uint8_t* patch)
{
    return align::BuildPartPatch(points, image, width, height, std::size_t(3) * width, align::kQualityPart, patch);
}

} // namespace quillet::landmarks
