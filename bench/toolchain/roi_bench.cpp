// The ROI tool's corner-drag frame against its floor, in the same run, on a
// 128^3 project of 32^3 bricks in two levels below the root:
// - BM_CornerDragFrame: RoiToolLogic::Update of a right-hand tool dragging
//   the box's upper corner, the tip cycling through 1,000 positions in the
//   data: the manager's DragCorner, the box handed on and the driver's
//   UpdateMaxFixedLevelByRoi, plus what the tool adds of its own (the tip
//   mapped, the other hand looked up, the tip marker and the cursor icon
//   queued); the geometry renderer cleared after each frame.
// - BM_DirectDragCalls (the peer): the same manager and driver calls made
//   directly at the same data points.
// - BM_PaintFrame: RoiToolLogic::Update of a locked box in Paint mode with
//   the Trigger held, the tip cycling through the same positions: the
//   stroke asked of the renderer (a ball of 5.12 voxels) and its preview
//   queued. The renderer's stroke pass runs in the octree's draw and is not
//   in this figure.
// - Its peer, timed by roi_peer.py: skimage.draw.ellipsoid of the same
//   radius and numpy's assignment of its voxels into a 128^3 uint16 array.
// - BM_TabletScreenFrame: RoiToolScene::Update of the locked box with its
//   redraw asked for (RefreshDisplay), as a mask change asks each time: the
//   tablet screen's 150 x 75 buffer cleared and its four lines (the
//   swatch and name of mask 3, the masked volume, the cube mark and the
//   unit) laid out and drawn by the text engine, the state around it saved
//   and put back; the brush wheel looked at.
// - BM_BareFourLines (its peer, as counting_bench pairs its screen): the
//   same four lines drawn by the text engine into a bare 150 x 75 frame
//   buffer, cleared the same way.
// Both text cases end each frame with glFinish, so the GPU's share counts.
// Before timing, the frame's box is checked to be the direct calls' box at
// every position, a paint frame to leave its request with the renderer,
// and the screen's picture to equal the bare buffer's, with text in it.
// Prints the medians and the ratios (the tool's own cost over its floor or
// peer). Needs a GL context (xvfb-run) and the build's data.vf.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <pugixml.hpp>

#include "benchratio.h"
#include "blankproject.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/benchglcontext.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "geometryrenderer/geometryrenderer.h"
#include "platform/knownfolders.h"
#include "projectfileio/projectio.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/dataarchive.h"
#include "support/benchsetup.h"
#include "support/benchtabletscreen.h"
#include "support/peerscript.h"
#include "support/sessioncore.h"
#include "support/testcontrollers.h"
#include "support/testfiles.h"
#include "toolchain/components/roitool/roitoollogic.h"
#include "toolchain/components/roitool/roitoolscene.h"
#include "toolchain/components/tabletscreen.h"
#include "toolchain/tool.h"
#include "vfframework/vffbo.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexturemanager.h"

namespace {

constexpr int k_block = 32;
constexpr int k_height = 2;
constexpr int k_frames = 1000;
constexpr float k_tipOffset = 0.07f;

struct Scene {
  TestSupport::TempDir dir;
  std::unique_ptr<TestSupport::SessionCore> core;
  std::unique_ptr<VoxelProject> project;
  std::unique_ptr<Tool> tool;
  std::shared_ptr<TestSupport::TestController> controller = TestSupport::MakeTestController("right");
  RoiToolLogic* logic = nullptr;
  RoiToolScene* screen = nullptr;
  glm::vec3 lower{0.0f};
  std::vector<glm::vec3> data;
  std::vector<glm::vec3> tips;
  bool ready = false;

  ROIManager& Roi() { return *project->GetROIManager(); }
  // The box as the drag starts: its upper corner held by the right hand.
  void StartDrag() {
    ROIManager& roi = Roi();
    roi.SetRoiBB(lower, data[0], true);
    roi.SetIsRoiDrawn(true);
    roi.SetLocked(true);
    roi.SetEnableResizingForMaskOctree(true);
    roi.Update(core->GetGeometryRenderer(), project.get());
    core->GetGeometryRenderer()->Clear(false);
    roi.HighlightCorner(7, true);
    logic->m_draggingCorner = true;
  }
  void ToolFrame(int f) {
    controller->SetPosition(tips[static_cast<std::size_t>(f)] + glm::vec3(0.0f, 0.0f, k_tipOffset));
    logic->Update(0.011f);
    core->GetGeometryRenderer()->Clear(false);
  }
  void StartPainting() {
    ROIManager& roi = Roi();
    logic->m_draggingCorner = false;
    roi.SetIsRoiDrawn(true);
    roi.SetLocked(true);
    roi.SetEnableResizingForMaskOctree(false);
    roi.SetMaskEditMode(0);
    roi.SetMaskID(3);
    logic->SetBrushSize(10);  // 0.04 room units: 5.12 voxels at 1/128
    logic->m_triggerHeld = true;
    controller->SetButton(VF::VR::IController::Trigger, VF::VR::IController::k_pressed);
  }
  void DirectFrame(int f) {
    ROIManager& roi = Roi();
    roi.DragCorner(data[static_cast<std::size_t>(f)], true);
    roi.SetPerformRoi(true);
    project->GetOctree()->UpdateMaxFixedLevelByRoi(roi.GetMin(), roi.GetMax());
  }
};

std::unique_ptr<Scene> g_scene;

Scene& TheScene() {
  if (g_scene == nullptr) g_scene = std::make_unique<Scene>();
  Scene& scene = *g_scene;
  if (scene.ready) return scene;
  setenv(Platform::k_homeRootVariable, scene.dir.Path().c_str(), 1);
  if (!BenchSupport::StartRoomResources()) return scene;
  scene.core = std::make_unique<TestSupport::SessionCore>();
  scene.core->AddProjectManagers();
  scene.core->AddGeometrySync(false);
  scene.project = BenchSupport::OpenBlankProject(*scene.core, scene.dir / "project", k_block, k_height);
  if (scene.project == nullptr) return scene;
  scene.core->SetCurrentProject(scene.project.get());
  ITransformation& placement = *scene.project->GetTransformation();
  placement.SetPosition(glm::vec3(0.1f, 1.2f, -0.4f));
  placement.SetRotation(glm::rotate(glm::mat4(1.0f), 0.6f, glm::normalize(glm::vec3(0.3f, 1.0f, 0.2f))));
  placement.SetScale(1.0f / 128.0f);
  const auto [lo, hi] = placement.GetBoundingBox();
  scene.lower = lo + 0.1f * (hi - lo);
  std::mt19937 random(2151u);
  std::uniform_real_distribution<float> share(0.4f, 0.95f);
  for (int f = 0; f < k_frames; ++f) {
    const glm::vec3 d = lo + glm::vec3(share(random), share(random), share(random)) * (hi - lo);
    scene.data.push_back(d);
    scene.tips.push_back(placement.ProjectToRoom(d));
  }
  scene.tool = std::make_unique<Tool>(scene.core.get(), "RoiTool");
  scene.tool->rightHand = true;
  scene.tool->SetController(scene.controller);
  scene.logic = scene.tool->CreateComponent<RoiToolLogic>();
  scene.logic->Configure(pugi::xml_node());
  scene.screen = scene.tool->CreateComponent<RoiToolScene>();
  scene.screen->Configure(pugi::xml_node());
  scene.ready = true;
  return scene;
}

// The frames' boxes are the direct calls' boxes; empty when so.
std::string Check(Scene& scene) {
  BenchSupport::StdoutSilenced quiet;
  std::vector<std::pair<glm::vec3, glm::vec3>> direct;
  scene.StartDrag();
  for (int f = 0; f < k_frames; ++f) {
    scene.DirectFrame(f);
    direct.emplace_back(scene.Roi().GetMin(), scene.Roi().GetMax());
  }
  scene.StartDrag();
  for (int f = 0; f < k_frames; ++f) {
    scene.ToolFrame(f);
    const glm::vec3 a = scene.Roi().GetMin(), b = scene.Roi().GetMax();
    const float error = glm::length(a - direct[static_cast<std::size_t>(f)].first) +
                        glm::length(b - direct[static_cast<std::size_t>(f)].second);
    if (error > 1e-3f) return "frame " + std::to_string(f) + " left another box than the direct calls";
  }
  return {};
}

// A paint frame leaves its stroke with the renderer; empty when so.
std::string CheckPaint(Scene& scene) {
  BenchSupport::StdoutSilenced quiet;
  DenseVoxelRenderer* renderer = scene.project->GetDVR().lock().get();
  if (renderer == nullptr) return "the project has no renderer";
  scene.StartPainting();
  renderer->SetMaskUpdatePending(false);
  scene.ToolFrame(0);
  if (!renderer->IsMaskUpdatePending()) return "a paint frame asked the renderer for no stroke";
  return {};
}

void BM_PaintFrame(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.ready) {
    state.SkipWithError("no OpenGL context, data archive or project");
    return;
  }
  static const std::string problem = CheckPaint(scene);
  if (!problem.empty()) {
    state.SkipWithError(problem.c_str());
    return;
  }
  BenchSupport::StdoutSilenced quiet;
  scene.StartPainting();
  int f = 0;
  for (auto _ : state) {
    scene.ToolFrame(f);
    f = (f + 1) % k_frames;
  }
}

void BM_CornerDragFrame(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.ready) {
    state.SkipWithError("no OpenGL context, data archive or project");
    return;
  }
  static const std::string problem = Check(scene);
  if (!problem.empty()) {
    state.SkipWithError(problem.c_str());
    return;
  }
  BenchSupport::StdoutSilenced quiet;
  scene.StartDrag();
  int f = 0;
  for (auto _ : state) {
    scene.ToolFrame(f);
    f = (f + 1) % k_frames;
  }
}

void BM_DirectDragCalls(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.ready) {
    state.SkipWithError("no OpenGL context, data archive or project");
    return;
  }
  BenchSupport::StdoutSilenced quiet;
  scene.StartDrag();
  int f = 0;
  for (auto _ : state) {
    scene.DirectFrame(f);
    f = (f + 1) % k_frames;
  }
}

// ---- the tablet screen --------------------------------------------------

// The text engine on the archive's DejaVu Sans with the screen's two styles
// ("Regular" 16 and "Small" 12 points, as fonts.xml has them), the box
// locked for painting mask 3, and the bare buffer. Never destroyed: its GL
// objects would outlive the context.
struct ScreenRig {
  ScreenRig() {
    Scene& scene = TheScene();
    if (!scene.ready) {
      error = "no OpenGL context, data archive or project";
      return;
    }
    BenchSupport::StdoutSilenced quiet;
    if (!BenchSupport::StartScreenText(error, {{"Regular", 16}, {"Small", 12}})) return;
    if (bare.Init(TabletScreen::k_width, TabletScreen::k_height, false, true, true, false) != 0) {
      error = "the bare frame buffer could not be made";
      return;
    }
    ROIManager& roi = scene.Roi();
    roi.SetIsRoiDrawn(true);
    roi.SetLocked(true);
    roi.SetEnableResizingForMaskOctree(false);
    roi.SetMaskEditMode(0);
    roi.SetMaskID(3);
    scene.screen->RefreshDisplay(true, false);
    lines = scene.screen->ScreenLines();
    error = Check();
  }

  void ScreenFrame() {
    Scene& scene = TheScene();
    scene.screen->RefreshDisplay(true, false);
    scene.screen->Update(0.011f);
  }

  // The scene's lines where it lays them out, into the bare buffer.
  void BareFrame() {
    BenchSupport::BeginBareScreen(bare);
    TextEngine& text = TextEngine::GetInstance();
    const glm::ivec4 white(255, 255, 255, 255);
    for (const RoiToolScene::Line& line : lines)
      text.BuildTextMesh(line.text, white, text.GetFontStyle(line.style), glm::vec2(line.x, line.y), line.flags,
                         line.localCodePage);
    text.DrawText();
    bare.UnbindAll();
  }

  // Four lines, the first with mask 3's swatch; the screen and the bare
  // buffer show the very same picture, with text in it.
  std::string Check() {
    if (lines.size() != 4u || lines[0].text.find("\u25A0") == std::string::npos)
      return "the screen does not lay out the four lines of the locked box";
    ScreenFrame();
    BareFrame();
    glFinish();
    const TabletScreen& target = TheScene().screen->GetScreen();
    if (target.GetBuffer() == nullptr || !target.HasPicture()) return "the scene rendered no screen";
    const std::vector<std::uint8_t> screen = BenchSupport::ReadScreen(*target.GetBuffer());
    const std::vector<std::uint8_t> plain = BenchSupport::ReadScreen(bare);
    if (screen != plain) return "the screen's picture differs from the bare frame buffer's";
    int lit = 0;
    for (std::size_t i = 0; i < screen.size(); i += 4) lit += screen[i] + screen[i + 1] + screen[i + 2] > 192 ? 1 : 0;
    if (lit < 50) return "the screen shows no text";
    return std::string();
  }

  std::string error;
  VF::FBO bare{1};
  std::vector<RoiToolScene::Line> lines;
};

void BM_TabletScreenFrame(benchmark::State& state) {
  ScreenRig& rig = BenchSupport::MadeOnce<ScreenRig>();
  if (!BenchSupport::Ready(state, rig.error)) return;
  for (auto _ : state) {
    rig.ScreenFrame();
    glFinish();
  }
}

void BM_BareFourLines(benchmark::State& state) {
  ScreenRig& rig = BenchSupport::MadeOnce<ScreenRig>();
  if (!BenchSupport::Ready(state, rig.error)) return;
  for (auto _ : state) {
    rig.BareFrame();
    glFinish();
  }
}

BENCHMARK(BM_CornerDragFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_DirectDragCalls)->Unit(benchmark::kMicrosecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_PaintFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_BareFourLines)->Unit(benchmark::kMicrosecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_TabletScreenFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->UseRealTime();

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double tool = MedianTime("BM_CornerDragFrame");
    const double floor = MedianTime("BM_DirectDragCalls");
    if (tool > 0.0 && floor > 0.0)
      std::printf("\nmedian time of a corner-drag frame: the tool %.3f us, the direct calls %.3f us, ratio %.3g\n",
                  tool, floor, tool / floor);
    const double paint = MedianTime("BM_PaintFrame");
    const double peer = 1000.0 * BenchSupport::PeerMilliseconds("toolchain/roi_peer.py", "paint 5.12");
    if (paint > 0.0 && peer > 0.0)
      std::printf("median time of a paint frame: the tool %.3f us, skimage ellipsoid and numpy assignment %.3f us, "
                  "ratio %.3g\n",
                  paint, peer, paint / peer);
    const double screen = MedianTime("BM_TabletScreenFrame");
    const double bare = MedianTime("BM_BareFourLines");
    if (screen > 0.0 && bare > 0.0)
      std::printf("median time of a tablet-screen frame: RoiToolScene::Update %.2f us, TextEngine into a bare buffer "
                  "%.2f us, ratio %.3g\n",
                  screen, bare, screen / bare);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int result = BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv);
  g_scene.reset();
  return result;
}
