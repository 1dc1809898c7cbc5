// The converted face-api networks against the package's own runtime: reference outputs computed
// once by tools/qjmodel/faceapi/reference-fixtures.cjs for inputs made by the same formula here,
// compared within 1e-4 after running through the face libraries' network engine.

#include "faceapi/faceapi.h"
#include "faceapi_test_support.h"

#include "qjcore/net.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace qjmodel::faceapi;
using qjmodel::Network;
using namespace faceapi_test;

constexpr double kTolerance = 1e-4;

WeightMap Weights(const char* model)
{
    WeightMap w;
    std::string error;
    EXPECT_TRUE(w.load(FACEAPI_MODEL_DIR, model, &error)) << error;
    return w;
}

// ---- landmarks ----

// The 25 library points (x then y) from the package's 68 interleaved ones, in the crop's
// fractions for a package frame [x, x + scale] x [y, y + scale] of the crop.
std::vector<double> LibraryPoints(const QJsonArray& points, double scale, double x, double y)
{
    const std::vector<PointWeights>& selection = LandmarkSelection();
    std::vector<double> out(2 * selection.size());
    for (std::size_t k = 0; k < selection.size(); ++k)
        for (const auto& [point, weight] : selection[k]) {
            out[k] += weight * points[2 * point].toDouble();
            out[selection.size() + k] += weight * points[2 * point + 1].toDouble();
        }
    for (std::size_t k = 0; k < selection.size(); ++k) {
        out[k] = x + scale * out[k];
        out[selection.size() + k] = y + scale * out[selection.size() + k];
    }
    return out;
}

TEST(FaceApiLandmarks, MatchesThePackageAtItsSizeResizedAndReframed)
{
    const WeightMap weights = Weights(kLandmarkModel);
    for (const QJsonValue& input : ReadFixture("faceapi-landmarks.json")["inputs"].toArray()) {
        const QJsonObject in = input.toObject();
        LandmarkOptions options;
        options.inputSize = in["size"].toInt();
        options.scale = 1, options.x = 0, options.y = 0;
        if (in.contains("window")) {
            // The package saw a pixel-aligned window of the crop: the same frame folded into the
            // net must give its points mapped back to the crop.
            const QJsonObject window = in["window"].toObject();
            const double n = options.inputSize;
            options.scale = window["size"].toInt() / n;
            options.x = window["left"].toInt() / n;
            options.y = window["top"].toInt() / n;
        }
        SCOPED_TRACE("pattern " + std::to_string(in["seed"].toInt()) + ", crop " + std::to_string(options.inputSize) +
                     (in.contains("window") ? ", window" : ""));
        Network network;
        std::string error;
        ASSERT_TRUE(BuildLandmarks(weights, options, &network, &error)) << error;
        ASSERT_TRUE(network.mean.has_value());
        const int n = options.inputSize;
        std::vector<float> planes = PlanarBgr(in["seed"].toInt(), n, n);
        ASSERT_EQ(std::size_t(network.mean->data_size()), planes.size());
        for (std::size_t i = 0; i < planes.size(); ++i)
            planes[i] -= network.mean->data(int(i));
        const cv::Mat points = RunNetwork(network, std::move(planes), 1, n, n, {"fc_para"})[0];
        const std::vector<double> expected =
            LibraryPoints(in["points"].toArray(), options.scale, options.x, options.y);
        ASSERT_EQ(points.total(), expected.size());
        for (std::size_t k = 0; k < expected.size(); ++k)
            EXPECT_NEAR(points.ptr<float>()[k], expected[k], kTolerance) << "value " << k;
    }
}

// The pose network: the model face fitted to the landmark network's 25 points. Seen from the
// front it is not turned; turned about the vertical axis towards the image's right, the fit
// finds that turn as a positive yaw alone.
TEST(FaceApiPose, FitsTheModelFaceToTheLandmarkNetworksPoints)
{
    Network network;
    std::string error;
    ASSERT_TRUE(BuildPose(&network, &error)) << error;
    EXPECT_FALSE(network.mean.has_value());
    std::unique_ptr<quillet::net::Net> net = quillet::net::Net::create(network.definition, network.weights, &error);
    ASSERT_TRUE(net) << error;
    auto angles = [&](std::vector<float> points) {
        cv::Mat out;
        EXPECT_TRUE(net->forward(quillet::net::PlanarBlob(points.data(), 1, 50, 1, 1), "fc_para", 3, &out, &error))
            << error;
        return out.empty() ? std::vector<float>(3, 99.f) : std::vector<float>(out.ptr<float>(), out.ptr<float>() + 3);
    };
    constexpr double kTurn = 0.3;
    std::vector<float> front(50), turned(50);
    for (int k = 0; k < 25; ++k) {
        const std::array<double, 3>& p = ModelFace()[std::size_t(k)];
        front[std::size_t(k)] = float(p[0]);
        turned[std::size_t(k)] = float(p[0] * std::cos(kTurn) + p[2] * std::sin(kTurn));
        front[std::size_t(25 + k)] = turned[std::size_t(25 + k)] = float(p[1]);
    }
    for (const float a : angles(front))
        EXPECT_NEAR(a, 0.f, 1e-4);
    const std::vector<float> a = angles(turned);
    EXPECT_NEAR(a[0], 0.f, 1e-3);
    // Points in front of the eyes (the nose) move towards the image's right: a positive yaw.
    EXPECT_NEAR(a[1], kTurn, 1e-3);
    EXPECT_NEAR(a[2], 0.f, 1e-3);
}

// ---- feature ----

std::vector<double> Normalised(std::vector<double> v)
{
    double norm = 0;
    for (const double x : v)
        norm += x * x;
    for (double& x : v)
        x /= std::sqrt(norm);
    v.resize(256, 0.0);
    return v;
}

std::vector<double> Descriptor(const QJsonObject& in)
{
    std::vector<double> v;
    for (const QJsonValue& x : in["descriptor"].toArray())
        v.push_back(x.toDouble());
    return v;
}

class FaceApiFeature : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const QJsonValue& v : ReadFixture("faceapi-recognition.json")["inputs"].toArray())
            inputs.push_back(v.toObject());
        ASSERT_EQ(inputs.size(), 2u);
        // The fixture's patterns sit at (at, at) of the package's chip, so the chip frame is a
        // plain shift.
        options.inputSize = inputs[0]["size"].toInt();
        options.chipScale = 1;
        options.chipX = options.chipY = inputs[0]["at"].toInt();
    }

    // Both patterns through the net in one pass, as the library extracts several faces.
    std::vector<cv::Mat> run(const std::vector<std::string>& blobs)
    {
        Network network;
        std::string error;
        EXPECT_TRUE(BuildRecognition(weights, options, &network, &error)) << error;
        const int n = options.inputSize;
        std::vector<float> planes;
        for (const QJsonObject& in : inputs) {
            std::vector<float> one = PlanarBgr(in["seed"].toInt(), n, n);
            for (float& v : one)
                v = (v - 127.5f) / 128.f;
            planes.insert(planes.end(), one.begin(), one.end());
        }
        return RunNetwork(network, std::move(planes), 2, n, n, blobs);
    }

    WeightMap weights = Weights(kRecognitionModel);
    RecognitionOptions options;
    std::vector<QJsonObject> inputs;
};

TEST_F(FaceApiFeature, MatchesThePackagesDescriptorAndGivesItsUnitVector)
{
    const std::vector<cv::Mat> out = run({"fc256", "L2"});
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE("pattern " + std::to_string(inputs[i]["seed"].toInt()));
        const std::vector<double> raw = Descriptor(inputs[i]);
        const std::vector<double> unit = Normalised(raw);
        const float* fc = out[0].ptr<float>() + 256 * i;
        const float* l2 = out[1].ptr<float>() + 256 * i;
        for (std::size_t k = 0; k < 256; ++k) {
            EXPECT_NEAR(fc[k], k < raw.size() ? raw[k] : 0.0, kTolerance) << "descriptor value " << k;
            EXPECT_NEAR(l2[k], unit[k], kTolerance) << "L2 value " << k;
        }
    }
}

TEST_F(FaceApiFeature, SubtractsTheMeanDescriptorBeforeNormalising)
{
    const std::vector<double> mean = Descriptor(inputs[1]);
    for (std::size_t k = 0; k < mean.size(); ++k)
        options.meanDescriptor.push_back(float(0.5 * mean[k]));
    const cv::Mat l2 = run({"L2"})[0];
    std::vector<double> centred = Descriptor(inputs[0]);
    for (std::size_t k = 0; k < centred.size(); ++k)
        centred[k] -= 0.5 * mean[k];
    const std::vector<double> expected[2] = {Normalised(centred), Normalised(mean)};
    for (std::size_t i = 0; i < 2; ++i)
        for (std::size_t k = 0; k < 256; ++k)
            EXPECT_NEAR(l2.ptr<float>()[256 * i + k], expected[i][k], kTolerance) << "face " << i << " value " << k;
}

} // namespace
