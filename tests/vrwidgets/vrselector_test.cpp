// The VR selector on the application's full Core over the scripted LibOVR
// and OpenVR runtimes: every transition from every state with both forms,
// the fall-backs when a head set does not start (the runtime missing or
// built without an entry point), what entering a head set does to the
// projects, menus, tools and the room's display (its texture read back and
// held against numpy's model of PIL's decode), foveation, the audio
// devices, the swap interval and the VR-off countdown.
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/audiodeviceselector.h"
#include "audio/audioscene.h"
#include "configsettings/configmanager.h"
#include "core/core.h"
#include "menustates/menustatemachine.h"
#include "misc/coretrace.h"
#include "misc/textencodings.h"
#include "platform/libovrruntime.h"
#include "platform/openvrruntime.h"
#include "projectfileio/projectio.h"
#include "projects/fullcoretest.h"
#include "projects/voxelproject/voxelproject.h"
#include "projects/voxelprojecttestaccess.h"
#include "roommanager/roommanager.h"
#include "support/logcapture.h"
#include "support/programhome.h"
#include "support/scriptedalc.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "support/texturereadback.h"
#include "support/vrselectorprobe.h"
#include "vfframework/scriptedruntime.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vffilesystem/filehandle.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/nativefile.h"
#include "vfframework/vffilesystem/zipreader.h"
#include "vfframework/vfvr/desktopvr.h"
#include "vfframework/vfvr/oculusvr/oculusvr.h"
#include "vfframework/vfvr/vivevr/vivevr.h"
#include "vrwidgets/vrselector.h"
#include "vrselectortest.h"

namespace {

using namespace VRSelectorTesting;

// The test body makes no request, so these values are what the fixture's set-up leaves: state 0
// already has a device object, the null one, rather than no device.
TEST_F(VRSelectorTest, AfterInitTheDesktopViewHasTheNullDevice) {
  EXPECT_EQ(Selector().GetCurrentState(), 0);
  EXPECT_EQ(DeviceClass(Selector().GetVR()), "NullVR");
  EXPECT_FALSE(Selector().ShouldUseVirtualDisplay());
  EXPECT_TRUE(Selector().GetMessage().empty());
}

// Runs 2 forms times 5 starting states times 6 requests, 60 combinations in all. Each one is
// compared with the small model in the lambda below, so a change to a transition has to be made in
// that model as well.
TEST_F(VRSelectorTest, EveryRequestFromEveryStateWithBothForms) {
  struct Expected {
    int state;
    std::string device;
    std::string message;
    Colour colour;
    bool result;
  };
  // What a request does from `from` with both runtimes working.
  const auto expect = [](int from, int request) -> Expected {
    // Among the valid requests only 1 depends on the starting state: from 4 it keeps the anaglyph
    // device under the prompt, while from 2 or 3 the head set gives way to the null device.
    switch (request) {
      case 0:
        return {0, "NullVR", "", k_white, true};
      case 1:
        return {1, from == 4 ? "AnaglyphVR" : "NullVR", "Select VR device:", k_white, true};
      case 2:
        return {2, "OculusVR", "", k_white, true};
      case 3:
        return {3, "ViveVR", "", k_white, true};
      case 4:
        return {4, "AnaglyphVR", "", k_white, true};
      // A number that names no state is refused and leaves everything as it was. From 1, for
      // example, the result is false, the state stays 1 and the prompt of that state is still
      // showing. The array is indexed by the starting state, so it needs one entry for each of 0
      // to 4.
      default: {
        const char* devices[] = {"NullVR", "NullVR", "OculusVR", "ViveVR", "AnaglyphVR"};
        return {from, devices[from], from == 1 ? "Select VR device:" : "", k_white, false};
      }
    }
  };
  for (bool second : {false, true}) {
    for (int from = 0; from <= 4; ++from) {
      for (int request : {0, 1, 2, 3, 4, 7}) {
        SCOPED_TRACE("from " + std::to_string(from) + " request " + std::to_string(request) +
                     (second ? " (second form)" : " (first form)"));
        // A fatal failure inside a helper returns from the helper alone. Without this wrapper the
        // loop would go on and judge the request from the wrong starting state.
        ASSERT_NO_FATAL_FAILURE(Reach(from));
        // Holding the old device keeps its memory in use until the comparison at the end of the
        // loop body. If it were freed first, a new device could be built at the same address and
        // look like the old one.
        const std::shared_ptr<VF::VR::IDevice> before = Selector().GetVR();
        std::string text;
        const bool result = second ? Selector().TrySetState(request, text) : Selector().TrySetState(request);
        const Expected e = expect(from, request);
        EXPECT_EQ(result, e.result);
        EXPECT_EQ(Selector().GetCurrentState(), e.state);
        EXPECT_EQ(DeviceClass(Selector().GetVR()), e.device);
        EXPECT_EQ(Selector().GetMessage(), e.message);
        EXPECT_EQ(VRSelectorProbe::MessageColour(Selector()), e.colour);
        // The first form is not given this string, so the check matters for the second form: a
        // request that succeeds, or one refused for its number, writes no error text.
        EXPECT_TRUE(text.empty()) << text;
        // 7 and 1 from 0, 1 or 4 keep the device; every other request
        // builds a new one.
        const bool kept = request == 7 || (request == 1 && (from == 0 || from == 1 || from == 4));
        // The comparison is by identity and not by class. A request of 3 from 3 ends with the same
        // class name before and after but must still have built a new object.
        EXPECT_EQ(Selector().GetVR() == before, kept);
      }
    }
  }
}

// In each case just the runtime that the request needs is broken and the other one works, so the
// message can be traced to the head set that was asked for. The outcome must be the same from
// every starting state.
TEST_F(VRSelectorTest, AHeadSetThatDoesNotStartLeavesDeviceChoiceWithTheNullDevice) {
  struct Case {
    int request;
    Runtime libovr;
    Runtime openvr;
    const char* message;
  };
  const Case cases[] = {
      {2, Runtime::Missing, Runtime::Working, "No oculus detected"},
      {2, Runtime::Incomplete, Runtime::Working, "No oculus detected"},
      {3, Runtime::Working, Runtime::Missing, "No HMD detected"},
      {3, Runtime::Working, Runtime::Incomplete, "No HMD detected"},
  };
  for (const Case& c : cases) {
    for (int from = 0; from <= 4; ++from) {
      for (bool second : {false, true}) {
        SCOPED_TRACE(std::string(c.message) + " from " + std::to_string(from) + (second ? " (second)" : ""));
        // The previous pass left one runtime broken, and reaching state 2 or 3 needs a working
        // one. The order is therefore repair, reach the starting state, then break.
        Use(Runtime::Working, Runtime::Working);
        ASSERT_NO_FATAL_FAILURE(Reach(from));
        Use(c.libovr, c.openvr);
        // The capture starts after the starting state is reached, so the log searched below
        // belongs to the failed request.
        TestSupport::LogCapture log;
        std::string text;
        const bool result = second ? Selector().TrySetState(c.request, text) : Selector().TrySetState(c.request);
        EXPECT_FALSE(result);
        // The result is state 1 wherever the request came from. From 4 the anaglyph device is lost
        // as well, unlike a direct request of 1 from 4, which keeps it.
        EXPECT_EQ(Selector().GetCurrentState(), 1);
        EXPECT_EQ(DeviceClass(Selector().GetVR()), "NullVR");
        EXPECT_EQ(Selector().GetMessage(), c.message);
        EXPECT_EQ(VRSelectorProbe::MessageColour(Selector()), k_red);
        EXPECT_FALSE(Selector().ShouldUseVirtualDisplay());
        // A reason is handed out just for request 3 through the second form. A failed request 2
        // leaves the string empty even there, and its caller has the message and the result to go
        // by.
        if (c.request == 3 && second) {
          // The runtime's own reason, as its start-up logged it.
          ASSERT_FALSE(text.empty());
          EXPECT_TRUE(log.Has("Unable to init VR runtime: " + text)) << log.Text();
        } else {
          EXPECT_TRUE(text.empty()) << text;
        }
      }
    }
  }
}

TEST_F(VRSelectorTest, TheOpenVRStartErrorReachesTheCaller) {
  // The script lets the start-up entry point fail with code 108. The text expected below ends in
  // that number in brackets, which shows that the runtime's code gets through and not merely the
  // fact of a failure.
  m_openvr->Load("{\"fail\":[\"VR_InitInternal2\"],\"init_error\":108}");
  std::string text;
  EXPECT_FALSE(Selector().TrySetState(3, text));
  EXPECT_EQ(text, "Hmd Not Found (108)");
  // The first form leaves no text anywhere, and a working runtime none.
  m_openvr->Load(k_openvrScript);
  std::string none;
  EXPECT_TRUE(Selector().TrySetState(3, none));
  EXPECT_TRUE(none.empty());
}

// A runtime's reason is outside text of any length: the caller gets at most
// the 4 KiB buffer, cut where a whole UTF-8 character ends.
TEST_F(VRSelectorTest, ALongStartErrorIsCutAtAWholeCharacter) {
  // The two leads differ by one byte, so the two-byte characters after them fall on the limit both
  // ways. The fixed words and the opening quote take 47 bytes. With "relative/" the characters
  // start at byte 56, and a limit of 4095 bytes cuts one in half, giving 4094. With "relative/x"
  // they start at 57 and fill all 4095.
  for (const std::string lead : {"relative/", "relative/x"}) {
    std::string path = lead;
    // 3000 characters of two bytes make 6000 bytes, well over the buffer, so both texts must be
    // cut.
    for (int i = 0; i < 3000; ++i) path += "\xC3\xA9";  // é
    // The start-up error quotes this path, which is how the test controls the length and the bytes
    // of the text.
    setenv(OpenVR::k_libraryVariable, path.c_str(), 1);
    std::string text;
    EXPECT_FALSE(Selector().TrySetState(3, text));
    EXPECT_LE(text.size(), VRSelector::k_errorTextBytes - 1);
    // Dropping half of a two-byte character costs one byte at most, so a shorter text would mean
    // that more was cut than necessary.
    EXPECT_GE(text.size(), VRSelector::k_errorTextBytes - 2);
    // Valid text comes through the repair unchanged, so a difference here means that the cut left
    // part of a character at the end.
    EXPECT_EQ(RepairUtf8(text), text) << "the text ends inside a character";
    // Searching backwards from position 0 can match just at the start, so this is a test for a
    // prefix.
    EXPECT_EQ(text.rfind("OpenVR runtime not available: runtime library \"" + lead, 0), 0u) << text.substr(0, 80);
  }
}

// The calls of `calls` to the named entry points, by name.
std::vector<std::string> Only(const std::vector<std::string>& calls, const std::vector<std::string>& names) {
  // A call matches when it is the bare name or the name followed by an opening bracket. Asking for
  // ovr_Create therefore does not pick up ovr_CreateMirrorTextureWithOptionsGL. The name is kept
  // without its arguments, in the order of the calls, so a result can be compared with a plain
  // list of names.
  std::vector<std::string> kept;
  for (const std::string& call : calls)
    for (const std::string& prefix : names)
      if (call == prefix || call.rfind(prefix + "(", 0) == 0) kept.push_back(prefix);
  return kept;
}

// The selector's calls into the menus, the key frames and the drone, in
// the order the shell trace has them.
std::vector<std::string> ShellCalls() {
  // Entries are kept whole, arguments included, because the tests compare values such as
  // SetIsMenuOpen(0,1). Calls outside these prefixes are dropped, so a passing comparison says
  // nothing about what else ran in between.
  std::vector<std::string> kept;
  for (const std::string& entry : ShellTrace::Entries())
    for (const char* prefix : {"KeyFrameManager::", "DroneCamera::", "MenuStateMachine::PopState",
                               "MenuStateMachine::SetIsMenuOpen"})
      if (entry.rfind(prefix, 0) == 0) kept.push_back(entry);
  return kept;
}

// Asking again for the head set that is already running is a full restart. The old back end has to
// stop before the new one starts, so the order of the recorded calls is what is compared.
TEST_F(VRSelectorTest, EveryHeadSetRequestStartsANewBackEndAfterTheOldOneStops) {
  ASSERT_TRUE(Selector().TrySetState(3));
  // Clearing here drops the first start, so the list below holds the second request's stop and
  // start.
  m_openvr->ClearCalls();
  ASSERT_TRUE(Selector().TrySetState(3));
  EXPECT_EQ(Only(m_openvr->Calls(), {"VR_ShutdownInternal", "VR_InitInternal2"}),
            (std::vector<std::string>{"VR_ShutdownInternal", "VR_InitInternal2"}));

  ASSERT_TRUE(Selector().TrySetState(2));
  m_libovr->ClearCalls();
  ASSERT_TRUE(Selector().TrySetState(2));
  // Only reports just the names it is given, so this list does not show whether ovr_Shutdown was
  // called. The failing start below asks for that name too.
  EXPECT_EQ(Only(m_libovr->Calls(), {"ovr_Destroy", "ovr_Initialize"}),
            (std::vector<std::string>{"ovr_Destroy", "ovr_Initialize"}));
  // A failed start leaves no half-started back end behind: the null device
  // holds no session of the runtime.
  m_libovr->Load("{\"fail\":[\"ovr_Create\"]}");
  // The session from the request before is still running. The expected calls are thus its
  // ovr_Destroy, then the new ovr_Initialize, and then ovr_Shutdown to undo that initialisation
  // once ovr_Create has failed.
  m_libovr->ClearCalls();
  EXPECT_FALSE(Selector().TrySetState(2));
  EXPECT_EQ(Only(m_libovr->Calls(), {"ovr_Destroy", "ovr_Initialize", "ovr_Shutdown"}),
            (std::vector<std::string>{"ovr_Destroy", "ovr_Initialize", "ovr_Shutdown"}));
  EXPECT_EQ(DeviceClass(Selector().GetVR()), "NullVR");
}

// Two projects are installed so that the selection has somewhere to move from. The test enters a
// head set twice, with the eye setting and the menu state changed together, and then returns to
// the desk.
TEST_F(VRSelectorTest, EnteringAHeadSetResetsSelectionIntroMenusAndToolsInOrder) {
  VoxelProject* main = Install(false);
  VoxelProject* attached = Install(true);
  MenuStateMachine* menus = m_core->GetMenuStateMachine();
  for (bool split : {false, true}) {
    SCOPED_TRACE(split ? "split" : "mirror one eye");
    m_settings.SetBool("splitEyeDisplay", split);
    // The selection is put on the attached project before each pass, because the first pass moves
    // it to the main one and the second would otherwise have nothing to reset.
    attached->SetIsCurrent(true);
    main->SetIsCurrent(false);
    // A menu open before the head set starts is popped; a closed one is not.
    menus->SetIsMenuOpen(split, false);
    // SetIsMenuOpen is one of the calls that ShellCalls keeps, so the set-up line above would
    // appear in the result without this.
    ShellTrace::Clear();
    m_openvr->ClearCalls();
    ASSERT_TRUE(Selector().TrySetState(3));
    EXPECT_TRUE(main->GetIsCurrent());
    EXPECT_FALSE(attached->GetIsCurrent());
    // The attached project loses the selection but stays bound.
    EXPECT_TRUE(attached->GetIsBound());
    EXPECT_EQ(Selector().GetVR()->GetMirrorBothEyes(), split);
    // The runtime is asked for its render size once per start.
    EXPECT_EQ(m_openvr->Calls("GetRecommendedRenderTargetSize").size(), 1u);
    EXPECT_EQ(VRSelectorProbe::LastHeadsetKind(Selector()), 3);
    // The head set keeps the camera where it is; only the intro stops.
    std::vector<std::string> expected;
    // The split flag also decided above whether the menu was open, so the pop is expected in the
    // second pass and not in the first.
    if (split) expected.push_back("MenuStateMachine::PopState");
    expected.push_back("KeyFrameManager::SetPlayIntroSequence(0)");
    EXPECT_EQ(ShellCalls(), expected);
  }
  EXPECT_EQ(VRSelectorProbe::IdleTime(Selector()), 0.0f);
  ASSERT_TRUE(Selector().TrySetState(2));
  EXPECT_EQ(VRSelectorProbe::LastHeadsetKind(Selector()), 2);
  // Off again: the drone stops, the menu closes, the camera goes back to
  // the desk.
  ShellTrace::Clear();
  ASSERT_TRUE(Selector().TrySetState(0));
  EXPECT_EQ(ShellCalls(), (std::vector<std::string>{"DroneCamera::SetDroneEnabled(0)",
                                                    "MenuStateMachine::SetIsMenuOpen(0,1)",
                                                    "KeyFrameManager::ResetCameraTransformation"}));
  // Leaving for the desk does not reset this value: it still names the head set used last, 2,
  // although the state is now 0.
  EXPECT_EQ(VRSelectorProbe::LastHeadsetKind(Selector()), 2);
}

// Each setting is run with the projects' foveation off and on beforehand, in both head sets. The
// main and the attached project must agree at every step.
TEST_F(VRSelectorTest, FoveationFollowsTheSettingIntoAndOutOfAHeadSet) {
  VoxelProject* main = InstallConverted();
  ASSERT_NE(main, nullptr);
  VoxelProject* attached = Install(true);
  ActionRecorder listening;
  ActionRecorder paused;
  m_core->GetEventManager()->Subscribe<VF::BasicEvents::GUIAction>(&listening, VF::EventManager::k_allChannels);
  m_core->GetEventManager()->Subscribe<VF::BasicEvents::GUIAction>(&paused, VF::EventManager::k_allChannels);
  // This listener is subscribed like the other one but paused, and must receive nothing.
  paused.SetPaused(true);
  // Read a row as setting, value before, value in the head set, value back at the desk, and
  // whether a refresh is sent on entry. With "On" and "Off" entering keeps the project's value,
  // and leaving sets it to true or false. "Auto" turns it on for the head set and off at the desk.
  struct Case {
    const char* setting;
    bool before;  // foveation as the project had it
    bool inHeadSet;
    // The value expected after the return to state 0, not a flag that foveation is off: for "On"
    // it is true.
    bool off;
    bool refreshed;
  };
  const Case cases[] = {
      {"On", false, false, true, false},  {"On", true, true, true, false},
      {"Auto", false, true, false, true}, {"Auto", true, true, false, true},
      {"Off", true, true, false, false},  {"Off", false, false, false, false},
  };
  for (const Case& c : cases) {
    for (int headset : {2, 3}) {
      SCOPED_TRACE(std::string(c.setting) + " in state " + std::to_string(headset));
      m_settings.SetString("foveatedRendering", c.setting);
      main->SetFoveated(c.before);
      attached->SetFoveated(c.before);
      // The recorders collect across requests. Clearing them before each entry keeps out what
      // earlier requests sent, including those that returned to the desk.
      listening.seen.clear();
      paused.seen.clear();
      ASSERT_TRUE(Selector().TrySetState(headset));
      EXPECT_EQ(main->GetIsFoveatedEnabled(), c.inHeadSet);
      EXPECT_EQ(attached->GetIsFoveatedEnabled(), c.inHeadSet);
      // Just the "Auto" rows expect an action, and exactly one, although two projects change.
      EXPECT_EQ(listening.seen, c.refreshed ? std::vector<std::string>{"button_octreeTab|refresh"}
                                            : std::vector<std::string>{});
      EXPECT_TRUE(paused.seen.empty());
      ASSERT_TRUE(Selector().TrySetState(0));
      EXPECT_EQ(main->GetIsFoveatedEnabled(), c.off);
      EXPECT_EQ(attached->GetIsFoveatedEnabled(), c.off);
    }
  }
}

// A user's config.xml that holds "foveatedRendering" under another type
// than its default's text: the selector follows the default ("Auto": on in
// a head set, the settings page told, off again at the desk).
TEST_F(VRSelectorTest, FoveationOfTheWrongTypeInTheUsersConfigFollowsTheDefault) {
  VoxelProject* main = InstallConverted();
  ASSERT_NE(main, nullptr);
  VoxelProject* attached = Install(true);
  ActionRecorder listening;
  m_core->GetEventManager()->Subscribe<VF::BasicEvents::GUIAction>(&listening, VF::EventManager::k_allChannels);
  const fs::path config =
      fs::path(VF::FileSystem::GetAbsolutePath(VF::Path("config.xml"), VF::Location::LocalAppData).string());
  ASSERT_FALSE(config.empty());
  // Whether the file existed is remembered apart from its bytes, since an empty string could stand
  // for an empty file or for none. The clean-up below writes the file back in one case and deletes
  // it in the other.
  const bool hadConfig = fs::is_regular_file(config);
  const std::string saved = hadConfig ? TestSupport::ReadFileBytes(config) : std::string();
  const std::string defaults = TestSupport::ReadFileBytes(fs::path(VOXMIRA_RESOURCES_DIR) / "DefaultVarConfig.xml");
  // Everything below expects the behaviour of "Auto". If the shipped default were changed, the
  // test should stop here with that reason and not fail later on foveation.
  ASSERT_NE(defaults.find("<string name=\"foveatedRendering\" value=\"Auto\" />"), std::string::npos)
      << "the default this test follows has changed";
  // The same name is given as a whole number, a truth value, a float and a vector, while the
  // default is a string.
  for (const char* element : {"<int name=\"foveatedRendering\" value=\"0\" />",
                              "<bool name=\"foveatedRendering\" value=\"False\" />",
                              "<float name=\"foveatedRendering\" value=\"1.5\" />",
                              "<vec3 name=\"foveatedRendering\" value=\"0 1 0\" />"}) {
    SCOPED_TRACE(element);
    // As a new start finds them: the defaults, then the user's file.
    ConfigManager::ResetConfig();
    TestSupport::WriteFileBytes(config, std::string("<?xml version=\"1.0\"?>\n<config>\n\t") + element +
                                            "\n</config>\n");
    ConfigManager::LoadConfig();
    // The entry of the other type must not displace the string default. The rest of the pass
    // relies on that.
    EXPECT_EQ(ConfigManager::GetStringVariable("foveatedRendering"), "Auto");
    // Both projects start without foveation, so finding it on in the head set shows that the
    // request turned it on.
    main->SetFoveated(false);
    attached->SetFoveated(false);
    listening.seen.clear();
    ASSERT_TRUE(Selector().TrySetState(3));
    EXPECT_TRUE(main->GetIsFoveatedEnabled());
    EXPECT_TRUE(attached->GetIsFoveatedEnabled());
    EXPECT_EQ(listening.seen, std::vector<std::string>{"button_octreeTab|refresh"});
    ASSERT_TRUE(Selector().TrySetState(0));
    EXPECT_FALSE(main->GetIsFoveatedEnabled());
    EXPECT_FALSE(attached->GetIsFoveatedEnabled());
  }
  // The next test finds the settings the program had.
  if (hadConfig) {
    TestSupport::WriteFileBytes(config, saved);
    ConfigManager::LoadConfig();
  } else {
    fs::remove(config);
    ConfigManager::ResetConfig();
  }
}

// A configured name is opened when it equals an offered name in full and is not the current
// device. The table holds one row that opens something and several that must not, and it is run
// for the input and for the output.
TEST_F(VRSelectorTest, ConfiguredAudioDevicesAreSetOnlyWhenPresentAndDifferent) {
  struct Case {
    std::string configured;
    std::vector<std::string> available;
    std::string current;
    bool set;
  };
  // The bytes FF and FE occur in no valid UTF-8 text, so this is a configured name that cannot be
  // read as text.
  std::string notUtf8 = "Mic \xFF\xFE";
  // An empty name counts as nothing configured, even where the system offers a device with an
  // empty name. The name of 10000 letters checks that an overlong setting is compared like any
  // other and matches nothing.
  const std::vector<Case> cases = {
      {"Mic 2", {"Mic", "Mic 2"}, "Mic", true},
      {"Mic 2", {"Mic", "Mic 2"}, "Mic 2", false},
      {"Mic 3", {"Mic", "Mic 2"}, "Mic", false},
      {"Mic", {"Mic 2"}, "Mic 2", false},  // only a prefix of an offered name
      {"", {"Mic", ""}, "Mic", false},
      {std::string(10000, 'M'), {"Mic", "Mic 2"}, "Mic", false},
      {notUtf8, {"Mic", "Mic 2"}, "Mic", false},
  };
  TestSupport::ScriptedAlc& alc = *m_alc;
  for (bool output : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(output ? "output " : "input ") + c.configured.substr(0, 20));
      m_settings.SetString(output ? "defaultAudioOutput" : "defaultAudioInput", c.configured);
      // The other direction is left unconfigured, so any open recorded below comes from the one
      // under test.
      m_settings.SetString(output ? "defaultAudioInput" : "defaultAudioOutput", "");
      (output ? alc.outputNames : alc.inputNames) = c.available;
      (output ? alc.currentOutput : alc.currentInput) = c.current;
      // The list of opens grows over the whole test. Remembering its length lets each case look at
      // just its own tail.
      const std::size_t before = alc.NamedOpens().size();
      // Every request applies them, also one that changes nothing.
      EXPECT_FALSE(Selector().TrySetState(7));
      const std::vector<std::string>& opens = alc.NamedOpens();
      std::vector<std::string> made(opens.begin() + static_cast<std::ptrdiff_t>(before), opens.end());
      // For the first row this gives OpenOutput(Mic 2) or OpenCapture(Mic 2), so opening the right
      // name in the wrong direction also fails.
      const std::string expected = std::string(output ? "OpenOutput(" : "OpenCapture(") + c.configured + ")";
      EXPECT_EQ(made, c.set ? std::vector<std::string>{expected} : std::vector<std::string>{});
    }
  }
}

// With a device configured, every request asks afresh, so that one plugged
// in after the last request is taken at the next; with none configured the
// system is not asked at all (each listing probes every sound card).
TEST_F(VRSelectorTest, TheDevicesAreListedAfreshOnlyWhenOneIsConfigured) {
  TestSupport::ScriptedAlc& alc = *m_alc;
  alc.inputNames = {"Mic"};
  alc.outputNames = {"Speakers"};
  alc.currentInput = "Mic";
  alc.currentOutput = "Speakers";
  // The count is set to zero here so that listings made during set-up do not enter into it.
  alc.listings = 0;
  // The requests mix a refused one, the anaglyph view, the desk, a head set and the prompt. None
  // of them may list devices while no name is configured.
  for (int request : {7, 4, 0, 3, 1}) Selector().TrySetState(request);
  EXPECT_EQ(alc.listings, 0u);

  m_settings.SetString("defaultAudioOutput", "Headphones");
  const std::size_t before = alc.NamedOpens().size();
  EXPECT_FALSE(Selector().TrySetState(7));
  EXPECT_EQ(alc.NamedOpens().size(), before) << "not offered yet";
  alc.outputNames.push_back("Headphones");
  EXPECT_FALSE(Selector().TrySetState(7));
  const std::vector<std::string>& opens = alc.NamedOpens();
  EXPECT_EQ(std::vector<std::string>(opens.begin() + static_cast<std::ptrdiff_t>(before), opens.end()),
            std::vector<std::string>{"OpenOutput(Headphones)"});
  // The five requests above left the count at 0, so 2 means one listing for each of the two
  // requests made since Headphones was configured.
  EXPECT_EQ(alc.listings, 2u);
}

// The first form sets the interval exactly once per request, to 0 in a head set and to 1 in the
// other states. The second form leaves it alone.
TEST_F(VRSelectorTest, TheFirstFormSetsTheSwapIntervalForTheNewState) {
  struct Case {
    int request;
    int interval;
  };
  // The rows build on each other, so their order matters. Request 7 changes no state and gets the
  // interval of the state it finds: 1 after request 4, but 0 after request 3.
  for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{2, 0}, Case{3, 0}, Case{4, 1}, Case{7, 1}, Case{3, 0}, Case{7, 0}}) {
    SCOPED_TRACE(c.request);
    g_intervals.clear();
    Selector().TrySetState(c.request);
    EXPECT_EQ(g_intervals, std::vector<int>{c.interval});
  }
  // This goes through the valid states and a refused request again, so the missing call does not
  // depend on whether the request succeeds.
  for (int request : {0, 1, 2, 3, 4, 7}) {
    g_intervals.clear();
    std::string text;
    Selector().TrySetState(request, text);
    EXPECT_TRUE(g_intervals.empty()) << request;
  }
}

// Works on the texels read back from the display's own texture. One helper puts a known slide
// there, so that a test can show that nothing changed. The other has a Python script compare the
// texels with a resource picture, independently of the program's own decoder.
class RoomDisplayTest : public VRSelectorTest {
 protected:
  // A small grey slide put on the display, as read back from it.
  TestSupport::TextureTexels ShowSlide() {
    RoomManager* room = m_core->GetRoom();
    Raster slide = Raster::ConstructEmpty(Raster::RGB8, {6, 4, 1});
    // The same value in every byte gives equal red, green and blue, so the slide is an even grey
    // that differs from the pictures the head sets show.
    std::fill(slide.GetData(), slide.GetData() + slide.GetDataSize(), 77);
    room->DisplayRaster(slide, false);
    return TestSupport::ReadTextureRGBA(*room->GetDisplayFrameBuffer().m_colorTexture);
  }
  // The display's texture against the model of `picture` (a resource).
  void ExpectDisplayShows(const std::string& picture) {
    RoomManager* room = m_core->GetRoom();
    // A fatal check leaves just this helper, which is why its callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_NE(room, nullptr);
    const TestSupport::TextureTexels texels = TestSupport::ReadTextureRGBA(*room->GetDisplayFrameBuffer().m_colorTexture);
    ASSERT_GT(texels.width, 0);
    const fs::path raw = m_dir / "display.rgba";
    // The file holds bare RGBA bytes without a header, so the width and height go to the script as
    // arguments.
    TestSupport::WriteFileBytes(raw, std::string(texels.rgba.begin(), texels.rgba.end()));
    std::string verdict;
    // The script's error output is joined to its normal output, so a failure prints its reason
    // here. Both the exit code 0 and the exact text "ok" are required.
    EXPECT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                          TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/room_display_model.py") + " " +
                                          TestSupport::ShellQuote(std::string(VOXMIRA_RESOURCES_DIR) + "/" + picture) +
                                          " " + TestSupport::ShellQuote(raw.string()) + " " +
                                          std::to_string(texels.width) + " " + std::to_string(texels.height) + " 2>&1",
                                      &verdict),
              0)
        << verdict;
    EXPECT_EQ(verdict, "ok\n") << picture;
  }
};

TEST_F(RoomDisplayTest, WithoutAProjectTheHeadSetsShowTheirPictureOnTheDisplay) {
  ASSERT_TRUE(Selector().TrySetState(3));
  ASSERT_NO_FATAL_FAILURE(ExpectDisplayShows("VoiceCommandTVSteam.png"));
  EXPECT_EQ(m_core->GetRoom()->GetDisplayState(), 1);
  // This goes from one head set straight to the other without passing the desk. The picture must
  // be replaced, not just drawn on a first entry.
  ASSERT_TRUE(Selector().TrySetState(2));
  ASSERT_NO_FATAL_FAILURE(ExpectDisplayShows("VoiceCommandTVOculus.png"));
}

TEST_F(RoomDisplayTest, WithAProjectOpenTheDisplayIsLeftAsItWas) {
  RoomManager* room = m_core->GetRoom();
  const TestSupport::TextureTexels before = ShowSlide();
  // The project is installed after the slide was read back, so a change made by installing it
  // would also show up as a difference below.
  Install(false);
  for (int headset : {3, 2}) {
    ASSERT_TRUE(Selector().TrySetState(headset));
    const TestSupport::TextureTexels after = TestSupport::ReadTextureRGBA(*room->GetDisplayFrameBuffer().m_colorTexture);
    EXPECT_EQ(after.width, before.width);
    EXPECT_EQ(after.rgba, before.rgba) << headset;
  }
}

TEST_F(RoomDisplayTest, APictureThatCannotBeReadIsLoggedAndTheHeadSetStillStarts) {
  // The resources are the mounted archive; the picture is read from its
  // copy in the Temp folder, which a folder of the same name blocks.
  const VF::Path copy = VF::FileSystem::GetAbsolutePath("VoiceCommandTVSteam.png", VF::Location::Temp);
  ASSERT_FALSE(copy.empty());
  // An earlier run or test may have left the copy as a regular file, and create_directories fails
  // on a path that exists as a file.
  fs::remove_all(copy);
  fs::create_directories(copy);
  RoomManager* room = m_core->GetRoom();
  const int shownBefore = room->GetDisplayState();
  TestSupport::LogCapture log;
  std::string text;
  // A missing picture counts neither as a failed start nor as an error for the caller: the result
  // is true, and the log carries the reason.
  EXPECT_TRUE(Selector().TrySetState(3, text));
  EXPECT_EQ(Selector().GetCurrentState(), 3);
  EXPECT_EQ(DeviceClass(Selector().GetVR()), "ViveVR");
  EXPECT_TRUE(log.Has("The room display picture \"VoiceCommandTVSteam.png\" could not be copied")) << log.Text();
  EXPECT_EQ(room->GetDisplayState(), shownBefore);
  // The folder would block the copy for later tests that show the same picture.
  fs::remove_all(copy);
}

// The resources with `archive` searched before everything else, as they
// were again when the scope ends.
class ResourceOverlay {
 public:
  // The member is initialised before the body runs, so the saved copy is taken while the new
  // archive is not yet in the list.
  explicit ResourceOverlay(VF::ZipReaderPtr archive) : m_saved(VF::FileSystem::GetState()) {
    std::vector<VF::ZipReaderPtr>& archives = VF::FileSystem::GetState().archives;
    // The archives are searched in list order, so the front place makes this one hide a resource
    // of the same name.
    archives.insert(archives.begin(), std::move(archive));
  }
  // The whole state is put back and not just the one archive removed, so any other change made to
  // it within the scope is undone too.
  ~ResourceOverlay() { VF::FileSystem::GetState() = m_saved; }
  // A second object holding the same saved state would restore it again at a later time, so
  // copying is ruled out.
  ResourceOverlay(const ResourceOverlay&) = delete;
  ResourceOverlay& operator=(const ResourceOverlay&) = delete;

 private:
  VF::FileSystem::State m_saved;
};

// The picture is damaged in the resources themselves (an archive of the
// test's own, searched first): the reader refuses it naming the file, the
// display keeps what it showed, and the head set still starts.
TEST_F(RoomDisplayTest, ADamagedPictureIsRefusedByTheReaderAndTheHeadSetStillStarts) {
  RoomManager* room = m_core->GetRoom();
  const TestSupport::TextureTexels before = ShowSlide();
  const int shownBefore = room->GetDisplayState();
  // Each word is passed to the script, which writes an archive with the picture damaged in that
  // way.
  for (const char* how : {"cut-header", "cut-data", "flip-stale", "flip-crc", "no-end"}) {
    SCOPED_TRACE(how);
    const fs::path zip = m_dir / (std::string(how) + ".zip");
    std::string output;
    ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                          TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                                  "/damaged_picture.py") +
                                          " " +
                                          TestSupport::ShellQuote(std::string(VOXMIRA_RESOURCES_DIR) +
                                                                  "/VoiceCommandTVSteam.png") +
                                          " " + TestSupport::ShellQuote(zip.string()) + " " + how + " 2>&1",
                                      &output),
              0)
        << output;
    auto archive = std::make_shared<VF::ZipReader>(
        VF::FileHandle(new VF::NativeFile(zip, VF::IFile::FILE_READ), VF::Path(zip.string())));
    ASSERT_TRUE(archive->IsValid());
    // The overlay lasts for one pass, so the next kind of damage is searched for in its own
    // archive and not behind this one.
    ResourceOverlay overlay(archive);
    // Going back to the desk makes the next request an entry from state 0 in every pass. It comes
    // before the log capture, so its messages stay out of the search below.
    ASSERT_TRUE(Selector().TrySetState(0));
    TestSupport::LogCapture log;
    std::string text;
    EXPECT_TRUE(Selector().TrySetState(3, text));
    EXPECT_EQ(Selector().GetCurrentState(), 3);
    EXPECT_EQ(DeviceClass(Selector().GetVR()), "ViveVR");
    EXPECT_TRUE(text.empty()) << text;
    const VF::Path copy = VF::FileSystem::GetAbsolutePath("VoiceCommandTVSteam.png", VF::Location::Temp);
    // The message names the copy in the Temp folder, since that is the file the reader opens, and
    // not the entry in the archive.
    EXPECT_TRUE(log.Has("PNG file " + VF::FileSystem::GetNativePathString(copy))) << log.Text();
    EXPECT_EQ(room->GetDisplayState(), shownBefore);
    const TestSupport::TextureTexels after = TestSupport::ReadTextureRGBA(*room->GetDisplayFrameBuffer().m_colorTexture);
    EXPECT_EQ(after.width, before.width);
    EXPECT_EQ(after.rgba, before.rgba) << "a damaged picture reached the display";
  }
}

// The time that counts is the sum of the frame times given to Update. The first part finds the
// update that ends the head set, the second shows that a countdown already running can be called
// off.
TEST_F(VRSelectorTest, TheVrOffCountdownSwitchesOffOnceItsTimeHasPassed) {
  struct Case {
    float dt;
    int updates;  // the update at which VR goes off
  };
  // 0.1 s steps: the twentieth sums to 2 s as floats add them (numpy's
  // float32 cumulative sum reaches 2.0000002 there); 0.7 s steps: the third.
  for (const Case& c : {Case{0.1f, 20}, Case{0.7f, 3}}) {
    SCOPED_TRACE(c.dt);
    ASSERT_TRUE(Selector().TrySetState(3));
    Selector().SetVrOffTimer(2.0f);
    int off = 0;
    // The loop ends at the first update that reaches state 0. If that does not happen within 40
    // updates, off stays 0 and the check below fails instead of the loop running on.
    for (int i = 1; i <= 40 && off == 0; ++i) {
      Selector().Update(VF::ScreenBufferSizes{}, glm::vec2(1.0f), c.dt);
      if (Selector().GetCurrentState() == 0) off = i;
    }
    EXPECT_EQ(off, c.updates);
    EXPECT_EQ(DeviceClass(Selector().GetVR()), "NullVR");
    // The countdown is back at 0 once it has fired, so it cannot switch off a head set started
    // later.
    EXPECT_EQ(VRSelectorProbe::VrOffTimer(Selector()), 0.0f);
  }
  ASSERT_TRUE(Selector().TrySetState(3));
  Selector().SetVrOffTimer(2.0f);
  Selector().Update(VF::ScreenBufferSizes{}, glm::vec2(1.0f), 1.5f);
  // Zero cancels the countdown. 1.5 of the 2 seconds had passed, so one more second would have
  // ended it, yet five more leave the head set running.
  Selector().SetVrOffTimer(0.0f);
  for (int i = 0; i < 5; ++i) Selector().Update(VF::ScreenBufferSizes{}, glm::vec2(1.0f), 1.0f);
  EXPECT_EQ(Selector().GetCurrentState(), 3);
}

TEST_F(VRSelectorTest, ACountdownThatIsNoTimeStartsNothingWithOneWarning) {
  ASSERT_TRUE(Selector().TrySetState(3));
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -1.0f}) {
    SCOPED_TRACE(bad);
    // A valid countdown is running when the bad value arrives. The ten updates below add up to 10
    // s, twice the 5 s set here, so the head set stays on just if the bad value also stopped the
    // old countdown.
    Selector().SetVrOffTimer(5.0f);
    TestSupport::LogCapture log;
    Selector().SetVrOffTimer(bad);
    // The capture begins after the valid call, so the one warning belongs to the bad value.
    EXPECT_EQ(log.Count("VR-off countdown"), 1u) << log.Text();
    for (int i = 0; i < 10; ++i) Selector().Update(VF::ScreenBufferSizes{}, glm::vec2(1.0f), 1.0f);
    EXPECT_EQ(Selector().GetCurrentState(), 3);
  }
}

TEST_F(VRSelectorTest, OnlyTheHeadSetsUseTheVirtualDisplayAndOnlyLibOVRTheHeadPointer) {
  for (int state = 0; state <= 4; ++state) {
    ASSERT_NO_FATAL_FAILURE(Reach(state));
    EXPECT_EQ(Selector().ShouldUseVirtualDisplay(), state == 2 || state == 3) << state;
    EXPECT_EQ(Selector().ShouldUseHeadTrackedPointer(), state == 2) << state;
  }
}

// The window size is known to the selector through Update, so an update has to come before the
// request for the size to count.
TEST_F(VRSelectorTest, TheLibOVRHeadSetStartsAtTheWindowSizeOfTheLastUpdate) {
  VF::ScreenBufferSizes sizes;
  // The framebuffer is twice the window in both directions, as on a scaled display, so the
  // mirror's 100x60 can come from the window size alone.
  sizes.m_framebufferWidth = 200;
  sizes.m_framebufferHeight = 120;
  sizes.m_windowWidth = 100;
  sizes.m_windowHeight = 60;
  // The frame time of 0 advances no clock; the call is made for the sizes.
  Selector().Update(sizes, glm::vec2(1.0f), 0.0f);
  m_libovr->ClearCalls();
  ASSERT_TRUE(Selector().TrySetState(2));
  EXPECT_EQ(m_libovr->Calls("ovr_CreateMirrorTextureWithOptionsGL").size(), 1u);
  const std::vector<std::string> mirror = m_libovr->Calls("ovr_CreateMirrorTextureWithOptionsGL");
  ASSERT_FALSE(mirror.empty());
  EXPECT_NE(mirror.front().find("100x60"), std::string::npos) << mirror.front();
}

}  // namespace
