// What a voxel project's shared settings cost, in a full Core with a
// project of the shipped scheme file's renders:
//
// - BM_ReceiveUnchanged: ReceiveSharedProjectSettings on a world state that
//   holds exactly the project's own settings (nothing to apply: the planes
//   are placed again and the current render's settings compared), against
//   BM_SerializeCompact, the current render's Serialize and its compact
//   JSON text alone: the ratio says how much more than that comparison text
//   the receiver costs each frame the session's settings are pending.
// - BM_SaveShaderSettings: SaveShaderSettings of the current preset (the
//   library entry has its thumbnail, so no capture is set up), against
//   BM_SamePuts, the very keys and values it writes put one by one through
//   ProjectIO::DBAccessor: the ratio is what building them costs on top of
//   the store's own writes.
//
// Run under xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <json/writer.h>

#include "benchratio.h"
#include "core/core.h"
#include "projects/voxelproject/voxelproject.h"
#include "datalibraries/volumelibrary.h"
#include "foundation/voxels/settledvolumeview.h"
#include "multiplayer/multiplayerclient.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/dbiterator.h"
#include "projects/voxelprojecttestaccess.h"
#include "statesync/worldstate.h"
#include "support/testfiles.h"
#include "vfframework/vfgui/vfguiloader.h"

namespace {

std::string Compact(const Json::Value& value) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, value);
}

// A full Core and one project of one empty 4^3 frame with the render
// schemes, its world state holding the project's own settings.
class SettingsScene {
 public:
  bool Make(std::string& error) {
    if (!BenchSupport::PrepareVolumeResources(error)) return false;
    GUILoader::GetInstance().SetGUIDirectory("Menus/");
    // The Core's volume library keeps its index in the home folder: a
    // bench's own, never the user's.
    setenv("VOXMIRA_HOME_ROOT", (m_dir.Path() / "home").c_str(), 1);
    m_core = std::make_unique<Core>(glm::ivec2(72, 72), /*fullInit=*/true);
    m_core->GetWorldState()->Reset();
    m_file = VoxelProjectTesting::FramesProject(m_dir.Path(), 1);
    m_project = std::make_unique<VoxelProject>(m_core.get());
    VoxelProjectTestAccess access(*m_project);
    access.OpenWithStandIns(m_file);
    access.SetCurrentExperiment("default");
    access.SetPathToProjectFile(VF::Path((m_dir.Path() / "frames.vxg").string()));
    VolumeLibrary::LibraryEntry entry;
    entry.name = "frames";
    entry.thumbnail = "iVBORw0KGgo=";
    m_core->GetVolumeLibrary()->PutEntry(entry, "", false);
    m_project->SetCutPlaneObject(glm::vec4(0.0f, 0.0f, 1.0f, -0.25f));

    RenderSchemes* schemes = m_project->GetRenderSchemes();
    RenderSchemes::Render* render = schemes->GetCurrentRender();
    if (render == nullptr) {
      error = "the project has no current render";
      return false;
    }
    StateSync::WorldState& record = *m_core->GetWorldState();
    const std::vector<glm::vec4> planes = m_project->GetPlaneList();
    for (std::size_t i = 0; i < planes.size() && i < 10; ++i) record.SetCutplane(static_cast<int>(i), planes[i]);
    record.SetShaderRenderID(schemes->GetCurrentRenderID());
    record.SetShaderVariant(render->GetActiveVariant());
    StateSync::StateBuffer& buffer = record.GetStateBuffer();
    buffer.Set(StateSync::StateBuffer::k_shaderUniformsSection, std::string(Compact(render->Serialize())));
    record.SetColorMatrix(glm::ivec4(m_project->GetColorIdForChannel(0), m_project->GetColorIdForChannel(1),
                                    m_project->GetColorIdForChannel(2), m_project->GetColorIdForChannel(3)));
    buffer.Set(StateSync::StateBuffer::k_paletteHashSection, std::string(schemes->GetCurrentPaletteID()));
    buffer.Set(StateSync::StateBuffer::k_transferFunctionColorsSection, schemes->GetTransferFunction()->GetColors());
    buffer.Set(StateSync::StateBuffer::k_transferFunctionOpacitySection,
               schemes->GetTransferFunction()->GetOpacities());
    return true;
  }
  ~SettingsScene() {
    m_project.reset();
    m_core.reset();
    m_file.Close();
  }
  VoxelProject& Project() { return *m_project; }
  ProjectIO::Project& File() { return m_file; }

 private:
  TestSupport::TempDir m_dir;
  ProjectIO::Project m_file;
  std::unique_ptr<Core> m_core;
  std::unique_ptr<VoxelProject> m_project;
};

SettingsScene* Scene(benchmark::State& state) {
  static std::unique_ptr<SettingsScene> scene;
  static std::string error;
  if (!scene && error.empty()) {
    scene = std::make_unique<SettingsScene>();
    if (!scene->Make(error)) scene.reset();
  }
  if (!scene) state.SkipWithError(error.c_str());
  return scene.get();
}

void BM_ReceiveUnchanged(benchmark::State& state) {
  SettingsScene* scene = Scene(state);
  if (scene == nullptr) return;
  VoxelProject& project = scene->Project();
  const std::vector<glm::vec4> before = project.GetPlaneList();
  for (auto _ : state) project.ReceiveSharedProjectSettings();
  if (project.GetPlaneList() != before) state.SkipWithError("the unchanged state changed the planes");
}

void BM_SerializeCompact(benchmark::State& state) {
  SettingsScene* scene = Scene(state);
  if (scene == nullptr) return;
  RenderSchemes::Render* render = scene->Project().GetRenderSchemes()->GetCurrentRender();
  for (auto _ : state) benchmark::DoNotOptimize(Compact(render->Serialize()));
}

void BM_SaveShaderSettings(benchmark::State& state) {
  SettingsScene* scene = Scene(state);
  if (scene == nullptr) return;
  for (auto _ : state) scene->Project().SaveShaderSettings();
}

// Every key and value SaveShaderSettings writes, read back from the store.
std::vector<std::pair<std::string, std::string>> SavedRecords(SettingsScene& scene) {
  scene.Project().SaveShaderSettings();
  ProjectIO::DBAccessor database = scene.File().GetDBAccessor();
  std::vector<std::pair<std::string, std::string>> records;
  std::vector<std::string> keys;
  for (ProjectIO::DBIterator it(database, "default::"); it.IsValid(); it.Next()) keys.push_back(it.GetKey());
  for (const std::string& key : keys) {
    std::string value;
    if (database.GetRaw(key, value)) records.emplace_back(key, value);
  }
  return records;
}

void BM_SamePuts(benchmark::State& state) {
  SettingsScene* scene = Scene(state);
  if (scene == nullptr) return;
  const std::vector<std::pair<std::string, std::string>> records = SavedRecords(*scene);
  ProjectIO::DBAccessor database = scene->File().GetDBAccessor();
  for (auto _ : state)
    for (const auto& [key, value] : records) database.PutRaw(key, value);
  state.counters["records"] = static_cast<double>(records.size());
}

BENCHMARK(BM_ReceiveUnchanged)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_SerializeCompact)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_SaveShaderSettings)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_SamePuts)->Unit(benchmark::kMicrosecond)->Repetitions(5);

class SettingsReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double receive = MedianTime("BM_ReceiveUnchanged");
    const double compact = MedianTime("BM_SerializeCompact");
    const double save = MedianTime("BM_SaveShaderSettings");
    const double puts = MedianTime("BM_SamePuts");
    if (receive > 0 && compact > 0)
      std::printf("ratio ReceiveSharedProjectSettings (unchanged state) / Serialize + compact JSON: %.2f\n",
                  receive / compact);
    if (save > 0 && puts > 0)
      std::printf("ratio SaveShaderSettings / the same puts through DBAccessor: %.2f\n", save / puts);
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<SettingsReporter>(argc, argv); }
