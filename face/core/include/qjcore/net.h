#pragma once

// The network engine: Caffe networks run by OpenCV's dnn module. A definition is built in the
// test phase; the layers OpenCV cannot read (PadChannel, Interp) run as our own layers. Outputs
// are asked for by blob name. No OpenCV exception leaves this interface: failures come back as
// false with an error text.

#include "qjcore/export.h"

#include <map>
#include <memory>
#include <opencv2/core/mat.hpp>
#include <string>
#include <vector>

namespace qjcaffe {
class NetParameter;
}

namespace quillet::net {

struct NetworkModel;

class QJCORE_API Net {
public:
    // Builds a network from its definition and trained weights (layers matched by name; a
    // layer without weights keeps the blobs its definition carries).
    static std::unique_ptr<Net> create(const qjcaffe::NetParameter& definition,
                                       const qjcaffe::NetParameter& weights, std::string* error);
    // The same from a network's model data read once (network_model.h).
    static std::unique_ptr<Net> create(const NetworkModel& model, std::string* error);
    // The same from files: a definition in text or binary form, weights in binary form.
    static std::unique_ptr<Net> fromFiles(const std::string& definitionPath,
                                          const std::string& weightsPath, std::string* error);

    ~Net();
    Net(const Net&) = delete;
    Net& operator=(const Net&) = delete;

    // Runs the network with `input` (float, N x C x H x W) as its only input and returns a copy
    // of each named blob. A network serves one caller at a time.
    bool forward(const cv::Mat& input, const std::vector<std::string>& blobs,
                 std::vector<cv::Mat>* outputs, std::string* error);
    // One blob, which must hold at least minValues floats.
    bool forward(const cv::Mat& input, const std::string& blob, std::size_t minValues,
                 cv::Mat* output, std::string* error);

    // Whether a layer of the network writes a blob of this name.
    bool hasBlob(const std::string& blob) const;

private:
    struct Impl;
    explicit Net(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

// Registers the engine's own layers with OpenCV; done once per process, on first use.
QJCORE_API void RegisterCustomLayers();

// A 4-D float matrix over planar values that the caller owns (no copy).
QJCORE_API cv::Mat PlanarBlob(float* data, int n, int c, int h, int w);

} // namespace quillet::net
