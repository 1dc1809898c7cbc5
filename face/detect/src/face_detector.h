#pragma once

// The face detector: one single-shot detector network, and the pipeline that turns a packed BGR
// image into face rectangles (shrink, mean subtraction, network pass, largest first, score test,
// back to the caller's pixels).

#include "image_resize.h"
#include "qjcore/network_model.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillet::net {
class Net;
}

namespace quillet::detect {

// The detector's files: a definition (text or binary form), the weights, and an optional mean
// blob, which is only checked; it reads no package.
using net::ModelPaths;

// A detection in pixels of the network input.
struct DetectionBox {
    float x1;
    float y1;
    float x2;
    float y2;
    float score;
};

struct FaceRect {
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;

    friend bool operator==(const FaceRect&, const FaceRect&) = default;
};

// How an image is brought to the size it is detected at.
struct ShrinkPlan {
    float scale; // image pixels per detection pixel; 1: detect at full size, below 1: enlarged
    int width;
    int height;
};

class FaceDetector {
public:
    // Null with an error text when a file cannot be read or the network cannot be built.
    static std::unique_ptr<FaceDetector> create(const ModelPaths& paths, std::string* error);
    ~FaceDetector();

    // Runs the network on three planes (blue, green, red) of width x height floats each and
    // returns every row of its "detection_out" blob in input pixels. False with an error text
    // when the pass fails. One caller at a time.
    bool detect(float* planes, int width, int height, std::vector<DetectionBox>* boxes,
                std::string* error);
    // The same for a packed BGR image of width x height pixels brought to the plan's size. The
    // planes and the shrink's buffers are kept for the next call: a detector that sees frames
    // of one size allocates none of them again (planes up to a full-HD frame's are kept).
    // Throws std::bad_alloc when memory runs out.
    bool detect(const std::uint8_t* image, int width, int height, const ShrinkPlan& plan,
                std::vector<DetectionBox>* boxes, std::string* error);

private:
    explicit FaceDetector(std::unique_ptr<quillet::net::Net> net);
    std::unique_ptr<quillet::net::Net> m_net;
    BgrShrinker m_shrinker;
    std::vector<float> m_planes;
};

// The longer side brought down to about sampleSize pixels (0: no limit); an image that fits
// already stays as it is.
ShrinkPlan PlanShrink(int width, int height, int sampleSize);

// A small image, whose longer side is below the first of these sizes, is enlarged to them in
// turn (never beyond a positive sampleSize) until one of them holds a face. The trained detector
// scores the large face of a small image, a chip photo of 102 x 126 say, around 0.5 at the
// image's own size; enlarged, most such faces score near 1, but which size suits a face swings
// from face to face (one scores 0.95 at 224, 0.6 at 256 and 0.9 at 288), so a face one size
// misses gets two more looks. Each look at these sizes costs a fraction of a look at 512.
inline constexpr int kSmallImageSides[] = {256, 224, 288};

// The sizes an image is detected at, in the order they are tried: PlanShrink's alone, or the
// enlargements of a small image.
std::vector<ShrinkPlan> PlanDetection(int width, int height, int sampleSize);

// Largest area first; boxes of equal area in no particular order.
void SortDetectionBoxesByArea(std::vector<DetectionBox>& boxes);

// Sorts the boxes by area, keeps those scoring above scoreThreshold, maps them back by `scale`
// into a width x height image and clamps them to it, until maxFaces are kept. A box that lies
// wholly outside the image, or with coordinates that are no numbers, is dropped. With `scores`,
// the score of each rectangle kept, in the same order.
std::vector<FaceRect> SelectFaceRects(std::vector<DetectionBox>& boxes, float scale, int width,
                                      int height, float scoreThreshold, int maxFaces,
                                      std::vector<float>* scores = nullptr);

enum DetectResult : int {
    kDetectShrinksToNothing = -1, // sampleSize would leave a side with no pixel
    kDetectEngineFailed = -2,     // the network pass failed, or memory ran out
};

// Finds up to maxFaces faces in a packed BGR image of width x height pixels into `rects`, at
// the sizes PlanDetection gives until one finds a face. Returns the number of rectangles (0
// when the shorter side is below 50) or a DetectResult.
// With `scores`, the score of each rectangle.
int DetectFaceBoxes(FaceDetector& detector, const std::uint8_t* image, int width, int height,
                    float scoreThreshold, int sampleSize, int maxFaces, std::vector<FaceRect>* rects,
                    std::vector<float>* scores = nullptr);

} // namespace quillet::detect
