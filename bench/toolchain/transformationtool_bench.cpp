// The transformation tool's surface touch test over 200 surfaces of 10,000
// triangles each (a sphere apiece, placed apart in one surface set), a
// pointer tip per round, against the same two collider questions asked
// directly with the tips already in each surface's coordinates
// (IntersectRayCountDistinct along +x, then IntersectSphere of 0.05): the
// ratio is what the set's matrices and their inverses add.
//
// And one frame of a two-hand grab in surfaces-only mode (both hands'
// TransformationTool::Update, as the toolchain runs them) over a surface
// set of those 200 surfaces, the hands' line turning and stretching from
// frame to frame, against the same glm products (tips into the set's
// coordinates, the half turn, the scale, the new transform and its check)
// and the same MeshSet::SetTransform, UpdateCutPlanes and
// MarkTransformChanged calls for both hands in a loop. A tool needs its
// icons: run under xvfb-run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "benchratio.h"
#include "foundation/voxels/benchglresources.h"
#include "foundation/voxels/octree/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "projects/voxelprojecttestaccess.h"
#include "support/benchsetup.h"
#include "support/sessioncore.h"
#include "support/testcontrollers.h"
#include "support/testtools.h"
#include "toolchain/components/transformationtool/transformationtool.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "toolchain/toolfactory/toolfactory.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "toolchain/components/transformationtool/surfacetouch.h"
#include "vfframework/vfmeshcollider.h"

namespace {

// These counts fix the workload. A sphere has 51 rows of 100 vertices, 5,100 in all, and the 200
// surfaces stand in 10 rows of 20. The 10,000 triangles include the ones without area at the top
// pole, where all 100 vertices of row 0 fall on (0, 0, 1).
constexpr int k_surfaces = 200;
constexpr int k_rings = 50;
constexpr int k_segments = 100;  // 2 · 50 · 100 = 10,000 triangles
constexpr int k_tips = 64;

std::shared_ptr<SurfaceMesh> Sphere(int index) {
  auto mesh = std::make_shared<SurfaceMesh>("sphere" + std::to_string(index));
  std::vector<float> vertices;
  // Runs to k_rings inclusive, because 50 bands of triangles need 51 rows of vertices. A row holds
  // no second vertex at the seam; the indices wrap there instead.
  for (int r = 0; r <= k_rings; ++r) {
    const float theta = 3.14159265f * static_cast<float>(r) / k_rings;
    for (int s = 0; s < k_segments; ++s) {
      const float phi = 6.2831853f * static_cast<float>(s) / k_segments;
      vertices.insert(vertices.end(), {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi),
                                       std::cos(theta), 0.0f});
    }
  }
  std::vector<std::uint32_t> indices;
  for (int r = 0; r < k_rings; ++r) {
    for (int s = 0; s < k_segments; ++s) {
      const auto a = static_cast<std::uint32_t>(r * k_segments + s);
      // The modulo closes the seam: for r = 2 and s = 99, a is 299, b wraps to 200, c is 399 and d
      // is 300. Both triangles of a cell run counter-clockwise seen from outside.
      const auto b = static_cast<std::uint32_t>(r * k_segments + (s + 1) % k_segments);
      const auto c = a + k_segments;
      const auto d = b + k_segments;
      indices.insert(indices.end(), {a, c, b, b, c, d});
    }
  }
  mesh->SetVertices(std::move(vertices), 4);
  mesh->SetIndices32(std::move(indices));
  mesh->SetBoundingBox(glm::vec3(-1.0f), glm::vec3(1.0f));
  mesh->BuildCollider(false);
  // Unit spheres placed 3 apart leave a gap of 1, so no two overlap. Index 25, for example, lands
  // at (15, 3, 0).
  mesh->SetTransform(glm::translate(glm::mat4(1.0f), glm::vec3(3.0f * (index % 20), 3.0f * (index / 20), 0.0f)));
  return mesh;
}

struct Scene {
  Scene() : meshes(std::make_shared<MeshSet>(nullptr, false)) {
    // Applied from right to left: shrink to a hundredth, turn, then move. The matrix takes set
    // coordinates to the room, and the tips below go through the same one so that they land among
    // the surfaces.
    const glm::mat4 placement = glm::translate(glm::mat4(1.0f), glm::vec3(0.2f, 0.9f, 1.1f)) *
                                glm::rotate(glm::mat4(1.0f), 0.7f, glm::normalize(glm::vec3(0.3f, -0.5f, 0.8f))) *
                                glm::scale(glm::mat4(1.0f), glm::vec3(0.01f));
    meshes->SetStandaloneProject(nullptr, placement, 0.01f);
    for (int i = 0; i < k_surfaces; ++i) meshes->AddMesh(Sphere(i));
    meshes->Update(nullptr, glm::vec3(0.0f), 0.0f);
    surfaces = meshes->GetMeshes();
    // The constant seed repeats the same tips on every run of one build, so timings stay
    // comparable between runs.
    std::mt19937 random(231);
    std::uniform_real_distribution<float> coordinate(-1.0f, 60.0f);
    for (int t = 0; t < k_tips; ++t) {
      // In set coordinates x covers -1 to 60, y -0.2 to 12 and z -0.03 to 1.8. The tips therefore
      // stay near the first five rows of spheres, and since a sphere ends at z = 1, some tips can
      // fall inside one and others clear of all of them.
      const glm::vec3 setPoint(coordinate(random), coordinate(random) * 0.2f, coordinate(random) * 0.03f);
      tips.push_back(glm::vec3(placement * glm::vec4(setPoint, 1.0f)));
    }
    // Does the matrix work of the direct peer ahead of time: one inverse per surface, then all 64
    // tips through it. The result is indexed [surface][tip], in the order of surfaces, which
    // BM_ColliderCallsDirect relies on.
    for (const auto& surface : surfaces) {
      const glm::mat4 inverse = glm::inverse(meshes->GetMeshWorldMatrix(surface));
      std::vector<glm::vec3> local;
      for (const glm::vec3& tip : tips) local.push_back(glm::vec3(inverse * glm::vec4(tip, 1.0f)));
      localTips.push_back(std::move(local));
    }
  }
  std::shared_ptr<MeshSet> meshes;
  std::vector<std::shared_ptr<SurfaceMesh>> surfaces;
  std::vector<glm::vec3> tips;
  std::vector<std::vector<glm::vec3>> localTips;
};

// Built on the first call, which both touch benchmarks make before their timed loop, so the
// building is not measured and both work on the same surfaces and tips.
Scene& TheScene() {
  static Scene scene;
  return scene;
}

// One iteration asks one tip of all 200 surfaces; the tips repeat after 64 iterations. The
// room-space tip goes in as it is, which leaves the conversion to each surface's coordinates
// inside the measured call.
void BM_TouchTestOver200Surfaces(benchmark::State& state) {
  Scene& scene = TheScene();
  int round = 0;
  for (auto _ : state) {
    const glm::vec3& tip = scene.tips[static_cast<std::size_t>(round++ % k_tips)];
    int touched = 0;
    for (const auto& surface : scene.surfaces) touched += SurfaceTouch::Touches(*scene.meshes, surface, tip) ? 1 : 0;
    benchmark::DoNotOptimize(touched);
  }
}
BENCHMARK(BM_TouchTestOver200Surfaces)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_ColliderCallsDirect(benchmark::State& state) {
  Scene& scene = TheScene();
  int round = 0;
  for (auto _ : state) {
    const auto t = static_cast<std::size_t>(round++ % k_tips);
    int touched = 0;
    for (std::size_t s = 0; s < scene.surfaces.size(); ++s) {
      const VF::MeshCollider* collider = scene.surfaces[s]->GetCollider();
      const glm::vec3& local = scene.localTips[s][t];
      // Both outputs are reset for each surface so that no result carries over from the one
      // before.
      float distance = MeshSet::k_noHit;
      int crossings = 0;
      // Parity decides the inside test: a ray from the centre of a sphere leaves it through one
      // crossing, which is odd, while one that starts outside and passes through has two.
      const bool inside = collider->IntersectRayCountDistinct(local, glm::vec3(1.0f, 0.0f, 0.0f), 1e-5f, distance,
                                                              crossings) &&
                          crossings % 2 == 1;
      // The condition groups as (inside || sphere hit) ? 1 : 0, so a surface counts once at most,
      // and the sphere question is put only when the tip is not inside.
      touched += inside || collider->IntersectSphere(local, SurfaceTouch::k_radius) ? 1 : 0;
    }
    benchmark::DoNotOptimize(touched);
  }
}
BENCHMARK(BM_ColliderCallsDirect)->Unit(benchmark::kMillisecond)->Repetitions(5);

constexpr int k_poses = 64;
using IController = VF::VR::IController;

// Both hands holding the transformation tool over a project in
// surfaces-only mode whose set holds the 200 surfaces.
struct TwoHandRig {
  // Any failure leaves a text in error and the rig half built, with the tool pointers possibly
  // null. Callers must check error before they call ThroughTool or Direct.
  TwoHandRig() {
    if (!BenchSupport::PrepareGlResources(error)) return;
    BenchSupport::StdoutSilenced quiet;
    core.AddKeyFrames();
    core.AddGeometrySync(false);
    project = std::make_unique<VoxelProject>(&core);
    project->GetTransformation()->SetBoundingBox(glm::vec3(-32.0f), glm::vec3(32.0f));
    meshes = std::make_shared<MeshSet>(&core, false);
    VoxelProjectTestAccess(*project).SetMeshSet(meshes);
    for (int i = 0; i < k_surfaces; ++i) meshes->AddMesh(Sphere(i));
    project->SetMoveMeshOnly(true);
    core.SetCurrentProject(project.get());
    toolchain = std::make_shared<Toolchain>(&core);
    toolchain->GetToolFactory() = ToolFactory(&core);
    toolchain->GetToolFactory().LoadToolsFromText(
        toolchain,
        "<tools><tool name=\"transformTool\" icon=\"\" displayName=\"Transform\" order=\"0\">"
        "<component class=\"DefaultToolDevices\" inputmode=\"always\" priority=\"0\"/>"
        "<component class=\"TransformationTool\" inputmode=\"queue\" priority=\"100\"/></tool></tools>",
        "two-hand catalogue");
    right->SetRightHand(true);
    left->SetRightHand(false);
    toolchain->SetControllers({left, right}, left, right);
    toolchain->SetRightTool("transformTool");
    toolchain->SetLeftTool("transformTool");
    // The component pointers kept below outlive these local shared pointers, so they depend on the
    // toolchain holding on to both tools.
    const std::shared_ptr<Tool> rightTool = toolchain->GetActiveTool(right);
    const std::shared_ptr<Tool> leftTool = toolchain->GetActiveTool(left);
    rightLogic = rightTool ? rightTool->GetComponent<TransformationTool>() : nullptr;
    leftLogic = leftTool ? leftTool->GetComponent<TransformationTool>() : nullptr;
    // The two hands need separate components: with a shared one, ThroughTool would update the same
    // logic twice instead of running two hands.
    if (rightLogic == nullptr || leftLogic == nullptr || rightLogic == leftLogic) {
      error = "no transformation tool in both hands";
      return;
    }
    // The hands must be posed before the presses, because the grab and startDistance both take
    // pose 0 as their start.
    Pose(0);
    for (const auto& [logic, mine, other] : {std::tuple{rightLogic, right, left}, std::tuple{leftLogic, left, right}}) {
      mine->SetButton(IController::Trigger, IController::k_pressed);
      logic->OnPress(mine, other, IController::Trigger);
    }
    // Direct computes from the startMain values of the shared state, so it matches the tool only
    // when both hands are in the k_main state.
    if (rightLogic->GetGrabState() != TransformationTool::k_main ||
        leftLogic->GetGrabState() != TransformationTool::k_main) {
      error = "the hands do not both hold the surface set";
      return;
    }
    const ITransformation& t = *project->GetTransformation();
    // Measured between the controllers, not the pointer tips, and in set coordinates, exactly as
    // Direct measures c1 and c2. The scale at pose 0 is therefore 1.
    startDistance = glm::distance(SetSpace(t, World(right->GetPosition())), SetSpace(t, World(left->GetPosition())));
    // The peer computes what the tool applies.
    for (int pose : {5, 17}) {
      // The tool runs first and Direct then overwrites its transform. That works because Direct
      // builds on the stored startMain and not on the current transform. The tolerance grows with
      // the entry: 0.0001 around 0, 0.0011 around 10.
      Pose(pose);
      ThroughTool();
      const glm::mat4 tool = meshes->GetTransform();
      Direct();
      const glm::mat4 peer = meshes->GetTransform();
      for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
          if (std::fabs(tool[c][r] - peer[c][r]) > 1e-4f * (1.0f + std::fabs(peer[c][r])))
            error = "the peer's transform differs from the tool's at pose " + std::to_string(pose);
    }
  }
  glm::vec3 World(const glm::vec3& tracking) const { return core.GetVRWorldTransform()->TransformPoint(tracking); }
  // The w of 1 makes the project's translation count, as a position needs.
  static glm::vec3 SetSpace(const ITransformation& t, const glm::vec3& room) {
    return glm::vec3(t.GetInverseMatrix() * glm::vec4(room, 1.0f));
  }
  // Pose k of the hands: their line turned and stretched about a centre.
  void Pose(int k) {
    // Pose 0 puts the right hand at (0.2, 1.1, -0.3) and the left at (0, 1.1, -0.3). Pose 10 has
    // an angle of 0.2 and a half length factor of 0.12. Pose 64 starts over at pose 0, so any
    // frame number from 0 up will do.
    const float angle = 0.02f * static_cast<float>(k % k_poses);
    const float half = 0.1f + 0.002f * static_cast<float>(k % k_poses);
    const glm::vec3 centre(0.1f, 1.1f, -0.3f);
    const glm::vec3 offset = half * glm::vec3(std::cos(angle), std::sin(angle) * 0.3f, std::sin(angle));
    right->SetPosition(centre + offset);
    left->SetPosition(centre - offset);
    right->SetOrientation(glm::mat4(1.0f));
    left->SetOrientation(glm::mat4(1.0f));
  }
  void ThroughTool() {
    // Emptied on each frame so that queued geometry does not pile up over the iterations. Direct
    // does the same, which puts this cost on both sides.
    core.GetGeometryRenderer()->Clear(false);
    rightLogic->Update(1.0f / 90.0f);
    leftLogic->Update(1.0f / 90.0f);
  }
  // Both hands' products and mesh-set calls, as the tool makes them.
  void Direct() {
    core.GetGeometryRenderer()->Clear(false);
    const TransformationTool::Shared& s = TransformationTool::SharedState();
    const ITransformation& t = *project->GetTransformation();
    // Only c1 and c2 swap between the passes, and their distance stays the same, so both passes
    // reach the same transform. The work is repeated because each hand's Update is matched by one
    // pass.
    for (int hand = 0; hand < 2; ++hand) {
      const glm::vec3 a = SetSpace(t, rightLogic->GetPointerTip(right));
      const glm::vec3 b = SetSpace(t, rightLogic->GetPointerTip(left));
      // A difference of two points is a direction, so w is 0 and the translation of
      // startMainInverse drops out.
      const glm::vec3 d1(s.startMainInverse * glm::vec4(a - b, 0.0f));
      // The sum of two points carries w = 2, and halving afterwards gives the midpoint with w = 1:
      // x values of 1 and 3 become 4 with w = 2, then 2 with w = 1.
      const glm::vec3 m1 = 0.5f * glm::vec3(s.startMainInverse * glm::vec4(a + b, 2.0f));
      const glm::vec3& d0 = s.twoHandDirectionMain;
      glm::quat q(1.0f + glm::dot(d0, d1), glm::cross(d0, d1));
      q = q / glm::length(q);
      // Interpolating halfway from the identity keeps the axis of q and halves its angle: 0.4
      // radians become 0.2. This needs q at unit length, hence the division before it.
      const glm::quat halfTurn = glm::slerp(glm::quat(1.0f, 0.0f, 0.0f, 0.0f), q, 0.5f);
      const glm::vec3 c1 = SetSpace(t, World(hand == 0 ? right->GetPosition() : left->GetPosition()));
      const glm::vec3 c2 = SetSpace(t, World(hand == 0 ? left->GetPosition() : right->GetPosition()));
      const float scale = glm::distance(c1, c2) / startDistance;
      // Read from right to left: the starting midpoint moves to the origin, so that scale and turn
      // happen about it, then goes to the current midpoint m1, and startMain comes last. With m1
      // at the starting midpoint, no turn and a scale of 1, n equals startMain.
      const glm::mat4 n = s.startMain * glm::translate(glm::mat4(1.0f), m1) * glm::mat4_cast(halfTurn) *
                          glm::scale(glm::mat4(1.0f), glm::vec3(scale)) *
                          glm::translate(glm::mat4(1.0f), -s.twoHandMidpointMain);
      const glm::mat4 inverse = glm::inverse(n);
      // Both tests are needed: a scale of 0 has a finite determinant of 0, and only the inverse
      // shows it as not finite. A rejected pass keeps the previous transform.
      if (!std::isfinite(glm::determinant(glm::mat3(n))) || !std::isfinite(inverse[3][3])) continue;
      meshes->SetTransform(n);
      meshes->UpdateCutPlanes();
      meshes->MarkTransformChanged();
    }
  }

  std::string error;
  // Members go in reverse order, so the toolchain, mesh set and project are destroyed before the
  // core whose address they were given.
  TestSupport::SessionCore core;
  std::unique_ptr<VoxelProject> project;
  std::shared_ptr<MeshSet> meshes;
  std::shared_ptr<Toolchain> toolchain;
  std::shared_ptr<TestSupport::TestController> left = TestSupport::MakeTestController("left");
  std::shared_ptr<TestSupport::TestController> right = TestSupport::MakeTestController("right");
  TransformationTool* rightLogic = nullptr;
  TransformationTool* leftLogic = nullptr;
  float startDistance = 1.0f;
};

// Held in a pointer rather than a function static so that main can destroy the rig before it
// returns.
std::unique_ptr<TwoHandRig> g_twoHands;

TwoHandRig& TwoHands() {
  if (g_twoHands == nullptr) g_twoHands = std::make_unique<TwoHandRig>();
  return *g_twoHands;
}

void BM_TwoHandSurfacesFrameThroughTool(benchmark::State& state) {
  TwoHandRig& rig = TwoHands();
  if (!rig.error.empty()) {
    state.SkipWithError(rig.error.c_str());
    return;
  }
  BenchSupport::StdoutSilenced quiet;
  int frame = 0;
  for (auto _ : state) {
    // Posing is inside the timed loop here and in the direct benchmark, and both start from pose
    // 0, so the two sides step through the same motion.
    rig.Pose(frame++);
    rig.ThroughTool();
  }
}
BENCHMARK(BM_TwoHandSurfacesFrameThroughTool)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_TwoHandSurfacesFrameDirect(benchmark::State& state) {
  TwoHandRig& rig = TwoHands();
  if (!rig.error.empty()) {
    state.SkipWithError(rig.error.c_str());
    return;
  }
  int frame = 0;
  for (auto _ : state) {
    rig.Pose(frame++);
    rig.Direct();
  }
}
BENCHMARK(BM_TwoHandSurfacesFrameDirect)->Unit(benchmark::kMillisecond)->Repetitions(5);

class Reporter : public BenchSupport::RealTimeReporter {
 public:
  // The names must match the registered functions, the tool's benchmark first and its peer second.
  // The factor 1000.0 below belongs to the kMillisecond unit of the frame benchmarks: a median of
  // 0.012 prints as 12.00 us.
  void PrintRatios() const {
    PrintPairRatios({{"BM_TouchTestOver200Surfaces", "BM_ColliderCallsDirect"},
                     {"BM_TwoHandSurfacesFrameThroughTool", "BM_TwoHandSurfacesFrameDirect"}},
                    34, 29);
    // A frame takes microseconds: the medians once more in that unit.
    std::printf("  two-hand frame: tool %.2f us, peer %.2f us\n",
                1000.0 * MedianTime("BM_TwoHandSurfacesFrameThroughTool"),
                1000.0 * MedianTime("BM_TwoHandSurfacesFrameDirect"));
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int status = BenchSupport::RunAndPrintRatios<Reporter>(argc, argv);
  // Takes the rig and its core down while main still runs, not during static destruction. If no
  // two-hand benchmark ran, the pointer is null and nothing happens.
  g_twoHands.reset();
  return status;
}
