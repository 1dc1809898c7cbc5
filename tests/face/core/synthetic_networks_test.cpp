// The synthetic networks that the face libraries embed, run as built by the model tool, against
// the formulas in face/core/README.md.

#include "qjcaffe.pb.h"
#include "qjcore/model_container.h"
#include "qjcore/net.h"
#include "qjcore/proto_io.h"
#include "qjcore/resunpack.h"
#include "qjcore/temp_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <thread>

namespace {

using testing::FloatNear;
using testing::Pointwise;

// For example SynthFile("detector", "prototxt") is QJ_SYNTHETIC_DIR + "/detector.prototxt".
std::string SynthFile(const std::string& network, const std::string& kind)
{
    return std::string(QJ_SYNTHETIC_DIR) + "/" + network + "." + kind;
}

// form chooses the text ("prototxt") or binary ("protobin") definition, and the weights always
// come from the caffemodel; a failure is recorded and null is returned, so callers assert before
// using the result.
std::unique_ptr<quillet::net::Net> Load(const std::string& network, const std::string& form = "prototxt")
{
    std::string error;
    auto net = quillet::net::Net::fromFiles(SynthFile(network, form), SynthFile(network, "caffemodel"), &error);
    EXPECT_TRUE(net) << network << ": " << error;
    return net;
}

// Logistic function, used to predict the networks' output scores from their logits.
float Sigmoid(float x)
{
    return 1.f / (1.f + std::exp(-x));
}

// Uniform planes, one value per channel.
std::vector<float> Uniform(const std::vector<float>& channelValues, int n, int h, int w)
{
    // Values come out in N x C x H x W order: for each image, one h*w plane per channel, filled
    // with that channel's value.
    std::vector<float> values;
    for (int i = 0; i < n; ++i)
        for (const float v : channelValues)
            values.insert(values.end(), static_cast<std::size_t>(h * w), v);
    return values;
}

std::vector<float> Forward(quillet::net::Net& net, std::vector<float> values, int n, int c, int h, int w,
                           const std::string& blob)
{
    cv::Mat out;
    std::string error;
    // A failure is recorded and an empty vector is returned, which the callers' size and equality
    // checks then catch.
    if (!net.forward(quillet::net::PlanarBlob(values.data(), n, c, h, w), blob, 1, &out, &error)) {
        ADD_FAILURE() << error;
        return {};
    }
    return std::vector<float>(out.ptr<float>(), out.ptr<float>() + out.total());
}

struct Detection {
    float score, xmin, ymin, xmax, ymax;
};

// Each output row has seven floats, with the score at index 2 and the corners at 3 to 6; rows
// scoring zero or less are skipped, and a partial row at the end is ignored because of the i + 7
// bound.
std::vector<Detection> Detect(quillet::net::Net& net, float b, float g, float r, int h, int w)
{
    // The caller's mean subtraction (104, 117, 123) comes before the network.
    const std::vector<float> out = Forward(net, Uniform({b - 104, g - 117, r - 123}, 1, h, w), 1, 3, h, w,
                                           "detection_out");
    std::vector<Detection> rows;
    for (std::size_t i = 0; i + 7 <= out.size(); i += 7)
        if (out[i + 2] > 0.f)
            rows.push_back({out[i + 2], out[i + 3], out[i + 4], out[i + 5], out[i + 6]});
    return rows;
}

TEST(SyntheticDetector, BoxesAreFixedAndScoresFollowTheChannelMeans)
{
    auto net = Load("detector");
    ASSERT_TRUE(net);
    // Fixed corners the synthetic detector reports for its four boxes; only their scores depend on
    // the input.
    const Detection boxes[4] = {{0, 0.10f, 0.15f, 0.55f, 0.75f},
                                {0, 0.60f, 0.10f, 0.90f, 0.50f},
                                {0, 0.62f, 0.58f, 0.86f, 0.90f},
                                {0, -0.10f, 0.80f, 0.20f, 1.10f}};
    struct Case {
        float b, g, r;
        int h, w;
    };
    for (const Case& c : {Case{0, 0, 255, 240, 320}, Case{255, 255, 255, 300, 300}, Case{0, 0, 0, 50, 77},
                          Case{200, 30, 90, 121, 64}}) {
        // Worked case for red (0, 0, 255): mb = -104, mg = -117, mr = 132, so the logits are 6.6,
        // -5.85, -5.2 and -0.05 * (-89 / 3) ≈ 1.483, which gives scores of about 0.9986, 0.0029,
        // 0.0055 and 0.815.
        const float mb = c.b - 104, mg = c.g - 117, mr = c.r - 123;
        const float logits[4] = {0.05f * mr, 0.05f * mg, 0.05f * mb, -0.05f * (mb + mg + mr) / 3};
        std::vector<Detection> expected;
        for (int k = 0; k < 4; ++k) {
            const float score = Sigmoid(logits[k]);
            // Scores of 0.01 or less are not expected (in the red case that drops boxes 1 and 2),
            // and the survivors are sorted by descending score to match the output order.
            if (score > 0.01f)
                expected.push_back({score, boxes[k].xmin, boxes[k].ymin, boxes[k].xmax, boxes[k].ymax});
        }
        std::sort(expected.begin(), expected.end(),
                  [](const Detection& a, const Detection& b) { return a.score > b.score; });
        const std::vector<Detection> rows = Detect(*net, c.b, c.g, c.r, c.h, c.w);
        ASSERT_EQ(rows.size(), expected.size()) << c.b << "," << c.g << "," << c.r;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_NEAR(rows[i].score, expected[i].score, 1e-5);
            EXPECT_NEAR(rows[i].xmin, expected[i].xmin, 1e-6);
            EXPECT_NEAR(rows[i].ymin, expected[i].ymin, 1e-6);
            EXPECT_NEAR(rows[i].xmax, expected[i].xmax, 1e-6);
            EXPECT_NEAR(rows[i].ymax, expected[i].ymax, 1e-6);
        }
    }
}

TEST(SyntheticLiveness, ProbabilityIsTheSigmoidOfFourTimesTheMean)
{
    for (const auto& [network, channels] : {std::pair<std::string, int>{"live-color", 3}, {"live-bw", 1}}) {
        auto net = Load(network);
        ASSERT_TRUE(net);
        for (const float v : {0.f, 100.f, 127.f, 128.f, 255.f}) {
            // Applies the inputs' scaling (v - 127.5) / 128: for v = 255, x ≈ 0.996, so prob[0]
            // should be Sigmoid(3.984) ≈ 0.982.
            const float x = (v - 127.5f) * 0.0078125f;
            const std::vector<float> prob =
                Forward(*net, Uniform(std::vector<float>(static_cast<std::size_t>(channels), x), 1, 224, 224), 1,
                        channels, 224, 224, "prob");
            // The output has two values, and only the first is checked against the formula.
            ASSERT_EQ(prob.size(), 2u);
            EXPECT_NEAR(prob[0], Sigmoid(4 * x), 1e-5) << network << " " << v;
        }
    }
}

TEST(SyntheticLandmarks, PointsAreTheBaseShapeMovedByTheBlueAndGreenMeans)
{
    auto net = Load("landmark", "protobin");
    ASSERT_TRUE(net);
    // The mean face is 128 everywhere; the input below is what is left after subtracting it.
    const float mb = 40, mg = -20, mr = 90;
    // The 50 outputs are 25 x coordinates followed by 25 y coordinates, so point k's y is at 25 +
    // k.
    const std::vector<float> fc = Forward(*net, Uniform({mb, mg, mr}, 1, 120, 120), 1, 3, 120, 120, "fc_para");
    ASSERT_EQ(fc.size(), 50u);
    // For example 0.30 + 0.001 * 40 = 0.34.
    EXPECT_NEAR(fc[0], 0.30f + 0.001f * mb, 1e-5); // point 0 x
    EXPECT_NEAR(fc[25], 0.40f + 0.001f * mg, 1e-5); // point 0 y
    EXPECT_NEAR(fc[7], 0.50f + 0.001f * mb, 1e-5); // point 7 (nose) x
    EXPECT_NEAR(fc[25 + 14], 0.75f + 0.001f * mg, 1e-5); // point 14 (mouth) y
}

TEST(SyntheticLandmarks, PointScoreAndPose)
{
    auto score = Load("ptscore");
    auto pose = Load("pose");
    ASSERT_TRUE(score && pose);
    const std::vector<float> s = Forward(*score, Uniform({10, 20, 34}, 1, 55, 55), 1, 3, 55, 55, "fc_para");
    ASSERT_EQ(s.size(), 1u);
    EXPECT_NEAR(s[0], 64.f / 64.f, 1e-6);
    // The pose reads the landmark network's points: x0..x24 = 0.6, y0..y24 = 0.5 + 0.01 k.
    std::vector<float> points(50, 0.6f);
    for (int k = 0; k < 25; ++k)
        points[std::size_t(25 + k)] = 0.5f + 0.01f * float(k);
    // The 50 point values go in as 50 channels of a 1 x 1 image, and three angles come out.
    const std::vector<float> angles = Forward(*pose, points, 1, 50, 1, 1, "fc_para");
    EXPECT_THAT(angles, Pointwise(FloatNear(1e-6f), {0.12f, 0.1f, 0.f}));
}

TEST(SyntheticFeature, GridSamplesPaddedAndNormalisedPerFace)
{
    auto net = Load("feature", "protobin");
    ASSERT_TRUE(net);
    // Two faces in one batch; face n has value (n + 1) * (c + 1) + 0.01 * (17 i + j) at row 17 i,
    // column j of channel c, so the grid picks up distinct values.
    std::vector<float> input(2 * 3 * 120 * 120, 0.f);
    // 256 outputs per face: 3 channels times 64 grid samples (rows and columns 0, 17, ..., 119,
    // eight each), at indices 0 to 191, followed by 64 zeros.
    std::vector<float> expected(2 * 256, 0.f);
    for (int n = 0; n < 2; ++n) {
        double norm = 0;
        for (int c = 0; c < 3; ++c)
            for (int y = 0; y < 120; ++y)
                for (int x = 0; x < 120; ++x) {
                    // For example face 0, channel 0, row 17, column 34 gets 1 + 0.01 * 51 = 1.51.
                    const float v = (n + 1) * (c + 1) + 0.01f * static_cast<float>(y + x);
                    input[((n * 3 + c) * 120 + y) * 120 + x] = v;
                    if (y % 17 == 0 && x % 17 == 0) {
                        expected[n * 256 + c * 64 + (y / 17) * 8 + x / 17] = v;
                        // Only the sampled values count toward the norm, summed in double, and
                        // each face is scaled on its own.
                        norm += double(v) * v;
                    }
                }
        for (int k = 0; k < 256; ++k)
            expected[n * 256 + k] = static_cast<float>(expected[n * 256 + k] / std::sqrt(norm));
    }
    const std::vector<float> out = Forward(*net, input, 2, 3, 120, 120, "L2");
    EXPECT_THAT(out, Pointwise(FloatNear(1e-5f), expected));
}

// The whole road of the feature model: numbered container file, temporary package file,
// entries as streams, network.
TEST(SyntheticFeature, LoadsFromAModelFileBuiltByTheBuild)
{
    using namespace mypack::resunpack;
    // PrepareModelFile returns 0 on success, having written the package to temp.
    const std::string temp = quillet::model::TempModelPath("~qqtmp_fea60.bin");
    ASSERT_EQ(quillet::model::PrepareModelFile(QJ_FEATURE_MODEL_FILE, temp), 0);
    Package* package = PackageManager::instance().open(temp);
    qjcaffe::NetParameter definition;
    qjcaffe::NetParameter weights;
    // Each stream is closed before the package, and the temporary file is deleted before the
    // network is built from the already parsed messages.
    std::istream* stream = package->openResource("part34_prototxt");
    ASSERT_TRUE(ReadProtoFromBinaryStream(stream, &definition));
    package->closeResource(stream);
    stream = package->openResource("part34_reduce_model");
    ASSERT_TRUE(ReadNetParamsFromBinaryStream(stream, &weights));
    package->closeResource(stream);
    PackageManager::instance().close(package);
    EXPECT_TRUE(quillet::model::DeleteModelFile(temp));

    std::string error;
    auto net = quillet::net::Net::create(definition, weights, &error);
    ASSERT_TRUE(net) << error;
    // A uniform face: 192 equal values and 64 zeros, normalised.
    const std::vector<float> out = Forward(*net, Uniform({0.5f, 0.5f, 0.5f}, 1, 120, 120), 1, 3, 120, 120, "L2");
    ASSERT_EQ(out.size(), 256u);
    // 192 equal nonzero samples scaled to unit length give 1 / sqrt(192) ≈ 0.0722 each.
    EXPECT_NEAR(out[0], 1.f / std::sqrt(192.f), 1e-6);
    EXPECT_NEAR(out[191], 1.f / std::sqrt(192.f), 1e-6);
    EXPECT_EQ(out[192], 0.f);
}

TEST(SyntheticNetworks, TextAndBinaryDefinitionsGiveTheSameOutput)
{
    const struct {
        const char* network;
        const char* blob;
        int c, h, w;
    } cases[] = {{"detector", "detection_out", 3, 90, 130}, {"live-color", "prob", 3, 224, 224},
                 {"live-bw", "prob", 1, 224, 224},         {"landmark", "fc_para", 3, 120, 120},
                 {"ptscore", "fc_para", 3, 55, 55},         {"pose", "fc_para", 50, 1, 1},
                 {"feature", "L2", 3, 120, 120}};
    for (const auto& c : cases) {
        auto text = Load(c.network, "prototxt");
        auto binary = Load(c.network, "protobin");
        ASSERT_TRUE(text && binary);
        std::vector<float> input(static_cast<std::size_t>(c.c * c.h * c.w));
        for (std::size_t i = 0; i < input.size(); ++i)
            input[i] = static_cast<float>((i * 7919) % 255) - 120.f;
        const std::vector<float> a = Forward(*text, input, 1, c.c, c.h, c.w, c.blob);
        const std::vector<float> b = Forward(*binary, input, 1, c.c, c.h, c.w, c.blob);
        EXPECT_FALSE(a.empty()) << c.network;
        // Exact equality: the text and binary definitions must produce bit-identical outputs.
        EXPECT_EQ(a, b) << c.network;
    }
}

// The networks of two libraries (detection and liveness) built and run side by side in one
// process, from several threads, give the outputs each gives alone.
TEST(SyntheticNetworks, TwoLibrariesWorthOfNetworksInOneProcess)
{
    std::vector<float> image = Uniform({30, -40, 90}, 1, 96, 128);
    std::vector<float> face = Uniform({-0.5f, 0.25f, 0.75f}, 1, 224, 224);
    auto detector = Load("detector");
    auto live = Load("live-color");
    ASSERT_TRUE(detector && live);
    // Single-threaded reference outputs, computed before any thread starts, so the threads only
    // read them.
    const std::vector<float> detectAlone = Forward(*detector, image, 1, 3, 96, 128, "detection_out");
    const std::vector<float> liveAlone = Forward(*live, face, 1, 3, 224, 224, "prob");

    std::vector<std::future<bool>> results;
    for (int t = 0; t < 4; ++t) {
        // Even threads run the detector built from its binary definition, and odd threads the
        // liveness network from text, three times each; a load failure or any mismatch returns
        // false.
        results.push_back(std::async(std::launch::async, [&, t] {
            // Each thread builds its own networks, as each channel of a library does.
            std::string error;
            auto net = t % 2 == 0
                           ? quillet::net::Net::fromFiles(SynthFile("detector", "protobin"),
                                                          SynthFile("detector", "caffemodel"), &error)
                           : quillet::net::Net::fromFiles(SynthFile("live-color", "prototxt"),
                                                          SynthFile("live-color", "caffemodel"), &error);
            if (!net)
                return false;
            for (int i = 0; i < 3; ++i) {
                const bool ok = t % 2 == 0
                                    ? Forward(*net, image, 1, 3, 96, 128, "detection_out") == detectAlone
                                    : Forward(*net, face, 1, 3, 224, 224, "prob") == liveAlone;
                if (!ok)
                    return false;
            }
            return true;
        }));
    }
    // get() waits for each thread and checks its result.
    for (auto& r : results)
        EXPECT_TRUE(r.get());
}

} // namespace
