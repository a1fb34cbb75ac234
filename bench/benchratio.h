#pragma once
// What the Google Benchmark programs share when they print a ratio against
// a peer measured in the same run: the median of repetitions, and a main
// that runs every registered case through a reporter and then lets it print
// its ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace BenchSupport {

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A console reporter that also keeps each case's real time of every
// repetition, by function name, for a PrintRatios() of the deriving class.
class RealTimeReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        m_times[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
    }
  }

 protected:
  // The median real time of a case, 0 when it did not run.
  double MedianTime(const std::string& function) const {
    const auto found = m_times.find(function);
    return found == m_times.end() ? 0.0 : Median(found->second);
  }

 private:
  std::map<std::string, std::vector<double>> m_times;
};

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
