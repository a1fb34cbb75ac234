// The input manager as the application drives it: records emitted on the
// event hub reach the actions registered for their code and kind; the
// wheel adds up fractions of a notch; actions may register more actions or
// send more input while they run; the manager and the hub may go in either
// order. Random scripts are checked against a Python model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "inputmanager/inputmanager.h"
#include "support/modelcases.h"
#include "support/testfiles.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/eventmanager.h"

namespace {

using VF::EventManager;
using VF::BasicEvents::OnKeyEvent;
using VF::BasicEvents::OnMouseButtonEvent;
using VF::BasicEvents::OnScrollEvent;

// Subscribes the manager's three receivers as the engine's hub owner does:
// mouse buttons, keys, then the wheel, every channel bit.
void Subscribe(EventManager& hub, InputManager& input) {
  // The event type picks which of the manager's receivers joins which channel. The hub gets a
  // plain pointer and owns nothing, so manager and hub can be destroyed in either order; the
  // lifetime tests below cover both.
  hub.Subscribe<OnMouseButtonEvent>(&input, EventManager::k_allChannels);
  hub.Subscribe<OnKeyEvent>(&input, EventManager::k_allChannels);
  hub.Subscribe<OnScrollEvent>(&input, EventManager::k_allChannels);
}

// `action` is sent as a raw number: 1 is a press, 2 a release, 4 a repeat. It is not checked here,
// so a test can also send a key that claims a wheel kind such as 8.
void SendKey(EventManager& hub, int key, int action) {
  OnKeyEvent event;
  event.key = key;
  event.action = action;
  hub.Send(event, EventManager::k_allChannels);
}

// Buttons and keys share one number space in the manager: an action under code 1 answers button 1
// as well as key 1.
void SendButton(EventManager& hub, int button, int action) {
  OnMouseButtonEvent event;
  event.button = button;
  event.action = action;
  hub.Send(event, EventManager::k_allChannels);
}

// The offset is in notches and may be a fraction. The event is given no code; the manager looks
// the wheel's actions up under k_wheelCode.
void SendScroll(EventManager& hub, float offset) {
  OnScrollEvent event;
  event.offset = offset;
  hub.Send(event, EventManager::k_allChannels);
}

class InputManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { Subscribe(m_hub, m_input); }

  // A callback action that logs its name when run.
  void Add(int code, int kinds, const std::string& name) {
    // The fixture is the owner of every action added here. The name is captured by value because
    // callers pass temporaries that are gone before the action runs.
    m_input.AddCallback(code, kinds, this, [this, name] { m_ran.push_back(name); });
  }
  // Swapping empties the log, so each check sees just the names logged since the last Take().
  std::vector<std::string> Take() {
    std::vector<std::string> ran;
    ran.swap(m_ran);
    return ran;
  }

  // The hub is declared before the manager and so destroyed after it: the manager can still leave
  // the hub's channels in its destructor.
  EventManager m_hub;
  InputManager m_input;
  std::vector<std::string> m_ran;
};

using Names = std::vector<std::string>;

TEST_F(InputManagerTest, ActionsAnswerTheirKindsAndCode) {
  enum Source { Key, Button, Scroll };
  // One registration and one event. For Scroll, actionOrOffset is the offset and eventCode is not
  // sent; for Key and Button, actionOrOffset is the action number.
  struct Case {
    const char* name;
    int code;
    int kinds;
    Source source;
    int eventCode;
    float actionOrOffset;
    bool runs;
  };
  // Kinds are bits: 1 press, 2 release, 4 repeat, 8 wheel up, 16 wheel down. With kinds 3, actions
  // 1 and 2 share a bit and run, while 4 does not (3 & 4 is 0). The wheel kinds are the exception
  // to this bit test, as the rows with 8, 9 and 16 show.
  const Case cases[] = {
      {"PressAndReleaseAnswersPress", 27, 3, Key, 27, 1, true},
      {"PressAndReleaseAnswersRelease", 27, 3, Key, 27, 2, true},
      {"PressAndReleaseIgnoresRepeat", 27, 3, Key, 27, 4, false},
      {"ReleaseOnlyIgnoresPress", 27, 2, Key, 27, 1, false},
      {"ReleaseOnlyAnswersRelease", 27, 2, Key, 27, 2, true},
      {"RepeatAnswersRepeat", 27, 4, Key, 27, 4, true},
      {"OtherCodeIsNotCalled", 27, 7, Key, 28, 1, false},
      {"ButtonUnderItsNumber", 1, 1, Button, 1, 1, true},
      {"ButtonNumberAnswersTheKeyOfThatCode", 1, 1, Key, 1, 1, true},
      {"KeyCodeAnswersTheButtonOfThatNumber", 2, 2, Button, 2, 2, true},
      {"OtherButton", -1, 2, Button, -1, 2, true},
      {"WheelUpAnswersANotchUp", 79, 8, Scroll, 79, 1.0f, true},
      {"WheelUpIgnoresANotchDown", 79, 8, Scroll, 79, -1.0f, false},
      {"WheelDownAnswersANotchDown", 79, 16, Scroll, 79, -1.0f, true},
      {"WheelActionIgnoresKey79", 79, 8, Key, 79, 1, false},
      {"WheelActionIgnoresAKeyClaimingWheelUp", 79, 8, Key, 79, 8, false},
      {"WheelActionIgnoresAButtonClaimingWheelDown", 79, 16, Button, 79, 16, false},
      {"KeyActionUnder79AnswersKey79", 79, 1, Key, 79, 1, true},
      {"KeyActionUnder79IgnoresTheWheel", 79, 7, Scroll, 79, 1.0f, false},
      // A wheel kind only counts when it is all of the kinds.
      {"PressWithWheelBitIsNoWheelAction", 79, 9, Scroll, 79, 1.0f, false},
      {"PressWithWheelBitStillAnswersPress", 79, 9, Key, 79, 1, true},
      {"WheelActionUnderAnotherCodeNeverRuns", 27, 8, Scroll, 79, 1.0f, false},
      {"NoKindsNeverRuns", 27, 0, Key, 27, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new hub and manager for each row hide the fixture's own; otherwise the actions of earlier
    // rows under code 27 would still answer and spoil the count.
    EventManager hub;
    InputManager input;
    Subscribe(hub, input);
    int runs = 0;
    // A null owner is accepted; such an action is simply not part of a named group.
    input.AddCallback(c.code, c.kinds, nullptr, [&] { ++runs; });
    switch (c.source) {
      case Key:
        SendKey(hub, c.eventCode, static_cast<int>(c.actionOrOffset));
        break;
      case Button:
        SendButton(hub, c.eventCode, static_cast<int>(c.actionOrOffset));
        break;
      case Scroll:
        SendScroll(hub, c.actionOrOffset);
        break;
    }
    EXPECT_EQ(runs, c.runs ? 1 : 0);
  }
}

TEST_F(InputManagerTest, AKeyWithoutActionsDoesNothing) {
  // Kinds 7 covers press, release and repeat, so it is the code alone that keeps this action from
  // running for key 30, button 0 and the wheel.
  Add(27, 7, "n");
  SendKey(m_hub, 30, 1);
  SendButton(m_hub, 0, 1);
  SendScroll(m_hub, 1.0f);
  EXPECT_TRUE(Take().empty());
}

TEST_F(InputManagerTest, TheWheelAddsUpFractionsOfANotch) {
  // `fired` holds one character for each offset, so it shows at which event a notch was reached;
  // `left` is the accumulator after the last one.
  struct Case {
    const char* name;
    std::vector<float> offsets;
    std::string fired;  // per event: '.' nothing, 'U' up, 'D' down
    float left;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Reaching a whole notch fires once and sets the sum to zero, dropping the excess: 0.4 + 0.4 +
  // 0.4 passes 1 and leaves 0, not 0.2, and -2.5 is one step down, not two. Exactly 1 is enough
  // (0.75 - 0.25 + 0.5). The reset also keeps an infinite offset from staying in the sum, where a
  // following -inf would make it NaN.
  const Case cases[] = {
      {"FourTenthsThreeTimesMakeOneNotch", {0.4f, 0.4f, 0.4f}, "..U", 0.0f},
      {"ABigStepDownIsOneNotch", {-2.5f}, "D", 0.0f},
      {"OppositeStepsCancel", {0.5f, -0.5f, 0.5f}, "...", 0.5f},
      {"BackAndForthThenOver", {0.75f, -0.25f, 0.5f}, "..U", 0.0f},
      {"WholeNotchesBothWays", {1.0f, -1.0f, 3.0f}, "UDU", 0.0f},
      {"JustShortStays", {0.5f, 0.25f, 0.125f}, "...", 0.875f},
      {"NaNIsIgnored", {0.5f, nan, 0.5f}, "..U", 0.0f},
      {"InfinityIsOneNotch", {inf, -inf}, "UD", 0.0f},
      {"ZeroChangesNothing", {0.25f, 0.0f}, "..", 0.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EventManager hub;
    InputManager input;
    Subscribe(hub, input);
    std::string fired;
    input.AddCallback(InputManager::k_wheelCode, InputManager::k_wheelUp, nullptr, [&] { fired.back() = 'U'; });
    input.AddCallback(InputManager::k_wheelCode, InputManager::k_wheelDown, nullptr, [&] { fired.back() = 'D'; });
    for (float offset : c.offsets) {
      // The mark must be added before sending: the callbacks overwrite the last character, and
      // back() on an empty string is undefined.
      fired += '.';
      SendScroll(hub, offset);
    }
    EXPECT_EQ(fired, c.fired);
    // Exact comparison works here because the expected remainders are zero after a reset or sums
    // of powers of two, which floats hold exactly.
    EXPECT_EQ(input.GetWheelAccumulator(), c.left);
  }
}

TEST_F(InputManagerTest, ActionsRunInRegistrationOrderAndDisabledOnesAreSkipped) {
  Add(5, 1, "a");
  Add(5, 3, "b");
  // AddAction hands ownership to the manager, which deletes the action in its destructor. The raw
  // pointer is kept to switch the action on and off and is valid while the manager holds it.
  auto* c = new InputManager::Action(1, [this] { m_ran.push_back("c"); });
  // The action answers the kinds it was made with, not the ones given here.
  m_input.AddAction(5, 2, c);
  Add(5, 1, "d");
  SendKey(m_hub, 5, 1);
  EXPECT_EQ(Take(), (Names{"a", "b", "c", "d"}));
  // Kind 2 reaches just "b": "c" was made with kind 1, and the 2 passed to AddAction does not
  // widen it.
  SendKey(m_hub, 5, 2);
  EXPECT_EQ(Take(), (Names{"b"}));

  // Disabling keeps the action's place in the list. Once enabled again it runs between "b" and
  // "d", not at the end.
  c->SetEnabled(0);
  SendKey(m_hub, 5, 1);
  EXPECT_EQ(Take(), (Names{"a", "b", "d"}));
  c->SetEnabled(1);
  SendKey(m_hub, 5, 1);
  EXPECT_EQ(Take(), (Names{"a", "b", "c", "d"}));

  m_input.AddAction(5, 1, nullptr);  // nothing to register
  SendKey(m_hub, 5, 1);
  EXPECT_EQ(Take(), (Names{"a", "b", "c", "d"}));
}

// A covered menu's keys: every action of one owner goes quiet and comes
// back together; another owner's actions on the same key are untouched.
TEST_F(InputManagerTest, AnOwnersActionsAreDisabledAndEnabledTogether) {
  int covered = 0;
  int other = 0;
  // The counter's address doubles as the owner key. Key 7 adds 1 and key 8 adds 10, so the total
  // tells which of the two ran and how often.
  m_input.AddCallback(7, InputManager::k_release, &covered, [&covered] { ++covered; });
  m_input.AddCallback(8, InputManager::k_press, &covered, [&covered] { covered += 10; });
  m_input.AddCallback(7, InputManager::k_release, &other, [&other] { ++other; });
  // One call reaches the owner's actions under both codes, 7 and 8, and leaves the other owner's
  // action on 7 alone.
  m_input.SetActionsEnabled(&covered, false);
  SendKey(m_hub, 7, 2);
  SendKey(m_hub, 8, 1);
  EXPECT_EQ(covered, 0);
  EXPECT_EQ(other, 1);
  m_input.SetActionsEnabled(&covered, true);
  SendKey(m_hub, 7, 2);
  SendKey(m_hub, 8, 1);
  // 11 is 1 + 10: each action ran once after being enabled, and nothing from the disabled spell
  // was queued and replayed.
  EXPECT_EQ(covered, 11);
  EXPECT_EQ(other, 2);
}

// A menu that pops itself from its own key takes its keys with it while
// they are being dispatched: the rest of its actions are not called, its
// running action stays alive to its end, and other owners' actions run.
TEST_F(InputManagerTest, ActionsRemovedByAnActionAreNotCalledAndOutliveTheDispatch) {
  // `owner` and `other` serve only as distinct addresses to register under; their values are not
  // read.
  int owner = 0;
  int other = 0;
  std::vector<std::string> ran;
  std::string captured = "kept alive";
  // The string is captured by value and so lives inside the action. Reading it after
  // RemoveActionsOf works only if the manager puts off destroying the action until the dispatch is
  // over.
  m_input.AddCallback(9, InputManager::k_press, &owner, [this, &owner, &ran, captured] {
    m_input.RemoveActionsOf(&owner);
    ran.push_back("first: " + captured);  // the lambda's own state after its removal
  });
  m_input.AddCallback(9, InputManager::k_press, &owner, [&ran] { ran.push_back("second"); });
  m_input.AddCallback(9, InputManager::k_press, &other, [&ran] { ran.push_back("other"); });
  SendKey(m_hub, 9, 1);
  EXPECT_EQ(ran, (std::vector<std::string>{"first: kept alive", "other"}));
  ran.clear();
  // The second press shows that the removal is lasting, not just a skip within the dispatch that
  // was running.
  SendKey(m_hub, 9, 1);
  EXPECT_EQ(ran, (std::vector<std::string>{"other"}));
}

TEST_F(InputManagerTest, AMemberFunctionTargetIsCalled) {
  struct Project {
    int toggles = 0;
    void ToggleIsCurrent() { ++toggles; }
  } project;
  // This constructor binds an object and a member function. The object is not owned, so it must
  // outlive any event that can reach the action.
  auto* action = new InputManager::Action(InputManager::k_release, &project, &Project::ToggleIsCurrent);
  m_input.AddAction(48, InputManager::k_release, action);
  EXPECT_EQ(action->GetTarget(), &project);
  SendKey(m_hub, 48, 1);
  SendKey(m_hub, 48, 2);
  SendKey(m_hub, 48, 2);
  EXPECT_EQ(project.toggles, 2);
  action->SetEnabled(0);
  SendKey(m_hub, 48, 2);
  EXPECT_EQ(project.toggles, 2);
}

TEST_F(InputManagerTest, ActionsAddedWhileRunningWaitForTheNextEvent) {
  bool added = false;
  // The action is logged before the early return, so it shows up in both events. The flag keeps
  // the second press from adding another 64.
  m_input.AddCallback(5, 1, nullptr, [&] {
    m_ran.push_back("first");
    if (added) return;
    added = true;
    // Enough new actions to move the code's list in memory.
    for (int i = 0; i < 64; ++i) Add(5, 1, "new" + std::to_string(i));
  });
  Add(5, 1, "second");
  // A dispatch covers the actions present when it began. Running the new ones as well, or walking
  // a list that has been reallocated, would break this first check.
  SendKey(m_hub, 5, 1);
  EXPECT_EQ(Take(), (Names{"first", "second"}));
  SendKey(m_hub, 5, 1);
  const Names ran = Take();
  // 2 + 64 = 66: the two old actions, then the new ones at indexes 2 to 65. The assert stops the
  // test before a short list is indexed.
  ASSERT_EQ(ran.size(), 66u);
  EXPECT_EQ(ran[2], "new0");
  EXPECT_EQ(ran[65], "new63");
}

TEST_F(InputManagerTest, AnActionMaySendMoreInputWhileItRuns) {
  // Sending is synchronous: the key 6 event and the wheel event run to their end inside this
  // callback, before key 5's dispatch goes on. An offset of 1 is a whole notch, so "up" runs at
  // once.
  m_input.AddCallback(5, 1, nullptr, [this] {
    m_ran.push_back("5a");
    SendKey(m_hub, 6, 1);
    SendScroll(m_hub, 1.0f);
  });
  Add(5, 1, "5b");
  Add(6, 1, "6a");
  Add(6, 1, "6b");
  Add(InputManager::k_wheelCode, InputManager::k_wheelUp, "up");
  SendKey(m_hub, 5, 1);
  // Depth first: "5b" comes last because the nested events finish before the outer list is
  // resumed.
  EXPECT_EQ(Take(), (Names{"5a", "6a", "6b", "up", "5b"}));
  // And everything still works afterwards.
  SendKey(m_hub, 6, 1);
  EXPECT_EQ(Take(), (Names{"6a", "6b"}));
}

TEST(InputManagerLifetime, TheManagerDeletesItsActionsAndLeavesTheHub) {
  // Counts through a pointer, since the object itself is gone when the count is read. The manager
  // deletes it as an Action, so the count also relies on the base's virtual destructor.
  struct Counted : InputManager::Action {
    Counted(int* deleted) : Action(1, [] {}), m_deleted(deleted) {}
    ~Counted() override { ++*m_deleted; }
    int* m_deleted;
  };
  int deleted = 0;
  EventManager hub;
  {
    InputManager input;
    Subscribe(hub, input);
    input.AddAction(1, 1, new Counted(&deleted));
    input.AddAction(1, 1, new Counted(&deleted));
    input.AddAction(2, 1, new Counted(&deleted));
  }
  EXPECT_EQ(deleted, 3);
  // The manager must take itself off each of the three channels; a pointer left behind would be
  // called by the sends below.
  EXPECT_TRUE(hub.GetChannel<OnKeyEvent>().Receivers().empty());
  EXPECT_TRUE(hub.GetChannel<OnMouseButtonEvent>().Receivers().empty());
  EXPECT_TRUE(hub.GetChannel<OnScrollEvent>().Receivers().empty());
  // Input after the manager is gone reaches nobody.
  SendKey(hub, 1, 1);
  SendScroll(hub, 1.0f);
}

TEST(InputManagerLifetime, TheHubMayGoFirst) {
  InputManager input;
  int runs = 0;
  input.AddCallback(1, 1, nullptr, [&] { ++runs; });
  {
    // The inner scope destroys the hub while the manager still lives, the reverse of the test
    // above.
    EventManager hub;
    Subscribe(hub, input);
    SendKey(hub, 1, 1);
  }
  EXPECT_EQ(runs, 1);
  // Still usable by direct dispatch; its destructor must not reach the hub.
  input.Dispatch(1, 1);
  EXPECT_EQ(runs, 2);
}

// Random scripts against the Python model.

std::string RunModel(const std::string& arguments) {
  // The script path is quoted for the shell but `arguments` is not, so "cases 1 12 400" arrives as
  // separate words. A failed run is reported with its output, which is still returned.
  std::string output;
  const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                                 TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                                         "/input_model.py") +
                                                 " " + arguments,
                                             &output);
  EXPECT_EQ(status, 0) << output;
  return output;
}

// Plays a script on a real hub and manager and writes one line for each input event, in the
// model's format, so that the two outputs can be compared line by line.
class ScriptRunner {
 public:
  ScriptRunner() { Subscribe(m_hub, m_input); }

  // "add", "member", "spawn" and "enable" change the manager and print nothing. "key", "button"
  // and "scroll" send an event and print it with the ids that ran, in order: "key 5 1: 3 7" when
  // actions 3 and 7 answer.
  std::string Run(const std::string& script) {
    std::string out;
    for (const TestSupport::ScriptOperation& operation : TestSupport::ScriptOperations(script)) {
      const std::string& line = operation.line;
      const std::vector<std::string>& w = operation.words;
      const std::string& op = w[0];
      if (op == "add") {
        Register(std::stoi(w[1]), std::stoi(w[2]), std::stoi(w[3]));
      } else if (op == "member") {
        const int id = std::stoi(w[1]);
        // Held by unique_ptr so that a target's address stays the same when the vector grows; the
        // action keeps that address.
        m_targets.push_back(std::make_unique<Target>(Target{id, &m_ran}));
        auto* action = new InputManager::Action(std::stoi(w[3]), m_targets.back().get(), &Target::Fire);
        m_actions[id] = action;
        m_input.AddAction(std::stoi(w[2]), std::stoi(w[3]), action);
      } else if (op == "spawn") {
        const int id = std::stoi(w[1]);
        const int newId = std::stoi(w[4]);
        const int newCode = std::stoi(w[5]);
        const int newKinds = std::stoi(w[6]);
        // Shared by pointer because the lambda is not mutable and may be copied: every copy sees
        // the same flag, so the new action is registered on the first run only.
        auto spawned = std::make_shared<bool>(false);
        auto* action = new InputManager::Action(std::stoi(w[3]), [this, id, newId, newCode, newKinds, spawned] {
          m_ran.push_back(id);
          if (*spawned) return;
          *spawned = true;
          Register(newId, newCode, newKinds);
        });
        m_actions[id] = action;
        // The kinds argument is 0 on purpose: the action answers the kinds given to its
        // constructor.
        m_input.AddAction(std::stoi(w[2]), 0, action);
      } else if (op == "enable") {
        const auto it = m_actions.find(std::stoi(w[1]));
        // An id that has not been registered is skipped without an error.
        if (it != m_actions.end()) it->second->SetEnabled(w[2] == "1" ? 1 : 0);
      } else if (op == "key" || op == "button" || op == "scroll") {
        m_ran.clear();
        if (op == "key") {
          SendKey(m_hub, std::stoi(w[1]), std::stoi(w[2]));
        } else if (op == "button") {
          SendButton(m_hub, std::stoi(w[1]), std::stoi(w[2]));
        } else {
          SendScroll(m_hub, std::strtof(w[1].c_str(), nullptr));
        }
        out += line + ":";
        for (int id : m_ran) out += " " + std::to_string(id);
        if (op == "scroll") {
          char text[64];
          // Nine significant digits are enough to tell any two floats apart, so a difference in
          // the accumulator's last bit shows in the text.
          std::snprintf(text, sizeof text, " | %.9g", static_cast<double>(m_input.GetWheelAccumulator()));
          out += text;
        }
        out += "\n";
      } else {
        ADD_FAILURE() << "unknown operation: " << line;
      }
    }
    return out;
  }

 private:
  struct Target {
    int id;
    std::vector<int>* ran;
    void Fire() { ran->push_back(id); }
  };

  void Register(int id, int code, int kinds) {
    auto* action = new InputManager::Action(kinds, [this, id] { m_ran.push_back(id); });
    // If an id is used again, the map points to the newer action; the older one stays registered
    // and still logs the same id.
    m_actions[id] = action;
    m_input.AddAction(code, kinds, action);
  }

  // Declared before the manager so that the targets are destroyed after the actions that point to
  // them.
  std::vector<std::unique_ptr<Target>> m_targets;
  EventManager m_hub;
  InputManager m_input;
  std::map<int, InputManager::Action*> m_actions;  // owned by m_input
  std::vector<int> m_ran;
};

TEST(InputManagerModel, RandomScriptsAgreeWithThePythonModel) {
  // A failing seed's script: `<model> generate SEED 400`.
  const std::vector<TestSupport::ModelCase> cases = TestSupport::ParseModelCases(RunModel("cases 1 12 400"));
  ASSERT_EQ(cases.size(), 12u);
  for (const TestSupport::ModelCase& c : cases) {
    SCOPED_TRACE("seed " + std::to_string(c.seed));
    const std::vector<std::string>& expected = c.expected;
    // Each script gets a new runner, so no actions or wheel remainder carry over from the seed
    // before.
    const std::vector<std::string> actual = TestSupport::NonEmptyLines(ScriptRunner().Run(c.script));
    // Comparing the counts first keeps actual[i] within range in the loop.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(actual[i], expected[i]) << "output line " << i + 1;
    }
  }
}

}  // namespace
