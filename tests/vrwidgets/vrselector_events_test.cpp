// The VR selector under a long seeded run of what users and callers do in
// any order: requests of every state (and of none), both forms, head-set
// runtimes coming and going or broken, countdowns of any value and frames
// of any size. After every step the selector holds exactly the device its
// state names, and the head-set answers follow the state.
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "support/keepmesaloaded.h"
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

}  // namespace
