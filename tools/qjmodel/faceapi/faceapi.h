#pragma once

// The trained networks of the npm package @vladmandic/face-api (weights only; their structure is
// the package's JavaScript, rebuilt here) as Caffe networks with the interfaces of the face
// libraries:
//   landmarks  the 68-point net; data 1 x 3 x S x S, the calibrated face crop minus the mean face
//              written beside it -> fc_para: x of the 25 library points, then y, as fractions of
//              the crop
//   pose       a model face fitted to the landmark network's points; data 1 x 50 x 1 x 1, its
//              fc_para -> fc_para: pitch, yaw, roll in radians (our HeadPose layer)
//   feature    the recognition ResNet; data N x 3 x S x S, the aligned patch as (v - 127.5) / 128
//              planar B, G, R -> L2: N x 256 x 1 x 1 of unit length (128 values, then zeros)

#include "caffe_builder.h"
#include "faceapi/weights.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace qjmodel::faceapi {

// The weights manifests of the two networks in the package's model folder.
inline constexpr const char* kLandmarkModel = "face_landmark_68_model";
inline constexpr const char* kRecognitionModel = "face_recognition_model";

struct LandmarkOptions {
    int inputSize = 120; // side of the crop the library gives
    // The 68-point net's own 112-pixel frame as the window [x, x + scale] x [y, y + scale] of the
    // crop (fractions of its side). The default fits the package's frame to the library's
    // calibrated crop.
    double scale = 1.102;
    double x = -0.058;
    double y = -0.197;
};

struct RecognitionOptions {
    int inputSize = 120; // side of the aligned patch the library gives
    // Where the net's 150-pixel chip lies over the patch: chip pixel = scale * patch pixel +
    // (x, y). The default puts the eyes and mouth of the library's patch where the package's own
    // chips have them; chip pixels off the patch take the mean colour.
    double chipScale = 1.32;
    double chipX = -6.6;
    double chipY = -36.5;
    // Empty, or 128 values subtracted from the descriptor before it is normalised.
    std::vector<float> meanDescriptor;
};

// Each builder reads the tensors it needs from `weights` (the pose needs none: it is a fit to the
// landmark network's points) and returns false with an error text when one is missing or of
// another shape.
bool BuildLandmarks(const WeightMap& weights, const LandmarkOptions& options, Network* net, std::string* error);
bool BuildPose(Network* net, std::string* error);
bool BuildRecognition(const WeightMap& weights, const RecognitionOptions& options, Network* net,
                      std::string* error);

// The 25 library points (in landmark id order 0, 1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 43, 44,
// 45, 200, 221, 222, 223, 225, 226, 227, 300, 302, 314) as weighted sums of the 68 points of
// the package's net (0-based, in its order).
using PointWeights = std::vector<std::pair<int, double>>;
const std::vector<PointWeights>& LandmarkSelection();

// The model face the pose network fits: the 25 library points (x right, y down, z towards the
// camera) of an average face. A generic face, so the angles are estimates.
const std::vector<std::array<double, 3>>& ModelFace();

// The mean colour, R, G, B, that the package subtracts before its landmark and recognition nets.
inline constexpr float kPackageMeanRgb[3] = {122.782f, 117.001f, 104.298f};

} // namespace qjmodel::faceapi
