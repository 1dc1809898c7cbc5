// Our own layers, each alone in a network, against values computed by hand.

#include "net_test_support.h"

#include <gmock/gmock.h>

namespace {

using qjtest::BuildNet;
using qjtest::RunNet;
using testing::ElementsAreArray;
using testing::FloatNear;
using testing::Pointwise;

// Wraps one layer in a network whose only input is 'data' with the given shape, as text for
// BuildNet and NetFromText.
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
    // Each of the two items keeps its one channel of two values and gains two channels of two
    // zeros. The items are therefore laid out as 1 2 0 0 0 0, then 3 4 0 0 0 0.
    EXPECT_THAT(out, ElementsAreArray({1.f, 2.f, 0.f, 0.f, 0.f, 0.f, 3.f, 4.f, 0.f, 0.f, 0.f, 0.f}));
}

// With no pad_channel_param, no channels are added and the output equals the input.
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
    // cropY and cropX give the window's top-left in the input; effH and effW give its size.
    int cropY, cropX, effH, effW; // the window that is resized
};

// A ramp v = 10 y + x is reproduced exactly by bilinear interpolation, so the expected output
// at (h, w) is the ramp at the source position the aligned corners map it to.
TEST(InterpLayer, ResizesWithAlignedCornersAsCaffeDoes)
{
    // The case values fit these rules. Zoom gives in + (in - 1)(zoom - 1), so 3 goes to 5 and 4 to
    // 7. Shrink gives (in - 1) / shrink + 1, so 5 goes to 3 and 7 to 4. Shrink then zoom takes 5
    // to 3 to 7. Cropping one pixel each side leaves a 4 x 4 window at (1, 1).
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
        // Channel 1 is offset by 100, so a value mixed across channels would show up.
        for (int ch = 0; ch < 2; ++ch)
            for (int y = 0; y < c.inH; ++y)
                for (int x = 0; x < c.inW; ++x)
                    input.push_back(100.f * ch + 10.f * y + x);
        std::vector<int> outShape;
        const std::vector<float> out = RunNet(*net, input, {1, 2, c.inH, c.inW}, "up", &outShape);
        ASSERT_THAT(outShape, ElementsAreArray({1, 2, c.outH, c.outW}));
        std::vector<float> expected;
        // With aligned corners, the output's first and last rows map onto the window's first and
        // last. For 3 to 5 rows, ry = 2 / 4 = 0.5. For the crop case, 4 to 3 gives 1.5, so row 1
        // samples y = 1 + 1.5 = 2.5. A single output row would divide by zero, so ry is 0 and that
        // row samples the window's top.
        const float ry = c.outH > 1 ? float(c.effH - 1) / float(c.outH - 1) : 0.f;
        const float rx = c.outW > 1 ? float(c.effW - 1) / float(c.outW - 1) : 0.f;
        for (int ch = 0; ch < 2; ++ch)
            for (int h = 0; h < c.outH; ++h)
                for (int w = 0; w < c.outW; ++w)
                    expected.push_back(100.f * ch + 10.f * (c.cropY + ry * h) + (c.cropX + rx * w));
        // Bilinear weights reproduce the ramp exactly, so the tolerance only absorbs float
        // rounding.
        EXPECT_THAT(out, Pointwise(FloatNear(1e-4f), expected));
    }
}

TEST(InterpLayer, CornerValuesAreWeightedByHand)
{
    // 2 x 2 -> 3 x 3: the centre is the mean of the four corners.
    auto net = BuildNet(OneLayerNet("name: 'up' type: 'Interp' bottom: 'data' top: 'up' interp_param { zoom_factor: 2 }",
                                    "dim: 1 dim: 1 dim: 2 dim: 2"));
    ASSERT_TRUE(net);
    // Row 0 is 0 2 4 and row 2 is 8 14 20. The middle row averages them as 4 8 12, with centre 8 =
    // (0 + 4 + 8 + 20) / 4.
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
        // A bad parameter may be refused by create or by the first forward pass, so forward is
        // tried only when create succeeded. Either way, an error message must be set.
        if (net) {
            std::vector<float> values(16, 1.f);
            std::vector<cv::Mat> outputs;
            EXPECT_FALSE(net->forward(quillet::net::PlanarBlob(values.data(), 1, 1, 4, 4), {"up"}, &outputs, &error))
                << params;
        }
        EXPECT_FALSE(error.empty()) << params;
    }
}

// A model face of five points (x right, y down, z towards the camera): eyes, nose tip, mouth
// corners.
constexpr float kModel[5][3] = {{-1, 0, 0}, {1, 0, 0}, {0, 1, 1}, {-0.7f, 1.8f, 0.2f}, {0.7f, 1.8f, 0.2f}};

// The weights blob holds kModel row by row as 5 x 3. The input is ten channels, the five x values
// then the five y values, as Projected lays them out.
std::unique_ptr<quillet::net::Net> HeadPoseNet()
{
    std::string model;
    for (const auto& point : kModel)
        for (const float v : point)
            model += " data: " + std::to_string(v);
    return BuildNet(OneLayerNet("name: 'pose' type: 'HeadPose' bottom: 'data' top: 'pose'",
                                "dim: 1 dim: 10 dim: 1 dim: 1"),
                    "layer { name: 'pose' blobs { shape { dim: 5 dim: 3 }" + model + " } }");
}

// The model face turned by the angles (pitch up, yaw towards the image's right, roll
// anticlockwise as seen), scaled, shifted and projected straight onto the image: x, then y.
std::vector<float> Projected(double pitch, double yaw, double roll, double scale, double dx, double dy)
{
    // In the camera's frame (z away from the camera) the face turns by Rz(-roll) Ry(-yaw) Rx(-pitch).
    const cv::Matx33d rx(1, 0, 0, 0, std::cos(-pitch), -std::sin(-pitch), 0, std::sin(-pitch), std::cos(-pitch));
    const cv::Matx33d ry(std::cos(-yaw), 0, std::sin(-yaw), 0, 1, 0, -std::sin(-yaw), 0, std::cos(-yaw));
    const cv::Matx33d rz(std::cos(-roll), -std::sin(-roll), 0, std::sin(-roll), std::cos(-roll), 0, 0, 0, 1);
    // The product applies right to left: pitch first, then yaw, then roll.
    const cv::Matx33d r = rz * ry * rx;
    std::vector<float> xs;
    std::vector<float> ys;
    for (const auto& p : kModel) {
        // z is negated to move from the model's frame, where z points towards the camera, into the
        // camera's frame before turning.
        const cv::Vec3d turned = r * cv::Vec3d(p[0], p[1], -p[2]);
        xs.push_back(float(scale * turned[0] + dx));
        ys.push_back(float(scale * turned[1] + dy));
    }
    xs.insert(xs.end(), ys.begin(), ys.end());
    return xs;
}

TEST(HeadPoseLayer, RecoversTheAnglesTheModelFaceWasTurnedBy)
{
    auto net = HeadPoseNet();
    ASSERT_TRUE(net);
    const double degree = CV_PI / 180;
    const struct {
        double pitch, yaw, roll;
    } cases[] = {{0, 0, 0},  {20, 0, 0}, {-15, 0, 0},  {0, 30, 0},
                 {0, -25, 0}, {0, 0, 40}, {10, -20, 15}, {-25, 35, -30}};
    for (const auto& c : cases) {
        // The points are scaled by 0.2 and shifted by (0.5, 0.4) before the layer sees them. The
        // expected output is the three angles in radians, in the order pitch, yaw, roll.
        const std::vector<float> points = Projected(c.pitch * degree, c.yaw * degree, c.roll * degree, 0.2, 0.5, 0.4);
        std::vector<int> shape;
        const std::vector<float> out = RunNet(*net, points, {1, 10, 1, 1}, "pose", &shape);
        ASSERT_THAT(shape, ElementsAreArray({1, 3}));
        EXPECT_THAT(out, Pointwise(FloatNear(1e-4f), std::vector<float>{float(c.pitch * degree), float(c.yaw * degree),
                                                                         float(c.roll * degree)}))
            << c.pitch << ", " << c.yaw << ", " << c.roll;
    }
}

TEST(HeadPoseLayer, PointsThatFixNoRotationGiveZeros)
{
    auto net = HeadPoseNet();
    ASSERT_TRUE(net);
    // Ten equal values put all five points at (0.5, 0.5).
    const std::vector<float> same(10, 0.5f);
    EXPECT_THAT(RunNet(*net, same, {1, 10, 1, 1}, "pose"), ElementsAreArray({0.f, 0.f, 0.f}));
    std::vector<float> line = same; // every point on one horizontal line
    // The x values become 0, 0.1, ..., 0.4 while every y stays 0.5, so the points all lie on one
    // line.
    for (int k = 0; k < 5; ++k)
        line[std::size_t(k)] = 0.1f * float(k);
    EXPECT_THAT(RunNet(*net, line, {1, 10, 1, 1}, "pose"), ElementsAreArray({0.f, 0.f, 0.f}));
}

TEST(HeadPoseLayer, RefusesAModelFaceItCannotFit)
{
    // No model, or one whose points all lie in a line.
    const std::string line = "layer { name: 'pose' blobs { shape { dim: 4 dim: 3 } data: 0 data: 0 data: 0 "
                             "data: 1 data: 1 data: 1 data: 2 data: 2 data: 2 data: 3 data: 3 data: 3 } }";
    // An empty weights text gives no model at all. The second model has four points on the line x
    // = y = z. The input has eight channels, two for each model point.
    for (const std::string& weights : {std::string(), line}) {
        std::string error;
        auto net = quillet::net::Net::create(
            qjtest::NetFromText(OneLayerNet("name: 'pose' type: 'HeadPose' bottom: 'data' top: 'pose'",
                                            "dim: 1 dim: 8 dim: 1 dim: 1")),
            qjtest::NetFromText(weights), &error);
        if (net) {
            std::vector<float> values(8, 1.f);
            std::vector<cv::Mat> outputs;
            EXPECT_FALSE(net->forward(quillet::net::PlanarBlob(values.data(), 1, 8, 1, 1), {"pose"}, &outputs, &error));
        }
        EXPECT_FALSE(error.empty());
    }
}

} // namespace
