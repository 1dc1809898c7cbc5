#pragma once

// The landmark engine of one channel: a face rectangle becomes a calibrated crop, the crop
// resized to 120 x 120 feeds the landmark network (25 points), whose points feed the head-pose
// network (three angles), and an aligned 55 x 55 patch feeds the point-score network (the
// quality).

#include "lm_processor.h"
#include "qjalign/landmark_result.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace quillet::landmarks {

enum class LandmarkStatus {
    Done,
    NoCrop,       // the face rectangle gives no crop inside the image
    EngineFailed, // a network could not run
};

class CaffeLandmarker {
public:
    // Builds the engine's own networks from parsed model data; null with an error text when a
    // network cannot be built.
    static std::unique_ptr<CaffeLandmarker> create(const LandmarkModels& models, std::string* error);

    // image: packed BGR, width x height pixels, rows of 3 x width bytes; width and height at
    // least 1. Fills the box copy, result.points (50 floats) and the count.
    LandmarkStatus process(const std::uint8_t* image, int width, int height, const align::FaceBox& box,
                           align::LandmarkResult& result);
    // As process, then the three pose angles in degrees and the quality. width and height at
    // least 2 (the quality patch samples 2 x 2 pixels).
    LandmarkStatus processWithPose(const std::uint8_t* image, int width, int height, const align::FaceBox& box,
                                   align::LandmarkResult& result, float& quality);

private:
    explicit CaffeLandmarker(std::unique_ptr<LmProcessor> processor);
    // The points, and the landmark network's outputs (kOutputValues, in crop units) that the pose
    // network reads.
    LandmarkStatus locate(const std::uint8_t* image, int width, int height, const align::FaceBox& box,
                          align::LandmarkResult& result, float* fc);

    std::unique_ptr<LmProcessor> m_processor;
};

// The 55 x 55 x 3 quality patch of an image (rows of 3 x width bytes) for 25 points in point
// order. False, with patch untouched, when the image is narrower or lower than 2 pixels.
bool BuildQualityPatch(const std::uint8_t* image, int width, int height, const float* points, std::uint8_t* patch);

} // namespace quillet::landmarks
