// The TensorFlow Lite reader and the BlazeFace converter of qjmodel on the package's own file: the
// converted detector against a reference independent of the converter and of the Caffe runtime
// (the graph, as the same reader reads it, run operator by operator in plain loops, decoded as the
// model's pipeline decodes it), and cut or altered files, which must give an error, never a crash.

#include "tflite/blazeface.h"
#include "tflite/flatbuffer.h"
#include "tflite/model.h"

#include "commands.h"
#include "qjcore/net.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

namespace {

using namespace qjmodel;

// A tensor of the reference: NHWC with batch 1.
struct Map {
    // Values are stored row by row with channels fastest, so at(y, x, k) is element (y * w + x) *
    // c + k; for a 128 x 128 x 3 map, at(1, 2, 0) is element (1 * 128 + 2) * 3 = 390.
    int h = 0, w = 0, c = 0;
    std::vector<double> v;
    double& at(int y, int x, int k) { return v[(std::size_t(y) * w + x) * c + k]; }
    double at(int y, int x, int k) const { return v[(std::size_t(y) * w + x) * c + k]; }
};

// The graph of the file run as TensorFlow Lite defines its operators, in double precision.
class Reference {
public:
    // Only a reference to the model is held, so the model must outlive this object.
    explicit Reference(const tflite::Model& model) : m_model(model) {}

    // The outputs (regressors, classifiers) for an input of R, G, B in [-1, 1].
    std::map<int, Map> run(const Map& input)
    {
        // Maps each tensor index to its computed value. Operators run in file order and each one
        // reads its inputs from here with at(), which throws if an earlier operator did not store
        // that input.
        std::map<int, Map> t;
        t[m_model.inputs()[0]] = input;
        for (const tflite::OperatorInfo& op : m_model.operators()) {
            const int out = op.outputs[0];
            switch (op.code) {
            // Nothing is stored here: convolutions read their weights through m_model.constant,
            // not from this map.
            case tflite::kDequantize:
                break;
            case tflite::kConv2D:
            case tflite::kDepthwiseConv2D:
                t[out] = conv(op, t.at(op.inputs[0]), op.code == tflite::kDepthwiseConv2D);
                break;
            case tflite::kAdd: {
                // The sum is element by element with no broadcasting, so both inputs must hold the
                // same number of values. The fused activation is applied to the sum.
                Map m = t.at(op.inputs[0]);
                const Map& b = t.at(op.inputs[1]);
                for (std::size_t i = 0; i < m.v.size(); ++i)
                    m.v[i] = activate(m.v[i] + b.v[i], op.activation);
                t[out] = std::move(m);
                break;
            }
            case tflite::kRelu: {
                Map m = t.at(op.inputs[0]);
                for (double& x : m.v)
                    x = std::max(x, 0.0);
                t[out] = std::move(m);
                break;
            }
            case tflite::kPad: {
                // The paddings hold a (before, after) pair for each NHWC axis. Pairs 2/3, 4/5 and
                // 6/7 are height, width and channels; the batch pair is not read. For example, 24
                // channels with channel padding (0, 4) give 28 channels, and the added ones are
                // zero.
                const tflite::Tensor p = m_model.constant(op.inputs[1]);
                const Map& a = t.at(op.inputs[0]);
                const int top = int(p.values[2]), left = int(p.values[4]), front = int(p.values[6]);
                Map m{a.h + top + int(p.values[3]), a.w + left + int(p.values[5]), a.c + front + int(p.values[7]), {}};
                m.v.assign(std::size_t(m.h) * m.w * m.c, 0.0);
                for (int y = 0; y < a.h; ++y)
                    for (int x = 0; x < a.w; ++x)
                        for (int k = 0; k < a.c; ++k)
                            m.at(y + top, x + left, k + front) = a.at(y, x, k);
                t[out] = std::move(m);
                break;
            }
            case tflite::kMaxPool2D: {
                const Map& a = t.at(op.inputs[0]);
                const int s = op.strideH, k = op.filterH;
                // The output side is ceil(n / stride): 64 with stride 2 gives 32. Windows that run
                // past the edge only take the pixels inside, and the start value of -infinity lets
                // any real pixel win. The height stride and filter are used for both axes.
                Map m{(a.h + s - 1) / s, (a.w + s - 1) / s, a.c, {}};
                m.v.assign(std::size_t(m.h) * m.w * m.c, -INFINITY);
                for (int y = 0; y < m.h; ++y)
                    for (int x = 0; x < m.w; ++x)
                        for (int dy = 0; dy < k; ++dy)
                            for (int dx = 0; dx < k; ++dx)
                                for (int c = 0; c < a.c; ++c)
                                    if (y * s + dy < a.h && x * s + dx < a.w)
                                        m.at(y, x, c) = std::max(m.at(y, x, c), a.at(y * s + dy, x * s + dx, c));
                t[out] = std::move(m);
                break;
            }
            case tflite::kReshape: {
                Map m = t.at(op.inputs[0]);
                // The data order is kept and only the shape changes. An output shape of [1, N, C]
                // becomes h = N, w = 1, c = C; for example, 16 x 16 x 32 values become 512 rows of
                // 16.
                const std::vector<int>& shape = m_model.tensors()[std::size_t(out)].shape;
                m.h = shape[1];
                m.w = 1;
                m.c = shape[2];
                t[out] = std::move(m);
                break;
            }
            case tflite::kConcatenation: {
                // Joins along h by appending each later input's values. This is valid only
                // because, after the reshapes, every input has w = 1 and the same c: 512 + 384
                // rows give the 896 rows.
                Map m = t.at(op.inputs[0]);
                for (std::size_t i = 1; i < op.inputs.size(); ++i) {
                    const Map& b = t.at(op.inputs[i]);
                    m.v.insert(m.v.end(), b.v.begin(), b.v.end());
                    m.h += b.h;
                }
                t[out] = std::move(m);
                break;
            }
            default:
                // The test is marked failed but the run goes on. No output is stored, so a later
                // operator that reads it throws.
                ADD_FAILURE() << "the reference has no " << tflite::Model::operatorName(op.code);
            }
        }
        return t;
    }

private:
    // A fused activation other than RELU or RELU6 leaves the value as it is.
    static double activate(double x, tflite::Activation a)
    {
        if (a == tflite::Activation::Relu)
            return std::max(x, 0.0);
        if (a == tflite::Activation::Relu6)
            return std::clamp(x, 0.0, 6.0);
        return x;
    }

    // SAME: ceil(n / stride) outputs, the padding's odd pixel after.
    Map conv(const tflite::OperatorInfo& op, const Map& in, bool depthwise) const
    {
        // Conv2D filters are [out, k, k, in] and depthwise filters are [1, k, k, channels], which
        // is why channels come from shape[0] or shape[3]. Bias o starts each sum.
        const tflite::Tensor f = m_model.constant(op.inputs[1]);
        const tflite::Tensor b = m_model.constant(op.inputs[2]);
        const int k = f.shape[1], s = op.strideH;
        const int out = (in.h + s - 1) / s;
        // Half the total padding goes before and the odd pixel goes after. For example, input 128,
        // stride 2 and k 5 give out 64 and total 63 * 2 + 5 - 128 = 3, so 1 pixel before and 2
        // after.
        const int before = op.padding == tflite::Padding::Same ? std::max((out - 1) * s + k - in.h, 0) / 2 : 0;
        // VALID gives (n - k) / stride + 1. Only the height is used, and the output is n x n, so
        // the input is taken to be square.
        const int n = op.padding == tflite::Padding::Same ? out : (in.h - k) / s + 1;
        const int channels = f.shape[depthwise ? 3 : 0];
        Map m{n, n, channels, std::vector<double>(std::size_t(n) * n * channels)};
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                for (int o = 0; o < channels; ++o) {
                    double sum = b.values[std::size_t(o)];
                    for (int dy = 0; dy < k; ++dy)
                        for (int dx = 0; dx < k; ++dx) {
                            // Source pixels outside the input are skipped, which has the same
                            // effect as zero padding.
                            const int sy = y * s + dy - before, sx = x * s + dx - before;
                            if (sy < 0 || sx < 0 || sy >= in.h || sx >= in.w)
                                continue;
                            if (depthwise) {
                                // Depthwise uses one filter per channel: channel o is weighted by
                                // its own filter tap and reads only input channel o.
                                sum += f.values[(std::size_t(dy) * k + dx) * channels + o] * in.at(sy, sx, o);
                                continue;
                            }
                            for (int i = 0; i < in.c; ++i)
                                sum += f.values[((std::size_t(o) * k + dy) * k + dx) * in.c + i] * in.at(sy, sx, i);
                        }
                    m.at(y, x, o) = activate(sum, op.activation);
                }
        return m;
    }

    const tflite::Model& m_model;
};

// Corners are fractions of the 128-pixel input.
struct Box {
    double x1, y1, x2, y2, score;
};

// Intersection over union, 0 when the boxes are disjoint or only touch. Two unit squares shifted
// by 0.5 in x give 0.5 / (1 + 1 - 0.5) = 1/3.
double Overlap(const Box& a, const Box& b)
{
    const double w = std::min(a.x2, b.x2) - std::max(a.x1, b.x1), h = std::min(a.y2, b.y2) - std::max(a.y1, b.y1);
    if (w <= 0 || h <= 0)
        return 0;
    return w * h / ((a.x2 - a.x1) * (a.y2 - a.y1) + (b.x2 - b.x1) * (b.y2 - b.y1) - w * h);
}

// The model's own decode: anchors at the centres of a 16 x 16 grid (two each) and an 8 x 8 grid
// (six each), box = anchor + (dx, dy) with sides (w, h), all in input pixels; the score is the
// sigmoid of the logit; overlapping boxes above 0.3 suppressed, best first. Boxes relative to the
// input, moved into `frame`.
std::vector<Box> Decode(const Map& regressors, const Map& classifiers, const blazeface::BoxFrame& frame)
{
    // Built in the same order as the concatenated outputs: the 16 grid row by row with 2 anchors
    // per cell (512), then the 8 grid with 6 per cell (384). The first centre is 0.5 * 128 / 16 =
    // 4 pixels.
    std::vector<std::pair<double, double>> anchors;
    for (const auto& [grid, count] : {std::pair{16, 2}, {8, 6}})
        for (int y = 0; y < grid; ++y)
            for (int x = 0; x < grid; ++x)
                for (int a = 0; a < count; ++a)
                    anchors.emplace_back((x + 0.5) * 128 / grid, (y + 0.5) * 128 / grid);
    EXPECT_EQ(int(anchors.size()), regressors.h);
    std::vector<Box> boxes;
    for (int i = 0; i < regressors.h; ++i) {
        // A score below 0.5 means the logit is below zero.
        const double score = 1 / (1 + std::exp(-classifiers.v[std::size_t(i)]));
        if (score < 0.5)
            continue;
        const double* r = &regressors.v[std::size_t(i) * std::size_t(regressors.c)];
        // The frame moves the centre by frame.x times the predicted width and scales the sides.
        // For example, anchor 4, r[0] = 2, r[2] = 20, frame.x = 0.1 and frame.width = 1.2 give cx
        // = 8, w = 24 and x1 = (8 - 12) / 128 = -0.03125.
        const double cx = anchors[std::size_t(i)].first + r[0] + frame.x * r[2];
        const double cy = anchors[std::size_t(i)].second + r[1] + frame.y * r[3];
        const double w = r[2] * frame.width, h = r[3] * frame.height;
        boxes.push_back({(cx - w / 2) / 128, (cy - h / 2) / 128, (cx + w / 2) / 128, (cy + h / 2) / 128, score});
    }
    // The stable sort keeps anchor order among equal scores, so which box survives the greedy
    // suppression is fixed. A box is kept only if its overlap with every box already kept is at
    // most 0.3.
    std::stable_sort(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) { return a.score > b.score; });
    std::vector<Box> kept;
    for (const Box& b : boxes)
        if (std::none_of(kept.begin(), kept.end(), [&](const Box& k) { return Overlap(b, k) > 0.3; }))
            kept.push_back(b);
    return kept;
}

class BlazeFace : public testing::Test {
protected:
    // The file is parsed once for all tests of the suite. A failing ASSERT here only leaves this
    // function.
    static void SetUpTestSuite()
    {
        std::string error;
        ASSERT_TRUE(ReadFile(MEDIAPIPE_DETECTOR, &s_bytes));
        ASSERT_TRUE(s_model.parse(s_bytes, &error)) << error;
    }

    // A demo photo letterboxed into the input: the network's planes (B, G, R minus the means)
    // and the reference's input (R, G, B in [-1, 1]).
    static void Inputs(const std::string& photo, std::vector<float>* planes, Map* reference)
    {
        const cv::Mat image = cv::imread(std::string(FACEAPI_DEMO_DIR) + "/" + photo);
        ASSERT_FALSE(image.empty());
        // Letterboxing pads the longer side into a black square with the photo centred, then
        // area-resizes it to 128. For example, a 640 x 480 photo sits 80 rows down in a 640
        // square.
        const int side = std::max(image.cols, image.rows);
        cv::Mat square(side, side, CV_8UC3, cv::Scalar::all(0)), input;
        image.copyTo(square(cv::Rect((side - image.cols) / 2, (side - image.rows) / 2, image.cols, image.rows)));
        cv::resize(square, input, cv::Size(128, 128), 0, 0, cv::INTER_AREA);
        const float means[3] = {104.f, 117.f, 123.f};
        planes->assign(3 * 128 * 128, 0.f);
        *reference = Map{128, 128, 3, std::vector<double>(3 * 128 * 128)};
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x)
                for (int c = 0; c < 3; ++c) {
                    // OpenCV pixels are B, G, R, so c = 0 is blue. The planes keep that order
                    // minus the per-channel means. The reference writes to 2 - c to get R, G, B,
                    // and v / 127.5 - 1 maps 0 to -1 and 255 to 1.
                    const int v = input.at<cv::Vec3b>(y, x)[c];
                    (*planes)[(std::size_t(c) * 128 + y) * 128 + x] = float(v) - means[c];
                    reference->at(y, x, 2 - c) = v / 127.5 - 1;
                }
    }

    static std::string s_bytes;
    static tflite::Model s_model;
};

std::string BlazeFace::s_bytes;
tflite::Model BlazeFace::s_model;

TEST_F(BlazeFace, TheFileReadsAsTheShortRangeDetector)
{
    // There are 896 rows, one per anchor: 16 regressor values and one classifier logit each.
    ASSERT_EQ(s_model.inputs().size(), 1u);
    EXPECT_EQ(s_model.tensors()[std::size_t(s_model.inputs()[0])].shape, (std::vector<int>{1, 128, 128, 3}));
    ASSERT_EQ(s_model.outputs().size(), 2u);
    EXPECT_EQ(s_model.tensors()[std::size_t(s_model.outputs()[0])].shape, (std::vector<int>{1, 896, 16}));
    EXPECT_EQ(s_model.tensors()[std::size_t(s_model.outputs()[1])].shape, (std::vector<int>{1, 896, 1}));
    // Its weights are float16, made float by DEQUANTIZE operators.
    int dequantized = 0;
    for (const tflite::OperatorInfo& op : s_model.operators())
        dequantized += op.code == tflite::kDequantize;
    EXPECT_GT(dequantized, 50);
}

TEST_F(BlazeFace, TheConvertedDetectorGivesTheReferencesBoxesAndScores)
{
    // Once in the model's own box, once in the face libraries' frame.
    for (const blazeface::BoxFrame frame : {blazeface::BoxFrame{}, blazeface::kLibraryFaceFrame}) {
        blazeface::DetectorOptions options;
        options.frame = frame;
        Network network;
        std::string error;
        ASSERT_TRUE(blazeface::BuildDetector(s_model, options, &network, &error)) << error;
        // The converted network runs in the package's runtime, while the reference runs the file's
        // own graph.
        std::unique_ptr<quillet::net::Net> net = quillet::net::Net::create(network.definition, network.weights, &error);
        ASSERT_TRUE(net) << error;
        Reference reference(s_model);
        int compared = 0;
        for (const char* photo : {"sample1.jpg", "sample5.jpg"}) {
            std::vector<float> planes;
            Map input;
            Inputs(photo, &planes, &input);
            std::map<int, Map> outputs = reference.run(input);
            const std::vector<Box> expected =
                Decode(outputs.at(s_model.outputs()[0]), outputs.at(s_model.outputs()[1]), frame);
            cv::Mat rows;
            // Each row of detection_out has 7 values, with the rows along size[2]. Value 2 is the
            // score and values 3 to 6 are the corners.
            ASSERT_TRUE(net->forward(quillet::net::PlanarBlob(planes.data(), 1, 3, 128, 128), "detection_out", 7,
                                     &rows, &error))
                << error;
            std::vector<Box> got;
            for (int r = 0; r < rows.size[2]; ++r) {
                const float* row = rows.ptr<float>() + 7 * r;
                // This is the same 0.5 cut as Decode, so both lists should hold the same faces.
                if (row[2] >= 0.5f)
                    got.push_back({row[3], row[4], row[5], row[6], row[2]});
            }
            ASSERT_EQ(got.size(), expected.size()) << photo;
            for (const Box& e : expected) {
                // The same box within a hundredth of an input pixel, the same score within 1e-4.
                const auto match = std::min_element(got.begin(), got.end(), [&](const Box& a, const Box& b) {
                    return std::abs(a.x1 - e.x1) + std::abs(a.y1 - e.y1) < std::abs(b.x1 - e.x1) + std::abs(b.y1 - e.y1);
                });
                const double corners[4][2] = {{match->x1, e.x1}, {match->y1, e.y1}, {match->x2, e.x2}, {match->y2, e.y2}};
                for (const auto& [a, b] : corners)
                    EXPECT_NEAR(a * 128, b * 128, 0.01) << photo;
                EXPECT_NEAR(match->score, e.score, 1e-4) << photo;
                ++compared;
            }
        }
        EXPECT_GE(compared, 3) << "faces of the two photos the detector sees at 128 pixels";
    }
}

TEST_F(BlazeFace, CutOrAlteredFilesGiveAnErrorNeverACrash)
{
    // Cut at many lengths: the model is refused.
    for (std::size_t length = 0; length < s_bytes.size(); length += 1 + length / 3) {
        tflite::Model model;
        std::string error;
        EXPECT_FALSE(model.parse(s_bytes.substr(0, length), &error)) << length;
        EXPECT_FALSE(error.empty()) << length;
    }
    // Altered bytes where the tables are (the file's first kilobyte and its last 24,000 bytes,
    // around the weights, which may change at will): either refused with an error, or read and then
    // converted or refused.
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> head(0, 1023), tail(s_bytes.size() - 24000, s_bytes.size() - 1);
    int refused = 0;
    for (int round = 0; round < 400; ++round) {
        std::string bytes = s_bytes;
        for (int k = 0; k < 4; ++k) {
            // Odd rounds alter the head and even rounds the tail, four bytes per round, 200 rounds
            // each.
            const std::size_t at = round % 2 ? head(random) : tail(random);
            bytes[at] = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
        }
        tflite::Model model;
        Network network;
        std::string error;
        // The short-circuit runs the conversion only on files that parsed, and it uses default
        // options. Either failure must leave a message.
        if (!model.parse(bytes, &error) || !blazeface::BuildDetector(model, {}, &network, &error)) {
            EXPECT_FALSE(error.empty());
            ++refused;
        }
    }
    // At least one altered file in ten must be refused.
    EXPECT_GT(refused, 40);
}

TEST(TfliteModel, ErrorsSayWhatIsWrong)
{
    tflite::Model model;
    std::string error;
    // Only the message of the 16 zero bytes is checked, because the second parse overwrites error.
    // It must name the TFL3 identifier.
    EXPECT_FALSE(model.parse("TFL3", &error));
    EXPECT_FALSE(model.parse(std::string(16, '\0'), &error));
    EXPECT_NE(error.find("TFL3"), std::string::npos) << error;
    EXPECT_FALSE(model.load("/nonexistent/model.tflite", &error));
    EXPECT_EQ(error, "cannot read /nonexistent/model.tflite");
}

} // namespace
