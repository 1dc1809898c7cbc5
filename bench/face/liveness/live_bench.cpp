// Cost of one liveness call on a VGA frame pair, beside the same work written plainly with
// OpenCV (region of interest, blobFromImage, grey conversion) on the same two networks.

#include "QJFaceLive.h"
#include "qjcore/net.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr FaceRect kFace = {240, 160, 400, 320};

cv::Mat Scene()
{
    cv::Mat frame(kHeight, kWidth, CV_8UC3);
    cv::randu(frame, 0, 256);
    return frame;
}

std::unique_ptr<quillet::net::Net> Load(const char* network)
{
    const std::string base = std::string(QJ_SYNTHETIC_DIR) + "/" + network;
    std::string error;
    return quillet::net::Net::fromFiles(base + ".prototxt", base + ".caffemodel", &error);
}

void BM_QJFL_Detect(benchmark::State& state)
{
    if (QJFL_Create(1) != 1) {
        state.SkipWithError("QJFL_Create failed");
        return;
    }
    const cv::Mat frame = Scene();
    float scores[2];
    for (auto _ : state)
        benchmark::DoNotOptimize(
            QJFL_Detect(0, frame.data, frame.data, kWidth, kHeight, &kFace, &kFace, 50, scores));
    QJFL_Release();
}
BENCHMARK(BM_QJFL_Detect)->Unit(benchmark::kMicrosecond);

void BM_PlainOpenCvLiveness(benchmark::State& state)
{
    auto color = Load("live-color");
    auto bw = Load("live-bw");
    if (!color || !bw) {
        state.SkipWithError("cannot load the synthetic networks");
        return;
    }
    const cv::Mat frame = Scene();
    // The crops of the face above: three times the face for colour, twice its side for grey.
    const cv::Rect colorCrop(80, 0, 481, 480);
    const cv::Rect bwCrop(160, 80, 320, 320);
    const cv::Scalar mean(127.5, 127.5, 127.5);
    std::string error;
    cv::Mat out;
    for (auto _ : state) {
        cv::Mat blob = cv::dnn::blobFromImage(frame(colorCrop), 1.0 / 128, cv::Size(224, 224), mean);
        color->forward(blob, "prob", 1, &out, &error);
        cv::Mat resized, grey;
        cv::resize(frame(bwCrop), resized, cv::Size(224, 224));
        cv::cvtColor(resized, grey, cv::COLOR_BGR2GRAY);
        blob = cv::dnn::blobFromImage(grey, 1.0 / 128, cv::Size(), mean);
        bw->forward(blob, "prob", 1, &out, &error);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK(BM_PlainOpenCvLiveness)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
