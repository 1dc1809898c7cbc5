// One verification pass as the station runs it, through zv's face engine over the face libraries
// as delivered (trained detection, landmark, head-pose and feature networks; the liveness
// networks are synthetic, run with ORVIDA_FACE_ALLOW_SYNTHETIC=1): a live 640 x 480 frame and a
// chip photo of 102 x 126 pixels from the demo photos. Each part of the pass is set beside the
// network passes it makes, run alone on inputs prepared beforehand, so that the ratio tells what
// the pipeline around the networks costs; then each stage through the libraries beside its own
// networks.
//
// One thread (cv::setNumThreads(1)) where a benchmark's `threads` argument is 1; 0 is OpenCV's
// default of every core, as the station runs. The heap is the process's as started (glibc's
// default unless GLIBC_TUNABLES says otherwise), as the station's is; the runs print which.

#include "verification_pass_setup.h"

#include "side_by_side.h"

#include "QJFaceImage.h"
#include "QJFaceLive.h"
#include "QJFeature.h"
#include "zv/internal.hpp"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

namespace {

using namespace verification_pass;

Pass* Ready(benchmark::State& state)
{
    Pass& pass = SharedPass();
    if (!pass.ready) {
        state.SkipWithError(pass.error.c_str());
        return nullptr;
    }
    cv::setNumThreads(state.range(0) == 0 ? -1 : 1);
    return &pass;
}

// ---- The pass through the engine, beside its networks alone ----

// A new card and one live frame: the face cropped from the frame (detection, and landmarks, pose
// and sharpness of each face), then the score: the chip photo's face found and both faces
// extracted and compared. Each iteration's card differs in one pixel, so that it is new.
void BM_Pass(benchmark::State& state)
{
    Pass* pass = Ready(state);
    if (!pass)
        return;
    unsigned serial = 0;
    for (auto _ : state) {
        ZvImage card = NewCard(*pass, ++serial);
        ZvImage face = CropImage(pass->frame);
        const int score = zv::face::score(card, face);
        zvReleaseImage(face);
        zvReleaseImage(card);
        if (score <= 0) {
            state.SkipWithError("no score");
            break;
        }
    }
}

void BM_PassNetworks(benchmark::State& state)
{
    Pass* pass = Ready(state);
    if (!pass)
        return;
    for (auto _ : state) {
        if (!RunAll(pass->frameNetworks) || !RunAll(pass->faceNetworks) || !RunAll(pass->cardNetworks) ||
            !RunAll(pass->faceNetworks) || !RunAll(pass->featureNetworks) || !RunAll(pass->featureNetworks)) {
            state.SkipWithError("a network failed");
            break;
        }
    }
    state.counters["card_looks"] = pass->cardLooks;
}

// A re-grab within the pass: a new frame's face scored against the same card again.
void BM_Rescore(benchmark::State& state)
{
    Pass* pass = Ready(state);
    if (!pass)
        return;
    for (auto _ : state) {
        ZvImage face = CropImage(pass->frame);
        const int score = zv::face::score(pass->cardImage, face);
        zvReleaseImage(face);
        if (score <= 0) {
            state.SkipWithError("no score");
            break;
        }
    }
}

// What a re-score would run with the card's face remembered: the frame's and the feature passes.
void BM_RescoreNetworks(benchmark::State& state)
{
    Pass* pass = Ready(state);
    if (!pass)
        return;
    for (auto _ : state) {
        if (!RunAll(pass->frameNetworks) || !RunAll(pass->faceNetworks) || !RunAll(pass->featureNetworks)) {
            state.SkipWithError("a network failed");
            break;
        }
    }
}

// The liveness pass: the face cropped from the infrared frame, then the test on the colour and
// the infrared crop.
void BM_LivenessPass(benchmark::State& state)
{
    Pass* pass = Ready(state);
    if (!pass)
        return;
    for (auto _ : state) {
        ZvImage infrared = CropImage(pass->infrared);
        const int live = zv::face::liveness(pass->faceImage, infrared, kLivenessThreshold);
        zvReleaseImage(infrared);
        if (live < 0) {
            state.SkipWithError("no liveness answer");
            break;
        }
    }
}

void BM_LivenessPassNetworks(benchmark::State& state)
{
    Pass* pass = Ready(state);
    if (!pass)
        return;
    for (auto _ : state) {
        if (!RunAll(pass->frameNetworks) || !RunAll(pass->faceNetworks) || !RunAll(pass->livenessNetworks)) {
            state.SkipWithError("a network failed");
            break;
        }
    }
}

void OneCoreAndAll(benchmark::internal::Benchmark* b)
{
    b->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0);
}
BENCHMARK(BM_Pass)->Apply(OneCoreAndAll);
BENCHMARK(BM_PassNetworks)->Apply(OneCoreAndAll);
BENCHMARK(BM_Rescore)->Apply(OneCoreAndAll);
BENCHMARK(BM_RescoreNetworks)->Apply(OneCoreAndAll);
BENCHMARK(BM_LivenessPass)->Apply(OneCoreAndAll);
BENCHMARK(BM_LivenessPassNetworks)->Apply(OneCoreAndAll);

// ---- Each stage through the libraries, one core, beside its networks alone ----

void OneCore(benchmark::internal::Benchmark* b)
{
    b->ArgName("threads")->Arg(1)->Unit(benchmark::kMillisecond);
}

// The frame's faces: the box stage at 512 x 384 and each face's record (one face here).
void BM_StageFrameFaces(benchmark::State& state)
{
    Pass* pass = Ready(state);
    if (!pass)
        return;
    FaceRecord faces[4];
    for (auto _ : state)
        if (QJFI_DetectFace(0, pass->frame.data, 24, pass->frame.cols, pass->frame.rows, faces, 4, kSampleSize) < 1)
            state.SkipWithError("no face");
}
BENCHMARK(BM_StageFrameFaces)->Apply(OneCore);

void BM_StageFrameFacesNetworks(benchmark::State& state)
{
    Pass* pass = Ready(state);
    if (!pass)
        return;
    for (auto _ : state)
        if (!RunAll(pass->frameNetworks) || !RunAll(pass->faceNetworks))
            state.SkipWithError("a network failed");
}
BENCHMARK(BM_StageFrameFacesNetworks)->Apply(OneCore);

// The chip photo's face: looked at enlarged until a look holds it, and its record.
void BM_StageCardFace(benchmark::State& state)
{
    Pass* pass = Ready(state);
    if (!pass)
        return;
    FaceRecord faces[4];
    for (auto _ : state)
        if (QJFI_DetectFace(0, pass->card.data, 24, pass->card.cols, pass->card.rows, faces, 4, kSampleSize) < 1)
            state.SkipWithError("no face");
}
BENCHMARK(BM_StageCardFace)->Apply(OneCore);

void BM_StageCardFaceNetworks(benchmark::State& state)
{
    Pass* pass = Ready(state);
    if (!pass)
        return;
    for (auto _ : state)
        if (!RunAll(pass->cardNetworks) || !RunAll(pass->faceNetworks))
            state.SkipWithError("a network failed");
}
BENCHMARK(BM_StageCardFaceNetworks)->Apply(OneCore);

// One face's record alone: landmarks, head pose and quality, sharpness.
void BM_StageFaceRecord(benchmark::State& state)
{
    Pass* pass = Ready(state);
    if (!pass)
        return;
    const FaceRecord& f = pass->frameFace;
    FaceRecord face;
    for (auto _ : state)
        if (QJFI_DetectFaceByEye(0, pass->frame.data, pass->frame.cols, pass->frame.rows, f.leftEye.x, f.leftEye.y,
                                 f.rightEye.x, f.rightEye.y, &face) != 1)
            state.SkipWithError("no record");
}
BENCHMARK(BM_StageFaceRecord)->Apply(OneCore);

void BM_StageFaceRecordNetworks(benchmark::State& state)
{
    Pass* pass = Ready(state);
    if (!pass)
        return;
    for (auto _ : state)
        if (!RunAll(pass->faceNetworks))
            state.SkipWithError("a network failed");
}
BENCHMARK(BM_StageFaceRecordNetworks)->Apply(OneCore);

// One face's feature blob: alignment and the feature network.
void BM_StageExtract(benchmark::State& state)
{
    Pass* pass = Ready(state);
    if (!pass)
        return;
    std::vector<std::uint8_t> blob(EF_FEATURE_SIZE);
    for (auto _ : state)
        if (EF_Extract(0, pass->frame.data, pass->frame.cols, pass->frame.rows, 3, &pass->frameFace, blob.data()) !=
            EF_OK)
            state.SkipWithError("no feature");
}
BENCHMARK(BM_StageExtract)->Apply(OneCore);

void BM_StageExtractNetworks(benchmark::State& state)
{
    Pass* pass = Ready(state);
    if (!pass)
        return;
    for (auto _ : state)
        if (!RunAll(pass->featureNetworks))
            state.SkipWithError("a network failed");
}
BENCHMARK(BM_StageExtractNetworks)->Apply(OneCore);

void BM_StageCompare(benchmark::State& state)
{
    Pass* pass = Ready(state);
    if (!pass)
        return;
    std::vector<std::uint8_t> a(EF_FEATURE_SIZE), b(EF_FEATURE_SIZE);
    EF_Extract(0, pass->frame.data, pass->frame.cols, pass->frame.rows, 3, &pass->frameFace, a.data());
    EF_Extract(0, pass->card.data, pass->card.cols, pass->card.rows, 3, &pass->cardFace, b.data());
    for (auto _ : state)
        benchmark::DoNotOptimize(EF_Compare(a.data(), b.data()));
}
BENCHMARK(BM_StageCompare)->ArgName("threads")->Arg(1)->Unit(benchmark::kMicrosecond);

// The liveness library on the colour and the infrared view of one face.
void BM_StageLiveness(benchmark::State& state)
{
    Pass* pass = Ready(state);
    if (!pass)
        return;
    const FaceRecord& c = pass->frameFace;
    const FaceRecord& i = pass->infraredFace;
    const FaceRect colourFace{c.left, c.top, c.right, c.bottom}, infraredFace{i.left, i.top, i.right, i.bottom};
    const cv::Mat& f = pass->frame;
    const cv::Mat& ir = pass->infrared;
    float scores[2];
    for (auto _ : state) {
        if (QJFL_Detect(0, f.data, nullptr, f.cols, f.rows, &colourFace, nullptr, kLivenessThreshold, &scores[0]) <
                0 ||
            QJFL_Detect(0, nullptr, ir.data, ir.cols, ir.rows, nullptr, &infraredFace, kLivenessThreshold,
                        &scores[1]) < 0)
            state.SkipWithError("no liveness answer");
    }
}
BENCHMARK(BM_StageLiveness)->Apply(OneCore);

void BM_StageLivenessNetworks(benchmark::State& state)
{
    Pass* pass = Ready(state);
    if (!pass)
        return;
    for (auto _ : state)
        if (!RunAll(pass->livenessNetworks))
            state.SkipWithError("a network failed");
}
BENCHMARK(BM_StageLivenessNetworks)->Apply(OneCore);

} // namespace

int main(int argc, char** argv)
{
    benchmark::AddCustomContext("networks", "trained (detection, landmarks, head pose, features); liveness synthetic");
    benchmark::AddCustomContext("threads", "1 (cv::setNumThreads) where threads:1; OpenCV's default where threads:0");
    return orvida::bench::RunSideBySide(
        argc, argv,
        {{"BM_Pass", "BM_PassNetworks", "pass (new card) / its networks alone"},
         {"BM_Rescore", "BM_RescoreNetworks", "re-score (same card) / the networks it cannot skip"},
         {"BM_LivenessPass", "BM_LivenessPassNetworks", "liveness pass / its networks alone"},
         {"BM_StageFrameFaces", "BM_StageFrameFacesNetworks", "frame's faces / networks"},
         {"BM_StageCardFace", "BM_StageCardFaceNetworks", "chip photo's face / networks"},
         {"BM_StageFaceRecord", "BM_StageFaceRecordNetworks", "one face's record / networks"},
         {"BM_StageExtract", "BM_StageExtractNetworks", "one feature blob / network"},
         {"BM_StageLiveness", "BM_StageLivenessNetworks", "liveness library, both views / networks"}});
}
