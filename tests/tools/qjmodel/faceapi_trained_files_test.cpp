// The trained networks as the build leaves them in build/models/trained: the files, packages and
// model file the libraries embed or read, with the entry names the libraries look up, each
// network running through the engine with its library's interface.

#include "qjcaffe.pb.h"
#include "qjcore/model_container.h"
#include "qjcore/net.h"
#include "qjcore/proto_io.h"
#include "qjcore/resunpack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace {

// The directory is given to the build as QJ_TRAINED_DIR.
const std::string kDir = QJ_TRAINED_DIR;

// Copies one package entry into a string. A missing name fails the test and returns empty bytes,
// which then fail the parse that follows.
std::string Entry(mypack::resunpack::Package& package, const std::string& name)
{
    std::istream* stream = package.tryOpenResource(name);
    if (stream == nullptr) {
        ADD_FAILURE() << "no entry " << name;
        return {};
    }
    std::ostringstream bytes;
    bytes << stream->rdbuf();
    package.closeResource(stream);
    return bytes.str();
}

std::vector<std::string> EntryNames(const mypack::resunpack::Package& package)
{
    std::vector<std::string> names;
    // The names come out in the order the index iterates, and the expected lists below follow that
    // order.
    for (const auto& [name, entry] : package.index())
        names.push_back(name);
    return names;
}

// Both strings are binary protos. The failures are non-fatal, so this may return null, and each
// caller asserts on the result.
std::unique_ptr<quillet::net::Net> NetFromBytes(const std::string& definition, const std::string& weights)
{
    qjcaffe::NetParameter def, wts;
    std::string error;
    EXPECT_TRUE(quillet::net::ParseBinaryProto(definition, &def, &error)) << error;
    EXPECT_TRUE(quillet::net::ParseBinaryProto(weights, &wts, &error)) << error;
    std::unique_ptr<quillet::net::Net> net = quillet::net::Net::create(def, wts, &error);
    EXPECT_TRUE(net) << error;
    return net;
}

// The input is taken by value so its buffer stays alive for the forward pass. On failure out stays
// empty.
cv::Mat Forward(quillet::net::Net& net, std::vector<float> input, int n, int c, int h, int w, const std::string& blob)
{
    cv::Mat out;
    std::string error;
    EXPECT_TRUE(net.forward(quillet::net::PlanarBlob(input.data(), n, c, h, w), blob, 1, &out, &error)) << error;
    return out;
}

TEST(TrainedFiles, DetectorTakesItsSquareAndGivesRowsOfSeven)
{
    qjcaffe::NetParameter definition;
    std::string error;
    ASSERT_TRUE(quillet::net::ReadNetDefinitionFile(kDir + "/detector.prototxt", &definition, &error)) << error;
    // The detector takes one NCHW input of 1 x 3 x 128 x 128.
    ASSERT_EQ(definition.input_shape_size(), 1);
    EXPECT_EQ(std::vector<std::int64_t>(definition.input_shape(0).dim().begin(), definition.input_shape(0).dim().end()),
              (std::vector<std::int64_t>{1, 3, 128, 128}));
    std::unique_ptr<quillet::net::Net> net =
        quillet::net::Net::fromFiles(kDir + "/detector.prototxt", kDir + "/detector.caffemodel", &error);
    ASSERT_TRUE(net) << error;
    // Every plane value is -20, which makes a uniform frame. No row may score 0.75 or more.
    const cv::Mat rows = Forward(*net, std::vector<float>(3 * 128 * 128, -20.f), 1, 3, 128, 128, "detection_out");
    ASSERT_EQ(rows.dims, 4);
    EXPECT_EQ(rows.size[3], 7);
    // A uniform frame holds no face.
    for (int r = 0; r < rows.size[2]; ++r)
        EXPECT_LT(rows.ptr<float>()[7 * r + 2], 0.75f);
}

TEST(TrainedFiles, PoseNetworkReadsFromItsTextDefinitionAndGivesThreeAngles)
{
    std::string error;
    std::unique_ptr<quillet::net::Net> net =
        quillet::net::Net::fromFiles(kDir + "/pose.prototxt", kDir + "/pose.caffemodel", &error);
    ASSERT_TRUE(net) << error;
    // The landmark network's 25 points, x then y: here a grid of 5 x 5.
    std::vector<float> points(50);
    for (int k = 0; k < 25; ++k) {
        // The points run 0.2, 0.35, ... 0.8 on both axes: x follows k % 5 and y follows k / 5.
        points[std::size_t(k)] = 0.2f + 0.15f * float(k % 5);
        points[std::size_t(25 + k)] = 0.2f + 0.15f * float(k / 5);
    }
    const cv::Mat angles = Forward(*net, points, 1, 50, 1, 1, "fc_para");
    ASSERT_EQ(angles.total(), 3u);
    for (int k = 0; k < 3; ++k)
        EXPECT_LE(std::abs(angles.ptr<float>()[k]), float(CV_PI)) << k;
}

TEST(TrainedFiles, LandmarkPackageHoldsNetWeightsAndMeanFace)
{
    mypack::resunpack::Package package;
    ASSERT_EQ(package.load(kDir + "/mlp.pkg"), mypack::resunpack::Package::LoadResult::Loaded);
    // The landmark package must hold exactly these three entries.
    EXPECT_EQ(EntryNames(package), (std::vector<std::string>{"meanface.proto", "net_deploy.protobin", "weights.dat"}));
    std::unique_ptr<quillet::net::Net> net = NetFromBytes(Entry(package, "net_deploy.protobin"), Entry(package, "weights.dat"));
    ASSERT_TRUE(net);
    qjcaffe::BlobProto mean;
    std::string error;
    ASSERT_TRUE(quillet::net::ParseBinaryProto(Entry(package, "meanface.proto"), &mean, &error)) << error;
    // One mean value is held per value of the 3 x 120 x 120 crop.
    ASSERT_EQ(mean.data_size(), 3 * 120 * 120);
    // The mean face itself: the crop's own mean is removed, the points come out as fractions.
    std::vector<float> input(3 * 120 * 120, 0.f);
    const cv::Mat points = Forward(*net, input, 1, 3, 120, 120, "fc_para");
    ASSERT_EQ(points.total(), 50u);
    for (std::size_t k = 0; k < 50; ++k)
        EXPECT_TRUE(std::isfinite(points.ptr<float>()[k]) && std::abs(points.ptr<float>()[k]) < 2.f) << k;
}

TEST(TrainedFiles, FeatureModelFileIsTheNumberedFeaturePackage)
{
    std::string container, package;
    std::string error;
    ASSERT_TRUE(quillet::net::ReadFileBytes(kDir + "/feadb.db60", &container, &error)) << error;
    ASSERT_TRUE(quillet::net::ReadFileBytes(kDir + "/feature.pkg", &package, &error)) << error;
    quillet::model::ContainerInfo info;
    const auto* data = reinterpret_cast<const std::uint8_t*>(container.data());
    ASSERT_EQ(quillet::model::ParseContainer(data, container.size(), false, &info), quillet::model::kModelOk);
    EXPECT_EQ(info.form, quillet::model::ContainerForm::Numbered);
    EXPECT_EQ(info.modelNumber, 60u);
    // The container's payload must match feature.pkg byte for byte, so the numbered file and the
    // package carry the same network.
    const std::vector<std::uint8_t> payload = quillet::model::UnscrambledPayload(data, info);
    EXPECT_TRUE(std::string(payload.begin(), payload.end()) == package);

    mypack::resunpack::Package pkg;
    ASSERT_EQ(pkg.load(kDir + "/feature.pkg"), mypack::resunpack::Package::LoadResult::Loaded);
    EXPECT_EQ(EntryNames(pkg), (std::vector<std::string>{"part34_prototxt", "part34_reduce_model"}));
    std::unique_ptr<quillet::net::Net> net = NetFromBytes(Entry(pkg, "part34_prototxt"), Entry(pkg, "part34_reduce_model"));
    ASSERT_TRUE(net);
    // Three faces in one pass, each a unit vector whose second half is zero.
    std::vector<float> input(3 * 3 * 120 * 120);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = float((i * 7919) % 255) / 128.f - 1.f;
    const cv::Mat l2 = Forward(*net, input, 3, 3, 120, 120, "L2");
    ASSERT_EQ(l2.total(), 3u * 256);
    for (int face = 0; face < 3; ++face) {
        double norm = 0;
        for (int k = 0; k < 256; ++k) {
            const float v = l2.ptr<float>()[256 * face + k];
            norm += double(v) * v;
            // Only the first 128 values may be nonzero, yet the whole vector has norm 1 within
            // 1e-5.
            if (k >= 128) {
                EXPECT_EQ(v, 0.f) << face << " " << k;
            }
        }
        EXPECT_NEAR(norm, 1.0, 1e-5) << face;
    }
}

} // namespace
