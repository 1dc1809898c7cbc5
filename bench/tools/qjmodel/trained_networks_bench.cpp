// The trained networks as the build converts them: one network pass each, on one core, at the
// sizes the libraries feed them; and the conversion itself, the build's cost per network.

#include "faceapi/faceapi.h"
#include "tflite/blazeface.h"

#include "qjcore/net.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <vector>

namespace {

std::unique_ptr<quillet::net::Net> Load(const char* network, benchmark::State& state)
{
    const std::string base = std::string(QJ_TRAINED_DIR) + "/" + network;
    std::string error;
    auto net = quillet::net::Net::fromFiles(base + ".protobin", base + ".caffemodel", &error);
    if (!net)
        state.SkipWithError(error.c_str());
    return net;
}

void Pass(benchmark::State& state, const char* network, const char* blob, int n, int h, int w, int c = 3)
{
    cv::setNumThreads(1);
    auto net = Load(network, state);
    if (!net)
        return;
    // Mid-grey with a little texture, so no layer sees only zeros.
    std::vector<float> input(std::size_t(n) * c * h * w);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = float(int(i * 2654435761u >> 24) % 64 - 32);
    cv::Mat out;
    std::string error;
    for (auto _ : state) {
        if (!net->forward(quillet::net::PlanarBlob(input.data(), n, c, h, w), blob, 1, &out, &error))
            state.SkipWithError(error.c_str());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// The detector's one look: its 128-pixel square, whatever the frame or chip photo letterboxed
// into it.
void BM_Detector(benchmark::State& state)
{
    Pass(state, "detector", "detection_out", 1, 128, 128);
}
BENCHMARK(BM_Detector)->Unit(benchmark::kMillisecond);

void BM_Landmarks(benchmark::State& state)
{
    Pass(state, "landmark", "fc_para", 1, 120, 120);
}
BENCHMARK(BM_Landmarks)->Unit(benchmark::kMillisecond);

// The head pose from the landmark network's 25 points.
void BM_Pose(benchmark::State& state)
{
    Pass(state, "pose", "fc_para", 1, 1, 1, 50);
}
BENCHMARK(BM_Pose)->Unit(benchmark::kMicrosecond);

// Faces per pass; items per second is faces per second.
void BM_Feature(benchmark::State& state)
{
    Pass(state, "feature", "L2", int(state.range(0)), 120, 120);
}
BENCHMARK(BM_Feature)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_Convert(benchmark::State& state)
{
    using namespace qjmodel::faceapi;
    const char* models[] = {"face_detection_short_range", kLandmarkModel, kRecognitionModel};
    const char* model = models[state.range(0)];
    for (auto _ : state) {
        qjmodel::Network net;
        std::string error;
        bool ok = false;
        if (state.range(0) == 0) {
            qjmodel::tflite::Model detector;
            ok = detector.load(MEDIAPIPE_DETECTOR, &error) &&
                 qjmodel::blazeface::BuildDetector(detector, qjmodel::blazeface::DetectorOptions{}, &net, &error);
        } else {
            WeightMap weights;
            ok = weights.load(FACEAPI_MODEL_DIR, model, &error);
            if (ok && state.range(0) == 1)
                ok = BuildLandmarks(weights, LandmarkOptions{}, &net, &error);
            else if (ok)
                ok = BuildRecognition(weights, RecognitionOptions{}, &net, &error);
        }
        if (!ok)
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(net);
    }
    state.SetLabel(model);
}
BENCHMARK(BM_Convert)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
