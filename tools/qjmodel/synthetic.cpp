/*
 * Builds small networks whose outputs can be worked out by hand from the input's channel means,
 * each behind the interface one face library expects. Each network function makes a Builder with a
 * name and an NCHW input shape, adds layers and blobs in order, and returns the result of take().
 * Blobs attach to an already-added layer by name, weights first and bias second.
 * BuildSyntheticNetwork maps a name from SyntheticNetworkNames to its function. The static tables
 * DetectorBoxes and LandmarkBaseShape are baked into the detector's and landmark network's biases,
 * so tests can read the expected outputs from them.
 */
#include "synthetic.h"

#include <functional>
#include <map>

namespace qjmodel {

namespace {

// The shared builder with the shapes of the synthetic networks' own layers.
class Builder : public NetBuilder {
public:
    using NetBuilder::blob;
    using NetBuilder::NetBuilder;

    // Adds a blob to the layer named layerName. Detector calls it twice for a layer, so the
    // weights come before the bias.
    void blob(const std::string& layerName, std::vector<int> shape, std::vector<float> values)
    {
        NetBuilder::blob(layerName, Blob{std::move(shape), std::move(values)});
    }

    // Global average pooling reduces each channel to its mean, a 1x1 map per channel. Every
    // network here except Pose and Feature reads the image only through these means.
    void globalAveragePool(const std::string& name, const std::string& bottom)
    {
        qjcaffe::PoolingParameter* p = layer(name, "Pooling", {bottom})->mutable_pooling_param();
        p->set_pool(qjcaffe::PoolingParameter::AVE);
        p->set_global_pooling(true);
    }

    // Appends channels to the input. Liveness and Landmark give those channels weights of 1000,
    // which relies on them staying zero.
    void padChannels(const std::string& name, const std::string& bottom, unsigned channels)
    {
        layer(name, "PadChannel", {bottom})->mutable_pad_channel_param()->set_num_channels_to_pad(channels);
    }

    // Fully connected layer with weights given row by row (one row per output).
    void innerProduct(const std::string& name, const std::string& bottom, int outputs, int inputs,
                      std::vector<float> weights, const std::vector<float>& bias)
    {
        // Takes weights as outputs x inputs, so weights must hold outputs * inputs values and bias
        // must hold outputs values.
        NetBuilder::innerProduct(name, bottom, Blob{{outputs, inputs}, std::move(weights)}, &bias);
    }
};

// Face logit per unit of channel mean. Prior 0 reads the red mean, so a red mean of 128 gives a
// logit of 6.4.
constexpr float kScoreSlope = 0.05f;

// Four fixed boxes whose positions ignore the image and whose scores follow its colour means. The
// location weights are zero, so every box comes from the bias alone.
SyntheticNetwork Detector()
{
    Builder b("synthetic-detector", {1, 3, 128, 128});
    b.globalAveragePool("pool", "data");
    // PriorBox takes this 16 x 16 blob as the image size, so the prior sizes 2 to 8 are in units
    // of 1/16 of the input. The pooled 1x1 map puts every prior's centre at 0.5, 0.5.
    qjcaffe::InterpParameter* interp = b.layer("small", "Interp", {"data"})->mutable_interp_param();
    interp->set_height(16);
    interp->set_width(16);

    // Four priors centred on the 16 x 16 image, 2, 4, 6 and 8 pixels wide.
    const std::vector<float> priorSizes = {2, 4, 6, 8};
    const std::vector<DetectorBox>& boxes = DetectorBoxes();
    const int count = static_cast<int>(boxes.size());

    qjcaffe::ConvolutionParameter* loc =
        b.layer("mbox_loc", "Convolution", {"pool"})->mutable_convolution_param();
    loc->set_num_output(static_cast<unsigned>(4 * count));
    loc->add_kernel_size(1);
    std::vector<float> locBias;
    for (int k = 0; k < count; ++k) {
        // Half the prior's width in input units. For k = 0 it is 2/16/2 = 0.0625, so the prior
        // spans 0.4375 to 0.5625, and box 0's xmin of 0.10 needs an offset of -0.3375.
        const float half = priorSizes[static_cast<std::size_t>(k)] / 16.0f / 2.0f;
        const DetectorBox& box = boxes[static_cast<std::size_t>(k)];
        // Corner coding with variance 1: the box is the prior plus these offsets.
        locBias.insert(locBias.end(), {box.xmin - (0.5f - half), box.ymin - (0.5f - half),
                                       box.xmax - (0.5f + half), box.ymax - (0.5f + half)});
    }
    // Zero weights (4 * count rows of 3 inputs, 12 * count values) make each location output equal
    // to its bias.
    b.blob("mbox_loc", {4 * count, 3, 1, 1}, std::vector<float>(static_cast<std::size_t>(12 * count), 0.f));
    b.blob("mbox_loc", {4 * count}, locBias);
    // NCHW to NHWC before flattening, so each prior's four values are adjacent. On the 1x1 map
    // this is already channel order.
    b.permute("mbox_loc_perm", "mbox_loc", {0, 2, 3, 1});
    b.layer("mbox_loc_flat", "Flatten", {"mbox_loc_perm"});

    qjcaffe::ConvolutionParameter* conf =
        b.layer("mbox_conf", "Convolution", {"pool"})->mutable_convolution_param();
    conf->set_num_output(static_cast<unsigned>(2 * count));
    conf->add_kernel_size(1);
    // Background logit 0; face logit from the channel means (blue, green, red).
    const std::vector<std::vector<float>> faceRows = {
        {0.f, 0.f, kScoreSlope},
        {0.f, kScoreSlope, 0.f},
        {kScoreSlope, 0.f, 0.f},
        {-kScoreSlope / 3.f, -kScoreSlope / 3.f, -kScoreSlope / 3.f},
    };
    std::vector<float> confWeights;
    // Interleaves a zero background row with each prior's face row, so output 2k is prior k's
    // background logit and 2k+1 its face logit. faceRows and priorSizes have four entries, so
    // count may be at most four.
    for (int k = 0; k < count; ++k) {
        confWeights.insert(confWeights.end(), {0.f, 0.f, 0.f});
        const std::vector<float>& row = faceRows[static_cast<std::size_t>(k)];
        confWeights.insert(confWeights.end(), row.begin(), row.end());
    }
    b.blob("mbox_conf", {2 * count, 3, 1, 1}, confWeights);
    b.blob("mbox_conf", {2 * count}, std::vector<float>(static_cast<std::size_t>(2 * count), 0.f));
    b.permute("mbox_conf_perm", "mbox_conf", {0, 2, 3, 1});
    b.layer("mbox_conf_flat", "Flatten", {"mbox_conf_perm"});
    // Reshaping to [N, priors, 2] lets the softmax on axis 2 compare each prior's two logits.
    // Dimension 0 keeps N and -1 infers the prior count. Prior 0 with a red mean of 128 gets
    // logits (0, 6.4), a face probability of about 0.998.
    qjcaffe::BlobShape* shape =
        b.layer("mbox_conf_reshape", "Reshape", {"mbox_conf_flat"})->mutable_reshape_param()->mutable_shape();
    shape->add_dim(0);
    shape->add_dim(-1);
    shape->add_dim(2);
    b.layer("mbox_conf_softmax", "Softmax", {"mbox_conf_reshape"})->mutable_softmax_param()->set_axis(2);
    b.layer("mbox_conf_flatten", "Flatten", {"mbox_conf_softmax"});

    qjcaffe::PriorBoxParameter* prior =
        b.layer("mbox_priorbox", "PriorBox", {"pool", "small"})->mutable_prior_box_param();
    // With only min sizes, one square prior is made per size, in the order of priorSizes and so of
    // the boxes.
    for (const float size : priorSizes)
        prior->add_min_size(size);
    prior->set_flip(false);
    prior->set_clip(false);
    // A variance of 1 lets the corner code add the offsets unchanged.
    for (int i = 0; i < 4; ++i)
        prior->add_variance(1.0f);

    qjcaffe::DetectionOutputParameter* out =
        b.layer("detection_out", "DetectionOutput", {"mbox_loc_flat", "mbox_conf_flatten", "mbox_priorbox"})
            ->mutable_detection_output_param();
    out->set_num_classes(2);
    out->set_share_location(true);
    out->set_background_label_id(0);
    out->mutable_nms_param()->set_nms_threshold(0.45f);
    out->mutable_nms_param()->set_top_k(100);
    out->set_code_type(qjcaffe::PriorBoxParameter::CORNER);
    // Every prior may be kept. Scores below 0.01 are dropped: prior 3 on an image whose channel
    // means are all 128 has logit -6.4, about 0.0017, and does not appear.
    out->set_keep_top_k(count);
    out->set_confidence_threshold(0.01f);
    return b.take();
}

// Two-class liveness network: prob[0] = sigmoid(4 * mean of the input values).
SyntheticNetwork Liveness(const std::string& name, int channels)
{
    // Padding to four channels gives both variants the same 4-input layer; for 3 channels pad is
    // 1, for 1 channel it is 3. A grey image with mean 0.5 gives prob[0] = sigmoid(2), about
    // 0.881.
    Builder b(name, {1, channels, 224, 224});
    const int pad = 4 - channels;
    b.padChannels("pad", "data", static_cast<unsigned>(pad));
    b.globalAveragePool("pool", "pad");
    // The padded channels must stay zero, so their large weight changes nothing.
    std::vector<float> row(4, 1000.f);
    for (int c = 0; c < channels; ++c)
        row[static_cast<std::size_t>(c)] = 4.f / static_cast<float>(channels);
    std::vector<float> weights = row;
    // The second row is all zero, so logit 1 is always 0 and the softmax reduces to a sigmoid of
    // logit 0.
    weights.insert(weights.end(), 4, 0.f);
    b.innerProduct("fc", "pool", 2, 4, weights, {0.f, 0.f});
    b.layer("prob", "Softmax", {"fc"});
    return b.take();
}

SyntheticNetwork Landmark()
{
    // Output k < 25 is x_k = base x_k + 0.001 * blue mean, and output 25 + k is y_k = base y_k +
    // 0.001 * green mean. A caller who subtracts the 128 mean file gets the base shape for a
    // mid-grey image, and a blue mean of 228 moves every x by 0.1.
    Builder b("synthetic-landmark", {1, 3, 120, 120});
    b.padChannels("pad", "data", 1);
    b.globalAveragePool("pool", "pad");
    std::vector<float> weights;
    for (int k = 0; k < 50; ++k) {
        // x moves with the blue mean, y with the green mean.
        weights.insert(weights.end(), {k < 25 ? 0.001f : 0.f, k < 25 ? 0.f : 0.001f, 0.f, 1000.f});
    }
    b.innerProduct("fc_para", "pool", 50, 4, weights, LandmarkBaseShape());
    SyntheticNetwork net = b.take();
    qjcaffe::BlobProto mean;
    // The mean blob has the input's shape, with all 3 * 120 * 120 values 128.
    for (const int dim : {1, 3, 120, 120})
        mean.mutable_shape()->add_dim(dim);
    for (int i = 0; i < 3 * 120 * 120; ++i)
        mean.add_data(128.f);
    net.mean = mean;
    return net;
}

// Point score = (sum of the three channel means) / 64.
SyntheticNetwork PointScore()
{
    // An image of all 128 gives 3 * 128 / 64 = 6.
    Builder b("synthetic-ptscore", {1, 3, 55, 55});
    b.globalAveragePool("pool", "data");
    b.innerProduct("fc_para", "pool", 1, 3, {1.f / 64, 1.f / 64, 1.f / 64}, {0.f});
    return b.take();
}

// From the landmark network's 25 points (x, then y, in crop units): pose angles in radians =
// (mean y - 0.5, mean x - 0.5, 0), the points' offset from the crop's centre.
SyntheticNetwork Pose()
{
    // The input is the 50 landmark values as a 1x50x1x1 blob. Row 2 has only zero weights and a
    // zero bias, so the third angle is always 0.
    Builder b("synthetic-pose", {1, 50, 1, 1});
    std::vector<float> weights(3 * 50, 0.f);
    for (int k = 0; k < 25; ++k) {
        weights[static_cast<std::size_t>(25 + k)] = 1.f / 25; // row 0: the y values
        weights[static_cast<std::size_t>(50 + k)] = 1.f / 25; // row 1: the x values
    }
    b.innerProduct("fc_para", "data", 3, 50, weights, {-0.5f, -0.5f, 0.f});
    return b.take();
}

// 256 values: the input sampled on an 8 x 8 grid (rows and columns 0, 17, .. 119) in three
// channels, 64 zeros, L2-normalised.
SyntheticNetwork Feature()
{
    // The 8 x 8 resize of three channels plus one padded channel gives 4 * 64 = 256 values. The
    // reshape turns them into 256 channels of 1x1, so one normalisation covers the whole vector.
    Builder b("synthetic-feature", {1, 3, 120, 120});
    qjcaffe::InterpParameter* interp = b.layer("small", "Interp", {"data"})->mutable_interp_param();
    interp->set_height(8);
    interp->set_width(8);
    b.padChannels("pad", "small", 1);
    qjcaffe::BlobShape* shape = b.layer("flat", "Reshape", {"pad"})->mutable_reshape_param()->mutable_shape();
    for (const int dim : {0, 256, 1, 1})
        shape->add_dim(dim);
    qjcaffe::NormalizeParameter* norm = b.layer("L2", "Normalize", {"flat"})->mutable_norm_param();
    norm->set_across_spatial(false);
    norm->set_channel_shared(true);
    norm->set_eps(1e-10f);
    // One shared scale of 1 leaves the normalised vector at unit length.
    b.blob("L2", {1}, {1.f});
    return b.take();
}

} // namespace

const std::vector<DetectorBox>& DetectorBoxes()
{
    // The fourth box reaches past the input's edges (-0.10 and 1.10), so the outputs need not lie
    // within 0..1.
    static const std::vector<DetectorBox> boxes = {
        {0.10f, 0.15f, 0.55f, 0.75f},
        {0.60f, 0.10f, 0.90f, 0.50f},
        {0.62f, 0.58f, 0.86f, 0.90f},
        {-0.10f, 0.80f, 0.20f, 1.10f},
    };
    return boxes;
}

const std::vector<float>& LandmarkBaseShape()
{
    // Built once. It moves the (x, y) pairs into all x then all y: point 1, (0.70, 0.40), becomes
    // values[1] = 0.70 and values[26] = 0.40.
    static const std::vector<float> shape = [] {
        const float points[25][2] = {
            {0.30f, 0.40f}, {0.70f, 0.40f}, {0.22f, 0.40f}, {0.38f, 0.40f}, {0.62f, 0.40f},
            {0.78f, 0.40f}, {0.20f, 0.30f}, {0.50f, 0.58f}, {0.40f, 0.30f}, {0.60f, 0.30f},
            {0.80f, 0.30f}, {0.42f, 0.62f}, {0.58f, 0.62f}, {0.38f, 0.75f}, {0.50f, 0.75f},
            {0.62f, 0.75f}, {0.50f, 0.70f}, {0.50f, 0.80f}, {0.15f, 0.50f}, {0.85f, 0.50f},
            {0.20f, 0.70f}, {0.80f, 0.70f}, {0.35f, 0.88f}, {0.65f, 0.88f}, {0.50f, 0.95f},
        };
        std::vector<float> values(50);
        for (int k = 0; k < 25; ++k) {
            values[static_cast<std::size_t>(k)] = points[k][0];
            values[static_cast<std::size_t>(25 + k)] = points[k][1];
        }
        return values;
    }();
    return shape;
}

const std::vector<std::string>& SyntheticNetworkNames()
{
    static const std::vector<std::string> names = {"detector", "live-color", "live-bw", "landmark",
                                                   "ptscore",  "pose",       "feature"};
    return names;
}

bool BuildSyntheticNetwork(const std::string& name, SyntheticNetwork* out)
{
    // The keys must match SyntheticNetworkNames. The two liveness entries differ only in name and
    // channel count.
    static const std::map<std::string, std::function<SyntheticNetwork()>> builders = {
        {"detector", Detector},
        {"live-color", [] { return Liveness("synthetic-live-color", 3); }},
        {"live-bw", [] { return Liveness("synthetic-live-bw", 1); }},
        {"landmark", Landmark},
        {"ptscore", PointScore},
        {"pose", Pose},
        {"feature", Feature},
    };
    // On an unknown name *out is left untouched.
    const auto it = builders.find(name);
    if (it == builders.end())
        return false;
    *out = it->second();
    return true;
}

} // namespace qjmodel
