// Decoding the main menu's thumbnails, against PIL in the same run:
// - BM_DecodeThumbnails: 1,000 PNGs of 135 x 135 RGBA, already in memory,
//   each decoded to RGBA pixels by DecodeThumbnailImage (header read and
//   bounds checked first, as every item's completion does).
// - scripts/thumbnails_peer.py decoding the same files with PIL into RGBA,
//   the files also in memory; it wrote them with PIL before timing.
// No window, no OpenGL. Prints the median times and the ratio.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "benchratio.h"
#include "menustates/menuthumbnails.h"
#include "support/peerscript.h"
#include "support/testfiles.h"

namespace {

constexpr int k_count = 1000;
constexpr int k_edge = 135;

std::string FileName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "thumb_%04d.png", i);
  return name;
}

// The thumbnails, written once by the peer script and read into memory.
struct Files {
  TestSupport::TempDir dir;
  std::vector<std::string> pngs;
  std::string problem;

  Files() {
    const std::string command = std::string(VOXMIRA_PYTHON) + " " + VOXMIRA_SOURCE_DIR +
                                "/bench/menustates/scripts/thumbnails_peer.py write " +
                                TestSupport::ShellQuote(dir.Path().string()) + " " + std::to_string(k_count);
    if (TestSupport::RunCommand(command) != 0) {
      problem = "thumbnails_peer.py could not write the thumbnails";
      return;
    }
    for (int i = 0; i < k_count; ++i) pngs.push_back(TestSupport::ReadFileBytes(dir / FileName(i)));
  }
};

const Files& Ready() {
  static const Files files;
  return files;
}

void BM_DecodeThumbnails(benchmark::State& state) {
  const Files& files = Ready();
  if (!files.problem.empty()) {
    state.SkipWithError(files.problem.c_str());
    return;
  }
  for (auto _ : state) {
    for (const std::string& png : files.pngs) {
      const MenuThumbnails::ThumbnailPixels pixels = MenuThumbnails::DecodeThumbnailImage(png);
      if (pixels.width != k_edge || pixels.height != k_edge) {
        state.SkipWithError(("a thumbnail did not decode: " + pixels.problem).c_str());
        return;
      }
      benchmark::DoNotOptimize(pixels.rgba.data());
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * k_count);
}

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double ours = MedianTime("BM_DecodeThumbnails");
    if (ours <= 0.0 || !Ready().problem.empty()) return;
    const double peer = BenchSupport::PeerMilliseconds(
        "menustates/scripts/thumbnails_peer.py",
        "decode " + TestSupport::ShellQuote(Ready().dir.Path().string()) + " " + std::to_string(k_count) + " 15");
    std::printf("\n%d PNG thumbnails of %d x %d to RGBA (ms, medians)\n", k_count, k_edge, k_edge);
    if (peer > 0.0)
      std::printf("DecodeThumbnailImage %.2f, PIL decoding the same files %.2f, ratio %.2f\n", ours, peer,
                  ours / peer);
    else
      std::printf("DecodeThumbnailImage %.2f, the PIL peer failed\n", ours);
  }
};

BENCHMARK(BM_DecodeThumbnails)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(15);

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
