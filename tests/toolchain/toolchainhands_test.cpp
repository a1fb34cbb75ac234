// The toolchain driven through its own input operations: the slots a hand
// gets when its controller is first seen, tool cycling by the A button and
// by short grip presses, what the other participants are sent, the routing
// of controller events to the hand's active tool, the controllers' hand-
// over, scene restarts and the start-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "handsrig.h"
#include "misc/coretrace.h"
#include "support/logcapture.h"
#include "support/settingsscope.h"
#include "virtualdisplay/virtualdisplay.h"
#include "support/keyframemanagerprobe.h"

namespace {

using HandsRig::Call;
using HandsRig::Heard;
using HandsRig::Names;
using HandsRig::Rig;

constexpr std::uint32_t k_menu = 0;
// Releasing this button moves the hand to its next slot, while pressing it does not.
constexpr std::uint32_t k_face = 1;
constexpr std::uint32_t k_grip = 2;
constexpr std::uint32_t k_touchpad = 3;
// Its state is read when the grip is released: a trigger held down at that moment keeps a short
// grip from cycling.
constexpr std::uint32_t k_trigger = 4;

// The hand's three slots, read by walking the active index and back.
std::vector<std::string> SlotNames(Toolchain& toolchain, bool right) {
  const int active = toolchain.GetActiveSlot(right);
  std::vector<std::string> names;
  for (std::uint64_t slot = 0; slot < 3; ++slot) {
    right ? toolchain.SetRightSlotIndex(slot) : toolchain.SetLeftSlotIndex(slot);
    names.push_back(right ? toolchain.GetRightToolName() : toolchain.GetLeftToolName());
  }
  right ? toolchain.SetRightSlotIndex(active) : toolchain.SetLeftSlotIndex(active);
  return names;
}

// Indexed by slot: the transform tool in slot 0, the cut-plane tool in slot 1 and "None" in slot
// 2.
const std::vector<std::string> k_firstSight = {"transformTool", "CutplaneTool", "None"};

// The entry must match in full, arguments included. Entries pile up until ShellTrace::Clear, so
// callers clear the trace before the step they want to judge.
bool HasTrace(const std::string& entry) {
  const std::vector<std::string> entries = ShellTrace::Entries();
  return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

// ---- First sight -------------------------------------------------------------

TEST(ToolchainFirstSight, EachHandsFirstControllerFillsItsSlotsAndTellsTheMenusFromSlotTwoDown) {
  Rig rig;
  Toolchain& toolchain = *rig.toolchain;
  rig.Connect();
  // The left hand first, each hand from slot 2 down to the active slot 0.
  EXPECT_EQ(rig.heard, (std::vector<Heard>{{false, "None", 2},
                                           {false, "CutplaneTool", 1},
                                           {false, "transformTool", 0},
                                           {true, "None", 2},
                                           {true, "CutplaneTool", 1},
                                           {true, "transformTool", 0}}));
  for (const bool right : {true, false}) {
    SCOPED_TRACE(right ? "right" : "left");
    EXPECT_EQ(toolchain.GetActiveSlot(right), 0);
    EXPECT_EQ(SlotNames(toolchain, right), k_firstSight);
    // Each slot's tool is the hand's own, bound to the hand's controller.
    for (const std::string& name : k_firstSight) {
      const std::shared_ptr<Tool> tool = right ? rig.Right(name) : rig.Left(name);
      EXPECT_EQ(tool->controller, right ? VF::VR::IControllerPtr(rig.right) : VF::VR::IControllerPtr(rig.left))
          << name;
      EXPECT_EQ(tool->rightHand, right) << name;
    }
  }
  EXPECT_EQ(toolchain.GetRightToolName(), "transformTool");
  // The controllers were not flagged by this test, so the flags checked here are the ones the
  // hand-over left.
  EXPECT_TRUE(rig.right->IsRightHand());
  EXPECT_FALSE(rig.left->IsRightHand());
}

TEST(ToolchainFirstSight, AHandIsFilledOnceAtItsOwnFirstControllerAndKeepsItsSlotsAfterwards) {
  Rig rig;
  Toolchain& toolchain = *rig.toolchain;
  // Just the right hand has a controller, so three requests arrive and the left slots still give
  // empty names.
  toolchain.SetControllers({}, nullptr, rig.right);
  EXPECT_EQ(rig.heard, (std::vector<Heard>{{true, "None", 2}, {true, "CutplaneTool", 1}, {true, "transformTool", 0}}));
  EXPECT_EQ(SlotNames(toolchain, false), (std::vector<std::string>{"", "", ""}));

  // The user changes the right slots; the right controller goes and a new
  // one comes with the left hand's first.
  toolchain.SetRightSlotIndex(2);
  toolchain.SetRightTool("RoiTool");
  rig.heard.clear();
  toolchain.SetControllers({}, nullptr, nullptr);
  auto newRight = TestSupport::MakeTestController("new right");
  // The right hand has lost its controller and gets a different one in the same call in which the
  // left hand gets its first. A hand filled again would show up as three more requests for the
  // right and a lost ROI tool.
  toolchain.SetControllers({}, rig.left, newRight);
  EXPECT_EQ(rig.heard,
            (std::vector<Heard>{{false, "None", 2}, {false, "CutplaneTool", 1}, {false, "transformTool", 0}}));
  EXPECT_EQ(SlotNames(toolchain, true), (std::vector<std::string>{"transformTool", "CutplaneTool", "RoiTool"}));
  EXPECT_EQ(toolchain.GetActiveSlot(true), 2);
  // Every right slot is bound to the new controller.
  for (const char* name : {"transformTool", "CutplaneTool", "RoiTool"})
    EXPECT_EQ(rig.Right(name)->controller, newRight) << name;
}

TEST(ToolchainFirstSight, WithoutMenusTheToolchainInstallsTheToolsItself) {
  Rig rig;
  // With a listener the installing is left to it. Without one the toolchain must fill the slots
  // itself, with the same result.
  rig.toolchain->SetToolSwitchListener(nullptr);
  rig.Connect();
  EXPECT_TRUE(rig.heard.empty());
  EXPECT_EQ(SlotNames(*rig.toolchain, true), k_firstSight);
  EXPECT_EQ(SlotNames(*rig.toolchain, false), k_firstSight);
  // The asks are still recorded, in the same order.
  const auto& switches = rig.toolchain->GetToolSwitches();
  // Two hands with three slots make six entries. The first is the left hand's slot 2 and the last
  // the right hand's slot 0.
  ASSERT_EQ(switches.size(), 6u);
  EXPECT_FALSE(switches[0].right);
  EXPECT_EQ(switches[0].name, "None");
  EXPECT_TRUE(switches[5].right);
  EXPECT_EQ(switches[5].name, "transformTool");
}

// ---- Cycling ---------------------------------------------------------------------

TEST(ToolchainCycling, ReleasingButtonOneCyclesPastNoneWithOnePulseEach) {
  Rig rig;
  Toolchain& toolchain = *rig.toolchain;
  rig.Connect();
  rig.ClearRecords();
  EXPECT_TRUE(toolchain.Press(rig.right, rig.left, k_face));
  EXPECT_EQ(toolchain.GetActiveSlot(true), 0) << "a press does not cycle";
  struct Step {
    int slot;
    const char* tool;
  };
  int step = 0;
  // Slot 2 holds "None" and is passed over, so three releases take the right hand from slot 0 to
  // 1, back to 0 and to 1 again.
  for (const Step s : {Step{1, "CutplaneTool"}, Step{0, "transformTool"}, Step{1, "CutplaneTool"}}) {
    SCOPED_TRACE(step);
    ++step;
    EXPECT_TRUE(toolchain.Unpress(rig.right, rig.left, k_face));
    EXPECT_EQ(toolchain.GetActiveSlot(true), s.slot);
    EXPECT_EQ(toolchain.GetRightToolName(), s.tool);
    // The step has already been counted up, so the expected number of pulses equals the number of
    // releases so far. One more or one less would mean a release with a double pulse or none.
    ASSERT_EQ(rig.right->pulses.size(), static_cast<std::size_t>(step));
    EXPECT_FLOAT_EQ(rig.right->pulses.back().strength, 0.2f);
    EXPECT_EQ(rig.right->pulses.back().axis, 0);
    EXPECT_EQ(rig.heard.back(), (Heard{true, s.tool, s.slot}));
    // The pair of names lists the left tool first. It stays the transform tool while the right one
    // follows the cycle.
    EXPECT_EQ(rig.SentItems().back().value, Names("transformTool", s.tool));
  }
  // The other hand is untouched.
  EXPECT_EQ(toolchain.GetActiveSlot(false), 0);
  EXPECT_TRUE(rig.left->pulses.empty());
  // The left hand cycles its own slots with its own pulse.
  EXPECT_TRUE(toolchain.Unpress(rig.left, rig.right, k_face));
  EXPECT_EQ(toolchain.GetLeftToolName(), "CutplaneTool");
  EXPECT_EQ(rig.left->pulses.size(), 1u);
  EXPECT_EQ(rig.right->pulses.size(), 3u);
}

TEST(ToolchainCycling, OtherButtonsReleasedCycleNothing) {
  Rig rig;
  rig.Connect();
  // The grip is left out of this list because its answer depends on the device. It has its own
  // steps below.
  for (const std::uint32_t button : {k_menu, k_touchpad, k_trigger, 5u, 6u}) {
    SCOPED_TRACE(button);
    EXPECT_TRUE(rig.toolchain->Unpress(rig.right, rig.left, button));
    EXPECT_EQ(rig.toolchain->GetActiveSlot(true), 0);
  }
  // A grip with the A button present (the desktop's answer without a head
  // set) cycles nothing either.
  EXPECT_TRUE(rig.toolchain->Press(rig.right, rig.left, k_grip));
  EXPECT_TRUE(rig.toolchain->Unpress(rig.right, rig.left, k_grip));
  EXPECT_EQ(rig.toolchain->GetActiveSlot(true), 0);
  EXPECT_TRUE(rig.right->pulses.empty());
}

// A grip press timed on a head set without A buttons: frames of `frame`
// seconds between press and release, the trigger's state at the release.
struct GripCase {
  const char* label;
  int frames;
  float frame;
  std::int32_t trigger;
  bool cycles;
};

TEST(ToolchainCycling, AShortGripPressCyclesOnControllersWithoutAButton) {
  // The limit lies between 0.24 s and 0.26 s: twelve frames of 0.02 s still cycle, thirteen do
  // not. A single frame of 0.3 s shows that seconds are counted and not frames. Of the trigger's
  // bits the pressed one blocks the cycle, while the touched one alone does not.
  const GripCase cases[] = {
      {"0.2 s", 10, 0.02f, 0, true},
      {"released at once", 0, 0.02f, 0, true},
      {"0.24 s", 12, 0.02f, 0, true},
      {"0.26 s", 13, 0.02f, 0, false},
      {"0.3 s", 15, 0.02f, 0, false},
      {"0.3 s in one frame", 1, 0.3f, 0, false},
      {"0.2 s, trigger held", 10, 0.02f, VF::VR::IController::k_pressed, false},
      {"0.2 s, trigger held and touched", 10, 0.02f, VF::VR::IController::k_pressed | VF::VR::IController::k_touched,
       false},
      {"0.2 s, trigger only touched", 10, 0.02f, VF::VR::IController::k_touched, true},
  };
  for (const GripCase& c : cases) {
    for (const bool right : {true, false}) {
      SCOPED_TRACE(std::string(c.label) + (right ? " right" : " left"));
      Rig rig;
      Toolchain& toolchain = *rig.toolchain;
      // Both settings matter: the device without A buttons makes the grip count, and state 3 lets
      // Update add to its time.
      rig.core.GetVRSelector()->SetVR(std::make_shared<TestSupport::TestHeadset>(0, false));
      rig.core.GetVRSelector()->SetState(3);
      rig.Connect();
      auto& hand = right ? rig.right : rig.left;
      auto& other = right ? rig.left : rig.right;
      EXPECT_TRUE(toolchain.Press(hand, other, k_grip));
      EXPECT_TRUE(toolchain.IsPressActive(right));
      EXPECT_FALSE(toolchain.IsPressActive(!right));
      // The expected time is summed in float frame by frame, as the toolchain's is, so rounding
      // does not grow into a difference.
      float held = 0.0f;
      for (int f = 0; f < c.frames; ++f) {
        toolchain.Update(c.frame);
        held += c.frame;
      }
      EXPECT_NEAR(toolchain.GetPressTime(right), held, 1e-6f);
      EXPECT_EQ(toolchain.GetPressTime(!right), 0.0f);
      // The trigger is set after the timed frames and just before the release, so its state at the
      // release is what decides.
      hand->SetButton(k_trigger, c.trigger);
      EXPECT_TRUE(toolchain.Unpress(hand, other, k_grip));
      EXPECT_FALSE(toolchain.IsPressActive(right));
      // The time is reset whether or not the release cycled, so the next press starts from zero.
      EXPECT_EQ(toolchain.GetPressTime(right), 0.0f);
      EXPECT_EQ(toolchain.GetActiveSlot(right), c.cycles ? 1 : 0);
      EXPECT_EQ(hand->pulses.size(), c.cycles ? 1u : 0u);
      EXPECT_EQ(toolchain.GetActiveSlot(!right), 0);
      // After the release the time does not grow.
      toolchain.Update(0.5f);
      EXPECT_EQ(toolchain.GetPressTime(right), 0.0f);
    }
  }
}

TEST(ToolchainCycling, GripsNeverCycleOnControllersWithAnAButton) {
  for (const bool idle : {false, true}) {
    SCOPED_TRACE(idle ? "idle head set" : "head set with A buttons");
    Rig rig;
    Toolchain& toolchain = *rig.toolchain;
    // The pointer has the interface's type so that either device can be put in. An idle device is
    // treated like one that has A buttons.
    std::shared_ptr<VF::VR::IDevice> device = std::make_shared<TestSupport::TestHeadset>(1, true);
    if (idle) device = std::make_shared<TestSupport::IdleDevice>();
    rig.core.GetVRSelector()->SetVR(device);
    rig.core.GetVRSelector()->SetState(3);
    rig.Connect();
    EXPECT_TRUE(toolchain.Press(rig.right, rig.left, k_grip));
    EXPECT_FALSE(toolchain.IsPressActive(true));
    // At 0.05 s this grip is short enough to cycle on a device without A buttons, so the unchanged
    // slot is owed to the device.
    toolchain.Update(0.05f);
    EXPECT_EQ(toolchain.GetPressTime(true), 0.0f);
    EXPECT_TRUE(toolchain.Unpress(rig.right, rig.left, k_grip));
    EXPECT_EQ(toolchain.GetActiveSlot(true), 0);
    EXPECT_TRUE(rig.right->pulses.empty());
  }
}

TEST(ToolchainCycling, DemoModeStopsEveryCycleButTheToolsStillSeeTheEvents) {
  TestSupport::SettingsScope settings;
  // The setting is in place before the rig is built, so it holds from the toolchain's construction
  // on.
  settings.SetBool("demoMode", true);
  Rig rig;
  Toolchain& toolchain = *rig.toolchain;
  rig.core.GetVRSelector()->SetVR(std::make_shared<TestSupport::TestHeadset>(0, false));
  rig.core.GetVRSelector()->SetState(3);
  rig.Connect();
  rig.ClearRecords();
  EXPECT_TRUE(toolchain.Unpress(rig.right, rig.left, k_face));
  // This grip would cycle outside demo mode: the device has no A buttons, 0.05 s is short and the
  // trigger is not held.
  EXPECT_TRUE(toolchain.Press(rig.left, rig.right, k_grip));
  toolchain.Update(0.05f);
  EXPECT_TRUE(toolchain.Unpress(rig.left, rig.right, k_grip));
  EXPECT_EQ(toolchain.GetActiveSlot(true), 0);
  EXPECT_EQ(toolchain.GetActiveSlot(false), 0);
  EXPECT_TRUE(rig.right->pulses.empty());
  EXPECT_TRUE(rig.left->pulses.empty());
  EXPECT_TRUE(rig.heard.empty());
  // The grip's timing was still reset by its release.
  EXPECT_FALSE(toolchain.IsPressActive(false));
  EXPECT_EQ(toolchain.GetPressTime(false), 0.0f);
  // The button-one release on the right and the grip release on the left each reach three
  // recording components, which makes six calls.
  EXPECT_EQ(HandsRig::CallsOf("unpress").size(), 6u) << "three components of each hand's tool";
}

// ---- What the other participants are sent ---------------------------------

TEST(ToolchainSending, SettingTheActiveToolAgainSendsNothing) {
  Rig rig;
  rig.Connect();
  rig.ClearRecords();
  const std::shared_ptr<Tool> active = rig.Active(true);
  EXPECT_EQ(rig.toolchain->SetRightTool("transformTool"), active);
  EXPECT_EQ(rig.toolchain->SetLeftTool("transformTool"), rig.Active(false));
  EXPECT_TRUE(rig.SentWriters().empty());
  EXPECT_TRUE(HandsRig::CallsOf("initScene").empty());
}

TEST(ToolchainSending, TheCutPlaneToolSendsTheNamesAndTheAngleAndTheLeftHandTheHardwareType) {
  TestSupport::SettingsScope settings;
  // 12.5 has an exact binary form, so it survives the way through float settings and JSON and can
  // be compared as it is.
  settings.SetFloat("cutplaneAngleOffset", 12.5f);
  struct Case {
    const char* label;
    std::shared_ptr<VF::VR::IDevice> device;
    int hardware;
  };
  // Without a head set, or with the desktop device, the type sent is 5. Otherwise the low byte of
  // the device's family goes out: 0x104 is 260, which leaves 4.
  const Case cases[] = {
      {"no head set", nullptr, 5},
      {"desktop device", std::make_shared<TestSupport::IdleDevice>(), 5},
      {"Vive", std::make_shared<TestSupport::TestHeadset>(0, false), 0},
      {"Reverb", std::make_shared<TestSupport::TestHeadset>(3, true), 3},
      {"family above a byte", std::make_shared<TestSupport::TestHeadset>(0x104, true), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Rig rig;
    rig.core.GetVRSelector()->SetVR(c.device);
    rig.Connect();
    rig.ClearRecords();
    // The right hand's change sends the names and the angle but no hardware type, which goes out
    // with a left-hand change.
    ASSERT_NE(rig.toolchain->SetRightTool("CutplaneTool"), nullptr);
    std::vector<HandsRig::Sent> sent = rig.SentItems();
    ASSERT_EQ(rig.SentWriters(), (std::vector<std::string>{"UpdateToolNames", "UpdateCutplaneAngleOffset"}));
    EXPECT_EQ(sent[0].value, Names("transformTool", "CutplaneTool"));
    EXPECT_DOUBLE_EQ(sent[1].value.asDouble(), 12.5);

    // The rig keeps its state between the steps. The right hand still has the cut-plane tool here,
    // so both names are equal.
    rig.ClearRecords();
    ASSERT_NE(rig.toolchain->SetLeftTool("CutplaneTool"), nullptr);
    sent = rig.SentItems();
    ASSERT_EQ(rig.SentWriters(),
              (std::vector<std::string>{"UpdateToolNames", "UpdateHardwareType", "UpdateCutplaneAngleOffset"}));
    EXPECT_EQ(sent[0].value, Names("CutplaneTool", "CutplaneTool"));
    EXPECT_EQ(sent[1].value.asInt(), c.hardware);
    EXPECT_DOUBLE_EQ(sent[2].value.asDouble(), 12.5);

    // Another tool: no angle.
    rig.ClearRecords();
    ASSERT_NE(rig.toolchain->SetLeftTool("RoiTool"), nullptr);
    EXPECT_EQ(rig.SentWriters(), (std::vector<std::string>{"UpdateToolNames", "UpdateHardwareType"}));
    EXPECT_EQ(rig.SentItems()[0].value, Names("RoiTool", "CutplaneTool"));
  }
}

TEST(ToolchainSending, LeavingTheKeyFrameToolSwitchesTheIntroSequenceOff) {
  Rig rig;
  Toolchain& toolchain = *rig.toolchain;
  rig.Connect();
  // The trace writes the argument as 0 for false, and HasTrace compares the whole text.
  const std::string off = "KeyFrameManager::SetPlayIntroSequence(0)";
  // Nothing recorded while connecting may count for the steps that follow.
  ShellTrace::Clear();
  toolchain.SetRightTool("KeyFrameTool");
  EXPECT_FALSE(HasTrace(off)) << "entering it";
  toolchain.SetRightTool("KeyFrameTool");
  EXPECT_FALSE(HasTrace(off)) << "setting it again";
  // This is the first real departure: before it the tool was entered once and asked for again, and
  // neither of those may switch the sequence off.
  toolchain.SetRightTool("CutplaneTool");
  EXPECT_TRUE(HasTrace(off));
  // Leaving another tool while the key-frame tool waits in a slot that is
  // not the active one does not, nor does the other hand taking it.
  toolchain.SetRightSlotIndex(1);
  toolchain.SetRightTool("KeyFrameTool");
  toolchain.SetRightSlotIndex(0);
  // The trace still holds the entry from the first departure, and the slot changes just made may
  // have added to it. It is cleared here so that the next three calls are judged alone.
  ShellTrace::Clear();
  toolchain.SetRightTool("RoiTool");
  // The left hand takes the key-frame tool while the right hand changes between two others. Each
  // hand must look at its own active tool when it decides whether the key-frame tool was left.
  toolchain.SetLeftTool("KeyFrameTool");
  toolchain.SetRightTool("transformTool");
  EXPECT_FALSE(HasTrace(off));
  // The left hand's own.
  toolchain.SetLeftTool("None");
  EXPECT_TRUE(HasTrace(off));
}

// ---- Input routing ---------------------------------------------------------------

// What each input operation returns: dropped events (no controller, key
// frames captured) are consumed by press and release and not by touches.
TEST(ToolchainInput, DroppedEventsReachNoComponentAndAnswerByOperation) {
  struct Case {
    const char* label;
    bool controller;
    bool capturing;
    bool preview;
    bool delivered;
  };
  // Capturing key frames blocks the events, but the capture preview by itself does not. A missing
  // controller has the same effect as capturing.
  const Case cases[] = {
      {"delivered", true, false, false, true},
      {"no controller", false, false, false, false},
      {"key frames captured", true, true, false, false},
      {"capture preview only", true, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Rig rig;
    Toolchain& toolchain = *rig.toolchain;
    rig.Connect();
    rig.ClearRecords();
    // The capture state is set after Connect and ClearRecords, so the slots are filled normally
    // and only the input operations meet it.
    KeyFrameManagerProbe::SetCapturing(*rig.core.GetKeyFrameManager(), c.capturing);
    KeyFrameManagerProbe::SetCapturingPreview(*rig.core.GetKeyFrameManager(), c.preview);
    const VF::VR::IControllerPtr controller = c.controller ? VF::VR::IControllerPtr(rig.right) : nullptr;
    EXPECT_TRUE(toolchain.Press(controller, rig.left, k_trigger));
    EXPECT_TRUE(toolchain.Unpress(controller, rig.left, k_trigger));
    EXPECT_EQ(toolchain.Touch(controller, rig.left, k_touchpad), c.delivered);
    EXPECT_EQ(toolchain.Untouch(controller, rig.left, k_touchpad), c.delivered);
    // A dropped release of button 1 cycles nothing.
    EXPECT_TRUE(toolchain.Unpress(controller, rig.left, k_face));
    EXPECT_EQ(toolchain.GetActiveSlot(true), c.delivered ? 1 : 0);
    EXPECT_EQ(rig.right->pulses.size(), c.delivered ? 1u : 0u);
    // Three recording components saw each of the five events, or none did.
    EXPECT_EQ(HandsRig::Calls().size(), c.delivered ? 15u : 0u);
  }
}

TEST(ToolchainInput, TheOverridesOfTheBackEndsInterfaceRouteAsTheOperations) {
  Rig rig;
  rig.Connect();
  rig.ClearRecords();
  // Calling through the interface goes by way of the virtual overrides, which is how a back end
  // reaches the toolchain.
  VF::VR::IInputReceiver& receiver = *rig.toolchain;
  receiver.OnPress(rig.right, rig.left, k_trigger);
  receiver.OnUnpress(rig.right, rig.left, k_trigger);
  receiver.OnTouch(rig.left, rig.right, k_touchpad);
  receiver.OnUntouch(rig.left, rig.right, k_touchpad);
  // With a null controller the press must be dropped, so the expected list holds twelve calls from
  // the four events before it and nothing for this one.
  receiver.OnPress(nullptr, rig.left, k_trigger);
  const std::vector<std::string> expected = {"press", "press", "press", "unpress", "unpress", "unpress",
                                             "touch", "touch", "touch", "untouch", "untouch", "untouch"};
  std::vector<std::string> got;
  for (const Call& call : HandsRig::Calls()) got.push_back(call.what);
  EXPECT_EQ(got, expected);
  // An override must also do the work that goes beyond dispatch: this release moves the right hand
  // to slot 1.
  receiver.OnUnpress(rig.right, rig.left, static_cast<int>(k_face));
  EXPECT_EQ(rig.toolchain->GetActiveSlot(true), 1);
}

// The event goes to the active tool of the hand the controller's flag
// names, with the other controller and the button as given, every
// component once (the dispatch order is the tool's own business).
TEST(ToolchainInput, EventsReachTheActiveToolOfTheControllersHandWithTheOtherControllerAndButton) {
  Rig rig;
  Toolchain& toolchain = *rig.toolchain;
  rig.Connect();
  // Different active tools on the two hands make a wrongly routed event visible in the recorded
  // tool.
  toolchain.SwitchToSlot(true, 1);
  const Tool* rightTool = rig.Right("CutplaneTool").get();
  const Tool* leftTool = rig.Left("transformTool").get();
  // The ids are sorted here and again after each event, so the check is that the same three
  // components were reached, in whatever order.
  const std::vector<std::int32_t> typeOrder = [] {
    std::vector<std::int32_t> ids = {ComponentTypeId<HandsRig::RecordingLogic<0>>(),
                                     ComponentTypeId<HandsRig::RecordingLogic<1>>(),
                                     ComponentTypeId<HandsRig::RecordingLogic<2>>()};
    std::sort(ids.begin(), ids.end());
    return ids;
  }();

  // This controller was not handed over as part of the pair. Its right-hand flag alone has to lead
  // its events to the right hand's tool.
  auto third = TestSupport::MakeTestController("third");
  third->SetRightHand(true);
  struct Case {
    const char* label;
    std::function<bool()> send;
    const char* what;
    const Tool* tool;
    const VF::VR::IController* controller;
    const VF::VR::IController* other;
    std::uint32_t button;
  };
  // Besides the usual pairs, the table covers a null other controller, a controller outside the
  // pair and one given as both. Each must arrive at the components exactly as it was passed in.
  const Case cases[] = {
      {"right trigger", [&] { return toolchain.Press(rig.right, rig.left, k_trigger); }, "press", rightTool,
       rig.right.get(), rig.left.get(), k_trigger},
      {"left touchpad, no other", [&] { return toolchain.Touch(rig.left, nullptr, k_touchpad); }, "touch", leftTool,
       rig.left.get(), nullptr, k_touchpad},
      {"left menu release", [&] { return toolchain.Unpress(rig.left, rig.right, k_menu); }, "unpress", leftTool,
       rig.left.get(), rig.right.get(), k_menu},
      {"a third controller flagged right", [&] { return toolchain.Untouch(third, rig.left, 6); }, "untouch",
       rightTool, third.get(), rig.left.get(), 6},
      {"the other given as the same", [&] { return toolchain.Press(rig.right, rig.right, k_grip); }, "press",
       rightTool, rig.right.get(), rig.right.get(), k_grip},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HandsRig::Calls().clear();
    EXPECT_TRUE(c.send());
    const std::vector<Call> calls = HandsRig::Calls();
    ASSERT_EQ(calls.size(), 3u);
    std::vector<std::int32_t> ids;
    for (const Call& call : calls) {
      EXPECT_EQ(call.what, c.what);
      EXPECT_EQ(call.tool, c.tool);
      EXPECT_EQ(call.controller, c.controller);
      EXPECT_EQ(call.other, c.other);
      EXPECT_EQ(call.button, c.button);
      ids.push_back(call.typeId);
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, typeOrder);
  }
}

// ---- Controllers -----------------------------------------------------------------

TEST(ToolchainControllers, TheSamePairAgainChangesNothing) {
  Rig rig;
  Toolchain& toolchain = *rig.toolchain;
  auto headset = TestSupport::MakeTestController("head set", 1);
  rig.devices = {headset, rig.left, rig.right};
  rig.Connect();
  rig.ClearRecords();
  const std::size_t switches = toolchain.GetToolSwitches().size();
  // Flags written by the first hand-over are not written again.
  rig.right->SetRightHand(false);
  rig.left->SetRightHand(true);
  auto other = TestSupport::MakeTestController("other hand");
  // The device list differs, but the pair is the same, so the call is ignored as a whole: even the
  // new list is not taken over.
  toolchain.SetControllers({other}, rig.left, rig.right);
  EXPECT_FALSE(rig.right->IsRightHand());
  EXPECT_TRUE(rig.left->IsRightHand());
  EXPECT_EQ(toolchain.GetDeviceList(), rig.devices);
  // The ROI tool sits in no slot here, so its devices show that the tools outside the slots kept
  // the first list too.
  EXPECT_EQ(rig.Right("RoiTool")->GetComponent<DefaultToolDevices>()->devices, rig.devices);
  EXPECT_TRUE(rig.heard.empty());
  EXPECT_EQ(toolchain.GetToolSwitches().size(), switches);
  EXPECT_TRUE(HandsRig::Calls().empty());
}

TEST(ToolchainControllers, ANewPairReachesTheDisplayRightFirst) {
  Rig rig;
  Toolchain& toolchain = *rig.toolchain;
  VirtualDisplay& display = *rig.core.GetVirtualDisplay();
  // Views 10 and 11 are the second and the first controller's panels, 9 the
  // wrist menu: each shows only while its controllers are there.
  for (const int view : {9, 10, 11}) display.SetViewVisible(view, true);
  struct Case {
    bool left;
    bool right;
  };
  // The four cases run on one toolchain, and each pair differs from the one before it. A repeated
  // pair would be ignored and would leave the views as they were.
  for (const Case c : {Case{false, true}, Case{true, false}, Case{true, true}, Case{false, false}}) {
    SCOPED_TRACE(std::string(c.left ? "L" : "-") + (c.right ? "R" : "-"));
    toolchain.SetControllers({}, c.left ? rig.left : nullptr, c.right ? rig.right : nullptr);
    EXPECT_EQ(display.IsViewVisible(11), c.right);
    EXPECT_EQ(display.IsViewVisible(10), c.left);
    // The wrist menu needs both hands: with just the left controller, view 10 shows while views 11
    // and 9 are hidden.
    EXPECT_EQ(display.IsViewVisible(9), c.left && c.right);
  }
}

// Every listed tool of both hands gets the pair and the device list; the
// tool selector, which is never listed, does not.
TEST(ToolchainControllers, ANewPairReachesEveryListedToolsDevicesForBothHands) {
  Rig rig;
  Toolchain& toolchain = *rig.toolchain;
  auto headset = TestSupport::MakeTestController("head set", 1);
  auto tracker = TestSupport::MakeTestController("tracker", 3);
  auto spare = TestSupport::MakeTestController("spare");
  // Both flags start out wrong, so the checks below pass only if the hand-over writes them.
  rig.left->SetRightHand(true);
  rig.right->SetRightHand(false);

  struct Case {
    const char* label;
    std::vector<VF::VR::IControllerPtr> devices;
    bool left;
    // The left controller the tools' devices report.
    VF::VR::IController* reportedLeft;
  };
  // In the second case no left controller is given. The stored left pointer stays null, but
  // GetLeftController falls back to the spare from the device list, passing over the head set, the
  // tracker and the controller that is already the right one.
  const Case cases[] = {
      {"both hands", {headset, rig.left, rig.right, tracker}, true, rig.left.get()},
      {"right hand and a spare", {headset, rig.right, tracker, spare}, false, spare.get()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const VF::VR::IControllerPtr left = c.left ? VF::VR::IControllerPtr(rig.left) : nullptr;
    toolchain.SetControllers(c.devices, left, rig.right);
    EXPECT_EQ(toolchain.GetDeviceList(), c.devices);
    EXPECT_EQ(toolchain.GetLeftController(), left);
    EXPECT_EQ(toolchain.GetRightController(), rig.right);
    EXPECT_TRUE(rig.right->IsRightHand());
    EXPECT_FALSE(rig.left->IsRightHand());
    const auto sorted = rig.Factory().GetSortedToolNames();
    // The names come from the factory's list, which has five entries, and each is looked at for
    // both hands. That makes ten sets of devices per case.
    ASSERT_EQ(sorted.size(), 5u);
    for (const auto& [name, order] : sorted) {
      for (const bool rightHand : {true, false}) {
        SCOPED_TRACE(name + (rightHand ? " R" : " L"));
        const DefaultToolDevices* devices =
            (rightHand ? rig.Right(name) : rig.Left(name))->GetComponent<DefaultToolDevices>();
        ASSERT_NE(devices, nullptr);
        EXPECT_EQ(devices->devices, c.devices);
        // The stored field and the getter are checked apart, because they differ when the left
        // hand is missing: null in the field, the spare from the getter.
        EXPECT_EQ(devices->leftController, left);
        EXPECT_EQ(devices->rightController, rig.right);
        EXPECT_EQ(devices->GetPrimaryController(), rig.right);
        EXPECT_EQ(devices->GetLeftController().get(), c.reportedLeft);
      }
    }
    // A null right controller shows that the pair did not reach this tool, since the right hand is
    // present in both cases.
    EXPECT_EQ(rig.Right("ToolSelector")->GetComponent<DefaultToolDevices>()->rightController, nullptr);
    EXPECT_EQ(rig.Left("ToolSelector")->GetComponent<DefaultToolDevices>()->rightController, nullptr);
    // The slots' tools are bound to the pair.
    EXPECT_EQ(rig.Left("CutplaneTool")->controller, left);
  }
}

// ---- Scenes ----------------------------------------------------------------------

TEST(ToolchainScenes, AfterAResetEachToolsNextAcquisitionStartsItsSceneWithItsHand) {
  Rig rig;
  Toolchain& toolchain = *rig.toolchain;
  rig.Connect();
  rig.ClearRecords();
  // The reset sets the mark on the tools of both hands and starts nothing. The scene starts when
  // the tool is next acquired, which clears the mark.
  toolchain.ResetToolScenes();
  // Already started scenes are only marked.
  EXPECT_TRUE(HandsRig::CallsOf("initScene").empty());
  const auto sorted = rig.Factory().GetSortedToolNames();
  for (const auto& [name, order] : sorted) {
    EXPECT_TRUE(rig.Right(name)->sceneNeedsInit) << name;
    EXPECT_TRUE(rig.Left(name)->sceneNeedsInit) << name;
  }

  // A tool taken into a slot starts again with its hand.
  toolchain.SetLeftTool("RoiTool");
  std::vector<Call> starts = HandsRig::CallsOf("initScene");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].tool, rig.Left("RoiTool").get());
  EXPECT_FALSE(starts[0].rightHand);
  EXPECT_FALSE(rig.Left("RoiTool")->sceneNeedsInit);

  // A new pair acquires every listed tool: each of the others starts once,
  // with its hand.
  HandsRig::Calls().clear();
  // Two new controllers make a new pair, which acquires the listed tools of both hands and so
  // starts whatever is still marked.
  toolchain.SetControllers({}, TestSupport::MakeTestController("l2"), TestSupport::MakeTestController("r2"));
  starts = HandsRig::CallsOf("initScene");
  // Each listed name has two instances, and the left ROI tool has already started. Five names
  // would give 2 times 5 minus 1, so 9 starts.
  EXPECT_EQ(starts.size(), 2 * sorted.size() - 1);
  for (const auto& [name, order] : sorted) {
    for (const bool rightHand : {true, false}) {
      SCOPED_TRACE(name + (rightHand ? " R" : " L"));
      const Tool* tool = (rightHand ? rig.Right(name) : rig.Left(name)).get();
      const auto count = std::count_if(starts.begin(), starts.end(), [&](const Call& c) { return c.tool == tool; });
      // The condition covers the name and the hand together: the left ROI tool expects 0 starts,
      // while its right counterpart still expects 1.
      EXPECT_EQ(count, name == "RoiTool" && !rightHand ? 0 : 1);
      for (const Call& c : starts) {
        if (c.tool == tool) {
          EXPECT_EQ(c.rightHand, rightHand);
        }
      }
    }
  }
}

TEST(ToolchainScenes, ResettingToTheDefaultToolsAsksTheMenusForEachPresentHand) {
  struct Case {
    const char* label;
    bool left;
    std::vector<Heard> heard;
  };
  // For each present hand the cut-plane tool is asked for first and then the transform tool, both
  // for the hand's active slot: 0 on the left and 1 on the right. The left hand comes before the
  // right.
  const Case cases[] = {
      {"both hands",
       true,
       {{false, "CutplaneTool", 0}, {false, "transformTool", 0}, {true, "CutplaneTool", 1}, {true, "transformTool", 1}}},
      {"right hand only", false, {{true, "CutplaneTool", 1}, {true, "transformTool", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Rig rig;
    Toolchain& toolchain = *rig.toolchain;
    rig.Connect();
    // The left controller is removed after the first connection, so the left slots are already
    // filled. The missing controller, and not empty slots, must keep that hand from being asked
    // about.
    if (!c.left) toolchain.SetControllers({}, nullptr, rig.right);
    toolchain.SwitchToSlot(true, 1);
    rig.ClearRecords();
    toolchain.ResetToDefaultTools();
    EXPECT_EQ(rig.heard, c.heard);
    // The active slot ends with the transform tool; the others keep theirs.
    EXPECT_EQ(toolchain.GetActiveSlot(true), 1);
    // Slot 1 held the cut-plane tool and now ends with the transform tool, so that tool's name
    // stands in two slots. Slot 2 keeps "None".
    EXPECT_EQ(SlotNames(toolchain, true), (std::vector<std::string>{"transformTool", "transformTool", "None"}));
    if (c.left) {
      EXPECT_EQ(toolchain.GetLeftToolName(), "transformTool");
    }
  }
}

// ---- Start-up ----------------------------------------------------------------------
// (Init itself needs a GL context for the label target: toolchaininit_test.cpp.)

TEST(ToolchainInit, ThrowsBadWeakPtrWithoutASharedOwner) {
  TestSupport::SessionCore core;
  Toolchain onStack(&core);
  EXPECT_THROW(onStack.Init(), std::bad_weak_ptr);
  // A unique_ptr does own the object but sets up no shared ownership, so it fails just like the
  // object on the stack.
  auto unique = std::make_unique<Toolchain>(&core);
  EXPECT_THROW(unique->Init(), std::bad_weak_ptr);
  // The exception comes before the fake controller is made, so the failed Init leaves that pointer
  // null.
  EXPECT_EQ(unique->GetFakeController(), nullptr);
}

}  // namespace
