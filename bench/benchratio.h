#pragma once
// What the Google Benchmark programs share when they print a ratio against
// a peer measured in the same run: the median of repetitions, and a main
// that runs every registered case through a reporter and then lets it print
// its ratios.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace BenchSupport {

// The engine's chatter on standard output silenced for the life of the
// object (the reports go to standard error); put back, flushed, at its end.
class StdoutSilenced {
 public:
  StdoutSilenced() {
    std::fflush(stdout);
    m_saved = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      close(null);
    }
  }
  ~StdoutSilenced() {
    std::fflush(stdout);
    if (m_saved >= 0) {
      dup2(m_saved, STDOUT_FILENO);
      close(m_saved);
    }
  }
  StdoutSilenced(const StdoutSilenced&) = delete;
  StdoutSilenced& operator=(const StdoutSilenced&) = delete;

 private:
  int m_saved = -1;
};

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A console reporter that also keeps each case's real and CPU time of every
// repetition, by function name, for a PrintRatios() of the deriving class.
// Under --benchmark_report_aggregates_only only the aggregates arrive, so
// the median aggregates are kept as well.
class RealTimeReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Iteration) {
        m_real.times[CaseName(run)].push_back(run.GetAdjustedRealTime());
        m_cpu.times[CaseName(run)].push_back(run.GetAdjustedCPUTime());
      } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        m_real.medianAggregates[CaseName(run)] = run.GetAdjustedRealTime();
        m_cpu.medianAggregates[CaseName(run)] = run.GetAdjustedCPUTime();
      }
    }
  }

 protected:
  // A case's function name, followed by "/" and its arguments when it has
  // any ("BM_Case/10").
  static std::string CaseName(const Run& run) {
    const std::string& args = run.run_name.args;
    return args.empty() ? run.run_name.function_name : run.run_name.function_name + "/" + args;
  }

  // The median real time of a case, 0 when it did not run.
  double MedianTime(const std::string& function) const { return m_real.Median(function); }
  // The same of its CPU time.
  double MedianCpuTime(const std::string& function) const { return m_cpu.Median(function); }

  // "median time, ratio against its peer:" and a line for each pair of
  // cases that both ran: the two median times in milliseconds and their
  // ratio, each name padded to its column's width.
  void PrintPairRatios(std::initializer_list<std::pair<const char*, const char*>> pairs, int nameWidth,
                       int peerWidth) const {
    std::printf("\nmedian time, ratio against its peer:\n");
    for (const auto& [name, peerName] : pairs) {
      const double time = MedianTime(name);
      const double peer = MedianTime(peerName);
      if (time <= 0.0 || peer <= 0.0) continue;
      std::printf("  %-*s %9.2f ms  %-*s %9.2f ms  ratio %.3g\n", nameWidth, name, time, peerWidth, peerName, peer,
                  time / peer);
    }
  }

 private:
  struct Times {
    std::map<std::string, std::vector<double>> times;
    std::map<std::string, double> medianAggregates;
    double Median(const std::string& function) const {
      const auto found = times.find(function);
      if (found != times.end()) return BenchSupport::Median(found->second);
      const auto aggregate = medianAggregates.find(function);
      return aggregate == medianAggregates.end() ? 0.0 : aggregate->second;
    }
  };
  Times m_real;
  Times m_cpu;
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
