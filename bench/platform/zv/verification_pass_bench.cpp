// One verification pass as the station runs it, through zv's face engine over the face libraries
// as delivered (trained detection, landmark, head-pose and feature networks; the liveness
// networks are synthetic, run with ORVIDA_FACE_ALLOW_SYNTHETIC=1): a live 640 x 480 frame and a
// chip photo of 102 x 126 pixels from the face-api package's demo photos. Each part of the pass
// is set beside the network passes it makes, run alone on inputs prepared beforehand, so that the
// ratio tells what the pipeline around the networks costs; then each stage through the libraries
// beside its own networks.
//
// One thread (cv::setNumThreads(1)) unless a benchmark's `threads` argument says 0, OpenCV's
// default of every core, as the station runs. The heap is the process's as started (glibc's
// default unless GLIBC_TUNABLES says otherwise), as the station's is.

#include "face_detector.h"
#include "image_resize.h"
#include "side_by_side.h"

#include "Log.h"
#include "QJFaceImage.h"
#include "QJFaceLive.h"
#include "QJFacialPos.h"
#include "QJFeature.h"
#include "qjcore/net.h"
#include "zv/internal.hpp"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace detect = quillet::detect;
using quillet::net::Net;

constexpr int kSampleSize = 512; // the engine's
constexpr int kLivenessThreshold = 50;

// A camera's 640 x 480 view around a face of the demo photo, and a chip photo of the same face
// (102 x 126, the face filling about 70 % of its height), as the engine's tests make them.
cv::Mat CameraFrame(const cv::Mat& image, const cv::Rect& face)
{
    const cv::Point centre = (face.tl() + face.br()) / 2;
    return image(cv::Rect(centre - cv::Point(320, 240), cv::Size(640, 480)) & cv::Rect({}, image.size())).clone();
}

cv::Mat ChipPhoto(const cv::Mat& image, const cv::Rect& face)
{
    const double height = face.height / 0.7;
    const double width = height * 102 / 126;
    const cv::Point2d centre = (cv::Point2d(face.tl()) + cv::Point2d(face.br())) * 0.5;
    const cv::Rect area =
        cv::Rect(cv::Point(centre - cv::Point2d(width, height) * 0.5), cv::Size(int(width), int(height))) &
        cv::Rect({}, image.size());
    cv::Mat chip;
    cv::resize(image(area), chip, cv::Size(102, 126), 0, 0, cv::INTER_AREA);
    return chip;
}

ZvImage Plain(const cv::Mat& bgr)
{
    return zv::imageFromBgr(bgr.data, bgr.cols, bgr.rows, bgr.step, nullptr);
}

ZvImage CropImage(const zv::FaceCrop& crop)
{
    const cv::Mat packed = crop.picture.clone();
    return zv::imageFromBgr(packed.data, packed.cols, packed.rows, packed.step, crop.box.data(), crop.source);
}

std::unique_ptr<Net> Load(const std::string& folder, const char* network)
{
    const std::string base = folder + "/" + network;
    std::string error;
    std::unique_ptr<Net> net = Net::fromFiles(base + ".protobin", base + ".caffemodel", &error);
    if (!net)
        std::fprintf(stderr, "%s: %s\n", network, error.c_str());
    return net;
}

// Three planes of floats (blue, green, red less the detector's means) of a packed image.
std::vector<float> DetectorPlanes(const cv::Mat& bgr)
{
    const std::size_t pixels = bgr.total();
    std::vector<float> planes(3 * pixels);
    const float means[3] = {104.f, 117.f, 123.f};
    for (std::size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 3; ++c)
            planes[c * pixels + i] = bgr.data[3 * i + c] - means[c];
    return planes;
}

// One network with its input, ready to run.
struct NetworkPass {
    Net* net;
    const char* blob;
    std::vector<float> input;
    int n, c, h, w;

    bool run()
    {
        cv::Mat out;
        std::string error;
        return net->forward(quillet::net::PlanarBlob(input.data(), n, c, h, w), blob, 1, &out, &error);
    }
};

std::vector<float> Texture(std::size_t count, float scale)
{
    std::vector<float> v(count);
    for (std::size_t i = 0; i < count; ++i)
        v[i] = scale * float(int(i * 2654435761u >> 24) % 64 - 32) / 32.f;
    return v;
}

// Everything the benchmarks share, made once: the engine started, the images, and the networks
// of the pass loaded a second time to run alone.
struct Pass {
    bool ready = false;
    std::string error;
    cv::Mat frame, infrared, card, otherCard;
    ZvImage cardImage = nullptr, otherCardImage = nullptr, faceImage = nullptr, infraredImage = nullptr;
    FaceRecord frameFace{}, cardFace{};
    std::unique_ptr<Net> detector, landmark, pose, ptscore, feature, liveColour, liveBw;
    std::vector<detect::ShrinkPlan> cardLooks; // the detector sizes the chip photo needs
    std::vector<NetworkPass> frameNetworks, faceNetworks, cardNetworks, featureNetworks, livenessNetworks;

    Pass()
    {
        _log_SetLogPath(std::filesystem::temp_directory_path().c_str());
        setenv("ORVIDA_FACE_ALLOW_SYNTHETIC", "1", 1);
        if (zv::face::init() != 0) {
            error = "the face engine did not start";
            return;
        }
        const cv::Mat photo = cv::imread(std::string(FACEAPI_DEMO_DIR) + "/sample1.jpg");
        if (photo.empty()) {
            error = "cannot read the demo photo";
            return;
        }
        const cv::Rect holder{838, 421, 187, 227}, neighbour{414, 355, 178, 238};
        frame = CameraFrame(photo, holder);
        cv::Mat grey;
        cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
        cv::cvtColor(grey, infrared, cv::COLOR_GRAY2BGR);
        card = ChipPhoto(photo, holder);
        otherCard = ChipPhoto(photo, neighbour);
        const std::optional<zv::FaceCrop> faceCrop = zv::face::crop(frame);
        const std::optional<zv::FaceCrop> infraredCrop = zv::face::crop(infrared);
        if (!faceCrop || !infraredCrop) {
            error = "no face in the frame";
            return;
        }
        faceImage = CropImage(*faceCrop);
        infraredImage = CropImage(*infraredCrop);
        cardImage = Plain(card);
        otherCardImage = Plain(otherCard);
        if (QJFI_DetectFace(0, frame.data, 24, frame.cols, frame.rows, &frameFace, 1, kSampleSize) != 1 ||
            QJFI_DetectFace(0, card.data, 24, card.cols, card.rows, &cardFace, 1, kSampleSize) != 1) {
            error = "the libraries find no face";
            return;
        }
        ready = loadNetworks();
    }

    bool loadNetworks()
    {
        const std::string trained = QJ_TRAINED_DIR, synthetic = QJ_SYNTHETIC_DIR;
        detector = Load(trained, "detector");
        landmark = Load(trained, "landmark");
        pose = Load(trained, "pose");
        ptscore = Load(synthetic, "ptscore");
        feature = Load(trained, "feature");
        liveColour = Load(synthetic, "live-color");
        liveBw = Load(synthetic, "live-bw");
        if (!detector || !landmark || !pose || !ptscore || !feature || !liveColour || !liveBw) {
            error = "cannot load the networks";
            return false;
        }
        cv::Mat shrunk;
        const detect::ShrinkPlan framePlan = detect::PlanShrink(frame.cols, frame.rows, kSampleSize);
        cv::resize(frame, shrunk, cv::Size(framePlan.width, framePlan.height));
        frameNetworks = {{detector.get(), "detection_out", DetectorPlanes(shrunk), 1, 3, framePlan.height,
                          framePlan.width}};
        // The chip photo is looked at in the library's sizes until one holds a face.
        std::string e;
        std::unique_ptr<detect::FaceDetector> looker =
            detect::FaceDetector::create({"", trained + "/detector.protobin", trained + "/detector.caffemodel", ""}, &e);
        if (!looker) {
            error = e;
            return false;
        }
        for (const detect::ShrinkPlan& plan : detect::PlanDetection(card.cols, card.rows, kSampleSize)) {
            cv::Mat grown(plan.height, plan.width, CV_8UC3);
            detect::ResizeBgr24Bilinear(card.data, grown.data, card.cols, card.rows, plan.width, plan.height);
            cardNetworks.push_back({detector.get(), "detection_out", DetectorPlanes(grown), 1, 3, plan.height,
                                    plan.width});
            cardLooks.push_back(plan);
            std::vector<detect::DetectionBox> boxes;
            if (!looker->detect(cardNetworks.back().input.data(), plan.width, plan.height, &boxes, &e)) {
                error = e;
                return false;
            }
            if (!detect::SelectFaceRects(boxes, plan.scale, card.cols, card.rows, 0.7f, 1).empty())
                break;
        }
        // Each face found: the landmark, head-pose and point-score networks.
        faceNetworks = {{landmark.get(), "fc_para", Texture(3 * 120 * 120, 60.f), 1, 3, 120, 120},
                        {pose.get(), "fc_para", Texture(3 * 120 * 120, 0.5f), 1, 3, 120, 120},
                        {ptscore.get(), "fc_para", Texture(3 * 55 * 55, 120.f), 1, 3, 55, 55}};
        featureNetworks = {{feature.get(), "L2", Texture(3 * 120 * 120, 0.5f), 1, 3, 120, 120}};
        livenessNetworks = {{liveColour.get(), "prob", Texture(3 * 224 * 224, 0.5f), 1, 3, 224, 224},
                            {liveBw.get(), "prob", Texture(224 * 224, 0.5f), 1, 1, 224, 224}};
        return true;
    }
};

Pass& Shared()
{
    static Pass pass;
    return pass;
}

Pass* Ready(benchmark::State& state)
{
    Pass& pass = Shared();
    if (!pass.ready) {
        state.SkipWithError(pass.error.c_str());
        return nullptr;
    }
    cv::setNumThreads(state.range(0) == 0 ? -1 : 1);
    return &pass;
}

bool RunAll(std::vector<NetworkPass>& networks)
{
    for (NetworkPass& network : networks)
        if (!network.run())
            return false;
    return true;
}

// ---- The pass through the engine, beside its networks alone ----

// A new card and one live frame: the face cropped from the frame (detection, and landmarks, pose
// and sharpness of each face), then the score: the chip photo's face found and both faces
// extracted and compared. The two chip photos take turns, so that the card is new each time.
void BM_Pass(benchmark::State& state)
{
    Pass* pass = Ready(state);
    if (!pass)
        return;
    bool other = false;
    for (auto _ : state) {
        const std::optional<zv::FaceCrop> crop = zv::face::crop(pass->frame);
        ZvImage face = crop ? CropImage(*crop) : nullptr;
        const int score = zv::face::score(other ? pass->otherCardImage : pass->cardImage, face);
        zvReleaseImage(face);
        if (score <= 0) {
            state.SkipWithError("no score");
            break;
        }
        other = !other;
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
    state.counters["card_looks"] = double(pass->cardLooks.size());
}

// A re-grab within the pass: a new frame's face scored against the same card again.
void BM_Rescore(benchmark::State& state)
{
    Pass* pass = Ready(state);
    if (!pass)
        return;
    for (auto _ : state) {
        const std::optional<zv::FaceCrop> crop = zv::face::crop(pass->frame);
        ZvImage face = crop ? CropImage(*crop) : nullptr;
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
        const std::optional<zv::FaceCrop> crop = zv::face::crop(pass->infrared);
        ZvImage infrared = crop ? CropImage(*crop) : nullptr;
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
    const FaceRect face{pass->frameFace.left, pass->frameFace.top, pass->frameFace.right, pass->frameFace.bottom};
    const cv::Mat& f = pass->frame;
    const cv::Mat& ir = pass->infrared;
    float scores[2];
    for (auto _ : state) {
        if (QJFL_Detect(0, f.data, nullptr, f.cols, f.rows, &face, nullptr, kLivenessThreshold, &scores[0]) < 0 ||
            QJFL_Detect(0, nullptr, ir.data, ir.cols, ir.rows, nullptr, &face, kLivenessThreshold, &scores[1]) < 0)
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
