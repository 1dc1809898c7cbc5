#pragma once

// The face detector: one single-shot detector network with a square input, and the pipeline that
// turns a packed BGR image into face rectangles. The image is letterboxed into the network's
// square (centred, the detector's mean colour around it) and looked at whole; a caller asking for small faces in a
// large image (a sample size above the network's side) has it looked at through overlapping
// windows of a pyramid of larger squares too. The faces of every look are merged, ordered largest
// first, tested against the score threshold and returned in the caller's pixels. An image in
// which no look finds a face is looked at once more centred in a canvas twice its size, where a
// face that fills it (a chip photo, a face close to the camera) has the margin the network knows.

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

// A detection: in pixels of the network input as the network gives it, in pixels of the
// caller's image once a look has mapped it back.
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

// Where an image lies in a square of planes: the image, centred in a square canvas of `canvas`
// pixels, brought to `side` x `side`; its own pixels fill the rectangle at (left, top) of
// width x height, the rest is the detector's mean colour (zero once the mean is subtracted).
struct Placement {
    int side;
    int left;
    int top;
    int width;
    int height;
};

// The placement of a width x height image centred in a canvas of `canvas` pixels (at least its
// longer side) brought to `side`; the image keeps at least one row and one column.
Placement PlaceImage(int width, int height, double canvas, int side);

class FaceDetector {
public:
    // Null with an error text when a file cannot be read, the network cannot be built, or its
    // definition declares no square three-channel input.
    static std::unique_ptr<FaceDetector> create(const ModelPaths& paths, std::string* error);
    ~FaceDetector();

    // The side of the square the network takes.
    int inputSide() const { return m_side; }

    // Runs the network on three planes (blue, green, red) of inputSide() x inputSide() floats,
    // means subtracted, and returns every row of its "detection_out" blob in input pixels. False
    // with an error text when the pass fails. One caller at a time.
    bool detect(float* planes, std::vector<DetectionBox>* boxes, std::string* error);

    // Places a packed BGR image of width x height pixels into square planes (kept in the
    // detector) as `placement` says. The planes, the shrink's buffers and the network's input are
    // kept for the next call, so a detector that sees frames of one size allocates none of them
    // again (planes larger than a full-HD frame's are given back after the looks). Throws
    // std::bad_alloc when memory runs out.
    void place(const std::uint8_t* image, int width, int height, const Placement& placement);
    // The planes of the last placement: three of side x side floats, means subtracted.
    const std::vector<float>& placedPlanes() const { return m_placed; }
    // Runs the network on the window of inputSide() pixels at (x, y) of the placed planes and
    // appends its boxes, mapped back to the pixels of the width x height image placed.
    bool detectWindow(int x, int y, int width, int height, std::vector<DetectionBox>* boxes, std::string* error);
    // Gives back placed planes larger than a full-HD frame's.
    void trim();

private:
    FaceDetector(std::unique_ptr<quillet::net::Net> net, int side);
    std::unique_ptr<quillet::net::Net> m_net;
    int m_side;
    Placement m_placement{};
    BgrShrinker m_shrinker;
    std::vector<float> m_image;  // the image brought to its rectangle's size
    std::vector<float> m_placed; // the placed square
    std::vector<float> m_window; // a window of it, the network's input
    std::vector<DetectionBox> m_found;
};

// The largest square an image is looked at through windows, in pixels of each side.
inline constexpr int kMaxWindowedSide = 2048;
// The same for sample size 0 (the image's own size): windows over a large photo at its full
// size cost seconds, so the default stays near a second however large the image.
inline constexpr int kOwnSizeWindowedSide = 1024;

// The sides of the squares an image is looked at through windows, largest first: none for a
// sample size up to the network's side; else the sample size, at most the longer side and
// kMaxWindowedSide (0: the longer side, at most kOwnSizeWindowedSide), then halved while above
// the network's side.
std::vector<int> WindowedSides(int width, int height, int sampleSize, int networkSide);

// The window origins along a square's side: every half window, the last one flush with the end.
std::vector<int> WindowOrigins(int side, int window);

// Largest area first; boxes of equal area in no particular order.
void SortDetectionBoxesByArea(std::vector<DetectionBox>& boxes);

// Of boxes overlapping by more than `overlap` (intersection over union), the best scoring one is
// kept: one face seen by several looks becomes one box.
void SuppressOverlaps(std::vector<DetectionBox>& boxes, float overlap);

// Sorts the boxes (in image pixels) by area, keeps those scoring above scoreThreshold, rounds
// them to whole pixels and clamps them to the width x height image, until maxFaces are kept. A
// box that lies wholly outside the image, or with coordinates that are no numbers, is dropped.
// With `scores`, the score of each rectangle kept, in the same order.
std::vector<FaceRect> SelectFaceRects(std::vector<DetectionBox>& boxes, int width, int height, float scoreThreshold,
                                      int maxFaces, std::vector<float>* scores = nullptr);

// The score a face must pass: the trained detector finds the faces of a station's views above it
// and none in images without a face (face/README.md gives the measurements).
inline constexpr float kScoreThreshold = 0.75f;

enum DetectResult : int {
    kDetectEngineFailed = -2, // the network pass failed, or memory ran out
};

// Finds up to maxFaces faces in a packed BGR image of width x height pixels into `rects`, with
// the looks described at the top of this file. Returns the number of rectangles (0 when the
// shorter side is below 50) or kDetectEngineFailed. With `scores`, the score of each rectangle.
int DetectFaceBoxes(FaceDetector& detector, const std::uint8_t* image, int width, int height,
                    float scoreThreshold, int sampleSize, int maxFaces, std::vector<FaceRect>* rects,
                    std::vector<float>* scores = nullptr);

} // namespace quillet::detect
