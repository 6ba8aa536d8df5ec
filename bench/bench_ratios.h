// How the benchmarks that compare two sides repeat: one iteration per repetition,
// whose sides run interleaved inside it; nine repetitions, reported as the median
// and its spread (min, max).
#pragma once

#include <algorithm>
#include <vector>

#include <benchmark/benchmark.h>

namespace bench {

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline void repeated_ratios(benchmark::internal::Benchmark* benchmark) {
    benchmark->Iterations(1)
        ->Repetitions(9)
        ->UseManualTime()
        ->ComputeStatistics(
            "min",
            [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->ComputeStatistics(
            "max",
            [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); })
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond);
}

}  // namespace bench
