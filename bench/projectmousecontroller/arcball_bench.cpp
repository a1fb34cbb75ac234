// What a middle drag costs per cursor move: BM_ArcballMove, the mouse
// controller's move handler during a drag (the cursor onto the virtual
// sphere, the turn from the previous point through the inverse projection
// and the inverse of view x model, the project's Rotate and its dirty
// flag), against BM_PrecomputedRotate, the same number of
// ITransformation::Rotate calls with the turns worked out beforehand. The
// ratio is what the arcball's own arithmetic adds to turning the project.
// Both run over 10,000 cursor positions on a circle in a 1200 x 800 window.
//
// A session Core: no window or OpenGL context is needed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "benchratio.h"
#include "foundation/voxels/octree/itransformation.h"
#include "projectmousecontroller/projectmousecontroller.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/sessioncore.h"
#include "vfframework/vfcamera.h"

namespace {

constexpr int k_moves = 10000;
constexpr int k_width = 1200;
constexpr int k_height = 800;

struct DragScene {
  DragScene() : project(nullptr), controller(core.GetCamera()) {
    VF::Camera* camera = core.GetCamera();
    camera->SetFieldOfView(60.0f, static_cast<float>(k_width) / k_height);
    camera->SetClipPlanes(0.07f, 100.0f);
    camera->SetUp({0.0f, 0.0f, 1.0f});
    camera->SetEye({0.3f, -2.5f, 0.6f});
    camera->LookAt({0.0f, 0.0f, 0.2f});
    camera->Update();
    core.SetProject(&project);
    ITransformation* pose = project.GetTransformation();
    pose->SetPosition({0.1f, 0.25f, 0.4f});
    pose->SetScale(0.5f);
    pose->SetVoxelScale({1.0f, 1.0f, 2.5f});
    controller.SetCore(&core);
    for (int i = 0; i < k_moves; ++i) {
      const double t = 2.0 * 3.14159265358979 * i / 600.0;
      cursor.push_back({static_cast<float>(600 + 250 * std::cos(t)), static_cast<float>(400 + 250 * std::sin(t))});
    }
    // The turns between the same cursor positions, for the peer.
    const glm::mat4 corrected = pose->GetCorrectedTransform();
    for (int i = 0; i < k_moves; ++i) {
      const glm::vec2 a = cursor[static_cast<std::size_t>(i)];
      const glm::vec2 b = cursor[static_cast<std::size_t>((i + 1) % k_moves)];
      turns.push_back(ProjectMouseController::ArcballRotation(
          ProjectMouseController::SpherePoint(a.x, a.y, k_width, k_height),
          ProjectMouseController::SpherePoint(b.x, b.y, k_width, k_height), camera->GetProjection(),
          camera->GetView(), corrected));
    }
  }
  ~DragScene() { core.SetProject(nullptr); }

  TestSupport::SessionCore core;
  VoxelProject project;
  ProjectMouseController controller;
  std::vector<glm::vec2> cursor;
  std::vector<glm::mat4> turns;
};

DragScene& Scene() {
  static DragScene scene;
  return scene;
}

void BM_ArcballMove(benchmark::State& state) {
  DragScene& scene = Scene();
  VF::BasicEvents::OnMouseButtonEvent press;
  press.button = 2;
  press.action = 1;
  scene.controller.OnEvent(press);
  VF::BasicEvents::OnMouseMoveEvent move;
  move.width = k_width;
  move.height = k_height;
  std::size_t i = 0;
  for (auto _ : state) {
    move.x = scene.cursor[i].x;
    move.y = scene.cursor[i].y;
    scene.controller.OnEvent(move);
    i = i + 1 == scene.cursor.size() ? 0 : i + 1;
  }
  VF::BasicEvents::OnMouseButtonEvent release = press;
  release.action = 2;
  scene.controller.OnEvent(release);
  if (!scene.project.GetIsTransformationDirty()) state.SkipWithError("the drag turned nothing");
  scene.project.GetTransformation()->SetRotation(glm::mat4(1.0f));
}

void BM_PrecomputedRotate(benchmark::State& state) {
  DragScene& scene = Scene();
  ITransformation* pose = scene.project.GetTransformation();
  std::size_t i = 0;
  for (auto _ : state) {
    pose->Rotate(scene.turns[i]);
    scene.project.SetIsTransformationDirty(true);
    i = i + 1 == scene.turns.size() ? 0 : i + 1;
  }
  pose->SetRotation(glm::mat4(1.0f));
}

BENCHMARK(BM_ArcballMove)->Unit(benchmark::kNanosecond)->Iterations(k_moves)->Repetitions(9);
BENCHMARK(BM_PrecomputedRotate)->Unit(benchmark::kNanosecond)->Iterations(k_moves)->Repetitions(9);

class ArcballReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double arcball = MedianTime("BM_ArcballMove");
    const double rotate = MedianTime("BM_PrecomputedRotate");
    if (arcball > 0 && rotate > 0)
      std::printf("ratio 10,000 arcball moves / 10,000 Rotate calls with precomputed turns: %.2f\n", arcball / rotate);
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<ArcballReporter>(argc, argv); }
