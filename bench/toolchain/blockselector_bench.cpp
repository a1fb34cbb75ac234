// The block selector tool's painting frame against the selection's own
// outline pass, in the same run, on an octree project at level 5 (32,768
// blocks) with every other block marked:
// - BM_PaintFrame: one frame of painting: BlockSelectorToolLogic::Update
//   with the trigger held (the pointer drawn, HandlePoint marking and
//   outlining the block under the tip, the tip cycling through the
//   unmarked blocks, each put back outside the timed span) and then
//   BlockSelector::Draw outlining every marked block, as the project's
//   frame does; the renderer emptied before each frame.
// - BM_DrawOnly: its peer, BlockSelector::Draw of the same selection alone.
// Before timing, each case checks what it claims: the frame marks the block
// under the tip and draws one more box than the selection holds, the peer
// draws exactly one box per marked block. Prints the medians and the ratio
// (above 1: the tool's share of the frame). Needs a GL context (the
// geometry renderer loads its programs) and the build's data.vf: run under
// xvfb-run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <pugixml.hpp>

#include "benchratio.h"
#include "foundation/voxels/benchglresources.h"
#include "foundation/voxels/blockselector/blockselector.h"
#include "foundation/voxels/octree/itransformation.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "projectfileio/projectimpltestdouble.h"
#include "projects/voxelproject/voxelproject.h"
#include "projects/voxelprojecttestaccess.h"
#include "support/sessioncore.h"
#include "support/testcontrollers.h"
#include "toolchain/components/blockselectortool/blockselectortoollogic.h"
#include "toolchain/tool.h"

namespace {

using IController = VF::VR::IController;

constexpr int k_level = 5;
constexpr int k_side = 1 << k_level;
constexpr float k_box = 64.0f;
constexpr float k_seconds = 1.0f / 90.0f;

// An octree project file of pyramid height 5.
class OctreeFile : public BareImpl {
 public:
  OctreeFile() { pyramidHeight = k_level; }
};

struct Rig {
  Rig() {
    if (!BenchSupport::PrepareGlResources(error)) return;
    BenchSupport::StdoutSilenced quiet;
    core.AddGeometrySync(false);
    auto file = std::make_shared<OctreeFile>();
    file->Bind("bench", std::filesystem::temp_directory_path());
    project = std::make_unique<VoxelProject>(&core);
    VoxelProjectTestAccess access(*project);
    access.SetProjectFile(ProjectIO::Project(file));
    access.AddServices();
    project->SetGrFront(&ownFront);
    // A project that made its own front renderer keeps it.
    front = project->GetGrFront();
    project->GetTransformation()->SetBoundingBox(glm::vec3(0.0f), glm::vec3(k_box));
    project->GetTransformation()->SetScale(1.0f);
    core.SetCurrentProject(project.get());
    blocks = project->GetBlockSelector();
    if (blocks == nullptr || blocks->GetLevel() != k_level) {
      error = "the project's selection is not at level 5";
      return;
    }
    // Every other block along x marked; the tip visits the others.
    for (int z = 0; z < k_side; ++z)
      for (int y = 0; y < k_side; ++y)
        for (int x = 0; x < k_side; ++x) {
          const glm::vec3 centre = (glm::vec3(x, y, z) + 0.5f) * (k_box / k_side);
          if (x % 2 == 0) {
            blocks->HandlePoint(centre, BlockSelector::k_select);
          } else {
            tips.push_back(centre);
          }
        }
    marked = blocks->GetSelectedNodeIDs().size();
    controller->SetRightHand(true);
    controller->SetOrientation(glm::mat4(1.0f));
    controller->SetButton(IController::Trigger, IController::k_pressed);
    tool.rightHand = true;
    tool.SetController(controller);
    logic = tool.CreateComponent<BlockSelectorToolLogic>();
    logic->Configure(pugi::xml_node());
    error = Check();
  }

  // The unturned controller points along -z: its tip is 0.07 behind it.
  void PlaceTip(const glm::vec3& point) { controller->SetPosition(point + glm::vec3(0.0f, 0.0f, 0.07f)); }

  void PaintFrame(std::size_t tip) {
    PlaceTip(tips[tip]);
    front->Clear(false);
    core.GetGeometryRenderer()->Clear(false);
    logic->Update(k_seconds);
    blocks->Draw();
  }
  // The block the frame marked unmarked again.
  void PutBack(std::size_t tip) { blocks->HandlePoint(tips[tip], BlockSelector::k_unselect); }
  void DrawFrame() {
    front->Clear(false);
    blocks->Draw();
  }
  std::size_t Boxes() const { return front->GetLineIndices().size() / 24; }

  std::string Check() {
    if (marked != static_cast<std::size_t>(k_side * k_side * k_side / 2)) return "half of the blocks are not marked";
    DrawFrame();
    if (Boxes() != marked) return "Draw did not outline each marked block once";
    PaintFrame(7);
    if (blocks->GetSelectedNodeIDs().size() != marked + 1) return "the frame did not mark the block under the tip";
    if (Boxes() != marked + 2) return "the frame did not outline the block under the tip and the selection";
    PutBack(7);
    if (blocks->GetSelectedNodeIDs().size() != marked) return "the block was not put back";
    return std::string();
  }

  std::string error;
  TestSupport::SessionCore core;
  GeometryRenderer ownFront;
  GeometryRenderer* front = &ownFront;
  std::unique_ptr<VoxelProject> project;
  std::shared_ptr<BlockSelector> blocks;
  std::shared_ptr<TestSupport::TestController> controller = TestSupport::MakeTestController("right");
  Tool tool{&core, "BlockSelectorTool"};
  BlockSelectorToolLogic* logic = nullptr;
  std::vector<glm::vec3> tips;
  std::size_t marked = 0;
};

std::unique_ptr<Rig> g_rig;

Rig* TheRig(benchmark::State& state) {
  if (g_rig == nullptr) g_rig = std::make_unique<Rig>();
  if (!g_rig->error.empty()) {
    state.SkipWithError(g_rig->error.c_str());
    return nullptr;
  }
  return g_rig.get();
}

double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PaintFrame(benchmark::State& state) {
  Rig* rig = TheRig(state);
  if (rig == nullptr) return;
  std::size_t tip = 0;
  for (auto _ : state) {
    state.SetIterationTime(Seconds([&] { rig->PaintFrame(tip); }));
    rig->PutBack(tip);
    tip = tip + 1 == rig->tips.size() ? 0 : tip + 1;
  }
  if (rig->blocks->GetSelectedNodeIDs().size() != rig->marked) state.SkipWithError("the frames changed the selection");
}

void BM_DrawOnly(benchmark::State& state) {
  Rig* rig = TheRig(state);
  if (rig == nullptr) return;
  for (auto _ : state) state.SetIterationTime(Seconds([&] { rig->DrawFrame(); }));
}

BENCHMARK(BM_PaintFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseManualTime();
BENCHMARK(BM_DrawOnly)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseManualTime();

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    std::printf("\nlevel %d, %d blocks, half of them marked:\n", k_level, k_side * k_side * k_side);
    PrintPairRatios({{"BM_PaintFrame", "BM_DrawOnly"}}, 14, 12);
    std::fflush(stdout);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int status = BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv);
  g_rig.reset();
  return status;
}
