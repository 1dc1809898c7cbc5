/*
 * Builds a Caffe network as two NetParameter messages, a layer definition and a weights message,
 * kept in step layer by layer. It also turns TensorFlow convolution filters and SAME padding into
 * Caffe's kernel layout and symmetric padding. Each layer method appends to the definition through
 * layer(), and blob() attaches weight blobs to a weights entry of the same name. take() moves the
 * finished Network out. The free helpers reorder and pad kernels, work out TensorFlow's padding,
 * select output channels and build the bilinear matrices that resample() applies.
 */
#include "caffe_builder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace qjmodel {

namespace {

// [kh, kw, in, out] -> [out, in, kh, kw]; a depthwise [kh, kw, C, 1] -> [C, 1, kh, kw].
Blob CaffeFilter(const Tensor& filter, bool depthwise)
{
    // A depthwise filter must have a channel multiplier of 1. For example, [3, 3, 32, 1] becomes
    // [32, 1, 3, 3], and tfConv then uses group 32.
    if (filter.shape.size() != 4 || (depthwise && filter.shape[3] != 1))
        throw ConversionError{"a convolution filter is not of rank 4 (or a depthwise one has a multiplier)"};
    const int kh = filter.shape[0];
    const int kw = filter.shape[1];
    const int in = depthwise ? 1 : filter.shape[2];
    const int out = depthwise ? filter.shape[2] : filter.shape[3];
    // Only the axes are reordered, so the output has as many values as the filter.
    Blob blob{{out, in, kh, kw}, std::vector<float>(filter.values.size())};
    for (int o = 0; o < out; ++o)
        for (int i = 0; i < in; ++i)
            for (int y = 0; y < kh; ++y)
                for (int x = 0; x < kw; ++x)
                    blob.values[((std::size_t(o) * in + i) * kh + y) * kw + x] =
                        depthwise ? filter.at({y, x, o, 0}) : filter.at({y, x, i, o});
    return blob;
}

} // namespace

// The network's only input is named "data", so the first layer must use "data" as its bottom.
NetBuilder::NetBuilder(const std::string& name, const std::vector<int>& inputShape)
{
    m_net.definition.set_name(name);
    m_net.definition.add_input("data");
    qjcaffe::BlobShape* shape = m_net.definition.add_input_shape();
    for (const int dim : inputShape)
        shape->add_dim(dim);
}

qjcaffe::LayerParameter* NetBuilder::layer(const std::string& name, const std::string& type,
                                           const std::vector<std::string>& bottoms, const std::string& top)
{
    qjcaffe::LayerParameter* l = m_net.definition.add_layer();
    l->set_name(name);
    l->set_type(type);
    for (const std::string& bottom : bottoms)
        l->add_bottom(bottom);
    // Defaulting the top to the layer's name lets later layers refer to it by name. inPlace passes
    // the bottom as the top.
    l->add_top(top.empty() ? name : top);
    return l;
}

void NetBuilder::blob(const std::string& layerName, Blob values)
{
    qjcaffe::LayerParameter* target = nullptr;
    // Blobs join the last weights entry when its name matches. A layer's blobs must therefore be
    // added one after another (weights, then bias); adding another layer's blob in between would
    // start a second entry with the same name.
    if (m_net.weights.layer_size() > 0 && m_net.weights.layer(m_net.weights.layer_size() - 1).name() == layerName)
        target = m_net.weights.mutable_layer(m_net.weights.layer_size() - 1);
    if (target == nullptr) {
        target = m_net.weights.add_layer();
        target->set_name(layerName);
        // The type is copied from the definition layer of the same name; if there is none, the
        // entry gets no type.
        for (const qjcaffe::LayerParameter& l : m_net.definition.layer())
            if (l.name() == layerName)
                target->set_type(l.type());
    }
    qjcaffe::BlobProto* b = target->add_blobs();
    for (const int dim : values.shape)
        b->mutable_shape()->add_dim(dim);
    b->mutable_data()->Add(values.values.begin(), values.values.end());
}

std::string NetBuilder::conv(const std::string& name, const std::string& bottom, Blob weights,
                             const std::vector<float>* bias, int stride, int pad, int group)
{
    qjcaffe::ConvolutionParameter* p = layer(name, "Convolution", {bottom})->mutable_convolution_param();
    // The weights are [out, in / group, kh, kw]: outputs come from axis 0 and the kernel size from
    // axes 2 and 3.
    p->set_num_output(static_cast<unsigned>(weights.shape[0]));
    p->set_kernel_h(static_cast<unsigned>(weights.shape[2]));
    p->set_kernel_w(static_cast<unsigned>(weights.shape[3]));
    p->add_stride(static_cast<unsigned>(stride));
    p->set_pad_h(static_cast<unsigned>(pad));
    p->set_pad_w(static_cast<unsigned>(pad));
    if (group != 1)
        p->set_group(static_cast<unsigned>(group));
    // Without a bias the layer is marked as having none; otherwise the bias blob must follow the
    // weights.
    if (bias == nullptr)
        p->set_bias_term(false);
    // The output count is read here because `weights` is moved on the next line.
    const int outputs = weights.shape[0];
    blob(name, std::move(weights));
    if (bias != nullptr) {
        // The bias must have one value per output; for example, 32 outputs with 16 biases throws.
        if (static_cast<int>(bias->size()) != outputs)
            throw ConversionError{"layer " + name + ": the bias does not match the outputs"};
        blob(name, Blob{{outputs}, *bias});
    }
    return name;
}

std::string NetBuilder::tfConv(const std::string& name, const std::string& bottom, const Tensor& filter,
                               const std::vector<float>* bias, int stride, Padding padding, int* size,
                               bool depthwise)
{
    Blob w = CaffeFilter(filter, depthwise);
    const int k = w.shape[2];
    if (k != w.shape[3])
        throw ConversionError{"layer " + name + ": only square kernels are converted"};
    // For a depthwise filter, CaffeFilter gives [C, 1, k, k], and the group equals C, so each
    // channel has its own kernel.
    const int group = depthwise ? w.shape[0] : 1;
    const int n = *size;
    int pad = 0;
    if (padding == Padding::Valid) {
        pad = 0;
    } else if (padding == Padding::SameAnySize && stride == 2 && k == 3) {
        w = PadKernel(w, 2, 0);
        pad = 2;
    } else if (padding == Padding::SameAnySize || n == 0) {
        if (stride != 1 && k != 1)
            throw ConversionError{"layer " + name + ": no size-independent form of this padding"};
        pad = (k - 1) / 2;
    } else {
        pad = SymmetricSamePadding(&w, n, stride);
    }
    // The kernel size is read after padding, because the kernel may have grown.
    const int kernel = w.shape[2];
    conv(name, bottom, std::move(w), bias, stride, pad, group);
    if (n > 0)
        *size = (n + 2 * pad - kernel) / stride + 1;
    return name;
}

std::string NetBuilder::bgrToUnitRgb(const std::string& name, const std::string& bottom)
{
    const float mean[3] = {104.f, 117.f, 123.f};
    Blob w{{3, 3, 1, 1}, std::vector<float>(9, 0.f)};
    std::vector<float> b(3);
    for (int o = 0; o < 3; ++o) {
        // Output o reads input channel 2 - o, which reverses B, G, R to R, G, B. Adding the bias
        // gives (x - 127.5) / 127.5: an input of 255 on R (arriving as 255 - 123) becomes 132 /
        // 127.5 - 4.5 / 127.5 = 1.
        w.values[std::size_t(o) * 3 + std::size_t(2 - o)] = 1.f / 127.5f;
        b[std::size_t(o)] = (mean[2 - o] - 127.5f) / 127.5f;
    }
    return conv(name, bottom, std::move(w), &b, 1, 0);
}

void NetBuilder::inPlace(const std::string& type, const std::string& bottom)
{
    // The layer is named "<bottom>_<type>", and its top is its bottom, so it overwrites the blob
    // in place.
    layer(bottom + "_" + type, type, {bottom}, bottom);
}

std::string NetBuilder::eltwiseSum(const std::string& name, const std::vector<std::string>& bottoms)
{
    // No eltwise parameter is written, so Caffe's default operation, sum, applies.
    layer(name, "Eltwise", bottoms);
    return name;
}

std::string NetBuilder::permute(const std::string& name, const std::string& bottom, const std::vector<unsigned>& order)
{
    qjcaffe::PermuteParameter* p = layer(name, "Permute", {bottom})->mutable_permute_param();
    for (const unsigned axis : order)
        p->add_order(axis);
    return name;
}

std::string NetBuilder::concat(const std::string& name, const std::vector<std::string>& bottoms, int axis)
{
    layer(name, "Concat", bottoms)->mutable_concat_param()->set_axis(axis);
    return name;
}

std::string NetBuilder::innerProduct(const std::string& name, const std::string& bottom, Blob weights,
                                     const std::vector<float>* bias, int axis)
{
    qjcaffe::InnerProductParameter* p = layer(name, "InnerProduct", {bottom})->mutable_inner_product_param();
    const int outputs = weights.shape[0];
    p->set_num_output(static_cast<unsigned>(outputs));
    if (bias == nullptr)
        p->set_bias_term(false);
    // The axis is written only when it is not Caffe's default of 1.
    if (axis != 1)
        p->set_axis(axis);
    blob(name, std::move(weights));
    if (bias != nullptr)
        blob(name, Blob{{outputs}, *bias});
    return name;
}

std::string NetBuilder::resample(const std::string& name, const std::string& bottom, Blob rows, Blob columns)
{
    // The columns are applied first, over the width (axis 3). The transpose then brings the height
    // last for the rows, and the final transpose restores the axis order. None of these steps has
    // a bias.
    std::string top = innerProduct(name + "_w", bottom, std::move(columns), nullptr, 3);
    top = permute(name + "_t1", top, {0, 1, 3, 2});
    top = innerProduct(name + "_h", top, std::move(rows), nullptr, 3);
    return permute(name + "_t2", top, {0, 1, 3, 2});
}

std::string NetBuilder::pooling(const std::string& name, const std::string& bottom, bool average, int kernel,
                                int stride)
{
    qjcaffe::PoolingParameter* p = layer(name, "Pooling", {bottom})->mutable_pooling_param();
    p->set_pool(average ? qjcaffe::PoolingParameter::AVE : qjcaffe::PoolingParameter::MAX);
    p->set_kernel_size(static_cast<unsigned>(kernel));
    p->set_stride(static_cast<unsigned>(stride));
    // TensorFlow's VALID pooling makes no window that reaches past the input.
    p->set_ceil_mode(false);
    return name;
}

Network NetBuilder::take()
{
    // The builder is left moved-from, so take() belongs at the end and is called once.
    return std::move(m_net);
}

Blob PadKernel(const Blob& w, int before, int after)
{
    const int out = w.shape[0], in = w.shape[1], kh = w.shape[2], kw = w.shape[3];
    const int nh = kh + before + after, nw = kw + before + after;
    // For example, a 3 x 3 kernel with before 2 and after 0 becomes 5 x 5, with the original taps
    // at rows and columns 2..4.
    Blob padded{{out, in, nh, nw}, std::vector<float>(std::size_t(out) * in * nh * nw, 0.f)};
    for (int o = 0; o < out; ++o)
        for (int i = 0; i < in; ++i)
            for (int y = 0; y < kh; ++y)
                for (int x = 0; x < kw; ++x)
                    padded.values[((std::size_t(o) * in + i) * nh + y + before) * nw + x + before] =
                        w.values[((std::size_t(o) * in + i) * kh + y) * kw + x];
    return padded;
}

SamePadding TfSamePadding(int size, int kernel, int stride)
{
    if (size < 1 || kernel < 1 || stride < 1)
        throw ConversionError{"a padding for a size, kernel or stride below 1"};
    // In 64 bits: a stride or kernel read from a file may be near the int's limit.
    const std::int64_t outputs = (std::int64_t(size) + stride - 1) / stride;
    // For size 8, stride 2, kernel 3: there are 4 outputs, and the total is 3 * 2 + 3 - 8 = 1. The
    // total is clamped to 0 when the stride is larger than the kernel.
    const std::int64_t total = std::max<std::int64_t>((outputs - 1) * stride + kernel - size, 0);
    if (total > std::numeric_limits<int>::max())
        throw ConversionError{"a padding larger than any input"};
    SamePadding p;
    p.before = static_cast<int>(total / 2);
    // An odd total puts its extra pixel after, so `after` is never smaller than `before`.
    p.after = static_cast<int>(total) - p.before;
    return p;
}

int SymmetricSamePadding(Blob* w, int size, int stride)
{
    const SamePadding p = TfSamePadding(size, w->shape[2], stride);
    // With before 0 and after 1, a 3 x 3 kernel gains a zero row and column in front and Caffe
    // pads 1 on both sides. The extra leading padding meets only zero taps, so the outputs match
    // TensorFlow's.
    if (p.after > p.before)
        *w = PadKernel(*w, p.after - p.before, 0);
    return p.after;
}

Tensor SelectOutputs(const Tensor& filter, const std::vector<int>& outputs)
{
    if (filter.shape.size() != 4)
        throw ConversionError{"a convolution filter is not of rank 4"};
    const int kh = filter.shape[0], kw = filter.shape[1], in = filter.shape[2];
    // The selected channels become the new last axis, and values are pushed in that [kh, kw, in,
    // selected] row-major order.
    Tensor t{{kh, kw, in, static_cast<int>(outputs.size())}, {}};
    t.values.reserve(std::size_t(kh) * kw * in * outputs.size());
    for (int y = 0; y < kh; ++y)
        for (int x = 0; x < kw; ++x)
            for (int i = 0; i < in; ++i)
                for (const int o : outputs)
                    t.values.push_back(filter.at({y, x, i, o}));
    return t;
}

std::vector<float> Select(const std::vector<float>& values, const std::vector<int>& indices)
{
    std::vector<float> out;
    for (const int i : indices)
        out.push_back(values.at(static_cast<std::size_t>(i)));
    return out;
}

Blob SampleMatrix(int in, int out, double origin, double step)
{
    Blob m{{out, in}, std::vector<float>(std::size_t(out) * in, 0.f)};
    for (int d = 0; d < out; ++d) {
        // For in = 4, step 2, origin 0: d = 1 reads s = 2, giving weight 1 on sample 2. For s =
        // 3.5, i0 = 3, and both halves land on sample 3 through the min, so that sample weighs 1.
        const double s = origin + step * d;
        if (s < 0 && s > -1) {
            // For a position between -1 and 0, sample 0 gets weight s + 1; for example, s = -0.25
            // gives 0.75.
            m.values[std::size_t(d) * in] += static_cast<float>(s + 1);
            continue;
        }
        // At -1 or below, or at or past `in`, the row stays all zero.
        if (s < 0 || s >= in)
            continue;
        const int i0 = static_cast<int>(std::floor(s));
        const double f = s - i0;
        m.values[std::size_t(d) * in + i0] += static_cast<float>(1 - f);
        m.values[std::size_t(d) * in + std::min(i0 + 1, in - 1)] += static_cast<float>(f);
    }
    return m;
}

} // namespace qjmodel
