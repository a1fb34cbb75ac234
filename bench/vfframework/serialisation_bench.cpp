// Throughput of the record encodings: one million counting points written to
// and read from an in-memory stream, as one vector and one record at a time
// through a write context, against a plain memcpy of the same number of
// bytes measured in the same run. After the runs the program prints each
// encoding's rate as a ratio of the memcpy rate.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "vfframework/vffilesystem/filehandle.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "foundation/countingpointmanager/vfserialisationcountingpoint.h"
#include "benchratio.h"

namespace {

constexpr std::size_t k_pointCount = 1000000;
constexpr std::size_t k_encodedSize = 4 + k_pointCount * 20;  // count, then 20 bytes a point
constexpr const char* k_peerName = "BM_MemcpyPeer";

const std::vector<CountingPointManager::ColorPoint>& Points() {
  static const std::vector<CountingPointManager::ColorPoint> points = [] {
    std::vector<CountingPointManager::ColorPoint> made(k_pointCount);
    for (std::size_t i = 0; i < k_pointCount; ++i) {
      const float f = static_cast<float>(i);
      made[i] = {{f * 0.5f, -f, f + 0.25f}, static_cast<int>(i % 9), static_cast<int>(i)};
    }
    return made;
  }();
  return points;
}

// The stream is made once and rewound, so the figures are the encoding's and
// not the first touch of fresh pages.
VF::FileHandle SizedStream() {
  VF::FileHandle file(new VF::MemoryFileAppenable(), "bench");
  VFSerialisation::Write(file, Points());
  return file;
}

void BM_MemcpyPeer(benchmark::State& state) {
  std::vector<char> source(k_encodedSize, 1);
  std::vector<char> target(k_encodedSize);
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), k_encodedSize);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * k_encodedSize));
}

void BM_WriteVector(benchmark::State& state) {
  VF::FileHandle file = SizedStream();
  for (auto _ : state) {
    file.Seek(0);
    VFSerialisation::Write(file, Points());
    benchmark::ClobberMemory();
  }
  if (file.GetSize() != k_encodedSize) state.SkipWithError("unexpected encoded size");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * k_encodedSize));
}

void BM_WriteOneByOneOnContext(benchmark::State& state) {
  VF::FileHandle file = SizedStream();
  for (auto _ : state) {
    file.Seek(0);
    VFSerialisation::WriteContext context(file);
    VFSerialisation::WriteCount(context.file, Points().size());
    for (const CountingPointManager::ColorPoint& point : Points()) VFSerialisation::Write(context, point);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * k_encodedSize));
}

void BM_ReadVector(benchmark::State& state) {
  const VF::FileHandle file = SizedStream();
  std::vector<CountingPointManager::ColorPoint> points;
  for (auto _ : state) {
    file.Seek(0);
    VFSerialisation::Read(file, points);
    benchmark::DoNotOptimize(points.data());
  }
  if (points.size() != k_pointCount || points.back().uniqueID != static_cast<int>(k_pointCount - 1))
    state.SkipWithError("read back a different list");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * k_encodedSize));
}

BENCHMARK(BM_MemcpyPeer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteVector)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteOneByOneOnContext)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadVector)->Unit(benchmark::kMillisecond);

// The console report, plus the rates kept for the ratio lines: with
// repetitions, the median of each benchmark's runs.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      auto rate = run.counters.find("bytes_per_second");
      if (rate == run.counters.end()) continue;
      // Only aggregates arrive when the caller asks for aggregates only.
      if (run.run_type == Run::RT_Iteration) m_rates[run.run_name.str()].push_back(rate->second.value);
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        m_rates[run.run_name.str()] = {rate->second.value};
    }
  }

  void PrintRatios() const {
    auto peer = m_rates.find(k_peerName);
    if (peer == m_rates.end()) return;
    const double peerRate = BenchSupport::Median(peer->second);
    if (peerRate <= 0) return;
    std::printf("\nmedian rates in MB/s (10^6 bytes), ratio against %s (memcpy of %zu bytes):\n", k_peerName,
                k_encodedSize);
    for (const auto& [name, rates] : m_rates)
      std::printf("  %-28s %10.1f MB/s  ratio %.3f\n", name.c_str(), BenchSupport::Median(rates) / 1e6, BenchSupport::Median(rates) / peerRate);
  }

 private:
  std::map<std::string, std::vector<double>> m_rates;
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
