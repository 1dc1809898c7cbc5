// Runs a network on an image, for looking into a model by hand.

#include "commands.h"

#include "qjcaffe.pb.h"
#include "qjcore/net.h"
#include "qjcore/proto_io.h"

#include <cstdio>
#include <cstdlib>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace qjmodel {

namespace {

// Parses comma-separated numbers with strtof. For example, "104,117,123" gives {104, 117, 123}.
// "1,,2" and "1;2" fail. A trailing comma, as in "1,", is accepted and gives {1}. On failure the
// numbers read so far stay in *values.
bool ParseFloats(const std::string& text, std::vector<float>* values)
{
    // Cleared first, so numbers left over from an earlier call never mix with this text's.
    values->clear();
    const char* p = text.c_str();
    while (*p != '\0') {
        char* end = nullptr;
        const float v = std::strtof(p, &end);
        if (end == p)
            return false;
        values->push_back(v);
        p = end;
        if (*p == ',')
            ++p;
        else if (*p != '\0')
            return false;
    }
    // An empty string reads no number and so counts as a failure.
    return !values->empty();
}

} // namespace

// The image is read, resized, split into planes, mean-subtracted and scaled, in that order. It is
// then fed as a batch of one, and every requested blob is printed. Options and the three
// positional files may appear in any order.
int Run(const Args& args)
{
    std::vector<std::string> files;
    std::vector<std::string> blobs;
    int width = 0;
    int height = 0;
    bool gray = false;
    std::vector<float> meanValues;
    std::string meanFile;
    float scale = 1.f;
    // An option that is the last argument has no value, so it falls through to the else branch and
    // counts as a file. The same happens to any unknown option such as "--foo". Either case
    // usually ends in the three-files check failing.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--blob" && hasValue) {
            blobs.push_back(args[++i]);
        } else if (a == "--size" && hasValue) {
            // "96x112" gives width 96 and height 112. Text after the second number is ignored, and
            // zero or negative sides are refused.
            if (std::sscanf(args[++i].c_str(), "%dx%d", &width, &height) != 2 || width < 1 || height < 1)
                return Fail("--size takes WxH");
        } else if (a == "--gray") {
            gray = true;
        } else if (a == "--mean-values" && hasValue) {
            if (!ParseFloats(args[++i], &meanValues))
                return Fail("--mean-values takes numbers separated by commas");
        } else if (a == "--mean-file" && hasValue) {
            meanFile = args[++i];
        } else if (a == "--scale" && hasValue) {
            std::vector<float> v;
            if (!ParseFloats(args[++i], &v) || v.size() != 1)
                return Fail("--scale takes one number");
            scale = v[0];
        } else {
            files.push_back(a);
        }
    }
    // Exactly three positional arguments, in this order: definition, weights, image.
    if (files.size() != 3)
        return Fail("run takes a definition, weights and an image");

    qjcaffe::NetParameter definition;
    qjcaffe::NetParameter weights;
    std::string error;
    if (!quillet::net::ReadNetDefinitionFile(files[0], &definition, &error) ||
        !quillet::net::ReadWeightsFile(files[1], &weights, &error))
        return Fail(error);
    // With no --blob, the first top of the definition's last layer is printed. A definition with
    // no layers, or whose last layer has no top, needs an explicit --blob.
    if (blobs.empty()) {
        if (definition.layer_size() == 0 || definition.layer(definition.layer_size() - 1).top_size() == 0)
            return Fail("name the output with --blob");
        blobs.push_back(definition.layer(definition.layer_size() - 1).top(0));
    }
    std::unique_ptr<quillet::net::Net> net = quillet::net::Net::create(definition, weights, &error);
    if (!net)
        return Fail(error);

    // --gray loads one 8-bit channel; otherwise OpenCV loads three 8-bit channels in its blue,
    // green, red order.
    cv::Mat image = cv::imread(files[2], gray ? cv::IMREAD_GRAYSCALE : cv::IMREAD_COLOR);
    if (image.empty())
        return Fail("cannot read the image " + files[2]);
    // The image is stretched to exactly WxH without keeping its aspect ratio, and only when --size
    // is given.
    if (width > 0)
        cv::resize(image, image, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
    const int channels = image.channels();
    const int rows = image.rows;
    const int cols = image.cols;
    // Converts OpenCV's interleaved HWC pixels into the planar CHW order the net takes. For a 2x2
    // colour image, channel 2 of the pixel at y=1, x=0 goes to index (2*2+1)*2+0 = 10.
    std::vector<float> planes(static_cast<std::size_t>(channels) * rows * cols);
    for (int c = 0; c < channels; ++c)
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x) {
                const float v = image.ptr<std::uint8_t>(y)[x * channels + c];
                planes[(static_cast<std::size_t>(c) * rows + y) * cols + x] = v;
            }
    // A mean file takes precedence: when both it and --mean-values are given, the values are
    // ignored.
    if (!meanFile.empty()) {
        qjcaffe::BlobProto meanBlob;
        cv::Mat mean;
        if (!quillet::net::ReadBinaryProtoFile(meanFile, &meanBlob, &error) ||
            !quillet::net::BlobToMat(meanBlob, &mean, &error))
            return Fail(error);
        // The mean is subtracted element by element in the same planar order. It must therefore
        // hold at least as many floats as the input; any extra ones are unused.
        if (mean.total() < planes.size())
            return Fail("the mean blob is smaller than the input");
        const float* m = mean.ptr<float>();
        for (std::size_t i = 0; i < planes.size(); ++i)
            planes[i] -= m[i];
    } else if (!meanValues.empty()) {
        if (meanValues.size() != static_cast<std::size_t>(channels))
            return Fail("give one mean value per image channel");
        // i / plane is the channel of element i. For a 2x2 image, plane is 4, so element 5 takes
        // meanValues[1].
        const std::size_t plane = static_cast<std::size_t>(rows) * cols;
        for (std::size_t i = 0; i < planes.size(); ++i)
            planes[i] -= meanValues[i / plane];
    }
    // The scale is applied after the mean, so each input is (pixel - mean) * scale.
    for (float& v : planes)
        v *= scale;

    std::vector<cv::Mat> outputs;
    if (!net->forward(quillet::net::PlanarBlob(planes.data(), 1, channels, rows, cols), blobs, &outputs,
                      &error))
        return Fail(error);
    // outputs is read in the order of blobs. Each blob prints a header such as "blob prob 1x2",
    // then one value per line. %.9g gives enough digits to reproduce each float exactly.
    for (std::size_t b = 0; b < blobs.size(); ++b) {
        const cv::Mat& out = outputs[b];
        std::printf("blob %s", blobs[b].c_str());
        for (int d = 0; d < out.dims; ++d)
            std::printf("%s%d", d == 0 ? " " : "x", out.size[d]);
        std::printf("\n");
        const float* v = out.ptr<float>();
        for (std::size_t i = 0; i < out.total(); ++i)
            std::printf("%.9g\n", static_cast<double>(v[i]));
    }
    return 0;
}

} // namespace qjmodel
