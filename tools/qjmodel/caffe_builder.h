#pragma once

// Writing networks in our Caffe schema: a definition and its weights built side by side, the layer
// kinds the synthetic and the converted networks need, and convolutions taken from TensorFlow's
// filter layout and padding rules.

#include "faceapi/weights.h"

#include "qjcaffe.pb.h"

#include <optional>
#include <string>
#include <vector>

namespace qjmodel {

using faceapi::ConversionError;
using faceapi::Tensor;

// A network: definition, trained weights and, for a landmark network, its mean face.
struct Network {
    qjcaffe::NetParameter definition;
    qjcaffe::NetParameter weights;
    std::optional<qjcaffe::BlobProto> mean;
};

// Values in Caffe order with their shape.
struct Blob {
    std::vector<int> shape;
    std::vector<float> values;
};

// How a TensorFlow "SAME" convolution is made with Caffe's symmetric padding.
enum class Padding {
    Valid,
    // TensorFlow's own rule for an input of the size given to tfConv. Where it pads more after
    // than before (stride 2 on an even size), zero taps are put in front of the kernel instead.
    SameForSize,
    // Any input size: stride 1 pads symmetrically; a 3 x 3 kernel of stride 2 becomes 5 x 5 with
    // two zero taps in front and padding 2, which reads taps 2i .. 2i + 2 as TensorFlow does on
    // even sizes and gives ceil(n / 2) outputs for every n, without an empty map on a 1-pixel
    // input.
    SameAnySize,
};

class NetBuilder {
public:
    NetBuilder(const std::string& name, const std::vector<int>& inputShape);

    // Adds a layer; its top is `top` or, when empty, its own name.
    qjcaffe::LayerParameter* layer(const std::string& name, const std::string& type,
                                   const std::vector<std::string>& bottoms, const std::string& top = {});
    void blob(const std::string& layerName, Blob blob);

    // Convolution with weights [out, in / group, kh, kw] and an optional bias.
    std::string conv(const std::string& name, const std::string& bottom, Blob weights,
                     const std::vector<float>* bias, int stride, int pad, int group = 1);
    // TensorFlow conv2d (filter [kh, kw, in, out]) or depthwiseConv2d (filter [kh, kw, C, 1]) of
    // an input `size` pixels square (0 when the size varies). Returns the top and sets `size` to
    // the output size (0 when it varies).
    std::string tfConv(const std::string& name, const std::string& bottom, const Tensor& filter,
                       const std::vector<float>* bias, int stride, Padding padding, int* size,
                       bool depthwise = false);

    // The detectors' input adapter: planar B, G, R minus (104, 117, 123), as the detection
    // library gives them, to R, G, B in [-1, 1], as the trained detectors take them.
    std::string bgrToUnitRgb(const std::string& name, const std::string& bottom);
    // A layer of `type` ("ReLU", "ReLU6") working in place on `bottom`.
    void inPlace(const std::string& type, const std::string& bottom);
    std::string eltwiseSum(const std::string& name, const std::vector<std::string>& bottoms);
    std::string permute(const std::string& name, const std::string& bottom, const std::vector<unsigned>& order);
    std::string concat(const std::string& name, const std::vector<std::string>& bottoms, int axis);
    // Fully connected over the axes from `axis` on, weights [outputs, inputs].
    std::string innerProduct(const std::string& name, const std::string& bottom, Blob weights,
                             const std::vector<float>* bias, int axis = 1);
    // Resamples the last two axes with the matrices rows [out, in] and columns [out, in]: an
    // InnerProduct over the last axis each, with a transpose between and after.
    std::string resample(const std::string& name, const std::string& bottom, Blob rows, Blob columns);
    std::string pooling(const std::string& name, const std::string& bottom, bool average, int kernel,
                        int stride);

    Network take();

private:
    Network m_net;
};

// A Caffe kernel [out, in, kh, kw] with `before` zero rows and columns in front and `after` behind.
Blob PadKernel(const Blob& w, int before, int after);

// TensorFlow's SAME padding of an input `size` pixels wide: the total that gives
// ceil(size / stride) outputs, the odd pixel after. Throws ConversionError for a size, kernel or
// stride below 1.
struct SamePadding {
    int before = 0;
    int after = 0;
};
SamePadding TfSamePadding(int size, int kernel, int stride);

// SAME padding in Caffe's symmetric form: where TensorFlow pads more after than before, the
// kernel `w` gets zero taps in front. Returns Caffe's padding for both sides.
int SymmetricSamePadding(Blob* w, int size, int stride);

// TensorFlow filter [kh, kw, in, out] with only the given output channels, in that order.
Tensor SelectOutputs(const Tensor& filter, const std::vector<int>& outputs);
std::vector<float> Select(const std::vector<float>& values, const std::vector<int>& indices);

// A bilinear resampling matrix [out, in]: output sample d reads the input at position
// origin + step * d, in input samples. A position past the last sample but short of the input's
// length takes the last sample whole, as tf.image.resizeBilinear (corners not aligned, no
// half-pixel centres) does with origin 0 and step in / out; taps outside the input weigh nothing.
Blob SampleMatrix(int in, int out, double origin, double step);

} // namespace qjmodel
