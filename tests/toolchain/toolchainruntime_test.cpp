// The application's toolchain driven through the scripted head-set
// runtimes, as a user's controllers drive it: the first right controller
// fills the slots, releasing the A button cycles the tool with a haptic
// pulse the runtime receives (on the Oculus runtime a vibration, and its
// menu button cycles nothing), a Vive without an A button cycles on a
// short grip press, and the tool's controller model appears in the eye
// where numpy puts the controller.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/glcontext.h"
#include "support/toolharness.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"

namespace {

using TestSupport::PoseAt;
using TestSupport::PoseJson;
using TestSupport::ToolHarness;

const TestSupport::Pose12 k_head = PoseAt(glm::vec3(0.0f));
// In front of the left eye, turned so that its side faces the eye.
const TestSupport::Pose12 k_inFront =
    PoseAt(glm::vec3(0.0f, 0.0f, -0.3f), TestSupport::Turn(35.0f, {1, 0, 0}) * TestSupport::Turn(90.0f, {0, 1, 0}));

std::string RightHand(const std::string& extra = "") {
  return "{\"pose\":" + PoseJson(k_inFront) + (extra.empty() ? "" : "," + extra) + "}";
}

std::string Event(const char* kind, const char* button, const char* hand = "right") {
  return std::string("{\"hand\":\"") + hand + "\",\"kind\":\"" + kind + "\",\"button\":\"" + button + "\"}";
}

std::string Description(const std::vector<std::string>& frames, const std::string& head = "") {
  std::string text = "{\"family\":\"vive\",\"render_size\":[128,128]" + head + ",\"frames\":[";
  for (std::size_t i = 0; i < frames.size(); ++i) text += (i > 0 ? "," : "") + frames[i];
  return text + "]}";
}

class ToolchainRuntimeTest : public TestSupport::GlTest {
 protected:
  std::unique_ptr<ToolHarness> Start(const std::string& description) {
    ToolHarness::Options options;
    options.description = description;
    auto harness = std::make_unique<ToolHarness>(options);
    EXPECT_TRUE(harness->Started()) << harness->Failure();
    return harness;
  }
};

TEST_F(ToolchainRuntimeTest, TheFirstRightControllerFillsTheSlotsWithSlotZeroActive) {
  auto harness = Start(Description({"{}", "{\"right\":" + RightHand() + "}", "{}"}));
  ASSERT_TRUE(harness->Started());
  Toolchain& toolchain = harness->GetToolchain();
  harness->RunFrame();
  EXPECT_TRUE(toolchain.GetToolSwitches().empty());
  EXPECT_EQ(toolchain.GetRightToolName(), "");
  harness->RunFrame();
  ASSERT_NE(toolchain.GetRightController(), nullptr);
  EXPECT_EQ(toolchain.GetLeftController(), nullptr);
  EXPECT_EQ(toolchain.GetRightToolName(), "transformTool");
  EXPECT_EQ(toolchain.GetActiveSlot(true), 0);
  EXPECT_EQ(toolchain.GetLeftToolName(), "");
  std::vector<std::pair<bool, std::string>> switches;
  for (const Toolchain::ToolSwitch& s : toolchain.GetToolSwitches()) switches.emplace_back(s.right, s.name);
  const std::vector<std::pair<bool, std::string>> expected = {
      {true, "None"}, {true, "CutplaneTool"}, {true, "transformTool"}};
  EXPECT_EQ(switches, expected);
  // A frame without a change of controllers fills nothing again.
  harness->RunFrame();
  EXPECT_EQ(toolchain.GetToolSwitches().size(), 3u);
}

TEST_F(ToolchainRuntimeTest, ReleasingTheAButtonCyclesPastNoneWithOnePulseEach) {
  auto harness = Start(Description({"{\"right\":" + RightHand() + "}",
                                    "{\"events\":[" + Event("press", "a") + "]}",
                                    "{\"events\":[" + Event("unpress", "a") + "]}", "{}",
                                    "{\"events\":[" + Event("press", "a") + "]}",
                                    "{\"events\":[" + Event("unpress", "a") + "]}", "{}", "{}"}));
  ASSERT_TRUE(harness->Started());
  Toolchain& toolchain = harness->GetToolchain();
  std::vector<std::string> names;
  std::vector<TestSupport::ToolFrame::Pulse> pulses;
  for (int frame = 0; frame < 8; ++frame) {
    const TestSupport::ToolFrame& result = harness->RunFrame();
    names.push_back(toolchain.GetRightToolName());
    pulses.insert(pulses.end(), result.pulses.begin(), result.pulses.end());
  }
  const std::vector<std::string> expected = {"transformTool", "transformTool", "CutplaneTool", "CutplaneTool",
                                             "CutplaneTool",  "transformTool", "transformTool", "transformTool"};
  EXPECT_EQ(names, expected);
  ASSERT_EQ(pulses.size(), 2u);
  for (const auto& pulse : pulses) {
    // The right controller is device 2; 0.2 of strength is 200 us.
    EXPECT_EQ(pulse.device, 2);
    EXPECT_EQ(pulse.axis, 0);
    EXPECT_EQ(pulse.micros, 200);
  }
}

TEST_F(ToolchainRuntimeTest, WithoutAnAButtonOnlyAShortGripPressCycles) {
  struct Case {
    const char* name;
    bool aButton;
    int heldFrames;  // of 0.05 s each
    bool triggerHeld;
    bool cycles;
  };
  const Case cases[] = {
      {"0.2 s", false, 4, false, true},
      {"0.3 s", false, 6, false, false},
      {"0.2 s with the trigger held", false, 4, true, false},
      {"0.2 s on a controller with an A button", true, 4, false, false},
  };
  // Without bit 7 (the A button) in the supported-buttons mask.
  const unsigned long long noA = (1ull << 1) | (1ull << 2) | (1ull << 32) | (1ull << 33);
  const unsigned long long all = noA | (1ull << 7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> frames = {"{\"right\":" + RightHand() + "}"};
    const std::string trigger = c.triggerHeld ? ",\"right\":{\"pressed\":[\"trigger\"]}" : "";
    frames.push_back("{\"events\":[" + Event("press", "grip") + "]" + trigger + "}");
    for (int i = 1; i < c.heldFrames; ++i) frames.push_back("{}");
    frames.push_back("{\"events\":[" + Event("unpress", "grip") + "]}");
    frames.push_back("{}");
    auto harness = Start(Description(frames, ",\"supported_buttons\":" + std::to_string(c.aButton ? all : noA)));
    ASSERT_TRUE(harness->Started());
    std::vector<TestSupport::ToolFrame::Pulse> pulses;
    for (std::size_t frame = 0; frame < frames.size(); ++frame) {
      const TestSupport::ToolFrame& result = harness->RunFrame(0.05f);
      pulses.insert(pulses.end(), result.pulses.begin(), result.pulses.end());
    }
    ASSERT_EQ(harness->GetDevice()->HasAButton(), c.aButton);
    EXPECT_EQ(harness->GetToolchain().GetRightToolName(), c.cycles ? "CutplaneTool" : "transformTool");
    EXPECT_EQ(pulses.size(), c.cycles ? 1u : 0u);
  }
}

TEST_F(ToolchainRuntimeTest, TheActiveToolsControllerModelIsDrawnWhereTheControllerIs) {
  auto harness = Start(Description({"{}", "{\"right\":" + RightHand() + "}", "{}", "{\"right\":null}"}));
  ASSERT_TRUE(harness->Started());
  const auto lit = [](const TestSupport::ToolFrame::Eye& eye, int x0, int y0, int radius) {
    int count = 0;
    for (int y = std::max(0, y0 - radius); y < std::min(eye.height, y0 + radius + 1); ++y)
      for (int x = std::max(0, x0 - radius); x < std::min(eye.width, x0 + radius + 1); ++x)
        if (eye.At(x, y)[0] + eye.At(x, y)[1] + eye.At(x, y)[2] > 30) ++count;
    return count;
  };
  const auto litAnywhere = [&](const TestSupport::ToolFrame::Eye& eye) { return lit(eye, 0, 0, 4 * eye.width); };

  // No controller: nothing in either eye.
  const TestSupport::ToolFrame& empty = harness->RunFrame();
  ASSERT_EQ(empty.eyes.size(), 2u);
  for (const auto& eye : empty.eyes) EXPECT_EQ(litAnywhere(eye), 0);

  // The frame that finds the controller poses it from the next one on.
  harness->RunFrame();
  const TestSupport::ToolFrame& drawn = harness->RunFrame();
  ASSERT_EQ(drawn.eyes.size(), 2u);
  const std::shared_ptr<Tool> tool = harness->GetToolchain().GetActiveTool(harness->GetToolchain().GetRightController());
  ASSERT_NE(tool, nullptr);
  ASSERT_NE(tool->GetComponent<DefaultToolScene>(), nullptr);
  ASSERT_NE(tool->GetComponent<DefaultToolScene>()->GetModelNode(), nullptr);
  EXPECT_GT(litAnywhere(drawn.eyes[0]), 50);
  // The controller's origin in each eye, by numpy.
  const std::vector<double> centre =
      TestSupport::RunToolsOracleNumbers("project", harness->OracleRequest(k_head, k_inFront, "\"points\":[[0,0,0]]"));
  ASSERT_EQ(centre.size(), 4u);
  for (int eye = 0; eye < 2; ++eye) {
    const auto& target = drawn.eyes[static_cast<std::size_t>(eye)];
    const int x = static_cast<int>(centre[static_cast<std::size_t>(2 * eye)]);
    const int y = static_cast<int>(centre[static_cast<std::size_t>(2 * eye + 1)]);
    ASSERT_TRUE(x > 8 && x < target.width - 8 && y > 8 && y < target.height - 8) << x << " " << y;
    EXPECT_GT(lit(target, x, y, 6), 20) << "eye " << eye << " at " << x << ", " << y;
    // Far from the controller the eye stays black.
    EXPECT_EQ(lit(target, x > target.width / 2 ? 4 : target.width - 5, y > target.height / 2 ? 4 : target.height - 5, 3),
              0);
  }
  // The eyes see it from their own places: the two images differ.
  EXPECT_NE(drawn.eyes[0].pixels, drawn.eyes[1].pixels);

  // The controller is gone: so is its model.
  const TestSupport::ToolFrame& gone = harness->RunFrame();
  for (const auto& eye : gone.eyes) EXPECT_EQ(litAnywhere(eye), 0);
}

TEST_F(ToolchainRuntimeTest, OverTheOculusRuntimeTheAButtonCyclesWithAVibrationAndTheMenuButtonDoesNot) {
  const std::string right = "{\"position\":[0,0,-0.3]";
  ToolHarness::Options options;
  options.runtime = TestSupport::HeadsetRuntime::LibOVR;
  options.description = "{\"frames\":[{\"right\":" + right + "}},{\"right\":{\"pressed\":[\"a\"]}},"
                        "{\"right\":{\"pressed\":[]}},{},{\"right\":{\"pressed\":[\"menu\"]}},"
                        "{\"right\":{\"pressed\":[]}},{}]}";
  ToolHarness harness(options);
  ASSERT_TRUE(harness.Started()) << harness.Failure();
  ASSERT_EQ(harness.GetDevice()->GetControllerType(), 1);
  Toolchain& toolchain = harness.GetToolchain();
  std::vector<std::string> names;
  std::vector<std::size_t> vibrations;
  for (int frame = 0; frame < 7; ++frame) {
    const TestSupport::ToolFrame& result = harness.RunFrame();
    names.push_back(toolchain.GetRightToolName());
    vibrations.push_back(result.vibrations.size());
    for (const auto& vibration : result.vibrations) EXPECT_EQ(vibration.controllerType, 2);
  }
  const std::vector<std::string> expected = {"transformTool", "transformTool", "CutplaneTool", "CutplaneTool",
                                             "CutplaneTool",  "CutplaneTool",  "CutplaneTool"};
  EXPECT_EQ(names, expected);
  // The pulse asked for when the A button was let go starts in the next
  // frame's device update; the menu button (5 on this runtime) starts none.
  EXPECT_EQ(vibrations, (std::vector<std::size_t>{0, 0, 0, 1, 0, 0, 0}));
}

}  // namespace
