// The TensorFlow Lite reader and the BlazeFace converter on crafted files: a small detector of the
// expected graph converts, and files made to break or exhaust the converter give an error text,
// never an abort, an exhausted memory or undefined arithmetic.

#include "tflite_writer.h"

#include "tflite/blazeface.h"
#include "tflite/model.h"

#include "qjcore/net.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <exception>
#include <functional>
#include <memory>

namespace {

using namespace qjmodel;
using namespace tflite_writer;

// Positions in Graph::codes, in the order SmallDetector fills it, so an operator's code picks its
// builtin operator through this index.
enum Code { kConv, kReshape, kPad, kDequantize };

// A detector of one 8 x 8 head with one anchor: input 0, the regressor's filter 1, bias 2, map 3,
// output 4, the classifier's filter 5, bias 6, map 7, output 8.
Graph SmallDetector()
{
    Graph g;
    // The builtin codes of CONV_2D, RESHAPE, PAD and DEQUANTIZE, in the order of Code.
    g.codes = {3, 22, 34, 6};
    // Buffer 0 stays empty for tensors without data. Buffers 1 and 2 hold the regressor's 16 x 1 x
    // 1 x 3 filter and its 16 biases, and buffers 3 and 4 the classifier's three filter values and
    // one bias.
    g.buffers = {"", Data(std::vector<float>(16 * 3, 0.1f)), Data(std::vector<float>(16, 0.f)),
                 Data(std::vector<float>(3, 0.2f)), Data(std::vector<float>(1, 0.f))};
    g.tensors = {TensorTable({1, 8, 8, 3}, "input"),  TensorTable({16, 1, 1, 3}, "reg_w", 0, 1),
                 TensorTable({16}, "reg_b", 0, 2),    TensorTable({1, 8, 8, 16}, "reg_map"),
                 TensorTable({1, 64, 16}, "regressors"), TensorTable({1, 1, 1, 3}, "cls_w", 0, 3),
                 TensorTable({1}, "cls_b", 0, 4),     TensorTable({1, 8, 8, 1}, "cls_map"),
                 TensorTable({1, 64, 1}, "classifiers")};
    // Both 1 x 1 convolutions read the input directly. Each reshape turns an 8 x 8 map into 64
    // rows, one per cell, holding 16 regressor values or one score.
    g.operators = {{kConv, {0, 1, 2}, {3}, 0, {}}, {kReshape, {3}, {4}, 0, {}},
                   {kConv, {0, 5, 6}, {7}, 0, {}}, {kReshape, {7}, {8}, 0, {}}};
    g.inputs = {0};
    g.outputs = {4, 8};
    return g;
}

// The small detector with a channel PAD of the input in front, by the given paddings tensor, to
// a tensor of `channels`.
Graph WithPad(int type, const std::string& paddings, int channels = 4)
{
    Graph g = SmallDetector();
    g.buffers.push_back(paddings);
    // Type 2 is int32 and type 0 float32, as the cases below use them. The four pairs give the
    // padding before and after for N, H, W and C.
    g.tensors.push_back(TensorTable({4, 2}, "paddings", type, int(g.buffers.size()) - 1));
    g.tensors.push_back(TensorTable({1, 8, 8, channels}, "padded"));
    // Inserting the PAD at the front makes it operator 0, which is how the expected error texts
    // name it.
    g.operators.insert(g.operators.begin(), Operator{kPad, {0, int(g.tensors.size()) - 2}, {int(g.tensors.size()) - 1}, 0, {}});
    return g;
}

// A Conv2DOptions table: SAME padding and the given stride.
std::vector<Field> Stride(std::int64_t stride)
{
    // Field 0 is the one-byte padding value 0. Fields 1 and 2 are the four-byte strides along
    // width and height.
    return {Scalar(0, 1, 0), Scalar(1, 4, stride), Scalar(2, 4, stride)};
}

bool Converts(const std::string& bytes, std::string* error)
{
    tflite::Model model;
    Network net;
    // The && stops early, so when parsing fails its message stays in error and the converter never
    // runs.
    return model.parse(bytes, error) && blazeface::BuildDetector(model, {}, &net, error);
}

TEST(TfliteCrafted, TheSmallDetectorConverts)
{
    std::string error;
    tflite::Model model;
    ASSERT_TRUE(model.parse(SmallDetector().write(), &error)) << error;
    EXPECT_EQ(model.tensors().size(), 9u);
    EXPECT_EQ(model.tensors()[4].shape, (std::vector<int>{1, 64, 16}));
    Network net;
    ASSERT_TRUE(blazeface::BuildDetector(model, {}, &net, &error)) << error;
    EXPECT_GT(net.definition.layer_size(), 5);
    // With a channel PAD in front that its output agrees with, too.
    const std::vector<std::int32_t> pads = {0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_TRUE(Converts(WithPad(2, Data(pads)).write(), &error)) << error;
}

TEST(TfliteCrafted, AChannelPadWiderThanItsInputPutsZerosBehind)
{
    // 3 channels padded by 7: two whole copies of the zeros and one cut.
    tflite::Model model;
    std::string error;
    // 3 channels plus 7 after give the 10 channels that the padded tensor declares.
    ASSERT_TRUE(model.parse(WithPad(2, Data(std::vector<std::int32_t>{0, 0, 0, 0, 0, 0, 0, 7}), 10).write(), &error))
        << error;
    Network network;
    ASSERT_TRUE(blazeface::BuildDetector(model, {}, &network, &error)) << error;
    std::unique_ptr<quillet::net::Net> net = quillet::net::Net::create(network.definition, network.weights, &error);
    ASSERT_TRUE(net) << error;
    // Values in planar order that change from one channel to the next, running from -20 to 29, so
    // a misplaced channel would show.
    std::vector<float> planes(3 * 8 * 8);
    for (std::size_t i = 0; i < planes.size(); ++i)
        planes[i] = float(i % 50) - 20.f;
    std::vector<cv::Mat> out;
    // Requests both the normalised input and the pad result. out follows the order of the names.
    ASSERT_TRUE(net->forward(quillet::net::PlanarBlob(planes.data(), 1, 3, 8, 8), {"input_norm", "padded"}, &out, &error))
        << error;
    ASSERT_EQ(out[1].total(), std::size_t(10 * 8 * 8));
    const float* in = out[0].ptr<float>();
    const float* padded = out[1].ptr<float>();
    // In planar order the first 3 * 64 values are the three input channels, copied unchanged. All
    // of the remaining 7 * 64 values must be zero.
    for (std::size_t i = 0; i < 10 * 8 * 8; ++i)
        ASSERT_EQ(padded[i], i < 3 * 8 * 8 ? in[i] : 0.f) << i;
}

TEST(TfliteCrafted, FilesMadeToBreakTheConverterGiveAnError)
{
    // Large enough that expanding a shared table once for each place that refers to it would cost
    // far more memory or time than the file's size.
    constexpr int kMany = 100000;
    struct Case {
        const char* name;
        std::function<std::string()> bytes;
        const char* error; // a part of the error text
    };
    // The tensors assigned kMany times share one Ref, which the writer stores only once. The file
    // stays small, while a reader that copies per referrer would not.
    const Case cases[] = {
        {"a RESHAPE with no input",
         [] {
             Graph g = SmallDetector();
             // With its input list emptied, the reshape lacks its first input, counted from 1.
             g.operators[1].inputs.clear();
             return g.write();
         },
         "RESHAPE (operator 1) has no input 1"},
        {"an operator writing no tensor",
         [] {
             Graph g = SmallDetector();
             // A DEQUANTIZE with an empty output list.
             g.operators.push_back({kDequantize, {1}, {}, 0, {}});
             return g.write();
         },
         "writes no tensor"},
        {"many tensors sharing one shape of many dimensions",
         [] {
             Graph g = SmallDetector();
             // 100000 tensors share one shape of 100000 ones, far beyond the 8 dimensions that are
             // accepted.
             g.tensors.assign(kMany, TensorTable(std::vector<int>(kMany, 1), "x"));
             g.operators.clear();
             g.outputs = {0};
             return g.write();
         },
         "more than 8 dimensions"},
        {"many tensors sharing one long name",
         [] {
             Graph g = SmallDetector();
             // A 1000-byte name shared by 100000 tables would come to 100 MB if each tensor kept
             // its own copy.
             g.tensors.assign(kMany, TensorTable({1}, std::string(1000, 'n')));
             g.operators.clear();
             g.outputs = {0};
             return g.write();
         },
         "names shared by many tables"},
        {"a name of more than a kilobyte",
         [] {
             Graph g = SmallDetector();
             g.tensors[8] = TensorTable({1, 64, 1}, std::string(2000, 'n'));
             return g.write();
         },
         "has a name of 2000 bytes"},
        {"many operators sharing one long list of inputs",
         [] {
             Graph g = SmallDetector();
             g.tensors.assign(kMany, TensorTable({1}, "t"));
             // One list of 100000 inputs shared by 100000 operators stands for 10^10 references.
             // Each operator still writes its own tensor i.
             const Ref inputs = MakeInts(std::vector<int>(kMany, 0));
             for (int i = 0; i < kMany; ++i)
                 g.operatorTables.push_back(
                     MakeTable({Scalar(0, 4, kConv), Offset(1, inputs), Offset(2, MakeInts({i}))}));
             return g.write();
         },
         "operator inputs and outputs shared by many tables"},
        {"a channel PAD of a billion",
         [] { return WithPad(2, Data(std::vector<std::int32_t>{0, 0, 0, 0, 0, 0, 0, 1000000000})).write(); },
         "PAD (operator 0) has a negative or too large padding"},
        {"a channel PAD of more than its output has",
         [] { return WithPad(2, Data(std::vector<std::int32_t>{0, 0, 0, 0, 0, 0, 0, 5})).write(); },
         "pads to another shape than its output tensor's"},
        {"a PAD by a float beyond any int",
         [] { return WithPad(0, Data(std::vector<float>{0, 0, 0, 0, 0, 0, 0, 1e30f})).write(); },
         "negative or too large padding"},
        {"a PAD by a float that is no number",
         [] { return WithPad(0, Data(std::vector<float>{0, 0, 0, 0, 0, 0, 0, NAN})).write(); },
         "negative or too large padding"},
        {"a head's stride near the int's limit",
         [] {
             Graph g = SmallDetector();
             // Options type 1 selects the Conv2DOptions table that Stride writes.
             g.operators[0].optionsType = 1;
             // With SAME padding, an 8-wide input and a stride of INT_MAX give 1 column, not the 8
             // that the map declares. The size arithmetic must still arrive at that mismatch.
             g.operators[0].options = Stride(INT_MAX);
             return g.write();
         },
         "another size"},
        {"a head of many anchors without filters",
         [] {
             Graph g = SmallDetector();
             // 20000 anchors on a 1 x 1 map would need 320000 regressor channels. Both
             // convolutions keep only the input, so input 2 (the filter, counted from 1) is
             // missing.
             constexpr int anchors = 20000;
             g.tensors[3] = TensorTable({1, 1, 1, 16 * anchors}, "reg_map");
             g.tensors[4] = TensorTable({1, anchors, 16}, "regressors");
             g.tensors[7] = TensorTable({1, 1, 1, anchors}, "cls_map");
             g.tensors[8] = TensorTable({1, anchors, 1}, "classifiers");
             g.operators[0].inputs = {0};
             g.operators[2].inputs = {0};
             return g.write();
         },
         "CONV_2D (operator 0) has no input 2"},
    };
    for (const Case& c : cases) {
        std::string error;
        // An exception that escapes the converter is recorded as a failure instead of ending the
        // test, and the error check below still runs.
        try {
            EXPECT_FALSE(Converts(c.bytes(), &error)) << c.name;
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.name << " escaped as " << e.what();
        }
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    }
}

TEST(TfliteCrafted, AFailedReadLeavesTheModelEmpty)
{
    tflite::Model model;
    std::string error;
    ASSERT_TRUE(model.parse(SmallDetector().write(), &error)) << error;
    Graph bad = SmallDetector();
    // The DEQUANTIZE without outputs makes the second parse fail on a model that the first parse
    // filled.
    bad.operators.push_back({kDequantize, {1}, {}, 0, {}});
    EXPECT_FALSE(model.parse(bad.write(), &error));
    // The failed parse must drop everything the earlier successful parse loaded.
    EXPECT_TRUE(model.tensors().empty());
    EXPECT_TRUE(model.operators().empty());
    EXPECT_TRUE(model.inputs().empty());
    EXPECT_TRUE(model.outputs().empty());
    Network net;
    EXPECT_FALSE(blazeface::BuildDetector(model, {}, &net, &error));
    // The emptied model has no inputs, and the converter reports this.
    EXPECT_NE(error.find("0 inputs"), std::string::npos) << error;
}

} // namespace
