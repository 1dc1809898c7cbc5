// Costs of face detection on one thread (cv::setNumThreads(1)). On the synthetic networks, where
// the pipeline around the network is most of the work: the box stage (letterbox shrink into
// planes, network, reading the detections) beside the plain OpenCV way of doing the same work on
// the same network (cv::resize, cv::copyMakeBorder, cv::dnn::blobFromImage, forward) at four
// frame sizes, and the box stage with the windows a sample size of 512 adds; the per-face work
// of a record (landmarks, pose, quality, sharpness); the whole export; and the shrink alone
// beside cv::resize, into bytes and into the network's planes (beside cv::resize and
// blobFromImage). With the trained networks, the box stage of the trained detector on a camera
// frame and on a chip photo as the station detects them. The pairs are printed with their ratios
// at the end.
//
// The heap keeps freed memory (SetHeapKeepsFreedMemory) unless ORVIDA_BENCH_HEAP=glibc: with
// glibc's default, blobFromImage's megabyte buffers can go back to the system after a call and
// be faulted in again on the next, which costs the OpenCV side more than its work where it
// happens (on one machine about 80 ms instead of 27 ms at 1920 x 1080, sample size 0). The
// detector keeps its planes and shrink buffers between calls, so its side costs the same under
// either heap.

#include "QJFaceImage.h"
#ifdef QJ_TRAINED_DIR
#include "demo_faces.hpp"
#endif
#include "face_detector.h"
#include "image_resize.h"
#include "side_by_side.h"

#include "qjcore/net.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

namespace detect = quillet::detect;

std::string Synth(const char* kind)
{
    return std::string(QJ_SYNTHETIC_DIR) + "/detector." + kind;
}

// A noisy picture of colour (28, 200, 235), in which the synthetic detector finds faces.
std::vector<std::uint8_t> Picture(int width, int height)
{
    std::mt19937 random(5);
    std::uniform_int_distribution<int> noise(-20, 20);
    const int colour[3] = {28, 200, 235};
    std::vector<std::uint8_t> image(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(std::clamp(colour[i % 3] + noise(random), 0, 255));
    return image;
}

// Frame sizes from a small camera's to full HD, at the station's sample size (one look) and at
// 512 (the windows of 512 and 256 pixel squares besides).
void FramesAndSampleSizes(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"width", "height", "sampleSize"});
    for (const auto& [width, height] : {std::pair{320, 240}, {640, 480}, {1280, 720}, {1920, 1080}})
        for (int sampleSize : {128, 512})
            b->Args({width, height, sampleSize});
    b->Unit(benchmark::kMicrosecond);
}

// The box stage of the detector in `dir` on a picture, at a sample size.
void BoxStage(benchmark::State& state, const std::string& dir, const std::vector<std::uint8_t>& image, int width,
              int height, int sampleSize)
{
    std::string error;
    std::unique_ptr<detect::FaceDetector> detector =
        detect::FaceDetector::create({"", dir + "/detector.prototxt", dir + "/detector.caffemodel", ""}, &error);
    if (!detector) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<detect::FaceRect> rects;
    for (auto _ : state) {
        if (detect::DetectFaceBoxes(*detector, image.data(), width, height, 0.75f, sampleSize, 8, &rects) < 1) {
            state.SkipWithError("no face found");
            break;
        }
        benchmark::DoNotOptimize(rects.data());
    }
}

// The box stage, ours: DetectFaceBoxes (fixed-point shrink into the letterboxed planes, network,
// selection).
void BM_BoxStage(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    BoxStage(state, QJ_SYNTHETIC_DIR, Picture(width, height), width, height, static_cast<int>(state.range(2)));
}
BENCHMARK(BM_BoxStage)->Apply(FramesAndSampleSizes);

// The one look of the station's sample size the plain OpenCV way: cv::resize to the letterbox's
// size, cv::copyMakeBorder to the square, blobFromImage with the same means, the same network,
// the same selection of boxes.
void BM_BoxStageOpenCv(benchmark::State& state)
{
    std::string error;
    std::unique_ptr<quillet::net::Net> net = quillet::net::Net::fromFiles(Synth("prototxt"), Synth("caffemodel"), &error);
    if (!net) {
        state.SkipWithError(error.c_str());
        return;
    }
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    if (state.range(2) != 128) {
        state.SkipWithError("one look only");
        return;
    }
    const std::vector<std::uint8_t> image = Picture(width, height);
    const cv::Mat bgr(height, width, CV_8UC3, const_cast<std::uint8_t*>(image.data()));
    const detect::Placement p = detect::PlaceImage(width, height, std::max(width, height), 128);
    for (auto _ : state) {
        cv::Mat shrunk, square;
        cv::resize(bgr, shrunk, cv::Size(p.width, p.height), 0, 0, cv::INTER_LINEAR);
        cv::copyMakeBorder(shrunk, square, p.top, p.side - p.height - p.top, p.left, p.side - p.width - p.left,
                           cv::BORDER_CONSTANT, cv::Scalar(104, 117, 123));
        const cv::Mat blob = cv::dnn::blobFromImage(square, 1.0, cv::Size(), cv::Scalar(104, 117, 123), false, false);
        cv::Mat out;
        if (!net->forward(blob, "detection_out", 7, &out, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        std::vector<detect::DetectionBox> boxes;
        const float sx = float(width) / float(p.width), sy = float(height) / float(p.height);
        const float* row = out.ptr<float>();
        for (int r = 0; r < out.size[2]; ++r, row += 7)
            boxes.push_back({(row[3] * 128 - float(p.left)) * sx, (row[4] * 128 - float(p.top)) * sy,
                             (row[5] * 128 - float(p.left)) * sx, (row[6] * 128 - float(p.top)) * sy, row[2]});
        auto rects = detect::SelectFaceRects(boxes, width, height, 0.75f, 8);
        benchmark::DoNotOptimize(rects.data());
    }
}
BENCHMARK(BM_BoxStageOpenCv)->Apply(FramesAndSampleSizes);

#ifdef QJ_TRAINED_DIR
// The trained detector as the station uses it: a camera frame of 640 x 480 with one face (of a
// demo photo) and the chip photo of that face, at the station's sample size.
void BM_TrainedBoxStage(benchmark::State& state)
{
    const cv::Mat photo = cv::imread(std::string(FACEAPI_DEMO_DIR) + "/sample1.jpg");
    if (photo.empty()) {
        state.SkipWithError("cannot read the demo photo");
        return;
    }
    const cv::Rect face{838, 421, 187, 227};
    cv::Mat picture = state.range(0) == 0 ? facetest::cameraFrame(photo, face) : facetest::chipPhoto(photo, face);
    picture = picture.clone();
    const std::vector<std::uint8_t> image(picture.data, picture.data + picture.total() * 3);
    state.SetLabel(state.range(0) == 0 ? "camera frame 640 x 480" : "chip photo 102 x 126");
    BoxStage(state, QJ_TRAINED_DIR, image, picture.cols, picture.rows, 128);
}
BENCHMARK(BM_TrainedBoxStage)->ArgName("chip")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The trained detector on a demo photo stretched to large frames at sample size 0 (the image's
// own size, its windows at most 1024 pixels square), what a caller of the default pays, and at
// 2048, the largest windows a caller can ask for.
void BM_TrainedLargeFrame(benchmark::State& state)
{
    const cv::Mat photo = cv::imread(std::string(FACEAPI_DEMO_DIR) + "/sample1.jpg");
    if (photo.empty()) {
        state.SkipWithError("cannot read the demo photo");
        return;
    }
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    cv::Mat picture;
    cv::resize(photo, picture, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
    const std::vector<std::uint8_t> image(picture.data, picture.data + picture.total() * 3);
    BoxStage(state, QJ_TRAINED_DIR, image, width, height, static_cast<int>(state.range(2)));
}
BENCHMARK(BM_TrainedLargeFrame)
    ->ArgNames({"width", "height", "sampleSize"})
    ->ArgsProduct({{1920}, {1080}, {0, 2048}})
    ->Args({4000, 3000, 0})
    ->Args({4000, 3000, 2048})
    ->Unit(benchmark::kMillisecond);
#endif

// The work each face found adds to a detection: its record (landmarks, pose and quality through
// the landmark library, sharpness), here for one face of 200 x 240 pixels in a 640 x 480 frame.
void BM_PerFace(benchmark::State& state)
{
    if (QJFI_Create(1, 0) != 1) {
        state.SkipWithError("QJFI_Create failed");
        return;
    }
    const std::vector<std::uint8_t> image = Picture(640, 480);
    FaceRecord face;
    for (auto _ : state) {
        if (QJFI_DetectFaceByEye(0, image.data(), 640, 480, 270, 200, 370, 200, &face) != 1) {
            state.SkipWithError("no record");
            break;
        }
        benchmark::DoNotOptimize(face);
    }
    QJFI_Release();
}
BENCHMARK(BM_PerFace)->Unit(benchmark::kMicrosecond);

// The whole export on a 640 x 480 frame: the box stage and the records of the two faces found.
void BM_QJFI_DetectFace(benchmark::State& state)
{
    if (QJFI_Create(1, 0) != 1) {
        state.SkipWithError("QJFI_Create failed");
        return;
    }
    const std::vector<std::uint8_t> image = Picture(640, 480);
    FaceRecord faces[8];
    const int sampleSize = static_cast<int>(state.range(0));
    std::int64_t found = 0;
    for (auto _ : state) {
        const int n = QJFI_DetectFace(0, image.data(), 24, 640, 480, faces, 8, sampleSize);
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
BENCHMARK(BM_QJFI_DetectFace)->ArgName("sampleSize")->Arg(128)->Arg(512)->Unit(benchmark::kMicrosecond);

// The shrink alone: a frame to the size its letterbox in a square of `side` gives, ours (packed
// bytes) and cv::resize; then as the detector runs it, straight into the network's
// mean-subtracted planes, beside cv::resize and blobFromImage.
void Shrinks(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"width", "height", "side"});
    b->Args({640, 480, 128})->Args({640, 480, 512})->Args({1920, 1080, 128})->Args({1920, 1080, 512});
    b->Unit(benchmark::kMicrosecond);
}

// A shrink benchmark's frame and the size its letterbox brings the frame to.
struct ShrinkCase {
    explicit ShrinkCase(const benchmark::State& state)
        : width(static_cast<int>(state.range(0))), height(static_cast<int>(state.range(1))),
          image(Picture(width, height)), bgr(height, width, CV_8UC3, image.data()),
          plan(detect::PlaceImage(width, height, std::max(width, height), static_cast<int>(state.range(2))))
    {
    }
    std::size_t planeValues() const { return static_cast<std::size_t>(plan.width) * plan.height * 3; }
    void count(benchmark::State& state) const
    {
        state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(image.size()));
    }

    int width;
    int height;
    std::vector<std::uint8_t> image;
    cv::Mat bgr; // over image
    detect::Placement plan;
};

void BM_Shrink(benchmark::State& state)
{
    const ShrinkCase c(state);
    std::vector<std::uint8_t> dst(c.planeValues());
    detect::BgrShrinker shrinker;
    for (auto _ : state) {
        shrinker.toBytes(c.image.data(), c.width, c.height, dst.data(), c.plan.width, c.plan.height);
        benchmark::DoNotOptimize(dst.data());
    }
    c.count(state);
}
BENCHMARK(BM_Shrink)->Apply(Shrinks);

void BM_ShrinkOpenCv(benchmark::State& state)
{
    const ShrinkCase c(state);
    cv::Mat dst;
    for (auto _ : state) {
        cv::resize(c.bgr, dst, cv::Size(c.plan.width, c.plan.height), 0, 0, cv::INTER_LINEAR);
        benchmark::DoNotOptimize(dst.data);
    }
    c.count(state);
}
BENCHMARK(BM_ShrinkOpenCv)->Apply(Shrinks);

void BM_ShrinkToPlanes(benchmark::State& state)
{
    const ShrinkCase c(state);
    std::vector<float> planes(c.planeValues());
    const float means[3] = {104.f, 117.f, 123.f};
    detect::BgrShrinker shrinker;
    for (auto _ : state) {
        shrinker.toPlanes(c.image.data(), c.width, c.height, planes.data(), c.plan.width, c.plan.height, means);
        benchmark::DoNotOptimize(planes.data());
    }
    c.count(state);
}
BENCHMARK(BM_ShrinkToPlanes)->Apply(Shrinks);

void BM_ShrinkToPlanesOpenCv(benchmark::State& state)
{
    const ShrinkCase c(state);
    cv::Mat shrunk;
    for (auto _ : state) {
        cv::resize(c.bgr, shrunk, cv::Size(c.plan.width, c.plan.height), 0, 0, cv::INTER_LINEAR);
        const cv::Mat blob = cv::dnn::blobFromImage(shrunk, 1.0, cv::Size(), cv::Scalar(104, 117, 123), false, false);
        benchmark::DoNotOptimize(blob.data);
    }
    c.count(state);
}
BENCHMARK(BM_ShrinkToPlanesOpenCv)->Apply(Shrinks);

} // namespace

int main(int argc, char** argv)
{
    cv::setNumThreads(1);
    benchmark::AddCustomContext("threads", "1 (cv::setNumThreads)");
    const char* heap = std::getenv("ORVIDA_BENCH_HEAP");
    if (!(heap && std::strcmp(heap, "glibc") == 0))
        orvida::bench::SetHeapKeepsFreedMemory();
    return orvida::bench::RunSideBySide(argc, argv,
                                        {{"BM_BoxStage", "BM_BoxStageOpenCv", "box stage / plain OpenCV"},
                                         {"BM_Shrink", "BM_ShrinkOpenCv", "shrink / cv::resize"},
                                         {"BM_ShrinkToPlanes", "BM_ShrinkToPlanesOpenCv",
                                          "shrink into planes / cv::resize + blobFromImage"}});
}
