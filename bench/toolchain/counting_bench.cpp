// The counting tool's per-frame costs against their peers, in the same run:
// - BM_EraserFrame: CountingToolLogic::Update of a tool with the grip held
//   (eraser mode) over a project of 100,000 counting points: the cross at
//   the tip, the nearest committed point found by
//   CountingPointManager::GetNearestPoint's scan of every point, and the
//   cross at it when it is within the pick radius; the geometry renderer
//   cleared and the geometry sync sent after each frame, as a frame does.
//   Each iteration is one frame; the tip cycles through 1,000 positions in
//   the data, half of them beside a point and half anywhere.
// - BM_NearestPointScan: GetNearestPoint alone at the same positions.
// - Their peer, timed by counting_peer.py: scipy.spatial.cKDTree.query of
//   one position per frame over the same points, the tree built once
//   beforehand; the tree's build is timed on its own, as the price of
//   replacing the scan.
// - BM_TabletScreenFrame: CountingToolScene::Update with a current project
//   (3 red points): the tablet screen's 150 x 75 buffer cleared and its two
//   lines ("Color: Red", "Count: 3") laid out and drawn by the text engine,
//   the state around it saved and put back.
// - BM_BareTwoLines: the same two lines drawn by the text engine into a bare
//   150 x 75 frame buffer, cleared the same way.
// Both text cases end each frame with glFinish, so the GPU's share counts.
// Before timing, each case checks that it does what it claims: the frame's
// crosses match the scan's answer at every position, the peer's nearest
// distances match the scan's (else it prints 0), and the screen's picture
// equals the bare frame buffer's. Prints the medians and the ratios. Needs
// a GL context (a project's managers load their programs when it is made)
// and the build's data.vf: run under xvfb-run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "benchratio.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/voxels/benchglresources.h"
#include "foundation/voxels/octree/itransformation.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/benchsetup.h"
#include "support/benchtabletscreen.h"
#include "support/peerscript.h"
#include "support/sessioncore.h"
#include "support/testcontrollers.h"
#include "support/testfiles.h"
#include "toolchain/components/countingtool/countingtoollogic.h"
#include "toolchain/components/countingtool/countingtoolscene.h"
#include "toolchain/components/tabletscreen.h"
#include "toolchain/tool.h"
#include "vfframework/vffbo.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"

namespace {

using IController = VF::VR::IController;

constexpr int k_points = 100000;
constexpr int k_frames = 1000;
// The project's data reach ±64 units on each axis and are shown 1 m wide,
// so the pick radius of 0.02 m is 2.56 data units.
constexpr float k_half = 64.0f;
constexpr float k_scale = 1.0f / 128.0f;
constexpr float k_seconds = 0.011f;
constexpr float k_tipOffset = 0.07f;

// Fills `project`'s counting points with `count` points spread through the
// data, colours 0 to 6 in turn. The manager is filled without the session:
// each insert would otherwise copy the whole list into the world state.
void FillPoints(VoxelProject& project, Core& core, int count, unsigned seed) {
  CountingPointManager& points = *project.GetCountingPointManager();
  points.InjectCore(nullptr);
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> coordinate(-k_half, k_half);
  for (int i = 0; i < count; ++i)
    points.InsertPoint(glm::vec3(coordinate(random), coordinate(random), coordinate(random)), i % 7);
  points.InjectCore(&core);
}

// A right-hand counting tool with the grip held over a placed project of
// 100,000 points, and the cursor positions it cycles through.
struct EraserRig {
  EraserRig() {
    // A project's managers load their programs when it is made.
    if (!BenchSupport::PrepareGlResources(error)) return;
    BenchSupport::StdoutSilenced quiet;
    core.AddGeometrySync(false);
    project = std::make_unique<VoxelProject>(&core);
    ITransformation& placement = *project->GetTransformation();
    placement.SetBoundingBox(glm::vec3(-k_half), glm::vec3(k_half));
    placement.SetPosition(glm::vec3(0.1f, 1.2f, -0.4f));
    placement.SetRotation(glm::rotate(glm::mat4(1.0f), 0.6f, glm::normalize(glm::vec3(0.3f, 1.0f, 0.2f))));
    placement.SetScale(k_scale);
    core.SetCurrentProject(project.get());
    FillPoints(*project, core, k_points, 9701u);

    controller->SetButton(IController::Grip, IController::k_pressed);
    tool.rightHand = true;
    tool.SetController(controller);
    scene = tool.CreateComponent<CountingToolScene>();
    logic = tool.CreateComponent<CountingToolLogic>();

    // Even frames beside a point (within 1.5 units on each axis), odd ones
    // anywhere in the data.
    const std::vector<CountingPointManager::ColorPoint> held = Points().GetCountPointList();
    std::mt19937 random(9702u);
    std::uniform_int_distribution<std::size_t> which(0, held.size() - 1);
    std::uniform_real_distribution<float> beside(-1.5f, 1.5f);
    std::uniform_real_distribution<float> anywhere(-k_half, k_half);
    for (int f = 0; f < k_frames; ++f) {
      const glm::vec3 q = f % 2 == 0
                              ? held[which(random)].position + glm::vec3(beside(random), beside(random), beside(random))
                              : glm::vec3(anywhere(random), anywhere(random), anywhere(random));
      const glm::vec3 tip = placement.VoxelToRoom(q);
      tips.push_back(tip);
      queries.push_back(placement.RoomToVoxel(tip));
    }
  }

  CountingPointManager& Points() { return *project->GetCountingPointManager(); }
  GeometryRenderer& Renderer() { return *core.GetGeometryRenderer(); }

  void Frame(int f) {
    Renderer().Clear(false);
    // The unturned controller points along -z: its tip is 0.07 below it.
    controller->SetPosition(tips[static_cast<std::size_t>(f)] + glm::vec3(0.0f, 0.0f, k_tipOffset));
    logic->Update(k_seconds);
    core.GetUserGeometrySync()->Send();
  }

  // Every frame draws the tip's cross and, exactly when the scan's answer
  // is within the pick radius, a second cross centred on it; the tool is in
  // eraser mode. Empty when so, otherwise what went wrong.
  std::string Check() {
    BenchSupport::StdoutSilenced quiet;
    const ITransformation& placement = *project->GetTransformation();
    const float radius = CountingToolLogic::k_pickRadius / placement.GetScale();
    near = 0;
    for (int f = 0; f < k_frames; ++f) {
      Frame(f);
      const glm::vec3& tip = tips[static_cast<std::size_t>(f)];
      if (glm::distance(logic->GetPointerTip(controller), tip) > 1e-5f) return "the pointer tip is not the frame's";
      const std::vector<GeometryVertex>& drawn = Renderer().GetVertices();
      const CountingPointManager::ColorPoint nearest = Points().GetNearestPoint(queries[static_cast<std::size_t>(f)]);
      const bool isNear = glm::distance(nearest.position, queries[static_cast<std::size_t>(f)]) < radius;
      near += isNear ? 1 : 0;
      if (drawn.size() != (isNear ? 12u : 6u)) return "frame " + std::to_string(f) + " drew the wrong crosses";
      if (glm::distance((drawn[0].position + drawn[1].position) * 0.5f, tip) > 1e-5f)
        return "the first cross is not at the tip";
      if (isNear && glm::distance((drawn[6].position + drawn[7].position) * 0.5f,
                                  placement.VoxelToRoom(nearest.position)) > 1e-5f)
        return "the second cross is not at the nearest point";
    }
    if (scene->GetColorIndex() != CountingToolScene::k_eraserIndex || tool.labelState != 1)
      return "the tool is not in eraser mode";
    if (Points().GetTotalCount() != k_points) return "the frames changed the points";
    return std::string();
  }

  // The points, the cursor positions in data units and the scan's nearest
  // point at each, as little-endian float32 triples for the peer.
  void WriteFiles() {
    std::vector<glm::vec3> positions;
    for (const CountingPointManager::ColorPoint& p : Points().GetCountPointList()) positions.push_back(p.position);
    std::vector<glm::vec3> expected;
    for (const glm::vec3& q : queries) expected.push_back(Points().GetNearestPoint(q).position);
    const auto bytes = [](const std::vector<glm::vec3>& v) {
      return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(glm::vec3));
    };
    pointsPath = (dir / "points.f32").string();
    queriesPath = (dir / "queries.f32").string();
    expectedPath = (dir / "expected.f32").string();
    TestSupport::WriteFileBytes(pointsPath, bytes(positions));
    TestSupport::WriteFileBytes(queriesPath, bytes(queries));
    TestSupport::WriteFileBytes(expectedPath, bytes(expected));
  }

  std::string error;
  TestSupport::TempDir dir;
  TestSupport::SessionCore core;
  std::unique_ptr<VoxelProject> project;
  std::shared_ptr<TestSupport::TestController> controller = TestSupport::MakeTestController("right");
  Tool tool{&core, "CountingTool"};
  CountingToolScene* scene = nullptr;
  CountingToolLogic* logic = nullptr;
  std::vector<glm::vec3> tips;
  std::vector<glm::vec3> queries;
  int near = 0;
  std::string pointsPath;
  std::string queriesPath;
  std::string expectedPath;
};

// Made and checked at its first use; released at the end of main.
std::unique_ptr<EraserRig> g_eraser;

EraserRig& Eraser() {
  if (g_eraser == nullptr) {
    g_eraser = std::make_unique<EraserRig>();
    if (g_eraser->error.empty()) g_eraser->error = g_eraser->Check();
    if (g_eraser->error.empty()) g_eraser->WriteFiles();
  }
  return *g_eraser;
}

void BM_EraserFrame(benchmark::State& state) {
  EraserRig& rig = Eraser();
  if (!BenchSupport::Ready(state, rig.error)) return;
  int f = 0;
  for (auto _ : state) {
    rig.Frame(f);
    f = f + 1 == k_frames ? 0 : f + 1;
    benchmark::DoNotOptimize(rig.Renderer().GetVertices().data());
  }
  state.counters["near frames %"] = 100.0 * rig.near / k_frames;
}

void BM_NearestPointScan(benchmark::State& state) {
  EraserRig& rig = Eraser();
  if (!BenchSupport::Ready(state, rig.error)) return;
  const CountingPointManager& points = rig.Points();
  int f = 0;
  for (auto _ : state) {
    CountingPointManager::ColorPoint nearest = points.GetNearestPoint(rig.queries[static_cast<std::size_t>(f)]);
    f = f + 1 == k_frames ? 0 : f + 1;
    benchmark::DoNotOptimize(nearest);
  }
}

// ---- the tablet screen --------------------------------------------------

// The text engine on the archive's DejaVu Sans with the tablet screens'
// style ("Regular", 16 points, as fonts.xml has it), and a counting tool
// whose current project holds 3 red and 2 green points. Never destroyed:
// its GL objects would outlive the context.
struct ScreenRig {
  ScreenRig() {
    if (!BenchSupport::PrepareGlResources(error)) return;
    BenchSupport::StdoutSilenced quiet;
    if (!BenchSupport::StartScreenText(error, {{"Regular", 16}})) return;
    TextEngine& text = TextEngine::GetInstance();
    project = std::make_unique<VoxelProject>(&core);
    core.SetCurrentProject(project.get());
    CountingPointManager& points = *project->GetCountingPointManager();
    points.InjectCore(nullptr);
    for (int i = 0; i < 5; ++i) points.InsertPoint(glm::vec3(static_cast<float>(i), 0.0f, 0.0f), i < 3 ? 0 : 3);
    points.InjectCore(&core);
    scene = tool.CreateComponent<CountingToolScene>();
    lines[0] = scene->ScreenLine(0);
    lines[1] = scene->ScreenLine(1);
    if (bare.Init(TabletScreen::k_width, TabletScreen::k_height, false, true, true, false) != 0) {
      error = "the bare frame buffer could not be made";
      return;
    }
    style = text.GetFontStyle("Regular");
    error = Check();
  }

  // The two lines as the scene lays them out, into the bare buffer.
  void BareFrame() {
    BenchSupport::BeginBareScreen(bare);
    TextEngine& text = TextEngine::GetInstance();
    const glm::ivec4 white(255, 255, 255, 255);
    text.BuildTextMesh(lines[0], white, style, glm::vec2(10.0f, 30.0f), 0, true);
    text.BuildTextMesh(lines[1], white, style, glm::vec2(10.0f, 60.0f), 0, true);
    text.DrawText();
    bare.UnbindAll();
  }

  // The screen shows the two expected lines, and the bare buffer the very
  // same picture, with text in both halves.
  std::string Check() {
    if (lines[0] != "<c#a0a010ff>Color:</c> Red" || lines[1] != "<c#a0a010ff>Count:</c> 3")
      return "the screen's lines are not the project's: " + lines[0] + " / " + lines[1];
    scene->Update(k_seconds);
    BareFrame();
    glFinish();
    if (scene->GetScreen().GetBuffer() == nullptr || !scene->GetScreen().HasPicture())
      return "the scene rendered no screen";
    const std::vector<std::uint8_t> screen = BenchSupport::ReadScreen(*scene->GetScreen().GetBuffer());
    const std::vector<std::uint8_t> plain = BenchSupport::ReadScreen(bare);
    if (screen != plain) return "the screen's picture differs from the bare frame buffer's";
    int lit[2] = {0, 0};
    for (int y = 0; y < TabletScreen::k_height; ++y)
      for (int x = 0; x < TabletScreen::k_width; ++x)
        if (screen[(static_cast<std::size_t>(y) * TabletScreen::k_width + x) * 4] > 64)
          ++lit[y < TabletScreen::k_height / 2 ? 0 : 1];
    if (lit[0] == 0 || lit[1] == 0) return "the screen does not show two lines";
    return std::string();
  }

  std::string error;
  TestSupport::SessionCore core;
  std::unique_ptr<VoxelProject> project;
  Tool tool{&core, "CountingTool"};
  CountingToolScene* scene = nullptr;
  VF::FBO bare{1};
  std::string lines[2];
  int style = 0;
};

void BM_TabletScreenFrame(benchmark::State& state) {
  ScreenRig& rig = BenchSupport::MadeOnce<ScreenRig>();
  if (!BenchSupport::Ready(state, rig.error)) return;
  for (auto _ : state) {
    rig.scene->Update(k_seconds);
    glFinish();
  }
}

void BM_BareTwoLines(benchmark::State& state) {
  ScreenRig& rig = BenchSupport::MadeOnce<ScreenRig>();
  if (!BenchSupport::Ready(state, rig.error)) return;
  for (auto _ : state) {
    rig.BareFrame();
    glFinish();
  }
}

BENCHMARK(BM_NearestPointScan)->Unit(benchmark::kMicrosecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_EraserFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_BareTwoLines)->Unit(benchmark::kMicrosecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_TabletScreenFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->UseRealTime();

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    std::printf("\nmedian time per frame, ratio against its peer (above 1: slower than the peer):\n");
    PrintEraser();
    const double screen = MedianTime("BM_TabletScreenFrame");
    const double bare = MedianTime("BM_BareTwoLines");
    if (screen > 0.0 && bare > 0.0)
      std::printf(
          "  tablet screen (CountingToolScene::Update) %9.2f us  TextEngine, bare buffer %9.2f us  ratio %.3g\n",
          screen, bare, screen / bare);
    std::fflush(stdout);
  }

 private:
  void PrintEraser() const {
    const double frame = MedianTime("BM_EraserFrame");
    const double scan = MedianTime("BM_NearestPointScan");
    if ((frame <= 0.0 && scan <= 0.0) || g_eraser == nullptr || !g_eraser->error.empty()) return;
    const EraserRig& rig = *g_eraser;
    const double query = 1000.0 * BenchSupport::PeerMilliseconds("toolchain/counting_peer.py",
                                                                 "query " + TestSupport::ShellQuote(rig.pointsPath) +
                                                                     " " + TestSupport::ShellQuote(rig.queriesPath) +
                                                                     " " + TestSupport::ShellQuote(rig.expectedPath));
    const double build = BenchSupport::PeerMilliseconds("toolchain/counting_peer.py",
                                                        "build " + TestSupport::ShellQuote(rig.pointsPath));
    if (query <= 0.0) {
      std::printf(
          "  eraser frame %.2f us, GetNearestPoint %.2f us over %d points; the cKDTree peer did not run or "
          "found other nearest points\n",
          frame, scan, k_points);
      return;
    }
    if (frame > 0.0)
      std::printf("  eraser frame (CountingToolLogic::Update) %9.2f us  cKDTree.query %9.2f us  ratio %.3g\n", frame,
                  query, frame / query);
    if (scan > 0.0)
      std::printf("  GetNearestPoint, %d points          %9.2f us  cKDTree.query %9.2f us  ratio %.3g\n", k_points,
                  scan, query, scan / query);
    if (build > 0.0 && scan > query)
      std::printf(
          "  cKDTree build of the %d points %.2f ms: as long as %.0f frames of the scan, repaid after %.0f "
          "frames\n",
          k_points, build, 1000.0 * build / scan, 1000.0 * build / (scan - query));
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int status = BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv);
  g_eraser.reset();
  return status;
}
