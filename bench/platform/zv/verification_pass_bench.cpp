// One verification pass as the station runs it, through zv's face engine over the face libraries
// as delivered (trained detection, landmark, head-pose and feature networks; the liveness
// networks are synthetic, run with ORVIDA_FACE_ALLOW_SYNTHETIC=1): a live 640 x 480 frame and a
// chip photo of 102 x 126 pixels from the demo photos. Each part of the pass is set beside the
// network passes it makes, run alone on inputs prepared beforehand, so that the ratio tells what
// the pipeline around the networks costs; then each stage through the libraries beside its own
// networks.
//
// One thread (cv::setNumThreads(1)) where a benchmark's `threads` argument is 1, as the station
// runs its face work; 0 is OpenCV's default of every core. The heap is the process's as started
// (glibc's default unless GLIBC_TUNABLES says otherwise), as the station's is; the runs print
// which.

#include "verification_pass_setup.h"

#include "face_crop_image.hpp"

#include "side_by_side.h"

#include "QJFaceImage.h"
#include "QJFaceLive.h"
#include "QJFeature.h"
#include "zv/internal.hpp"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <sys/resource.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace verification_pass;

// The minor page faults per iteration of a benchmark's loop, as the counter page_faults: memory
// given back to the system and taken again costs one for every page touched anew. Made before
// the loop; counts until the benchmark returns.
class PageFaults {
public:
    explicit PageFaults(benchmark::State& state) : m_state(state), m_before(now()) {}
    ~PageFaults()
    {
        m_state.counters["page_faults"] = benchmark::Counter(now() - m_before, benchmark::Counter::kAvgIterations);
    }

private:
    static double now()
    {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return double(usage.ru_minflt);
    }

    benchmark::State& m_state;
    double m_before;
};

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
    const PageFaults faults(state);
    unsigned serial = 0;
    for (auto _ : state) {
        ZvImage card = NewCard(*pass, ++serial);
        ZvImage face = facetest::cropImage(pass->frame);
        const int score = zv::face::score(card, face);
        zvReleaseImage(face);
        zvReleaseImage(card);
        if (score <= 0) {
            state.SkipWithError("no score");
            break;
        }
    }    state.counters["card_looks"] = pass->cardLooks;
}

// A re-grab within the pass: a new frame's face scored against the same card again, whose feature
// the engine remembers from the first score.
void BM_Rescore(benchmark::State& state)
{
    Pass* pass = Ready(state);
    if (!pass)
        return;
    const PageFaults faults(state);
    for (auto _ : state) {
        ZvImage face = facetest::cropImage(pass->frame);
        const int score = zv::face::score(pass->cardImage, face);
        zvReleaseImage(face);
        if (score <= 0) {
            state.SkipWithError("no score");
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
    const PageFaults faults(state);
    for (auto _ : state) {
        ZvImage infrared = facetest::cropImage(pass->infrared);
        const int live = zv::face::liveness(pass->faceImage, infrared, kLivenessThreshold);
        zvReleaseImage(infrared);
        if (live < 0) {
            state.SkipWithError("no liveness answer");
            break;
        }
    }
}

// ---- Each stage through the libraries, beside its networks alone ----

// The faces of one image through the detection library: the box stage and each face's record.
void DetectFaces(benchmark::State& state, const cv::Mat Pass::*image)
{
    Pass* pass = Ready(state);
    if (!pass)
        return;
    const PageFaults faults(state);
    const cv::Mat& picture = pass->*image;
    FaceRecord faces[4];
    for (auto _ : state)
        if (QJFI_DetectFace(0, picture.data, 24, picture.cols, picture.rows, faces, 4, kSampleSize) < 1)
            state.SkipWithError("no face");
}

// The frame's faces: the box stage (one look at the letterboxed frame) and each face's record
// (one face here).
void BM_StageFrameFaces(benchmark::State& state)
{
    DetectFaces(state, &Pass::frame);
}

// The chip photo's face: looked at letterboxed, in a canvas twice its size when that finds
// none, and its record.
void BM_StageCardFace(benchmark::State& state)
{
    DetectFaces(state, &Pass::card);
}

// One face's record alone: landmarks, head pose and quality, sharpness.
void BM_StageFaceRecord(benchmark::State& state)
{
    Pass* pass = Ready(state);
    if (!pass)
        return;
    const PageFaults faults(state);
    const FaceRecord& f = pass->frameFace;
    FaceRecord face;
    for (auto _ : state)
        if (QJFI_DetectFaceByEye(0, pass->frame.data, pass->frame.cols, pass->frame.rows, f.leftEye.x, f.leftEye.y,
                                 f.rightEye.x, f.rightEye.y, &face) != 1)
            state.SkipWithError("no record");
}

// One face's feature blob: alignment and the feature network.
void BM_StageExtract(benchmark::State& state)
{
    Pass* pass = Ready(state);
    if (!pass)
        return;
    const PageFaults faults(state);
    std::vector<std::uint8_t> blob(EF_FEATURE_SIZE);
    for (auto _ : state)
        if (EF_Extract(0, pass->frame.data, pass->frame.cols, pass->frame.rows, 3, &pass->frameFace, blob.data()) !=
            EF_OK)
            state.SkipWithError("no feature");
}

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
    const PageFaults faults(state);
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

// The networks a part of the pass runs, alone on inputs prepared beforehand: its anchor. The
// groups run in turn, some twice (a pass extracts two faces).
using Groups = std::vector<std::vector<NetworkPass> Pass::*>;

void RunNetworks(benchmark::State& state, const Groups& groups)
{
    Pass* pass = Ready(state);
    if (!pass)
        return;
    const PageFaults faults(state);
    for (auto _ : state) {
        bool ran = true;
        for (const auto group : groups)
            ran = ran && RunAll(pass->*group);
        if (!ran) {
            state.SkipWithError("a network failed");
            break;
        }
    }
}

// Each part of the pass beside the networks it runs.
struct Measured {
    const char* name;
    void (*function)(benchmark::State&);
    Groups networks;
    const char* title;
    double minSeconds; // 0: the library's default
};

constexpr double kPassSeconds = 2.0; // a pass takes a good part of a second

const std::vector<Measured>& Parts()
{
    static const std::vector<Measured> parts = {
        {"BM_Pass", BM_Pass,
         {&Pass::frameNetworks, &Pass::faceNetworks, &Pass::cardNetworks, &Pass::faceNetworks,
          &Pass::featureNetworks, &Pass::featureNetworks},
         "pass (new card) / its networks alone", kPassSeconds},
        {"BM_Rescore", BM_Rescore, {&Pass::frameNetworks, &Pass::faceNetworks, &Pass::featureNetworks},
         "re-score (same card) / the networks it cannot skip", kPassSeconds},
        {"BM_LivenessPass", BM_LivenessPass, {&Pass::frameNetworks, &Pass::faceNetworks, &Pass::livenessNetworks},
         "liveness pass / its networks alone", kPassSeconds},
        {"BM_StageFrameFaces", BM_StageFrameFaces, {&Pass::frameNetworks, &Pass::faceNetworks},
         "frame's faces / networks", 0},
        {"BM_StageCardFace", BM_StageCardFace, {&Pass::cardNetworks, &Pass::faceNetworks},
         "chip photo's face / networks", 0},
        {"BM_StageFaceRecord", BM_StageFaceRecord, {&Pass::faceNetworks}, "one face's record / networks", 0},
        {"BM_StageExtract", BM_StageExtract, {&Pass::featureNetworks}, "one feature blob / network", 0},
        {"BM_StageLiveness", BM_StageLiveness, {&Pass::livenessNetworks},
         "liveness library, both views / networks", 0},
    };
    return parts;
}

// Each part and its networks on one core, in CPU time, and on every core (OpenCV's default
// threads) by the wall clock, since the calling thread's CPU time leaves out its helpers'.
std::vector<orvida::bench::Pair> RegisterOnOneCoreAndAll()
{
    std::vector<orvida::bench::Pair> pairs;
    for (const Measured& part : Parts()) {
        const std::string anchor = std::string(part.name) + "Networks";
        for (const int threads : {1, 0}) {
            const Groups& groups = part.networks;
            for (benchmark::internal::Benchmark* run :
                 {benchmark::RegisterBenchmark(part.name, part.function),
                  benchmark::RegisterBenchmark(anchor.c_str(),
                                               [&groups](benchmark::State& state) { RunNetworks(state, groups); })}) {
                run->ArgName("threads")->Arg(threads)->Unit(benchmark::kMillisecond);
                if (part.minSeconds > 0)
                    run->MinTime(part.minSeconds);
                if (threads == 0)
                    run->UseRealTime();
            }
        }
        pairs.push_back({part.name, anchor, part.title});
    }
    return pairs;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<orvida::bench::Pair> pairs = RegisterOnOneCoreAndAll();
    benchmark::AddCustomContext("networks", "trained (detection, landmarks, head pose, features); liveness synthetic");
    benchmark::AddCustomContext("threads", "1 (cv::setNumThreads), CPU time, where threads:1; OpenCV's default, "
                                           "wall clock, where threads:0");
    return orvida::bench::RunSideBySide(argc, argv, pairs);
}
