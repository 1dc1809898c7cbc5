/*
 * Wraps an OpenCV DNN network built from our Caffe-style definition and weights. create registers
 * the custom layers and runs RewriteForOpenCv. That yields OpenCV-readable text and binary, plus a
 * map from each blob name to the layer and output index that writes it. The network is then loaded
 * from memory and pinned to the OpenCV CPU backend. forward uses the map to request the producing
 * layers and copies out the wanted outputs; failures come back through the error string instead of
 * exceptions.
 */
#include "qjcore/net.h"

#include "error_text.h"
#include "layers/custom_layers.h"
#include "net_rewrite.h"
#include "qjcaffe.pb.h"
#include "qjcore/network_model.h"
#include "qjcore/proto_io.h"

#include <opencv2/dnn.hpp>

namespace quillet::net {

// blobs comes from the rewrite and stays fixed for the life of the Net; it is how forward finds
// the producer of a named blob.
struct Net::Impl {
    cv::dnn::Net net;
    std::map<std::string, BlobSource> blobs;
};

void RegisterCustomLayers()
{
    RegisterCustomLayersOnce();
}

Net::Net(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

Net::~Net() = default;

std::unique_ptr<Net> Net::create(const qjcaffe::NetParameter& definition,
                                 const qjcaffe::NetParameter& weights, std::string* error)
{
    // Registration comes before parsing, because the rewritten definition names the custom layer
    // types that the reader must find.
    RegisterCustomLayersOnce();
    try {
        RewrittenNet rewritten;
        std::string rewriteError;
        if (!RewriteForOpenCv(definition, weights, &rewritten, &rewriteError)) {
            SetError(error, rewriteError);
            return nullptr;
        }
        auto impl = std::make_unique<Impl>();
        impl->blobs = std::move(rewritten.blobs);
        // Both parts are read from memory buffers, so no files are involved.
        impl->net = cv::dnn::readNetFromCaffe(
            rewritten.definitionText.data(), rewritten.definitionText.size(),
            rewritten.weightsBinary.data(), rewritten.weightsBinary.size());
        if (impl->net.empty()) {
            SetError(error, "the network has no layers");
            return nullptr;
        }
        impl->net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        impl->net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
        return std::unique_ptr<Net>(new Net(std::move(impl)));
    } catch (const cv::Exception& e) {
        SetError(error, std::string("cannot build the network: ") + e.what());
        return nullptr;
    } catch (const std::exception& e) {
        SetError(error, std::string("cannot build the network: ") + e.what());
        return nullptr;
    }
}

std::unique_ptr<Net> Net::create(const NetworkModel& model, std::string* error)
{
    return create(model.definition, model.weights, error);
}

std::unique_ptr<Net> Net::fromFiles(const std::string& definitionPath,
                                    const std::string& weightsPath, std::string* error)
{
    qjcaffe::NetParameter definition;
    qjcaffe::NetParameter weights;
    if (!ReadNetDefinitionFile(definitionPath, &definition, error) ||
        !ReadWeightsFile(weightsPath, &weights, error))
        return nullptr;
    return create(definition, weights, error);
}

bool Net::hasBlob(const std::string& blob) const
{
    const auto it = m_impl->blobs.find(blob);
    // Input blobs count as absent, because no layer computes them.
    return it != m_impl->blobs.end() && !it->second.isInput;
}

bool Net::forward(const cv::Mat& input, const std::vector<std::string>& blobs,
                  std::vector<cv::Mat>* outputs, std::string* error)
{
    if (input.empty() || input.dims != 4 || input.type() != CV_32F) {
        SetError(error, "the input must be a 4-D float blob");
        return false;
    }
    std::vector<cv::String> layers;
    std::vector<int> indices;
    // Each name resolves to its producing layer and output index. For example, blobs a and b
    // written by outputs 0 and 1 of layer L give layers {L, L} and indices {0, 1}.
    for (const std::string& blob : blobs) {
        const auto it = m_impl->blobs.find(blob);
        if (it == m_impl->blobs.end() || it->second.isInput) {
            SetError(error, "no layer writes the blob '" + blob + "'");
            return false;
        }
        layers.push_back(it->second.layer);
        indices.push_back(it->second.output);
    }
    try {
        m_impl->net.setInput(input);
        std::vector<std::vector<cv::Mat>> results;
        // For each requested layer name, OpenCV returns all of that layer's outputs, in request
        // order.
        m_impl->net.forward(results, layers);
        if (results.size() != blobs.size()) {
            SetError(error, "the network gave fewer outputs than asked for");
            return false;
        }
        // outputs is cleared only after the pass succeeds; a failure inside the loop leaves it
        // partly filled.
        outputs->clear();
        for (std::size_t i = 0; i < blobs.size(); ++i) {
            const std::size_t index = static_cast<std::size_t>(indices[i]);
            if (index >= results[i].size()) {
                SetError(error, "the layer writing '" + blobs[i] + "' gave no such output");
                return false;
            }
            // OpenCV reuses its buffers on the next pass.
            outputs->push_back(results[i][index].clone());
        }
    } catch (const cv::Exception& e) {
        SetError(error, std::string("the network pass failed: ") + e.what());
        return false;
    } catch (const std::exception& e) {
        SetError(error, std::string("the network pass failed: ") + e.what());
        return false;
    }
    return true;
}

// Single-blob form. minValues lets a caller that indexes the first 10 floats pass 10, so that
// those reads stay inside the buffer.
bool Net::forward(const cv::Mat& input, const std::string& blob, std::size_t minValues,
                  cv::Mat* output, std::string* error)
{
    std::vector<cv::Mat> outputs;
    if (!forward(input, std::vector<std::string>{blob}, &outputs, error))
        return false;
    const cv::Mat& result = outputs[0];
    // A continuous float result lets callers walk it as one flat array.
    if (result.type() != CV_32F || !result.isContinuous() || result.total() < minValues) {
        SetError(error, "the blob '" + blob + "' holds " + std::to_string(result.total()) +
                            " values, fewer than the " + std::to_string(minValues) + " needed");
        return false;
    }
    *output = result;
    return true;
}

// Wraps the caller's buffer without copying, so data must outlive the Mat and any forward pass
// that reads it; the shape is n, c, h, w.
cv::Mat PlanarBlob(float* data, int n, int c, int h, int w)
{
    const int sizes[4] = {n, c, h, w};
    return cv::Mat(4, sizes, CV_32F, data);
}

} // namespace quillet::net
