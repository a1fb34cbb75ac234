// The OpenVR device against a scripted stand-in runtime that the engine
// loads through the same configured path as a real one.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <gtest/gtest.h>

#include "platform/openvrruntime.h"
#include "support/glcontext.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "../../scriptedruntime.h"
#include "../../scriptnumbers.h"
#include "../../vrrecordingreceiver.h"
#include "vfframework/vfvr/vivevr/vivecontroller.h"
#include "vfframework/vfvr/vivevr/vivevr.h"

namespace {

using VF::VR::IController;
using VF::VR::IControllerPtr;
using VF::VR::ViveVR;

// Points the configured library variable at the scripted library when constructed. A test that
// needs another path, or none, changes the variable after constructing this object and before
// Init.
class FakeRuntime : public TestSupport::ScriptedRuntime {
 public:
  explicit FakeRuntime(const char* path = FAKE_OPENVR_LIBRARY)
      : ScriptedRuntime(OpenVR::k_libraryVariable, path, "FakeVR_") {}
};

class Receiver : public TestSupport::RecordingReceiver {
 public:
  // Names controllers by device index, which gives the strings the tests compare. "Set 0,1,2 |1|-"
  // lists the devices handed over, then the left and right controllers, with "-" for a missing
  // one. "Press 1/2 4" is the controller pressed, the other hand's controller and the button code.
  Receiver() : RecordingReceiver([](const IController& c) { return std::to_string(c.GetDeviceIndex()); }) {}
};

// Script pieces.
std::string Device(int cls, const std::string& model, const std::string& extra = "") {
  // Property 1001 carries the model number that GetControllerModelName reports and 1003 the name
  // used in the log. Device(3, "tracker") gives
  // {"class":3,"strings":{"1001":"tracker","1003":"model_tracker"}}. Extra is pasted in before the
  // closing brace, so it must begin with a comma, and neither argument is escaped for JSON.
  return "{\"class\":" + std::to_string(cls) + ",\"strings\":{\"1001\":\"" + model + "\",\"1003\":\"model_" + model +
         "\"}" + extra + "}";
}
const char* k_vive = "Vive. Controller MV";
// These two model numbers select WindowsMRController. The match is exact, down to letter case and
// trailing spaces.
const char* k_wmrLeft = "WindowsMR: 0x045E/0x066A/0/1";
const char* k_wmrRight = "WindowsMR: 0x045E/0x066A/0/2";

std::string Hmd(const std::string& manufacturer) {
  // Class 1 is the headset. Its manufacturer string (1005) steers the controller type and which
  // button releases are debounced.
  return "{\"class\":1,\"strings\":{\"1003\":\"hmd\",\"1005\":\"" + manufacturer + "\"}}";
}

TEST(ViveVRRuntime, WithoutARuntimeLibraryInitIsFalseAndNothingIsCalled) {
  FakeRuntime fake;
  fake.Load("{\"frames\":[{\"devices\":{\"0\":" + Hmd("HTC") + "}}]}");
  // The variable is cleared after the fake is constructed and loaded, so the fake can still report
  // a call if one were made.
  unsetenv(OpenVR::k_libraryVariable);
  TestSupport::LogCapture log;
  {
    ViveVR vr;
    EXPECT_FALSE(vr.Init(0, 0));
    EXPECT_FALSE(vr.IsAvailable());
    // The rest of a frame goes on quietly without a runtime.
    Receiver receiver;
    vr.Update(0.016f);
    vr.ProcessInput(receiver);
    // 1 is also the code for an unknown tracking universe, so callers get a valid value without a
    // runtime.
    EXPECT_EQ(vr.GetTrackingSpace(), 1);
    EXPECT_FALSE(vr.HasAButton());
    EXPECT_TRUE(receiver.events.empty());
  }
  EXPECT_TRUE(log.Has("Unable to init VR runtime: OpenVR runtime not available: no runtime library is configured"))
      << log.Text();
  // The streamed text is evaluated when the expectation fails, so front() is not reached on an
  // empty list.
  EXPECT_TRUE(fake.Calls().empty()) << fake.Calls().front();
}

TEST(ViveVRRuntime, UnusableLibrariesAreRefusedWithTheirReason) {
  struct Case {
    std::string setting;
    std::string logged;
  };
  // One case per stage of loading: a relative path is refused, an absolute path that leads nowhere
  // fails to load, and a library that does load is refused for a missing entry point.
  const std::vector<Case> cases = {
      {"libfake_openvr.so", "the path is not absolute"},
      {"/nonexistent/libopenvr_api.so", "cannot be loaded"},
      {FAKE_OPENVR_INCOMPLETE_LIBRARY, "it lacks VR_GetInitToken"},
  };
  FakeRuntime fake;
  // The incomplete library gets its own fake so that its calls can be checked too. It must stay
  // uncalled even though it can be loaded.
  FakeRuntime incomplete(FAKE_OPENVR_INCOMPLETE_LIBRARY);
  fake.Load("{}");
  incomplete.Load("{}");
  for (const Case& c : cases) {
    setenv(OpenVR::k_libraryVariable, c.setting.c_str(), 1);
    TestSupport::LogCapture log;
    {
      ViveVR vr;
      EXPECT_FALSE(vr.Init(0, 0)) << c.setting;
    }
    EXPECT_TRUE(log.Has(c.logged)) << c.setting << "\n" << log.Text();
  }
  EXPECT_TRUE(fake.Calls().empty());
  EXPECT_TRUE(incomplete.Calls().empty());
}

TEST(ViveVRRuntime, StartsAsASceneApplicationAndShutsDownOnce) {
  FakeRuntime fake;
  fake.Load("{\"eye_to_head\":[[1,0,0,-0.031,0,1,0,0,0,0,1,0],[1,0,0,0.034,0,1,0,0,0,0,1,0]],"
            "\"frames\":[{\"devices\":{\"0\":" + Hmd("HTC") + "}}]}");
  {
    ViveVR vr;
    ASSERT_TRUE(vr.Init(0, 0));
    EXPECT_TRUE(vr.IsAvailable());
    // The matrices are three rows of four, so the fourth number is the sideways offset of an eye:
    // 0.034 - (-0.031) = 0.065.
    EXPECT_NEAR(vr.GetEyeSeparation(), 0.065f, 1e-6f);
    EXPECT_EQ(vr.GetControllerType(), 0);
  }
  // The calls are read after the device has gone out of scope, so that the shutdown made by its
  // destructor is in the list.
  const std::vector<std::string> calls = fake.Calls();
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls[0], "VR_InitInternal2(1,null)");
  EXPECT_EQ(calls[1], "VR_IsInterfaceVersionValid(IVRSystem_019)");
  EXPECT_EQ(calls[2], "VR_GetGenericInterface(FnTable:IVRSystem_019)");
  // The system table is fetched before the compositor table, and the version check covers the
  // system interface before either is asked for.
  EXPECT_EQ(calls[3], "VR_GetGenericInterface(FnTable:IVRCompositor_022)");
  EXPECT_EQ(fake.Calls("VR_ShutdownInternal").size(), 1u);
  EXPECT_EQ(calls.back(), "VR_ShutdownInternal");
}


// A started device on a script; Frame runs one frame's Update and input.
struct Session {
  // The script must be loaded before Init, which already calls the runtime. A failed start is just
  // recorded here, since some tests expect it; tests that depend on a running device assert
  // started themselves.
  explicit Session(const std::string& script) {
    fake.Load(script);
    started = vr.Init(0, 0);
  }
  // Update comes before ProcessInput, and the expected event lists rely on that order. Tests that
  // measure time pass their own seconds, the others take about one frame at 60 Hz.
  void Frame(float seconds = 0.016f) {
    vr.Update(seconds);
    vr.ProcessInput(receiver);
  }
  // The member order matters: the fake is built before the device and destroyed after it, so the
  // library variable is in place for Init and the fake still exists when the device shuts down.
  FakeRuntime fake;
  ViveVR vr;
  Receiver receiver;
  bool started = false;
};

// Types used here: 100 activated, 101 deactivated, 102 updated, 108 roles changed, 200 press, 201
// unpress, 202 touch, 203 untouch. The device is a long long so that -1 and values beyond 32 bits
// reach the script unchanged.
std::string Event(int type, long long device, int button = 0) {
  return "{\"type\":" + std::to_string(type) + ",\"device\":" + std::to_string(device) +
         ",\"button\":" + std::to_string(button) + "}";
}

TEST(ViveVRDevices, DevicesAreAddedAndRemovedWithTheRuntimeAndLogged) {
  TestSupport::LogCapture log;
  // A later frame lists just what changes. The second one names device 1 alone, and devices 0, 2
  // and 5 stay as they were.
  Session s("{\"frames\":["
            "{\"devices\":{\"0\":" + Hmd("HTC") + ",\"1\":" + Device(2, k_vive) + ",\"2\":" + Device(4, "base") +
            ",\"3\":" + Device(3, "tracker") + ",\"5\":" + Device(2, k_wmrRight) +
            "},\"left\":1,\"right\":5,\"events\":[" + Event(100, 1) + "]},"
            "{\"devices\":{\"1\":{\"class\":2,\"connected\":false}},\"left\":null,\"events\":[" + Event(101, 1) + "]}]}");
  ASSERT_TRUE(s.started);
  s.Frame();
  ASSERT_NE(s.vr.GetTrackedDevice(0), nullptr);
  EXPECT_EQ(s.vr.GetTrackedDevice(0)->GetDeviceClass(), 1);
  // The engine's class codes are not the runtime's: scripted class 4 is reported as 3. Scripted
  // class 3, device 3 here, gets no object at all.
  EXPECT_EQ(s.vr.GetTrackedDevice(2)->GetDeviceClass(), 3);
  EXPECT_EQ(s.vr.GetTrackedDevice(3), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<VF::VR::ViveController>(s.vr.GetTrackedDevice(1)), nullptr);
  EXPECT_EQ(std::dynamic_pointer_cast<VF::VR::WindowsMRController>(s.vr.GetTrackedDevice(1)), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<VF::VR::WindowsMRController>(s.vr.GetTrackedDevice(5)), nullptr);
  EXPECT_EQ(s.vr.GetTrackedDevice(1)->GetName(), std::string("model_") + k_vive);
  EXPECT_EQ(s.vr.GetTrackedDevice(5)->GetDeviceIndex(), 5);
  // The first frame hands the devices over once by itself, as the tests without a device event
  // show. The activation event makes the second, identical hand-over.
  EXPECT_EQ(s.receiver.events, (std::vector<std::string>{"Set 0,1,2,5 |1|5", "Set 0,1,2,5 |1|5"}));
  EXPECT_EQ(log.Count("Added OpenVR device: "), 4u);
  EXPECT_TRUE(log.Has(std::string("Added OpenVR device: model_") + k_vive));
  EXPECT_TRUE(log.Has("VREvent: Tracked device activated"));

  s.receiver.events.clear();
  s.Frame();
  EXPECT_EQ(s.vr.GetTrackedDevice(1), nullptr);
  EXPECT_TRUE(log.Has(std::string("Removed OpenVR device: model_") + k_vive));
  EXPECT_TRUE(log.Has("VREvent: Tracked device deactivated"));
  // The left hand's controller is gone: it is no longer handed over.
  EXPECT_EQ(s.receiver.events, (std::vector<std::string>{"Set 0,2,5 |-|5"}));
  // The list holds tracked devices of every kind added, not just hand controllers: the headset 0,
  // the base 2 and the controller 5 remain.
  EXPECT_EQ(s.vr.GetControllers().size(), 3u);
}

TEST(ViveVRDevices, HandControllersAreWindowsMixedRealityOnlyForTheTwoExactModelNumbers) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {k_wmrLeft, true},
      {k_wmrRight, true},
      {"WindowsMR: 0x045E/0x066A/0/3", false},
      {std::string(k_wmrLeft) + " ", false},
      {"windowsmr: 0x045E/0x066A/0/1", false},
      {"WindowsMR: 0x045E/0x066A/0/", false},
      {"", false},
  };
  for (const auto& [model, windowsMR] : cases) {
    Session s("{\"frames\":[{\"devices\":{\"1\":" + Device(2, model) + "},\"events\":[" + Event(102, 1) + "]}]}");
    s.Frame();
    const auto device = s.vr.GetTrackedDevice(1);
    // Both kinds of hand controller pass this cast, as the Windows Mixed Reality class can also be
    // used as a ViveController. The second cast is what tells them apart.
    ASSERT_NE(std::dynamic_pointer_cast<VF::VR::ViveController>(device), nullptr) << model;
    EXPECT_EQ(std::dynamic_pointer_cast<VF::VR::WindowsMRController>(device) != nullptr, windowsMR) << model;
  }
}

TEST(ViveVRControllers, ButtonEntriesFollowEachFamilysMapping) {
  struct Case {
    unsigned long long pressed, touched;
    std::vector<std::int32_t> vive, windowsMR;
  };
  // Each mask has the bit of one runtime button id. The shifts need a 64-bit one, because ids 32
  // to 34 lie beyond a 32-bit int.
  const unsigned long long b1 = 1ull << 1, b2 = 1ull << 2, b7 = 1ull << 7, b32 = 1ull << 32, b33 = 1ull << 33,
                           b34 = 1ull << 34;
  // An entry is 2 for pressed plus 1 for touched, so 3 is both. Vive entries 0 to 4 come from bits
  // 1, 7, 2, 32 and 33, Windows Mixed Reality ones from bits 7, 32, 2, 34 and 33; entry 5 stays 0.
  // In the Windows Mixed Reality family, a press of 32 together with a press of 7 clears entry 1,
  // touch included, while a touch of 32 alone still counts as 1.
  const std::vector<Case> cases = {
      {b1, 0, {2, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
      {b7, b7, {0, 3, 0, 0, 0, 0}, {3, 0, 0, 0, 0, 0}},
      {b32, 0, {0, 0, 0, 2, 0, 0}, {0, 2, 0, 0, 0, 0}},
      {b32 | b7, 0, {0, 2, 0, 2, 0, 0}, {2, 0, 0, 0, 0, 0}},
      {b7, b32, {0, 2, 0, 1, 0, 0}, {2, 1, 0, 0, 0, 0}},
      {b2 | b33 | b34, b33, {0, 0, 2, 0, 3, 0}, {0, 0, 2, 2, 3, 0}},
      {~0ull, ~0ull, {3, 3, 3, 3, 3, 0}, {3, 0, 3, 3, 3, 0}},
  };
  for (const Case& c : cases) {
    const std::string state = ",\"state\":{\"pressed\":" + std::to_string(c.pressed) + ",\"touched\":" +
                              std::to_string(c.touched) +
                              ",\"axes\":[[0.1,0.2],[0.3,0.4],[0.5,0.6],[0.7,0.8],[0.9,1.0]]}";
    Session s("{\"frames\":[{\"devices\":{\"1\":" + Device(2, k_vive, state) + ",\"2\":" +
              Device(2, k_wmrLeft, state) + "},\"events\":[" + Event(102, 1) + "]}]}");
    s.Frame();
    auto vive = std::dynamic_pointer_cast<IController>(s.vr.GetTrackedDevice(1));
    auto wmr = std::dynamic_pointer_cast<IController>(s.vr.GetTrackedDevice(2));
    ASSERT_TRUE(vive && wmr);
    EXPECT_EQ(vive->GetButtons(), c.vive) << c.pressed << " " << c.touched;
    EXPECT_EQ(wmr->GetButtons(), c.windowsMR) << c.pressed << " " << c.touched;
    const std::vector<glm::vec2> viveAxes = {{0.1f, 0.2f}, {0.3f, 0.4f}, {0.5f, 0.6f}, {0.7f, 0.8f}, {0.9f, 1.0f}};
    // Vive controllers pass the five runtime axes on in order. The Windows Mixed Reality family
    // exposes three, taken from runtime axes 2, 1 and 3.
    const std::vector<glm::vec2> wmrAxes = {{0.5f, 0.6f}, {0.3f, 0.4f}, {0.7f, 0.8f}};
    EXPECT_EQ(vive->GetAxes(), viveAxes);
    EXPECT_EQ(wmr->GetAxes(), wmrAxes);
  }
}

TEST(ViveVREvents, RuntimeButtonIdsMapThroughEachFamilysTable) {
  // runtime id, default code, Windows Mixed Reality code (stick pushed).
  const std::vector<std::array<int, 3>> cases = {{1, 0, 6}, {2, 2, 2}, {7, 1, 0}, {32, 3, 1},
                                                 {33, 4, 4}, {34, 6, 3}, {0, 6, 6}, {31, 6, 6}};
  for (const auto& [id, viveCode, wmrCode] : cases) {
    // The stick must be pushed for id 32 to give code 1 on Windows Mixed Reality; with a centred
    // stick it gives 6. The Vive mapping gives 3 for the same state.
    const std::string pushed = ",\"state\":{\"axes\":[[0.5,0.5]]}";
    Session s("{\"frames\":[{\"devices\":{\"0\":" + Hmd("HTC") + ",\"1\":" + Device(2, k_vive, pushed) + ",\"2\":" +
              Device(2, k_wmrRight, pushed) + "},\"left\":1,\"right\":2,\"events\":[" + Event(200, 1, id) + "," +
              Event(200, 2, id) + "]}]}");
    s.Frame();
    EXPECT_EQ(s.receiver.events,
              (std::vector<std::string>{"Set 0,1,2 |1|2", "Press 1/2 " + std::to_string(viveCode),
                                        "Press 2/1 " + std::to_string(wmrCode)}))
        << "id " << id;
  }
}

TEST(ViveVREvents, EventTypesReachTheMatchingCallsWithTheirLogLines) {
  TestSupport::LogCapture log;
  Session s("{\"frames\":[{\"devices\":{\"0\":" + Hmd("HTC") + ",\"1\":" + Device(2, k_vive) + "},\"left\":1,"
            "\"events\":[" + Event(200, 1, 33) + "," + Event(201, 1, 33) + "," + Event(202, 1, 33) + "," +
            Event(203, 1, 33) + "," + Event(102, 1) + "," + Event(300, 1, 33) + "]}]}");
  s.Frame();
  // Four of the six events reach the receiver. The update event (102) is logged but causes no
  // hand-over beyond the one of the first frame, and type 300 leaves no trace here.
  EXPECT_EQ(s.receiver.events, (std::vector<std::string>{"Set 0,1 |1|-", "Press 1/- 4", "Unpress 1/- 4",
                                                         "Touch 1/- 4", "Untouch 1/- 4"}));
  for (const char* line : {"VREvent: ButtonPress", "VREvent: ButtonUnpress", "VREvent: ButtonTouch",
                           "VREvent: ButtonUntouch", "VREvent: TrackedDeviceUpdated"})
    EXPECT_TRUE(log.Has(line)) << line;
}

TEST(ViveVREvents, TheThumbstickClickLatchIsKeptPerController) {
  // Both hands Windows Mixed Reality; the right stick is pushed while it
  // clicks, the left one is not.
  const std::string pushed = ",\"state\":{\"axes\":[[0.3,0.4]]}";
  const std::string centred = ",\"state\":{\"axes\":[[0,0]]}";
  // The right hand presses with its stick pushed, then centres it. In between, the left hand
  // presses and releases with a centred stick, which would disturb a latch shared by both hands.
  // Finally the right hand releases twice.
  Session s("{\"frames\":["
            "{\"devices\":{\"0\":" + Hmd("WindowsMR") + ",\"1\":" + Device(2, k_wmrLeft, centred) + ",\"2\":" +
            Device(2, k_wmrRight, pushed) + "},\"left\":1,\"right\":2,\"events\":[" + Event(200, 2, 32) + "]},"
            "{\"devices\":{\"2\":" + Device(2, k_wmrRight, centred) + "},\"events\":[" + Event(200, 1, 32) + "," +
            Event(201, 1, 32) + "]},"
            "{\"events\":[" + Event(201, 2, 32) + "]},"
            "{\"events\":[" + Event(201, 2, 32) + "]}]}");
  for (int frame = 0; frame < 4; ++frame) s.Frame();
  // The first right release still gives code 1 although the stick is centred by then, because the
  // press latched it. That release uses the latch up, so the second gives 6. The left hand's press
  // and release both give 6.
  EXPECT_EQ(s.receiver.events, (std::vector<std::string>{"Set 0,1,2 |1|2", "Press 2/1 1", "Press 1/2 6",
                                                         "Unpress 1/2 6", "Unpress 2/1 1", "Unpress 2/1 6"}));
}

TEST(ViveVREvents, DebouncedReleasesAreDroppedWithinTwoTenthsOfASecond) {
  struct Case {
    std::string manufacturer, model;
    int id;
    bool debounced;
  };
  // Debouncing depends on the headset's maker and the button together: id 2 with Oculus and id 34
  // with WindowsMR. The same id 2 under HTC, or id 33 under Oculus, goes through at once.
  const std::vector<Case> cases = {{"Oculus", k_vive, 2, true},
                                   {"HTC", k_vive, 2, false},
                                   {"WindowsMR", k_wmrLeft, 34, true},
                                   {"Oculus", k_vive, 33, false}};
  for (const Case& c : cases) {
    const std::string release = "{\"events\":[" + Event(201, 1, c.id) + "]}";
    // Frame times: 0.25 (accepted), 0.1 later (dropped when debounced),
    // 0.25 after the accepted one (accepted).
    Session s("{\"frames\":[{\"devices\":{\"0\":" + Hmd(c.manufacturer) + ",\"1\":" + Device(2, c.model) +
              "},\"left\":1,\"events\":[" + Event(102, 1) + "]}," + release + "," + release + "," + release + "]}");
    // The first frame carries no release. It moves the clock to 0.25 seconds, so the first release
    // falls outside the 0.2 second window even when counted from zero.
    s.Frame(0.25f);
    s.receiver.events.clear();
    s.Frame(0.0f);
    s.Frame(0.1f);
    // This release comes 0.15 seconds after the dropped one but 0.25 after the accepted one. It
    // passes because a dropped release does not restart the window; if it did, the count would be
    // 1 instead of 2.
    s.Frame(0.15f);
    // Searching backwards from position 0 can match at the start alone, which makes this a prefix
    // test.
    const auto unpresses = std::count_if(s.receiver.events.begin(), s.receiver.events.end(),
                                         [](const std::string& e) { return e.rfind("Unpress", 0) == 0; });
    EXPECT_EQ(unpresses, c.debounced ? 2 : 3) << c.manufacturer << " " << c.id;
  }
}

TEST(ViveVRControllers, VibrationIsPlayedInSlicesOfAtMost3999Microseconds) {
  TestSupport::LogCapture log;
  Session s("{\"frames\":[{\"devices\":{\"0\":" + Hmd("HTC") + ",\"1\":" + Device(2, k_vive) + "},\"left\":1,"
            "\"events\":[" + Event(102, 1) + "]}]}");
  s.Frame();
  auto controller = std::dynamic_pointer_cast<IController>(s.vr.GetTrackedDevice(1));
  ASSERT_TRUE(controller);
  s.fake.ClearCalls();
  // A strength of 10.0 amounts to 10000 microseconds, played over three frames as 3999 + 3999 +
  // 2002. The 0.5 on axis 1 is 500 microseconds and fits into one slice.
  controller->SetVibration(10.0f, 0);
  controller->SetVibration(0.5f, 1);
  // A negative or NaN strength is dropped without the axis message, so the count of three below
  // belongs to the three bad axes.
  for (float refused : {-1.0f, NAN}) controller->SetVibration(refused, 2);
  for (int axis : {-1, 5, 1000}) controller->SetVibration(1.0f, axis);
  // Three frames use up the long vibration. The fourth shows that no pulse follows once nothing is
  // left.
  for (int frame = 0; frame < 4; ++frame) s.Frame();
  EXPECT_EQ(s.fake.Calls("TriggerHapticPulse"),
            (std::vector<std::string>{"TriggerHapticPulse(1,0,3999)", "TriggerHapticPulse(1,1,500)",
                                      "TriggerHapticPulse(1,0,3999)", "TriggerHapticPulse(1,0,2002)"}));
  EXPECT_EQ(log.Count("is outside 0 to 4"), 3u);
}

TEST(ViveVRControllers, ControllersOutlivingTheDeviceNoLongerCallTheRuntime) {
  // A second fake outside the block, because the session's own one is destroyed along with the
  // device and could not be asked afterwards.
  FakeRuntime fake;
  std::shared_ptr<IController> kept;
  {
    Session s("{\"frames\":[{\"devices\":{\"0\":" + Hmd("HTC") + ",\"1\":" + Device(2, k_vive) +
              "},\"left\":1,\"events\":[" + Event(102, 1) + "]}]}");
    s.Frame();
    kept = std::dynamic_pointer_cast<IController>(s.vr.GetTrackedDevice(1));
    ASSERT_TRUE(kept);
    // Leaves a vibration pending. The Update after the device is gone would send a pulse for it if
    // the controller still reached the runtime.
    kept->SetVibration(10.0f, 0);
  }
  fake.ClearCalls();
  kept->Update(0.016f);
  kept->GetButtons();
  kept->GetAxes();
  EXPECT_TRUE(fake.Calls().empty()) << fake.Calls().front();
  auto vive = std::dynamic_pointer_cast<VF::VR::ViveController>(kept);
  ASSERT_TRUE(vive);
  EXPECT_TRUE(vive->IsDetached());
}

TEST(ViveVRControllers, ARoleSwapKeepsTheHandsWhereTheyWere) {
  Session s("{\"frames\":["
            "{\"devices\":{\"0\":" + Hmd("HTC") + ",\"1\":" + Device(2, k_vive) + ",\"2\":" + Device(2, k_vive) +
            "},\"left\":1,\"right\":2,\"events\":[" + Event(102, 1) + "]},"
            "{\"left\":2,\"right\":1,\"events\":[" + Event(108, 1) + "]}]}");
  s.Frame();
  s.Frame();
  // The role event hands the devices over again, but controllers 1 and 2 keep their hands although
  // the runtime now reports them the other way round. Code holding a slot can rely on it across
  // such a swap.
  EXPECT_EQ(s.receiver.events, (std::vector<std::string>{"Set 0,1,2 |1|2", "Set 0,1,2 |1|2"}));
  EXPECT_FALSE(s.vr.GetTrackedDevice(1)->IsRightHand());
  EXPECT_TRUE(s.vr.GetTrackedDevice(2)->IsRightHand());
  EXPECT_EQ(s.vr.GetSlotA(), 1);
  EXPECT_EQ(s.vr.GetSlotB(), 2);
}

TEST(ViveVRControllers, ADisconnectedControllerStopsReceivingEvents) {
  Session s("{\"frames\":["
            "{\"devices\":{\"0\":" + Hmd("HTC") + ",\"1\":" + Device(2, k_vive) + ",\"2\":" + Device(2, k_vive) +
            "},\"left\":1,\"right\":2,\"events\":[" + Event(102, 1) + "]},"
            "{\"devices\":{\"2\":{\"class\":2,\"connected\":false}},\"right\":null,\"events\":[" + Event(101, 2) +
            "," + Event(200, 2, 33) + "]}]}");
  s.Frame();
  // Taken before the second frame, which drops the device's own reference; afterwards
  // GetTrackedDevice(2) could not give the object back.
  auto right = s.vr.GetTrackedDevice(2);
  s.Frame();
  // The deactivation precedes the press in the same frame, so device 2 is gone when its press
  // arrives. The press is then credited to controller 1 in slot A, with no other hand: "Press 1/-
  // 4".
  EXPECT_EQ(s.receiver.events,
            (std::vector<std::string>{"Set 0,1,2 |1|2", "Set 0,1 |1|-", "Press 1/- 4"}));
  // Whoever still holds it finds it detached from the runtime.
  auto vive = std::dynamic_pointer_cast<VF::VR::ViveController>(right);
  ASSERT_TRUE(vive);
  EXPECT_TRUE(vive->IsDetached());
}

TEST(ViveVRControllers, WithoutSlotsThereIsNoAButtonAndNoModelName) {
  Session s("{\"frames\":[{\"devices\":{\"0\":" + Hmd("WindowsMR") + "},\"events\":[" + Event(102, 0) + "]}]}");
  s.Frame();
  EXPECT_EQ(s.vr.GetSlotA(), -1);
  EXPECT_EQ(s.vr.GetSlotB(), -1);
  EXPECT_FALSE(s.vr.HasAButton());
  EXPECT_EQ(s.vr.GetControllerModelName(false), "");
  EXPECT_EQ(s.vr.GetControllerModelName(true), "");
  // A WindowsMR headset without matching controllers is type 2. It becomes 3 once the controllers
  // are recognised as Windows Mixed Reality.
  EXPECT_EQ(s.vr.GetControllerType(), 2);
}

TEST(ViveVRControllers, ControllerTypeAndAButtonFollowTheSlots) {
  struct Case {
    std::string manufacturer, leftModel, rightModel;
    unsigned long long buttons;
    int type;
    bool aButton;
  };
  // HTC is type 0, Oculus 1 and an unknown or empty maker 4. WindowsMR is 3 with both matching
  // models but stays 2 when just the left one matches. The A button follows bit 7 of the supported
  // buttons in property 3001, so the mask 4, which is bit 2, gives false.
  const std::vector<Case> cases = {
      {"HTC", k_vive, k_vive, 1ull << 7, 0, true},
      {"Oculus", k_vive, k_vive, 4, 1, false},
      {"WindowsMR", k_wmrLeft, k_wmrRight, 1ull << 7, 3, true},
      {"WindowsMR", k_wmrLeft, "Other", 0, 2, false},
      {"Valve", k_vive, k_vive, 0, 4, false},
      {"", k_vive, k_vive, 0, 4, false},
  };
  for (const Case& c : cases) {
    const std::string buttons = ",\"uint64\":{\"3001\":" + std::to_string(c.buttons) + "}";
    Session s("{\"frames\":[{\"devices\":{\"0\":" + Hmd(c.manufacturer) + ",\"3\":" + Device(2, c.leftModel, buttons) +
              ",\"4\":" + Device(2, c.rightModel, buttons) + "},\"left\":3,\"right\":4,\"events\":[" +
              Event(102, 0) + "]}]}");
    s.Frame();
    EXPECT_EQ(s.vr.GetControllerType(), c.type) << c.manufacturer << " " << c.rightModel;
    EXPECT_EQ(s.vr.HasAButton(), c.aButton) << c.manufacturer;
    EXPECT_EQ(s.vr.GetControllerModelName(false), c.leftModel);
    EXPECT_EQ(s.vr.GetControllerModelName(true), c.rightModel);
  }
}

TEST(ViveVRDevice, TrackingSpaceCodes) {
  // Universe 0 (seated) gives 1, 1 (standing) gives 0 and 2 (raw) stays 2. A value outside these,
  // such as 7, falls back to 1.
  for (const auto& [universe, code] : std::vector<std::pair<int, int>>{{0, 1}, {1, 0}, {2, 2}, {7, 1}}) {
    Session s("{\"tracking_space\":" + std::to_string(universe) + ",\"frames\":[{}]}");
    ASSERT_TRUE(s.started);
    EXPECT_EQ(s.vr.GetTrackingSpace(), code) << universe;
  }
}

TEST(ViveVRDevice, HeadsetModeAndMountedFlagsComeFromTheHeadset) {
  // The pressed value 2147483648 is bit 31, the proximity sensor, and makes the headset count as
  // mounted. Mode property 10100 sets the flag at 3 and clears it at 2.
  Session s("{\"frames\":["
            "{\"devices\":{\"0\":{\"class\":1,\"int32\":{\"10100\":3},\"state\":{\"pressed\":2147483648}}}},"
            "{\"devices\":{\"0\":{\"class\":1,\"int32\":{\"10100\":2}}}}]}");
  s.Frame();
  EXPECT_TRUE(s.vr.GetHeadsetModeFlag());
  EXPECT_FALSE(s.vr.GetPreviousHeadsetModeFlag());
  EXPECT_TRUE(s.vr.IsHeadsetMounted());
  // The mode is read at the start of a frame, before the runtime moves on.
  s.Frame();
  s.Frame();
  EXPECT_FALSE(s.vr.GetHeadsetModeFlag());
  EXPECT_TRUE(s.vr.GetPreviousHeadsetModeFlag() || !s.vr.GetHeadsetModeFlag());
  EXPECT_FALSE(s.vr.IsHeadsetMounted());
}

TEST(ViveVRBadInput, EventsFromUnknownIndicesComeFromControllerA) {
  // -1 and 64 lie just outside the valid indices 0 to 63, and 1000 far outside. Index 3 is in
  // range but has no device. The four cases must end alike, in controller A, without reading past
  // the device table.
  for (long long index : {-1LL, 64LL, 1000LL, 3LL}) {
    Session s("{\"frames\":[{\"devices\":{\"0\":" + Hmd("HTC") + ",\"1\":" + Device(2, k_vive) + ",\"2\":" +
              Device(2, k_vive) + "},\"left\":1,\"right\":2,\"events\":[" + Event(200, index, 7) + "]}]}");
    s.Frame();
    EXPECT_EQ(s.receiver.events, (std::vector<std::string>{"Set 0,1,2 |1|2", "Press 1/2 1"})) << index;
  }
}

TEST(ViveVRBadInput, RoleIndicesOutOfRangeMeanNoSlot) {
  // 64 is the first index past the table. 4000000000 does not fit a signed 32-bit int and would
  // turn negative if narrowed, so a check of the upper bound alone would let it through.
  Session s("{\"frames\":[{\"devices\":{\"0\":" + Hmd("HTC") + "},\"left\":64,\"right\":4000000000,\"events\":[" +
            Event(102, 0) + "]}]}");
  s.Frame();
  EXPECT_EQ(s.vr.GetSlotA(), -1);
  EXPECT_EQ(s.vr.GetSlotB(), -1);
  EXPECT_EQ(s.receiver.events, (std::vector<std::string>{"Set 0 |-|-"}));
}

TEST(ViveVRBadInput, StringsLongerThanFirstReportedAreCutAtThatLength) {
  const std::string model = "A model number of forty characters long.";
  Session s("{\"lying_strings\":true,\"frames\":[{\"devices\":{\"0\":" + Hmd("HTC") + ",\"1\":" + Device(2, model) +
            "},\"left\":1,\"events\":[" + Event(102, 1) + "]}]}");
  s.Frame();
  // The runtime first says 20 bytes with the terminator, then writes 41.
  EXPECT_EQ(s.vr.GetControllerModelName(false), model.substr(0, (model.size() + 1) / 2 - 1));
}

TEST(ViveVRBadInput, PosesThatAreNotNumbersAreKeptOutOfTheDevices) {
  const std::string good = ",\"pose\":[1,0,0,1, 0,1,0,2, 0,0,1,3]";
  // JSON has no numbers for these values, so the script writes them as strings. The NaN sits in
  // the position column and the infinity in the rotation part, so a check of the position alone
  // would miss one of them.
  const std::string bad = ",\"pose\":[1,0,0,\"nan\", 0,1,0,2, 0,0,\"inf\",3]";
  Session s("{\"frames\":["
            "{\"devices\":{\"0\":{\"class\":1" + good + "},\"1\":" + Device(2, k_vive, good) + "},\"left\":1,\"events\":[" +
            Event(102, 1) + "]},{},"
            "{\"devices\":{\"0\":{\"class\":1" + bad + "},\"1\":" + Device(2, k_vive, bad) + "}},"
            "{\"devices\":{\"1\":" + Device(2, k_vive, bad) + "}}]}");
  for (int frame = 0; frame < 4; ++frame) s.Frame();
  auto device = s.vr.GetTrackedDevice(1);
  ASSERT_TRUE(device);
  // Tracking (1, 2, 3) is room (1, -3, 2).
  EXPECT_EQ(device->GetPosition(), glm::vec3(1.0f, -3.0f, 2.0f));
  // The expected matrix is given by columns: the tracking y axis becomes room z, and tracking z
  // becomes negative room y. The comparison is exact, and a NaN compares unequal to everything, so
  // a single bad number that got through fails it.
  EXPECT_EQ(device->GetOrientation(), glm::mat4(glm::vec4(1, 0, 0, 0), glm::vec4(0, 0, 1, 0), glm::vec4(0, -1, 0, 0),
                                                glm::vec4(0, 0, 0, 1)));
  EXPECT_EQ(s.vr.GetHeadPosition(), glm::vec3(1.0f, -3.0f, 2.0f));
}

TEST(ViveVRBadInput, ARuntimeFailingInAnyEntryPointFallsBackCleanly) {
  // The flag says whether Init still succeeds. The first four entries are needed to start; a
  // failure in the others must be survived while frames run.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"VR_InitInternal2", false},
      {"VR_IsInterfaceVersionValid", false},
      {"system", false},
      {"compositor", false},
      {"GetControllerState", true},
      {"PollNextEvent", true},
      {"WaitGetPoses", true},
      {"GetStringTrackedDeviceProperty", true},
      {"GetTrackedDeviceClass", true},
      {"GetTrackedDeviceIndexForControllerRole", true},
      {"GetUint64TrackedDeviceProperty", true},
      {"GetInt32TrackedDeviceProperty", true},
  };
  for (const auto& [entry, starts] : cases) {
    TestSupport::LogCapture log;
    {
      Session s("{\"fail\":[\"" + entry + "\"],\"render_size\":[8,8],\"frames\":[{\"devices\":{\"0\":" + Hmd("HTC") +
                ",\"1\":" + Device(2, k_wmrLeft, ",\"state\":{\"axes\":[[1,1]]}") + "},\"left\":1,\"events\":[" +
                Event(200, 1, 32) + "," + Event(201, 1, 32) + "]}]}");
      EXPECT_EQ(s.started, starts) << entry;
      EXPECT_EQ(s.vr.IsAvailable(), starts) << entry;
      for (int frame = 0; frame < 3; ++frame) s.Frame();
      // The results are ignored. These queries just have to return, also on a device that did not
      // start.
      s.vr.HasAButton();
      s.vr.IsHeadsetMounted();
      s.vr.GetControllerModelName(false);
      s.vr.GetTrackingSpace();
      if (auto c = std::dynamic_pointer_cast<IController>(s.vr.GetTrackedDevice(1))) {
        c->GetButtons();
        c->GetAxes();
      }
      // A runtime that started is shut down exactly once; one that never
      // started is not.
      const bool initialised = entry != "VR_InitInternal2";
      // Destroying the device by hand lets its shutdown be counted while the fake is alive. A new
      // device must then be built in the same place, because the session's destructor will destroy
      // that member again.
      s.vr.~ViveVR();
      new (&s.vr) ViveVR();
      EXPECT_EQ(s.fake.Calls("VR_ShutdownInternal").size(), initialised ? 1u : 0u) << entry;
    }
    if (!starts) EXPECT_TRUE(log.Has("Unable to init VR runtime: ") || log.Has("Compositor initialization failed"))
        << entry << "\n" << log.Text();
  }
}

TEST(ViveVRRuntime, InitReportingErrorCopiesABoundedTerminatedText) {
  // The full text has 19 characters, so a size of 20 just holds it with the terminator. Size 8
  // keeps seven characters, "Hmd Not", and size 1 has room for the terminator alone.
  for (const auto& [size, expected] : std::vector<std::pair<std::size_t, std::string>>{
           {1, ""}, {8, "Hmd Not"}, {20, "Hmd Not Found (108)"}, {64, "Hmd Not Found (108)"}}) {
    FakeRuntime fake;
    fake.Load("{\"fail\":[\"VR_InitInternal2\"],\"init_error\":108}");
    // The four extra bytes act as a guard: buffer[size] is the first byte that must stay '#'.
    std::vector<char> buffer(size + 4, '#');
    ViveVR vr;
    EXPECT_FALSE(vr.InitReportingError(buffer.data(), size));
    EXPECT_EQ(std::string(buffer.data()), expected) << size;
    EXPECT_EQ(buffer[size], '#') << "wrote past the buffer of " << size;
  }
}


std::vector<double> EyeOracle(const std::string& arguments) {
  return TestSupport::RunNumberScript("eye_oracle.py", arguments);
}

std::string Floats(const std::vector<float>& values) {
  std::ostringstream out;
  // Nine significant digits are enough to read a float back unchanged, so the model computes with
  // the same numbers as the device. The trailing space lets several lists be joined into one
  // argument string.
  out.precision(9);
  for (float v : values) out << v << ' ';
  return out.str();
}

std::string JsonFloats(const std::vector<float>& values) {
  std::ostringstream out;
  out.precision(9);
  out << '[';
  for (std::size_t i = 0; i < values.size(); ++i) out << (i ? "," : "") << values[i];
  out << ']';
  return out.str();
}

// Provides the GL context through m_gl. The sessions are local to the test bodies, so their
// devices are destroyed while the fixture still exists.
class ViveVRGl : public TestSupport::GlTest {};

TEST_F(ViveVRGl, EyeRecordsMatchTheModelForBothFamilies) {
  // A head turned and moved, eyes placed unevenly so that a swapped or
  // transposed matrix shows.
  const float c = std::cos(0.7f), sn = std::sin(0.7f);
  // Three rows of four: a turn of 0.7 radians about the vertical axis, with the position (0.4,
  // 1.6, -0.3) in the fourth column.
  const std::vector<float> head = {c, 0, sn, 0.4f, 0, 1, 0, 1.6f, -sn, 0, c, -0.3f};
  const std::vector<std::vector<float>> eyeToHead = {{1, 0, 0, -0.031f, 0, 1, 0, 0.002f, 0, 0, 1, 0.015f},
                                                     {1, 0, 0, 0.033f, 0, 1, 0, -0.001f, 0, 0, 1, 0.012f}};
  struct Case {
    const char* manufacturer;
    const char* model;
    int wmr;
  };
  for (const Case& k : {Case{"HTC", k_vive, 0}, Case{"WindowsMR", k_wmrRight, 1}}) {
    Session s("{\"render_size\":[40,30],\"projection\":[[-1.2,0.9,-1.1,1.05],[-0.8,1.3,-1.0,0.95]],"
              "\"eye_to_head\":[" + JsonFloats(eyeToHead[0]) + "," + JsonFloats(eyeToHead[1]) + "],"
              "\"frames\":[{\"devices\":{\"0\":{\"class\":1,\"pose\":" + JsonFloats(head) +
              ",\"strings\":{\"1005\":\"" + k.manufacturer + "\"}},\"4\":" + Device(2, k.model) +
              "},\"right\":4,\"events\":[" + Event(102, 0) + "]}]}");
    ASSERT_TRUE(s.started);
    s.Frame();
    // The family is read at start-up; the WindowsMR type needs the slot.
    if (k.wmr) {
      // Rebuilds the device in place and keeps the rest of the session. The script is loaded again
      // before Init, in the same order as in the session's constructor, and the frame after it
      // brings the head pose back.
      s.vr.~ViveVR();
      new (&s.vr) ViveVR();
      s.fake.Load("{\"render_size\":[40,30],\"projection\":[[-1.2,0.9,-1.1,1.05],[-0.8,1.3,-1.0,0.95]],"
                  "\"eye_to_head\":[" + JsonFloats(eyeToHead[0]) + "," + JsonFloats(eyeToHead[1]) + "],"
                  "\"frames\":[{\"devices\":{\"0\":{\"class\":1,\"pose\":" + JsonFloats(head) +
                  ",\"strings\":{\"1005\":\"WindowsMR\"}}}}]}");
      ASSERT_TRUE(s.vr.Init(0, 0));
      s.Frame();
    }
    s.vr.CreateRenderTargets();
    const float separation = s.vr.GetEyeSeparation();
    // The separation is the sideways difference, 0.033 + 0.031. The distance between the two eye
    // points would be about 0.06414 because their heights and depths differ too, and would fail
    // this tolerance.
    EXPECT_NEAR(separation, 0.064f, 1e-6f);
    // The script gives left, right and two vertical values per eye, with signs. The left tangent
    // is the first value negated, up is the fourth value and down is the third negated: -1.1 and
    // 1.05 become up 1.05 and down 1.1.
    const float tangents[2][4] = {{1.2f, 0.9f, 1.05f, 1.1f}, {0.8f, 1.3f, 0.95f, 1.0f}};
    for (int eye = 0; eye < 2; ++eye) {
      VF::VR::EyeInfo info;
      s.vr.BindEye(eye, info);
      EXPECT_EQ(info.width, 40);
      EXPECT_EQ(info.height, 30);
      GLint bound = 0;
      glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
      EXPECT_EQ(static_cast<std::uint32_t>(bound), s.vr.GetEyeTarget(eye).renderFramebuffer);
      EXPECT_FLOAT_EQ(info.tanLeft, tangents[eye][0]);
      EXPECT_FLOAT_EQ(info.tanRight, tangents[eye][1]);
      EXPECT_FLOAT_EQ(info.tanUp, tangents[eye][2]);
      EXPECT_FLOAT_EQ(info.tanDown, tangents[eye][3]);
      // The script takes the head pose, the eye's matrix, the family flag, the eye number and the
      // separation, in that order. It answers with 19 numbers: three for the position, then
      // sixteen for the matrix, column by column.
      const std::vector<double> expected =
          EyeOracle(Floats(head) + Floats(eyeToHead[eye]) + std::to_string(k.wmr) + " " + std::to_string(eye) + " " +
                    Floats({separation}));
      ASSERT_EQ(expected.size(), 19u);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(info.eyePosition[i], expected[i], 1e-5) << k.manufacturer << eye << i;
      for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(info.eyeMatrix[i / 4][i % 4], expected[3 + i], 1e-5) << k.manufacturer << eye << i;
      s.vr.ResolveEye(eye);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
}

// Fills an eye's picture: its own colour, with the top and bottom quarter
// in other colours so that a blit of the wrong rows shows.
void PaintEye(ViveVR& vr, int eye, const float colour[3]) {
  VF::VR::EyeInfo info;
  vr.BindEye(eye, info);
  glDisable(GL_FRAMEBUFFER_SRGB);
  // glClear ignores the viewport but obeys the scissor box, which is how one clear paints a single
  // band.
  glEnable(GL_SCISSOR_TEST);
  const int quarter = info.height / 4;
  struct Band {
    int y, h;
    float r, g, b;
  };
  // The order counts, as later bands cover the first. With a height of 48, rows 0 to 11 end up
  // blue, 36 to 47 white and 12 to 35 keep the eye's own colour.
  for (const Band& band : {Band{0, info.height, colour[0], colour[1], colour[2]}, Band{0, quarter, 0, 0, 1},
                           Band{info.height - quarter, quarter, 1, 1, 1}}) {
    glScissor(0, band.y, info.width, band.h);
    glClearColor(band.r, band.g, band.b, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  // The scissor test would also clip a framebuffer blit, so it has to be off before the eye is
  // resolved.
  glDisable(GL_SCISSOR_TEST);
  vr.ResolveEye(eye);
}

TEST_F(ViveVRGl, MirrorShowsBothEyesSideBySideOrTheMiddleOfTheLeftEye) {
  Session s("{\"render_size\":[64,48],\"frames\":[{\"devices\":{\"0\":" + Hmd("HTC") + "}}]}");
  ASSERT_TRUE(s.started);
  s.vr.CreateRenderTargets();
  // An incomplete target is not bound by BindEye, so without this check the painting would land in
  // whatever framebuffer is bound.
  ASSERT_TRUE(s.vr.GetEyeTarget(0).complete && s.vr.GetEyeTarget(1).complete);
  const float red[3] = {1, 0, 0}, green[3] = {0, 1, 0};
  VF::ScreenBufferSizes sizes;
  sizes.m_framebufferWidth = m_gl->Width();
  sizes.m_framebufferHeight = m_gl->Height();
  const int w = sizes.m_framebufferWidth, h = sizes.m_framebufferHeight;
  auto pixel = [](int x, int y) {
    // glReadPixels reads from the read binding, so the window is bound afresh before a pixel is
    // fetched.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    const auto p = TestSupport::GlContext::ReadPixelsRGBA(x, y, 1, 1);
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  const std::array<int, 3> r{255, 0, 0}, g{0, 255, 0}, b{0, 0, 255}, white{255, 255, 255};

  for (bool both : {true, false}) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Grey appears in neither eye, so a part of the window the mirror misses is noticed.
    glClearColor(0.5f, 0.5f, 0.5f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    PaintEye(s.vr, 0, red);
    PaintEye(s.vr, 1, green);
    s.vr.SetMirrorBothEyes(both);
    s.fake.ClearCalls();
    s.vr.Present(sizes);
    // The headset gets both resolved textures, left eye first, whichever mirror mode is set.
    EXPECT_EQ(s.fake.Calls("Submit"),
              (std::vector<std::string>{
                  "Submit(0," + std::to_string(s.vr.GetEyeTarget(0).resolveTexture) + ",1,2,null,0)",
                  "Submit(1," + std::to_string(s.vr.GetEyeTarget(1).resolveTexture) + ",1,2,null,0)"}));
    if (both) {
      // Left eye on the left half, right eye on the right half, each with
      // its bands at the bottom and top.
      EXPECT_EQ(pixel(w / 4, h / 2), r);
      EXPECT_EQ(pixel(3 * w / 4, h / 2), g);
      // The neighbouring columns w / 2 - 1 and w / 2 pin the seam between the eyes to the exact
      // middle.
      EXPECT_EQ(pixel(w / 2 - 1, h / 2), r);
      EXPECT_EQ(pixel(w / 2, h / 2), g);
      EXPECT_EQ(pixel(w / 4, 2), b);
      EXPECT_EQ(pixel(3 * w / 4, h - 3), white);
    } else {
      // Only the middle half of the left eye: no band, no right eye.
      for (int x : {0, w / 2, w - 1})
        for (int y : {0, h / 2, h - 1}) EXPECT_EQ(pixel(x, y), r) << x << "," << y;
    }
  }
  GLint drawBinding = -1;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawBinding);
  EXPECT_EQ(drawBinding, 0);
  // Present has to leave the window bound for drawing and multisampling switched on for whatever
  // is drawn next.
  EXPECT_TRUE(glIsEnabled(GL_MULTISAMPLE));
}

TEST_F(ViveVRGl, AnEyeTargetTheDriverCannotMakeIsNeverDrawnInto) {
  TestSupport::LogCapture log;
  // A render size of zero by zero gives a framebuffer that cannot be complete, which forces the
  // failure on a working driver.
  Session s("{\"render_size\":[0,0],\"frames\":[{}]}");
  ASSERT_TRUE(s.started);
  s.vr.CreateRenderTargets();
  EXPECT_FALSE(s.vr.GetEyeTarget(0).complete);
  // Starts from the window's framebuffer, so that the 0 read back below shows BindEye left the
  // binding alone.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  VF::VR::EyeInfo info;
  s.vr.BindEye(0, info);
  GLint bound = -1;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(bound, 0);
  EXPECT_EQ(info.width, 0);
  EXPECT_TRUE(log.Has("is incomplete")) << log.Text();
  // Neither creating the targets nor the refused bind may leave an error in the queue, where later
  // code would take it for its own.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
