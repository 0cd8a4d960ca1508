#pragma once
// The benchmarks' main: the allocator set up as the server sets it up, then
// Google Benchmark's usual run.
#include "imagecore/RenderMemory.hpp"

#include <benchmark/benchmark.h>

#define CORVANE_BENCHMARK_MAIN()                                              \
    int main(int argc, char** argv) {                                         \
        corvane::keepRenderMemoryInHeap();                                    \
        benchmark::Initialize(&argc, argv);                                   \
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;     \
        benchmark::RunSpecifiedBenchmarks();                                  \
        benchmark::Shutdown();                                                \
        return 0;                                                             \
    }
