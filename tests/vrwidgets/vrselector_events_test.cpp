// The VR selector under long seeded runs of what users and callers do in
// any order. First: requests of every state (and of none), both forms, head-set
// runtimes coming and going or broken, countdowns of any value and frames
// of any size. After every step the selector holds exactly the device its
// state names, and the head-set answers follow the state.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "capture/capturemanager.h"
#include "capture/capturereciever.h"
#include "menustates/menustatemachine.h"
#include "support/keepmesaloaded.h"
#include "taskmanager/taskmanager.h"
#include "support/vrselectorprobe.h"
#include "vrselectortest.h"

namespace {

using namespace VRSelectorTesting;

#if defined(__SANITIZE_ADDRESS__)
// Mesa's GLX client and driver stay mapped to the end, so that the leak
// checker still names them in what they keep (the LibOVR runtime loads and
// unloads its own GL each start).
const bool k_mesaKept = [] {
  TestSupport::KeepMesaLoaded(/*withGlxClient=*/true);
  return true;
}();
#endif

std::string Allowed(int state) {
  switch (state) {
    case 0:
      return "NullVR";
    case 1:
      return "NullVR AnaglyphVR";
    case 2:
      return "OculusVR";
    case 3:
      return "ViveVR";
    case 4:
      return "AnaglyphVR";
    default:
      return "";
  }
}

TEST_F(VRSelectorTest, ARandomRunOfRequestsRuntimesTimersAndFramesKeepsDeviceAndStateTogether) {
  const unsigned seed = 20270103u;
  std::mt19937 random(seed);
  const int requests[] = {0, 1, 2, 3, 4, 5, 7, -1, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()};
  const float timers[] = {0.0f, 0.05f, 0.3f, 2.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity()};
  const Runtime runtimes[] = {Runtime::Working, Runtime::Missing, Runtime::Incomplete};
  for (int step = 0; step < 300; ++step) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step));
    const int before = Selector().GetCurrentState();
    const int request = requests[random() % std::size(requests)];
    switch (random() % 6) {
      case 0:
      case 1:
        Selector().TrySetState(request);
        break;
      case 2: {
        std::string text;
        Selector().TrySetState(request, text);
        EXPECT_LT(text.size(), VRSelector::k_errorTextBytes);
        break;
      }
      case 3:
        Use(runtimes[random() % 3], runtimes[random() % 3]);
        break;
      case 4:
        Selector().SetVrOffTimer(timers[random() % std::size(timers)]);
        break;
      default: {
        VF::ScreenBufferSizes sizes;
        sizes.m_framebufferWidth = sizes.m_windowWidth = static_cast<int>(random() % 300);
        sizes.m_framebufferHeight = sizes.m_windowHeight = static_cast<int>(random() % 300);
        Selector().Update(sizes, glm::vec2(1.0f), static_cast<float>(random() % 500) / 1000.0f);
        break;
      }
    }
    const int state = Selector().GetCurrentState();
    ASSERT_GE(state, 0);
    ASSERT_LE(state, 4);
    const std::string device = DeviceClass(Selector().GetVR());
    ASSERT_NE(Allowed(state).find(device), std::string::npos) << "state " << state << " holds " << device
                                                              << " (was " << before << ")";
    EXPECT_EQ(Selector().ShouldUseVirtualDisplay(), state == 2 || state == 3);
    EXPECT_EQ(Selector().ShouldUseHeadTrackedPointer(), state == 2);
    const std::string& message = Selector().GetMessage();
    // An error is red and every other text white; the anaglyph view clears
    // the text and keeps the colour, which then colours nothing.
    const bool error = message == "No oculus detected" || message == "No HMD detected";
    if (!message.empty()) {
      EXPECT_EQ(VRSelectorProbe::MessageColour(Selector()), error ? k_red : k_white) << message;
    }
    const float countdown = VRSelectorProbe::VrOffTimer(Selector());
    EXPECT_TRUE(std::isfinite(countdown) && countdown >= 0.0f) << countdown;
  }
}

// The desktop panel under a seeded run of what a mouse, the window and the
// panel's own buttons send in any order: moves anywhere (also outside the
// window, not finite, in windows of no size), any button and action, every
// action name (and unknown ones) checked or not, frames of any size, draws
// with the menus open or closed and the panel hidden or shown. The state,
// its device and the prompt line stay consistent throughout.
TEST_F(VRSelectorTest, ARandomRunOfPanelEventsKeepsThePanelConsistent) {
  const unsigned seed = 20270104u;
  std::mt19937 random(seed);
  m_settings.SetInt("cameraHorizontalRes", 64);
  VF::EventManager* events = m_core->GetEventManager();
  events->Subscribe<VF::BasicEvents::OnMouseButtonEvent>(&Selector(), VF::EventManager::k_allChannels);
  events->Subscribe<VF::BasicEvents::OnMouseMoveEvent>(&Selector(), VF::EventManager::k_allChannels);
  events->Subscribe<VF::BasicEvents::GUIAction>(&Selector(), VF::EventManager::k_allChannels);
  const char* const actions[] = {"vr_enable", "vr_oculus", "vr_vive",   "vr_anaglyph", "vr_tutorial", "catalogue",
                                 "split_eye", "mute_button", "", "vr_unknown", "catalogue\n"};
  const float coordinates[] = {0.0f, 1.0f, -5.0f, 150.0f, 299.0f, 1e9f, -1e9f,
                               std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
  const std::string known[] = {"", "Select VR device:", "No oculus detected", "No HMD detected", "No tutorial available",
                               "Saving image...", "Use VR camera tool", "Image not saved"};
  VF::ScreenBufferSizes sizes;
  for (int step = 0; step < 400; ++step) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step));
    switch (random() % 7) {
      case 0: {
        VF::BasicEvents::OnMouseMoveEvent move{coordinates[random() % std::size(coordinates)],
                                               coordinates[random() % std::size(coordinates)],
                                               static_cast<std::int32_t>(random() % 400) - 50,
                                               static_cast<std::int32_t>(random() % 400) - 50};
        events->Send(move, VF::EventManager::k_allChannels);
        break;
      }
      case 1: {
        VF::BasicEvents::OnMouseButtonEvent button{static_cast<std::int32_t>(random() % 4) - 1,
                                                   static_cast<std::int32_t>(random() % 4) - 1};
        events->Send(button, VF::EventManager::k_allChannels);
        break;
      }
      case 2: {
        VF::BasicEvents::GUIAction action;
        action.action = actions[random() % std::size(actions)];
        action.checked = (random() % 2) == 0;
        events->Emit(action, VF::EventManager::k_allChannels);
        break;
      }
      case 3:
        sizes.m_framebufferWidth = sizes.m_windowWidth = static_cast<int>(random() % 300);
        sizes.m_framebufferHeight = sizes.m_windowHeight = static_cast<int>(random() % 300);
        Selector().Update(sizes, glm::vec2(0.5f + static_cast<float>(random() % 3) * 0.25f),
                          static_cast<float>(random() % 700) / 1000.0f);
        break;
      case 4:
        m_core->GetMenuStateMachine()->SetIsMenuOpen((random() % 2) == 0, false);
        break;
      case 5:
        Selector().SetIsHidden((random() % 4) == 0);
        break;
      default:
        Selector().Draw();
        break;
    }
    // A picture the capture would deliver, now and then.
    if (auto receiver = m_core->GetCaptureManager()->GetCaptureReceiver(); receiver && random() % 3 == 0) {
      receiver->PushFrame(Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(64, 36, 1)));
      m_core->GetCaptureManager()->SetReciever(nullptr);
    }
    TaskManager::GetInstance()->ProcessCallbacks();
    const int state = Selector().GetCurrentState();
    ASSERT_GE(state, 0);
    ASSERT_LE(state, 4);
    const std::string device = DeviceClass(Selector().GetVR());
    ASSERT_NE(Allowed(state).find(device), std::string::npos) << "state " << state << " holds " << device;
    const std::string& message = Selector().GetMessage();
    EXPECT_NE(std::find(std::begin(known), std::end(known), message), std::end(known)) << message;
  }
  m_core->GetMenuStateMachine()->SetIsMenuOpen(false, false);
  Selector().SetIsHidden(false);
  // The pictures written meanwhile.
  TaskManager::GetInstance()->ProcessCallbacks();
}

}  // namespace
