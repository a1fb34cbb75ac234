// One frame of the transformation tool's registration points with 99
// complete pairs in mode "Surfaces" (TransformationTool::DrawPointSet: 198
// labels asked of the label texture factory and drawn as billboards, 198
// spheres, the hover test of each against the pointer tip, which is far
// off) against queueing the same 198 spheres and 198 labels straight into
// the project's front renderer, positions and textures taken beforehand:
// the ratio is what the tool's own mapping, hover test and label look-ups
// add per frame. Needs a GL context (xvfb-run) and the build's data.vf.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "benchratio.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "support/testcontrollers.h"
#include "support/testfiles.h"
#include "support/transformationtoolprobe.h"
#include "toolchain/blankproject.h"
#include "toolchain/components/toolsupport.h"
#include "toolchain/components/transformationtool/transformationtool.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/labeltexturefactory.h"
#include "vfframework/vftextengine/textengine.h"

namespace {

// Each pair gives two points, so a frame has 198 spheres and 198 labels.
constexpr int k_pairs = 99;

// Core, project and tool are declared in the order they are built, as the tool is given a pointer
// to the Core. An empty `error` means the rig can be measured; otherwise both benchmarks skip with
// it.
struct Rig {
  TestSupport::TempDir dir;
  std::unique_ptr<TestSupport::SessionCore> core;
  std::unique_ptr<VoxelProject> project;
  std::unique_ptr<Tool> tool;
  std::shared_ptr<TestSupport::TestController> controller = TestSupport::MakeTestController("right");
  TransformationTool* logic = nullptr;
  // The straight side's input: every sphere and label of a frame.
  std::vector<glm::vec3> points;
  // Parallel to `points` and `labels`: index 2i is the first point of pair i, in red, and 2i + 1
  // its second, in blue.
  std::vector<glm::ivec4> colours;
  std::vector<VF::TexturePtr> labels;
  std::string error;
};

// The lambda runs once, on the first call, and returns the rig even when a step failed, with
// `error` set. The rig is never deleted, so none of its GL objects is released at exit.
Rig& TheRig() {
  static Rig* rig = [] {
    auto* r = new Rig;
    if (!BenchSupport::StartRoomResources()) {
      r->error = "no GL context or resources";
      return r;
    }
    r->core = std::make_unique<TestSupport::SessionCore>();
    r->core->AddProjectManagers();
    r->core->AddGeometrySync(false);
    r->project = BenchSupport::OpenBlankProject(*r->core, r->dir / "project", 32, 1);
    if (r->project == nullptr) {
      r->error = "the project did not open";
      return r;
    }
    r->core->SetProject(r->project.get());
    r->tool = std::make_unique<Tool>(r->core.get(), "transformTool");
    r->tool->SetController(r->controller);
    r->controller->SetPosition(glm::vec3(50.0f));
    r->logic = r->tool->CreateComponent<TransformationTool>();
    r->logic->SetPointSetMode(TransformationTool::k_pointSetSurfaces);
    // The fixed seed gives the same points on every run with the same standard library.
    std::mt19937 random(233);
    std::uniform_real_distribution<float> at(1.0f, 63.0f);
    // A reference into the state the tool itself reads, so the pairs pushed here are the ones
    // DrawPointSet draws. It is emptied first because that state is shared.
    std::vector<PointPair>& pairs = TransformationTool::SharedState().pointPairs;
    pairs.clear();
    for (int i = 0; i < k_pairs; ++i)
      pairs.push_back({glm::vec3(at(random), at(random), at(random)), glm::vec3(at(random), at(random), at(random))});
    // A last pair left as constructed. It must add nothing to the frame: the check below accepts
    // 198 spheres and labels, those of the 99 filled pairs alone.
    pairs.push_back(PointPair{});
    LabelTextureFactory* factory = r->core->GetLabelTextureFactory();
    const int style = TextEngine::GetInstance().GetFontStyle("ScaleBar");
    for (int i = 0; i < k_pairs; ++i) {
      // Both points of a pair carry the same number, so one texture is stored twice: pair 0 gives
      // " 1 " to points 0 and 1.
      const VF::TexturePtr label = factory->GetLabelTexture(" " + std::to_string(i + 1) + " ", glm::vec4(255.0f),
                                                             glm::vec4(0.0f, 0.0f, 0.0f, 1.0f), style,
                                                             glm::ivec2(15, 13), false);
      for (const glm::vec3& p : {pairs[static_cast<std::size_t>(i)].first, pairs[static_cast<std::size_t>(i)].second}) {
        r->points.push_back(p);
        r->labels.push_back(label);
      }
      r->colours.push_back(glm::ivec4(255, 0, 0, 255));
      r->colours.push_back(glm::ivec4(0, 0, 255, 255));
    }
    // The tool's frame queues what the straight side does.
    GeometryRenderer* front = r->project->GetGrFront();
    // Cleared so that the counts below come from this one frame.
    front->Clear(false);
    TransformationToolProbe::DrawPointSet(*r->logic);
    // Guards the comparison: if the tool queued fewer or more items than the straight side, the
    // ratio would set unequal work against each other. The counts found go into the message.
    if (front->GetSphereIndices().size() != 2u * k_pairs || front->GetBillboards().size() != 2u * k_pairs)
      r->error = "the tool's frame queued " + std::to_string(front->GetSphereIndices().size()) + " spheres and " +
                 std::to_string(front->GetBillboards().size()) + " labels";
    return r;
  }();
  return *rig;
}

// The clear is timed here and in BM_QueuedStraight, so it weighs on both sides alike. It also
// keeps the queues from growing with each iteration.
void BM_DrawPointSet(benchmark::State& state) {
  Rig& rig = TheRig();
  if (!rig.error.empty()) {
    state.SkipWithError(rig.error.c_str());
    return;
  }
  GeometryRenderer* front = rig.project->GetGrFront();
  for (auto _ : state) {
    front->Clear(false);
    TransformationToolProbe::DrawPointSet(*rig.logic);
    benchmark::DoNotOptimize(front->GetVertices().data());
  }
}
BENCHMARK(BM_DrawPointSet)->Unit(benchmark::kMillisecond)->Repetitions(5);

// Queues the stored points, colours and textures with no mapping, hover test or label look-up.
void BM_QueuedStraight(benchmark::State& state) {
  Rig& rig = TheRig();
  if (!rig.error.empty()) {
    state.SkipWithError(rig.error.c_str());
    return;
  }
  GeometryRenderer* front = rig.project->GetGrFront();
  UserGeometrySync& sync = UserGeometrySyncOf(rig.core.get());
  // Sets each label one unit along z from its sphere. The points are used as stored, so only the
  // amount of work matches the tool's frame, not the positions.
  const glm::vec3 lift(0.0f, 0.0f, 1.0f);
  for (auto _ : state) {
    front->Clear(false);
    for (std::size_t i = 0; i < rig.points.size(); ++i) {
      front->AddVertex(rig.points[i] + lift, 0.0012f, glm::ivec4(255));
      // The same 15 by 13 the textures were asked for; 7 and 6 are its halves, rounded down.
      front->SetBillboardTexture(rig.labels[i], glm::ivec2(15, 13), glm::ivec2(7, 6));
      // Closes the label before the sphere's vertex is added, so that each vertex goes to its own
      // kind of primitive.
      front->EndBillboards();
      front->AddVertex(rig.points[i], 0.0035f, rig.colours[i]);
      // Every sphere is ended twice, in the geometry sync and in the renderer, so both calls are
      // part of the time measured.
      sync.EndSpheres();
      front->EndSpheres();
    }
    benchmark::DoNotOptimize(front->GetVertices().data());
  }
}
BENCHMARK(BM_QueuedStraight)->Unit(benchmark::kMillisecond)->Repetitions(5);

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  // When the rig failed, its reason is printed in place of a ratio. If a filter left out both
  // benchmarks, the rig is first built here.
  void PrintRatios() const {
    if (!TheRig().error.empty()) {
      std::printf("\nnot measured: %s\n", TheRig().error.c_str());
      return;
    }
    PrintPairRatios({{"BM_DrawPointSet", "BM_QueuedStraight"}}, 16, 18);
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
