#pragma once

// Benchmarks measured side by side in one run. The build machines are shared and noisy: absolute
// times vary from run to run, the ratio of two runs made one after the other holds. A program
// names its pairs, runs its benchmarks with RunSideBySide, and gets each pair printed at the end
// with its ratio.

#include <string>
#include <vector>

namespace orvida::bench {

// Two benchmarks whose runs with the same arguments (the name after the first '/') are compared:
// the CPU time per iteration of `measured` over that of `reference`, or the wall clock's for runs
// measured in real time (UseRealTime, which work on several threads needs).
struct Pair {
    std::string measured;
    std::string reference;
    std::string title; // what the line says, e.g. "box stage / plain OpenCV"
};

// What the process's heap does with freed memory, for the programs' context lines: glibc's
// default, or what GLIBC_TUNABLES or MALLOC_*_ set, or what SetHeapKeepsFreedMemory chose.
std::string HeapSetting();

// Makes the heap keep freed memory up to 64 MB for reuse instead of giving large blocks back to
// the system, which every allocation of a megabyte or more then faults in again. Returns false
// when the process's heap cannot be set so.
bool SetHeapKeepsFreedMemory();

// Runs the benchmarks the command line selects (as BENCHMARK_MAIN does) and then prints every
// pair of runs found, with the smallest CPU time of each where repetitions ran. Returns the
// program's exit code.
int RunSideBySide(int argc, char** argv, const std::vector<Pair>& pairs);

} // namespace orvida::bench
