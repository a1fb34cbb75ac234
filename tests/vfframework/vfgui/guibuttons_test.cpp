// Buttons, check boxes, draggables and draggable windows driven by tables of
// synthetic pointer events through a real event manager; what they emit is
// recorded by a receiver on the element's mask (and must not reach one on
// another mask). Also: the loader builds them (and labels and radio
// buttons) from GUI XML with their attributes, clones are independent of
// the original's subscription, and unsubscribing after the manager is gone
// is safe. No GL: these elements have no material here.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguiradiobutton.h"

namespace {

using VF::BasicEvents::GUIAction;
using VF::BasicEvents::GUIHover;
using VF::BasicEvents::GUIPointerButton;
using VF::BasicEvents::GUIPointerMove;
using VF::BasicEvents::GUIPress;
using VF::GUI::Button;
using VF::GUI::CheckBox;
using VF::GUI::Draggable;
using VF::GUI::DraggableWindow;
using VF::GUI::Element;

// The two masks share no bit, so a line in the other recorder shows that an output went out on
// more than the element's own mask.
constexpr std::uint64_t k_mask = 0x4;
constexpr std::uint64_t k_otherMask = 0x1;

// The attribute makes the compiler check the values against the format string: argument 1 is the
// format and the values start at argument 2. It sits on a separate declaration because GCC does
// not accept it after the parameter list of a definition.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  // vsnprintf cuts the text to 255 characters and a terminator, so a longer event line would be
  // shortened and no longer match its expected text.
  char buffer[256];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(buffer, sizeof(buffer), format, arguments);
  va_end(arguments);
  return buffer;
}

// Writes every output event as one line of text.
class Recorder : public VF::EventReceiver<GUIHover>,
                 public VF::EventReceiver<GUIPress>,
                 public VF::EventReceiver<GUIAction> {
 public:
  // The manager is given the address of this object, so a recorder has to stay where it was
  // constructed. The fixture keeps both recorders as members for its whole life.
  Recorder(VF::EventManager& manager, std::uint64_t mask) {
    manager.Subscribe<GUIHover>(this, mask);
    manager.Subscribe<GUIPress>(this, mask);
    manager.Subscribe<GUIAction>(this, mask);
  }
  void OnEvent(GUIHover& e) override {
    // An empty text leaves two blanks in a row, which is why tests with a nameless argument expect
    // "hover  p0 in 0". %g prints six significant digits, so 0.05f reads as 0.05 and float
    // rounding does not show in the tables.
    log.push_back(Format("hover %s p%d %s %g", e.text.c_str(), e.pointer, e.entered ? "in" : "out", e.value));
  }
  void OnEvent(GUIPress& e) override {
    // The argument is not quoted here, so an empty one gives "press close  p0" with two blanks.
    log.push_back(Format("press %s %s p%d", e.action.c_str(), e.argument.c_str(), e.pointer));
  }
  void OnEvent(GUIAction& e) override {
    // Here the argument is quoted, so an empty one shows as ''. The word before the pointer is the
    // inProgress flag: "going" when set, "done" when not. A button click reads "action act 'arg'
    // checked=0 0 0 going p0".
    log.push_back(Format("action %s '%s' checked=%d %g %g %s p%d", e.action.c_str(), e.argument.c_str(),
                         e.checked ? 1 : 0, e.value, e.value2, e.inProgress ? "going" : "done", e.pointer));
  }
  std::vector<std::string> log;
};

// One input of a table: a pointer move, a press or release, or a change made
// by screen code; with the lines it must emit.
struct Step {
  // The kind has no default, unlike the other fields, so a step names it first and may leave out
  // the rest.
  enum Kind { Move, Press, Release, Deactivate, Activate, Disable, Enable, Check } kind;
  float x = 0.0f;
  float y = 0.0f;
  int pointer = 0;
  // An empty list is a check as well: the step must then emit nothing.
  std::vector<std::string> expect = {};
};

// M, P and R keep the tables short: a move with its position, a press and a release. The expected
// lines come last and default to none.
Step M(float x, float y, int pointer, std::vector<std::string> expect = {}) {
  return {Step::Move, x, y, pointer, std::move(expect)};
}
// The zeros are fillers. A button event carries no position, so a press acts on whatever the
// pointer's last move left hovered.
Step P(int pointer, std::vector<std::string> expect = {}) { return {Step::Press, 0, 0, pointer, std::move(expect)}; }
Step R(int pointer, std::vector<std::string> expect = {}) {
  return {Step::Release, 0, 0, pointer, std::move(expect)};
}
// Covers the setter kinds. The expected list stays empty, so a setter called this way must not
// emit an event.
Step Do(Step::Kind kind) { return {kind}; }

// Places an element on the canvas without a layout pass.
void Place(Element& e, float cx, float cy, float hx, float hy) {
  // Writes the fields a layout pass would otherwise fill, so hit tests work without Update. An
  // Update of the element afterwards may replace them.
  e.m_centre = {cx, cy};
  e.m_halfSize = {hx, hy};
  // The order is left, top, right, bottom with y pointing up, so this rectangle covers -1 to 1 on
  // both axes and cuts nothing off near the origin.
  e.m_clipRect = {-1.0f, 1.0f, 1.0f, -1.0f};
}

// The name appears in the failure trace, together with the index of the failing step.
struct TableCase {
  const char* name;
  std::vector<Step> steps;
};

// Holds one manager with two listening recorders. Tests either play tables through RunCases and
// Run or emit events by hand; in the second case they clear the log themselves before comparing
// it.
class GuiButtonsTest : public ::testing::Test {
 protected:
  // Each case on a fresh element: named, given its action and argument,
  // placed at (0, 0) with half size `half` and subscribed with k_mask.
  template <typename T>
  void RunCases(const std::vector<TableCase>& cases, const char* action, const char* argument, glm::vec2 half,
                const std::function<void(T&)>& adjust = {}) {
    for (const TableCase& c : cases) {
      SCOPED_TRACE(c.name);
      // A new element per case keeps hover, press, drag and checked state from leaking into the
      // next one.
      T element;
      element.Init("e", nullptr);
      element.m_action = action;
      element.m_argument = argument;
      Place(element, 0, 0, half.x, half.y);
      // Runs after Place, so a test can override the centre or clip rectangle set there, and
      // before the first event is sent.
      if (adjust) adjust(element);
      element.Subscribe(&m_manager, k_mask);
      Run(element, c.steps);
      element.Unsubscribe();
    }
  }

  // Sends the steps in order; after each, exactly its lines must have been
  // recorded on the element's mask and nothing on the other mask.
  void Run(Element& element, const std::vector<Step>& steps) {
    // The element is only touched by the setter steps. Moves, presses and releases go through the
    // manager and reach whatever is subscribed to it, which need not be the element passed in.
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const Step& s = steps[i];
      // The index counts from zero within this call, so a test that calls Run several times starts
      // again at step 0.
      SCOPED_TRACE("step " + std::to_string(i));
      // Each step is compared with its own lines only. The other recorder is not cleared, so one
      // stray line there fails all later steps too.
      m_recorder.log.clear();
      switch (s.kind) {
        case Step::Move: {
          GUIPointerMove e;
          e.x = s.x;
          e.y = s.y;
          e.pointer = s.pointer;
          // Input goes out on all mask bits, so the mask of the output is the element's own doing.
          // An element that passed on the mask of the input would be caught by the second
          // recorder.
          m_manager.Emit(e, k_allMasks);
          break;
        }
        case Step::Press:
        case Step::Release: {
          GUIPointerButton e;
          // Press and release are the same event type and differ in this flag alone.
          e.pressed = s.kind == Step::Press;
          e.pointer = s.pointer;
          m_manager.Emit(e, k_allMasks);
          break;
        }
        case Step::Deactivate:
        case Step::Activate:
          element.SetActive(s.kind == Step::Activate);
          break;
        case Step::Disable:
        case Step::Enable:
          // The cast is to a reference, so using Disable, Enable or Check on an element that is
          // not a CheckBox throws std::bad_cast instead of being skipped.
          dynamic_cast<CheckBox&>(element).SetEnabled(s.kind == Step::Enable);
          break;
        case Step::Check:
          dynamic_cast<CheckBox&>(element).SetChecked(true);
          break;
      }
      // Compares the whole list, so a missing, extra or reordered line fails the step.
      EXPECT_EQ(m_recorder.log, s.expect);
      // The streamed part is evaluated only when the check fails, so front() is not called on an
      // empty log.
      EXPECT_TRUE(m_other.log.empty()) << m_other.log.front();
    }
  }

  static constexpr std::uint64_t k_allMasks = ~0ull;
  // Must stay declared before the recorders: members are constructed in this order and the
  // recorders subscribe in their constructors. Destruction runs backwards, so the recorders go
  // first.
  VF::EventManager m_manager;
  Recorder m_recorder{m_manager, k_mask};
  Recorder m_other{m_manager, k_otherMask};
};

// The button at (0, 0) with half size (0.2, 0.1).
TEST_F(GuiButtonsTest, ButtonHoverPressAndActionFollowThePointer) {
  // x = 0.5 is off the button, whose half width is 0.2. A release out there sends nothing and also
  // forgets the press, so a release after coming back is no click; coming back before the release
  // still clicks. Deactivating sends nothing by itself: the hover ends with the next move. The
  // press belongs to the button, not to a pointer, so pointer 1 can finish what pointer 0 began if
  // it hovers too.
  const std::vector<TableCase> cases = {
      {"click",
       {M(0.1f, 0.05f, 0, {"hover arg p0 in 0"}), P(0, {"press act arg p0"}),
        R(0, {"action act 'arg' checked=0 0 0 going p0"})}},
      {"moving inside sends one hover",
       {M(0.1f, 0.0f, 0, {"hover arg p0 in 0"}), M(-0.1f, 0.0f, 0), M(0.0f, 0.09f, 0)}},
      {"a release elsewhere cancels the click",
       {M(0, 0, 0, {"hover arg p0 in 0"}), P(0, {"press act arg p0"}), M(0.5f, 0, 0, {"hover arg p0 out 0"}),
        R(0), M(0, 0, 0, {"hover arg p0 in 0"}), R(0)}},
      {"left and re-entered before the release still clicks",
       {M(0, 0, 0, {"hover arg p0 in 0"}), P(0, {"press act arg p0"}), M(0.5f, 0, 0, {"hover arg p0 out 0"}),
        M(0, 0, 0, {"hover arg p0 in 0"}), R(0, {"action act 'arg' checked=0 0 0 going p0"})}},
      {"pressed with pointer 0, released with pointer 1",
       {M(0, 0, 0, {"hover arg p0 in 0"}), M(0.05f, 0, 1, {"hover arg p1 in 0"}), P(0, {"press act arg p0"}),
        R(1, {"action act 'arg' checked=0 0 0 going p1"})}},
      {"edges are outside (strict)",
       {M(0.2f, 0.0f, 0), M(0.0f, -0.1f, 0), M(0.19f, 0.09f, 0, {"hover arg p0 in 0"})}},
      {"made inactive while hovered",
       {M(0, 0, 0, {"hover arg p0 in 0"}), Do(Step::Deactivate), M(0, 0, 0, {"hover arg p0 out 0"}), P(0), R(0),
        M(0.01f, 0, 0), Do(Step::Activate), M(0, 0, 0, {"hover arg p0 in 0"}), P(0, {"press act arg p0"})}},
      {"pointers other than 0 and 1 are ignored",
       {M(0, 0, 2), M(0, 0, -1), P(2), R(2), M(0, 0, 0, {"hover arg p0 in 0"}), P(7), R(-3)}},
  };
  // The hover lines carry "arg" as their text, so the button sends its argument there and leaves
  // the action to press and click.
  RunCases<Button>(cases, "act", "arg", {0.2f, 0.1f});
}

// The pointer has to be inside both the element's box and its clip rectangle; a cut-off part takes
// neither hover nor press.
TEST_F(GuiButtonsTest, ButtonOutsideItsClipRectangleIsNotHovered) {
  Button button;
  button.Init("b", nullptr);
  Place(button, 0, 0, 0.2f, 0.1f);
  button.m_clipRect = {0.0f, 1.0f, 1.0f, -1.0f};  // only x > 0 is visible
  button.Subscribe(&m_manager, k_mask);
  // x = -0.1 lies within the half width of 0.2 but left of the clip edge at 0, so it counts as
  // outside. Moving there from 0.1 ends the hover as if the pointer had left the button.
  Run(button, {M(-0.1f, 0, 0), P(0), R(0), M(0.1f, 0, 0, {"hover  p0 in 0"}), M(-0.1f, 0, 0, {"hover  p0 out 0"})});
}

TEST_F(GuiButtonsTest, NeverSubscribedOrUnsubscribedElementsTakeNoInput) {
  Button button;
  button.Init("b", nullptr);
  Place(button, 0, 0, 0.2f, 0.1f);
  // The pointer is right over the button, so the silence comes from the missing subscription and
  // not from the position.
  Run(button, {M(0, 0, 0), P(0), R(0)});
  EXPECT_FALSE(button.IsHovered());

  button.Subscribe(&m_manager, k_mask);
  // The earlier move was not stored anywhere. The hover starts with the first move delivered after
  // subscribing.
  Run(button, {M(0, 0, 0, {"hover  p0 in 0"})});
  button.Unsubscribe();
  // Hover state survives unsubscribing; nothing more arrives.
  Run(button, {M(0.5f, 0, 0), P(0), R(0)});
  // The move to 0.5 would have ended the hover had it been delivered.
  EXPECT_TRUE(button.IsHovered());
}

TEST_F(GuiButtonsTest, CheckBoxTogglesOnClicksOnly) {
  // Hover outlasts a click, so the second click needs no new move. SetChecked is silent, but the
  // click after it reports checked=0, which shows that it took effect. After a blocked click the
  // first allowed one reports checked=1, so the blocked one did not toggle the box unseen. Check
  // box actions are "done", where button actions are "going".
  const std::vector<TableCase> cases = {
      {"two clicks",
       {M(0, 0, 0), P(0), R(0, {"action box '3' checked=1 0 0 done p0"}), P(0),
        R(0, {"action box '3' checked=0 0 0 done p0"})}},
      {"no hover or press events", {M(0, 0, 1), P(1), M(0.5f, 0, 1), M(0, 0, 1)}},
      {"press inside, release outside", {M(0, 0, 0), P(0), M(0.5f, 0, 0), R(0), M(0, 0, 0), R(0)}},
      {"SetChecked sends nothing", {Do(Step::Check), M(0, 0, 0), P(0), R(0, {"action box '3' checked=0 0 0 done p0"})}},
      {"disabled blocks clicks",
       {Do(Step::Disable), M(0, 0, 0), P(0), R(0), Do(Step::Enable), M(0, 0, 0), P(0),
        R(0, {"action box '3' checked=1 0 0 done p0"})}},
      {"inactive blocks clicks",
       {Do(Step::Deactivate), M(0, 0, 0), P(0), R(0), Do(Step::Activate), M(0, 0, 0), P(0),
        R(0, {"action box '3' checked=1 0 0 done p0"})}},
      {"pointer 1 clicks with pointer 1", {M(0, 0, 1), P(1), R(1, {"action box '3' checked=1 0 0 done p1"})}},
      {"pointer 2 ignored", {M(0, 0, 2), P(2), R(2)}},
  };
  RunCases<CheckBox>(cases, "box", "3", {0.1f, 0.1f});
}

TEST_F(GuiButtonsTest, CheckBoxStateFollowsClicksAndSetters) {
  CheckBox box;
  box.Init("c", nullptr);
  Place(box, 0, 0, 0.1f, 0.1f);
  box.Subscribe(&m_manager, k_mask);
  // With no action set the line has two blanks after "action", and the empty argument shows as ''.
  Run(box, {M(0, 0, 0), P(0), R(0, {"action  '' checked=1 0 0 done p0"})});
  EXPECT_TRUE(box.IsChecked());
  // SetEnabled and SetActive both switch m_inputEnabled, but IsEnabled reports a separate state
  // that only the first one changes.
  box.SetEnabled(false);
  EXPECT_FALSE(box.m_inputEnabled);
  // Enabled again first, so that the false m_inputEnabled at the end can only come from SetActive.
  box.SetEnabled(true);
  box.SetActive(false);
  EXPECT_TRUE(box.IsEnabled());  // SetActive leaves the shown state alone
  EXPECT_FALSE(box.m_inputEnabled);
}

// The draggable: half size (0.1, 0.1), drawn at its position.
TEST_F(GuiButtonsTest, DraggableFollowsThePointerWhileDragged) {
  // Moves during a drag are silent; only the release sends an action. Its argument is empty
  // although m_argument is set, and its pointer is 0 even when pointer 1 did the dragging, so a
  // receiver cannot tell the pointers apart. A release without a press before it sends nothing.
  const std::vector<TableCase> cases = {
      {"drag and drop",
       {M(0.05f, 0, 0), P(0), M(0.08f, 0.02f, 0), M(0.15f, 0.05f, 0), R(0, {"action drag '' checked=0 0 0 going p0"})}},
      {"release with pointer 1 reports pointer 0",
       {M(0, 0, 1), P(1), R(1, {"action drag '' checked=0 0 0 going p0"})}},
      {"no press, no action", {M(0, 0, 0), R(0)}},
      {"inactive", {Do(Step::Deactivate), M(0, 0, 0), P(0), R(0)}},
      {"pointer 5 ignored", {M(0, 0, 5), P(5), R(5)}},
  };
  // The laid-out centre does not count: the draggable is at its position.
  RunCases<Draggable>(cases, "drag", "not sent", {0.1f, 0.1f}, [](Draggable& d) { d.m_centre = {0.7f, 0.7f}; });
}

TEST_F(GuiButtonsTest, DraggablePositionDraggingAndConsumedPress) {
  Draggable d;
  d.Init("d", nullptr);
  d.m_action = "drag";
  // The centre is put far from the origin on purpose. The position is still (0, 0), so the press
  // near the origin takes hold only if hit tests use the position.
  Place(d, 0.7f, 0.7f, 0.1f, 0.1f);
  d.Subscribe(&m_manager, k_mask);

  // A press takes hold only of a hovered element, so this move has to come first. The fields are
  // x, y and pointer.
  GUIPointerMove move{0.05f, 0.0f, 0};
  m_manager.Emit(move, k_mask);
  // The fields are pressed, consumed and pointer. The event is passed by reference, so the
  // draggable's mark can be read back after Emit.
  GUIPointerButton press{true, false, 0};
  m_manager.Emit(press, k_mask);
  EXPECT_TRUE(press.consumed);
  EXPECT_TRUE(d.IsDragging());

  move = {0.08f, 0.05f, 0};
  m_manager.Emit(move, k_mask);
  // The position becomes the pointer's own: grabbed at 0.05 and moved to 0.08, the element is at
  // 0.08 and not at 0.03. It is copied, not summed up, so an exact comparison holds.
  EXPECT_EQ(d.GetPosition(), glm::vec2(0.08f, 0.05f));
  // Faster than the element, as a mouse moves: the held element follows
  // each move however far it goes; the other pointer moves nothing.
  move = {0.6f, 0.05f, 0};
  // This jump is 0.52 wide, while the element reaches only 0.1 from its position. A drag that
  // depended on hover would lose the element here.
  m_manager.Emit(move, k_mask);
  EXPECT_EQ(d.GetPosition(), glm::vec2(0.6f, 0.05f));
  move = {-0.5f, -0.4f, 0};
  m_manager.Emit(move, k_mask);
  EXPECT_EQ(d.GetPosition(), glm::vec2(-0.5f, -0.4f));
  GUIPointerMove other{0.2f, 0.2f, 1};
  m_manager.Emit(other, k_mask);
  EXPECT_EQ(d.GetPosition(), glm::vec2(-0.5f, -0.4f));
  // Off the panel (and beyond the clip rectangle) it stays where it was.
  move = {FLT_MAX, FLT_MAX, 0};
  // FLT_MAX stands for a pointer that is off the panel. Copying it would put the element out of
  // reach.
  m_manager.Emit(move, k_mask);
  EXPECT_EQ(d.GetPosition(), glm::vec2(-0.5f, -0.4f));
  // The drag outlived the off-panel move: the next ordinary move is followed without a new press.
  move = {-0.45f, -0.4f, 0};
  m_manager.Emit(move, k_mask);
  EXPECT_EQ(d.GetPosition(), glm::vec2(-0.45f, -0.4f));
  // The other pointer's release leaves it held; its own drops it, with the
  // action, wherever it is.
  GUIPointerButton otherRelease{false, false, 1};
  m_manager.Emit(otherRelease, k_mask);
  EXPECT_TRUE(d.IsDragging());
  // These events are emitted by hand, not through Run, so the log has to be cleared here to hold
  // the release's line alone.
  m_recorder.log.clear();
  move = {0.3f, -0.4f, 0};
  m_manager.Emit(move, k_mask);
  GUIPointerButton release{false, false, 0};
  m_manager.Emit(release, k_mask);
  EXPECT_FALSE(d.IsDragging());
  EXPECT_EQ(d.GetPosition(), glm::vec2(0.3f, -0.4f));
  EXPECT_EQ(m_recorder.log, std::vector<std::string>{"action drag '' checked=0 0 0 going p0"});
  // Let go, it follows nothing, not even over it.
  move = {0.32f, -0.4f, 0};
  m_manager.Emit(move, k_mask);
  EXPECT_EQ(d.GetPosition(), glm::vec2(0.3f, -0.4f));
  // Picked up again and stopped by its owner, it follows no more.
  GUIPointerButton again{true, false, 0};
  // No new move is needed: the pointer's last one, at x = 0.32, is 0.02 from the position and left
  // the element hovered.
  m_manager.Emit(again, k_mask);
  // Ends the test if the drag did not start, since the check after StopDragging would then pass
  // without meaning anything.
  ASSERT_TRUE(d.IsDragging());
  d.StopDragging();
  move = {0.15f, 0.1f, 0};
  m_manager.Emit(move, k_mask);
  EXPECT_EQ(d.GetPosition(), glm::vec2(0.3f, -0.4f));

  // A consumed press is left alone.
  GUIPointerButton taken{true, true, 0};
  m_manager.Emit(taken, k_mask);
  EXPECT_FALSE(d.IsDragging());
}

// Both draggables are hovered by the same pointer, and the one subscribed first sees the press
// first. It marks the press as consumed, which keeps the second from starting.
TEST_F(GuiButtonsTest, OnlyTheFirstOfTwoOverlappingDraggablesStartsDragging) {
  Draggable first;
  Draggable second;
  first.Init("first", nullptr);
  second.Init("second", nullptr);
  Place(first, 0, 0, 0.1f, 0.1f);
  Place(second, 0, 0, 0.1f, 0.1f);
  second.SetPosition({0.05f, 0.0f});
  first.Subscribe(&m_manager, k_mask);
  second.Subscribe(&m_manager, k_mask);
  // x = 0.03 is 0.03 from the first position and 0.02 from the second, both within the half size
  // of 0.1.
  GUIPointerMove move{0.03f, 0.0f, 0};
  m_manager.Emit(move, k_mask);
  EXPECT_TRUE(first.IsHovered());
  EXPECT_TRUE(second.IsHovered());
  GUIPointerButton press{true, false, 0};
  m_manager.Emit(press, k_mask);
  EXPECT_TRUE(first.IsDragging());
  EXPECT_FALSE(second.IsDragging());
  move = {0.08f, 0.02f, 0};
  m_manager.Emit(move, k_mask);
  EXPECT_EQ(first.GetPosition(), glm::vec2(0.08f, 0.02f));
  // The second one is still under the pointer, yet it stays put because it did not take the press.
  EXPECT_EQ(second.GetPosition(), glm::vec2(0.05f, 0.0f));
}

TEST_F(GuiButtonsTest, DraggableIsDrawnAtItsPositionAndLaysOutNoChildren) {
  Draggable d;
  d.Init("d", nullptr);
  // Left and Top are given only to show that they do not move the draggable. Width and Height do
  // count: 0.2 and 0.4 become the half sizes 0.1 and 0.2.
  d.AddLayoutValue(VF::GUI::LayoutSide::Left, VF::GUI::LayoutUnit::Rel, 60.0f);
  d.AddLayoutValue(VF::GUI::LayoutSide::Width, VF::GUI::LayoutUnit::Abs, 0.2f);
  d.AddLayoutValue(VF::GUI::LayoutSide::Top, VF::GUI::LayoutUnit::Rel, 10.0f);
  d.AddLayoutValue(VF::GUI::LayoutSide::Height, VF::GUI::LayoutUnit::Abs, 0.4f);
  auto child = std::make_unique<Element>();
  child->AddLayoutValue(VF::GUI::LayoutSide::Width, VF::GUI::LayoutUnit::Abs, 0.1f);
  // Ownership moves into the draggable on the next line; this pointer stays valid as long as the
  // draggable keeps the child.
  Element* childPointer = child.get();
  d.AddChild(std::move(child));

  VF::GUI::LayoutInfo info;
  info.halfHeight = 1.0f;
  info.aspect = 1.5f;
  info.widthPixels = 300;
  info.heightPixels = 200;
  info.pointsPerPixelX = info.pointsPerPixelY = 1.0f;
  d.Update(info, 0.016f, true);
  // The centre is the position, still (0, 0), and not the place that 60 % and 10 % would give.
  EXPECT_EQ(d.m_centre, glm::vec2(0.0f, 0.0f));
  EXPECT_NEAR(d.m_halfSize.x, 0.1f, 1e-6f);
  EXPECT_NEAR(d.m_halfSize.y, 0.2f, 1e-6f);
  EXPECT_EQ(childPointer->m_halfSize, glm::vec2(0.0f, 0.0f));  // never laid out

  d.SetPosition({-0.3f, 0.25f});
  // The centre is looked at after another Update, the pass that carries the new position into the
  // layout.
  d.Update(info, 0.016f, true);
  EXPECT_EQ(d.m_centre, glm::vec2(-0.3f, 0.25f));
}

// The window spans x -0.5..0.5, y -0.25..0.25; its clip rectangle ends at
// y = 0.1.
TEST_F(GuiButtonsTest, DraggableWindowReportsTheDrag) {
  // Each move of a drag reports the pointer's position in the two values. The final "done" line
  // repeats the last reported position: leaving at x = 0.7 still sends 0.4. The point (0.1, 0.2)
  // is inside the half height of 0.25 but above the clip edge at 0.1, so it reports nothing and
  // yet does not end the drag. Drag state is kept per pointer, so pointer 0 may hover silently
  // while pointer 1 drags.
  const std::vector<TableCase> cases = {
      {"drag ended by the release",
       {M(0.1f, 0, 0), P(0), M(0.2f, 0.05f, 0, {"action win 'w' checked=0 0.2 0.05 going p0"}),
        M(0.3f, -0.1f, 0, {"action win 'w' checked=0 0.3 -0.1 going p0"}),
        R(0, {"action win 'w' checked=0 0.3 -0.1 done p0"}), M(0.2f, 0, 0)}},
      {"drag ended by leaving the window",
       {M(0.1f, 0, 1), P(1), M(0.4f, 0.05f, 1, {"action win 'w' checked=0 0.4 0.05 going p1"}),
        M(0.7f, 0.05f, 1, {"action win 'w' checked=0 0.4 0.05 done p1"}), R(1), M(0.4f, 0.05f, 1)}},
      {"over the clipped part: no hover, the drag goes on",
       {M(0.1f, 0, 0), P(0), M(0.1f, 0.2f, 0), M(0.15f, 0.05f, 0, {"action win 'w' checked=0 0.15 0.05 going p0"})}},
      {"each pointer drags on its own",
       {M(0.1f, 0, 0), M(-0.1f, 0, 1), P(1), M(0.2f, 0, 0), M(-0.2f, 0, 1, {"action win 'w' checked=0 -0.2 0 going p1"})}},
      {"inactive", {Do(Step::Deactivate), M(0.1f, 0, 0), P(0), M(0.2f, 0, 0), R(0)}},
      {"pointer 3 ignored", {M(0.1f, 0, 3), P(3), M(0.2f, 0, 3), R(3)}},
  };
  // The adjustment replaces the clip rectangle set by Place, lowering its top edge to 0.1.
  RunCases<DraggableWindow>(cases, "win", "w", {0.5f, 0.25f},
                            [](DraggableWindow& w) { w.m_clipRect = {-1.0f, 0.1f, 1.0f, -1.0f}; });
}

// A consumed press stops later draggables; buttons neither read nor set
// the flag.
TEST_F(GuiButtonsTest, DraggableWindowTakesThePressFromLaterDraggablesNotFromButtons) {
  // Elements receive the press in the order they subscribe: button, window, draggable, button. All
  // four lie under the pointer, so only the consumed flag decides who reacts.
  Button before;
  before.Init("before", nullptr);
  before.m_action = "first";
  Place(before, 0, 0, 0.1f, 0.1f);
  before.Subscribe(&m_manager, k_mask);
  DraggableWindow window;
  window.Init("window", nullptr);
  Place(window, 0, 0, 0.5f, 0.25f);
  window.Subscribe(&m_manager, k_mask);
  Draggable under;
  under.Init("under", nullptr);
  Place(under, 0, 0, 0.1f, 0.1f);
  under.Subscribe(&m_manager, k_mask);
  Button after;
  after.Init("after", nullptr);
  after.m_action = "second";
  Place(after, 0, 0, 0.1f, 0.1f);
  after.Subscribe(&m_manager, k_mask);

  GUIPointerMove move{0.02f, 0.0f, 0};
  m_manager.Emit(move, k_mask);
  // Drops the hover lines of the move, leaving only what the press causes.
  m_recorder.log.clear();
  GUIPointerButton press{true, false, 0};
  m_manager.Emit(press, k_mask);
  EXPECT_TRUE(press.consumed);
  EXPECT_TRUE(window.IsDragging(0));
  EXPECT_FALSE(under.IsDragging());
  // The second button comes after the window and still reports the press, so the consumed flag
  // does not hold buttons back. The window adds no line: it reports moves and the end of a drag,
  // not the press.
  EXPECT_EQ(m_recorder.log, (std::vector<std::string>{"press first  p0", "press second  p0"}));

  // A button does not mark the press: a draggable after it still takes it.
  window.Unsubscribe();
  // With the window gone only the first button is ahead of the draggable. The hover of the earlier
  // move still holds, so the press is enough.
  GUIPointerButton again{true, false, 0};
  m_manager.Emit(again, k_mask);
  EXPECT_TRUE(under.IsDragging());
}

TEST_F(GuiButtonsTest, ClonesCopyTheStateButNotTheSubscription) {
  auto original = std::make_unique<CheckBox>();
  original->Init("c", nullptr);
  original->m_action = "box";
  original->m_argument = "a";
  // The original starts checked, so a clone built with default values would be noticed, and the
  // first click on the original reports checked=0.
  original->SetChecked(true);
  Place(*original, 0, 0, 0.1f, 0.1f);
  original->Subscribe(&m_manager, k_mask);

  std::unique_ptr<Element> clone = original->Clone();
  auto* box = dynamic_cast<CheckBox*>(clone.get());
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->IsChecked());
  EXPECT_EQ(box->m_action, "box");
  EXPECT_EQ(box->m_argument, "a");
  // The element has a receiver base for each event type, so the call names the one it asks. A null
  // manager means that the clone is not subscribed.
  EXPECT_EQ(box->VF::EventManager::PointerMoveReceiver::GetEventManager(), nullptr);

  // Only the original answers; destroying either leaves the other sound.
  Run(*original, {M(0, 0, 0), P(0), R(0, {"action box 'a' checked=0 0 0 done p0"})});
  // The clone has the same place and action, so had it been subscribed, the clicks would have
  // produced two lines each. Destroying it must not cut off the original.
  clone.reset();
  Run(*original, {P(0), R(0, {"action box 'a' checked=1 0 0 done p0"})});
  // The original is destroyed while still subscribed. Had it stayed listed in the manager, the
  // events that follow would be delivered to freed memory.
  original.reset();
  // Run needs some element, but moves, presses and releases do not touch it, so an empty one will
  // do.
  Element nobody;
  Run(nobody, {M(0, 0, 0), P(0), R(0)});  // both are gone: nothing is delivered
}

TEST_F(GuiButtonsTest, UnsubscribingAfterTheManagerIsGoneIsSafe) {
  Button button;
  button.Init("b", nullptr);
  {
    // Destroyed at the end of this block while the button still counts as its subscriber.
    // Unsubscribe then has to do without the manager.
    VF::EventManager shortLived;
    button.Subscribe(&shortLived, k_mask);
  }
  button.Unsubscribe();
  // The button is not spoiled by the lost manager: it can subscribe to another one and take input
  // from it.
  button.Subscribe(&m_manager, k_mask);
  Place(button, 0, 0, 0.2f, 0.1f);
  Run(button, {M(0, 0, 0, {"hover  p0 in 0"})});
}

TEST_F(GuiButtonsTest, ScreenClosedByItsButtonsActionIsDestroyedAfterTheEmission) {
  auto screen = std::make_unique<Element>();
  auto owned = std::make_unique<Button>();
  // The screen is about to own the button, so this pointer is valid only until the screen is
  // deleted.
  Button* button = owned.get();
  button->Init("close", nullptr);
  button->m_action = "close";
  Place(*button, 0, 0, 0.2f, 0.1f);
  screen->AddChild(std::move(owned));
  // Only the parent is subscribed; the subscription reaches the button through the tree.
  screen->Subscribe(&m_manager, k_mask);

  // Its OnEvent runs inside the button's own handling of the release. Deleting the screen right
  // there would free the button while its code is still on the call stack.
  struct Closer : VF::EventReceiver<GUIAction> {
    std::unique_ptr<Element>* screen = nullptr;
    VF::EventManager* manager = nullptr;
    void OnEvent(GUIAction& e) override {
      // Once the screen has been handed over the pointer is null, so a second "close" action does
      // nothing.
      if (e.action != "close" || !*screen) return;
      (*screen)->Unsubscribe();
      // Takes ownership from the test's pointer, which becomes null, and puts the deletion off
      // until the emission is over.
      manager->DeferDelete(std::move(*screen));
    }
  } closer;
  closer.screen = &screen;
  closer.manager = &m_manager;
  m_manager.Subscribe<GUIAction>(&closer, k_mask);
  // Stops after the press. The release is sent by hand because the button may no longer exist when
  // Emit returns, and nothing below touches it.
  Run(*button, {M(0, 0, 0, {"hover  p0 in 0"}), P(0, {"press close  p0"})});
  GUIPointerButton release{false, false, 0};
  m_manager.Emit(release, k_mask);  // under ASan: no use after free
  EXPECT_EQ(screen, nullptr);
}

// The loader's class table for these classes, from a GUI XML file without
// proxies (so no GL is needed).
TEST(GuiButtonsLoader, ClassesAndAttributesFromGuiXml) {
  TestSupport::TempDir dir;
  {
    // The enclosing block closes the stream, which writes the file out before the loader opens it.
    std::ofstream file(dir / "Widgets.xml");
    file << R"(<?xml version="1.0"?>
<screen>
  <body name="root" class="Button" action="rootAction" argument="rootArgument">
    <element name="check" class="CheckBox" action="toggle" argument="7" checked="yes"/>
    <element name="unchecked" class="CheckBox" action="toggle" checked="0"/>
    <element name="drag" class="Draggable" action="moved" argument="ignored"/>
    <element name="window" class="DraggableWindow" action="moveWindow" argument="w"/>
    <element name="radio" class="RadioButton" action="pick" actor="SlidingButton"/>
    <element name="text" class="Label" text="Hello" align0="LEFT"/>
    <element name="plainText" class="Label"/>
  </body>
</screen>)";
  }
  // The parent folder becomes the search path and the folder's own name the GUI directory, so
  // "Widgets.xml" is found relative to the two together.
  VF::FileSystem::AddResourcesSearchPath(dir.Path().parent_path());
  GUILoader& loader = GUILoader::GetInstance();
  // The loader is one shared instance. The old directory is put back right after loading and
  // before the first ASSERT, which could leave the test early.
  const std::string saved = loader.GetGUIDirectory();
  loader.SetGUIDirectory(dir.Path().filename().string() + "/");
  std::unique_ptr<Element> root = loader.LoadDOC("Widgets.xml");
  loader.SetGUIDirectory(saved);
  ASSERT_NE(root, nullptr);

  // The body tag itself becomes the root element, with the class and attributes written on it.
  auto* button = dynamic_cast<Button*>(root.get());
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->m_action, "rootAction");
  EXPECT_EQ(button->m_argument, "rootArgument");
  EXPECT_TRUE(button->m_inputEnabled);

  auto* check = dynamic_cast<CheckBox*>(root->FindChild("check"));
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(check->m_action, "toggle");
  EXPECT_EQ(check->m_argument, "7");
  // Read from checked="yes"; the next box has "0" and must come out unchecked.
  EXPECT_TRUE(check->IsChecked());
  auto* unchecked = dynamic_cast<CheckBox*>(root->FindChild("unchecked"));
  ASSERT_NE(unchecked, nullptr);
  EXPECT_FALSE(unchecked->IsChecked());

  auto* drag = dynamic_cast<Draggable*>(root->FindChild("drag"));
  ASSERT_NE(drag, nullptr);
  EXPECT_EQ(drag->m_action, "moved");
  // The file gives this draggable an argument, but the loader does not keep it, in line with the
  // empty argument a draggable sends.
  EXPECT_EQ(drag->m_argument, "");

  auto* window = dynamic_cast<DraggableWindow*>(root->FindChild("window"));
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->m_action, "moveWindow");
  EXPECT_EQ(window->m_argument, "w");

  auto* radio = dynamic_cast<VF::GUI::RadioButton*>(root->FindChild("radio"));
  ASSERT_NE(radio, nullptr);
  EXPECT_EQ(radio->m_action, "pick");
  EXPECT_EQ(radio->GetName(), "radio");
  // Its tag has no child elements, so there is nothing to count as an option.
  EXPECT_EQ(radio->GetOptionCount(), 0);
  ASSERT_NE(radio->GetActor(), nullptr);
  // typeid of the dereferenced pointer gives the exact dynamic class, so an actor of a derived
  // class would fail where a dynamic_cast would pass.
  EXPECT_EQ(typeid(*radio->GetActor()), typeid(VF::GUI::DefaultActor));

  auto* text = dynamic_cast<VF::GUI::Label*>(root->FindChild("text"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->GetText(), "Hello");
  // The value from align0="LEFT". The label without the attribute, checked below, has 18.
  EXPECT_EQ(text->m_alignment, 8);
  EXPECT_EQ(text->m_fontStyle, 0);
  EXPECT_TRUE(text->m_rebuild);
  auto* plain = dynamic_cast<VF::GUI::Label*>(root->FindChild("plainText"));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->m_alignment, 18);
  EXPECT_EQ(plain->GetText(), "");
}

}  // namespace
