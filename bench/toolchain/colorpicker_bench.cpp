// The mask colour picker following a dragged cursor: 100,000 cursor
// positions along a path through the square, each sent to the ROI panel's
// parameter callback as the prompt sends it (clamping, saturation and
// darkness, UpdatePickedColor), against numpy's vectorised form of the same
// formula over the same positions, timed by colorpicker_peer.py in the
// same run. The engine answers one event at a time, as a drag delivers
// them; the peer computes all positions in one array pass. No window, no
// OpenGL, no Core: the panel has no prompt to update.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "benchratio.h"
#include "support/peerscript.h"
#include "support/testfiles.h"
#include "toolchain/components/roitool/roitoolmenuhandler.h"
#include "vfframework/vfgui/basicevents.h"

namespace {

constexpr int k_positions = 100000;

// A looping drag over the square (x -1..1, y -0.5..0.5) that also leaves
// it, so that clamping is part of the work.
const std::vector<float>& Path() {
  static const std::vector<float> path = [] {
    std::vector<float> xy(2 * k_positions);
    for (int i = 0; i < k_positions; ++i) {
      const float t = static_cast<float>(i) / k_positions;
      xy[2 * i] = 1.1f * std::sin(37.0f * t);
      xy[2 * i + 1] = 0.55f * std::cos(23.0f * t);
    }
    return xy;
  }();
  return path;
}

void BM_DragCursor(benchmark::State& state) {
  RoiToolMenuHandler handler(nullptr);
  VF::BasicEvents::GUIAction event;
  event.action = "prompt_setter";
  event.argument = "drag_color";
  const std::vector<float>& path = Path();
  for (auto _ : state) {
    for (int i = 0; i < k_positions; ++i) {
      event.value = path[2 * i];
      event.value2 = path[2 * i + 1];
      handler.OnColorPickerParameter(event);
    }
    benchmark::DoNotOptimize(RoiToolMenuHandler::GetColorPickerState().pickedColour);
  }
}

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double engine = MedianTime("BM_DragCursor");
    TestSupport::TempDir temp;
    const std::vector<float>& path = Path();
    TestSupport::WriteFileBytes(temp / "path.f32",
                                std::string(reinterpret_cast<const char*>(path.data()), path.size() * sizeof(float)));
    const double peer = BenchSupport::PeerMilliseconds(
        "toolchain/colorpicker_peer.py", TestSupport::ShellQuote((temp / "path.f32").string()) + " 0.5");
    std::printf("\n%d cursor positions (ms, medians)\n", k_positions);
    std::printf("numpy, vectorised: %.3f\n", peer);
    if (engine > 0.0 && peer > 0.0)
      std::printf("RoiToolMenuHandler::OnColorPickerParameter per position %.3f, ratio to numpy %.2f\n", engine,
                  engine / peer);
  }
};

BENCHMARK(BM_DragCursor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
