// The mesh mover's drag frame against its peer in the same run, on a
// session Core over a blank 64^3 project with one surface selected and a
// drag under way:
// - BM_DragFrame: MeshMover::Update of a right-hand tool, the controller
//   cycling through 1,000 poses: the pose taken into the project, the
//   target, the surface's transform, its 64-byte record written to the
//   project's LevelDB store and the update item for the room.
// - Its peer, timed by menustates/scripts/save_settings_peer.py: plyvel
//   putting the same 64-byte record under the same key alone.
// Before timing, a frame is checked to move the surface and store its
// transform. Prints the median and the ratio (the frame over the put).
// Needs a GL context (xvfb-run) and the build's data.vf.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>

#include "benchratio.h"
#include "blankproject.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/meshsetsurfaces.h"
#include "foundation/meshset/surfacemesh.h"
#include "platform/knownfolders.h"
#include "projectfileio/metarecords.h"
#include "support/peerscript.h"
#include "support/testcontrollers.h"
#include "support/testfiles.h"
#include "toolchain/components/meshselectortool/meshmover.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"

namespace {

constexpr int k_frames = 1000;
constexpr int k_peerRuns = 2000;
constexpr const char* k_surface = "skull.obj";

struct Scene {
  TestSupport::TempDir dir;
  std::unique_ptr<TestSupport::SessionCore> core;
  std::unique_ptr<VoxelProject> project;
  std::shared_ptr<Toolchain> toolchain;
  std::unique_ptr<Tool> tool;
  std::shared_ptr<TestSupport::TestController> controller = TestSupport::MakeTestController("right");
  MeshMover* mover = nullptr;
  std::shared_ptr<SurfaceMesh> surface;
  std::vector<glm::vec3> positions;
  int frame = 0;
  bool ready = false;

  void Frame() {
    controller->SetPosition(positions[static_cast<std::size_t>(frame)]);
    frame = (frame + 1) % k_frames;
    mover->Update(0.011f);
  }
};

Scene& Get() {
  static Scene* scene = new Scene();
  Scene& s = *scene;
  if (s.ready) return s;
  setenv(Platform::k_homeRootVariable, s.dir.Path().c_str(), 1);
  if (!BenchSupport::StartRoomResources()) return s;
  s.core = std::make_unique<TestSupport::SessionCore>();
  s.core->AddProjectManagers();
  s.core->AddGeometrySync(false);
  s.project = BenchSupport::OpenBlankProject(*s.core, s.dir / "project", 32, 1);
  if (s.project == nullptr) return s;
  s.core->SetProject(s.project.get());
  MeshSet* meshes = s.project->GetMeshSetPtr().get();
  MeshManager* manager = s.project->GetMeshManager();
  if (meshes == nullptr || manager == nullptr) return s;
  s.surface = MeshSetTests::Square(k_surface);
  meshes->AddMesh(s.surface);
  manager->SelectMesh(s.surface);
  for (int f = 0; f < k_frames; ++f) {
    const float a = 6.2831853f * static_cast<float>(f) / k_frames;
    s.positions.emplace_back(0.3f * std::cos(a), 1.2f + 0.1f * std::sin(3.0f * a), -0.4f + 0.3f * std::sin(a));
  }
  s.toolchain = std::make_shared<Toolchain>();
  s.tool = std::make_unique<Tool>(s.core.get(), "MeshSelectorTool");
  s.tool->rightHand = true;
  s.tool->toolchain = s.toolchain;
  s.tool->SetController(s.controller);
  s.mover = s.tool->CreateComponent<MeshMover>();
  s.controller->SetPosition(s.positions[0]);
  s.controller->SetButton(VF::VR::IController::Trigger, VF::VR::IController::k_pressed);
  s.mover->BeginGrab(s.controller);
  s.ready = s.mover->GetGrabMode() != 0;
  return s;
}

// A frame moves the surface and stores what it shows; empty when so.
std::string Check(Scene& s) {
  BenchSupport::StdoutSilenced quiet;
  s.frame = 1;
  s.Frame();
  s.Frame();
  const glm::mat4 shown = s.surface->GetTransform();
  if (shown == glm::mat4(1.0f)) return "the drag did not move the surface";
  MeshManager& manager = *s.project->GetMeshManager();
  const ProjectIO::DBAccessor db = manager.GetDBAccessor();
  const glm::mat4 stored =
      ProjectIO::ReadRecordOr<glm::mat4>(db, manager.Key(std::string("meshTransform::") + k_surface), glm::mat4(0.0f));
  if (stored != shown) return "the stored transform is not the surface's";
  return {};
}

void BM_DragFrame(benchmark::State& state) {
  Scene& s = Get();
  if (!s.ready) {
    state.SkipWithError("the scene did not start");
    return;
  }
  static const std::string problem = Check(s);
  if (!problem.empty()) {
    state.SkipWithError(problem.c_str());
    return;
  }
  BenchSupport::StdoutSilenced quiet;
  for (auto _ : state) s.Frame();
}

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double frame = MedianTime("BM_DragFrame");
    // The record one frame writes, put by plyvel alone.
    const TestSupport::TempDir peerDir;
    const std::string key = "default::meshTransform::" + std::string(k_surface);
    const glm::mat4 value = glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(0.1f, 0.2f, 0.3f)), 0.4f,
                                        glm::vec3(0.0f, 1.0f, 0.0f));
    const std::string bytes = ProjectIO::EncodeRecord(value);
    std::string line;
    static const char* const k_hex = "0123456789abcdef";
    for (const std::string& part : {key, std::string()}) {
      for (unsigned char c : part.empty() ? bytes : part) {
        line.push_back(k_hex[c >> 4]);
        line.push_back(k_hex[c & 15]);
      }
      if (!part.empty()) line.push_back('\t');
    }
    TestSupport::WriteFileBytes(peerDir / "records.txt", line + "\n");
    const double peer = BenchSupport::PeerMilliseconds(
        "menustates/scripts/save_settings_peer.py", TestSupport::ShellQuote((peerDir.Path() / "db").string()) + " " +
                                                        TestSupport::ShellQuote((peerDir.Path() / "records.txt").string()) +
                                                        " " + std::to_string(k_peerRuns));
    if (frame > 0.0 && peer > 0.0) {
      std::fprintf(stderr, "drag frame %.5f ms, plyvel putting its %zu-byte record %.5f ms, ratio %.3g\n", frame,
                   bytes.size(), peer, frame / peer);
    } else {
      std::fprintf(stderr, "drag frame %.5f ms; the plyvel peer or the frame failed\n", frame);
    }
    std::fflush(stderr);
  }
};

BENCHMARK(BM_DragFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
