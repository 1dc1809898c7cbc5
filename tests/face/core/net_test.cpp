// The engine: phase filtering, outputs by blob name, weights, definitions in both forms, and
// failures that come back as errors.

#include "net_test_support.h"
#include "qjcore/resunpack.h"
#include "test_support.h"

#include <sstream>

#include <gmock/gmock.h>

namespace {

using qjtest::BuildNet;
using qjtest::NetFromText;
using qjtest::RunNet;
using testing::ElementsAreArray;
using testing::FloatNear;
using testing::Pointwise;

// Under the TEST phase with no stage, only fc, relu and double run: train_only needs TRAIN,
// not_in_test is excluded from TEST, and staged needs the deploy stage. Each of the three would
// multiply fc by 100 if it ran. The double layer writes a new blob, doubled.
const char* const kScaleNet = R"(
input: 'data' input_shape { dim: 1 dim: 2 dim: 1 dim: 1 }
layer { name: 'fc' type: 'InnerProduct' bottom: 'data' top: 'fc' inner_product_param { num_output: 2 } }
layer { name: 'relu' type: 'ReLU' bottom: 'fc' top: 'fc' }
layer { name: 'train_only' type: 'Power' bottom: 'fc' top: 'fc' power_param { scale: 100 }
        include { phase: TRAIN } }
layer { name: 'not_in_test' type: 'Power' bottom: 'fc' top: 'fc' power_param { scale: 100 }
        exclude { phase: TEST } }
layer { name: 'staged' type: 'Power' bottom: 'fc' top: 'fc' power_param { scale: 100 }
        include { stage: 'deploy' } }
layer { name: 'double' type: 'Power' bottom: 'fc' top: 'doubled' power_param { scale: 2 } }
)";

// fc = [[1, 2], [-3, 0]] x + [0.5, 0]
const char* const kScaleWeights = R"(
layer { name: 'fc' blobs { shape { dim: 2 dim: 2 } data: 1 data: 2 data: -3 data: 0 }
                   blobs { shape { dim: 2 } data: 0.5 data: 0 } }
)";

TEST(Net, OnlyTestPhaseLayersRunAndBlobsAreReadAfterTheirLastWriter)
{
    auto net = BuildNet(kScaleNet, kScaleWeights);
    ASSERT_TRUE(net);
    // fc = [1 + 4 + 0.5, -3] = [5.5, -3]; the in-place ReLU gives [5.5, 0].
    EXPECT_THAT(RunNet(*net, {1, 2}, {1, 2, 1, 1}, "fc"), Pointwise(FloatNear(1e-6f), {5.5f, 0.f}));
    // doubled reads fc after the in-place ReLU, its last writer: 2 × [5.5, 0] = [11, 0].
    EXPECT_THAT(RunNet(*net, {1, 2}, {1, 2, 1, 1}, "doubled"), Pointwise(FloatNear(1e-6f), {11.f, 0.f}));
    EXPECT_TRUE(net->hasBlob("doubled"));
    // The input blob is not among the blobs hasBlob reports.
    EXPECT_FALSE(net->hasBlob("data"));
}

TEST(Net, StagesOfTheDefinitionSelectLayers)
{
    qjcaffe::NetParameter definition = NetFromText(kScaleNet);
    // The deploy stage brings in staged: [5.5, 0] × 100 = [550, 0]. train_only stays out despite
    // the TRAIN phase set here, or fc would be 100 times larger again.
    definition.mutable_state()->add_stage("deploy");
    definition.mutable_state()->set_phase(qjcaffe::TRAIN); // the engine always runs TEST
    std::string error;
    auto net = quillet::net::Net::create(definition, NetFromText(kScaleWeights), &error);
    ASSERT_TRUE(net) << error;
    EXPECT_THAT(RunNet(*net, {1, 2}, {1, 2, 1, 1}, "fc"), Pointwise(FloatNear(1e-4f), {550.f, 0.f}));
}

TEST(Net, SeveralBlobsInOnePass)
{
    auto net = BuildNet(kScaleNet, kScaleWeights);
    ASSERT_TRUE(net);
    std::vector<float> values = {1, 2};
    std::vector<cv::Mat> outputs;
    std::string error;
    // Outputs come back in the order of the requested names, doubled first, not in the order of
    // the definition.
    ASSERT_TRUE(net->forward(quillet::net::PlanarBlob(values.data(), 1, 2, 1, 1), {"doubled", "fc"}, &outputs,
                             &error))
        << error;
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_FLOAT_EQ(outputs[0].ptr<float>()[0], 11.f);
    EXPECT_FLOAT_EQ(outputs[1].ptr<float>()[0], 5.5f);
}

TEST(Net, UnknownBlobsTooSmallOutputsAndBadInputsAreErrors)
{
    auto net = BuildNet(kScaleNet, kScaleWeights);
    ASSERT_TRUE(net);
    // Three floats, so the three-channel blob below has data to read.
    std::vector<float> values = {1, 2, 3};
    std::vector<cv::Mat> outputs;
    cv::Mat out;
    std::string error;
    EXPECT_FALSE(net->forward(quillet::net::PlanarBlob(values.data(), 1, 2, 1, 1), {"nothing"}, &outputs, &error));
    EXPECT_THAT(error, testing::HasSubstr("nothing"));
    // The input blob cannot be asked for as an output.
    EXPECT_FALSE(net->forward(quillet::net::PlanarBlob(values.data(), 1, 2, 1, 1), {"data"}, &outputs, &error));
    // The form taking one name and a number succeeds with 2, the element count of fc, and fails
    // with 3.
    EXPECT_TRUE(net->forward(quillet::net::PlanarBlob(values.data(), 1, 2, 1, 1), "fc", 2, &out, &error));
    EXPECT_FALSE(net->forward(quillet::net::PlanarBlob(values.data(), 1, 2, 1, 1), "fc", 3, &out, &error));
    // Three input channels do not fit weights made for two: OpenCV throws, the engine reports.
    error.clear();
    EXPECT_FALSE(net->forward(quillet::net::PlanarBlob(values.data(), 1, 3, 1, 1), {"fc"}, &outputs, &error));
    EXPECT_FALSE(error.empty());
    // An empty input is refused.
    EXPECT_FALSE(net->forward(cv::Mat(), {"fc"}, &outputs, &error));
}

TEST(Net, OlderWeightFormsGiveTheSameOutput)
{
    qjcaffe::NetParameter weights = NetFromText(kScaleWeights);
    qjcaffe::NetParameter old;
    qjcaffe::V1LayerParameter* v1 = old.add_layers();
    v1->set_name("fc");
    *v1->mutable_blobs() = weights.layer(0).blobs();
    // Legacy 4-D blob shapes instead of shape messages.
    for (qjcaffe::BlobProto& blob : *v1->mutable_blobs()) {
        // Legacy shapes are four counts: the 2 × 2 weight becomes 1, 1, 2, 2, and the bias of
        // shape {2}, having one dimension, becomes 1, 1, 1, 2.
        const int n = static_cast<int>(blob.shape().dim_size() > 1 ? blob.shape().dim(0) : 1);
        const int c = static_cast<int>(blob.shape().dim(blob.shape().dim_size() - 1));
        blob.clear_shape();
        blob.set_num(1);
        blob.set_channels(1);
        blob.set_height(n);
        blob.set_width(c);
    }
    // The V1 message is serialized and read back through the stream loader, which upgrades it to
    // current layers.
    std::istringstream stream(old.SerializeAsString());
    qjcaffe::NetParameter upgraded;
    ASSERT_TRUE(mypack::resunpack::ReadNetParamsFromBinaryStream(&stream, &upgraded));
    std::string error;
    auto net = quillet::net::Net::create(NetFromText(kScaleNet), upgraded, &error);
    ASSERT_TRUE(net) << error;
    EXPECT_THAT(RunNet(*net, {1, 2}, {1, 2, 1, 1}, "fc"), Pointwise(FloatNear(1e-6f), {5.5f, 0.f}));

    // Handed over without the stream loader's upgrade, the engine upgrades them itself.
    net = quillet::net::Net::create(NetFromText(kScaleNet), old, &error);
    ASSERT_TRUE(net) << error;
    EXPECT_THAT(RunNet(*net, {1, 2}, {1, 2, 1, 1}, "fc"), Pointwise(FloatNear(1e-6f), {5.5f, 0.f}));
}

TEST(Net, BlobsCarriedByTheDefinitionServeLayersWithoutWeights)
{
    // The weights go into the definition's own fc layer, and the weight message passed to create
    // is empty.
    qjcaffe::NetParameter definition = NetFromText(kScaleNet);
    *definition.mutable_layer(0)->mutable_blobs() = NetFromText(kScaleWeights).layer(0).blobs();
    std::string error;
    auto net = quillet::net::Net::create(definition, qjcaffe::NetParameter(), &error);
    ASSERT_TRUE(net) << error;
    EXPECT_THAT(RunNet(*net, {1, 2}, {1, 2, 1, 1}, "fc"), Pointwise(FloatNear(1e-6f), {5.5f, 0.f}));
}

TEST(Net, BrokenDefinitionsAndWeightsAreErrorsNotCrashes)
{
    struct Case {
        const char* what;
        std::string definition;
        std::string weights;
    };
    // Thirty-three dimensions of size 1, built up in a loop.
    std::string manyDims;
    for (int i = 0; i < 33; ++i)
        manyDims += "dim: 1 ";
    const Case cases[] = {
        {"a weight blob of more dimensions than the engine holds", kScaleNet,
         "layer { name: 'fc' blobs { shape { " + manyDims + "} data: 1 } }"},
        {"weights of the wrong size", kScaleNet,
         "layer { name: 'fc' blobs { shape { dim: 3 } data: 1 data: 2 data: 3 } }"},
        {"blob data not matching its shape", kScaleNet,
         "layer { name: 'fc' blobs { shape { dim: 2 dim: 2 } data: 1 } }"},
        {"unknown layer type", "input: 'data' input_shape { dim: 1 dim: 1 dim: 1 dim: 1 }\n"
                               "layer { name: 'x' type: 'NoSuchLayer' bottom: 'data' top: 'x' }", ""},
        {"missing bottom", "input: 'data' input_shape { dim: 1 dim: 1 dim: 1 dim: 1 }\n"
                           "layer { name: 'x' type: 'ReLU' bottom: 'nowhere' top: 'x' }", ""},
        {"duplicate layer names", "input: 'data' input_shape { dim: 1 dim: 1 dim: 1 dim: 1 }\n"
                                  "layer { name: 'x' type: 'ReLU' bottom: 'data' top: 'x' }\n"
                                  "layer { name: 'x' type: 'ReLU' bottom: 'x' top: 'y' }", ""},
        {"include and exclude together", "input: 'data' input_shape { dim: 1 dim: 1 dim: 1 dim: 1 }\n"
                                         "layer { name: 'x' type: 'ReLU' bottom: 'data' top: 'x' "
                                         "include { phase: TEST } exclude { phase: TRAIN } }", ""},
    };
    // Each broken case must either fail in create or fail on the first forward; in both cases an
    // error message is required.
    for (const Case& c : cases) {
        std::string error;
        auto net = quillet::net::Net::create(NetFromText(c.definition), NetFromText(c.weights), &error);
        if (net) {
            std::vector<float> values(4, 1.f);
            std::vector<cv::Mat> outputs;
            EXPECT_FALSE(net->forward(quillet::net::PlanarBlob(values.data(), 1, 2, 1, 1), {"fc"}, &outputs, &error))
                << c.what;
        }
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

TEST(Net, DefinitionFilesInEitherFormAndUnreadableFiles)
{
    qjtest::ScratchDir dir;
    const qjcaffe::NetParameter definition = NetFromText(kScaleNet);
    // The same definition is written once as text and once as deterministic binary, and fromFiles
    // loads both.
    qjtest::WriteBytes(dir.file("net.prototxt"), quillet::net::ToText(definition));
    qjtest::WriteBytes(dir.file("net.protobin"), quillet::net::SerializeDeterministic(definition));
    qjtest::WriteBytes(dir.file("w.caffemodel"), NetFromText(kScaleWeights).SerializeAsString());
    // Control bytes and an unterminated message; the file is tried both as a definition and as
    // weights.
    qjtest::WriteBytes(dir.file("garbage"), "layer { name: 'x' \x01\x02 unterminated");

    std::string error;
    for (const char* name : {"net.prototxt", "net.protobin"}) {
        auto net = quillet::net::Net::fromFiles(dir.file(name), dir.file("w.caffemodel"), &error);
        ASSERT_TRUE(net) << name << ": " << error;
        EXPECT_THAT(RunNet(*net, {1, 2}, {1, 2, 1, 1}, "fc"), Pointwise(FloatNear(1e-6f), {5.5f, 0.f})) << name;
    }
    EXPECT_FALSE(quillet::net::Net::fromFiles(dir.file("absent"), dir.file("w.caffemodel"), &error));
    // A missing definition file is reported with this prefix.
    EXPECT_THAT(error, testing::HasSubstr("File not found: "));
    EXPECT_FALSE(quillet::net::Net::fromFiles(dir.file("garbage"), dir.file("w.caffemodel"), &error));
    EXPECT_FALSE(quillet::net::Net::fromFiles(dir.file("net.prototxt"), dir.file("garbage"), &error));
}

} // namespace
