// The head slab's frame step against the least it must do, in a full Core
// with a project of one empty 4^3 frame:
//
// - BM_HeadSlabUpdate: HeadSlabManager::Update on a turned and moved viewer
//   and a posed project (the two planes computed, handed to the project's
//   SetSlab, which places them on the driver and tells the session),
//   against
// - BM_CutPlanesDirectly: the same two planes set on the project's driver
//   through its own cut-plane calls, nothing computed or shared.
//
// Run under xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "benchratio.h"
#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/roimanager/headslabmanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/settledvolumeview.h"
#include "projects/voxelproject/voxelproject.h"
#include "projects/voxelprojecttestaccess.h"
#include "statesync/worldstate.h"
#include "support/testfiles.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

class SlabScene {
 public:
  bool Make(std::string& error) {
    if (!BenchSupport::PrepareVolumeResources(error)) return false;
    GUILoader::GetInstance().SetGUIDirectory("Menus/");
    setenv("VOXMIRA_HOME_ROOT", (m_dir.Path() / "home").c_str(), 1);
    m_core = std::make_unique<Core>(glm::ivec2(72, 72), /*fullInit=*/true);
    m_core->GetWorldState()->Reset();
    m_file = VoxelProjectTesting::FramesProject(m_dir.Path(), 1);
    m_project = std::make_unique<VoxelProject>(m_core.get());
    VoxelProjectTestAccess access(*m_project);
    access.OpenWithStandIns(m_file);
    access.SetCurrentExperiment("default");
    ITransformation* pose = m_project->GetTransformation();
    if (pose == nullptr) {
      error = "the project has no transformation";
      return false;
    }
    pose->SetPosition(glm::vec3(0.2f, 1.1f, -0.3f));
    pose->SetScale(0.7f);
    m_world.SetTranslation(glm::vec3(0.5f, -0.2f, 0.1f));
    m_world.SetRotation(0.6f);
    m_world.SetMatrix(glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(0.1f, 1.6f, 0.4f)), 0.4f,
                                  glm::normalize(glm::vec3(0.3f, 1.0f, 0.2f))));
    m_world.SetEyePosition(glm::vec3(0.1f, 1.6f, 0.4f));
    ConfigManager::SetFloatVariable("slabWidthL", 0.1f);
    m_slab.SetEnabled(true);
    m_slab.Update(m_world, m_project.get());
    m_planes = m_project->GetOctree()->GetCutPlaneList();
    if (m_planes.size() < 2) {
      error = "the head slab placed no planes";
      return false;
    }
    return true;
  }
  ~SlabScene() {
    m_project.reset();
    m_core.reset();
    m_file.Close();
  }
  VoxelProject& Project() { return *m_project; }
  HeadSlabManager& Slab() { return m_slab; }
  VF::VRWorldTransform& World() { return m_world; }
  const std::vector<glm::vec4>& Planes() const { return m_planes; }

 private:
  TestSupport::TempDir m_dir;
  ProjectIO::Project m_file;
  std::unique_ptr<Core> m_core;
  std::unique_ptr<VoxelProject> m_project;
  VF::VRWorldTransform m_world;
  HeadSlabManager m_slab;
  std::vector<glm::vec4> m_planes;
};

// Released by main while the Core's own statics still live.
std::unique_ptr<SlabScene> scene;

SlabScene* Scene(benchmark::State& state) {
  static std::string error;
  if (!scene && error.empty()) {
    scene = std::make_unique<SlabScene>();
    if (!scene->Make(error)) scene.reset();
  }
  if (!scene) state.SkipWithError(error.c_str());
  return scene.get();
}

void BM_HeadSlabUpdate(benchmark::State& state) {
  SlabScene* scene = Scene(state);
  if (scene == nullptr) return;
  for (auto _ : state) scene->Slab().Update(scene->World(), &scene->Project());
  if (scene->Project().GetOctree()->GetCutPlaneList() != scene->Planes()) state.SkipWithError("other planes");
}

void BM_CutPlanesDirectly(benchmark::State& state) {
  SlabScene* scene = Scene(state);
  if (scene == nullptr) return;
  OctreeDriver& driver = *scene->Project().GetOctree();
  const glm::vec4 first = scene->Planes()[0];
  const glm::vec4 second = scene->Planes()[1];
  for (auto _ : state) {
    driver.ResetCutplane(false);
    driver.SetCutPlaneObject(first, false);
    driver.NextCutplane();
    driver.SetCutPlaneObject(second, false);
    driver.PreviousCutplane();
  }
  if (driver.GetCutPlaneList() != scene->Planes()) state.SkipWithError("other planes");
}

BENCHMARK(BM_HeadSlabUpdate)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_CutPlanesDirectly)->Unit(benchmark::kMicrosecond)->Repetitions(5);

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const { PrintPairRatios({{"BM_HeadSlabUpdate", "BM_CutPlanesDirectly"}}, 20, 20); }
};

}  // namespace

int main(int argc, char** argv) {
  const int status = BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv);
  scene.reset();
  return status;
}
