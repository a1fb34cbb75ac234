#pragma once
// What the Google Benchmark programs share when they print a ratio against
// a peer measured in the same run: the median of repetitions, and a main
// that runs every registered case through a reporter and then lets it print
// its ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace BenchSupport {

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// `Reporter` is a benchmark reporter with a PrintRatios() member.
template <typename Reporter>
int RunAndPrintRatios(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}

}  // namespace BenchSupport
