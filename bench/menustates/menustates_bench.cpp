// The menu machine's two per-frame costs, each against a peer measured in
// the same run, on a full Core over data.vf:
// - BM_MachineFrame: one OnTick and OnUIPreRender of the Core's machine with
//   the menu open, a small test screen on view 0 (a state's screen built
//   from a template written to a temporary folder) and the wrist panel of a
//   three-channel project on view 9; every other view hidden. Its peer
//   BM_BareScreens updates the same two documents with the LayoutInfo the
//   machine gives them and draws them with the same Bind, Draw, cursor and
//   UnBind into the same targets. Before timing, both must issue the same
//   number of draw calls (RenderStats) and leave the same pixels in both
//   targets, so the peer does the work the frame does.
// - BM_MachineActions: 1,000 GUI actions emitted on the state screen's
//   layer through the Core's event manager, heard by a state that derives
//   the machine's receivers and looks each action up in its action table.
//   Its peer BM_BareEmit emits the same 1,000 actions through an
//   EventManager of its own to one bare receiver. Before timing, both must
//   have handled every action once.
// Prints the median times and the ratios.
// Run under xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <GL/glew.h>

#include "benchratio.h"
#include "core/core.h"
#include "vfframework/vfgui/eventmanager.h"
#include "foundation/voxels/benchglcontext.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "menustates/menustatemachine.h"
#include "menustates/rootmenustate.h"
#include "projects/voxelproject/voxelproject.h"
#include "projects/voxelprojecttestaccess.h"
#include "support/dataarchive.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/renderstats.h"
#include "vfframework/vffbo.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexture.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/desktopvr.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

namespace Events = VF::BasicEvents;

constexpr int k_screenView = 0;
constexpr int k_wristView = 9;
constexpr int k_channels = 3;
constexpr int k_actions = 1000;
constexpr float k_dt = 1.0f / 90.0f;
constexpr const char* k_framePeer = "BM_BareScreens";
constexpr const char* k_actionPeer = "BM_BareEmit";

// A title, a framed value row and a stripe over a dark background: a few
// panels and two labels, as a small menu has.
constexpr const char* k_screenTemplate = R"(<?xml version="1.0" encoding="utf-8"?>
<BenchScreen>
  <body name="BenchScreen" class="Static">
    <proxy shader="guiPanel" color="$Background"/>
    <element name="Title" class="Label" font="Heading2" align0="CENTER" align1="CENTER" text="Volume settings">
      <position left.pt="60" right.pt="60" top.pt="40" height.pt="120"/>
    </element>
    <element name="ValueRow" class="Static">
      <proxy shader="guiPanel" color="$Button" radius="12"/>
      <position left.pt="80" right.pt="80" top.pt="220" height.pt="200"/>
      <element name="ValueText" class="Label" font="Medium" align0="RIGHT" align1="CENTER" text="Gamma 1.25">
        <position left.pt="30" right.pt="30" top.pt="20" bottom.pt="20"/>
      </element>
    </element>
    <element name="Stripe" class="Static">
      <proxy shader="guiPanel" color="$Stripe"/>
      <position left.pt="0" right.pt="0" top.pt="480" height.pt="24"/>
    </element>
  </body>
</BenchScreen>
)";

// The action names the state's table knows; the actions sent cycle
// through them.
const char* const k_actionNames[] = {"OpenChannel", "CloseChannel", "NextPage", "PreviousPage",
                                     "ToggleLabels", "ResetView",   "Confirm",  "Cancel"};
constexpr int k_actionNameCount = static_cast<int>(sizeof k_actionNames / sizeof k_actionNames[0]);

std::vector<Events::GUIAction> MakeActions() {
  std::vector<Events::GUIAction> actions(k_actions);
  for (int i = 0; i < k_actions; ++i) {
    actions[static_cast<std::size_t>(i)].action = k_actionNames[i % k_actionNameCount];
    actions[static_cast<std::size_t>(i)].argument = std::to_string(i % 4);
    actions[static_cast<std::size_t>(i)].inProgress = false;
  }
  return actions;
}

// The test screen's state: its screen from the template's folder, and an
// action table by name as the menus keep theirs.
class BenchScreenState : public IState, public MenuStateMachine::EventReceiver {
 public:
  static constexpr const char* k_name = "BenchScreenState";
  static inline std::string s_template;

  explicit BenchScreenState(MenuStateMachine* machine) : IState(machine) {
    for (int i = 0; i < k_actionNameCount; ++i) {
      m_actions[k_actionNames[i]] = [this, i](const Events::GUIAction& event) {
        m_handled[static_cast<std::size_t>(i)] += 1;
        m_argumentSum += event.argument.empty() ? 0 : event.argument[0] - '0';
      };
    }
  }
  void Init() override {
    m_root = GUILoader::GetInstance().LoadDOC(s_template);
    if (VF::EventManager* events = IState::GetEventManager())
      events->Subscribe<Events::GUIAction>(this, MenuStateMachine::k_stateScreenLayer);
  }
  std::uint8_t GetType() const override { return Main; }
  bool HasMenuScreen() const override { return true; }
  void OnEvent(Events::GUIAction& event) override {
    const auto found = m_actions.find(event.action);
    if (found != m_actions.end()) found->second(event);
  }
  std::int64_t Handled() const {
    std::int64_t total = 0;
    for (std::int64_t n : m_handled) total += n;
    return total;
  }
  std::int64_t ArgumentSum() const { return m_argumentSum; }

 private:
  std::map<std::string, std::function<void(const Events::GUIAction&)>> m_actions;
  std::vector<std::int64_t> m_handled = std::vector<std::int64_t>(k_actionNameCount, 0);
  std::int64_t m_argumentSum = 0;
};

// The peer's receiver: it counts and reads the argument, no more.
class BareReceiver : public VF::EventReceiver<Events::GUIAction> {
 public:
  void OnEvent(Events::GUIAction& event) override {
    ++handled;
    argumentSum += event.argument.empty() ? 0 : event.argument[0] - '0';
  }
  std::int64_t handled = 0;
  std::int64_t argumentSum = 0;
};

struct Setup {
  bool ready = false;
  std::string error = "no OpenGL context or data.vf";
  std::unique_ptr<TestSupport::TempDir> dir;
  std::unique_ptr<Core> core;
  std::vector<ProjectIO::Project> files;
  MenuStateMachine* machine = nullptr;
  VirtualDisplay* display = nullptr;
  BenchScreenState* state = nullptr;
  std::shared_ptr<DesktopController> first;
  std::shared_ptr<DesktopController> second;
  std::vector<Events::GUIAction> actions;
  VF::EventManager bareEvents;
  BareReceiver bare;
  int drawCalls = 0;
};

void MachineFrame(Setup& s) {
  s.machine->OnTick(k_dt);
  s.machine->OnUIPreRender();
  glFinish();
}

// The peer: the same two documents, each updated and drawn straight into
// its view's target, in the machine's order (the view-0 screen, then the
// wrist).
void BareScreens(Setup& s) {
  VirtualDisplay& d = *s.display;
  VF::GUI::Element* screens[2] = {s.state->GetRoot(), s.machine->GetWristMenuRoot()};
  const int views[2] = {k_screenView, k_wristView};
  for (int k = 0; k < 2; ++k) screens[k]->Update(d.GetLayoutInfo(views[k]), k_dt, true);
  for (int k = 0; k < 2; ++k) {
    d.Bind(views[k]);
    screens[k]->Draw(d.GetProjectionMatrix(views[k]), true);
    TextEngine::GetInstance().BindGlyphAtlas();
    d.DrawCursor(views[k]);
    d.UnBind();
  }
  glFinish();
}

std::vector<std::uint8_t> ReadView(const VirtualDisplay& display, int view) {
  const VF::FBO* target = display.GetFrameBuffer(view);
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(target->m_width) * target->m_height * 4);
  glBindTexture(GL_TEXTURE_2D, target->m_colorTexture->GetName());
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return pixels;
}

void ClearViews(VirtualDisplay& display) {
  for (int view : {k_screenView, k_wristView}) {
    display.Bind(view);
    glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    display.UnBind();
  }
}

// One frame of `draw` from cleared targets: its draw calls and both views'
// pixels.
int FrameOf(Setup& s, void (*draw)(Setup&), std::vector<std::uint8_t> pictures[2]) {
  ClearViews(*s.display);
  RenderStats& stats = RenderStats::GetInstance();
  stats.EndFrame(0.0f);
  draw(s);
  stats.EndFrame(0.0f);
  pictures[0] = ReadView(*s.display, k_screenView);
  pictures[1] = ReadView(*s.display, k_wristView);
  return stats.GetDrawCalls();
}

// Pixels that differ, and pixels still in the clear colour.
void Compare(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int& differences,
             int& untouched) {
  differences = untouched = 0;
  for (std::size_t i = 0; i + 3 < a.size(); i += 4) {
    if (a[i] == 255 && a[i + 1] == 0 && a[i + 2] == 255) ++untouched;
    for (std::size_t c = 0; c < 4; ++c) {
      if (a[i + c] != b[i + c]) {
        ++differences;
        break;
      }
    }
  }
}

// The three-channel project the wrist panel shows, with its first render.
bool InstallProject(Setup& s) {
  const std::filesystem::path folder = *s.dir / "project";
  std::filesystem::create_directories(folder);
  s.files.push_back(
      VoxelProjectTesting::FramesProject(folder, 1, static_cast<ProjectIO::Channels>(k_channels)));
  auto* project = new VoxelProject(s.core.get(), false);
  VoxelProjectTestAccess(*project).OpenWithStandIns(s.files.back());
  s.core->SetProject(project);
  return s.core->GetCurrentProject() == project;
}

// The test screen's state, its template in a folder of its own with the
// theme beside it; the menus' folder is restored afterwards.
bool PushScreenState(Setup& s) {
  const std::filesystem::path folder = *s.dir / "screens";
  std::filesystem::create_directories(folder);
  TestSupport::WriteFileBytes(folder / "benchscreen.xml", k_screenTemplate);
  std::filesystem::copy_file(std::filesystem::path(VOXMIRA_SOURCE_DIR) / "resources/Menus/_ColorVariables.xml",
                             folder / "_ColorVariables.xml");
  VF::FileSystem::AddResourcesSearchPath(folder.parent_path().string());
  GUILoader::GetInstance().SetGUIDirectory(folder.filename().string() + "/");
  BenchScreenState::s_template = "benchscreen.xml";
  s.state = s.machine->PushState<BenchScreenState>();
  GUILoader::GetInstance().SetGUIDirectory("Menus/");
  return s.state != nullptr && s.state->GetRoot() != nullptr;
}

bool Prepare(Setup& s) {
  if (!BenchSupport::MakeGlContext()) return false;
  if (!TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF)) {
    s.error = std::string("cannot mount ") + VOXMIRA_DATA_VF;
    return false;
  }
  ShaderManager::GetInstance().SetShaderFolder("shaders/");
  TextureManager::GetInstance().SetTextureDirectory("Textures/");
  GUILoader::GetInstance().SetGUIDirectory("Menus/");
  if (!RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml")) {
    s.error = "cannot open shaders/RenderSchemes.xml";
    return false;
  }
  s.dir = std::make_unique<TestSupport::TempDir>();
  s.core = std::make_unique<Core>(glm::ivec2(72, 72));
  TaskManager::GetInstance()->WaitForAll();
  TaskManager::GetInstance()->ProcessCallbacks();
  TextEngine::GetInstance().SetShader(ShaderManager::GetInstance().GetShader("textShader.fs", "textShader.vs", ""));
  s.machine = s.core->GetMenuStateMachine();
  s.display = s.core->GetVirtualDisplay();
  if (s.machine == nullptr || s.display == nullptr || s.machine->GetEventManager() != s.core->GetEventManager()) {
    s.error = "the Core has no menu machine or display, or the machine is not on the Core's event manager";
    return false;
  }
  // The wrist view shows only while both hands hold a controller.
  s.first = std::make_shared<DesktopController>("first", 1);
  s.second = std::make_shared<DesktopController>("second", 0);
  s.display->SetControllers(s.first, s.second);
  if (!InstallProject(s)) {
    s.error = "the three-channel project did not become the current one";
    return false;
  }
  s.machine->ReloadWristMenu(k_channels, false);
  if (s.machine->GetWristMenuRoot() == nullptr) {
    s.error = "the wrist menu has no screen for three channels";
    return false;
  }
  s.machine->PushState<RootMenuState>();
  if (!PushScreenState(s)) {
    s.error = "the test screen did not load";
    return false;
  }
  s.machine->SetIsMenuOpen(true, false);
  for (int view = 0; view < VirtualDisplay::k_viewCount; ++view)
    s.display->SetViewVisible(view, view == k_screenView || view == k_wristView);

  // One frame each way first: the first frame fades in and lays out.
  MachineFrame(s);
  BareScreens(s);
  for (int view = 0; view < VirtualDisplay::k_viewCount; ++view) {
    if (s.display->IsViewVisible(view) != (view == k_screenView || view == k_wristView)) {
      s.error = "the machine's frame changed view " + std::to_string(view) + "'s visibility";
      return false;
    }
  }
  std::vector<std::uint8_t> machine[2];
  std::vector<std::uint8_t> bare[2];
  s.drawCalls = FrameOf(s, MachineFrame, machine);
  const int bareCalls = FrameOf(s, BareScreens, bare);
  if (glGetError() != GL_NO_ERROR) {
    s.error = "a GL error while drawing the first frames";
    return false;
  }
  if (s.drawCalls <= 0 || s.drawCalls != bareCalls) {
    s.error = "the machine's frame issued " + std::to_string(s.drawCalls) + " draw calls, the bare screens " +
              std::to_string(bareCalls);
    return false;
  }
  const char* names[2] = {"view 0", "the wrist view"};
  for (int k = 0; k < 2; ++k) {
    int differences = 0;
    int untouched = 0;
    Compare(machine[k], bare[k], differences, untouched);
    if (untouched * 2 > static_cast<int>(machine[k].size() / 4)) {
      s.error = std::string("the machine's frame left most of ") + names[k] + " undrawn";
      return false;
    }
    if (differences != 0) {
      s.error = std::string("the bare screens differ from the machine's frame in ") + names[k] + " at " +
                std::to_string(differences) + " pixels";
      return false;
    }
  }

  // Both routes handle every action once, with the same arguments.
  s.actions = MakeActions();
  s.bareEvents.Subscribe<Events::GUIAction>(&s.bare, MenuStateMachine::k_stateScreenLayer);
  VF::EventManager* events = s.core->GetEventManager();
  for (Events::GUIAction& action : s.actions) events->Emit(action, MenuStateMachine::k_stateScreenLayer);
  for (Events::GUIAction& action : s.actions) s.bareEvents.Emit(action, MenuStateMachine::k_stateScreenLayer);
  if (s.state->Handled() != k_actions || s.bare.handled != k_actions ||
      s.state->ArgumentSum() != s.bare.argumentSum) {
    s.error = "the state handled " + std::to_string(s.state->Handled()) + " actions, the bare receiver " +
              std::to_string(s.bare.handled) + ", of " + std::to_string(k_actions);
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

void BM_MachineFrame(benchmark::State& state) {
  Setup& s = GetSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  for (auto _ : state) MachineFrame(s);
  state.counters["draw_calls"] = s.drawCalls;
}

void BM_BareScreens(benchmark::State& state) {
  Setup& s = GetSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  for (auto _ : state) BareScreens(s);
  state.counters["draw_calls"] = s.drawCalls;
}

void BM_MachineActions(benchmark::State& state) {
  Setup& s = GetSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  VF::EventManager* events = s.core->GetEventManager();
  for (auto _ : state) {
    for (Events::GUIAction& action : s.actions) events->Emit(action, MenuStateMachine::k_stateScreenLayer);
  }
  benchmark::DoNotOptimize(s.state->Handled());
  state.SetItemsProcessed(state.iterations() * k_actions);
}

void BM_BareEmit(benchmark::State& state) {
  Setup& s = GetSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  for (auto _ : state) {
    for (Events::GUIAction& action : s.actions) s.bareEvents.Emit(action, MenuStateMachine::k_stateScreenLayer);
  }
  benchmark::DoNotOptimize(s.bare.handled);
  state.SetItemsProcessed(state.iterations() * k_actions);
}

BENCHMARK(BM_BareScreens)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MachineFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareEmit)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_MachineActions)->Unit(benchmark::kMicrosecond)->UseRealTime();

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const Setup& s = GetSetup();
    const double bare = MedianTime(k_framePeer);
    const double frame = MedianTime("BM_MachineFrame");
    if (bare > 0.0 && frame > 0.0) {
      std::printf("\nmedian frame (views 0 and 9, %d draw calls): OnTick + OnUIPreRender %.4f ms, %s %.4f ms, "
                  "ratio %.3g\n",
                  s.drawCalls, frame, k_framePeer, bare, frame / bare);
    }
    const double emit = MedianTime(k_actionPeer);
    const double routed = MedianTime("BM_MachineActions");
    if (emit > 0.0 && routed > 0.0) {
      std::printf("%d actions: through the Core's event manager to the state's table %.2f us, %s %.2f us, "
                  "ratio %.3g\n",
                  k_actions, routed, k_actionPeer, emit, routed / emit);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int result = BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv);
  // The projects go before the Core, the Core while the context lives.
  Setup& s = GetSetup();
  s.bareEvents.Unsubscribe<Events::GUIAction>(&s.bare);
  if (s.display != nullptr) s.display->SetControllers(nullptr, nullptr);
  TextEngine::GetInstance().SetShader(nullptr);
  if (s.core != nullptr) s.core->CloseProjects();
  s.core.reset();
  TaskManager::GetInstance()->WaitForAll();
  for (ProjectIO::Project& file : s.files) file.Close();
  GetSchemeRenders().clear();
  return result;
}
