// Saving the look and changing the frame from the volume action menu,
// against their peers in the same run, on a Core over data.vf with a
// three-frame project (written through the store into a temporary folder)
// opened from the main menu:
// - BM_SaveSettings: VoxelProject::SaveSettings with ten cut planes set,
//   Brightness and the first plane nudged before each save so that those
//   records change; BM_SaveSettingsUnchanged: the same save again with
//   nothing changed (the store skips puts of the bytes it holds).
// - scripts/save_settings_peer.py, their peer: plyvel putting the same
//   keys and values (every record one save writes, taken from the
//   project's store after a save) into a LevelDB folder of its own.
// - BM_FrameSliderRelease: a release of the frame slider
//   ("slider_action_frame") that changes the frame, on frames already
//   loaded once (their bricks cached); BM_LoadFrameDirect, its peer:
//   VoxelProject::LoadFrame on the same frames, called directly; and both
//   again followed by the project's update of the next frame.
// Standard output goes to /dev/null while the cases run; the report goes
// to standard error. Prints the median times and the ratios. Run under
// xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "benchratio.h"
#include "volumemenubenchcore.h"
#include "configsettings/configmanager.h"
#include "core/core.h"
#include "vfframework/vfgui/eventmanager.h"
#include "datalibraries/volumelibrary.h"
#include "foundation/voxels/benchglcontext.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/raster/raster.h"
#include "menustates/densevoxelactionmenustate.h"
#include "menustates/mainmenustate.h"
#include "menustates/menustatemachine.h"
#include "menustates/rootmenustate.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/dbiterator.h"
#include "projectfileio/projectio.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/dataarchive.h"
#include "support/gldepthtarget.h"
#include "support/peerscript.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexturemanager.h"

namespace {

constexpr int k_edge = 64;
constexpr int k_frames = 3;
constexpr int k_pictureSize = 256;
constexpr int k_peerRuns = 200;

struct Setup {
  bool ready = false;
  std::string error;
  TestSupport::TempDir dir;
  std::unique_ptr<Core> core;
  MenuStateMachine* machine = nullptr;
  DenseVoxelActionMenuState* menu = nullptr;
  VoxelProject* project = nullptr;
  std::unique_ptr<TestSupport::GlDepthTarget> target;
  VF::Camera camera;
  std::filesystem::path records;  // one save's records for the peer
  std::size_t recordCount = 0;
};

std::string WriteProject(const std::filesystem::path& parent) {
  std::filesystem::create_directories(parent);
  ProjectIO::Project project = ProjectIO::CreateProject(parent, "movie");
  const auto layout = static_cast<ProjectIO::Channels>(1);
  project.SetUnpaddedImageDimensions(glm::ivec3(k_edge));
  project.Init(ProjectIO::UINT8, layout, glm::ivec3(k_edge), k_frames, 0);
  for (int frame = 0; frame < k_frames; ++frame) {
    Raster raster = Raster::ConstructEmpty(ProjectIO::DataTypeAndChannelToRasterType(ProjectIO::UINT8, layout),
                                           glm::ivec3(k_edge));
    for (std::size_t i = 0; i < raster.GetDataSize(); ++i)
      raster.GetData()[i] = static_cast<std::uint8_t>(i * 7 + static_cast<std::size_t>(frame) * 40);
    MemoryReservation reservation = project.GetReserver().MakeReservation(raster.GetDataSize());
    project.AddBlock(std::move(raster), frame, 0, std::move(reservation), true);
  }
  project.FinilizeConversion();
  project.SetProjectCreationTime();
  project.Close();
  return (parent / "movie" / "movie.vxg").string();
}

// One frame as the application runs it: the menus, the project's update,
// then its volume pass.
void Frame(Setup& s) {
  s.machine->OnTick(0.016f);
  s.project->Update(0.016f);
  s.target->BindCleared();
  s.project->OnNonUIRender(static_cast<int>(s.target->DepthTexture()), false, &s.camera);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glFinish();
}

bool Settle(Setup& s) {
  int quiet = 0;
  for (int i = 0; i < 2000 && quiet < 2; ++i) {
    Frame(s);
    quiet = s.project->GetOctree()->GetMissingBlockCount() == 0 && !s.project->IsBusy() ? quiet + 1 : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return quiet == 2;
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// The records one SaveSettings of preset 0 writes, as the store holds them
// after a save: "<hex key>\t<hex value>" lines.
bool DumpSavedRecords(Setup& s) {
  const ProjectIO::DBAccessor database = s.project->GetProjectFile().GetDBAccessor();
  std::vector<std::string> keys;
  for (const char* key : {"activeRenderer", "paletteHash", "transferFunctionColors", "transferFunctionOpacity",
                          "colorSwitch::", "playbackHz", "cutPlaneList", "cutPlanesColorList"})
    keys.push_back(database.ComposeKey(key));
  const std::string renders = database.ComposeKey("renders::");
  for (ProjectIO::DBIterator it(database, renders); it.IsValid(); it.Next()) {
    if (it.GetKey().rfind(renders, 0) != 0) break;
    keys.push_back(it.GetKey());
  }
  std::string text;
  for (const std::string& key : keys) {
    std::string value;
    if (!database.GetRaw(key, value)) {
      s.error = "the save left no record " + key;
      return false;
    }
    text += Hex(key) + "\t" + Hex(value) + "\n";
  }
  s.records = s.dir.Path() / "records.tsv";
  s.recordCount = keys.size();
  TestSupport::WriteFileBytes(s.records, text);
  return true;
}

VF::BasicEvents::GUIAction FrameRelease(int frame) {
  VF::BasicEvents::GUIAction event;
  event.action = "slider_action_frame";
  event.argument = "";
  event.value = static_cast<float>(frame);
  event.inProgress = false;
  return event;
}

bool Prepare(Setup& s) {
  s.core = BenchSupport::StartMenuCore(s.dir.Path() / "home", s.error);
  if (s.core == nullptr) return false;
  s.machine = s.core->GetMenuStateMachine();
  DenseVoxelActionMenuState* opened =
      BenchSupport::OpenFromMainMenu(*s.core, "movie", WriteProject(s.dir.Path() / "projects"));
  s.menu = opened;
  s.project = s.menu != nullptr ? s.menu->GetProject() : nullptr;
  if (s.project == nullptr || s.project->GetFrameCount() != k_frames) {
    s.error = "the three-frame project did not open under the volume menu";
    return false;
  }

  // Ten cut planes, the current index back where it began.
  for (int i = 0; i < OctreeDriver::k_maxCutPlanes; ++i) {
    s.project->SetCutPlaneObject(glm::vec4(0.1f * static_cast<float>(i + 1), 1.0f, 0.0f, -0.05f * static_cast<float>(i)));
    s.project->NextCutplaneObject();
  }
  std::string problem;
  if (!s.project->SaveSettings(&problem)) {
    s.error = "the first save failed: " + problem;
    return false;
  }
  if (!DumpSavedRecords(s)) return false;

  s.camera.SetFieldOfView(60.0f, 1.0f);
  s.camera.SetClipPlanes(0.01f, 100.0f);
  s.camera.SetUp(glm::vec3(0.0f, 1.0f, 0.0f));
  s.camera.SetEye(glm::vec3(1.3f, 0.7f, 2.6f));
  s.camera.LookAt(glm::vec3(0.0f));
  s.camera.Update();
  s.target = std::make_unique<TestSupport::GlDepthTarget>(k_pictureSize);
  // Every frame loaded and drawn once: its bricks are in the cache.
  for (int frame = k_frames - 1; frame >= 0; --frame) {
    s.project->LoadFrame(frame, true);
    if (!Settle(s)) {
      s.error = "frame " + std::to_string(frame) + " never settled";
      return false;
    }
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

void BM_SaveSettings(benchmark::State& state) {
  Setup& s = GetSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  RenderSchemes::Render* render = s.project->GetRenderSchemes()->GetCurrentRender();
  RenderSchemes::Render::FloatUniform* brightness = render != nullptr ? render->GetFloatUniform("Brightness") : nullptr;
  if (brightness == nullptr) return state.SkipWithError("the render has no Brightness");
  int step = 0;
  for (auto _ : state) {
    ++step;
    brightness->value = -1.0f + 0.001f * static_cast<float>(step % 1000);
    s.project->SetCutPlaneObject(glm::vec4(1.0f, 0.001f * static_cast<float>(step % 1000), 0.0f, 0.0f));
    if (!s.project->SaveSettings()) return state.SkipWithError("a save failed");
  }
}

void BM_SaveSettingsUnchanged(benchmark::State& state) {
  Setup& s = GetSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  s.project->SaveSettings();
  for (auto _ : state) {
    if (!s.project->SaveSettings()) return state.SkipWithError("a save failed");
  }
}

void BM_FrameSliderRelease(benchmark::State& state) {
  Setup& s = GetSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  int frame = s.project->GetCurrentFrameId();
  for (auto _ : state) {
    frame = (frame + 1) % k_frames;
    VF::BasicEvents::GUIAction event = FrameRelease(frame);
    s.core->GetEventManager()->Emit(event, 1);
  }
  if (s.project->GetCurrentFrameId() != frame) state.SkipWithError("the release did not change the frame");
}

void BM_LoadFrameDirect(benchmark::State& state) {
  Setup& s = GetSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  int frame = s.project->GetCurrentFrameId();
  for (auto _ : state) {
    frame = (frame + 1) % k_frames;
    s.project->LoadFrame(frame, true);
  }
}

// The same changes followed by the project's update of the next frame,
// where the new frame's bricks are bound.
void BM_FrameSliderReleaseAndUpdate(benchmark::State& state) {
  Setup& s = GetSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  int frame = s.project->GetCurrentFrameId();
  for (auto _ : state) {
    frame = (frame + 1) % k_frames;
    VF::BasicEvents::GUIAction event = FrameRelease(frame);
    s.core->GetEventManager()->Emit(event, 1);
    s.project->Update(0.016f);
  }
}

void BM_LoadFrameAndUpdate(benchmark::State& state) {
  Setup& s = GetSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  int frame = s.project->GetCurrentFrameId();
  for (auto _ : state) {
    frame = (frame + 1) % k_frames;
    s.project->LoadFrame(frame, true);
    s.project->Update(0.016f);
  }
}

BENCHMARK(BM_SaveSettings)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_SaveSettingsUnchanged)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_FrameSliderRelease)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_LoadFrameDirect)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_FrameSliderReleaseAndUpdate)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_LoadFrameAndUpdate)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5);

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios(const Setup& s) const {
    if (!s.ready) {
      std::fprintf(stderr, "not measured: %s\n", s.error.c_str());
      return;
    }
    const double changed = MedianTime("BM_SaveSettings");
    const double unchanged = MedianTime("BM_SaveSettingsUnchanged");
    const TestSupport::TempDir peerDir;
    const double peer = BenchSupport::PeerMilliseconds(
        "menustates/scripts/save_settings_peer.py",
        TestSupport::ShellQuote((peerDir.Path() / "db").string()) + " " + TestSupport::ShellQuote(s.records.string()) +
            " " + std::to_string(k_peerRuns));
    std::fprintf(stderr, "\nSaveSettings with ten cut planes, %zu records (ms, medians)\n", s.recordCount);
    if (peer > 0.0) {
      std::fprintf(stderr, "changed look %.4f, plyvel putting the same records %.4f, ratio %.3g\n", changed, peer,
                   changed / peer);
      std::fprintf(stderr, "unchanged look %.4f, plyvel %.4f, ratio %.3g\n", unchanged, peer, unchanged / peer);
    } else {
      std::fprintf(stderr, "changed %.4f, unchanged %.4f, the plyvel peer failed\n", changed, unchanged);
    }
    const double release = MedianTime("BM_FrameSliderRelease");
    const double direct = MedianTime("BM_LoadFrameDirect");
    if (release > 0.0 && direct > 0.0)
      std::fprintf(stderr, "frame change (us, medians): slider_action_frame release %.2f, LoadFrame %.2f, ratio %.3g\n",
                   release, direct, release / direct);
    const double releaseUpdate = MedianTime("BM_FrameSliderReleaseAndUpdate");
    const double directUpdate = MedianTime("BM_LoadFrameAndUpdate");
    if (releaseUpdate > 0.0 && directUpdate > 0.0)
      std::fprintf(stderr, "with the next update (us, medians): release %.2f, LoadFrame %.2f, ratio %.3g\n",
                   releaseUpdate, directUpdate, releaseUpdate / directUpdate);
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
  s.target.reset();
  if (s.machine != nullptr) s.machine->Reset();
  if (s.core != nullptr) s.core->CloseProjects();
  TextEngine::GetInstance().SetShader(nullptr);
  s.core.reset();
  TaskManager::GetInstance()->WaitForAll();
  return 0;
}
