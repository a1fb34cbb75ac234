// Assisted tracing's patch analysis of one 512 x 512 image (a fibre's
// cross-section over faint noise) against the vectorised numpy port of the
// same steps (tests/toolchain/scripts/patch_model.py), timed by
// swcpatch_peer.py in the same run over the same bytes; the peer checks
// that its centre and radius are the engine's. No window, no OpenGL.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "benchratio.h"
#include "support/peerscript.h"
#include "support/testfiles.h"
#include "toolchain/components/swctool/swcpatchanalysis.h"

namespace {

constexpr int N = SWCPatch::k_size;

const std::vector<std::uint8_t>& Image() {
  static const std::vector<std::uint8_t> image = [] {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(N) * N);
    std::uint32_t state = 236;
    for (int y = 0; y < N; ++y)
      for (int x = 0; x < N; ++x) {
        state = state * 1664525u + 1013904223u;
        const double d2 = (x - 281.3) * (x - 281.3) + (y - 240.7) * (y - 240.7);
        const double fibre = 220.0 * std::exp(-d2 / (2.0 * 18.0 * 18.0));
        pixels[static_cast<std::size_t>(y) * N + x] = static_cast<std::uint8_t>(std::min(255.0, fibre + (state >> 28)));
      }
    return pixels;
  }();
  return image;
}

void BM_AnalysePatch(benchmark::State& state) {
  const std::vector<std::uint8_t>& image = Image();
  for (auto _ : state) {
    SWCPatch::Result result = SWCPatch::Analyse(image.data(), N);
    benchmark::DoNotOptimize(result);
  }
}

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double engine = MedianTime("BM_AnalysePatch");
    const SWCPatch::Result result = SWCPatch::Analyse(Image().data(), N);
    TestSupport::TempDir temp;
    TestSupport::WriteFileBytes(temp / "patch.u8", std::string(Image().begin(), Image().end()));
    char arguments[256];
    std::snprintf(arguments, sizeof arguments, " %d %d %.9g", result.cx, result.cy, result.estimate);
    const double peer = BenchSupport::PeerMilliseconds(
        "toolchain/swcpatch_peer.py", TestSupport::ShellQuote((temp / "patch.u8").string()) + arguments);
    std::printf("\none 512 x 512 patch (ms, medians): centre (%d, %d), E %.3f pixels\n", result.cx, result.cy,
                result.estimate);
    if (peer <= 0.0) {
      std::printf("numpy port: failed or disagreed with the engine\n");
      return;
    }
    std::printf("numpy port, vectorised: %.3f\n", peer);
    if (engine > 0.0) std::printf("SWCPatch::Analyse %.3f, ratio to numpy %.3f\n", engine, engine / peer);
  }
};

BENCHMARK(BM_AnalysePatch)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
