// Costs of the shared face core: unpacking a model container into a temporary file, building a
// network, and network passes of the synthetic detector and feature networks.

#include "qjcore/model_container.h"
#include "qjcore/net.h"
#include "qjcore/temp_files.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Path of a synthetic network file: Synth("detector", "prototxt") gives QJ_SYNTHETIC_DIR +
// "/detector.prototxt".
std::string Synth(const char* network, const char* kind)
{
    return std::string(QJ_SYNTHETIC_DIR) + "/" + network + "." + kind;
}

void BM_WriteModelFile(benchmark::State& state)
{
    // The payload and container are built once outside the loop, so only the file write and its
    // deletion are timed.
    const std::vector<std::uint8_t> payload(static_cast<std::size_t>(state.range(0)), 0x5A);
    const std::vector<std::uint8_t> container =
        quillet::model::PackContainer(payload, quillet::model::ContainerForm::Resource);
    const std::string path = quillet::model::TempModelPath("~qqtmp_bench.bin");
    for (auto _ : state) {
        // A nonzero result marks the run as failed, but the delete below still runs for this
        // iteration.
        if (quillet::model::WriteModelFile(container.data(), container.size(), path) != 0)
            state.SkipWithError("cannot write the temporary model file");
        quillet::model::DeleteModelFile(path);
    }
    // Counts payload bytes, not the packed container's, so rates for 1 MiB and 16 MiB compare by
    // payload.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteModelFile)->Arg(1 << 20)->Arg(16 << 20);

void BM_BuildDetector(benchmark::State& state)
{
    // Each iteration parses both files and builds a new network, so this measures construction
    // rather than inference.
    for (auto _ : state) {
        std::string error;
        auto net = quillet::net::Net::fromFiles(Synth("detector", "prototxt"), Synth("detector", "caffemodel"), &error);
        if (!net)
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(net);
    }
}
BENCHMARK(BM_BuildDetector);

void BM_DetectorPass(benchmark::State& state)
{
    std::string error;
    // Built once before the loop so that only forward passes are timed.
    auto net = quillet::net::Net::fromFiles(Synth("detector", "prototxt"), Synth("detector", "caffemodel"), &error);
    if (!net) {
        state.SkipWithError(error.c_str());
        return;
    }
    const int w = static_cast<int>(state.range(0));
    // A 4:3 input: 320 gives 240, 640 gives 480.
    const int h = w * 3 / 4;
    // One batch item of three planes, h * w values each, all 10.
    std::vector<float> planes(static_cast<std::size_t>(3 * w * h), 10.f);
    cv::Mat out;
    for (auto _ : state) {
        if (!net->forward(quillet::net::PlanarBlob(planes.data(), 1, 3, h, w), "detection_out", 7, &out, &error))
            state.SkipWithError(error.c_str());
    }
}
BENCHMARK(BM_DetectorPass)->Arg(320)->Arg(640);

void BM_FeaturePass(benchmark::State& state)
{
    std::string error;
    auto net = quillet::net::Net::fromFiles(Synth("feature", "protobin"), Synth("feature", "caffemodel"), &error);
    if (!net) {
        state.SkipWithError(error.c_str());
        return;
    }
    const int n = static_cast<int>(state.range(0));
    // n items of three 120 x 120 planes; for n = 8 that is 345,600 floats.
    std::vector<float> planes(static_cast<std::size_t>(n * 3 * 120 * 120), 0.25f);
    cv::Mat out;
    for (auto _ : state) {
        if (!net->forward(quillet::net::PlanarBlob(planes.data(), n, 3, 120, 120), "L2",
                          static_cast<std::size_t>(256 * n), &out, &error))
            state.SkipWithError(error.c_str());
    }
    // Items are batch entries, so the rate is faces per second across both batch sizes.
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_FeaturePass)->Arg(1)->Arg(8);

} // namespace

BENCHMARK_MAIN();
