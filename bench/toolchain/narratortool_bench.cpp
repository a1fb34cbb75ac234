// The narrator tool's two costs that grow, in the same run on a Core over
// data.vf:
// - BM_RebuildRecordingsList: the browser rebuilt inside one of 50 folders
//   of a library of 1,000 narrations (20 a folder, their headers naming one
//   of ten projects), with the filter by the opened project on, against
//   narrator_list_peer.py walking the same tree with os.scandir, reading
//   the same headers with struct and sorting the same names ignoring case.
// - BM_UpdatePlaying: one frame of the hand while a narration plays in a
//   head set (meter, readout with its label texture, the radial sections),
//   against BM_DirectGeometry adding the same ten meter vertices and the
//   readout's billboard straight to the geometry renderer.
// Prints the median times and the ratios. Run under
// xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <cstdio>
#include <memory>
#include <string>

#include <json/json.h>
#include <pugixml.hpp>

#include "benchratio.h"
#include "menustates/menubenchcore.h"
#include "support/jsontext.h"
#include "support/narrationplayerprobe.h"
#include "support/peerscript.h"
#include "support/testcontrollers.h"
#include "support/testfiles.h"
#include "core/core.h"
#include "datalibraries/narrationlibrary.h"
#include "datalibraries/presentationlibrary.h"
#include "geometryrenderer/geometryrenderer.h"
#include "narration/narrationplayer.h"
#include "projects/voxelproject/voxelproject.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/narratortool/narratortoollogic.h"
#include "toolchain/components/narratortool/narratortoolmenuhandler.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/tool.h"
#include "toolchain/toolclassregistry.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/labeltexturefactory.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vftextengine/textengine.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrwidgets/vrselector.h"

namespace {

namespace fs = std::filesystem;
// Folder 7 holds takes 140 to 159, and a take's project is its number modulo 10, so only takes 143
// and 153 name P3. Changing the folder, the project or the counts in WriteLibrary changes the
// number of rows Prepare expects.
constexpr const char* k_shownFolder = "narration/F07";
// Has to be spelled as WriteLibrary writes it into the headers ("P" and a digit), because Prepare
// gives the opened project this name and the filter compares the two.
constexpr const char* k_project = "P3";

// Everything the benchmarks share, built once by Prepare and taken down by hand in main. `ready`
// turns true only after the last check, and `error` tells why it did not. The temporary directory
// is declared first, so it is destroyed after all the other members. The three component pointers
// are never deleted here.
struct Setup {
  std::unique_ptr<TestSupport::TempDir> home;
  bool ready = false;
  std::string error;
  std::unique_ptr<Core> core;
  std::unique_ptr<Tool> tool;
  RadialMenuComponent* radial = nullptr;
  NarratorToolLogic* logic = nullptr;
  NarratorToolMenuHandler* menu = nullptr;
  std::unique_ptr<VF::GUI::Element> panel;
  std::shared_ptr<TestSupport::TestController> right;
  std::shared_ptr<TestSupport::TestController> left;
  fs::path programData;
};

// Describes the library as JSON and has narrator_model.py write the files below programData, so
// that path must be set before the call. Returns false with the script's output in `error` when
// the script exits with anything but 0.
bool WriteLibrary(Setup& s) {
  Json::Value request(Json::objectValue);
  request["base"] = s.programData.string();
  // Counts on over all folders, but each folder takes exactly 20 steps, so the value modulo 20
  // starts again at 0 for the first take of every folder.
  int place = 0;
  for (int f = 0; f < 50; ++f) {
    char folder[32];
    std::snprintf(folder, sizeof folder, "narration/F%02d", f);
    request["folders"].append(folder);
    Json::Value p(Json::arrayValue);
    p.append(folder);
    p.append(f);
    request["index"].append(p);
    for (int i = 0; i < 20; ++i) {
      char path[64];
      // Takes are numbered through the whole library, so no two share a name: folder 0 ends with
      // Take 0019 and folder 1 begins with Take 0020.
      std::snprintf(path, sizeof path, "%s/Take %04d.vxn", folder, f * 20 + i);
      Json::Value n(Json::objectValue);
      n["path"] = path;
      // Twenty consecutive numbers modulo 10 give each of P0 to P9 exactly two takes in every
      // folder.
      n["projects"].append("P" + std::to_string((f * 20 + i) % 10));
      request["narrations"].append(n);
      Json::Value q(Json::arrayValue);
      q.append(path);
      q.append(place++ % 20);
      request["index"].append(q);
    }
  }
  // The request lies beside the "home" directory given to the Core, not inside it.
  const fs::path file = s.home->Path() / "library.json";
  TestSupport::WriteFileBytes(file, TestSupport::CompactJson(request));
  std::string output;
  const std::string command = std::string(VOXMIRA_PYTHON) + " " + VOXMIRA_SOURCE_DIR +
                              "/tests/toolchain/scripts/narrator_model.py write " +
                              TestSupport::ShellQuote(file.string());
  if (TestSupport::RunCommand(command, &output) != 0) {
    s.error = "narrator_model.py did not write the library: " + output;
    return false;
  }
  return true;
}

// Runs in a fixed order: the Core, the library on disk, the opened project, the tool with its
// panel, then one checked rebuild. The first failing step returns false and leaves `ready` unset,
// so the benchmarks skip with its message.
bool Prepare(Setup& s) {
  s.home = std::make_unique<TestSupport::TempDir>();
  s.core = BenchSupport::StartMenuCore(s.home->Path() / "home", s.error);
  if (s.core == nullptr) return false;
  // Asked for only once the Core has started; the same path later goes to the Python peer, so both
  // sides read one tree.
  s.programData = fs::path(VF::FileSystem::GetAbsolutePath("", VF::Location::ProgramData));
  if (!WriteLibrary(s)) return false;
  // The Core was started before the script wrote the files, so the libraries have to read the disk
  // again.
  s.core->GetNarrationLibrary()->ReloadLibrary();
  s.core->GetPresentationLibrary()->ReloadLibrary();
  auto* project = new VoxelProject(s.core.get());
  project->Init();
  project->SetProjectName(k_project);
  s.core->SetProject(project);
  project->SetIsCurrent(true);

  s.right = TestSupport::MakeTestController("right");
  s.left = TestSupport::MakeTestController("left");
  s.right->SetPosition(glm::vec3(0.2f, 1.1f, -0.3f));
  s.core->GetVirtualDisplay()->SetControllers(s.right, s.left);
  s.tool = std::make_unique<Tool>(s.core.get(), "NarratorTool");
  s.tool->rightHand = true;
  s.tool->SetController(s.right);
  // The cast gives null both when the registry returns nothing and when it returns another class,
  // so the single check below covers both cases for all three.
  s.radial = dynamic_cast<RadialMenuComponent*>(ToolClassRegistry::Create(s.tool.get(), "RadialMenuComponent"));
  s.logic = dynamic_cast<NarratorToolLogic*>(ToolClassRegistry::Create(s.tool.get(), "NarratorToolLogic"));
  s.menu = dynamic_cast<NarratorToolMenuHandler*>(ToolClassRegistry::Create(s.tool.get(), "NarratorToolMenuHandler"));
  if (s.radial == nullptr || s.logic == nullptr || s.menu == nullptr) {
    s.error = "the narrator tool's classes are not registered";
    return false;
  }
  // An empty pugixml node has no attributes or children, so the components are configured without
  // any settings from a tool file.
  s.radial->Configure(pugi::xml_node());
  s.logic->Configure(pugi::xml_node());
  s.panel = s.menu->BuildMenu();
  if (s.panel == nullptr) {
    s.error = "NarratorToolMenu.xml did not load";
    return false;
  }
  // A static member, so it stays on for every later rebuild in this process.
  NarratorToolMenuHandler::s_filterOpenedProjects = true;
  // Enters the folder through the menu's own event handler, as a press on its row would, instead
  // of setting the handler's state directly.
  VF::BasicEvents::GUIAction enter;
  enter.action = "narration_subfolder";
  enter.argument = k_shownFolder;
  enter.inProgress = false;
  s.menu->OnMenuEvent(enter);
  s.menu->RebuildRecordingsList();
  VF::GUI::Element* list = VF::GUI::FindChild(s.panel.get(), "recordings_scrollwindow");
  // The header and the folder's two narrations of project P3.
  if (list == nullptr || list->m_children.size() != 3) {
    s.error = "the rebuilt list does not hold the folder's header and its two narrations of P3";
    return false;
  }
  s.ready = true;
  return true;
}

// The second static makes Prepare run once, on the first call. A failed preparation is not tried
// again: later callers get the same Setup with `ready` false.
Setup& GetSetup() {
  static Setup setup;
  static const bool made = Prepare(setup);
  static_cast<void>(made);
  return setup;
}

void BM_RebuildRecordingsList(benchmark::State& state) {
  Setup& s = GetSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  for (auto _ : state) {
    // The highlighted name is cleared outside the timing, so each rebuild starts with none,
    // whatever the one before left there.
    state.PauseTiming();
    s.core->GetNarrationPlayer()->SetNameHighlightedInToolMenus("");
    state.ResumeTiming();
    s.menu->RebuildRecordingsList();
  }
}

void PlayingInAHeadSet(Setup& s) {
  NarrationPlayerProbe::SetState(s.core->GetNarrationPlayer(), NarrationPlayer::k_playing);
  NarrationPlayerProbe::SetElapsedSeconds(s.core->GetNarrationPlayer(), 125.9f);
  NarrationPlayerProbe::SetPlayingNarrationDuration(s.core->GetNarrationPlayer(), 3600.0f);
  s.core->GetVRSelector()->SetState(2);
  s.core->GetVirtualDisplay()->SetViewVisible(11, true);
}

void BM_UpdatePlaying(benchmark::State& state) {
  Setup& s = GetSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  PlayingInAHeadSet(s);
  GeometryRenderer* renderer = s.core->GetGeometryRenderer();
  for (auto _ : state) {
    // Without the clear, the geometry of all frames would pile up in the renderer. It is left
    // untimed here and in BM_DirectGeometry, so neither side pays for it.
    state.PauseTiming();
    renderer->Clear(false);
    state.ResumeTiming();
    s.logic->Update(1.0f / 90.0f);
  }
  // Each frame starts from a cleared renderer, so only the last one's billboard can be left. A
  // frame that drew no readout would be quick and make the ratio meaningless.
  if (renderer->GetBillboards().size() != 1) state.SkipWithError("the readout was not drawn");
}

// The text, its size and its texture are made before the loop, so only the queueing of vertices
// and the billboard is timed.
void BM_DirectGeometry(benchmark::State& state) {
  Setup& s = GetSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  GeometryRenderer* renderer = s.core->GetGeometryRenderer();
  const std::string text = NarratorToolLogic::TimeText(125.9, 3600.0);
  TextEngine& engine = TextEngine::GetInstance();
  const int style = engine.GetFontStyle("Large");
  const glm::ivec2 size = engine.MeasureText(text, glm::ivec4(255), style);
  const VF::TexturePtr texture = s.core->GetLabelTextureFactory()->GetLabelTexture(
      text, glm::vec4(255.0f), glm::vec4(0.0f, 0.0f, 0.0f, 255.0f), style, size, true);
  // The controller's position from Prepare, moved 0.07 along negative z.
  const glm::vec3 tip(0.2f, 1.1f, -0.37f);
  for (auto _ : state) {
    state.PauseTiming();
    renderer->Clear(false);
    state.ResumeTiming();
    // Five lines of two vertices make the ten of the meter. The offset i - 2 runs from -2 to 2,
    // which spreads them from -0.05 to 0.05 around the tip.
    for (int i = 0; i < 5; ++i) {
      const glm::vec3 base = tip + glm::vec3(0.025f * static_cast<float>(i - 2), 0.0f, 0.0f);
      renderer->AddVertex(base, 0.01f, glm::ivec4(200, 0, 0, 255));
      renderer->AddVertex(base - glm::vec3(0.0f, 0.0f, 0.01f), 0.01f, glm::ivec4(0, 200, 0, 255));
      renderer->EndLines();
    }
    renderer->AddVertex(tip + glm::vec3(0.0f, 0.075f, 0.01f), 0.00025f, glm::ivec4(255));
    renderer->SetBillboardTexture(texture, size, size / 2);
    renderer->EndBillboards();
  }
}

BENCHMARK(BM_RebuildRecordingsList)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UpdatePlaying)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DirectGeometry)->Unit(benchmark::kMicrosecond)->UseRealTime();

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  // The peer walks the library Prepare wrote, so it is started only when the setup is ready. A
  // time of 0 on either side leaves the line out, which also avoids dividing by zero.
  void PrintRatios() const {
    PrintPairRatios({{"BM_UpdatePlaying", "BM_DirectGeometry"}}, 18, 18);
    Setup& s = GetSetup();
    if (!s.ready) return;
    const double rebuild = MedianTime("BM_RebuildRecordingsList");
    const double peer = BenchSupport::PeerMilliseconds(
        "toolchain/narrator_list_peer.py", TestSupport::ShellQuote(s.programData.string()) + " " + k_shownFolder +
                                               " " + k_project + " 50");
    if (rebuild > 0.0 && peer > 0.0)
      std::printf("  RebuildRecordingsList %9.3f ms  python scandir walk %9.3f ms  ratio %.3g\n", rebuild, peer,
                  rebuild / peer);
  }
};

}  // namespace

// The ratios are printed inside RunAndPrintRatios, while the library and the Core still exist. The
// teardown then goes from dependents to what they depend on: panel, tool, project, Core. The Core
// is tested for null because Prepare may have failed before making it.
int main(int argc, char** argv) {
  const int result = BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv);
  Setup& s = GetSetup();
  if (s.core != nullptr) NarrationPlayerProbe::SetState(s.core->GetNarrationPlayer(), NarrationPlayer::k_idle);
  s.panel.reset();
  s.tool.reset();
  // The text engine is a singleton that outlives the Core, so its shader is taken away before the
  // Core goes.
  TextEngine::GetInstance().SetShader(nullptr);
  if (s.core != nullptr) s.core->SetProject(nullptr);
  s.core.reset();
  // Tasks still running finish before main returns and the static Setup removes the temporary
  // directory.
  TaskManager::GetInstance()->WaitForAll();
  return result;
}
