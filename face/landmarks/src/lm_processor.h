#pragma once

// The three networks of one landmark engine and the mean face of the landmark network.

#include "qjcaffe.pb.h"
#include "qjcore/net.h"

#include <memory>
#include <opencv2/core/mat.hpp>
#include <string>

namespace quillet::landmarks {

inline constexpr int kCropSide = 120;   // the landmark network's input side
inline constexpr int kQualitySide = 55; // the point-score network's input side
inline constexpr int kOutputValues = 50; // the landmark network's points, the pose network's input

// Where one engine's model data lies: a resource package holding the landmark network, its
// weights and its mean face, and the files of the point-score and head-pose networks.
struct ModelPaths {
    std::string packagePath;
    std::string ptscoreDefinitionPath;
    std::string ptscoreWeightsPath;
    std::string poseDefinitionPath;
    std::string poseWeightsPath;
};

// The parsed model data. Read once, it builds any number of engines, each with networks of
// its own.
struct LandmarkModels {
    qjcaffe::NetParameter landmarkDefinition;
    qjcaffe::NetParameter landmarkWeights;
    qjcaffe::NetParameter ptscoreDefinition;
    qjcaffe::NetParameter ptscoreWeights;
    qjcaffe::NetParameter poseDefinition;
    qjcaffe::NetParameter poseWeights;
    cv::Mat meanFace; // float, at least 3 x 120 x 120 values

    // Reads every file; false with an error text when one cannot be read or parsed.
    static bool read(const ModelPaths& paths, LandmarkModels* models, std::string* error);
};

class LmProcessor {
public:
    static std::unique_ptr<LmProcessor> create(const LandmarkModels& models, std::string* error);

    // 3 x height x width planar values (blue, green, red planes): the first 50 outputs.
    bool predictLandmarks(const float* planes, int width, int height, float* out, std::string* error);
    // 3 x 55 x 55 planar values 0..255: the point score.
    bool predictPointScore(const float* planes, float* score, std::string* error);
    // The landmark network's 50 outputs (25 x, then 25 y, in crop units): three angles in
    // radians. The pose comes from the points of the landmark run, not from a second pass over
    // the crop.
    bool predictPose(const float* points, float* out, std::string* error);

private:
    LmProcessor() = default;

    std::unique_ptr<net::Net> m_landmarkNet;
    std::unique_ptr<net::Net> m_ptscoreNet;
    std::unique_ptr<net::Net> m_poseNet;
    cv::Mat m_meanFace;
};

} // namespace quillet::landmarks
