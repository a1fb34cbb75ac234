// Brick upload: 64^3 UINT16 bricks through BrickTexture::Upload (a full
// re-specification of the 3-D texture, as the streaming does for every brick
// that arrives) against memcpy of the same bytes into as many buffers,
// measured in the same run. Each iteration moves a batch of bricks from
// distinct sources into distinct destinations, so neither side reads from a
// warm cache line the previous brick left behind; the upload side ends the
// batch with glFinish so a deferred copy cannot leave the timing. After the
// runs the program prints bricks/s and MB/s of each side and the ratio of
// the upload rate to memcpy's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "benchglcontext.h"
#include "configsettings/configmanager.h"
#include "foundation/voxels/octree/bricktexture.h"
#include "foundation/voxels/raster/raster.h"
#include "benchratio.h"

namespace {

constexpr int k_edge = 64;
constexpr int k_batch = 16;  // 16 x 512 KiB: larger than the last-level cache of most machines
constexpr std::size_t k_brickBytes = std::size_t(k_edge) * k_edge * k_edge * 2;
constexpr const char* k_peerName = "BM_MemcpyBricks";

const std::vector<Raster>& Sources() {
  static const std::vector<Raster> sources = [] {
    std::vector<Raster> made;
    std::uint32_t state = 12345u;
    for (int b = 0; b < k_batch; ++b) {
      Raster raster = Raster::ConstructEmpty(Raster::R16, glm::ivec3(k_edge));
      auto* samples = reinterpret_cast<std::uint16_t*>(raster.GetData());
      for (std::size_t i = 0; i < raster.GetDataSize() / 2; ++i) {
        state = state * 1664525u + 1013904223u;
        samples[i] = static_cast<std::uint16_t>(state >> 16);
      }
      made.push_back(raster);
    }
    return made;
  }();
  return sources;
}

// Reads the brick back and compares it with its source, so a broken upload
// cannot post a fast figure.
bool UploadReadsBack(BrickTexture& brick, const Raster& source) {
  std::vector<std::uint8_t> back(k_brickBytes);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTextureImage(brick.GetTextureID(), 0, GL_RED, GL_UNSIGNED_SHORT, GLsizei(back.size()), back.data());
  return glGetError() == GL_NO_ERROR && std::memcmp(back.data(), source.GetData(), k_brickBytes) == 0;
}

void BM_MemcpyBricks(benchmark::State& state) {
  const std::vector<Raster>& sources = Sources();
  std::vector<std::vector<std::uint8_t>> targets(k_batch, std::vector<std::uint8_t>(k_brickBytes, 1));
  for (auto _ : state) {
    for (int b = 0; b < k_batch; ++b) std::memcpy(targets[b].data(), sources[b].GetData(), k_brickBytes);
    benchmark::ClobberMemory();
  }
  if (std::memcmp(targets[k_batch - 1].data(), sources[k_batch - 1].GetData(), k_brickBytes) != 0)
    state.SkipWithError("memcpy copied something else");
  state.SetItemsProcessed(state.iterations() * k_batch);
  state.SetBytesProcessed(state.iterations() * k_batch * std::int64_t(k_brickBytes));
}

void BM_BrickTextureUpload(benchmark::State& state) {
  if (!BenchSupport::MakeGlContext()) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  // The engine has its configuration loaded; a variable missing from memory
  // would send every upload to the defaults file and a durable config write.
  ConfigManager::m_variables.SetBool("interpolateVoxels", true);
  const std::vector<Raster>& sources = Sources();
  std::vector<BrickTexture> bricks(k_batch);
  for (BrickTexture& brick : bricks) brick.CreatePlaceholder();
  for (auto _ : state) {
    for (int b = 0; b < k_batch; ++b) bricks[b].Upload(sources[b]);
    glFinish();
  }
  for (int b = 0; b < k_batch; ++b) {
    if (!UploadReadsBack(bricks[b], sources[b])) {
      state.SkipWithError("a brick read back differs from its source");
      break;
    }
  }
  for (BrickTexture& brick : bricks) brick.ResetToPlaceholder();
  state.SetItemsProcessed(state.iterations() * k_batch);
  state.SetBytesProcessed(state.iterations() * k_batch * std::int64_t(k_brickBytes));
}

BENCHMARK(BM_MemcpyBricks)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BrickTextureUpload)->Unit(benchmark::kMillisecond)->UseRealTime();

// The console report, plus bricks/s, MB/s and the ratio against memcpy: with
// repetitions, the median of each benchmark's runs.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      auto rate = run.counters.find("items_per_second");
      if (rate == run.counters.end() || rate->second.value <= 0) continue;
      const std::string& name = run.run_name.function_name;
      if (run.run_type == Run::RT_Iteration) m_bricksPerSecond[name].push_back(rate->second.value);
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") m_bricksPerSecond[name] = {rate->second.value};
    }
  }

  void PrintRatios() const {
    auto peer = m_bricksPerSecond.find(k_peerName);
    if (peer == m_bricksPerSecond.end()) return;
    const double peerRate = BenchSupport::Median(peer->second);
    std::printf("\n%dx%dx%d UINT16 bricks (%zu KiB each), ratio of rates against %s:\n", k_edge, k_edge, k_edge,
                k_brickBytes / 1024, k_peerName);
    for (const auto& [name, rates] : m_bricksPerSecond) {
      const double rate = BenchSupport::Median(rates);
      std::printf("  %-22s %10.0f bricks/s %10.1f MB/s  ratio %.3g\n", name.c_str(), rate,
                  rate * double(k_brickBytes) / 1e6, rate / peerRate);
    }
  }

 private:
  std::map<std::string, std::vector<double>> m_bricksPerSecond;
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
