#pragma once

// The liveness networks. An AntiProcessor runs one classification network on a planar input and
// returns element 0 of its "prob" output (the probability of the class the network was trained
// to put first); an AntiModel prepares a face crop of its view for it.

#include "qjcore/network_model.h"

#include <memory>
#include <opencv2/core/mat.hpp>
#include <string>

namespace quillet::net {
class Net;
}

namespace quillet::live {

// The side of the square both networks take.
inline constexpr int kNetInputSide = 224;

// A network's definition and trained weights, read once from its files (net::ReadNetworkModel:
// the definition in text form from modelPath, the weights from weightsPath) so that every
// channel can be built from one reading.
using net::ModelPaths;
using net::NetworkModel;

class AntiProcessor {
public:
    // Null with an error text when the network cannot be built.
    static std::shared_ptr<AntiProcessor> create(const NetworkModel& model, std::string* error);
    ~AntiProcessor();

    // Runs the network on width x height x channels planar floats. The result is p, element 0
    // of "prob", when raw is true, else 1 - p. False when the network cannot run.
    bool predict(float* data, int width, int height, int channels, bool raw, float* result);

private:
    explicit AntiProcessor(std::unique_ptr<quillet::net::Net> net);
    std::unique_ptr<quillet::net::Net> m_antiNet;
};

class AntiModel {
public:
    AntiModel(std::shared_ptr<AntiProcessor> processor, bool rawOutput);

    // The colour network on a packed BGR face crop: resized to 224 x 224, three planes in byte
    // order, always the raw output.
    bool predictColor(const cv::Mat& crop, float* result);
    // The black-and-white network on a packed BGR face crop: resized to 224 x 224, turned grey,
    // one plane, the output this model was made for.
    bool predictBw(const cv::Mat& crop, float* result);

private:
    std::shared_ptr<AntiProcessor> m_processor;
    bool m_rawOutput;
};

// (v - 127.5) / 128 for every byte of an 8-bit image, one plane per channel in byte order.
void ToPlanes(const cv::Mat& image, float* planes);

} // namespace quillet::live
