#pragma once

// A BlazeFace face detector of a TensorFlow Lite file (MediaPipe's short-range model) as a Caffe
// detector behind the detection library's interface, with standard layers only:
//   data 1 x 3 x S x S, planar B, G, R minus (104, 117, 123)
//     -> a 1 x 1 convolution to the model's R, G, B in [-1, 1]
//     -> the model's body, operator by operator
//     -> per head: the regressor convolution turned into the corner offsets of each anchor's box
//        (xmin, ymin, xmax, ymax relative to the input) in the options' frame, the classifier
//        into (0, logit)
//     -> Sigmoid; PriorBox with one point prior per anchor at the anchor's centre, variance 1;
//        DetectionOutput with corner coding (box = centre + offsets), non-maximum suppression
//     -> detection_out: rows of 7, score in 2, box in 3..6 relative to the input.
// S is the model's own input side; the boxes are right for that size only.

#include "caffe_builder.h"
#include "tflite/model.h"

#include <string>

namespace qjmodel::blazeface {

// Where the box the network gives lies over the model's own box, in fractions of the model's
// box: its centre moved by (x, y) widths and heights, its sides scaled by (width, height).
struct BoxFrame {
    double x = 0;
    double y = 0;
    double width = 1;
    double height = 1;
};

// The frame the face libraries' face rectangle has: the model's box is tighter, square and a
// little lower; the landmark crop and the station's face crop were calibrated on this frame.
// The median relation of the two detectors' boxes on 208 station-like views (face/README.md).
inline constexpr BoxFrame kLibraryFaceFrame{-0.03, -0.075, 1.04, 1.14};

struct DetectorOptions {
    float confidenceThreshold = 0.5f; // rows below it are left out of detection_out
    float nmsThreshold = 0.3f;        // as the model's own pipeline suppresses overlaps
    int topK = 100;
    int keepTopK = 100;
    BoxFrame frame = kLibraryFaceFrame;
};

// The body's operators: CONV_2D, DEPTHWISE_CONV_2D (multiplier 1), ADD, RELU, RELU6, MAX_POOL_2D,
// PAD of channels at the end, and DEQUANTIZE of float16 weights. The outputs: a regressor tensor
// [1, N, 4 + 2k] (dx, dy, w, h and k keypoints, in input pixels from the anchor's centre) and a
// classifier tensor [1, N, 1] (the logit), each a RESHAPE, or a CONCATENATION of RESHAPEs, of
// linear convolutions over feature maps of H x W positions with A anchors each, N anchors in all,
// in the order position by position, anchor by anchor. False with an error text when the file
// holds another graph.
bool BuildDetector(const tflite::Model& model, const DetectorOptions& options, Network* net, std::string* error);

} // namespace qjmodel::blazeface
