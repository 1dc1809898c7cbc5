// Costs of face detection: QJFI_DetectFace on a 640 x 480 picture, per face found; the detector
// pipeline and the colour shrink, each followed by the plain OpenCV way of doing the same work on
// the same network (cv::resize, blobFromImage, forward). Compare BM_DetectFaceBoxes with
// BM_OpenCvDetect and BM_ResizeBgr24Bilinear with BM_CvResize at the same sample size.
//
// Minimum of repeated runs on the shared 8-core build machine, before and after the shrink was
// made to blend down the rows first (same bytes):
//   BM_ResizeBgr24Bilinear/320   407 us -> 188 us   (cv::resize 65 us)
//   BM_ResizeBgr24Bilinear/160   108 us -> 60 us    (cv::resize 37 us)
//   BM_DetectFaceBoxes/320      0.75 ms -> 0.51 ms  (OpenCV way 0.36 ms)

#include "QJFaceImage.h"
#include "face_detector.h"
#include "image_resize.h"

#include "qjcore/net.h"

#include <benchmark/benchmark.h>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace {

namespace detect = quillet::detect;

constexpr int kWidth = 640;
constexpr int kHeight = 480;

std::string Synth(const char* kind)
{
    return std::string(QJ_SYNTHETIC_DIR) + "/detector." + kind;
}

// A noisy picture of colour (28, 200, 255), in which the synthetic detector finds two faces.
std::vector<std::uint8_t> Picture()
{
    std::mt19937 random(5);
    std::uniform_int_distribution<int> noise(-20, 20);
    const int colour[3] = {28, 200, 235};
    std::vector<std::uint8_t> image(static_cast<std::size_t>(kWidth * kHeight * 3));
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(std::clamp(colour[i % 3] + noise(random), 0, 255));
    return image;
}

void BM_QJFI_DetectFace(benchmark::State& state)
{
    if (QJFI_Create(1, 0) != 1) {
        state.SkipWithError("QJFI_Create failed");
        return;
    }
    const std::vector<std::uint8_t> image = Picture();
    FaceRecord faces[8];
    const int sampleSize = static_cast<int>(state.range(0));
    std::int64_t found = 0;
    for (auto _ : state) {
        const int n = QJFI_DetectFace(0, image.data(), 24, kWidth, kHeight, faces, 8, sampleSize);
        if (n < 1) {
            state.SkipWithError("no face found");
            break;
        }
        found += n;
    }
    // items_per_second is faces per second.
    state.SetItemsProcessed(found);
    QJFI_Release();
}
BENCHMARK(BM_QJFI_DetectFace)->ArgName("sampleSize")->Arg(0)->Arg(320)->Unit(benchmark::kMillisecond);

// The detector pipeline, ours: DetectFaceBoxes (fixed-point shrink, planes, network, selection).
void BM_DetectFaceBoxes(benchmark::State& state)
{
    std::string error;
    std::unique_ptr<detect::FaceDetector> detector =
        detect::FaceDetector::create({"", Synth("prototxt"), Synth("caffemodel"), ""}, &error);
    if (!detector) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::vector<std::uint8_t> image = Picture();
    const int sampleSize = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::vector<detect::FaceRect> rects;
        if (detect::DetectFaceBoxes(*detector, image.data(), kWidth, kHeight, 0.7f, sampleSize, 8, &rects) < 1) {
            state.SkipWithError("no face found");
            break;
        }
        benchmark::DoNotOptimize(rects.data());
    }
}
BENCHMARK(BM_DetectFaceBoxes)->ArgName("sampleSize")->Arg(0)->Arg(320)->Unit(benchmark::kMillisecond);

// The same work the plain OpenCV way: cv::resize to the same size, blobFromImage with the same
// means, the same network, the same selection of boxes.
void BM_OpenCvDetect(benchmark::State& state)
{
    std::string error;
    std::unique_ptr<quillet::net::Net> net = quillet::net::Net::fromFiles(Synth("prototxt"), Synth("caffemodel"), &error);
    if (!net) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::vector<std::uint8_t> image = Picture();
    const cv::Mat bgr(kHeight, kWidth, CV_8UC3, const_cast<std::uint8_t*>(image.data()));
    const detect::ShrinkPlan plan = detect::PlanShrink(kWidth, kHeight, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        cv::Mat shrunk = bgr;
        if (plan.scale != 1.f)
            cv::resize(bgr, shrunk, cv::Size(plan.width, plan.height), 0, 0, cv::INTER_LINEAR);
        const cv::Mat blob = cv::dnn::blobFromImage(shrunk, 1.0, cv::Size(), cv::Scalar(104, 117, 123), false, false);
        cv::Mat out;
        if (!net->forward(blob, "detection_out", 7, &out, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        std::vector<detect::DetectionBox> boxes;
        const float* row = out.ptr<float>();
        for (int r = 0; r < out.size[2]; ++r, row += 7)
            boxes.push_back({row[3] * plan.width, row[4] * plan.height, row[5] * plan.width, row[6] * plan.height, row[2]});
        auto rects = detect::SelectFaceRects(boxes, plan.scale, kWidth, kHeight, 0.7f, 8);
        benchmark::DoNotOptimize(rects.data());
    }
}
BENCHMARK(BM_OpenCvDetect)->ArgName("sampleSize")->Arg(0)->Arg(320)->Unit(benchmark::kMillisecond);

// The shrink alone: 640 x 480 to the size a sample size gives, ours and cv::resize.
void BM_ResizeBgr24Bilinear(benchmark::State& state)
{
    const std::vector<std::uint8_t> image = Picture();
    const detect::ShrinkPlan plan = detect::PlanShrink(kWidth, kHeight, static_cast<int>(state.range(0)));
    std::vector<std::uint8_t> dst(static_cast<std::size_t>(plan.width * plan.height * 3));
    for (auto _ : state) {
        detect::ResizeBgr24Bilinear(image.data(), dst.data(), kWidth, kHeight, plan.width, plan.height);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(image.size()));
}
BENCHMARK(BM_ResizeBgr24Bilinear)->ArgName("sampleSize")->Arg(320)->Arg(160)->Unit(benchmark::kMicrosecond);

void BM_CvResize(benchmark::State& state)
{
    const std::vector<std::uint8_t> image = Picture();
    const cv::Mat bgr(kHeight, kWidth, CV_8UC3, const_cast<std::uint8_t*>(image.data()));
    const detect::ShrinkPlan plan = detect::PlanShrink(kWidth, kHeight, static_cast<int>(state.range(0)));
    cv::Mat dst;
    for (auto _ : state) {
        cv::resize(bgr, dst, cv::Size(plan.width, plan.height), 0, 0, cv::INTER_LINEAR);
        benchmark::DoNotOptimize(dst.data);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(image.size()));
}
BENCHMARK(BM_CvResize)->ArgName("sampleSize")->Arg(320)->Arg(160)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
