// Cost of one face in the landmark library (points, pose and quality), beside the plain OpenCV
// way of doing the same work: cv::dnn::blobFromImage for the network inputs and cv::warpAffine
// for the aligned quality patch, on the same networks. Then the alignment alone: the whole canvas
// warp and the two part patches in use, each beside cv::warpAffine to the same size.
//
// Minimum of repeated runs on the shared 8-core build machine, before and after the warp was
// made to split and blend whole canvas rows as vector loops (same bytes):
//   BM_WarpSimilarity           355 us -> 122 us   (cv::warpAffine 80 us)
//   BM_BuildPartPatch/part:33   240 us -> 80 us    (cv::warpAffine of the patch 59 us)
//   BM_BuildPartPatch/part:1     52 us -> 20 us    (17 us)
//   BM_Execute1                 265 us -> 234 us   (the networks are most of it)

#include "QJFacialPos.h"
#include "face_crop.h"
#include "lm_processor.h"
#include "qjalign/alignment.h"
#include "qjcore/net.h"

#include <benchmark/benchmark.h>
#include <opencv2/dnn/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <vector>

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr int kLeft = 220, kTop = 140, kRight = 420, kBottom = 340;

cv::Mat FaceImage()
{
    cv::Mat image(kHeight, kWidth, CV_8UC3);
    cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(255));
    return image;
}

void BM_Execute1(benchmark::State& state)
{
    if (QJFacialPosInit(1) != QJFP_OK) {
        state.SkipWithError("Init failed");
        return;
    }
    const cv::Mat image = FaceImage();
    float points[50], pose[4];
    for (auto _ : state) {
        if (QJFacialPosExecute1(0, image.ptr(), kWidth, kHeight, kLeft, kTop, kRight, kBottom, points, pose) != QJFP_OK)
            state.SkipWithError("Execute1 failed");
        benchmark::DoNotOptimize(pose);
    }
    QJFacialPosRelease();
}
BENCHMARK(BM_Execute1)->Unit(benchmark::kMicrosecond);

void BM_Execute(benchmark::State& state)
{
    if (QJFacialPosInit(1) != QJFP_OK) {
        state.SkipWithError("Init failed");
        return;
    }
    const cv::Mat image = FaceImage();
    float points[50];
    for (auto _ : state) {
        if (QJFacialPosExecute(0, image.ptr(), kWidth, kHeight, kLeft, kTop, kRight, kBottom, points) != QJFP_OK)
            state.SkipWithError("Execute failed");
        benchmark::DoNotOptimize(points);
    }
    QJFacialPosRelease();
}
BENCHMARK(BM_Execute)->Unit(benchmark::kMicrosecond);

// The same three networks, fed the plain OpenCV way.
struct PlainNetworks {
    std::unique_ptr<quillet::net::Net> landmark, ptscore, pose;
    cv::Mat meanFace;

    bool load(std::string* error)
    {
        using namespace quillet::landmarks;
        const ModelPaths paths{QJ_LANDMARK_PACKAGE, QJ_SYNTHETIC_DIR "/ptscore.prototxt",
                               QJ_SYNTHETIC_DIR "/ptscore.caffemodel", QJ_SYNTHETIC_DIR "/pose.prototxt",
                               QJ_SYNTHETIC_DIR "/pose.caffemodel"};
        LandmarkModels models;
        if (!LandmarkModels::read(paths, &models, error))
            return false;
        landmark = quillet::net::Net::create(models.landmarkDefinition, models.landmarkWeights, error);
        ptscore = quillet::net::Net::create(models.ptscoreDefinition, models.ptscoreWeights, error);
        pose = quillet::net::Net::create(models.poseDefinition, models.poseWeights, error);
        meanFace = models.meanFace.reshape(1, {1, 3, 120, 120});
        return landmark && ptscore && pose;
    }
};

void BM_Execute1PlainOpenCV(benchmark::State& state)
{
    PlainNetworks nets;
    std::string error;
    if (!nets.load(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const cv::Mat image = FaceImage();
    using namespace quillet;
    for (auto _ : state) {
        cv::Rect crop;
        landmarks::CropRectangle(
            landmarks::CalibrateFaceBox(align::FaceBox{kLeft, kTop, kRight, kBottom, 1}, kWidth, kHeight), &crop);
        cv::Mat blob = cv::dnn::blobFromImage(image(crop), 1.0, cv::Size(120, 120), cv::Scalar(), false, false);
        cv::Mat points, angles, score;
        nets.landmark->forward(blob - nets.meanFace, "fc_para", 50, &points, &error);
        nets.pose->forward(points.reshape(1, {1, 50, 1, 1}), "fc_para", 3, &angles, &error);

        // The quality patch: the fitted similarity as an affine warp, then the part's square.
        std::vector<float> found(50);
        const float sx = crop.width / 120.0f, sy = crop.height / 120.0f;
        for (int k = 0; k < 25; ++k) {
            found[2 * k] = points.ptr<float>()[k] * 120 * sx + crop.x;
            found[2 * k + 1] = points.ptr<float>()[25 + k] * 120 * sy + crop.y;
        }
        const align::Similarity m =
            align::EstimateSimilarity(align::kQualityPart, align::AnchorsFromPoints(found.data()));
        const cv::Matx23f affine(m.a, -m.b, m.tx, m.b, m.a, m.ty);
        cv::Mat canvas;
        cv::warpAffine(image, canvas, affine, cv::Size(160, 160), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                       cv::BORDER_REPLICATE);
        cv::Mat patch = canvas(cv::Rect(53, 27, 55, 55)).clone();
        patch.rowRange(0, 4).setTo(0);
        patch.rowRange(51, 55).setTo(0);
        cv::Mat patchBlob = cv::dnn::blobFromImage(patch, 1.0, cv::Size(), cv::Scalar(), false, false);
        nets.ptscore->forward(patchBlob, "fc_para", 1, &score, &error);
        benchmark::DoNotOptimize(score);
    }
}
BENCHMARK(BM_Execute1PlainOpenCV)->Unit(benchmark::kMicrosecond);

// The alignment's warp alone, against cv::warpAffine with the same similarity.
void BM_WarpSimilarity(benchmark::State& state)
{
    const cv::Mat image = FaceImage();
    const quillet::align::Similarity m{1.3f, 0.1f, 180, 100};
    std::vector<std::uint8_t> canvas(quillet::align::kCanvasBytes);
    for (auto _ : state) {
        quillet::align::WarpSimilarity(image.ptr(), kWidth, kHeight, image.step[0], m, canvas.data());
        benchmark::DoNotOptimize(canvas.data());
    }
}
BENCHMARK(BM_WarpSimilarity)->Unit(benchmark::kMicrosecond);

void BM_WarpAffineOpenCV(benchmark::State& state)
{
    const cv::Mat image = FaceImage();
    const cv::Matx23f affine(1.3f, -0.1f, 180, 0.1f, 1.3f, 100);
    cv::Mat canvas;
    for (auto _ : state) {
        cv::warpAffine(image, canvas, affine, cv::Size(160, 160), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                       cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(canvas.data);
    }
}
BENCHMARK(BM_WarpAffineOpenCV)->Unit(benchmark::kMicrosecond);

// One part patch from 25 points: the fit, the warp of the canvas window the patch reads, the
// patch. Part 1 is the landmark library's 55 x 55 quality patch, part 33 the feature library's
// 120 x 120 patch (a 120 x 112 window).
std::vector<float> PartPoints()
{
    std::vector<float> points;
    for (const auto& row : quillet::align::kMeanShape) {
        points.push_back(row.x * 1.4f + 200.0f);
        points.push_back(row.y * 1.4f + 120.0f);
    }
    return points;
}

void BM_BuildPartPatch(benchmark::State& state)
{
    const cv::Mat image = FaceImage();
    const std::vector<float> points = PartPoints();
    const int part = static_cast<int>(state.range(0));
    const int n = quillet::align::PatchSize(part);
    std::vector<std::uint8_t> patch(std::size_t(n) * n * 3);
    for (auto _ : state) {
        quillet::align::BuildPartPatch(points.data(), image.ptr(), kWidth, kHeight, image.step[0], part,
                                       patch.data());
        benchmark::DoNotOptimize(patch.data());
    }
}
BENCHMARK(BM_BuildPartPatch)->ArgName("part")->Arg(1)->Arg(33)->Unit(benchmark::kMicrosecond);

// cv::warpAffine straight into a patch of the same side, with the same fit.
void BM_WarpAffinePatchOpenCV(benchmark::State& state)
{
    const cv::Mat image = FaceImage();
    const std::vector<float> points = PartPoints();
    const int part = static_cast<int>(state.range(0));
    const int n = quillet::align::PatchSize(part);
    const quillet::align::Similarity m =
        quillet::align::EstimateSimilarity(part, quillet::align::AnchorsFromPoints(points.data()));
    const cv::Matx23f affine(m.a, -m.b, m.tx, m.b, m.a, m.ty);
    cv::Mat patch;
    for (auto _ : state) {
        cv::warpAffine(image, patch, affine, cv::Size(n, n), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                       cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(patch.data);
    }
}
BENCHMARK(BM_WarpAffinePatchOpenCV)->ArgName("part")->Arg(1)->Arg(33)->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
