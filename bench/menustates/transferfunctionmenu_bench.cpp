// The transfer function editor against its peers in the same run, on a Core
// over data.vf with a small project opened from the main menu:
// - BM_RefreshDisplay: one opacity point moved (the function rebuilds its
//   255-row raster) and RefreshDisplay (the 256-entry colour table, the
//   uploads to both programs), eight colour and eight opacity points;
//   its peer, scripts/tf_peer.py table: numpy.interp building the same
//   255 x 4 table from the same points.
// - BM_SavePreset: SavePreset into a presets document of 200 presets (eight
//   colour and eight opacity points each), written through a temporary
//   file, synced and renamed; its peer, scripts/tf_peer.py save: Python's
//   json.dump with tab indentation of the same document, flushed, synced
//   and renamed alike.
// Standard output goes to /dev/null while the cases run; the report goes
// to standard error. Prints the median times and the ratios. Run under
// xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "benchratio.h"
#include "volumemenubenchcore.h"
#include "core/core.h"
#include "datalibraries/volumelibrary.h"
#include "foundation/voxels/benchglcontext.h"
#include "foundation/voxels/raster/raster.h"
#include "configsettings/configmanager.h"
#include "menustates/densevoxelactionmenustate.h"
#include "menustates/mainmenustate.h"
#include "menustates/menustatemachine.h"
#include "menustates/rootmenustate.h"
#include "menustates/transferfunctionmenustate.h"
#include "projectfileio/projectio.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/dataarchive.h"
#include "support/peerscript.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexturemanager.h"

namespace {

constexpr int k_edge = 16;
constexpr int k_points = 8;
constexpr int k_presets = 200;
constexpr int k_peerRuns = 200;

struct Setup {
  bool ready = false;
  std::string error;
  TestSupport::TempDir dir;
  std::unique_ptr<Core> core;
  MenuStateMachine* machine = nullptr;
  TransferFunctionMenuState* menu = nullptr;
  ::TransferFunction* function = nullptr;
  std::filesystem::path points;  // the points for the table peer
};

std::string WriteProject(const std::filesystem::path& parent) {
  std::filesystem::create_directories(parent);
  ProjectIO::Project project = ProjectIO::CreateProject(parent, "small");
  const auto layout = static_cast<ProjectIO::Channels>(1);
  project.SetUnpaddedImageDimensions(glm::ivec3(k_edge));
  project.Init(ProjectIO::UINT8, layout, glm::ivec3(k_edge), 1, 0);
  Raster raster =
      Raster::ConstructEmpty(ProjectIO::DataTypeAndChannelToRasterType(ProjectIO::UINT8, layout), glm::ivec3(k_edge));
  for (std::size_t i = 0; i < raster.GetDataSize(); ++i) raster.GetData()[i] = static_cast<std::uint8_t>(i * 7);
  MemoryReservation reservation = project.GetReserver().MakeReservation(raster.GetDataSize());
  project.AddBlock(std::move(raster), 0, 0, std::move(reservation), true);
  project.FinilizeConversion();
  project.SetProjectCreationTime();
  project.Close();
  return (parent / "small" / "small.vxg").string();
}

::TransferFunction::ColorPoints Colours() {
  ::TransferFunction::ColorPoints colours;
  for (int i = 0; i < k_points; ++i) {
    const float t = static_cast<float>(i) / (k_points - 1);
    colours.emplace_back(t, glm::vec3(t, 1.0f - t, 0.5f * t));
  }
  return colours;
}

::TransferFunction::OpacityPoints Opacities() {
  ::TransferFunction::OpacityPoints opacities;
  for (int i = 0; i < k_points; ++i) {
    const float t = static_cast<float>(i) / (k_points - 1);
    opacities.emplace_back(t, t * t);
  }
  return opacities;
}

bool Prepare(Setup& s) {
  s.core = BenchSupport::StartMenuCore(s.dir.Path() / "home", s.error);
  if (s.core == nullptr) return false;
  s.machine = s.core->GetMenuStateMachine();
  DenseVoxelActionMenuState* opened =
      BenchSupport::OpenFromMainMenu(*s.core, "small", WriteProject(s.dir.Path() / "projects"));
  if (opened == nullptr) {
    s.error = "the project did not open under the volume menu";
    return false;
  }
  s.menu = s.machine->PushState<TransferFunctionMenuState>();
  if (s.menu == nullptr || s.menu->GetRoot() == nullptr || s.menu->GetTransferFunction() == nullptr) {
    s.error = "the transfer function editor did not open over the project";
    return false;
  }
  s.function = s.menu->GetTransferFunction();
  s.function->SetPoints(Colours(), Opacities());
  for (int i = 0; i < k_presets; ++i) {
    if (!s.menu->SavePreset("preset " + std::to_string(1000 + i))) {
      s.error = "a preset could not be saved";
      return false;
    }
  }
  std::string text = "{\"colors\": [";
  for (std::size_t i = 0; i < Colours().size(); ++i) {
    const auto& [p, c] = Colours()[i];
    text += (i ? ", [" : "[") + std::to_string(p) + ", " + std::to_string(c.x) + ", " + std::to_string(c.y) + ", " +
            std::to_string(c.z) + "]";
  }
  text += "], \"opacity\": [";
  for (std::size_t i = 0; i < Opacities().size(); ++i)
    text += (i ? ", [" : "[") + std::to_string(Opacities()[i].first) + ", " +
            std::to_string(Opacities()[i].second) + "]";
  s.points = s.dir.Path() / "points.json";
  TestSupport::WriteFileBytes(s.points, text + "]}");
  s.ready = true;
  return true;
}

Setup& GetSetup() {
  static Setup setup;
  static const bool made = Prepare(setup);
  static_cast<void>(made);
  return setup;
}

void BM_RefreshDisplay(benchmark::State& state) {
  Setup& s = GetSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  int step = 0;
  for (auto _ : state) {
    ++step;
    s.function->SetOpacity(3, 0.001f * static_cast<float>(step % 1000));
    s.menu->RefreshDisplay(false);
  }
}

void BM_SavePreset(benchmark::State& state) {
  Setup& s = GetSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  for (auto _ : state) {
    if (!s.menu->SavePreset("preset 1000")) return state.SkipWithError("a save failed");
  }
}

BENCHMARK(BM_RefreshDisplay)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_SavePreset)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios(const Setup& s) const {
    if (!s.ready) {
      std::fprintf(stderr, "not measured: %s\n", s.error.c_str());
      return;
    }
    const double refresh = MedianTime("BM_RefreshDisplay");
    const double table = BenchSupport::PeerMilliseconds(
        "menustates/scripts/tf_peer.py", "table " + TestSupport::ShellQuote(s.points.string()) + " " +
                                             std::to_string(k_peerRuns));
    if (table > 0.0) {
      std::fprintf(stderr, "\nRefreshDisplay (us, medians) %.2f, numpy.interp table %.2f, ratio %.3g\n", refresh,
                   table * 1000.0, refresh / (table * 1000.0));
    } else {
      std::fprintf(stderr, "\nRefreshDisplay %.2f us, the numpy peer failed\n", refresh);
    }
    const double save = MedianTime("BM_SavePreset");
    const TestSupport::TempDir peerDir;
    const std::string document =
        VF::FileSystem::GetAbsolutePath(TransferFunctionMenuState::k_userPresetsFile, VF::Location::ProgramData)
            .string();
    const double dump = BenchSupport::PeerMilliseconds(
        "menustates/scripts/tf_peer.py", "save " + TestSupport::ShellQuote(document) + " " +
                                            TestSupport::ShellQuote(peerDir.Path().string()) + " 50");
    if (dump > 0.0) {
      std::fprintf(stderr, "SavePreset of %d presets (ms, medians) %.3f, json.dump %.3f, ratio %.3g\n", k_presets,
                   save, dump, save / dump);
    } else {
      std::fprintf(stderr, "SavePreset %.3f ms, the json peer failed\n", save);
    }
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
  if (s.machine != nullptr) s.machine->Reset();
  if (s.core != nullptr) s.core->CloseProjects();
  TextEngine::GetInstance().SetShader(nullptr);
  s.core.reset();
  TaskManager::GetInstance()->WaitForAll();
  return 0;
}
