// Supervoxels of a 128^3 16-bit block beside their peers in the same run:
// - BM_ThresholdMask (the ROI panel's seed pass) against numpy's
//   (a > lo) & (a < hi) over the same block;
// - BM_Slic (the block and the seeds bridged into the embedded
//   interpreter, scaled, segmented and returned as a padded 16-bit raster)
//   against skimage.segmentation.slic called by Debian's python3 on the
//   same arrays;
// - BM_CreateSupervoxels: the ROI panel's "Create" on a Core over a 128^3
//   project of the same voxels, its box the whole volume and the render's
//   threshold (0.25, 0.5): the block read, the seed pass, the task and its
//   completion on the frame thread, until the loading icon goes, against
//   the same scikit-image peer.
// The peers time themselves inside python (start and imports left out).
// Run under xvfb-run -a -s "-screen 0 1280x1024x24" (the Core needs a GL
// context).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "benchratio.h"
#include "core/core.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "menustates/menubenchcore.h"
#include "projects/voxelproject/voxelproject.h"
#include "pythonengine/pythonengine.h"
#include "support/pythonhome.h"
#include "support/rasterbytes.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/roitool/roitoolmenuhandler.h"
#include "toolchain/support/convertedvolume.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguislider.h"
#include "vfframework/vftextengine/textengine.h"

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

std::uint16_t Voxel(int x, int y, int z) {
  return static_cast<std::uint16_t>(65535.0 *
                                    (0.5 + 0.45 * std::sin(0.11 * x) * std::cos(0.09 * y) * std::sin(0.07 * z + 0.3)));
}

Block& GetBlock() {
  static Block* block = [] {
    auto* b = new Block();
    b->raster = Raster::ConstructEmpty(Raster::R16, glm::ivec3(k_side));
    for (int z = 0; z < k_side; ++z)
      for (int y = 0; y < k_side; ++y) {
        auto* row = reinterpret_cast<std::uint16_t*>(b->raster.GetScanLinePtr(y, z));
        for (int x = 0; x < k_side; ++x) row[x] = Voxel(x, y, z);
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

// The panel over a project of the block's voxels, ready for "Create".
struct Panel {
  std::unique_ptr<TestSupport::TempDir> home;
  TestSupport::TempDir dir;
  std::unique_ptr<Core> core;
  std::unique_ptr<Tool> tool;
  std::unique_ptr<RoiToolMenuHandler> menu;
  std::unique_ptr<VF::GUI::Element> panel;
  VF::GUI::Element* icon = nullptr;
  std::string error;
};

bool SetSlider(VF::GUI::Element* panel, const char* name, float value) {
  auto* slider = dynamic_cast<VF::GUI::Slider*>(VF::GUI::FindChild(panel, name));
  if (slider == nullptr) return false;
  slider->SetValue(value);
  return slider->GetValue() == value;
}

bool Prepare(Panel& p) {
  p.home = std::make_unique<TestSupport::TempDir>();
  p.core = BenchSupport::StartMenuCore(p.home->Path() / "home", p.error);
  if (p.core == nullptr) return false;
  const std::filesystem::path folder =
      ConvertedVolume::WriteCube(p.dir.Path() / "project", glm::vec3(1.0f), k_side, Voxel);
  VoxelProject* project = BenchSupport::OpenCurrentProject(*p.core, folder, p.error);
  if (project == nullptr) return false;
  ROIManager* rois = project->GetROIManager();
  const glm::vec3 half = project->GetStackSize() * 0.5f;
  rois->SetRoiBB(-half, half, true);
  rois->SetLocked(true);
  RenderSchemes* schemes = project->GetRenderSchemes();
  RenderSchemes::Render* render = schemes != nullptr ? schemes->GetRender(schemes->GetCurrentRenderID()) : nullptr;
  RenderSchemes::Render::Vec2Uniform* threshold = render != nullptr ? render->GetVec2Uniform("Threshold") : nullptr;
  if (threshold == nullptr || !threshold->SetValue(glm::vec2(0.25f, 0.5f)) ||
      threshold->GetShaderValue() != glm::vec2(0.25f, 0.5f)) {
    p.error = "the current render has no threshold of (0.25, 0.5)";
    return false;
  }
  p.tool = std::make_unique<Tool>(p.core.get(), "RoiTool");
  p.menu = std::make_unique<RoiToolMenuHandler>(p.tool.get());
  p.panel = p.menu->BuildMenu();
  p.icon = p.panel != nullptr ? VF::GUI::FindChild(p.panel.get(), "supervoxelLoadingIcon") : nullptr;
  if (p.icon == nullptr || !SetSlider(p.panel.get(), "segmentCountSlider", 400.0f) ||
      !SetSlider(p.panel.get(), "segmentCompactnessSlider", 10.0f)) {
    p.error = "the panel lacks the supervoxel sliders or icon";
    return false;
  }
  return true;
}

Panel& GetPanel() {
  static Panel panel;
  static const bool made = Prepare(panel);
  if (!made && panel.error.empty()) panel.error = "the panel could not be made";
  return panel;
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

void BM_CreateSupervoxels(benchmark::State& state) {
  Panel& p = GetPanel();
  if (p.menu == nullptr || p.icon == nullptr || !p.error.empty()) return state.SkipWithError(p.error.c_str());
  TestSupport::StartTestInterpreter();
  BenchSupport::StdoutSilenced quiet;
  for (auto _ : state) {
    p.menu->CreateSupervoxels();
    if (!p.icon->m_visible) return state.SkipWithError("no supervoxel task started");
    // Frames until the completion hides the icon.
    while (p.icon->m_visible) {
      TaskManager::GetInstance()->ProcessCallbacks();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
}

BENCHMARK(BM_ThresholdMask)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_NumpyThreshold)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseManualTime();
BENCHMARK(BM_Slic)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_SkimageSlic)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseManualTime();
BENCHMARK(BM_CreateSupervoxels)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();

class Reporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    PrintPairRatios({{"BM_ThresholdMask", "BM_NumpyThreshold"},
                     {"BM_Slic", "BM_SkimageSlic"},
                     {"BM_CreateSupervoxels", "BM_SkimageSlic"}},
                    22, 16);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int result = BenchSupport::RunAndPrintRatios<Reporter>(argc, argv);
  // The panel and the tool go before the Core, while the context lives.
  Panel& p = GetPanel();
  TaskManager::GetInstance()->WaitForAll();
  TaskManager::GetInstance()->ProcessCallbacks();
  p.panel.reset();
  p.menu.reset();
  p.tool.reset();
  TextEngine::GetInstance().SetShader(nullptr);
  p.core.reset();
  TaskManager::GetInstance()->WaitForAll();
  return result;
}
