// The package's SSD MobileNetV1 face detector as a Caffe detector: MobileNetV1 with ReLU6, the
// extra feature layers, six box predictors, one PriorBox per predictor with the anchor sizes
// stored in the package, and DetectionOutput with TensorFlow's box coder.

#include "faceapi/faceapi.h"

#include <cmath>

namespace qjmodel::faceapi {

namespace {

// The package's anchors and box-coder scales are made for a 512 x 512 input; prior sizes and
// steps are kept in those pixels, so that any other input keeps them square in its own pixels.
constexpr int kAnchorImage = 512;
constexpr double kBatchNormEpsilon = 0.0010000000474974513;
constexpr int kHeads = 6;
// Feature map sizes of the heads on the 512 input, and their anchors per position.
constexpr int kHeadSize[kHeads] = {32, 16, 8, 4, 2, 1};
constexpr int kHeadAnchors[kHeads] = {3, 6, 6, 6, 6, 6};

class DetectorBuilder {
public:
    explicit DetectorBuilder(const WeightMap& w) : m_w(w), m_net("faceapi-ssd-mobilenetv1", {1, 3, 512, 512}) {}

    Network build(const DetectorOptions& options)
    {
        std::string x = inputNorm();
        x = pointwise("MobilenetV1", 0, x, 2);
        std::vector<std::string> features;
        for (int i = 1; i <= 13; ++i) {
            x = depthwise(i, x, (i == 2 || i == 4 || i == 6 || i == 12) ? 2 : 1);
            x = pointwise("MobilenetV1", i, x, 1);
            if (i == 11)
                features.push_back(x);
        }
        features.push_back(x);
        for (int i = 0; i < 8; ++i) {
            x = pointwise("Prediction", i, x, i % 2 ? 2 : 1);
            if (i % 2)
                features.push_back(x);
        }
        const Tensor& anchors = m_w.get("Output/extra_dim");
        std::vector<std::string> locs, confs, priors;
        std::size_t first = 0;
        for (int h = 0; h < kHeads; ++h) {
            head(h, features[static_cast<std::size_t>(h)], &locs, &confs);
            priors.push_back(priorBox(h, features[static_cast<std::size_t>(h)], anchors, &first));
        }
        if (anchors.shape != std::vector<int>{1, static_cast<int>(first), 4})
            throw ConversionError{"Output/extra_dim holds other anchors than the six predictors make"};
        m_net.concat("mbox_loc", locs, 1);
        m_net.concat("mbox_conf_logit", confs, 1);
        // The package's score is the sigmoid of the face logit; DetectionOutput reads class 1 and
        // leaves class 0 (background) alone.
        m_net.layer("mbox_conf", "Sigmoid", {"mbox_conf_logit"});
        m_net.concat("mbox_priorbox", priors, 2);
        detectionOutput(options);
        return m_net.take();
    }

private:
    // Planar B, G, R minus (104, 117, 123) -> the package's R, G, B in [-1, 1].
    std::string inputNorm()
    {
        const float mean[3] = {104.f, 117.f, 123.f};
        Blob w{{3, 3, 1, 1}, std::vector<float>(9, 0.f)};
        std::vector<float> b(3);
        for (int o = 0; o < 3; ++o) {
            w.values[std::size_t(o) * 3 + (2 - o)] = 1.f / 127.5f;
            b[std::size_t(o)] = (mean[2 - o] - 127.5f) / 127.5f;
        }
        return m_net.conv("input_norm", "data", std::move(w), &b, 1, 0);
    }

    std::string pointwise(const std::string& prefix, int i, const std::string& bottom, int stride)
    {
        const std::string p = prefix + "/Conv2d_" + std::to_string(i) + "_pointwise/";
        const std::vector<float>& bias = m_w.get(p + "convolution_bn_offset").values;
        int size = 0;
        const std::string top = m_net.tfConv(prefix + "_pw" + std::to_string(i), bottom, m_w.get(p + "weights"), &bias,
                                             stride, Padding::SameAnySize, &size);
        m_net.inPlace("ReLU6", top);
        return top;
    }

    // Depthwise convolution with its batch norm folded into the filter and a bias.
    std::string depthwise(int i, const std::string& bottom, int stride)
    {
        const std::string p = "MobilenetV1/Conv2d_" + std::to_string(i) + "_depthwise/";
        Tensor filter = m_w.get(p + "depthwise_weights");
        const std::vector<float>& gamma = m_w.get(p + "BatchNorm/gamma").values;
        const std::vector<float>& beta = m_w.get(p + "BatchNorm/beta").values;
        const std::vector<float>& mean = m_w.get(p + "BatchNorm/moving_mean").values;
        const std::vector<float>& variance = m_w.get(p + "BatchNorm/moving_variance").values;
        const std::size_t channels = gamma.size();
        if (filter.shape.size() != 4 || std::size_t(filter.shape[2]) != channels || beta.size() != channels ||
            mean.size() != channels || variance.size() != channels)
            throw ConversionError{p + ": the batch norm does not match the filter"};
        std::vector<float> scale(channels), bias(channels);
        for (std::size_t c = 0; c < channels; ++c) {
            scale[c] = static_cast<float>(gamma[c] / std::sqrt(double(variance[c]) + kBatchNormEpsilon));
            bias[c] = beta[c] - mean[c] * scale[c];
        }
        for (std::size_t i2 = 0; i2 < filter.values.size(); ++i2)
            filter.values[i2] *= scale[i2 % channels];
        int size = 0;
        const std::string top = m_net.tfConv("MobilenetV1_dw" + std::to_string(i), bottom, filter, &bias, stride,
                                             Padding::SameAnySize, &size, true);
        m_net.inPlace("ReLU6", top);
        return top;
    }

    // Box encodings and class logits of head h, each permuted to (y, x, anchor, value) order and
    // flattened, as the package reshapes them.
    void head(int h, const std::string& feature, std::vector<std::string>* locs, std::vector<std::string>* confs)
    {
        const int anchors = kHeadAnchors[h];
        const std::string p = "Prediction/BoxPredictor_" + std::to_string(h) + "/";
        // TensorFlow encodes (ty, tx, th, tw); Caffe decodes (tx, ty, tw, th).
        std::vector<int> locOrder;
        for (int a = 0; a < anchors; ++a)
            for (const int k : {1, 0, 3, 2})
                locOrder.push_back(4 * a + k);
        // Of the three class logits per anchor, background and face.
        std::vector<int> confOrder;
        for (int a = 0; a < anchors; ++a)
            for (const int k : {0, 1})
                confOrder.push_back(3 * a + k);
        const std::string hs = std::to_string(h);
        const std::vector<float> locBias = Select(m_w.get(p + "BoxEncodingPredictor/biases").values, locOrder);
        const std::vector<float> confBias = Select(m_w.get(p + "ClassPredictor/biases").values, confOrder);
        int size = 0;
        const std::string loc = m_net.tfConv("loc" + hs, feature, SelectOutputs(m_w.get(p + "BoxEncodingPredictor/weights"), locOrder),
                                             &locBias, 1, Padding::SameAnySize, &size);
        const std::string conf = m_net.tfConv("conf" + hs, feature, SelectOutputs(m_w.get(p + "ClassPredictor/weights"), confOrder),
                                              &confBias, 1, Padding::SameAnySize, &size);
        for (const auto& [top, list] : {std::pair{loc, locs}, std::pair{conf, confs}}) {
            m_net.permute(top + "_perm", top, {0, 2, 3, 1});
            m_net.layer(top + "_flat", "Flatten", {top + "_perm"})->mutable_flatten_param()->set_axis(1);
            list->push_back(top + "_flat");
        }
    }

    // The anchors of head h, read from the package's anchor tensor (normalised [ymin, xmin, ymax,
    // xmax] on the 512 grid, position by position): every position must hold the same sizes
    // centred on the position, so that one PriorBox reproduces them.
    std::string priorBox(int h, const std::string& feature, const Tensor& anchors, std::size_t* first)
    {
        const int n = kHeadSize[h];
        const int count = kHeadAnchors[h];
        const std::size_t needed = *first + std::size_t(n) * n * count;
        if (anchors.shape.size() != 3 || anchors.shape[2] != 4 || std::size_t(anchors.shape[1]) < needed)
            throw ConversionError{"Output/extra_dim holds too few anchors"};
        const auto value = [&](std::size_t anchor, int k) { return double(anchors.values[anchor * 4 + std::size_t(k)]); };
        std::vector<double> widths, heights;
        for (int a = 0; a < count; ++a) {
            widths.push_back((value(*first + a, 3) - value(*first + a, 1)) * kAnchorImage);
            heights.push_back((value(*first + a, 2) - value(*first + a, 0)) * kAnchorImage);
        }
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                for (int a = 0; a < count; ++a) {
                    const std::size_t i = *first + (std::size_t(y) * n + x) * count + a;
                    const double cy = (value(i, 0) + value(i, 2)) / 2, cx = (value(i, 1) + value(i, 3)) / 2;
                    const double w = (value(i, 3) - value(i, 1)) * kAnchorImage;
                    const double hh = (value(i, 2) - value(i, 0)) * kAnchorImage;
                    if (std::abs(cy - (y + 0.5) / n) > 1e-4 || std::abs(cx - (x + 0.5) / n) > 1e-4 ||
                        std::abs(w - widths[std::size_t(a)]) > 1e-3 || std::abs(hh - heights[std::size_t(a)]) > 1e-3)
                        throw ConversionError{"the anchors of predictor " + std::to_string(h) + " do not lie on a grid"};
                }
        *first = needed;
        const std::string name = "prior" + std::to_string(h);
        qjcaffe::PriorBoxParameter* p = m_net.layer(name, "PriorBox", {feature, "data"})->mutable_prior_box_param();
        for (int a = 0; a < count; ++a) {
            p->add_width(static_cast<float>(widths[std::size_t(a)]));
            p->add_height(static_cast<float>(heights[std::size_t(a)]));
        }
        // TensorFlow's box coder scales 10, 10, 5, 5.
        for (const float v : {0.1f, 0.1f, 0.2f, 0.2f})
            p->add_variance(v);
        p->set_offset(0.5f);
        // Explicit, so that the centres stay on the 512 grid's spacing at any input size.
        p->set_step(static_cast<float>(kAnchorImage / n));
        p->set_clip(false);
        p->set_flip(false);
        return name;
    }

    void detectionOutput(const DetectorOptions& options)
    {
        qjcaffe::DetectionOutputParameter* p =
            m_net.layer("detection_out", "DetectionOutput", {"mbox_loc", "mbox_conf", "mbox_priorbox"})
                ->mutable_detection_output_param();
        p->set_num_classes(2);
        p->set_share_location(true);
        p->set_background_label_id(0);
        p->mutable_nms_param()->set_nms_threshold(options.nmsThreshold);
        p->mutable_nms_param()->set_top_k(options.topK);
        p->set_code_type(qjcaffe::PriorBoxParameter::CENTER_SIZE);
        p->set_keep_top_k(options.keepTopK);
        p->set_confidence_threshold(options.confidenceThreshold);
    }

    const WeightMap& m_w;
    NetBuilder m_net;
};

} // namespace

bool BuildDetector(const WeightMap& weights, const DetectorOptions& options, Network* net, std::string* error)
{
    return Convert("detector", error, [&] { *net = DetectorBuilder(weights).build(options); });
}

} // namespace qjmodel::faceapi
