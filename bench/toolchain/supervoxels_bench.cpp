// Supervoxels of a 128^3 16-bit block beside their peers in the same run:
// - BM_ThresholdMask (the ROI panel's seed pass) against numpy's
//   (a > lo) & (a < hi) over the same block;
// - BM_Slic (the block and the seeds bridged into the embedded
//   interpreter, scaled, segmented and returned as a padded 16-bit raster)
//   against skimage.segmentation.slic called by Debian's python3 on the
//   same arrays.
// The peers time themselves inside python (start and imports left out).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "benchratio.h"
#include "foundation/voxels/raster/raster.h"
#include "pythonengine/pythonengine.h"
#include "support/pythonhome.h"
#include "support/rasterbytes.h"
#include "support/testfiles.h"
#include "toolchain/components/roitool/roitoolmenuhandler.h"

namespace {

constexpr int k_side = 128;
constexpr double k_lower = 16383.75;
constexpr double k_upper = 32767.5;
const std::string k_peer = std::string(VOXMIRA_SOURCE_DIR) + "/bench/toolchain/scripts/supervoxel_peer.py";

struct Block {
  TestSupport::TempDir dir;
  Raster raster;
  Raster seeds;
  std::filesystem::path raw;
  std::filesystem::path mask;
};

Block& GetBlock() {
  static Block* block = [] {
    auto* b = new Block();
    b->raster = Raster::ConstructEmpty(Raster::R16, glm::ivec3(k_side));
    for (int z = 0; z < k_side; ++z)
      for (int y = 0; y < k_side; ++y) {
        auto* row = reinterpret_cast<std::uint16_t*>(b->raster.GetScanLinePtr(y, z));
        for (int x = 0; x < k_side; ++x)
          row[x] = static_cast<std::uint16_t>(
              65535.0 * (0.5 + 0.45 * std::sin(0.11 * x) * std::cos(0.09 * y) * std::sin(0.07 * z + 0.3)));
      }
    bool any = false;
    b->seeds = RoiToolMenuHandler::ThresholdMask(b->raster, 1, k_lower, k_upper, any);
    b->raw = b->dir / "block.raw";
    b->mask = b->dir / "seeds.raw";
    TestSupport::WriteFileBytes(b->raw, TestSupport::DenseBytes(b->raster));
    TestSupport::WriteFileBytes(b->mask, TestSupport::DenseBytes(b->seeds));
    return b;
  }();
  return *block;
}

// The seconds the peer printed first, as the iteration's time.
void RunPeer(benchmark::State& state, const std::string& arguments) {
  for (auto _ : state) {
    std::string output;
    if (TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(k_peer) + " " + arguments,
                                &output) != 0) {
      state.SkipWithError(("the peer failed: " + output).c_str());
      return;
    }
    state.SetIterationTime(std::stod(output));
  }
}

void BM_ThresholdMask(benchmark::State& state) {
  Block& block = GetBlock();
  for (auto _ : state) {
    bool any = false;
    benchmark::DoNotOptimize(RoiToolMenuHandler::ThresholdMask(block.raster, 1, k_lower, k_upper, any));
  }
}

void BM_NumpyThreshold(benchmark::State& state) {
  Block& block = GetBlock();
  const std::string s = std::to_string(k_side);
  RunPeer(state, "threshold " + TestSupport::ShellQuote(block.raw.string()) + " " + s + " " + s + " " + s +
                     " 16383.75 32767.5");
}

void BM_Slic(benchmark::State& state) {
  Block& block = GetBlock();
  TestSupport::StartTestInterpreter();
  BenchSupport::StdoutSilenced quiet;
  for (auto _ : state)
    if (SLIC(block.raster, block.seeds, glm::vec3(0.0f), 10.0f, 400).GetData() == nullptr)
      state.SkipWithError("no supervoxels");
}

void BM_SkimageSlic(benchmark::State& state) {
  Block& block = GetBlock();
  const std::string s = std::to_string(k_side);
  RunPeer(state, "slic " + TestSupport::ShellQuote(block.raw.string()) + " " +
                     TestSupport::ShellQuote(block.mask.string()) + " " + s + " " + s + " " + s + " 400 10");
}

BENCHMARK(BM_ThresholdMask)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_NumpyThreshold)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseManualTime();
BENCHMARK(BM_Slic)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_SkimageSlic)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseManualTime();

class Reporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    PrintPairRatios({{"BM_ThresholdMask", "BM_NumpyThreshold"}, {"BM_Slic", "BM_SkimageSlic"}}, 18, 16);
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<Reporter>(argc, argv); }
