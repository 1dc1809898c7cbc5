// Costs of feature extraction per face and of comparison per pair, each beside the same work
// written plainly with OpenCV: an affine warp of the face to 120 x 120 by three landmarks,
// blobFromImage and the same network; a dot product of two 256-float rows.
//
// Minimum of repeated runs on the shared 8-core build machine, before and after the alignment's
// warp was made to split and blend whole canvas rows as vector loops (same bytes):
//   BM_EF_Extract       235 us -> 91 us    (plain OpenCV 78 us)
//   BM_EF_Extract_M/8  2436 us -> 796 us
//   BM_EF_Compare      ~130 ns, unchanged: it is the in-order sum itself (BM_InOrderSum), which
//                      no faster code can shorten without changing the result's last bits

#include "QJFeature.h"
#include "qjalign/alignment.h"
#include "qjcore/net.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

using Record = std::array<std::uint8_t, EF_FACE_RECORD_SIZE>;

// The mean face scaled by 1.5 and placed in the frame.
std::vector<cv::Point2f> FacePoints()
{
    std::vector<cv::Point2f> points;
    for (const auto& row : quillet::align::kMeanShape)
        points.emplace_back(row.x * 1.5f + 200.0f, row.y * 1.5f + 100.0f);
    return points;
}

Record FaceRecordOf(const std::vector<cv::Point2f>& points)
{
    Record record{};
    const std::int32_t count = 25;
    std::memcpy(record.data() + 68, &count, 4);
    for (std::size_t k = 0; k < 25; ++k) {
        std::memcpy(record.data() + 76 + 12 * k, &quillet::align::kLandmarkIds[k], 4);
        std::memcpy(record.data() + 80 + 12 * k, &points[k].x, 4);
        std::memcpy(record.data() + 84 + 12 * k, &points[k].y, 4);
    }
    return record;
}

cv::Mat Scene()
{
    cv::Mat frame(kHeight, kWidth, CV_8UC3);
    cv::randu(frame, 0, 256);
    return frame;
}

const FaceRecord* AsRecords(const std::vector<Record>& records)
{
    return reinterpret_cast<const FaceRecord*>(records.front().data());
}

void BM_EF_Extract(benchmark::State& state)
{
    if (EF_Init(1) != 1) {
        state.SkipWithError("EF_Init failed");
        return;
    }
    const cv::Mat frame = Scene();
    const std::vector<Record> records = {FaceRecordOf(FacePoints())};
    std::vector<std::uint8_t> blob(EF_FEATURE_SIZE);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            EF_Extract(0, frame.data, kWidth, kHeight, 3, AsRecords(records), blob.data()));
    state.SetItemsProcessed(state.iterations());
    EF_Release();
}
BENCHMARK(BM_EF_Extract)->Unit(benchmark::kMicrosecond);

// Faces per call through one forward pass; items are faces.
void BM_EF_Extract_M(benchmark::State& state)
{
    if (EF_Init(1) != 1) {
        state.SkipWithError("EF_Init failed");
        return;
    }
    const int faces = static_cast<int>(state.range(0));
    const cv::Mat frame = Scene();
    const std::vector<Record> records(static_cast<std::size_t>(faces), FaceRecordOf(FacePoints()));
    std::vector<std::uint8_t> blobs(static_cast<std::size_t>(faces) * EF_FEATURE_SIZE);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            EF_Extract_M(0, frame.data, kWidth, kHeight, 3, AsRecords(records), blobs.data(), faces));
    state.SetItemsProcessed(state.iterations() * faces);
    EF_Release();
}
BENCHMARK(BM_EF_Extract_M)->Arg(8)->Unit(benchmark::kMicrosecond);

void BM_PlainOpenCvExtract(benchmark::State& state)
{
    const std::string base = std::string(QJ_SYNTHETIC_DIR) + "/feature";
    std::string error;
    auto net = quillet::net::Net::fromFiles(base + ".protobin", base + ".caffemodel", &error);
    if (!net) {
        state.SkipWithError(error.c_str());
        return;
    }
    const cv::Mat frame = Scene();
    const std::vector<cv::Point2f> points = FacePoints();
    // Eye centres and mouth onto where a 120 x 120 crop wants them.
    const cv::Point2f from[3] = {points[0], points[1], points[14]};
    const cv::Point2f to[3] = {{38.0f, 45.0f}, {82.0f, 45.0f}, {60.0f, 90.0f}};
    const cv::Mat similarity = cv::getAffineTransform(from, to);
    const cv::Scalar mean(127.5, 127.5, 127.5);
    cv::Mat out;
    for (auto _ : state) {
        cv::Mat patch;
        cv::warpAffine(frame, patch, similarity, cv::Size(120, 120));
        const cv::Mat blob = cv::dnn::blobFromImage(patch, 1.0 / 128, cv::Size(), mean);
        net->forward(blob, "L2", 256, &out, &error);
        benchmark::DoNotOptimize(out.data);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainOpenCvExtract)->Unit(benchmark::kMicrosecond);

// Items are pairs: items_per_second is the pairs one core compares per second.
void BM_EF_Compare(benchmark::State& state)
{
    if (EF_Init(1) != 1) {
        state.SkipWithError("EF_Init failed");
        return;
    }
    const cv::Mat frame = Scene();
    const std::vector<Record> records = {FaceRecordOf(FacePoints())};
    std::vector<std::uint8_t> a(EF_FEATURE_SIZE), b(EF_FEATURE_SIZE);
    EF_Extract(0, frame.data, kWidth, kHeight, 3, AsRecords(records), a.data());
    EF_Extract(0, frame.data, kWidth, kHeight, 3, AsRecords(records), b.data());
    EF_Release();
    for (auto _ : state)
        benchmark::DoNotOptimize(EF_Compare(a.data(), b.data()));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EF_Compare);

void BM_PlainOpenCvCompare(benchmark::State& state)
{
    cv::Mat a(1, 256, CV_32F), b(1, 256, CV_32F);
    cv::randu(a, -0.1, 0.1);
    cv::randu(b, -0.1, 0.1);
    for (auto _ : state) {
        const double s = a.dot(b) + 0.05;
        benchmark::DoNotOptimize(std::clamp(s, 0.0001, 0.9999));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainOpenCvCompare);

// The floor for any comparison that keeps the blob's result to the bit: the 256 products summed
// one after the other in single precision, each addition waiting for the one before. A sum in
// any other order (as OpenCV's dot product does it) runs in parallel but may differ in the last
// bits.
void BM_InOrderSum(benchmark::State& state)
{
    std::vector<float> a(256), b(256);
    for (std::size_t k = 0; k < a.size(); ++k) {
        a[k] = std::sin(static_cast<float>(k)) * 0.1f;
        b[k] = std::cos(static_cast<float>(k)) * 0.1f;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(b.data());
        float s = 0.0f;
        for (std::size_t k = 0; k < a.size(); ++k)
            s += a[k] * b[k];
        benchmark::DoNotOptimize(std::clamp(s + 0.05f, 0.0001f, 0.9999f));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InOrderSum);

} // namespace

BENCHMARK_MAIN();
