// The panel's actions as one table over actions x states x a high-quality
// key-frame capture running or not: the state, the prompt line and the
// controller family handed to the wristwatch; split eye written to
// "config.xml" (read back with xml.etree), saved and announced once.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "keyframes/keyframemanager.h"
#include "multiplayer/multiplayerclient.h"
#include "support/keyframemanagerprobe.h"
#include "menustates/mainmenustate.h"
#include "menustates/menustatemachine.h"
#include "menustates/rootmenustate.h"
#include "support/testfiles.h"
#include "support/tutorialprobe.h"
#include "support/vrselectorprobe.h"
#include "tutorial/tutorial.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vrselectortest.h"
#include "vrwidgets/wristwatch.h"

namespace {

using namespace VRSelectorTesting;

void Send(VRSelector& selector, const std::string& action, bool checked = false) {
  VF::BasicEvents::GUIAction event;
  event.action = action;
  event.checked = checked;
  selector.OnEvent(event);
}

// What the prompt line says right after reaching a state.
std::string MessageIn(int state) { return state == 1 ? "Select VR device:" : ""; }

struct Outcome {
  int state;
  std::string message;
};

// The table as the panel's users read it; both runtimes work.
Outcome Expected(const std::string& action, int state, bool blocked) {
  const Outcome unchanged{state, MessageIn(state)};
  if (action == "vr_enable") {
    if (blocked) return unchanged;
    return state == 0 ? Outcome{1, "Select VR device:"} : Outcome{0, ""};
  }
  const auto device = [&](int target) {
    if (blocked || state == 0 || state == target) return unchanged;
    return Outcome{target, ""};
  };
  if (action == "vr_oculus") return device(2);
  if (action == "vr_vive") return device(3);
  if (action == "vr_anaglyph") return device(4);
  if (action == "vr_tutorial") return state == 3 ? Outcome{3, ""} : Outcome{state, "No tutorial available"};
  if (action == "catalogue" && (state == 2 || state == 3)) return Outcome{state, "Use VR camera tool"};
  return unchanged;
}

TEST_F(VRSelectorTest, TheActionTableOverStatesAndACapture) {
  const std::vector<std::string> actions{"vr_enable", "vr_oculus", "vr_vive", "vr_anaglyph", "vr_tutorial",
                                         "no_such_action"};
  // The desktop picture of "catalogue" (states 0, 1 and 4) is not taken
  // here; in a head set it only points to the camera tool.
  const std::vector<std::string> headsetOnly{"catalogue"};
  Wristwatch* watch = m_core->GetWristwatch();
  ASSERT_NE(watch, nullptr);
  for (bool blocked : {false, true}) {
    for (const std::string& action : actions) {
      for (int state = 0; state <= 4; ++state) {
        SCOPED_TRACE(action + " in " + std::to_string(state) + (blocked ? " blocked" : ""));
        KeyFrameManagerProbe::SetCapturing(*m_core->GetKeyFrameManager(), false);
        Reach(state);
        m_settings.SetBool("useHighDataQuality", blocked);
        KeyFrameManagerProbe::SetCapturing(*m_core->GetKeyFrameManager(), blocked);
        watch->SetControllerModel(-7);
        TutorialProbe::Reset(Tutorial::GetInstance());
        Send(Selector(), action);
        const Outcome expected = Expected(action, state, blocked);
        EXPECT_EQ(Selector().GetCurrentState(), expected.state);
        EXPECT_EQ(Selector().GetMessage(), expected.message);
        // Only the tutorial button in the OpenVR head set starts the tour.
        EXPECT_EQ(Tutorial::GetInstance().IsRunning(), action == "vr_tutorial" && state == 3);
        if (expected.message == "No tutorial available" || expected.message == "Use VR camera tool") {
          EXPECT_EQ(VRSelectorProbe::MessageColour(Selector()), k_red);
        }
        const bool handsOver = (action == "vr_oculus" || action == "vr_vive") && expected.state != state;
        if (handsOver) {
          // LibOVR's touch controllers are family 1.
          if (action == "vr_oculus") EXPECT_EQ(watch->GetControllerModel(), 1);
          EXPECT_EQ(watch->GetControllerModel(), Selector().GetVR()->GetControllerType());
        } else {
          EXPECT_EQ(watch->GetControllerModel(), -7);
        }
      }
    }
  }
  for (bool blocked : {false, true}) {
    for (int state : {2, 3}) {
      SCOPED_TRACE("catalogue in " + std::to_string(state) + (blocked ? " blocked" : ""));
      KeyFrameManagerProbe::SetCapturing(*m_core->GetKeyFrameManager(), false);
      Reach(state);
      m_settings.SetBool("useHighDataQuality", blocked);
      KeyFrameManagerProbe::SetCapturing(*m_core->GetKeyFrameManager(), blocked);
      Send(Selector(), headsetOnly[0]);
      const Outcome expected = Expected(headsetOnly[0], state, blocked);
      EXPECT_EQ(Selector().GetCurrentState(), expected.state);
      EXPECT_EQ(Selector().GetMessage(), expected.message);
      EXPECT_EQ(VRSelectorProbe::MessageColour(Selector()), k_red);
    }
  }
  KeyFrameManagerProbe::SetCapturing(*m_core->GetKeyFrameManager(), false);
  TutorialProbe::Reset(Tutorial::GetInstance());
}

// The tutorial button in the OpenVR head set: the open menus close down to
// the base state and the tour of "Tutorial.xml" starts at its first step,
// also over a run that had gone on; in the other states it only says that
// there is none, in red, and the menus stay.
TEST_F(VRSelectorTest, TheTutorialButtonClosesTheMenusAndStartsTheTourInTheOpenVrHeadset) {
  Tutorial& tutorial = Tutorial::GetInstance();
  TutorialProbe::Reset(tutorial);
  tutorial.Init(m_core.get());
  ASSERT_GE(tutorial.GetSteps().size(), 2u) << "the resources' tour";
  const std::int32_t first = tutorial.GetSteps()[0].duration;
  ASSERT_GT(first, 0) << "the tour's first step is timed";
  MenuStateMachine& menus = *m_core->GetMenuStateMachine();
  const auto openMenus = [&] {
    menus.Reset();
    menus.PushState<RootMenuState>();
    menus.PushState<MainMenuState>();
    ASSERT_EQ(menus.GetStateTypes().size(), 2u);
  };
  for (const int state : {0, 1, 2, 4}) {
    SCOPED_TRACE(state);
    ASSERT_NO_FATAL_FAILURE(Reach(state));
    ASSERT_NO_FATAL_FAILURE(openMenus());
    Send(Selector(), "vr_tutorial");
    EXPECT_EQ(Selector().GetMessage(), "No tutorial available");
    EXPECT_EQ(VRSelectorProbe::MessageColour(Selector()), k_red);
    EXPECT_FALSE(tutorial.IsRunning());
    EXPECT_EQ(menus.GetStateTypes().size(), 2u) << "the menus were closed";
  }
  ASSERT_NO_FATAL_FAILURE(Reach(3));
  ASSERT_NO_FATAL_FAILURE(openMenus());
  Send(Selector(), "vr_tutorial");
  EXPECT_EQ(Selector().GetMessage(), "");
  EXPECT_EQ(VRSelectorProbe::MessageColour(Selector()), k_white);
  EXPECT_TRUE(menus.IsBaseState());
  ASSERT_TRUE(tutorial.IsRunning());
  EXPECT_EQ(tutorial.GetCurrentStep(), 0);
  EXPECT_EQ(TutorialProbe::Elapsed(tutorial), 0);
  // A run gone on to its second step, some time into it: the button starts
  // the tour over.
  tutorial.Update(static_cast<float>(first) / 1000.0f + 0.1f);
  tutorial.Update(0.25f);
  ASSERT_EQ(tutorial.GetCurrentStep(), 1);
  ASSERT_GT(TutorialProbe::Elapsed(tutorial), 0);
  ASSERT_NO_FATAL_FAILURE(openMenus());
  Send(Selector(), "vr_tutorial");
  EXPECT_TRUE(menus.IsBaseState());
  EXPECT_TRUE(tutorial.IsRunning());
  EXPECT_EQ(tutorial.GetCurrentStep(), 0);
  EXPECT_EQ(TutorialProbe::Elapsed(tutorial), 0);
  menus.Reset();
  TutorialProbe::Reset(tutorial);
}

TEST_F(VRSelectorTest, TheCaptureGuardLeavesTheOtherButtonsWorking) {
  Reach(1);
  m_settings.SetBool("useHighDataQuality", true);
  KeyFrameManagerProbe::SetCapturing(*m_core->GetKeyFrameManager(), true);
  Send(Selector(), "mute_button", true);
  EXPECT_TRUE(m_core->GetMultiplayerClient()->GetIsMuted());
  Send(Selector(), "mute_button", false);
  EXPECT_FALSE(m_core->GetMultiplayerClient()->GetIsMuted());
  Send(Selector(), "split_eye", true);
  EXPECT_TRUE(ConfigManager::GetBoolVariable("splitEyeDisplay"));
  KeyFrameManagerProbe::SetCapturing(*m_core->GetKeyFrameManager(), false);
}

TEST_F(VRSelectorTest, SplitEyeIsWrittenSavedAndAnnouncedOnce) {
  int announced = 0;
  ConfigManager::SetVariableChangedCallback([&announced]() { ++announced; });
  const std::string config =
      VF::FileSystem::GetNativePathString(VF::FileSystem::GetAbsolutePath("config.xml", VF::Location::LocalAppData));
  for (bool checked : {true, false}) {
    SCOPED_TRACE(checked);
    announced = 0;
    const auto before = std::filesystem::last_write_time(config);
    Send(Selector(), "split_eye", checked);
    EXPECT_EQ(announced, 1);
    std::string value;
    ASSERT_EQ(TestSupport::RunCommand("/usr/bin/python3 -c \"import sys, xml.etree.ElementTree as E; "
                                      "print(next(e.get('value') for e in E.parse(sys.argv[1]).iter('bool') "
                                      "if e.get('name') == 'splitEyeDisplay'))\" " +
                                          TestSupport::ShellQuote(config),
                                      &value),
              0)
        << value;
    EXPECT_EQ(value, checked ? "True\n" : "False\n");
    EXPECT_GE(std::filesystem::last_write_time(config), before);
  }
  ConfigManager::SetVariableChangedCallback({});
}

}  // namespace
