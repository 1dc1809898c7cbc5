/*
 * Runs the selected benchmarks through a console reporter that also keeps, for each run's full
 * name, the smallest time per iteration. Once all runs finish, it prints each pair as the measured
 * benchmark's time over its reference's time, for every argument suffix both ran with. The heap
 * line comes from SetHeapKeepsFreedMemory when that succeeded, otherwise from the malloc
 * environment variables.
 */
#include "side_by_side.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace orvida::bench {

namespace {

// Stays empty until SetHeapKeepsFreedMemory succeeds. Once set, HeapSetting returns it ahead of
// anything the environment says.
std::string g_heapChoice; // set by SetHeapKeepsFreedMemory

// Benchmarks measured with UseRealTime() carry it in their names.
bool RealTime(const benchmark::BenchmarkReporter::Run& run)
{
    return run.benchmark_name().find("/real_time") != std::string::npos;
}

// The smallest time per iteration of each run, in seconds, by its full name: CPU time, or the
// wall clock's for a run measured in real time.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // Skips failed runs, aggregates such as mean or median (which are not RT_Iteration),
            // and runs with no iterations, which would divide by zero below.
            if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations == 0)
                continue;
            const double time = RealTime(run) ? run.real_accumulated_time : run.cpu_accumulated_time;
            const double seconds = time / static_cast<double>(run.iterations);
            // The first run of a name records it in m_order. Repetitions keep the minimum: runs of
            // 4.1 ms and 3.9 ms keep 3.9 ms.
            auto [it, added] = m_seconds.emplace(run.benchmark_name(), seconds);
            if (added)
                m_order.push_back(run.benchmark_name());
            else
                it->second = std::min(it->second, seconds);
        }
        // Hands the runs on so the usual console table still prints.
        ConsoleReporter::ReportRuns(runs);
    }

    const std::map<std::string, double>& seconds() const { return m_seconds; }
    const std::vector<std::string>& order() const { return m_order; }

private:
    std::map<std::string, double> m_seconds;
    std::vector<std::string> m_order; // names in the order they ran
};

std::string Arguments(const std::string& name)
{
    const std::size_t slash = name.find('/');
    // "BM_Pass/threads:1/real_time" gives "/threads:1/real_time". A name without a slash gives an
    // empty string.
    return slash == std::string::npos ? std::string() : name.substr(slash);
}

std::string Base(const std::string& name)
{
    return name.substr(0, name.find('/'));
}

std::string Time(double seconds)
{
    char text[32];
    // 0.0021 s prints as "2.10 ms"; 0.00045 s prints as "450.0 us".
    if (seconds >= 1e-3)
        std::snprintf(text, sizeof text, "%.2f ms", seconds * 1e3);
    else
        std::snprintf(text, sizeof text, "%.1f us", seconds * 1e6);
    return text;
}

void PrintPairs(const Collector& runs, const std::vector<Pair>& pairs)
{
    const std::map<std::string, double>& seconds = runs.seconds();
    bool header = false;
    for (const Pair& pair : pairs) {
        for (const std::string& name : runs.order()) {
            if (Base(name) != pair.measured)
                continue;
            const double measured = seconds.at(name);
            // The reference is looked up under the measured run's own suffix, so it must have run
            // with identical arguments, including /real_time.
            const auto reference = seconds.find(pair.reference + Arguments(name));
            // A pair with no matching reference, or with a zero reference time, is left out rather
            // than divided.
            if (reference == seconds.end() || reference->second <= 0)
                continue;
            if (!header) {
                std::printf("\nSide by side, CPU time per iteration (wall clock where real_time; heap: %s):\n", HeapSetting().c_str());
                header = true;
            }
            // Drops the leading slash, so "/threads:0/real_time" prints as " threads:0/real_time".
            const std::string arguments = Arguments(name).empty() ? "" : " " + Arguments(name).substr(1);
            std::printf("  %s%s: %s / %s = %.2fx\n", pair.title.c_str(), arguments.c_str(), Time(measured).c_str(),
                        Time(reference->second).c_str(), measured / reference->second);
        }
    }
}

} // namespace

std::string HeapSetting()
{
    if (!g_heapChoice.empty())
        return g_heapChoice;
    std::string set;
    // Lists only the variables that are set, joined by commas, e.g. "MALLOC_ARENA_MAX=2".
    for (const char* variable : {"GLIBC_TUNABLES", "MALLOC_MMAP_THRESHOLD_", "MALLOC_TRIM_THRESHOLD_",
                                 "MALLOC_TOP_PAD_", "MALLOC_ARENA_MAX"}) {
        if (const char* value = std::getenv(variable))
            set += (set.empty() ? "" : ", ") + std::string(variable) + "=" + value;
    }
    return set.empty() ? "glibc's default (large freed blocks go back to the system)" : set;
}

bool SetHeapKeepsFreedMemory()
{
    constexpr int kKept = 64 << 20;
    // Blocks up to the largest threshold glibc takes (32 MB) come from the heap, and up to 64 MB
    // of free heap is kept for reuse.
    if (mallopt(M_MMAP_THRESHOLD, 32 << 20) != 1 || mallopt(M_TRIM_THRESHOLD, kKept) != 1)
        return false;
    g_heapChoice = "freed memory kept (mallopt: mmap threshold 32 MB, trim threshold 64 MB)";
    return true;
}

int RunSideBySide(int argc, char** argv, const std::vector<Pair>& pairs)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Added before the runs so the heap setting appears in the context printed ahead of the
    // results.
    benchmark::AddCustomContext("heap", HeapSetting());
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    // Runs after Shutdown, so the pairs follow all the console output.
    PrintPairs(collector, pairs);
    return 0;
}

} // namespace orvida::bench
