// The volume action menu's rebuild and tick, against their floors, in the
// same run on a Core over data.vf, with a four-channel project (written
// through the store into a temporary folder) opened from the main menu:
// - BM_RefreshMaskControls: the full rebuild (the generated sliders and
//   channel block from the current render, their histograms and labels,
//   the thumbnails and name).
// - BM_LoadTemplates, its peer: loading the slider templates the rebuild
//   loads (as many single and double sliders as it makes) with
//   GUILoader::LoadDOC and cloning "ChannelControls.xml" once, alone.
// - BM_OnTick: the menu's per-tick update; BM_EmptyTick, its peer: the
//   root state's (which does nothing).
// - BM_SliderMovedFrame: a frame while the "Brightness" slider is held and
//   moved (the handler's value, uniform and share, the menu's tick, the
//   project's update and its volume pass over the settled 128^3 project);
//   BM_SliderStillFrame, its peer: the same frames with the slider still.
// - BM_SendShaderUniforms: the render's settings serialised, checked and
//   handed to the session; BM_CompactWriterAlone, its peer: jsoncpp's
//   writer writing the same Json::Value alone.
// Standard output (the pushes' lines) goes to /dev/null while the cases
// run; the report goes to standard error. Prints the median times and the
// ratios. Run under xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "benchratio.h"
#include "volumemenubenchcore.h"
#include "configsettings/configmanager.h"
#include "core/core.h"
#include "vfframework/vfgui/eventmanager.h"
#include "datalibraries/volumelibrary.h"
#include "foundation/voxels/benchglcontext.h"
#include "foundation/voxels/raster/raster.h"
#include "menustates/densevoxelactionmenustate.h"
#include "menustates/mainmenustate.h"
#include "menustates/menustatemachine.h"
#include "menustates/rootmenustate.h"
#include "projectfileio/projectio.h"
#include "support/dataarchive.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfcamera.h"
#include "support/gldepthtarget.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "projects/voxelproject/voxelproject.h"
#include <json/writer.h>
#include <chrono>
#include <thread>

namespace {

constexpr int k_channels = 4;
constexpr int k_edge = 128;
constexpr int k_pictureSize = 512;

struct Setup {
  bool ready = false;
  std::string error;
  TestSupport::TempDir dir;
  std::unique_ptr<Core> core;
  MenuStateMachine* machine = nullptr;
  DenseVoxelActionMenuState* menu = nullptr;
  RootMenuState* root = nullptr;
  std::unique_ptr<VF::GUI::Element> channelTemplate;
  int singles = 0;
  int doubles = 0;
  std::unique_ptr<TestSupport::GlDepthTarget> target;
  VF::Camera camera;
  bool settled = false;
};

// One frame as the application runs it: the menus, the project's update,
// then its volume pass.
void Frame(Setup& s) {
  s.machine->OnTick(0.016f);
  VoxelProject* project = s.menu->GetProject();
  project->Update(0.016f);
  s.target->BindCleared();
  project->OnNonUIRender(static_cast<int>(s.target->DepthTexture()), false, &s.camera);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glFinish();
}

bool Settle(Setup& s) {
  if (s.settled) return true;
  s.camera.SetFieldOfView(60.0f, 1.0f);
  s.camera.SetClipPlanes(0.01f, 100.0f);
  s.camera.SetUp(glm::vec3(0.0f, 1.0f, 0.0f));
  s.camera.SetEye(glm::vec3(1.3f, 0.7f, 2.6f));
  s.camera.LookAt(glm::vec3(0.0f));
  s.camera.SetPixelsPerRadian(2000.0f);
  s.camera.Update();
  s.target = std::make_unique<TestSupport::GlDepthTarget>(k_pictureSize);
  VoxelProject* project = s.menu->GetProject();
  int quiet = 0;
  for (int i = 0; i < 2000 && quiet < 2; ++i) {
    Frame(s);
    quiet = project->GetOctree()->GetMissingBlockCount() == 0 && !project->IsBusy() ? quiet + 1 : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  s.settled = quiet == 2;
  if (!s.settled) s.error = "the project's view never settled";
  return s.settled;
}

VF::BasicEvents::GUIAction HeldBrightness(float value) {
  VF::BasicEvents::GUIAction event;
  event.action = "slider_action";
  event.argument = "Brightness";
  event.value = value;
  event.inProgress = true;
  return event;
}

std::string WriteProject(const std::filesystem::path& parent) {
  std::filesystem::create_directories(parent);
  ProjectIO::Project project = ProjectIO::CreateProject(parent, "four");
  const auto layout = static_cast<ProjectIO::Channels>(k_channels);
  project.SetUnpaddedImageDimensions(glm::ivec3(k_edge));
  project.Init(ProjectIO::UINT8, layout, glm::ivec3(k_edge), 1, 0);
  Raster raster = Raster::ConstructEmpty(ProjectIO::DataTypeAndChannelToRasterType(ProjectIO::UINT8, layout),
                                         glm::ivec3(k_edge));
  for (std::size_t i = 0; i < raster.GetDataSize(); ++i) raster.GetData()[i] = static_cast<std::uint8_t>(i * 7);
  MemoryReservation reservation = project.GetReserver().MakeReservation(raster.GetDataSize());
  project.AddBlock(std::move(raster), 0, 0, std::move(reservation), true);
  project.FinilizeConversion();
  project.SetProjectCreationTime();
  project.Close();
  return (parent / "four" / "four.vxg").string();
}

// The sliders the rebuild makes, by kind.
void CountSliders(VF::GUI::Element* element, Setup& s) {
  if (element == nullptr) return;
  element->ForEachChild([&s](VF::GUI::Element* child) {
    if (child->GetName() == "ChannelControls") return;
    if (VF::GUI::FindChild(child, "SliderValueMin") != nullptr)
      ++s.doubles;
    else if (VF::GUI::FindChild(child, "SliderValue") != nullptr)
      ++s.singles;
  });
}

std::size_t LoadTemplates(const Setup& s) {
  std::vector<std::unique_ptr<VF::GUI::Element>> loaded;
  GUILoader& loader = GUILoader::GetInstance();
  for (int i = 0; i < s.singles; ++i) loaded.push_back(loader.LoadDOC("SliderTemplate.xml"));
  for (int i = 0; i < s.doubles; ++i) loaded.push_back(loader.LoadDOC("DoubleSliderTemplate.xml"));
  loaded.push_back(s.channelTemplate->Clone());
  benchmark::DoNotOptimize(loaded.data());
  return loaded.size();
}

bool Prepare(Setup& s) {
  s.core = BenchSupport::StartMenuCore(s.dir.Path() / "home", s.error);
  if (s.core == nullptr) return false;
  s.machine = s.core->GetMenuStateMachine();
  DenseVoxelActionMenuState* opened =
      BenchSupport::OpenFromMainMenu(*s.core, "four", WriteProject(s.dir.Path() / "projects"), &s.root);
  s.menu = opened;
  if (s.menu == nullptr || s.menu->GetProject() == nullptr || s.menu->GetProject()->GetChannelCount() != k_channels) {
    s.error = "the four-channel project did not open under the volume menu";
    return false;
  }
  VF::GUI::Element* generated = VF::GUI::FindChild(s.menu->GetRoot(), "RootAutoGeneratedSliders");
  CountSliders(generated, s);
  CountSliders(VF::GUI::FindChild(generated, "ChannelSliders"), s);
  s.channelTemplate = GUILoader::GetInstance().LoadDOC("ChannelControls.xml");
  if (s.channelTemplate == nullptr || s.singles + s.doubles < 4) {
    s.error = "the menu built no channel block";
    return false;
  }
  s.ready = true;
  return true;
}

Setup& GetSetup() {
  static Setup setup;
  static const bool made = Prepare(setup);
  static_cast<void>(made);
  return setup;
}

void BM_RefreshMaskControls(benchmark::State& state) {
  Setup& s = GetSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  for (auto _ : state) s.menu->RefreshMaskControls();
}

void BM_LoadTemplates(benchmark::State& state) {
  Setup& s = GetSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  for (auto _ : state) benchmark::DoNotOptimize(LoadTemplates(s));
}

void BM_OnTick(benchmark::State& state) {
  Setup& s = GetSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  for (auto _ : state) s.menu->OnTick(0.016f);
}

void BM_EmptyTick(benchmark::State& state) {
  Setup& s = GetSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  IState* root = s.root;
  for (auto _ : state) {
    root->OnTick(0.016f);
    benchmark::ClobberMemory();
  }
}

void BM_SliderStillFrame(benchmark::State& state) {
  Setup& s = GetSetup();
  if (!s.ready || !Settle(s)) return state.SkipWithError(s.error.c_str());
  for (auto _ : state) Frame(s);
}

void BM_SliderMovedFrame(benchmark::State& state) {
  Setup& s = GetSetup();
  if (!s.ready || !Settle(s)) return state.SkipWithError(s.error.c_str());
  int step = 0;
  for (auto _ : state) {
    VF::BasicEvents::GUIAction event = HeldBrightness(-1.0f + 0.01f * static_cast<float>(step++ % 100));
    s.core->GetEventManager()->Emit(event, 1);
    Frame(s);
  }
  VF::BasicEvents::GUIAction release = HeldBrightness(0.0f);
  release.inProgress = false;
  s.core->GetEventManager()->Emit(release, 1);
}

void BM_SendShaderUniforms(benchmark::State& state) {
  Setup& s = GetSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  for (auto _ : state) s.menu->SendShaderUniforms(false);
}

void BM_CompactWriterAlone(benchmark::State& state) {
  Setup& s = GetSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  const Json::Value sliders = s.menu->GetProject()->GetRenderSchemes()->GetCurrentRender()->Serialize();
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  for (auto _ : state) benchmark::DoNotOptimize(Json::writeString(writer, sliders));
}

BENCHMARK(BM_SliderStillFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SliderMovedFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CompactWriterAlone)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SendShaderUniforms)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_LoadTemplates)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RefreshMaskControls)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EmptyTick)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_OnTick)->Unit(benchmark::kMicrosecond)->UseRealTime();

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios(const Setup& s) const {
    const double load = MedianTime("BM_LoadTemplates");
    const double rebuild = MedianTime("BM_RefreshMaskControls");
    if (load > 0.0 && rebuild > 0.0)
      std::fprintf(stderr, "%d single and %d double sliders: RefreshMaskControls %.3f, BM_LoadTemplates %.3f, ratio %.3g\n",
                   s.singles, s.doubles, rebuild, load, rebuild / load);
    const double empty = MedianTime("BM_EmptyTick");
    const double tick = MedianTime("BM_OnTick");
    if (empty > 0.0 && tick > 0.0)
      std::fprintf(stderr, "OnTick %.6f, BM_EmptyTick %.6f, ratio %.3g\n", tick, empty, tick / empty);
    const double still = MedianTime("BM_SliderStillFrame");
    const double moved = MedianTime("BM_SliderMovedFrame");
    if (still > 0.0 && moved > 0.0)
      std::fprintf(stderr, "frames per second: slider moved %.1f, still %.1f; frame time ratio %.3g\n", 1e3 / moved,
                   1e3 / still, moved / still);
    const double alone = MedianTime("BM_CompactWriterAlone");
    const double send = MedianTime("BM_SendShaderUniforms");
    if (alone > 0.0 && send > 0.0)
      std::fprintf(stderr, "SendShaderUniforms %.6f, BM_CompactWriterAlone %.6f, ratio %.3g\n", send, alone,
                   send / alone);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const BenchSupport::StdoutSilenced silenced;
  RatioReporter reporter;
  reporter.SetOutputStream(&std::cerr);
  reporter.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  Setup& s = GetSetup();
  reporter.PrintRatios(s);
  benchmark::Shutdown();

  // The menus and the project go with the Core, while the context lives.
  s.channelTemplate.reset();
  s.target.reset();
  if (s.machine != nullptr) s.machine->Reset();
  if (s.core != nullptr) s.core->CloseProjects();
  TextEngine::GetInstance().SetShader(nullptr);
  s.core.reset();
  TaskManager::GetInstance()->WaitForAll();
  return 0;
}
