// The drawing tool's per-frame costs against their peers, in the same run:
// - BM_StrokePreviewFrame: DrawingToolLogic::Update of a right-hand tool
//   with the trigger held and a stroke of 10,000 nodes under way, the tip
//   held still (no node is added): the stroke handed to the project's
//   drawing manager node by node (AddFrameVertex, CloseFrameStroke,
//   PushFrameBrushMode), the radial sections refreshed and the brush
//   preview drawn; the manager's frame lists and the geometry renderer
//   emptied and the geometry sync sent each frame, as a frame does.
// - BM_CommittedStrokeFrame: its peer, DrawingManager::Update of a manager
//   holding the same stroke committed, and ClearFrameGeometry: what the
//   same stroke costs each frame once the trigger is released.
// - BM_IdleToolFrame: the tool's Update with the trigger up and no stroke:
//   what every frame of the tool costs besides the stroke.
// - BM_EraseMissFrame / BM_EraseHitFrame: the tool's Update with the grip
//   and the trigger held (the eraser: every node of every stroke against
//   the tip) over 1,000 committed strokes of 100 nodes, the tip cycling
//   through 1,000 positions that hit nothing, or that each reach exactly
//   one stroke, which the frame erases; the stroke is put back after the
//   frame, outside the timed span. The manager has no store: the record's
//   rewrite after a hit is not part of the step.
// - Their peer, timed by drawing_peer.py: one
//   scipy.spatial.cKDTree.query_ball_point per frame, with the eraser's
//   radius at the same tips, over a tree of the same 100,000 nodes built
//   beforehand; the tree's build is timed on its own, as the price of
//   replacing the scan.
// Before timing, each case checks that it does what it claims: the preview
// holds the stroke's 10,000 vertices at the nodes' room positions, byte for
// byte the committed stroke's vertices, and nothing is committed; every
// erase frame removes exactly the stroke the tip reaches, or none, and the
// peer finds the same strokes at every tip (else it prints 0). Prints the
// medians and the ratios. Needs a GL context (a project's managers load
// their programs when it is made) and the build's data.vf: run under
// xvfb-run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <pugixml.hpp>

#include "benchratio.h"
#include "foundation/drawingmanager/drawingmanager.h"
#include "foundation/voxels/benchglresources.h"
#include "foundation/voxels/octree/itransformation.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/benchsetup.h"
#include "support/peerscript.h"
#include "support/sessioncore.h"
#include "support/testcontrollers.h"
#include "support/testfiles.h"
#include "toolchain/components/drawingtool/drawingtoollogic.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/radialsection.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/vfguiloader.h"

namespace {

using IController = VF::VR::IController;
using DrawingNode = DrawingManager::DrawingNode;
using Stroke = DrawingManager::Stroke;
using Drawing = DrawingManager::Drawing;

constexpr int k_previewNodes = 10000;
constexpr int k_strokes = 1000;
constexpr int k_strokeNodes = 100;
constexpr int k_tips = 1000;
// The data reach ±128 units on each axis and are shown 2 m wide: the
// default brush of 0.02 m is an erase radius of 2.56 data units.
constexpr float k_half = 128.0f;
constexpr float k_scale = 1.0f / 128.0f;
constexpr float k_seconds = 0.011f;
constexpr float k_tipOffset = 0.07f;
constexpr int k_colour = 2;
// A tip that hits has a node of its stroke within 0.9 radii and every
// other node beyond 1.1 radii; one that misses has every node beyond 1.1:
// float rounding cannot turn one into the other, here or in the peer.
constexpr float k_inside = 0.9f;
constexpr float k_outside = 1.1f;

glm::vec3 RandomDirection(std::mt19937& random) {
  std::normal_distribution<float> normal(0.0f, 1.0f);
  for (;;) {
    const glm::vec3 v(normal(random), normal(random), normal(random));
    const float length = glm::length(v);
    if (length > 1e-3f) return v / length;
  }
}

// A stroke as the tool records it: a wandering path with a node every 1.1
// to 1.5 data units (more than the tool's one unit), kept inside the data
// by turning back at the walls.
Stroke Walk(std::mt19937& random, int nodes, std::uint16_t id, const ITransformation& placement) {
  std::uniform_real_distribution<float> start(-0.9f * k_half, 0.9f * k_half);
  std::uniform_real_distribution<float> step(1.1f, 1.5f);
  const float wall = k_half - 2.0f;
  glm::vec3 p(start(random), start(random), start(random));
  glm::vec3 heading = RandomDirection(random);
  const glm::mat4 toProject = placement.GetInverseModelMatrix();
  Stroke stroke;
  for (int k = 0; k < nodes; ++k) {
    DrawingNode node;
    node.position = p;
    // The controller's z axis in project units, turning along the path.
    const float a = 0.01f * static_cast<float>(k);
    node.normal = glm::vec3(toProject * glm::vec4(std::sin(a), 0.3f, std::cos(a), 0.0f));
    node.color = glm::vec3(DrawingManager::Palette()[k_colour]);
    node.size = DrawingToolLogic::k_startBrush / k_scale;
    node.strokeId = id;
    node.command = DrawingManager::k_addCommand;
    node.brushMode = id % 2;
    stroke.push_back(node);
    heading = glm::normalize(heading + 0.35f * RandomDirection(random));
    const glm::vec3 next = p + step(random) * heading;
    glm::vec3 kept = next;
    for (int i = 0; i < 3; ++i) {
      if (std::fabs(next[i]) > wall) {
        kept[i] = (next[i] > 0.0f ? 2.0f * wall : -2.0f * wall) - next[i];
        heading[i] = -heading[i];
      }
    }
    p = kept;
  }
  return stroke;
}

std::string Bytes(const void* data, std::size_t size) { return std::string(static_cast<const char*>(data), size); }

// A right-hand drawing tool (its four-section radial menu and its logic)
// over a placed, turned project in a session Core with the geometry
// renderer and sync, as the catalogue's tool has them.
struct ToolRig {
  ToolRig() {
    if (!BenchSupport::PrepareGlResources(error)) return;
    GUILoader::GetInstance().SetGUIDirectory("Menus/");
    BenchSupport::StdoutSilenced quiet;
    core.AddGeometrySync(false);
    core.AddVirtualDisplay();
    project = std::make_unique<VoxelProject>(&core);
    ITransformation& placement = Placement();
    placement.SetBoundingBox(glm::vec3(-k_half), glm::vec3(k_half));
    placement.SetPosition(glm::vec3(0.1f, 1.2f, -0.4f));
    placement.SetRotation(glm::rotate(glm::mat4(1.0f), 0.6f, glm::normalize(glm::vec3(0.3f, 1.0f, 0.2f))));
    placement.SetScale(k_scale);
    core.SetCurrentProject(project.get());
    controller->SetRightHand(true);
    tool.rightHand = true;
    tool.SetController(controller);
    radial = tool.CreateComponent<RadialMenuComponent>();
    radial->Configure(pugi::xml_node());
    logic = tool.CreateComponent<DrawingToolLogic>();
    logic->Configure(pugi::xml_node());
  }

  ITransformation& Placement() { return *project->GetTransformation(); }
  DrawingManager& Drawings() { return *project->GetDrawingManager(); }
  GeometryRenderer& Renderer() { return *core.GetGeometryRenderer(); }

  // The unturned controller points along -z: its tip is 0.07 behind it.
  void PlaceTip(const glm::vec3& projectPoint) {
    controller->SetPosition(Placement().ProjectToRoom(projectPoint) + glm::vec3(0.0f, 0.0f, k_tipOffset));
  }
  // The tip where the tool sees it, in project coordinates.
  glm::vec3 SeenTip() { return Placement().RoomToProject(logic->GetPointerTip(controller)); }

  void Frame() {
    Drawings().ClearFrameGeometry();
    Renderer().Clear(false);
    logic->Update(k_seconds);
    core.GetUserGeometrySync()->Send();
  }

  // The sections the tool refreshes every frame show their labels, on the
  // shipped panel.
  std::string CheckSections() const {
    if (radial->GetIconInstance(RadialSection::Left) == nullptr)
      return "the radial menu's panel did not load: its icons are not set";
    if (radial->GetSectionLabel(RadialSection::Left) != "Undo" ||
        radial->GetSectionLabel(RadialSection::Right) != "Redo")
      return "the tool's frame did not refresh its radial sections";
    return std::string();
  }

  std::string error;
  TestSupport::TempDir dir;
  TestSupport::SessionCore core;
  std::unique_ptr<VoxelProject> project;
  std::shared_ptr<TestSupport::TestController> controller = TestSupport::MakeTestController("right");
  Tool tool{&core, "DrawingTool"};
  RadialMenuComponent* radial = nullptr;
  DrawingToolLogic* logic = nullptr;
};

// ---- the stroke under way -------------------------------------------------

struct PreviewRig : ToolRig {
  PreviewRig() {
    if (!error.empty()) return;
    std::mt19937 random(9901u);
    stroke = Walk(random, k_previewNodes, 0, Placement());
    committed = std::make_unique<DrawingManager>(&core);
    committed->SetCurrentUserDrawing({stroke});
    PlaceTip(stroke.back().position);
    error = Check();
  }

  // The trigger held since 10,000 nodes ago, the tip on the last one.
  void StartDrawing() {
    controller->SetButton(IController::Trigger, IController::k_pressed);
    logic->OnPress(controller, nullptr, IController::Trigger);
    logic->stroke = stroke;
    logic->lastNodePosition = stroke.back().position;
  }
  // The trigger up, nothing under way.
  void Idle() {
    controller->SetButton(IController::Trigger, 0);
    logic->drawing = false;
    logic->stroke.clear();
  }

  void CommittedFrame() {
    committed->Update(k_seconds);
    benchmark::DoNotOptimize(committed->GetFrameVertices().data());
    committed->ClearFrameGeometry();
  }

  // Empty when the preview frame hands over the whole stroke where it is
  // drawn once committed; otherwise what went wrong.
  std::string Check() {
    BenchSupport::StdoutSilenced quiet;
    if (glm::distance(SeenTip(), stroke.back().position) > 1e-3f) return "the tip is not on the stroke's last node";
    StartDrawing();
    Frame();
    DrawingManager& drawings = Drawings();
    if (!drawings.GetCurrentUserDrawing().empty()) return "the preview frame committed the stroke";
    if (logic->stroke.size() != stroke.size()) return "the preview frame changed the stroke under way";
    if (drawings.GetFrameStrokeCount() != 1 || drawings.GetFrameVertices().size() != 1 ||
        drawings.GetFrameBrushModes() != std::vector<std::int32_t>{stroke.front().brushMode})
      return "the preview frame did not hand over one stroke";
    const std::vector<DrawingManager::DrawingVertex> preview = drawings.GetFrameVertices()[0];
    const std::vector<std::uint32_t>& indices = drawings.GetFrameIndices()[0];
    if (preview.size() != stroke.size() || indices.size() != stroke.size())
      return "the preview holds " + std::to_string(preview.size()) + " vertices";
    for (std::size_t i = 0; i < indices.size(); ++i)
      if (indices[i] != i) return "the preview's line strip is not the stroke's order";
    const ITransformation& placement = Placement();
    const glm::ivec3 colour = DrawingManager::Palette()[k_colour];
    for (std::size_t i = 0; i < stroke.size(); ++i) {
      const DrawingManager::DrawingVertex& v = preview[i];
      if (glm::distance(v.position, placement.ProjectToRoom(stroke[i].position)) > 1e-5f)
        return "preview vertex " + std::to_string(i) + " is not at its node's room position";
      if (std::fabs(v.size - DrawingToolLogic::k_startBrush) > 1e-6f)
        return "preview vertex " + std::to_string(i) + " is not the brush's size in the room";
      if (v.color[0] != colour.x || v.color[1] != colour.y || v.color[2] != colour.z || v.color[3] != 255)
        return "preview vertex " + std::to_string(i) + " is not the stroke's colour";
    }
    if (Renderer().GetBoxes().size() != 1) return "the preview frame drew no cube brush preview";
    const std::string sections = CheckSections();
    if (!sections.empty()) return sections;

    committed->Update(k_seconds);
    const bool same = committed->GetFrameStrokeCount() == 1 && committed->GetFrameVertices().size() == 1 &&
                      committed->GetFrameVertices()[0].size() == preview.size() &&
                      std::memcmp(committed->GetFrameVertices()[0].data(), preview.data(),
                                  preview.size() * sizeof(DrawingManager::DrawingVertex)) == 0 &&
                      committed->GetFrameIndices()[0] == indices &&
                      committed->GetFrameBrushModes() == drawings.GetFrameBrushModes();
    committed->ClearFrameGeometry();
    if (!same) return "the committed stroke's frame differs from the preview's";

    Idle();
    Frame();
    if (drawings.GetFrameStrokeCount() != 0 || !drawings.GetCurrentUserDrawing().empty())
      return "the idle frame drew or committed a stroke";
    return std::string();
  }

  Stroke stroke;
  std::unique_ptr<DrawingManager> committed;
};

// ---- the eraser -----------------------------------------------------------

struct EraseRig : ToolRig {
  EraseRig() {
    if (!error.empty()) return;
    std::mt19937 random(9902u);
    for (int s = 0; s < k_strokes; ++s) strokes.push_back(Walk(random, k_strokeNodes, static_cast<std::uint16_t>(s), Placement()));
    for (const Stroke& stroke : strokes) {
      glm::vec3 lo(stroke.front().position);
      glm::vec3 hi(lo);
      for (const DrawingNode& node : stroke) {
        lo = glm::min(lo, node.position);
        hi = glm::max(hi, node.position);
      }
      boxes.push_back({lo, hi});
    }
    Drawings().SetCurrentUserDrawing(strokes);
    controller->SetButton(IController::Grip, IController::k_pressed);
    controller->SetButton(IController::Trigger, IController::k_pressed);
    logic->OnPress(controller, nullptr, IController::Grip);
    logic->OnPress(controller, nullptr, IController::Trigger);
    radius = logic->brushSize / Placement().GetScale();
    error = ChooseTips();
    if (error.empty()) error = Check();
    if (error.empty()) WriteFiles();
  }

  // Whether a stroke has a node closer than `reach` to q.
  bool Reaches(std::size_t s, const glm::vec3& q, float reach) const {
    const glm::vec3 lo = boxes[s].first - glm::vec3(reach);
    const glm::vec3 hi = boxes[s].second + glm::vec3(reach);
    if (glm::any(glm::lessThan(q, lo)) || glm::any(glm::greaterThan(q, hi))) return false;
    for (const DrawingNode& node : strokes[s]) {
      const glm::vec3 d = node.position - q;
      if (glm::dot(d, d) < reach * reach) return true;
    }
    return false;
  }

  // At the tool's tip q: stroke `hit` reaches within 0.9 radii (none when
  // -1) and no other within 1.1.
  bool Clean(const glm::vec3& q, int hit) const {
    if (hit >= 0 && !Reaches(static_cast<std::size_t>(hit), q, k_inside * radius)) return false;
    for (std::size_t s = 0; s < strokes.size(); ++s)
      if (static_cast<int>(s) != hit && Reaches(s, q, k_outside * radius)) return false;
    return true;
  }

  std::string ChooseTips() {
    std::mt19937 random(9903u);
    std::uniform_real_distribution<float> anywhere(-k_half, k_half);
    std::uniform_int_distribution<int> which(0, k_strokes - 1);
    std::uniform_int_distribution<int> node(0, k_strokeNodes - 1);
    std::uniform_real_distribution<float> within(0.0f, 0.5f);
    for (int tries = 0; static_cast<int>(missTips.size()) < k_tips; ++tries) {
      if (tries > 100 * k_tips) return "too few places where the eraser reaches nothing";
      PlaceTip(glm::vec3(anywhere(random), anywhere(random), anywhere(random)));
      const glm::vec3 q = SeenTip();
      if (!Clean(q, -1)) continue;
      missRoom.push_back(controller->GetPosition());
      missTips.push_back(q);
    }
    for (int tries = 0; static_cast<int>(hitTips.size()) < k_tips; ++tries) {
      if (tries > 100 * k_tips) return "too few places where the eraser reaches a single stroke";
      const int s = which(random);
      const glm::vec3 on = strokes[static_cast<std::size_t>(s)][static_cast<std::size_t>(node(random))].position;
      PlaceTip(on + within(random) * radius * RandomDirection(random));
      const glm::vec3 q = SeenTip();
      if (!Clean(q, s)) continue;
      hitRoom.push_back(controller->GetPosition());
      hitTips.push_back(q);
      hitStrokes.push_back(s);
    }
    return std::string();
  }

  void MissFrame(int f) {
    controller->SetPosition(missRoom[static_cast<std::size_t>(f)]);
    Frame();
  }
  void HitFrame(int f) {
    controller->SetPosition(hitRoom[static_cast<std::size_t>(f)]);
    Frame();
  }
  // The stroke the hit frame erased, back in its place.
  void PutBack(int f) {
    const int s = hitStrokes[static_cast<std::size_t>(f)];
    Drawing& drawing = Drawings().GetCurrentUserDrawing();
    drawing.insert(drawing.begin() + s, strokes[static_cast<std::size_t>(s)]);
  }

  // The same strokes in the same order (their first nodes and sizes).
  bool Intact() {
    const Drawing& drawing = Drawings().GetCurrentUserDrawing();
    if (drawing.size() != strokes.size()) return false;
    for (std::size_t s = 0; s < strokes.size(); ++s)
      if (drawing[s].size() != strokes[s].size() || drawing[s].front().position != strokes[s].front().position)
        return false;
    return true;
  }

  std::string Check() {
    BenchSupport::StdoutSilenced quiet;
    for (int f = 0; f < k_tips; ++f) {
      MissFrame(f);
      if (!Intact()) return "the eraser removed a stroke at miss tip " + std::to_string(f);
    }
    const Drawing& drawing = Drawings().GetCurrentUserDrawing();
    for (int f = 0; f < k_tips; ++f) {
      HitFrame(f);
      const std::size_t s = static_cast<std::size_t>(hitStrokes[static_cast<std::size_t>(f)]);
      const bool before = s == 0 || drawing[s - 1].front().position == strokes[s - 1].front().position;
      const bool after =
          s + 1 == strokes.size() || drawing[s].front().position == strokes[s + 1].front().position;
      if (drawing.size() != strokes.size() - 1 || !before || !after)
        return "the eraser did not remove exactly stroke " + std::to_string(s) + " at hit tip " + std::to_string(f);
      PutBack(f);
      if (!Intact()) return "the erased stroke could not be put back";
    }
    if (Drawings().GetColorIndex(true) != DrawingToolLogic::k_eraserIndex || !logic->drawing || !logic->stroke.empty())
      return "the tool is not erasing";
    return CheckSections();
  }

  // The nodes (stroke by stroke), the tips and the stroke each reaches (-1
  // for none), as little-endian float32 triples and int32 for the peer.
  void WriteFiles() {
    std::vector<glm::vec3> nodes;
    for (const Stroke& stroke : strokes)
      for (const DrawingNode& node : stroke) nodes.push_back(node.position);
    const auto write = [this](const char* name, const std::string& bytes) {
      const std::string path = (dir / name).string();
      TestSupport::WriteFileBytes(path, bytes);
      return path;
    };
    const std::vector<std::int32_t> none(static_cast<std::size_t>(k_tips), -1);
    nodesPath = write("nodes.f32", Bytes(nodes.data(), nodes.size() * sizeof(glm::vec3)));
    missPath = write("miss.f32", Bytes(missTips.data(), missTips.size() * sizeof(glm::vec3)));
    missStrokesPath = write("miss.i32", Bytes(none.data(), none.size() * sizeof(std::int32_t)));
    hitPath = write("hit.f32", Bytes(hitTips.data(), hitTips.size() * sizeof(glm::vec3)));
    hitStrokesPath = write("hit.i32", Bytes(hitStrokes.data(), hitStrokes.size() * sizeof(std::int32_t)));
  }

  std::vector<Stroke> strokes;
  std::vector<std::pair<glm::vec3, glm::vec3>> boxes;
  float radius = 0.0f;
  std::vector<glm::vec3> missRoom, missTips, hitRoom, hitTips;
  std::vector<std::int32_t> hitStrokes;
  std::string nodesPath, missPath, missStrokesPath, hitPath, hitStrokesPath;
};

// Made and checked at their first use; released at the end of main while
// the context still exists.
std::unique_ptr<PreviewRig> g_preview;
std::unique_ptr<EraseRig> g_erase;

PreviewRig& Preview() {
  if (g_preview == nullptr) g_preview = std::make_unique<PreviewRig>();
  return *g_preview;
}
EraseRig& Erase() {
  if (g_erase == nullptr) g_erase = std::make_unique<EraseRig>();
  return *g_erase;
}

void BM_CommittedStrokeFrame(benchmark::State& state) {
  PreviewRig& rig = Preview();
  if (!BenchSupport::Ready(state, rig.error)) return;
  for (auto _ : state) rig.CommittedFrame();
}

void BM_StrokePreviewFrame(benchmark::State& state) {
  PreviewRig& rig = Preview();
  if (!BenchSupport::Ready(state, rig.error)) return;
  BenchSupport::StdoutSilenced quiet;
  rig.StartDrawing();
  for (auto _ : state) {
    rig.Frame();
    benchmark::DoNotOptimize(rig.Drawings().GetFrameVertices().data());
  }
  if (rig.logic->stroke.size() != static_cast<std::size_t>(k_previewNodes))
    state.SkipWithError("the stroke under way changed while timed");
}

void BM_IdleToolFrame(benchmark::State& state) {
  PreviewRig& rig = Preview();
  if (!BenchSupport::Ready(state, rig.error)) return;
  BenchSupport::StdoutSilenced quiet;
  rig.Idle();
  for (auto _ : state) {
    rig.Frame();
    benchmark::DoNotOptimize(rig.Renderer().GetVertices().data());
  }
}

// Each frame timed alone, so that putting the erased stroke back stays out.
template <class Work>
double Seconds(Work work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_EraseMissFrame(benchmark::State& state) {
  EraseRig& rig = Erase();
  if (!BenchSupport::Ready(state, rig.error)) return;
  BenchSupport::StdoutSilenced quiet;
  int f = 0;
  for (auto _ : state) {
    state.SetIterationTime(Seconds([&] { rig.MissFrame(f); }));
    f = f + 1 == k_tips ? 0 : f + 1;
  }
  if (!rig.Intact()) state.SkipWithError("a miss frame erased a stroke while timed");
}

void BM_EraseHitFrame(benchmark::State& state) {
  EraseRig& rig = Erase();
  if (!BenchSupport::Ready(state, rig.error)) return;
  BenchSupport::StdoutSilenced quiet;
  int f = 0;
  for (auto _ : state) {
    state.SetIterationTime(Seconds([&] { rig.HitFrame(f); }));
    rig.PutBack(f);
    f = f + 1 == k_tips ? 0 : f + 1;
  }
  if (!rig.Intact()) state.SkipWithError("the hit frames left the drawing changed");
}

BENCHMARK(BM_CommittedStrokeFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_StrokePreviewFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_IdleToolFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_EraseMissFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->UseManualTime();
BENCHMARK(BM_EraseHitFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->UseManualTime();

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    std::printf("\nmedian time per frame, ratio against its peer (above 1: slower than the peer):\n");
    const double preview = MedianTime("BM_StrokePreviewFrame");
    const double committed = MedianTime("BM_CommittedStrokeFrame");
    const double idle = MedianTime("BM_IdleToolFrame");
    if (preview > 0.0 && committed > 0.0)
      std::printf(
          "  stroke of %d nodes under way (DrawingToolLogic::Update) %9.2f us  committed (DrawingManager::Update) "
          "%9.2f us  ratio %.3g\n",
          k_previewNodes, preview, committed, preview / committed);
    if (idle > 0.0)
      std::printf("  the tool's frame with nothing under way                %9.2f us\n", idle);
    PrintErase();
    std::fflush(stdout);
  }

 private:
  void PrintErase() const {
    const double miss = MedianTime("BM_EraseMissFrame");
    const double hit = MedianTime("BM_EraseHitFrame");
    if ((miss <= 0.0 && hit <= 0.0) || g_erase == nullptr || !g_erase->error.empty()) return;
    const EraseRig& rig = *g_erase;
    char radius[32];
    std::snprintf(radius, sizeof radius, "%.9g", static_cast<double>(rig.radius));
    const auto query = [&rig, &radius](const std::string& tips, const std::string& expected) {
      return 1000.0 * BenchSupport::PeerMilliseconds("toolchain/drawing_peer.py",
                                                     "ball " + TestSupport::ShellQuote(rig.nodesPath) + " " +
                                                         std::to_string(k_strokeNodes) + " " + radius + " " +
                                                         TestSupport::ShellQuote(tips) + " " +
                                                         TestSupport::ShellQuote(expected));
    };
    const double missQuery = query(rig.missPath, rig.missStrokesPath);
    const double hitQuery = query(rig.hitPath, rig.hitStrokesPath);
    const double build =
        BenchSupport::PeerMilliseconds("toolchain/drawing_peer.py", "build " + TestSupport::ShellQuote(rig.nodesPath));
    const int nodes = k_strokes * k_strokeNodes;
    if (missQuery <= 0.0 || hitQuery <= 0.0) {
      std::printf(
          "  erase frame %.2f us (miss), %.2f us (hit) over %d nodes; the cKDTree peer did not run or found other "
          "strokes\n",
          miss, hit, nodes);
      return;
    }
    if (miss > 0.0)
      std::printf("  erase frame, tip reaching nothing  %9.2f us  cKDTree.query_ball_point %9.2f us  ratio %.3g\n",
                  miss, missQuery, miss / missQuery);
    if (hit > 0.0)
      std::printf("  erase frame, tip reaching a stroke %9.2f us  cKDTree.query_ball_point %9.2f us  ratio %.3g\n",
                  hit, hitQuery, hit / hitQuery);
    if (build > 0.0 && miss > missQuery)
      std::printf(
          "  cKDTree build of the %d nodes %.2f ms: as long as %.0f miss frames, repaid after %.0f frames\n", nodes,
          build, 1000.0 * build / miss, 1000.0 * build / (miss - missQuery));
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int status = BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv);
  g_preview.reset();
  g_erase.reset();
  return status;
}
