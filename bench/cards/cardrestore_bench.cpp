// What restoring a posed card adds to opening its project, in the same run:
// - BM_OpenProjectByPath: vxApplication::OpenProjectByPath of a converted
//   128³ UINT16 project (the session check skipped) and the frame-thread
//   job that opens it, as the next frame runs it.
// - BM_RestorePosedCard: CardManager::RestoreState of a card of the same
//   project with a pose, a time point and render settings, and its job:
//   the same opening, then the settings deserialised and shared, the viewer
//   turned and moved, the placements and the frustum applied.
// Closing the project between iterations is not timed. Prints the medians
// and the ratio (above 1: what the card's view costs on top of the
// opening). Needs a GL context and the build's data.vf: run under
// xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <glm/gtc/quaternion.hpp>
#include <json/json.h>

#include "benchratio.h"
#include "cards/cardmanager.h"
#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/voxels/benchglcontext.h"
#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "projectfileio/projectio.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/dataarchive.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/desktopvr.h"
#include "vrwidgets/vrselector.h"
#include "vxapplication/vxapplication.h"

namespace {

constexpr int k_side = 128;

// A 128³ UINT16 ramp written as conversion writes it; the project's path.
std::string WriteProject(const std::filesystem::path& parent) {
  std::filesystem::create_directories(parent);
  ProjectIO::Project file = ProjectIO::CreateProject(parent, "volume");
  file.SetUnpaddedImageDimensions(glm::ivec3(k_side));
  file.Init(ProjectIO::UINT16, ProjectIO::SingleChannel, glm::ivec3(k_side), 1, 0);
  Raster raster = Raster::ConstructEmpty(
      ProjectIO::DataTypeAndChannelToRasterType(ProjectIO::UINT16, ProjectIO::SingleChannel), glm::ivec3(k_side));
  auto* values = reinterpret_cast<std::uint16_t*>(raster.GetData());
  for (int i = 0; i < k_side * k_side * k_side; ++i) values[i] = static_cast<std::uint16_t>((i * 7) % 4000);
  MemoryReservation reservation = file.GetReserver().MakeReservation(raster.GetDataSize());
  if (!file.AddBlock(std::move(raster), 0, 0, std::move(reservation), true)) return {};
  file.FinilizeConversion();
  file.SetVoxelSize(glm::vec3(1.0f));
  file.SetProjectCreationTime();
  file.Close();
  return (parent / "volume").string();
}

struct Setup {
  vxApplication* app = nullptr;
  std::unique_ptr<TestSupport::TempDir> dir;
  std::string path;
  CardRecord card;
  std::string error;
};

Setup* TheSetup() {
  static Setup* setup = [] {
    auto* made = new Setup();
    made->dir = std::make_unique<TestSupport::TempDir>();
    // The volume library and the cards of this run stay in its own home.
    setenv("VOXMIRA_HOME_ROOT", (made->dir->Path() / "home").c_str(), 1);
    if (!BenchSupport::MakeGlContext() || !TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF)) {
      made->error = "no application (context or data.vf)";
      return made;
    }
    glfwSwapInterval(0);
    BenchSupport::StdoutSilenced quiet;
    ShaderManager::GetInstance().SetShaderFolder("shaders/");
    TextureManager::GetInstance().SetTextureDirectory("Textures/");
    ConfigManager::SetBoolVariable("MSAA", false);
    ConfigManager::SetBoolVariable("useMSAA", false);
    ConfigManager::SetBoolVariable("FXAA", false);
    made->app = new vxApplication();
    made->app->SetDPI(72, 72);
    made->app->SetHasGlfw(true);
    if (made->app->Init() != 0) {
      made->error = "the application did not start";
      return made;
    }
    static auto device = std::make_shared<NullVR>();
    device->Init(256, 256);
    made->app->GetCore()->GetVRSelector()->SetVR(device);
    made->app->SetScreenViewportSize({256, 256, 256, 256});
    made->path = WriteProject(made->dir->Path() / "project");
    if (made->path.empty() || !made->app->OpenProjectByPath(made->path, "", true)) {
      made->error = "the 128³ project was not written or not accepted";
      return made;
    }
    TaskManager::GetInstance()->ProcessCallbacks();
    Core* core = made->app->GetCore();
    const VoxelProject* project = BaseProject::ToVoxelProject(core->GetProject());
    if (project == nullptr) {
      made->error = "the 128³ project did not open";
      return made;
    }
    // The card: the project's own name and settings in another render,
    // a turned view and a placement of its own.
    CardRecord& card = made->card;
    card.m_projectName = project->GetProjectName();
    card.m_projectName_2 = "\n";
    card.m_hasPose = true;
    card.m_currentFrame = 0;
    card.m_user_position = glm::vec3(0.4f, -1.2f, 1.6f);
    card.m_user_rotation = glm::angleAxis(0.7f, glm::normalize(glm::vec3(0.1f, 0.3f, 1.0f)));
    card.m_scene_position = glm::vec3(0.2f, 1.5f, 1.0f);
    card.m_scene_rotation = glm::angleAxis(0.4f, glm::vec3(0.0f, 0.0f, 1.0f));
    card.m_scene_scale = glm::vec3(1.5f);
    RenderSchemes* schemes = project->GetRenderSchemes();
    if (schemes != nullptr && schemes->GetRenderCount() > 1)
      schemes->SetCurrentRenderID(schemes->GetCurrentRenderID() == 0 ? 1 : 0);
    std::ostringstream settings;
    if (schemes != nullptr) settings << schemes->Serialize();
    card.m_shaderSettings = settings.str();
    made->app->CloseOpenedProject();
    return made;
  }();
  return setup;
}

// One opening (by path or by card) and the frame job that does it.
template <typename Open>
void Run(benchmark::State& state, Open open) {
  Setup* setup = TheSetup();
  if (!setup->error.empty()) {
    state.SkipWithError(setup->error.c_str());
    return;
  }
  BenchSupport::StdoutSilenced quiet;
  for (auto _ : state) {
    open(*setup);
    TaskManager::GetInstance()->ProcessCallbacks();
    state.PauseTiming();
    if (setup->app->GetCore()->GetProject() == nullptr) {
      state.ResumeTiming();
      state.SkipWithError("the project did not open");
      return;
    }
    setup->app->CloseOpenedProject();
    // Work that the closed project left queued finishes outside the
    // timing.
    TaskManager::GetInstance()->ProcessCallbacks();
    state.ResumeTiming();
  }
}

void BM_OpenProjectByPath(benchmark::State& state) {
  Run(state, [](Setup& setup) { setup.app->OpenProjectByPath(setup.path, "", true); });
}

void BM_RestorePosedCard(benchmark::State& state) {
  Run(state, [](Setup& setup) { setup.app->GetCore()->GetCardManager()->RestoreState(setup.card, false, true); });
}

BENCHMARK(BM_OpenProjectByPath)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_RestorePosedCard)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    PrintPairRatios({{"BM_RestorePosedCard", "BM_OpenProjectByPath"}}, 20, 20);
    std::fflush(stdout);
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
