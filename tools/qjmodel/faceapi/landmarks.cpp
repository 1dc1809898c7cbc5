// The package's 68-point landmark net as the landmark library's network: the crop resampled to
// the net's 112-pixel frame by two fixed matrices, four dense blocks of separable convolutions,
// average pooling, and one fully connected layer that gives the 25 library points, in crop
// fractions, straight from the net's features.

#include "faceapi/faceapi.h"

namespace qjmodel::faceapi {

namespace {

constexpr int kNetSize = 112;


class LandmarkBuilder {
public:
    LandmarkBuilder(const WeightMap& w, const LandmarkOptions& o)
        : m_w(w), m_o(o), m_net("faceapi-landmark68", {1, 3, o.inputSize, o.inputSize})
    {
    }

    Network build()
    {
        // The first layer swaps B, G, R to R, G, B and scales by 1 / 255 as the package does. The
        // mean face holds the package's mean colour, so the input arrives mean-free.
        Blob w{{3, 3, 1, 1}, std::vector<float>(9, 0.f)};
        for (int o = 0; o < 3; ++o)
            w.values[std::size_t(o) * 3 + (2 - o)] = 1.f / 255.f;
        std::string x = m_net.conv("input_norm", "data", std::move(w), nullptr, 1, 0);
        const int n = m_o.inputSize;
        if (n != kNetSize || m_o.scale != 1.0 || m_o.x != 0.0 || m_o.y != 0.0) {
            // The window [x, x + scale] of the crop, sampled as tf.image.resizeBilinear does.
            const double step = m_o.scale * n / kNetSize;
            x = m_net.resample("frame", x, SampleMatrix(n, kNetSize, m_o.y * n, step),
                               SampleMatrix(n, kNetSize, m_o.x * n, step));
        }
        int size = kNetSize;
        for (int d = 0; d < 4; ++d)
            x = denseBlock(d, x, &size);
        x = m_net.pooling("pool", x, true, 7, 2);
        pointsLayer(x, "fc_para");
        Network net = m_net.take();
        net.mean = meanFace();
        return net;
    }

private:
    std::string separable(const std::string& name, const std::string& bottom, const std::string& p, int stride,
                          int* size)
    {
        std::string top = m_net.tfConv(name + "_dw", bottom, m_w.get(p + "/depthwise_filter"), nullptr, stride,
                                       Padding::SameForSize, size, true);
        const std::vector<float>& bias = m_w.get(p + "/bias").values;
        return m_net.tfConv(name + "_pw", top, m_w.get(p + "/pointwise_filter"), &bias, 1, Padding::SameForSize, size);
    }

    // out1 = relu(conv0), then each next conv reads the relu of the sum of all outputs so far.
    std::string denseBlock(int d, const std::string& bottom, int* size)
    {
        const std::string p = "dense" + std::to_string(d);
        const std::string name = "d" + std::to_string(d);
        std::string out1;
        if (d == 0) {
            const std::vector<float>& bias = m_w.get(p + "/conv0/bias").values;
            out1 = m_net.tfConv(name + "_c0", bottom, m_w.get(p + "/conv0/filters"), &bias, 2, Padding::SameForSize, size);
        } else {
            out1 = separable(name + "_c0", bottom, p + "/conv0", 2, size);
        }
        m_net.inPlace("ReLU", out1);
        std::vector<std::string> outputs = {out1};
        std::string sum;
        for (int c = 1; c <= 3; ++c) {
            const std::string input = c == 1 ? out1 : sum;
            outputs.push_back(separable(name + "_c" + std::to_string(c), input, p + "/conv" + std::to_string(c), 1, size));
            sum = m_net.eltwiseSum(name + "_s" + std::to_string(c), outputs);
            m_net.inPlace("ReLU", sum);
        }
        return sum;
    }

    // points = A * S * (fc features) + offset: S picks the 25 library points (x then y) out of
    // the 68 interleaved ones, A and the offset map the net's frame back to the crop.
    void pointsLayer(const std::string& bottom, const std::string& name)
    {
        const Tensor& fcWeights = m_w.get("fc/weights", {256, 136});
        const std::vector<float>& fcBias = m_w.get("fc/bias", {136}).values;
        const std::vector<PointWeights>& selection = LandmarkSelection();
        const int points = static_cast<int>(selection.size());
        Blob weights{{2 * points, 256}, std::vector<float>(std::size_t(2 * points) * 256, 0.f)};
        std::vector<float> bias(std::size_t(2 * points), 0.f);
        for (int k = 0; k < points; ++k) {
            for (int axis = 0; axis < 2; ++axis) {
                const int row = axis * points + k;
                double b = axis == 0 ? m_o.x : m_o.y;
                for (int in = 0; in < 256; ++in) {
                    double v = 0;
                    for (const auto& [point, weight] : selection[std::size_t(k)])
                        v += weight * fcWeights.at({in, 2 * point + axis});
                    weights.values[std::size_t(row) * 256 + in] = static_cast<float>(m_o.scale * v);
                }
                for (const auto& [point, weight] : selection[std::size_t(k)])
                    b += m_o.scale * weight * fcBias[std::size_t(2 * point + axis)];
                bias[std::size_t(row)] = static_cast<float>(b);
            }
        }
        m_net.innerProduct(name, bottom, std::move(weights), &bias);
    }

    // The package's mean colour in planes B, G, R over the whole crop.
    qjcaffe::BlobProto meanFace() const
    {
        const int n = m_o.inputSize;
        qjcaffe::BlobProto mean;
        for (const int dim : {1, 3, n, n})
            mean.mutable_shape()->add_dim(dim);
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < n * n; ++i)
                mean.add_data(kPackageMeanRgb[2 - c]);
        return mean;
    }

    const WeightMap& m_w;
    const LandmarkOptions& m_o;
    NetBuilder m_net;
};

} // namespace

const std::vector<PointWeights>& LandmarkSelection()
{
    static const std::vector<PointWeights> table = [] {
        const auto mean = [](std::initializer_list<int> points) {
            PointWeights w;
            for (const int p : points)
                w.emplace_back(p, 1.0 / static_cast<double>(points.size()));
            return w;
        };
        // Above the brow: its middle plus 0.46 of the way from the eye centre to it (the 68
        // points have none there, so this is an estimate).
        const auto aboveBrow = [](int b0, int b1, int firstEyePoint) {
            PointWeights w = {{b0, 0.73}, {b1, 0.73}};
            for (int p = firstEyePoint; p < firstEyePoint + 6; ++p)
                w.emplace_back(p, -0.46 / 6);
            return w;
        };
        return std::vector<PointWeights>{
            mean({36, 37, 38, 39, 40, 41}), // 0 image-left eye centre
            mean({42, 43, 44, 45, 46, 47}), // 1 image-right eye centre
            mean({17}), mean({21}), mean({22}), mean({26}), // 2..5 brow ends
            mean({27}),                     // 6 top of the nose bridge
            mean({30}),                     // 9 nose tip
            mean({51}), mean({57}),         // 10, 11 upper and lower lip middle
            mean({48}), mean({54}),         // 12, 13 mouth corners
            mean({35}), mean({31}),         // 43, 44 nostrils
            mean({62, 66}),                 // 45 mouth centre
            mean({33}),                     // 200 below the nose
            mean({39}), mean({40, 41}), mean({36}), // 221..223 image-left eye
            mean({45}), mean({46, 47}), mean({42}), // 225..227 image-right eye
            aboveBrow(18, 19, 36), aboveBrow(24, 25, 42), // 300, 302
            mean({8}),                      // 314 chin
        };
    }();
    return table;
}

const std::vector<std::array<double, 3>>& ModelFace()
{
    // x and y: the package's own points on its demo photos (the 68 made into the 25 as above),
    // each face brought by a similarity to eye centres at (55.15, 54.35) and (104.82, 54.35),
    // averaged and made symmetric. z: the depth in front of the eye centres, in the same units,
    // from the proportions of an average adult face.
    static const std::vector<std::array<double, 3>> face = {
        {55.2, 54.3, 0}, {104.8, 54.3, 0},                                      // eye centres
        {34.8, 39.7, -9}, {65.7, 38.1, 2}, {94.3, 38.1, 2}, {125.2, 39.7, -9}, // brow ends
        {80.0, 57.2, 6},                                                        // top of the nose bridge
        {80.0, 87.9, 20},                                                       // nose tip
        {80.0, 105.4, 10}, {80.0, 121.8, 8},                                    // lip middles
        {59.1, 108.5, -4}, {100.9, 108.5, -4},                                  // mouth corners
        {89.4, 92.3, 8}, {70.6, 92.3, 8},                                       // nostrils
        {80.0, 112.0, 8},                                                       // mouth centre
        {80.0, 95.6, 12},                                                       // below the nose
        {65.1, 55.3, -2}, {55.2, 57.4, -1}, {46.0, 53.5, -9},                   // image-left eye
        {114.0, 53.5, -9}, {104.7, 57.4, -1}, {94.8, 55.3, -2},                 // image-right eye
        {41.6, 24.7, -2}, {118.3, 24.7, -2},                                    // above the brows
        {80.0, 142.2, 4},                                                       // chin
    };
    return face;
}

bool BuildLandmarks(const WeightMap& weights, const LandmarkOptions& options, Network* net, std::string* error)
{
    return Convert("landmarks", error, [&] {
        if (options.inputSize < 8 || options.inputSize > 4096 || !(options.scale > 0))
            throw ConversionError{"the crop size or the frame is out of range"};
        *net = LandmarkBuilder(weights, options).build();
    });
}

// The pose network reads the landmark network's points, so it needs none of the package's
// weights and no crop: the fit is the same in any unit.
bool BuildPose(Network* net, std::string* error)
{
    return Convert("pose", error, [&] {
        NetBuilder builder("faceapi-landmark68-pose", {1, 2 * static_cast<int>(ModelFace().size()), 1, 1});
        Blob model{{static_cast<int>(ModelFace().size()), 3}, {}};
        for (const std::array<double, 3>& point : ModelFace())
            for (const double v : point)
                model.values.push_back(static_cast<float>(v));
        builder.layer("fc_para", "HeadPose", {"data"});
        builder.blob("fc_para", std::move(model));
        *net = builder.take();
    });
}

} // namespace qjmodel::faceapi
