// The menu state stack: what pushes and pops write and whom they cover,
// when popped states die, what the covered states hear (GUI presses on the
// screen layer, GUI actions, their keys), how far PopToBaseState goes, what
// a multiplayer session is told (against scripts/menu_sync_model.py), and
// the stack's teardown inside a whole Core. Several of these are meant to
// run under AddressSanitizer: a state used after its deletion shows there.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>

#include "core/core.h"
#include "vfframework/vfgui/eventmanager.h"
#include "executiondriver/applicationcalls.h"
#include "inputmanager/inputmanager.h"
#include "menustates/menustatemachine.h"
#include "menustates/menustates.h"
#include "multiplayer/multiplayerclient.h"
#include "projects/voxelproject/voxelproject.h"
#include "statesync/worldstate.h"
#include "support/logcapture.h"
#include "support/sessioncore.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/vfguielement.h"
// Last: it brings Xlib's macros.
#include "glfwcallbacks/windowinputsupport.h"

namespace {

// The menus' stack trace in a capture of the log: its push and pop lines,
// information lines (the terminal leaves them out), without their "I: ".
std::string StackTrace(const TestSupport::LogCapture& log) {
  std::istringstream in(log.Text());
  std::string trace;
  for (std::string line; std::getline(in, line);) {
    // rfind with start position 0 can match only at the front, so this is a prefix test. Dropping
    // three characters turns "I: PushState: 0" into "PushState: 0". A line that merely contains
    // "PopState", or has it at another log level, is left out; the empty-stack test relies on
    // that.
    if (line.rfind("I: PushState: ", 0) == 0 || line.rfind("I: PopState: ", 0) == 0) trace += line.substr(3) + "\n";
  }
  return trace;
}

namespace Events = VF::BasicEvents;

// A channel mask for Subscribe and Emit. The tests expect a state's screen to be subscribed on
// this layer, and use mask 2 as one that must not reach it.
constexpr std::uint64_t k_screenLayer = 1;
// The engine's code of the comma key, and of a key nothing else binds.
constexpr int k_commaKey = 39;
constexpr int k_testKey = 44;
constexpr float k_frame = 1.0f / 60.0f;

// One widget of a state's screen: it takes the cursor presses of the layer
// its screen was subscribed on, and remembers that layer.
class PressRecorder final : public VF::GUI::Element, public VF::EventReceiver<Events::GUIPress> {
 public:
  void Subscribe(VF::EventManager* manager, std::uint64_t mask) override {
    VF::GUI::Element::Subscribe(manager, mask);
    manager->Subscribe<Events::GUIPress>(this, mask);
    // Overwritten on every Subscribe, so after a cover is popped the tests can tell on which layer
    // the screen came back.
    layer = mask;
  }
  void Unsubscribe() override {
    VF::GUI::Element::Unsubscribe();
    // The manager pointer is null for a widget that has no subscription, so Unsubscribe does
    // nothing here for a screen that was covered before it was ever subscribed.
    if (VF::EventManager* manager = VF::EventReceiver<Events::GUIPress>::GetEventManager())
      manager->Unsubscribe<Events::GUIPress>(this);
  }
  // The mask is not checked here: a press on another layer shows up in the list, which is how the
  // tests notice one that got through.
  void OnEvent(Events::GUIPress& event) override { presses.push_back(event.action); }

  std::vector<std::string> presses;
  // Stays 0 until the first Subscribe and keeps the last mask after Unsubscribe, so it does not
  // tell whether the widget is subscribed now.
  std::uint64_t layer = 0;
};

// ProbeSetup's hooks take a ProbeState&, while ProbeState holds a ProbeSetup by value. A reference
// needs only this declaration, which breaks the circle.
class ProbeState;

// What the next probe is made with: PushState passes only the machine.
struct ProbeSetup {
  // Returned unchanged by GetType, so one probe class can stand for any type code without building
  // the real menu.
  std::uint8_t type = IState::Main;
  // This pointer and the two counters below are borrowed. The probe writes through them when it
  // exits, resumes or dies, so the variables must outlive it; a probe left on the stack lives
  // until TearDown, after the test body's locals are gone.
  bool* destroyed = nullptr;
  int* exits = nullptr;
  int* resumes = nullptr;
  bool screen = false;
  int key = -1;  // one press binding owned by the state
  std::function<void(ProbeState&)> init = {};
  std::function<void(ProbeState&)> onAction = {};     // the controller's action
  std::function<void(ProbeState&)> onGuiAction = {};  // a GUI action on layer 1
  std::function<void(ProbeState&)> onKey = {};
  std::function<void(ProbeState&)> onExit = {};
  std::function<void(ProbeState&)> onDestroy = {};
};
// A one-place handover slot: fill it directly before the push, as PushProbe does, because the next
// ProbeState constructed takes whatever is in it.
ProbeSetup g_nextProbe;

// A state that reports its life: it also listens to GUI actions on the
// screen layer itself, as the menus with action tables do.
class ProbeState final : public IState, public MenuStateMachine::EventReceiver {
 public:
  static constexpr const char* k_name = "ProbeState";
  // The exchange empties the slot at once, so no later probe inherits these hooks. It also lets a
  // probe's Init hook push another probe: the slot is free again by then.
  explicit ProbeState(MenuStateMachine* machine) : IState(machine), m_setup(std::exchange(g_nextProbe, {})) {}
  ~ProbeState() override {
    // The hook runs while the members are still alive, since a destructor's body comes before
    // their destruction, so it may still call GetType and the counters. The flag is set last and
    // means the hook has returned.
    if (m_setup.onDestroy) m_setup.onDestroy(*this);
    if (m_setup.destroyed != nullptr) *m_setup.destroyed = true;
  }
  void Init() override {
    if (m_setup.screen) {
      m_root = std::make_unique<VF::GUI::Element>();
      auto widget = std::make_unique<PressRecorder>();
      // Ownership of the widget moves into the root on the next line. This plain pointer serves
      // the tests and is valid for as long as the root keeps its child.
      m_widget = widget.get();
      m_root->AddChild(std::move(widget));
    }
    // A negative key means no binding; 0 would count as a real key code. The binding is registered
    // with this state as its owner, by which the stack can disable it under a cover and remove it
    // on a pop. The lambda captures the state, so a binding that outlived it would run on freed
    // memory.
    if (m_setup.key >= 0 && GetInputManager() != nullptr)
      GetInputManager()->AddCallback(m_setup.key, InputManager::k_press, this, [this] {
        // Counted before the hook, so a press whose hook pops the state is counted too.
        ++keyPresses;
        if (m_setup.onKey) m_setup.onKey(*this);
      });
    if (IState::GetEventManager() != nullptr)
      IState::GetEventManager()->Subscribe<Events::GUIAction>(this, k_screenLayer);
    // Last on purpose: a hook that pushes another state finds this one complete, with its screen
    // built and its key and GUI subscription in place, so the cover has all three to silence.
    if (m_setup.init) m_setup.init(*this);
  }
  void Exit() override {
    if (m_setup.exits != nullptr) ++*m_setup.exits;
    if (m_setup.onExit) m_setup.onExit(*this);
  }
  void Resume() override {
    if (m_setup.resumes != nullptr) ++*m_setup.resumes;
    // The base call does the real uncovering. With the count alone, a state would stay paused
    // after its cover was popped.
    IState::Resume();
  }
  void OnAction(int, int, int) override {
    if (m_setup.onAction) m_setup.onAction(*this);
  }
  using MenuStateMachine::EventReceiver::OnEvent;
  // An override named OnEvent hides the base's other overloads of that name; the using declaration
  // above keeps them visible.
  void OnEvent(Events::GUIAction& /*event*/) override {
    ++guiActions;
    if (m_setup.onGuiAction) m_setup.onGuiAction(*this);
  }
  // Reads a member of the object, so calling it on a popped state is a real memory access that
  // AddressSanitizer can check.
  std::uint8_t GetType() const override { return m_setup.type; }

  // Null unless the setup asked for a screen and Init has run.
  PressRecorder* Widget() const { return m_widget; }

  int keyPresses = 0;
  int guiActions = 0;
  // Written by handlers after the state popped itself.
  int afterPop = 0;

 private:
  ProbeSetup m_setup;
  PressRecorder* m_widget = nullptr;
};

// The machine owns the probe that comes back. The pointer may be used until the first tick after
// its pop, or until a Reset or the machine's end, whichever comes first.
ProbeState* PushProbe(MenuStateMachine& machine, ProbeSetup setup) {
  g_nextProbe = std::move(setup);
  return machine.PushState<ProbeState>();
}

ProbeSetup OfType(std::uint8_t type) {
  ProbeSetup setup;
  setup.type = type;
  return setup;
}

// A Core with the session's managers and an input manager that the test
// dispatches to, and a machine without a display wired to it.
class StateStackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The input manager has to exist before any push, because a probe binds its key in Init and
    // skips the binding when there is no manager.
    m_core.AddInputManager();
    m_machine = std::make_unique<MenuStateMachine>(nullptr);
    m_machine->InjectCore(&m_core);
  }
  void TearDown() override {
    // The machine goes first, so states still stacked run their Exit and destructors against a
    // complete core. The project pointer is cleared afterwards because the projects handed to this
    // core are locals of test bodies.
    m_machine.reset();
    m_core.SetCurrentProject(nullptr);
  }

 public:
  // The handlers' triggers, for the tables of cases.
  void Press(const std::string& action, std::uint64_t mask) {
    Events::GUIPress press;
    press.action = action;
    m_core.GetEventManager()->Emit(press, mask);
  }
  void GuiAction(std::uint64_t mask) {
    Events::GUIAction action;
    action.action = "probe";
    m_core.GetEventManager()->Emit(action, mask);
  }
  // Goes straight to the input manager, without a window or a key event in between; the window
  // tests further down cover that longer path.
  void Key(int key) { m_core.GetInputManager()->Dispatch(key, InputManager::k_press); }
  MultiplayerClient& Client() { return *m_core.GetMultiplayerClient(); }

 protected:
  // Declared before the machine. Members are destroyed in reverse order, so the core outlives the
  // machine that points to it even without TearDown.
  TestSupport::SessionCore m_core;
  std::unique_ptr<MenuStateMachine> m_machine;
};

// ---- What pushes and pops write -----------------------------------------

struct LineCase {
  const char* what;
  int before;  // states pushed before the captured operation
  bool pop;    // the captured operation: a pop, else a push
  const char* line;
};

TEST_F(StateStackTest, EachPushAndPopWritesItsNameAndTheSizeBeforeIt) {
  const LineCase cases[] = {
      {"the first push", 0, false, "PushState: 0\n"},
      {"a push onto one state", 1, false, "PushState: 1\n"},
      {"a push onto three", 3, false, "PushState: 3\n"},
      {"popping the second of two", 2, true, "PopState: 2\n"},
      {"popping the only state", 1, true, "PopState: 1\n"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.what);
    m_machine->Reset();
    for (int i = 0; i < c.before; ++i) PushProbe(*m_machine, OfType(IState::Main));
    // The capture starts after the preparing pushes, so the trace holds the one operation under
    // test and nothing of the setup.
    TestSupport::LogCapture trace;
    if (c.pop) {
      m_machine->PopState();
    } else {
      PushProbe(*m_machine, OfType(IState::Help));
    }
    EXPECT_EQ(StackTrace(trace), c.line);
    // Three states and a push leave 3 + 1 = 4, two and a pop leave 2 - 1 = 1: the line gives the
    // old size, the stack already has the new one.
    EXPECT_EQ(m_machine->GetStateTypes().size(), static_cast<std::size_t>(c.before + (c.pop ? -1 : 1)));
  }
}

// ---- Deferred deletion ---------------------------------------------------

TEST_F(StateStackTest, APoppedStateLivesUntilTheNextTickAndThenIsDeleted) {
  EXPECT_TRUE(m_machine->IsDeleteComplete()) << "a machine that never popped";
  // The root keeps the stack from running empty after the pop. On an empty stack the tick stops
  // before its deletion step, and the checks below would not hold.
  m_machine->PushState<RootMenuState>();
  bool destroyed = false;
  ProbeSetup setup = OfType(IState::Config);
  setup.destroyed = &destroyed;
  ProbeState* probe = PushProbe(*m_machine, std::move(setup));
  m_machine->OnTick(k_frame);
  EXPECT_TRUE(m_machine->IsDeleteComplete()) << "ticks without a pop change nothing";

  m_machine->PopState();
  EXPECT_FALSE(m_machine->IsDeleteComplete());
  EXPECT_FALSE(destroyed);
  // Still a whole object: AddressSanitizer reports a read of a freed one.
  EXPECT_EQ(probe->GetType(), IState::Config);
  probe->afterPop = 1;

  m_machine->OnTick(k_frame);
  EXPECT_TRUE(destroyed);
  EXPECT_TRUE(m_machine->IsDeleteComplete());
  EXPECT_EQ(m_machine->GetStateTypes(), std::vector<std::uint8_t>{IState::Root});
}

TEST_F(StateStackTest, EveryStatePoppedInOneFrameGoesAtTheNextTick) {
  m_machine->PushState<RootMenuState>();
  bool destroyed[3] = {false, false, false};
  for (bool& flag : destroyed) {
    ProbeSetup setup = OfType(IState::Help);
    setup.destroyed = &flag;
    PushProbe(*m_machine, std::move(setup));
  }
  // Three pops with no tick between them: the machine has to remember all the popped states, not
  // just the latest.
  for (int i = 0; i < 3; ++i) m_machine->PopState();
  EXPECT_FALSE(destroyed[0] || destroyed[1] || destroyed[2]);
  m_machine->OnTick(k_frame);
  EXPECT_TRUE(destroyed[0] && destroyed[1] && destroyed[2]);
  EXPECT_TRUE(m_machine->IsDeleteComplete());
}

// The last state popped leaves an empty stack, where the tick stops before
// its deletion step: the machine still deletes it when it goes (a leak
// shows under LeakSanitizer).
TEST_F(StateStackTest, TheLastStatePoppedIsDeletedByTheMachineAtTheLatest) {
  bool destroyed = false;
  ProbeSetup setup = OfType(IState::Root);
  setup.destroyed = &destroyed;
  PushProbe(*m_machine, std::move(setup));
  m_machine->PopState();
  // Nothing is checked after this tick. The test asks only that the state is gone once the machine
  // is.
  m_machine->OnTick(k_frame);
  m_machine.reset();
  EXPECT_TRUE(destroyed);
}

// ---- A state popping itself ----------------------------------------------

struct SelfPopCase {
  const char* what;
  // A test body is a class derived from the fixture and may not reach protected members through a
  // plain StateStackTest&. That is why the fixture's triggers are public.
  std::function<void(StateStackTest&, MenuStateMachine&)> trigger;
};

TEST_F(StateStackTest, AStateThatPopsItselfRunsItsHandlerToTheEnd) {
  const std::vector<SelfPopCase> cases = {
      {"the controller's action", [](StateStackTest&, MenuStateMachine& m) { m.OnAction(1, 2, 3); }},
      {"a GUI action on the screen layer", [](StateStackTest& t, MenuStateMachine&) { t.GuiAction(k_screenLayer); }},
      {"its own key", [](StateStackTest& t, MenuStateMachine&) { t.Key(k_testKey); }},
  };
  for (const SelfPopCase& c : cases) {
    SCOPED_TRACE(c.what);
    m_machine->Reset();
    m_machine->PushState<RootMenuState>();
    bool destroyed = false;
    int seenAfterPop = 0;
    // The hook is stored inside the probe that it pops. If PopState deleted the state at once, the
    // function now running would be destroyed along with it.
    const auto popSelf = [&seenAfterPop](ProbeState& self) {
      self.GetMachine()->PopState();
      // The handler goes on inside the popped state.
      self.afterPop = self.GetType() + 100;
      // A copy outside the probe, which can be checked whatever becomes of the state. It stays 0
      // if the handler does not get past its pop.
      seenAfterPop = self.afterPop;
    };
    // All three hooks are set in every case, but the trigger fires one. Had a second one run as
    // well, its pop would have taken the root too, and the check of the remaining types would show
    // it.
    PushProbe(*m_machine, {.type = IState::Help, .destroyed = &destroyed, .key = k_testKey,
                           .onAction = popSelf, .onGuiAction = popSelf, .onKey = popSelf});

    c.trigger(*this, *m_machine);
    // Help has type code 6, so the handler must have written 106.
    EXPECT_EQ(seenAfterPop, IState::Help + 100);
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(m_machine->GetStateTypes(), std::vector<std::uint8_t>{IState::Root});
    m_machine->OnTick(k_frame);
    EXPECT_TRUE(destroyed);
    // Its key and GUI subscription went with it.
    Key(k_testKey);
    // No expectation follows these two triggers. A binding or subscription left behind would run
    // popSelf on the deleted probe, which is a use after free.
    GuiAction(k_screenLayer);
  }
}

// A pop deletes the state's bindings: a second binding of the same key,
// collected by the same dispatch, must not run once its owner popped.
TEST_F(StateStackTest, AStatePoppedByItsFirstKeyBindingIsNotCalledByItsSecond) {
  m_machine->PushState<RootMenuState>();
  int secondCalls = 0;
  ProbeSetup setup = OfType(IState::Help);
  setup.key = k_testKey;
  setup.onKey = [](ProbeState& self) { self.GetMachine()->PopState(); };
  // Init adds the setup's own binding before it calls this hook, so this one is the later of the
  // two on the key. Both have the probe as owner, and the pop in the first must cancel the second
  // even though the dispatch is already under way.
  setup.init = [&secondCalls](ProbeState& self) {
    self.GetInputManager()->AddCallback(k_testKey, InputManager::k_press, &self, [&secondCalls] { ++secondCalls; });
  };
  PushProbe(*m_machine, std::move(setup));
  Key(k_testKey);
  EXPECT_EQ(secondCalls, 0);
  EXPECT_EQ(m_machine->GetStateTypes(), std::vector<std::uint8_t>{IState::Root});
  m_machine->OnTick(k_frame);
}

// ---- Reset ---------------------------------------------------------------

TEST_F(StateStackTest, ResetDeletesEveryStateAtOnceSilently) {
  for (const bool pendingPop : {false, true}) {
    SCOPED_TRACE(pendingPop ? "with a pop waiting for its tick" : "with nothing waiting");
    m_machine->Reset();
    m_machine->OnTick(k_frame);
    bool destroyed[3] = {false, false, false};
    int exits = 0;
    int resumes = 0;
    for (bool& flag : destroyed) {
      ProbeSetup setup = OfType(IState::Config);
      setup.destroyed = &flag;
      setup.exits = &exits;
      setup.resumes = &resumes;
      PushProbe(*m_machine, std::move(setup));
    }
    if (pendingPop) {
      PushProbe(*m_machine, OfType(IState::Help));
      m_machine->PopState();
      // Popping the extra probe resumed the third one and counted 1. The count starts over so that
      // the check below sees only what Reset does. Exits need no such step, since the extra probe
      // has no exit counter.
      resumes = 0;
    }
    // State 3 is the narrating host of the announcement test below, whose pushes and pops are sent
    // to the session. An idle client would send nothing anyway, and the empty list would prove
    // nothing.
    Client().SetState(3);
    Client().SetUserId(1);
    Client().ClearSentItems();
    const bool before = m_machine->IsDeleteComplete();
    EXPECT_EQ(before, !pendingPop);

    TestSupport::LogCapture trace;
    m_machine->Reset();
    EXPECT_EQ(StackTrace(trace), "");
    EXPECT_TRUE(destroyed[0] && destroyed[1] && destroyed[2]) << "at once, no tick";
    EXPECT_EQ(exits, 3);
    EXPECT_EQ(resumes, 0) << "a reset uncovers nobody";
    EXPECT_TRUE(Client().GetSentItems().empty()) << "a reset announces nothing";
    // Reset must not change the answer: it stays true in the first pass and false in the second,
    // where a pop was waiting.
    EXPECT_EQ(m_machine->IsDeleteComplete(), before);
    EXPECT_EQ(m_machine->GetFrontState(), nullptr);
    // Back to an idle client, so the next pass sets up its stack without announcements.
    Client().SetState(0);
    Client().SetUserId(-1);
  }
}

// ---- Type codes and the queries ------------------------------------------

template <typename T>
std::function<void(MenuStateMachine&)> Push() {
  // Wrapping the typed push in a std::function lets one table hold pushes of different state
  // classes.
  return [](MenuStateMachine& m) { m.PushState<T>(); };
}

struct TypeCase {
  const char* what;
  std::function<void(MenuStateMachine&)> push;
  std::uint8_t type;
};

TEST_F(StateStackTest, EveryStateOnTopAnswersTheQueriesByItsTypeCode) {
  const std::vector<TypeCase> cases = {
      {"root", Push<RootMenuState>(), 0},
      {"mesh review", Push<MeshReviewMenuState>(), 0},
      {"main", Push<MainMenuState>(), 1},
      {"config", Push<ConfigMenuState>(), 2},
      {"volume actions", Push<DenseVoxelActionMenuState>(), 3},
      {"colour switch", Push<ColorSwitchMenuState>(), 4},
      {"transfer function", Push<TransferFunctionMenuState>(), 5},
      {"help", Push<HelpMenuState>(), 6},
      // The real viewer makes a project, which needs a GL context this
      // fixture lacks; its own type is checked beside its project.
      {"project viewer", [](MenuStateMachine& machine) { PushProbe(machine, OfType(IState::ProjectViewer)); }, 7},
      {"tool selection", Push<ToolSelectionMenuState>(), 8},
      {"multiple choice", Push<MultipleChoiceMenuState>(), 10},
      {"survey", Push<SurveyMenuState>(), 11},
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.what);
    m_machine->Reset();
    m_machine->PushState<RootMenuState>();
    c.push(*m_machine);
    EXPECT_EQ(m_machine->GetFrontState()->GetType(), c.type);
    // The range includes 9, which no case has: every state must answer no to it, as to each code
    // that is not its own.
    for (int code = 0; code <= 11; ++code)
      EXPECT_EQ(m_machine->IsGivenState(static_cast<IState::MenuID>(code)), code == c.type) << code;
    EXPECT_EQ(m_machine->IsProjectBaseState(), c.type == 3);
    EXPECT_EQ(m_machine->IsProjectViewerState(), c.type == 7);
    // Holds even for the root and mesh review cases, whose top has type 0, because another root
    // lies beneath them. The type on top is not enough; the lone root after the loop is what
    // counts as the base.
    EXPECT_FALSE(m_machine->IsBaseState());
  }
  m_machine->Reset();
  m_machine->PushState<RootMenuState>();
  EXPECT_TRUE(m_machine->IsBaseState());
  EXPECT_TRUE(m_machine->IsGivenState(IState::Root));
}

// ---- PopToBaseState ------------------------------------------------------

struct BaseCase {
  const char* what;
  bool project;
  // Listed from the bottom up: {0, 7, 3, 2} has the root at the bottom and type 2 on top. The same
  // order holds for what is left.
  std::vector<std::uint8_t> stack;
  std::vector<std::uint8_t> left;
  bool warning;
};

TEST_F(StateStackTest, PopToBaseStatePopsToTheViewerWithAProjectElseToTheFirstRoot) {
  const std::vector<BaseCase> cases = {
      {"no project, menus over the root", false, {0, 1, 2}, {0}, false},
      {"no project, a viewer left over", false, {0, 7, 3, 2}, {0}, false},
      {"no project, stops at the first type 0 (mesh review)", false, {0, 1, 0, 6}, {0, 1, 0}, false},
      {"no project, at the root already", false, {0}, {0}, false},
      {"a project, menus over the viewer", true, {0, 7, 3, 2}, {0, 7}, false},
      {"a project, at the viewer already", true, {0, 7}, {0, 7}, false},
      {"a project but no viewer: stops at the bottom", true, {0, 1, 2}, {0}, true},
      {"no project and no root: stops at the bottom", false, {1, 2}, {1}, true},
  };
  VoxelProject project;
  for (const BaseCase& c : cases) {
    SCOPED_TRACE(c.what);
    m_machine->Reset();
    m_core.SetCurrentProject(nullptr);
    for (std::uint8_t type : c.stack) PushProbe(*m_machine, OfType(type));
    // Set after the pushes, so the stack is built without a project and the choice between viewer
    // and root is left to PopToBaseState.
    m_core.SetCurrentProject(c.project ? &project : nullptr);
    Client().SetState(3);
    Client().SetUserId(0);
    Client().ClearSentItems();
    std::string expectedOut;
    std::vector<std::string> expectedSent;
    // Each round stands for one pop. For {0, 7, 3, 2} cut to {0, 7}, size 4 gives "PopState: 4"
    // and new top stack[2] = 3, then size 3 gives "PopState: 3" and stack[1] = 7. The index is
    // size - 2 because size - 1 is the state being popped; it cannot go below 0, as every case
    // leaves at least one state.
    for (std::size_t size = c.stack.size(); size > c.left.size(); --size) {
      expectedOut += "PopState: " + std::to_string(size) + "\n";
      expectedSent.push_back("UpdateNarrationMenuState=" + std::to_string(c.stack[size - 2]));
      expectedSent.push_back("UpdateAreMenusOpen=0");
    }

    TestSupport::LogCapture log;
    m_machine->PopToBaseState();
    EXPECT_EQ(StackTrace(log), expectedOut);
    EXPECT_EQ(m_machine->GetStateTypes(), c.left);
    std::vector<std::string> sent;
    for (const MultiplayerClient::SentItem& item : Client().GetSentItems()) sent.push_back(item.writer + "=" + item.value);
    EXPECT_EQ(sent, expectedSent) << "every pop announces its new top";
    // The message is expected in the two cases where the search reaches the bottom without finding
    // its target. The bottom state is kept then too, so the stack does not run empty.
    EXPECT_EQ(log.Has("PopToBaseState"), c.warning) << log.Text();
    Client().SetState(0);
  }
  m_machine->Reset();
  m_core.SetCurrentProject(nullptr);
  m_machine->PopToBaseState();
  EXPECT_TRUE(m_machine->GetStateTypes().empty()) << "an empty stack stays empty";
}

// ---- Pause and Resume ----------------------------------------------------

TEST_F(StateStackTest, ACoveredStateHearsNothingUntilItsCoverIsPopped) {
  m_machine->PushState<RootMenuState>();
  ProbeSetup below = OfType(IState::ProjectViewer);
  below.screen = true;
  below.key = k_commaKey;
  ProbeState* lower = PushProbe(*m_machine, std::move(below));
  ASSERT_NE(lower->Widget(), nullptr);
  EXPECT_EQ(lower->Widget()->layer, k_screenLayer);
  // First a round with nothing on top. It shows that press, GUI action and key each arrive, so
  // that the silence under the cover means something.
  Press("a", k_screenLayer);
  Press("not the screen's layer", 2);
  GuiAction(k_screenLayer);
  Key(k_commaKey);
  EXPECT_EQ(lower->Widget()->presses, std::vector<std::string>{"a"});
  EXPECT_EQ(lower->guiActions, 1);
  EXPECT_EQ(lower->keyPresses, 1);

  ProbeSetup above = OfType(IState::Help);
  above.screen = true;
  ProbeState* cover = PushProbe(*m_machine, std::move(above));
  EXPECT_TRUE(lower->IsPaused());
  Press("b", k_screenLayer);
  GuiAction(k_screenLayer);
  Key(k_commaKey);
  EXPECT_EQ(lower->Widget()->presses, std::vector<std::string>{"a"}) << "its screen is off layer 1";
  EXPECT_EQ(lower->guiActions, 1) << "a paused receiver gets no GUI event";
  EXPECT_EQ(lower->keyPresses, 1) << "its key is disabled";
  EXPECT_EQ(cover->Widget()->presses, std::vector<std::string>{"b"});
  EXPECT_EQ(cover->guiActions, 1);

  m_machine->PopState();
  EXPECT_FALSE(lower->IsPaused());
  Press("c", k_screenLayer);
  GuiAction(k_screenLayer);
  Key(k_commaKey);
  // "b" is missing for good: what was sent while the state was covered is dropped, not kept for
  // its return.
  EXPECT_EQ(lower->Widget()->presses, (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(lower->Widget()->layer, k_screenLayer);
  EXPECT_EQ(lower->guiActions, 2);
  EXPECT_EQ(lower->keyPresses, 2);
  // Read before the tick below, which deletes the popped cover and leaves this pointer dangling.
  EXPECT_EQ(cover->Widget()->presses, std::vector<std::string>{"b"}) << "the popped screen left its layer";
  EXPECT_EQ(cover->guiActions, 1);
  m_machine->OnTick(k_frame);

  // Popped itself, its key is gone, not only disabled: nothing reaches the
  // deleted state.
  m_machine->PopState();
  m_machine->OnTick(k_frame);
  Key(k_commaKey);
  Press("d", k_screenLayer);
  GuiAction(k_screenLayer);
}

// The cover pushed from the covered state's own Init: the covered screen
// must not be subscribed behind it.
TEST_F(StateStackTest, AStateWhoseInitPushesAnotherIsSubscribedOnlyWhenUncovered) {
  m_machine->PushState<RootMenuState>();
  ProbeState* cover = nullptr;
  ProbeSetup outer = OfType(IState::Main);
  outer.screen = true;
  // Runs inside the outer PushState, so when Init returns the inner probe is already on top.
  // Whatever the outer push still does must take account of that.
  outer.init = [&cover](ProbeState& self) {
    ProbeSetup inner = OfType(IState::Root);
    inner.screen = true;
    cover = PushProbe(*self.GetMachine(), std::move(inner));
  };
  TestSupport::LogCapture trace;
  ProbeState* covered = PushProbe(*m_machine, std::move(outer));
  // The outer line comes first and the inner one already counts 2 states, so a push writes its
  // line and puts its state on the stack before running Init.
  EXPECT_EQ(StackTrace(trace), "PushState: 1\nPushState: 2\n");
  ASSERT_NE(cover, nullptr);
  EXPECT_EQ(m_machine->GetStateTypes(), (std::vector<std::uint8_t>{0, 1, 0}));

  Press("x", k_screenLayer);
  GuiAction(k_screenLayer);
  EXPECT_TRUE(covered->Widget()->presses.empty()) << "the covered screen's buttons take no press";
  EXPECT_EQ(covered->guiActions, 0);
  EXPECT_EQ(cover->Widget()->presses, std::vector<std::string>{"x"});

  m_machine->PopState();
  Press("y", k_screenLayer);
  GuiAction(k_screenLayer);
  EXPECT_EQ(covered->Widget()->presses, std::vector<std::string>{"y"});
  EXPECT_EQ(covered->guiActions, 1);
  EXPECT_EQ(covered->Widget()->layer, k_screenLayer);
  m_machine->OnTick(k_frame);
}

// ---- The empty stack -----------------------------------------------------

TEST_F(StateStackTest, AnEmptyStackRefusesThePopAndAnswersEveryQueryEmpty) {
  struct Pointer : VF::EventReceiver<Events::GUIPointerButton> {
    void OnEvent(VF::EventArg<Events::GUIPointerButton>) override { ++count; }
    int count = 0;
  } pointer;
  // Listening on all channels counts a pointer release whichever layer it is sent on.
  m_core.GetEventManager()->Subscribe<Events::GUIPointerButton>(&pointer, VF::EventManager::k_allChannels);
  for (const bool wasUsed : {false, true}) {
    SCOPED_TRACE(wasUsed ? "emptied by a reset" : "never pushed");
    if (wasUsed) {
      m_machine->PushState<RootMenuState>();
      m_machine->PushState<MainMenuState>();
      m_machine->Reset();
    }
    TestSupport::LogCapture log;
    m_machine->PopState();
    EXPECT_EQ(StackTrace(log), "") << "nothing was popped";
    // The refusal is logged and names PopState, but not as an information line of the form that
    // StackTrace collects, so both checks can hold together.
    EXPECT_TRUE(log.Has("PopState")) << log.Text();
    // A refused pop must not leave the machine waiting for a deletion that has nothing to delete.
    EXPECT_TRUE(m_machine->IsDeleteComplete());
    EXPECT_EQ(m_machine->GetFrontState(), nullptr);
    EXPECT_FALSE(m_machine->IsProjectBaseState());
    EXPECT_FALSE(m_machine->IsProjectViewerState());
    EXPECT_FALSE(m_machine->IsGivenState(IState::Root));
    EXPECT_FALSE(m_machine->IsBaseState());
    m_machine->OnAction(1, 0, 0);
    EXPECT_EQ(pointer.count, 0) << "no release is sent for an empty stack";
    m_machine->OnMenuButton();
    EXPECT_FALSE(m_machine->IsMenuOpen());
    EXPECT_TRUE(m_machine->GetStateTypes().empty());
    m_machine->OnTick(k_frame);
  }
}

// ---- The announcement to a multiplayer session ----------------------------

struct SyncCase {
  const char* what;
  int client;
  int user;
  // The high byte names the narrator: 0x0307 is user 3 and 0x0507 is user 5. User 300 is paired
  // with 0x2C00 because 300 - 256 = 44 = 0x2C, so an id cut to one byte would wrongly match.
  int narratorValue;
  bool menuOpen;
  bool warning;
};

std::string RunModel(const std::string& json) {
  TestSupport::TempDir dir;
  const std::filesystem::path input = dir / "cases.json";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the script opens it. The directory object lives to the end of the function, after the script
  // has finished.
  std::ofstream(input) << json;
  const std::string command = std::string(VOXMIRA_PYTHON) + " " + VOXMIRA_TEST_SCRIPTS_DIR +
                              "/menu_sync_model.py < " + input.string();
  FILE* pipe = popen(command.c_str(), "r");
  // An empty result makes the caller stop at its first getline with "too few lines".
  if (pipe == nullptr) return {};
  std::string text;
  char buffer[4096];
  // fread adds no terminating zero, hence the explicit length. The output is read to its end
  // before pclose, so the script is not cut off while writing.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0) << command;
  return text;
}

TEST_F(StateStackTest, EveryPushAndPopIsAnnouncedAsTheModelSays) {
  const std::vector<SyncCase> cases = {
      {"narrating host, menu closed", 3, 0, 0, false, false},
      {"narrating host, menu open", 3, 4, 0, true, false},
      {"narrating host whose id is past the slots (bit 40 mod 32)", 3, 40, 0, true, false},
      {"narrating host, the session's value names another", 3, 2, 0x0907, true, false},
      {"user who narrates", 2, 3, 0x0307, false, false},
      {"user 0 who narrates", 2, 0, 0x0000, true, false},
      {"user 255 who narrates", 2, 255, 0xFF01, false, false},
      {"user who does not narrate", 2, 3, 0x0507, true, false},
      {"user id above a byte", 2, 300, 0x2C00, false, true},
      {"user outside a session's slots", 2, -1, 0xFF00, false, false},
      {"idle client", 0, 3, 0x0300, true, false},
      {"connecting client", 1, 3, 0x0300, true, false},
      {"other client state", 4, 3, 0x0300, true, false},
  };
  // Pushes of types 1 and 5, a pop, a direct announcement, a pop.
  const std::vector<std::uint8_t> tops = {1, 5, 1, 1, 0};
  std::ostringstream json;
  json << "[";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    json << (i ? "," : "") << "{\"client\":" << cases[i].client << ",\"user\":" << cases[i].user
         << ",\"narrator_value\":" << cases[i].narratorValue
         << ",\"menu_open\":" << (cases[i].menuOpen ? "true" : "false") << ",\"tops\":[";
    // Without the cast a std::uint8_t is streamed as a character, and type 1 would become a
    // control byte in the JSON.
    for (std::size_t k = 0; k < tops.size(); ++k) json << (k ? "," : "") << static_cast<int>(tops[k]);
    json << "]}";
  }
  json << "]";
  // One run of the script serves all the cases: it has to print one line for each, in the order of
  // the array, and the loop below reads them in step.
  std::istringstream model(RunModel(json.str()));

  for (const SyncCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string expected;
    ASSERT_TRUE(std::getline(model, expected)) << "the model gave too few lines";
    m_machine->Reset();
    m_machine->PushState<RootMenuState>();
    m_core.GetWorldState()->SetNarrationMenuState(static_cast<std::uint16_t>(c.narratorValue));
    Client().SetState(c.client);
    Client().SetUserId(c.user);
    m_machine->SetIsMenuOpen(c.menuOpen, false);
    // Drops whatever the setup sent, so the list starts with the first probe's push.
    Client().ClearSentItems();

    TestSupport::LogCapture log;
    // These five steps have to stay in step with `tops`: after each of them the type on top is 1,
    // 5, 1, 1 and 0.
    PushProbe(*m_machine, OfType(1));
    PushProbe(*m_machine, OfType(5));
    m_machine->PopState();
    m_machine->SyncMenuStateToMultiplayer();
    m_machine->PopState();
    std::string sent;
    for (const MultiplayerClient::SentItem& item : Client().GetSentItems())
      sent += (sent.empty() ? "" : " ") + item.writer + "=" + item.value;
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(log.Has("user id " + std::to_string(c.user)), c.warning) << log.Text();
    m_machine->OnTick(k_frame);
    Client().SetState(0);
    Client().SetUserId(-1);
  }
}

// ---- The driver's foreground step ----------------------------------------

struct HostApp {
  // GetCore is the one method PopOpenMenus can call on its app here, so the step runs without the
  // real application.
  Core* core;
  Core* GetCore() const { return core; }
};

struct ForegroundCase {
  const char* what;
  bool project;
  std::vector<std::uint8_t> stack;  // pushed before the menu button
  bool openMenu;                    // the menu button pressed once
  std::vector<std::uint8_t> left;
  bool openAfter;
};

TEST(StateStackForeground, PuttingTheAppAwayPopsAnOpenMenuDownToTheBaseAndClosesIt) {
  const std::vector<ForegroundCase> cases = {
      {"the main menu open over the root", false, {0}, true, {0}, false},
      {"nothing open over the root", false, {0}, false, {0}, false},
      {"the volume actions open over the viewer", true, {0, 7}, true, {0, 7}, false},
      {"deeper menus open over the viewer", true, {0, 7, 3, 5}, true, {0, 7}, false},
      {"deeper menus, the menu closed", true, {0, 7, 3, 5}, false, {0, 7, 3, 5}, false},
  };
  for (const ForegroundCase& c : cases) {
    SCOPED_TRACE(c.what);
    TestSupport::SessionCore core;
    core.AddInputManager();
    core.AddMenuStateMachine();
    MenuStateMachine& machine = *core.GetMenuStateMachine();
    machine.InjectCore(&core);
    VoxelProject project;
    if (c.project) core.SetCurrentProject(&project);
    for (std::uint8_t type : c.stack) PushProbe(machine, OfType(type));
    if (c.openMenu) machine.OnMenuButton();
    // Taken after the menu button, so it includes what the button may have pushed. With the menu
    // closed the stack must stay exactly like this, as {0, 7, 3, 5} does in the last case.
    const std::vector<std::uint8_t> before = machine.GetStateTypes();
    EXPECT_EQ(machine.IsMenuOpen(), c.openMenu);

    HostApp app{&core};
    ApplicationCalls::PopOpenMenus(app);
    EXPECT_EQ(machine.GetStateTypes(), c.openMenu ? c.left : before);
    EXPECT_EQ(machine.IsMenuOpen(), c.openAfter);
    // The project was declared after the core and is destroyed before it, so the core must let go
    // of the pointer first.
    core.SetCurrentProject(nullptr);
  }
}

// ---- On the real window, and inside a whole Core ---------------------------

class StateStackWindowTest : public InputTest::WindowInputTest {
 protected:
  static void SetUpTestSuite() {
    WindowInputTest::SetUpTestSuite();
    if (s_core == nullptr) return;
    // The core is shared by the whole suite, so a manager it already has is kept.
    if (s_core->GetInputManager() == nullptr) s_core->AddInputManager();
    // As Core wires its own: the window's keys reach the input manager.
    s_core->GetEventManager()->Subscribe<Events::OnKeyEvent>(s_core->GetInputManager(),
                                                             VF::EventManager::k_allChannels);
    // Kept as a flag instead of failing the suite: the typing test does without GL, and the
    // whole-Core test asserts it.
    s_gl = LoadGlAndResources(VOXMIRA_DATA_VF);
  }
  static inline bool s_gl = false;
};

TEST_F(StateStackWindowTest, ACoveredStatesKeyTypedInTheWindowDoesNothingUntilTheCoverGoes) {
  MenuStateMachine machine(nullptr);
  machine.InjectCore(s_core);
  machine.PushState<RootMenuState>();
  ProbeSetup viewer = OfType(IState::ProjectViewer);
  viewer.key = k_commaKey;
  ProbeState* lower = PushProbe(machine, std::move(viewer));

  Xdo("key --delay 0 comma");
  Drain();
  ASSERT_EQ(lower->keyPresses, 1) << "the key reaches the uncovered state";

  machine.PushState<DenseVoxelActionMenuState>();
  Xdo("key --delay 0 comma comma");
  Drain();
  EXPECT_EQ(lower->keyPresses, 1) << "covered, its comma does nothing";
  // The window recorded the keys, so the unchanged count comes from the cover and not from typing
  // that got lost.
  ASSERT_FALSE(m_recorder->keys.empty()) << "the window did get the keys";

  machine.PopState();
  Xdo("key --delay 0 comma");
  Drain();
  EXPECT_EQ(lower->keyPresses, 2);
  machine.OnTick(k_frame);

  machine.PopState();
  machine.OnTick(k_frame);
  // Typed once more after the state is deleted. A binding that survived would call into freed
  // memory; the root still on the stack takes no part in the check.
  Xdo("key --delay 0 comma");
  Drain();
}

// Core destroys the projects, the room and the libraries before the
// machine: every state's Exit and destructor then still asks the Core.
TEST_F(StateStackWindowTest, EveryStateStackedGoesCleanlyWithTheWholeCore) {
  ASSERT_TRUE(s_gl) << "no GL or data.vf";
  auto core = std::make_unique<Core>(glm::ivec2(72, 72));
  // Finishes tasks and callbacks that creating the Core may have queued, so none of them runs into
  // the stack built below.
  TaskManager::GetInstance()->WaitForAll();
  TaskManager::GetInstance()->ProcessCallbacks();
  MenuStateMachine* machine = core->GetMenuStateMachine();
  ASSERT_NE(machine, nullptr);
  // Clears any states the Core has pushed for itself, so the count of 13 below covers this test's
  // states alone.
  machine->Reset();
  core->SetProject(new VoxelProject(core.get()));
  machine->PushState<RootMenuState>();
  machine->PushState<ProjectViewerState>();
  machine->PushState<MainMenuState>();
  machine->PushState<ConfigMenuState>();
  machine->PushState<DenseVoxelActionMenuState>();
  machine->PushState<ColorSwitchMenuState>();
  machine->PushState<TransferFunctionMenuState>();
  machine->PushState<HelpMenuState>();
  machine->PushState<ToolSelectionMenuState>();
  machine->PushState<MultipleChoiceMenuState>();
  machine->PushState<SurveyMenuState>();
  machine->PushState<MeshReviewMenuState>();
  bool destroyed = false;
  int exits = 0;
  // What a state asks of the Core on its way out.
  const auto askCore = [](ProbeState& self) {
    // These hooks run during the Core's teardown, when the Core or its project may already be out
    // of reach, so both are checked. The room and library are only asked for and not used, so a
    // null answer does no harm.
    if (Core* c = self.GetCore()) {
      if (VoxelProject* project = c->GetCurrentProject()) (void)project->GetIsAttached();
      (void)c->GetRoom();
      (void)c->GetVolumeLibrary();
    }
    (void)self.GetCurrentProject();
    if (InputManager* input = self.GetInputManager()) input->SetActionsEnabled(&self, false);
  };
  PushProbe(*machine, {.type = IState::Help, .destroyed = &destroyed, .exits = &exits, .screen = true,
                       .key = k_commaKey, .onExit = askCore, .onDestroy = askCore});
  // One popped state still waits for its tick.
  machine->PushState<HelpMenuState>();
  machine->PopState();
  // Twelve menu states and the probe; the popped help menu is off the stack though not yet
  // deleted.
  EXPECT_EQ(machine->GetStateTypes().size(), 13u);

  core.reset();
  EXPECT_TRUE(destroyed);
  // Exactly one: the teardown must neither skip the probe's Exit nor run it twice.
  EXPECT_EQ(exits, 1);
}

}  // namespace
