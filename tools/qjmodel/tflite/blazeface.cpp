/*
 * Turns a BlazeFace TensorFlow Lite model into a Caffe-style SSD network that ends in a
 * DetectionOutput layer. Converter first walks back from the model's two outputs through
 * CONCATENATION and RESHAPE to each head's pair of linear convolutions, marking all of them
 * handled. It then converts the remaining operators in model order, recording in m_features the
 * blob, side and channels of each tensor it writes. Finally emitHeads rebuilds the head
 * convolutions with weights mixed to give box corners and face logits directly, and adds point
 * priors and the detection layer. Every mismatch throws ConversionError, naming the operator where
 * there is one.
 */
#include "tflite/blazeface.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <set>

namespace qjmodel::blazeface {

namespace {

using faceapi::ConversionError;
using tflite::Activation;
using tflite::Model;
using tflite::OperatorInfo;

// A square feature map of the body: its blob, side and channels.
struct Feature {
    // The blob is empty in shapeOf's results, which only carry the model's declared shape.
    std::string blob;
    int side = 0;
    int channels = 0;
};

// One head: the regressor and classifier convolutions over one feature map.
struct Head {
    // Indices into the model's operators; -1 until findHeads fills them in.
    int regressor = -1; // operator indices
    int classifier = -1;
    int side = 0;
    // With 2 anchors and 16 values, the regressor convolution has 32 channels and the classifier
    // 2.
    int anchors = 0;
    int values = 0; // per anchor in the regressor: 4 box values, then keypoints
};

// One output of a mix: the sum of the named output channels, each times its weight (none: zero).
using MixRow = std::vector<std::pair<std::size_t, float>>;

// Rows of the output channels of a filter [O, I, kh, kw] mixed by `mix` (one row per new output
// channel); the bias too. Rows name only their few channels, so the mix stays as small as the
// filter however many anchors a head has.
void MixOutputs(const std::vector<MixRow>& mix, Blob* weights, std::vector<float>* bias)
{
    // rowSize is one output channel's I * kh * kw values; a [32, 96, 1, 1] filter gives 96. Output
    // o is the weighted sum of the rows its MixRow names. The row {(1, 0.5)} yields half of
    // channel 1, and an empty row yields zeros with a zero bias.
    const std::size_t rowSize = weights->values.size() / std::size_t(weights->shape[0]);
    Blob mixed{weights->shape, std::vector<float>(mix.size() * rowSize, 0.f)};
    mixed.shape[0] = static_cast<int>(mix.size());
    std::vector<float> mixedBias(mix.size(), 0.f);
    for (std::size_t o = 0; o < mix.size(); ++o)
        for (const auto& [k, m] : mix[o]) {
            for (std::size_t j = 0; j < rowSize; ++j)
                mixed.values[o * rowSize + j] += m * weights->values[k * rowSize + j];
            // With no bias the mixed bias stays all zero, but it always has one entry per mix row.
            if (!bias->empty())
                mixedBias[o] += m * (*bias)[k];
        }
    *weights = std::move(mixed);
    *bias = std::move(mixedBias);
}

// The side of the model's one square colour input.
int InputSide(const tflite::Model& model)
{
    // Requires exactly one NHWC float input of shape [1, S, S, 3]; [1, 128, 128, 3] gives 128.
    if (model.inputs().size() != 1)
        throw ConversionError{"the model has " + std::to_string(model.inputs().size()) + " inputs, not one"};
    const int input = model.inputs()[0];
    if (input < 0 || std::size_t(input) >= model.tensors().size())
        throw ConversionError{"the model's input names no tensor"};
    const tflite::TensorInfo& in = model.tensors()[std::size_t(input)];
    if (in.shape.size() != 4 || in.shape[0] != 1 || in.shape[1] != in.shape[2] || in.shape[3] != 3 || in.shape[1] < 1 ||
        in.type != tflite::kFloat32)
        throw ConversionError{"the model's input is not one square colour image of floats"};
    return in.shape[1];
}

class Converter {
public:
    // m_side must be set before m_net is built from it. This holds because members are initialised
    // in declaration order and m_side is declared before m_net. The net's input is NCHW, e.g.
    // 1x3x128x128 named "blazeface-128".
    Converter(const Model& model, const DetectorOptions& options)
        : m_model(model), m_options(options), m_side(InputSide(model)),
          m_net("blazeface-" + std::to_string(m_side), {1, 3, m_side, m_side})
    {
    }

    Network build()
    {
        // findHeads runs first so the loop below skips the head operators it marks. emitHeads runs
        // last because the heads read features that only the body's conversion records.
        findHeads();
        // The model's input tensor is bound to the blob bgrToUnitRgb puts on top of "data", so the
        // body's first operator reads that blob.
        m_features[m_model.inputs()[0]] = Feature{m_net.bgrToUnitRgb("input_norm", "data"), m_side, 3};
        const auto& ops = m_model.operators();
        // Operators are taken in stored order. One that reads a tensor no earlier converted
        // operator wrote fails in feature().
        for (std::size_t i = 0; i < ops.size(); ++i)
            if (m_handled.count(int(i)) == 0)
                convert(int(i), ops[i]);
        emitHeads();
        return m_net.take();
    }

private:
    // The operator's name and index, placed in front of every error message about it.
    std::string what(int op) const
    {
        return Model::operatorName(m_model.operators()[std::size_t(op)].code) + " (operator " + std::to_string(op) + ")";
    }

    // The operator's n-th input or output tensor; an error naming the operator when it has none.
    int input(int op, std::size_t n) const { return tensorOf(op, m_model.operators()[std::size_t(op)].inputs, n, "input"); }
    // n counts from zero, but the message counts from one: a missing second input reads "has no
    // input 2".
    int output(int op, std::size_t n) const
    {
        return tensorOf(op, m_model.operators()[std::size_t(op)].outputs, n, "output");
    }
    // A negative tensor index counts as absent.
    int tensorOf(int op, const std::vector<int>& tensors, std::size_t n, const char* kind) const
    {
        if (n >= tensors.size() || tensors[n] < 0)
            throw ConversionError{what(op) + " has no " + kind + " " + std::to_string(n + 1)};
        return tensors[n];
    }

    // A unique layer name from the tensor's own.
    std::string nameOf(int tensor)
    {
        // Characters other than letters, digits and '_' become '_'. An empty or already used name
        // gets "_t" and the tensor index appended: a second tensor 7 that also maps to "a_b"
        // becomes "a_b_t7".
        std::string name = m_model.tensors()[std::size_t(tensor)].name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
                c = '_';
        if (name.empty() || !m_names.insert(name).second) {
            name += "_t" + std::to_string(tensor);
            m_names.insert(name);
        }
        return name;
    }

    // The reference stays valid while setOutput inserts other tensors, because std::map never
    // moves its elements on insert.
    const Feature& feature(int tensor, int op) const
    {
        const auto it = m_features.find(tensor);
        if (it == m_features.end())
            throw ConversionError{what(op) + " reads a tensor no earlier operator of the body writes"};
        return it->second;
    }

    // The square side of a [1, H, W, C] tensor and its channels.
    Feature shapeOf(int tensor, int op) const
    {
        // Expects NHWC [1, H, W, C] with H equal to W.
        const std::vector<int>& s = m_model.tensors()[std::size_t(tensor)].shape;
        if (s.size() != 4 || s[0] != 1 || s[1] != s[2])
            throw ConversionError{what(op) + " writes a tensor that is not one square feature map"};
        return Feature{{}, s[1], s[3]};
    }

    // Each computed output shape is checked against the model's declared one as soon as the layer
    // exists. A wrong stride or padding then fails at the operator that caused it.
    void setOutput(int op, const std::string& blob, int side, int channels)
    {
        const int tensor = output(op, 0);
        const Feature expected = shapeOf(tensor, op);
        if (expected.side != side || expected.channels != channels)
            throw ConversionError{what(op) + " gives " + std::to_string(side) + " x " + std::to_string(side) + " x " +
                                  std::to_string(channels) + " here, the model says " + std::to_string(expected.side) +
                                  " x " + std::to_string(expected.side) + " x " + std::to_string(expected.channels)};
        m_features[tensor] = Feature{blob, side, channels};
    }

    // A fused activation becomes its own layer on top of the result, named after it. With none,
    // the input blob is returned unchanged.
    std::string activation(int op, Activation a, const std::string& bottom)
    {
        switch (a) {
        case Activation::None:
            return bottom;
        case Activation::Relu:
            return m_net.layer(bottom + "_relu", "ReLU", {bottom})->top(0);
        case Activation::Relu6:
            return m_net.layer(bottom + "_relu6", "ReLU6", {bottom})->top(0);
        default:
            throw ConversionError{what(op) + " has an activation other than RELU or RELU6"};
        }
    }

    // The operator's filter in Caffe's layout [O, I, kh, kw] (a depthwise one [C, 1, kh, kw]),
    // and its bias (empty when it has none).
    Blob filter(int op, bool depthwise, int inputChannels, std::vector<float>* bias) const
    {
        // Reorders TensorFlow Lite's [O, kh, kw, I] filter, or a depthwise [1, kh, kw, C] one,
        // into [O, I, kh, kw]. With kernel 3 and 2 inputs, the value for oc 1, ic 0, y 2, x 1
        // moves from index ((1*3+2)*3+1)*2 = 32 to ((1*2+0)*3+2)*3+1 = 25.
        const OperatorInfo& o = m_model.operators()[std::size_t(op)];
        const tflite::Tensor f = m_model.constant(input(op, 1));
        if (f.shape.size() != 4 || f.shape[1] != f.shape[2])
            throw ConversionError{what(op) + " has a filter that is not square"};
        if (f.values.empty())
            throw ConversionError{what(op) + " has an empty filter"};
        const int kernel = f.shape[1];
        // Only a channel multiplier of 1 is accepted: the filter's C must equal the input
        // channels, and each becomes its own group of one input.
        if (depthwise && (f.shape[0] != 1 || o.depthMultiplier != 1 || f.shape[3] != inputChannels))
            throw ConversionError{what(op) + " is a depthwise convolution with a channel multiplier"};
        if (!depthwise && f.shape[3] != inputChannels)
            throw ConversionError{what(op) + " has a filter for another number of input channels"};
        const int outputs = depthwise ? f.shape[3] : f.shape[0];
        const int inputs = depthwise ? 1 : f.shape[3];
        Blob w{{outputs, inputs, kernel, kernel}, std::vector<float>(f.values.size())};
        for (int oc = 0; oc < outputs; ++oc)
            for (int ic = 0; ic < inputs; ++ic)
                for (int y = 0; y < kernel; ++y)
                    for (int x = 0; x < kernel; ++x) {
                        // Stored [O, kh, kw, I]; a depthwise filter [1, kh, kw, C].
                        const std::size_t from = depthwise ? (std::size_t(y) * kernel + x) * outputs + oc
                                                           : ((std::size_t(oc) * kernel + y) * kernel + x) * inputs + ic;
                        w.values[((std::size_t(oc) * inputs + ic) * kernel + y) * kernel + x] = f.values[from];
                    }
        bias->clear();
        // The bias is the optional third input and must have one value per output channel.
        if (o.inputs.size() > 2 && o.inputs[2] >= 0) {
            *bias = m_model.constant(o.inputs[2]).values;
            if (static_cast<int>(bias->size()) != outputs)
                throw ConversionError{what(op) + " has a bias for another number of outputs"};
        }
        return w;
    }

    // A convolution with TensorFlow's padding rule in Caffe's symmetric form.
    std::string convolution(int op, const std::string& name, const Feature& in, Blob w, std::vector<float> bias,
                            int group, int* outSide)
    {
        // Square strides only, without dilation. SAME padding is turned into one symmetric pad by
        // SymmetricSamePadding, which is given the filter; the kernel side is read from w only
        // after that call. Input 128, kernel 5, stride 2 and pad 2 give (128 + 4 - 5) / 2 + 1 =
        // 64.
        const OperatorInfo& o = m_model.operators()[std::size_t(op)];
        if (o.strideW != o.strideH || o.strideW < 1 || o.dilationW != 1 || o.dilationH != 1)
            throw ConversionError{what(op) + " has unequal strides or a dilation"};
        const int s = o.strideW;
        const int pad = o.padding == tflite::Padding::Same ? SymmetricSamePadding(&w, in.side, s) : 0;
        // Computed in 64 bits so that large sides or pads cannot overflow.
        const std::int64_t side = (std::int64_t(in.side) + 2 * pad - w.shape[2]) / s + 1;
        if (side < 1)
            throw ConversionError{what(op) + " has a kernel larger than its input"};
        *outSide = static_cast<int>(side);
        return m_net.conv(name, in.blob, std::move(w), bias.empty() ? nullptr : &bias, s, pad, group);
    }

    void convert(int op, const OperatorInfo& o)
    {
        switch (o.code) {
        // Makes no layer. Its output must be a constant, which filter and pad read through the
        // model's constant.
        case tflite::kDequantize:
            if (!m_model.isConstant(output(op, 0)))
                throw ConversionError{what(op) + " de-quantises no constant"};
            return;
        case tflite::kConv2D:
        case tflite::kDepthwiseConv2D: {
            const bool depthwise = o.code == tflite::kDepthwiseConv2D;
            const Feature& in = feature(input(op, 0), op);
            std::vector<float> bias;
            Blob w = filter(op, depthwise, in.channels, &bias);
            const int outputs = w.shape[0];
            int side = 0;
            const std::string top = convolution(op, nameOf(output(op, 0)), in, std::move(w), std::move(bias),
                                                depthwise ? outputs : 1, &side);
            setOutput(op, activation(op, o.activation, top), side, outputs);
            return;
        }
        case tflite::kAdd: {
            // Both addends must have been converted and must have equal shapes; the fused
            // activation is applied to the sum.
            if (o.inputs.size() != 2)
                throw ConversionError{what(op) + " does not add two tensors"};
            const Feature& a = feature(input(op, 0), op);
            const Feature& b = feature(input(op, 1), op);
            if (a.side != b.side || a.channels != b.channels)
                throw ConversionError{what(op) + " adds tensors of different shapes"};
            const std::string top = m_net.eltwiseSum(nameOf(output(op, 0)), {a.blob, b.blob});
            setOutput(op, activation(op, o.activation, top), a.side, a.channels);
            return;
        }
        case tflite::kRelu:
        // A standalone activation keeps its input's shape.
        case tflite::kRelu6: {
            const Feature& in = feature(input(op, 0), op);
            const std::string top =
                m_net.layer(nameOf(output(op, 0)), o.code == tflite::kRelu ? "ReLU" : "ReLU6", {in.blob})->top(0);
            setOutput(op, top, in.side, in.channels);
            return;
        }
        case tflite::kMaxPool2D:
            return maxPool(op, o);
        case tflite::kPad:
            return pad(op);
        default:
            throw ConversionError{what(op) + " is not an operator of the body this converter knows"};
        }
    }

    // Only square windows and strides are accepted, with no fused activation and no padding in
    // front.
    void maxPool(int op, const OperatorInfo& o)
    {
        const Feature& in = feature(input(op, 0), op);
        const int k = o.filterW;
        const int s = o.strideW;
        if (k < 1 || o.filterH != k || s < 1 || o.strideH != s || o.activation != Activation::None)
            throw ConversionError{what(op) + " is not a square pooling without activation"};
        if (k > in.side)
            throw ConversionError{what(op) + " has a window larger than its input"};
        // SAME pads only behind here (a window of 2 at stride 2): Caffe's ceil mode makes that
        // last window, over the pixels it has.
        bool ceil = false;
        if (o.padding == tflite::Padding::Same) {
            const SamePadding padding = TfSamePadding(in.side, k, s);
            if (padding.before != 0)
                throw ConversionError{what(op) + " pads in front, which Caffe's pooling cannot"};
            // With input 63, window 2 and stride 2, TensorFlow's SAME output is 32. When
            // TfSamePadding gives before 0 and after 1, ceil mode makes Caffe produce (63 - 2 + 1)
            // / 2 + 1 = 32 as well, where floor would give 31.
            ceil = padding.after > 0;
        }
        qjcaffe::LayerParameter* layer = m_net.layer(nameOf(output(op, 0)), "Pooling", {in.blob});
        qjcaffe::PoolingParameter* p = layer->mutable_pooling_param();
        p->set_pool(qjcaffe::PoolingParameter::MAX);
        p->set_kernel_size(static_cast<unsigned>(k));
        p->set_stride(static_cast<unsigned>(s));
        p->set_ceil_mode(ceil);
        const auto side = static_cast<int>(ceil ? (std::int64_t(in.side) - k + s - 1) / s + 1 : (in.side - k) / s + 1);
        setOutput(op, layer->top(0), side, in.channels);
    }

    // Accepts only paddings of zero except a positive count after the channels. Those channels are
    // built as zeros and concatenated behind the input.
    void pad(int op)
    {
        const Feature& in = feature(input(op, 0), op);
        const tflite::Tensor p = m_model.constant(input(op, 1));
        if (p.shape != std::vector<int>{4, 2})
            throw ConversionError{what(op) + " has paddings of another shape than 4 x 2"};
        // Checked before they become ints: a value outside the int's range has no conversion.
        for (const float v : p.values)
            if (!(v >= 0.f && v <= kMaxPadding))
                throw ConversionError{what(op) + " has a negative or too large padding"};
        const auto at = [&](int axis, int end) { return static_cast<int>(p.values[std::size_t(axis) * 2 + end]); };
        // Every padding except the channels' trailing one must be zero, and that one must be
        // positive.
        if (at(0, 0) + at(0, 1) + at(1, 0) + at(1, 1) + at(2, 0) + at(2, 1) + at(3, 0) > 0 || at(3, 1) == 0)
            throw ConversionError{what(op) + " pads other than channels at the end"};
        const int add = at(3, 1);
        const int out = output(op, 0);
        const Feature expected = shapeOf(out, op);
        if (expected.side != in.side || expected.channels != in.channels + add)
            throw ConversionError{what(op) + " pads to another shape than its output tensor's"};
        // Channels at the end: zeros (the input times 0) concatenated behind the input, in blocks
        // that double, so a large padding takes few layers.
        const std::string name = nameOf(out);
        std::vector<std::string> parts = {in.blob};
        std::string block = name + "_zero";
        // A Power layer computing (0 + 0 * x)^1 gives zeros in the input's exact shape, with no
        // constant blob.
        qjcaffe::PowerParameter* power = m_net.layer(block, "Power", {in.blob})->mutable_power_param();
        power->set_power(1.f);
        power->set_scale(0.f);
        power->set_shift(0.f);
        const std::string zero = block;
        // Example: input 24 channels, add 56. That gives copies = 2 and rest = 8. Bit 1 doubles
        // the zero block to 48 channels and appends it, then a slice adds 8 more, for 24 + 48 + 8
        // = 80.
        const int copies = add / in.channels;
        for (int bit = 0; (copies >> bit) > 0; ++bit) {
            if (bit > 0)
                block = m_net.concat(name + "_zero" + std::to_string(1 << bit), {block, block}, 1);
            if ((copies >> bit) & 1)
                parts.push_back(block);
        }
        if (const int rest = add % in.channels; rest > 0) {
            // A Slice with one slice point has two tops. The second, "_zs1", is left unread.
            qjcaffe::LayerParameter* slice = m_net.layer(name + "_zslice", "Slice", {zero}, name + "_zs0");
            slice->add_top(name + "_zs1");
            slice->mutable_slice_param()->set_axis(1);
            slice->mutable_slice_param()->add_slice_point(static_cast<unsigned>(rest));
            parts.push_back(name + "_zs0");
        }
        setOutput(op, m_net.concat(name, parts, 1), in.side, in.channels + add);
    }

    // The RESHAPEs (directly or through one CONCATENATION) that make an output tensor.
    std::vector<int> outputParts(int tensor)
    {
        // A single RESHAPE is one head. A CONCATENATION along axis 1 (written 1 - rank as a
        // negative axis, e.g. -2 for rank 3) must read only RESHAPEs. Every operator met is marked
        // handled, so the body loop skips it.
        const int op = m_model.producer(tensor);
        if (op < 0)
            throw ConversionError{"an output of the model is written by no operator"};
        const OperatorInfo& o = m_model.operators()[std::size_t(op)];
        m_handled.insert(op);
        if (o.code == tflite::kReshape)
            return {op};
        const int rank = static_cast<int>(m_model.tensors()[std::size_t(tensor)].shape.size());
        if (o.code != tflite::kConcatenation || !(o.axis == 1 || o.axis == 1 - rank) ||
            o.activation != Activation::None)
            throw ConversionError{"an output of the model is no concatenation of anchors"};
        std::vector<int> parts;
        for (const int in : o.inputs) {
            const int p = m_model.producer(in);
            if (p < 0 || m_model.operators()[std::size_t(p)].code != tflite::kReshape)
                throw ConversionError{"an output of the model concatenates other tensors than reshaped heads"};
            m_handled.insert(p);
            parts.push_back(p);
        }
        return parts;
    }

    // The linear convolution a head's RESHAPE reads, with the head's shape.
    Head headOf(int reshape, int values)
    {
        // The reshaped tensor must come straight from a CONV_2D without fused activation. Its
        // channels must be a whole multiple of values.
        const int conv = m_model.producer(input(reshape, 0));
        if (conv < 0 || m_model.operators()[std::size_t(conv)].code != tflite::kConv2D ||
            m_model.operators()[std::size_t(conv)].activation != Activation::None)
            throw ConversionError{what(reshape) + " reshapes no linear convolution"};
        const Feature f = shapeOf(output(conv, 0), conv);
        if (f.channels < values || f.channels % values != 0)
            throw ConversionError{what(conv) + " gives no whole number of anchors"};
        Head h;
        h.side = f.side;
        h.anchors = f.channels / values;
        h.values = values;
        const std::vector<int>& out = m_model.tensors()[std::size_t(output(reshape, 0))].shape;
        // Side 16, 2 anchors and 16 values must reshape to [1, 512, 16]. Any other order would
        // break the pairing with priors made cell by cell and anchor by anchor.
        if (out != std::vector<int>{1, h.side * h.side * h.anchors, values})
            throw ConversionError{what(reshape) + " reshapes its head into another order than anchor by anchor"};
        m_handled.insert(conv);
        (values == 1 ? h.classifier : h.regressor) = conv;
        return h;
    }

    void findHeads()
    {
        // Both outputs must be [1, N, V]; a V of 1 marks the classifier. Two outputs of V 1 leave
        // regressors at -1 and fail. Heads are paired by position: the i-th part of each
        // concatenation forms one head.
        if (m_model.outputs().size() != 2)
            throw ConversionError{"the model has " + std::to_string(m_model.outputs().size()) +
                                  " outputs, not a regressor and a classifier"};
        int regressors = -1, classifiers = -1;
        for (const int t : m_model.outputs()) {
            const std::vector<int>& s = m_model.tensors()[std::size_t(t)].shape;
            if (s.size() != 3 || s[0] != 1)
                throw ConversionError{"an output of the model is not a list of anchors"};
            (s[2] == 1 ? classifiers : regressors) = t;
        }
        if (regressors < 0 || classifiers < 0)
            throw ConversionError{"the model's outputs are not a regressor and a classifier"};
        const int values = m_model.tensors()[std::size_t(regressors)].shape[2];
        if (values < 4)
            throw ConversionError{"the regressor gives fewer than 4 values per anchor"};
        const std::vector<int> reg = outputParts(regressors);
        const std::vector<int> cls = outputParts(classifiers);
        if (reg.size() != cls.size())
            throw ConversionError{"the regressor and the classifier have different heads"};
        for (std::size_t i = 0; i < reg.size(); ++i) {
            Head h = headOf(reg[i], values);
            const Head c = headOf(cls[i], 1);
            if (c.side != h.side || c.anchors != h.anchors)
                throw ConversionError{"the regressor and the classifier have different heads"};
            h.classifier = c.classifier;
            m_heads.push_back(h);
        }
    }

    // For each head, the regressor and classifier convolutions are rebuilt with mixed filters.
    // Then loc, conf and prior blobs are laid out so that DetectionOutput decodes BlazeFace's
    // offsets as box corners.
    void emitHeads()
    {
        const float s = static_cast<float>(m_side);
        std::vector<std::string> locs, confs, priors;
        for (std::size_t i = 0; i < m_heads.size(); ++i) {
            const Head& h = m_heads[i];
            const std::string id = std::to_string(i);
            // The filters first: they hold the data, so the mixes built from their sizes stay
            // within what the file holds.
            const Feature& regIn = feature(input(h.regressor, 0), h.regressor);
            const Feature& clsIn = feature(input(h.classifier, 0), h.classifier);
            std::vector<float> bias, confBias;
            Blob w = filter(h.regressor, false, regIn.channels, &bias);
            if (w.shape[0] != h.anchors * h.values)
                throw ConversionError{what(h.regressor) + " has a filter for another number of outputs than its tensor"};
            Blob confW = filter(h.classifier, false, clsIn.channels, &confBias);
            if (confW.shape[0] != h.anchors)
                throw ConversionError{what(h.classifier) + " has a filter for another number of outputs than its tensor"};
            // Box corners relative to the input from the anchor's (dx, dy, w, h) in pixels, in the
            // frame F: xmin = (dx + (F.x - F.width / 2) w) / S, xmax = (dx + (F.x + F.width / 2) w)
            // / S, y likewise. The point prior's own half width is taken off again.
            const BoxFrame& f = m_options.frame;
            // The point prior's half width in input units; at S 128 it is 0.0005 / 128.
            const float pointHalf = kPointPrior / 2 / s;
            std::vector<MixRow> locMix;
            std::vector<float> locShift;
            // Corner 0..3 are xmin, ymin, xmax, ymax, and axis is 0 for x and 1 for y. Each row
            // takes dx or dy over S, plus w or h times the frame's offset over S. With F.x 0,
            // F.width 1, S 128, dx 8 and w 32: xmin = (8 - 16) / 128 = -0.0625 before the prior's
            // centre is added.
            for (int a = 0; a < h.anchors; ++a)
                for (int corner = 0; corner < 4; ++corner) {
                    const std::size_t base = std::size_t(a) * std::size_t(h.values);
                    const int axis = corner % 2;
                    const double half = (corner < 2 ? -0.5 : 0.5) * (axis == 0 ? f.width : f.height);
                    locMix.push_back({{base + std::size_t(axis), 1.f / s},
                                      {base + 2 + std::size_t(axis),
                                       static_cast<float>(((axis == 0 ? f.x : f.y) + half) / s)}});
                    // The point prior's xmin and ymin are centre - pointHalf, and its xmax and
                    // ymax are centre + pointHalf. These shifts cancel that, leaving exactly
                    // centre + offset.
                    locShift.push_back(corner < 2 ? pointHalf : -pointHalf);
                }
            // Per anchor the logits (0, face): DetectionOutput scores class 1, background is 0.
            std::vector<MixRow> confMix;
            // Each anchor gets an empty row, a background logit of 0, then its classifier channel
            // with weight 1. Conf channels 2a and 2a+1 belong to anchor a.
            for (int a = 0; a < h.anchors; ++a) {
                confMix.emplace_back();
                confMix.push_back({{std::size_t(a), 1.f}});
            }
            if (bias.empty())
                bias.assign(std::size_t(w.shape[0]), 0.f);
            MixOutputs(locMix, &w, &bias);
            for (std::size_t i = 0; i < bias.size(); ++i)
                bias[i] += locShift[i];
            int side = 0;
            // The mixed filter gives 4 outputs per anchor. The keypoint values are dropped, and
            // the operator's own stride and padding are kept.
            const std::string loc = convolution(h.regressor, "loc" + id, regIn, std::move(w), std::move(bias), 1, &side);
            if (confBias.empty())
                confBias.assign(std::size_t(confW.shape[0]), 0.f);
            MixOutputs(confMix, &confW, &confBias);
            int confSide = 0;
            const std::string conf =
                convolution(h.classifier, "conf" + id, clsIn, std::move(confW), std::move(confBias), 1, &confSide);
            // The rebuilt convolutions must give the side recorded from the model's tensors.
            if (side != h.side || confSide != h.side)
                throw ConversionError{what(h.regressor) + ": the head's convolution gives another size here"};
            // NCHW to NHWC, then flattening from axis 1. This lists values cell by cell, anchor by
            // anchor, the order in which PriorBox lists its priors.
            for (const auto& [top, list] : {std::pair{loc, &locs}, std::pair{conf, &confs}}) {
                m_net.permute(top + "_perm", top, {0, 2, 3, 1});
                m_net.layer(top + "_flat", "Flatten", {top + "_perm"})->mutable_flatten_param()->set_axis(1);
                list->push_back(top + "_flat");
            }
            // One point prior per anchor at its centre ((x + 0.5) and (y + 0.5) steps): corner
            // coding adds the offsets to it.
            const std::string prior = "prior" + id;
            // One point prior per anchor in each cell of the loc map, with the image size taken
            // from "data". At S 128 and side 16 the step is 8, so cell (0, 0) is centred at 4
            // pixels, or 0.03125.
            qjcaffe::PriorBoxParameter* p = m_net.layer(prior, "PriorBox", {loc, "data"})->mutable_prior_box_param();
            for (int a = 0; a < h.anchors; ++a) {
                p->add_width(kPointPrior);
                p->add_height(kPointPrior);
            }
            for (int v = 0; v < 4; ++v)
                p->add_variance(1.f);
            p->set_offset(0.5f);
            p->set_step(s / static_cast<float>(h.side));
            p->set_clip(false);
            p->set_flip(false);
            priors.push_back(prior);
        }
        // Locations and logits concatenate along axis 1. Priors concatenate along axis 2, because
        // PriorBox's axis 1 separates boxes from variances.
        m_net.concat("mbox_loc", locs, 1);
        m_net.concat("mbox_conf_logit", confs, 1);
        // A sigmoid, not a softmax, so the class 1 score DetectionOutput reads is sigmoid(face
        // logit). The background's sigmoid(0) belongs to the ignored label 0.
        m_net.layer("mbox_conf", "Sigmoid", {"mbox_conf_logit"});
        m_net.concat("mbox_priorbox", priors, 2);
        qjcaffe::DetectionOutputParameter* d =
            m_net.layer("detection_out", "DetectionOutput", {"mbox_loc", "mbox_conf", "mbox_priorbox"})
                ->mutable_detection_output_param();
        d->set_num_classes(2);
        d->set_share_location(true);
        d->set_background_label_id(0);
        // NMS, top-k and the confidence cut come from the caller's options, not from the model.
        d->mutable_nms_param()->set_nms_threshold(m_options.nmsThreshold);
        d->mutable_nms_param()->set_top_k(m_options.topK);
        d->set_code_type(qjcaffe::PriorBoxParameter::CORNER);
        d->set_keep_top_k(m_options.keepTopK);
        d->set_confidence_threshold(m_options.confidenceThreshold);
    }

    // Far above any padding of a detector's channels; exact as a float.
    static constexpr float kMaxPadding = float(1 << 24);
    // A prior box of a thousandth of a pixel: a point, which PriorBox cannot make of nothing.
    static constexpr float kPointPrior = 0.001f;

    const Model& m_model;
    DetectorOptions m_options;
    int m_side;
    NetBuilder m_net;
    // The blob and shape of each tensor already converted, keyed by tensor index. The model's
    // input is entered in build.
    std::map<int, Feature> m_features;
    std::set<int> m_handled;                      // the heads' operators, made by emitHeads
    // Names given out by nameOf. The fixed names emitHeads uses ("loc0", "mbox_loc", ...) are not
    // entered here.
    std::set<std::string> m_names;
    std::vector<Head> m_heads;
};

} // namespace

// The build is handed to faceapi::Convert as a callable, with the label "detector" and error. *net
// is assigned only when build() returns without throwing.
bool BuildDetector(const tflite::Model& model, const DetectorOptions& options, Network* net, std::string* error)
{
    return faceapi::Convert("detector", error, [&] { *net = Converter(model, options).build(); });
}

} // namespace qjmodel::blazeface
