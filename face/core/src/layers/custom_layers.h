#pragma once

// Layers that OpenCV's Caffe reader cannot set up, run by the engine itself. The rewrite step
// renames them and hands their parameters over as a small parameter blob, since OpenCV passes
// blobs of any layer through unchanged; HeadPose takes its model face from its weights.

#include <opencv2/core.hpp>
#include <string>

namespace quillet::net {

inline constexpr const char* kPadChannelType = "QjPadChannel";
inline constexpr const char* kInterpType = "QjInterp";
inline constexpr const char* kHeadPoseType = "QjHeadPose";

struct InterpParams {
    int height = 0;
    int width = 0;
    int zoomFactor = 1;
    int shrinkFactor = 1;
    int padBeg = 0;
    int padEnd = 0;
    bool hasHeight = false;
    bool hasWidth = false;
    bool hasZoom = false;
    bool hasShrink = false;

    cv::Mat encode() const;
    static bool decode(const cv::Mat& blob, InterpParams* params);
};

// The output size that Caffe's Interp gives for an input of inHeight x inWidth; false with an
// error text for parameters it rejects.
bool InterpOutputSize(const InterpParams& params, int inHeight, int inWidth, int* outHeight,
                      int* outWidth, std::string* error);

// Bilinear resize with aligned corners of `planes` planes, each read from the window of
// inHeight x inWidth that starts at (y0, x0) in a plane of planeHeight x planeWidth.
void InterpPlanes(const float* src, int planes, int y0, int x0, int inHeight, int inWidth,
                  int planeHeight, int planeWidth, float* dst, int outHeight, int outWidth);

cv::Mat EncodePadChannels(unsigned channels);

// The one input and the one output of a layer's forward pass, both continuous 32-bit floats; the
// output shares the engine's memory, so writing it writes the layer's result.
struct FloatInOut {
    cv::Mat in;
    cv::Mat out;
};
FloatInOut SingleFloatInOut(cv::InputArrayOfArrays inputs, cv::OutputArrayOfArrays outputs);

void RegisterCustomLayersOnce();

} // namespace quillet::net
