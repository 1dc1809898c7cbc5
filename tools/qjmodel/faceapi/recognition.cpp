// The package's recognition ResNet (128-value descriptor) as the feature library's network: the
// aligned patch resampled into the net's 150-pixel chip, the residual stages with their scale
// layers folded into the convolutions, global average pooling, the descriptor (less an optional
// mean descriptor) padded with zeros to 256 values and normalised to unit length as "L2".

#include "faceapi/faceapi.h"

namespace qjmodel::faceapi {

namespace {

constexpr int kChipSize = 150;
constexpr int kDescriptorSize = 128;
constexpr int kFeatureSize = 256;

class RecognitionBuilder {
public:
    RecognitionBuilder(const WeightMap& w, const RecognitionOptions& o)
        : m_w(w), m_o(o), m_net("faceapi-recognition", {1, 3, o.inputSize, o.inputSize})
    {
    }

    Network build()
    {
        std::string x = inputNorm();
        // Chip pixel d reads the patch at (d - offset) / scale.
        const int n = m_o.inputSize;
        x = m_net.resample("chip", x, SampleMatrix(n, kChipSize, -m_o.chipY / m_o.chipScale, 1 / m_o.chipScale),
                           SampleMatrix(n, kChipSize, -m_o.chipX / m_o.chipScale, 1 / m_o.chipScale));
        int size = kChipSize;
        x = conv("conv32_down", x, "conv32_down", 2, true, Padding::Valid, &size);
        x = m_net.pooling("pool1", x, false, 3, 2);
        size = (size - 3) / 2 + 1;
        int channels = 32;
        for (const int stage : {32, 64, 128, 256}) {
            const std::string s = "conv" + std::to_string(stage);
            if (stage != 32) {
                x = residualDown(s + "_down", x, &size, channels);
                channels = stage;
            }
            for (int i = 1; i <= 3; ++i) {
                const std::string name = s + "_" + std::to_string(i);
                if (m_w.contains(name + "/conv1/conv/filters"))
                    x = residual(name, x, size);
            }
        }
        x = residualDown("conv256_down_out", x, &size, channels);
        qjcaffe::PoolingParameter* gap = m_net.layer("gap", "Pooling", {x})->mutable_pooling_param();
        gap->set_pool(qjcaffe::PoolingParameter::AVE);
        gap->set_global_pooling(true);
        descriptor("gap");
        return m_net.take();
    }

private:
    // Planar B, G, R as (v - 127.5) / 128 -> R, G, B as (v - mean) / 255, the package's input.
    std::string inputNorm()
    {
        Blob w{{3, 3, 1, 1}, std::vector<float>(9, 0.f)};
        std::vector<float> b(3);
        for (int o = 0; o < 3; ++o) {
            w.values[std::size_t(o) * 3 + (2 - o)] = 128.f / 255.f;
            b[std::size_t(o)] = (127.5f - kPackageMeanRgb[o]) / 255.f;
        }
        return m_net.conv("input_norm", "data", std::move(w), &b, 1, 0);
    }

    // Convolution, bias and the scale layer after it (x * s + t) as one convolution.
    std::string conv(const std::string& name, const std::string& bottom, const std::string& p, int stride, bool relu,
                     Padding padding, int* size)
    {
        Tensor filter = m_w.get(p + "/conv/filters");
        const std::vector<float>& bias = m_w.get(p + "/conv/bias").values;
        const std::vector<float>& scale = m_w.get(p + "/scale/weights").values;
        const std::vector<float>& shift = m_w.get(p + "/scale/biases").values;
        const std::size_t outputs = scale.size();
        if (filter.shape.size() != 4 || std::size_t(filter.shape[3]) != outputs || bias.size() != outputs ||
            shift.size() != outputs)
            throw ConversionError{p + ": the scale layer does not match the filter"};
        for (std::size_t i = 0; i < filter.values.size(); ++i)
            filter.values[i] *= scale[i % outputs];
        std::vector<float> folded(outputs);
        for (std::size_t o = 0; o < outputs; ++o)
            folded[o] = bias[o] * scale[o] + shift[o];
        const std::string top = m_net.tfConv(name, bottom, filter, &folded, stride, padding, size);
        if (relu)
            m_net.inPlace("ReLU", top);
        return top;
    }

    std::string residual(const std::string& name, const std::string& bottom, int size)
    {
        std::string a = conv(name + "_c1", bottom, name + "/conv1", 1, true, Padding::SameForSize, &size);
        a = conv(name + "_c2", a, name + "/conv2", 1, false, Padding::SameForSize, &size);
        const std::string sum = m_net.eltwiseSum(name, {a, bottom});
        m_net.inPlace("ReLU", sum);
        return sum;
    }

    // The convolution branch halves the size (VALID); the shortcut is a 2 x 2 average pool with
    // zero channels appended when the branch widens. Where the branch comes out one pixel short,
    // the package appends a zero row and column to it: a 2 x 2 identity tap at (1, 1) with
    // padding 1 does the same.
    std::string residualDown(const std::string& name, const std::string& bottom, int* size, int inputChannels)
    {
        int branchSize = *size;
        std::string a = conv(name + "_c1", bottom, name + "/conv1", 2, true, Padding::Valid, &branchSize);
        a = conv(name + "_c2", a, name + "/conv2", 1, false, Padding::SameForSize, &branchSize);
        const int outputs = m_w.get(name + "/conv2/conv/filters").shape[3];
        std::string pooled = m_net.pooling(name + "_pool", bottom, true, 2, 2);
        const int pooledSize = *size / 2;
        if (branchSize + 1 == pooledSize) {
            Blob identity{{outputs, 1, 2, 2}, std::vector<float>(std::size_t(outputs) * 4, 0.f)};
            for (int c = 0; c < outputs; ++c)
                identity.values[std::size_t(c) * 4 + 3] = 1.f;
            a = m_net.conv(name + "_padrc", a, std::move(identity), nullptr, 1, 1, outputs);
        } else if (branchSize != pooledSize) {
            throw ConversionError{name + ": the branch and the shortcut differ in size"};
        }
        if (outputs == 2 * inputChannels) {
            qjcaffe::PowerParameter* zero = m_net.layer(name + "_zeros", "Power", {pooled})->mutable_power_param();
            zero->set_scale(0.f);
            pooled = m_net.concat(name + "_padc", {pooled, name + "_zeros"}, 1);
        } else if (outputs != inputChannels) {
            throw ConversionError{name + ": the branch widens other than twofold"};
        }
        const std::string sum = m_net.eltwiseSum(name, {a, pooled});
        m_net.inPlace("ReLU", sum);
        *size = pooledSize;
        return sum;
    }

    // descriptor = fc(pooled) - mean, zeros up to 256, then unit length.
    void descriptor(const std::string& bottom)
    {
        const Tensor& fc = m_w.get("fc", {kFeatureSize, kDescriptorSize});
        Blob weights{{kFeatureSize, kFeatureSize}, std::vector<float>(std::size_t(kFeatureSize) * kFeatureSize, 0.f)};
        for (int o = 0; o < kDescriptorSize; ++o)
            for (int i = 0; i < kFeatureSize; ++i)
                weights.values[std::size_t(o) * kFeatureSize + i] = fc.at({i, o});
        std::vector<float> bias(kFeatureSize, 0.f);
        const bool centred = !m_o.meanDescriptor.empty();
        for (std::size_t o = 0; centred && o < kDescriptorSize; ++o)
            bias[o] = -m_o.meanDescriptor[o];
        m_net.innerProduct("fc256", bottom, std::move(weights), centred ? &bias : nullptr);
        qjcaffe::BlobShape* shape = m_net.layer("fc256_4d", "Reshape", {"fc256"})->mutable_reshape_param()->mutable_shape();
        for (const int dim : {0, -1, 1, 1})
            shape->add_dim(dim);
        qjcaffe::NormalizeParameter* norm = m_net.layer("L2", "Normalize", {"fc256_4d"})->mutable_norm_param();
        norm->set_across_spatial(false);
        norm->set_channel_shared(true);
        norm->set_eps(1e-10f);
        m_net.blob("L2", Blob{{1}, {1.f}});
    }

    const WeightMap& m_w;
    const RecognitionOptions& m_o;
    NetBuilder m_net;
};

} // namespace

bool BuildRecognition(const WeightMap& weights, const RecognitionOptions& options, Network* net, std::string* error)
{
    return Convert("feature", error, [&] {
        if (options.inputSize < 8 || options.inputSize > 4096 || !(options.chipScale > 0))
            throw ConversionError{"the patch size or the chip frame is out of range"};
        if (!options.meanDescriptor.empty() && options.meanDescriptor.size() != kDescriptorSize)
            throw ConversionError{"the mean descriptor holds " + std::to_string(options.meanDescriptor.size()) +
                                  " values, not " + std::to_string(kDescriptorSize)};
        *net = RecognitionBuilder(weights, options).build();
    });
}

} // namespace qjmodel::faceapi
