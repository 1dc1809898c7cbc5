// Our own layers, each alone in a network, against values computed by hand.

#include "net_test_support.h"

#include <gmock/gmock.h>

namespace {

using qjtest::BuildNet;
using qjtest::RunNet;
using testing::ElementsAreArray;
using testing::FloatNear;
using testing::Pointwise;

std::string OneLayerNet(const std::string& layer, const std::string& shape)
{
    return "input: 'data' input_shape { " + shape + " }\nlayer { " + layer + " }\n";
}

TEST(PadChannelLayer, AppendsZeroChannelsToEveryItem)
{
    auto net = BuildNet(OneLayerNet(
        "name: 'pad' type: 'PadChannel' bottom: 'data' top: 'pad' pad_channel_param { num_channels_to_pad: 2 }",
        "dim: 2 dim: 1 dim: 1 dim: 2"));
    ASSERT_TRUE(net);
    std::vector<int> shape;
    const std::vector<float> out = RunNet(*net, {1, 2, 3, 4}, {2, 1, 1, 2}, "pad", &shape);
    EXPECT_THAT(shape, ElementsAreArray({2, 3, 1, 2}));
    EXPECT_THAT(out, ElementsAreArray({1.f, 2.f, 0.f, 0.f, 0.f, 0.f, 3.f, 4.f, 0.f, 0.f, 0.f, 0.f}));
}

TEST(PadChannelLayer, ZeroPaddingCopies)
{
    auto net = BuildNet(OneLayerNet("name: 'pad' type: 'PadChannel' bottom: 'data' top: 'pad'",
                                    "dim: 1 dim: 2 dim: 1 dim: 1"));
    ASSERT_TRUE(net);
    EXPECT_THAT(RunNet(*net, {5, -6}, {1, 2, 1, 1}, "pad"), ElementsAreArray({5.f, -6.f}));
}

struct InterpCase {
    const char* what;
    std::string params;
    int inH, inW;
    int outH, outW;
    int cropY, cropX, effH, effW; // the window that is resized
};

// A ramp v = 10 y + x is reproduced exactly by bilinear interpolation, so the expected output
// at (h, w) is the ramp at the source position the aligned corners map it to.
TEST(InterpLayer, ResizesWithAlignedCornersAsCaffeDoes)
{
    const InterpCase cases[] = {
        {"height and width", "height: 5 width: 7", 3, 4, 5, 7, 0, 0, 3, 4},
        {"zoom factor 2", "zoom_factor: 2", 3, 4, 5, 7, 0, 0, 3, 4},
        {"shrink factor 2", "shrink_factor: 2", 5, 7, 3, 4, 0, 0, 5, 7},
        {"shrink then zoom", "shrink_factor: 2 zoom_factor: 3", 5, 5, 7, 7, 0, 0, 5, 5},
        {"crop one pixel each side", "height: 3 width: 3 pad_beg: -1 pad_end: -1", 6, 6, 3, 3, 1, 1, 4, 4},
        {"same size copies", "height: 3 width: 4", 3, 4, 3, 4, 0, 0, 3, 4},
        {"to one pixel", "height: 1 width: 1", 3, 4, 1, 1, 0, 0, 3, 4},
    };
    for (const InterpCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string shape = "dim: 1 dim: 2 dim: " + std::to_string(c.inH) + " dim: " + std::to_string(c.inW);
        auto net = BuildNet(OneLayerNet("name: 'up' type: 'Interp' bottom: 'data' top: 'up' interp_param { " +
                                            c.params + " }",
                                        shape));
        ASSERT_TRUE(net);
        std::vector<float> input;
        for (int ch = 0; ch < 2; ++ch)
            for (int y = 0; y < c.inH; ++y)
                for (int x = 0; x < c.inW; ++x)
                    input.push_back(100.f * ch + 10.f * y + x);
        std::vector<int> outShape;
        const std::vector<float> out = RunNet(*net, input, {1, 2, c.inH, c.inW}, "up", &outShape);
        ASSERT_THAT(outShape, ElementsAreArray({1, 2, c.outH, c.outW}));
        std::vector<float> expected;
        const float ry = c.outH > 1 ? float(c.effH - 1) / float(c.outH - 1) : 0.f;
        const float rx = c.outW > 1 ? float(c.effW - 1) / float(c.outW - 1) : 0.f;
        for (int ch = 0; ch < 2; ++ch)
            for (int h = 0; h < c.outH; ++h)
                for (int w = 0; w < c.outW; ++w)
                    expected.push_back(100.f * ch + 10.f * (c.cropY + ry * h) + (c.cropX + rx * w));
        EXPECT_THAT(out, Pointwise(FloatNear(1e-4f), expected));
    }
}

TEST(InterpLayer, CornerValuesAreWeightedByHand)
{
    // 2 x 2 -> 3 x 3: the centre is the mean of the four corners.
    auto net = BuildNet(OneLayerNet("name: 'up' type: 'Interp' bottom: 'data' top: 'up' interp_param { zoom_factor: 2 }",
                                    "dim: 1 dim: 1 dim: 2 dim: 2"));
    ASSERT_TRUE(net);
    EXPECT_THAT(RunNet(*net, {0, 4, 8, 20}, {1, 1, 2, 2}, "up"),
                Pointwise(FloatNear(1e-5f), std::vector<float>{0, 2, 4, 4, 8, 12, 8, 14, 20}));
}

TEST(InterpLayer, ParametersCaffeRejectsFailTheBuildOrThePass)
{
    const char* const rejected[] = {
        "",                         // no output size at all
        "height: 4",                // height without width
        "height: 4 width: 4 pad_beg: 1", // padding, not cropping
        "shrink_factor: 0",
        "zoom_factor: -2",
    };
    for (const char* params : rejected) {
        qjcaffe::NetParameter definition = qjtest::NetFromText(
            OneLayerNet(std::string("name: 'up' type: 'Interp' bottom: 'data' top: 'up' interp_param { ") +
                            params + " }",
                        "dim: 1 dim: 1 dim: 4 dim: 4"));
        std::string error;
        auto net = quillet::net::Net::create(definition, qjcaffe::NetParameter(), &error);
        if (net) {
            std::vector<float> values(16, 1.f);
            std::vector<cv::Mat> outputs;
            EXPECT_FALSE(net->forward(quillet::net::PlanarBlob(values.data(), 1, 1, 4, 4), {"up"}, &outputs, &error))
                << params;
        }
        EXPECT_FALSE(error.empty()) << params;
    }
}

} // namespace
