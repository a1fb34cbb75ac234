// Four thousand random panel events on the skeleton tracing tool of both
// hands, each batch in a fresh copy of this program bounded in time and
// peak memory (under AddressSanitizer in the sanitizer build): the panel's
// own names with random texts, check states and values that are no number,
// unknown names of random bytes and empty names; the clearing prompt
// answered at random; between them frames of each hand with the thumb on
// the touchpad or off. Nothing may escape OnMenuEvent, and a hand's
// settings change only through their own events, to what the event says:
// the other hand's never.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "configsettings/configmanager.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/swcmanager/swcmanager.h"
#include "support/fuzzchildruns.h"
#include "support/fuzzvalues.h"
#include "support/programhome.h"
#include "support/swctoollogicprobe.h"
#include "support/testcontrollers.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/swctool/swctoollogic.h"
#include "toolchain/components/swctool/swctoolmenuhandler.h"
#include "toolchain/components/swctool/swctoolscene.h"
#include "toolchain/support/placedprojecttest.h"
#include "toolchain/support/promptanswer.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "toolchain/toolfactory/toolfactory.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

using FuzzValues::RandomBytes;
using IController = VF::VR::IController;
using namespace PlacedProject;
// Initialising this namespace-scope constant calls UseProgramHome during static initialisation,
// before main can start a test.
const bool k_ownHome = TestSupport::UseProgramHome();

// ChildBatch and RunInChildren are both given this name, so a child finds its batch number under
// the same variable the parent used.
constexpr const char* k_batchVariable = "VOXMIRA_SWC_MENU_FUZZ_BATCH";
constexpr std::size_t k_actions = 4000;
constexpr std::size_t k_batches = 2;
// Integer division gives 4000 / 2 = 2000 actions a batch. Keep k_actions a multiple of k_batches,
// or the remainder is never run.
constexpr std::size_t k_perBatch = k_actions / k_batches;
constexpr unsigned k_seed = 235;
// Counted in KiB: 2 << 20 is 2097152 KiB, which is 2 GiB.
constexpr long k_peakKiB = 2L << 20;
constexpr auto k_batchLimit = std::chrono::seconds(600);
constexpr int k_promptView = 7;

// Only swctool_snapping, swctool_cut, swctool_lockRadius and swc_patch_size may alter the settings
// compared below; the other names must leave all four as they were.
const char* const k_names[] = {"swctool_snapping", "swctool_cut",        "swc_patch_size",   "swctool_lockRadius",
                               "select_swc_color", "edit_node_type",     "sholl_analysis",   "linker_type",
                               "show_counting_points", "calculate_nodes", "set_knn_radius", "clear_nodes",
                               "manualTab",        "assistedTab",        "wrist_selection_action"};

// Remainders 4 and 5 both reach the default, so about a third of the draws are ordinary numbers,
// negative ones included.
float AnyValue(std::mt19937& random) {
  switch (random() % 6) {
    case 0: return std::numeric_limits<float>::quiet_NaN();
    case 1: return std::numeric_limits<float>::infinity();
    case 2: return -std::numeric_limits<float>::infinity();
    case 3: return 0.0f;
    default: return std::uniform_real_distribution<float>(-100.0f, 100.0f)(random);
  }
}

// The first case gives small integers from -2 to 5; the cast to int comes before the subtraction,
// so 0 - 2 does not wrap round as unsigned. The last case can reach 4294967295, more than a 32-bit
// int holds.
std::string AnyText(std::mt19937& random) {
  switch (random() % 4) {
    case 0: return std::to_string(static_cast<int>(random() % 8) - 2);
    case 1: return RandomBytes(random, random() % 12);
    case 2: return "";
    default: return std::to_string(random());
  }
}

// What one hand's settings hold.
struct HandSettings {
  int channel;
  bool cut;
  bool lock;
  float patch;
  // Returns copies, so a reading taken before an event can be compared with one taken after it.
  // The values must stay in the order of the fields, since the braces fill them by position.
  static HandSettings Read(bool right) {
    return {ConfigManager::GetIntVariable(right ? "assistedTracingCh.R" : "assistedTracingCh.L"),
            ConfigManager::GetBoolVariable(right ? "swcCutR" : "swcCutL"),
            ConfigManager::GetBoolVariable(right ? "lockRadiusR" : "lockRadiusL"),
            ConfigManager::GetFloatVariable(right ? "patchSizeR" : "patchSizeL")};
  }
};

// NaN never equals itself, yet a NaN patch size that was stored or left alone must count as a
// match.
bool SameFloat(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

class SWCToolMenuFuzzTest : public PlacedProjectTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    // A fatal assertion in the base set-up only returns from that function, so without this check
    // the tool would be started on a failed fixture.
    if (HasFatalFailure()) return;
    m_settings.SetBool("demoMode", false);
    StartWithRightTool("SWCTool");
  }

  void RunBatch(std::size_t batch) {
    // The channel term makes the two channels differ: at (10, 20, 30) channel 0 holds 230 and
    // channel 1 holds 320 % 256 = 64.
    const auto sample = [](int x, int y, int z, int c) { return static_cast<std::uint8_t>((x * y + z + 90 * c) % 256); };
    ASSERT_NE(OpenArrived(ConvertedVolume::WriteChannels(m_dir / "two", glm::vec3(1.0f), 16, ProjectIO::TwoChannels,
                                                         sample)),
              nullptr);
    // The three remainders repeat together only after 7 * 11 * 5 = 385 steps, so the 30 points are
    // all distinct; i = 8 gives (1, 2, 3).
    for (int i = 0; i < 30; ++i)
      m_project->GetCountingPointManager()->InsertPoint(glm::vec3(i % 7, (i * 3) % 11, i % 5), 0);
    m_project->GetSWCManager()->SetHelperGraphRadius(3.0f);
    std::shared_ptr<Tool> left = m_app.GetToolchain()->GetToolFactory().GetLeftTool("SWCTool");
    ASSERT_NE(left, nullptr);
    const std::shared_ptr<TestSupport::TestController> leftController = TestSupport::MakeTestController("left");
    leftController->SetRightHand(false);
    left->SetController(leftController);
    // Index 0 is the right hand and 1 the left in all the arrays here, which is why h == 0 is what
    // HandSettings::Read receives as right.
    std::shared_ptr<Tool> tools[2] = {m_tool, left};
    std::shared_ptr<TestSupport::TestController> controllers[2] = {m_controller, leftController};
    SWCToolMenuHandler* menus[2];
    // Holds the built panels for the whole batch. Declared after the tools, they are destroyed
    // before the local references to them are released.
    std::unique_ptr<VF::GUI::Element> panels[2];
    for (int h = 0; h < 2; ++h) {
      menus[h] = dynamic_cast<SWCToolMenuHandler*>(tools[h]->GetComponent<ToolMenuHandler>());
      ASSERT_NE(menus[h], nullptr);
      panels[h] = menus[h]->BuildMenu();
      ASSERT_NE(panels[h], nullptr);
    }
    VirtualDisplay* display = m_core->GetVirtualDisplay();

    for (std::size_t i = batch * k_perBatch; i < (batch + 1) * k_perBatch; ++i) {
      // Each action has its own seed, so its number alone fixes its draws. The state it meets
      // still depends on the earlier actions of its batch.
      std::mt19937 random(k_seed * 100003u + static_cast<unsigned>(i));
      const int h = static_cast<int>(random() % 2);
      VF::BasicEvents::GUIAction event;
      const unsigned kind = random() % 100;
      // About 80 in 100 events carry a known name, 15 random bytes and 5 an empty name; the random
      // bytes can also come out with length zero.
      if (kind < 80) {
        event.action = k_names[random() % std::size(k_names)];
      } else if (kind < 95) {
        event.action = RandomBytes(random, random() % 40);
      } else {
        event.action.clear();
      }
      event.argument = AnyText(random);
      event.checked = random() % 2 == 0;
      event.value = AnyValue(random);
      event.inProgress = random() % 2 == 0;
      const HandSettings mine = HandSettings::Read(h == 0);
      const HandSettings other = HandSettings::Read(h != 0);
      // Read before the event, because the event itself may switch tabs, and the expectations
      // below depend on the tab it arrived on.
      const int tab = menus[h]->GetTab();
      try {
        menus[h]->OnMenuEvent(event);
      } catch (const std::exception& e) {
        ADD_FAILURE() << "action " << i << " (" << event.action.substr(0, 40) << ") threw " << e.what();
      } catch (...) {
        ADD_FAILURE() << "action " << i << " (" << event.action.substr(0, 40) << ") threw";
      }
      const HandSettings now = HandSettings::Read(h == 0);
      const HandSettings untouched = HandSettings::Read(h != 0);
      const bool manual = tab == SWCToolMenuHandler::k_manualTab;
      const std::string& a = event.action;
      const bool channelEvent = manual && a == "swctool_snapping";
      // For a snapping event on the manual tab the new channel is not predicted from the text,
      // only held to the range below. Any other event must leave it alone.
      if (!channelEvent) {
        EXPECT_EQ(now.channel, mine.channel) << "action " << i << " " << a;
      }
      EXPECT_GE(now.channel, 0) << "action " << i;
      EXPECT_LE(now.channel, 2) << "action " << i << ": a channel the project lacks";
      // The comparison and the && bind tighter than the ?:, so the checked state is expected only
      // on the manual tab; on another tab the same event must change nothing.
      EXPECT_EQ(now.cut, manual && a == "swctool_cut" ? event.checked : mine.cut) << "action " << i;
      EXPECT_EQ(now.lock, manual && a == "swctool_lockRadius" ? event.checked : mine.lock) << "action " << i;
      // The value is expected back unclamped, even when it is infinite or NaN.
      EXPECT_TRUE(SameFloat(now.patch, manual && a == "swc_patch_size" ? event.value : mine.patch)) << "action " << i;
      EXPECT_EQ(untouched.channel, other.channel) << "action " << i << ": the other hand";
      EXPECT_EQ(untouched.cut, other.cut) << "action " << i << ": the other hand";
      EXPECT_EQ(untouched.lock, other.lock) << "action " << i << ": the other hand";
      EXPECT_TRUE(SameFloat(untouched.patch, other.patch)) << "action " << i << ": the other hand";

      // The draw is made only while the prompt is visible, and two times in three the prompt stays
      // open, so later events also arrive behind it.
      if (display->IsViewVisible(k_promptView) && random() % 3 == 0)
        ToolPanel::AnswerPrompt(*m_core, random() % 2 == 0 ? "Cancel" : "Delete");
      // A frame of the hand: the thumb on the touchpad somewhere or off.
      const bool touch = random() % 2 == 0;
      // Drawn even when the thumb is off, so that both cases use up the same random numbers; 6.3
      // is just over a full turn in radians.
      const float angle = std::uniform_real_distribution<float>(0.0f, 6.3f)(random);
      controllers[h]->axes[0] = touch ? glm::vec2(std::cos(angle), std::sin(angle)) * 0.9f : glm::vec2(0.0f);
      controllers[h]->SetButton(IController::Touchpad, touch ? IController::k_touched : 0);
      DefaultToolScene* scene = tools[h]->GetComponent<DefaultToolScene>();
      if (touch) {
        scene->OnTouch(controllers[h], nullptr, IController::Touchpad);
      } else {
        scene->OnUntouch(controllers[h], nullptr, IController::Touchpad);
      }
      // About one frame in ten gets a step that may be NaN, infinite, zero or negative; the rest
      // last a ninetieth of a second.
      const float dt = random() % 10 == 0 ? AnyValue(random) : 1.0f / 90.0f;
      scene->Update(dt);
      tools[h]->GetComponent<SWCToolLogic>()->Update(dt);
      menus[h]->Update(dt);
      TaskManager::GetInstance()->ProcessCallbacks();
      auto* swcScene = dynamic_cast<SWCToolScene*>(scene);
      ASSERT_NE(swcScene, nullptr);
      // Checked after every frame, so an odd time step must not push the radius out of 1 to 50
      // either.
      EXPECT_GE(swcScene->GetRadiusValue(), 1) << "action " << i;
      EXPECT_LE(swcScene->GetRadiusValue(), 50) << "action " << i;
      // Stops at the first failing action, since the following ones would start from a state
      // already known to be wrong.
      if (HasFailure()) return;
    }
    for (const std::shared_ptr<Tool>& tool : tools) SWCToolLogicProbe::JoinCalculation(*tool->GetComponent<SWCToolLogic>());
  }
};

TEST_F(SWCToolMenuFuzzTest, RandomPanelEventsChangeOnlyTheirHandsSettings) {
  // The same test body runs in parent and child: a batch number of zero or more marks a child,
  // which runs that batch and returns. Without the return it would go on to start children of its
  // own.
  if (const long batch = FuzzBatches::ChildBatch(k_batchVariable); batch >= 0) {
    RunBatch(static_cast<std::size_t>(batch));
    return;
  }
  FuzzBatches::RunInChildren(k_batchVariable, k_batches, k_batchLimit, k_peakKiB,
                             [](std::size_t batch) -> std::string { return "batch " + std::to_string(batch); });
}

}  // namespace
