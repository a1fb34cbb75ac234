// The label tool's hand and panel on a full Core over a converted project
// with three label texts, each fed 10,000 random events: presses, releases
// and touches of every button with poses that include no number, frames
// between them, and panel actions with arguments that are rows, no rows,
// no numbers or huge; the prompts they open answered at random. Nothing
// may crash or leak (the test runs under ASan too), the manager's current
// index stays inside its list, and every placed label keeps finite numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <pugixml.hpp>

#include "core/core.h"
#include "foundation/labelmanager/labelmanager.h"
#include "projectfileio/project.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/programhome.h"
#include "support/settingsscope.h"
#include "support/testcontrollers.h"
#include "support/testfiles.h"
#include "toolchain/components/labeltool/labeltoollogic.h"
#include "toolchain/components/labeltool/labeltoolmenuhandler.h"
#include "toolchain/support/convertedvolume.h"
#include "toolchain/support/toolpanelfixture.h"
#include "toolchain/tool.h"
#include "toolchain/toolclassregistry.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vrwidgets/confirmationprompt.h"
#include "vrwidgets/voiceprompt.h"

namespace {

using namespace ToolPanel;
using IController = VF::VR::IController;

struct Hand : PanelHand<void, LabelToolLogic, LabelToolMenuHandler> {
  static constexpr const char* k_tool = "LabelTool";
};

class LabelEventsTest : public ToolPanelFixture<Hand> {
 protected:
  LabelManager* Open() {
    VoxelProject* project = OpenConverted();
    if (project == nullptr) return nullptr;
    ProjectIO::Project file = project->GetProjectFile();
    for (const char* text : {"Nucleus", "Axon", "Glia cell"})
      EXPECT_TRUE(file.CreateLabel(file.GetCurrentExperiment(), text));
    LabelManager* manager = project->GetLabelManager();
    manager->LoadLabelsFromDB();
    return manager;
  }

  // The hand bound to the test's controller, its logic configured as the
  // catalogue configures it.
  Hand& MakeHand(bool right) {
    Hand& hand = ToolPanelFixture::MakeHand(right, m_controller);
    if (hand.logic != nullptr) hand.logic->Configure(pugi::xml_node());
    return hand;
  }

  static void Check(const LabelManager& manager) {
    const int n = static_cast<int>(manager.GetAvailableLabelsSize());
    const int i = manager.GetCurrentLabelIndex();
    if (n > 0) {
      ASSERT_GE(i, 0);
      ASSERT_LT(i, n);
    }
    for (const LabelManager::PlacedLabelInfo& p : manager.GetPlacedLabels()) {
      ASSERT_TRUE(std::isfinite(p.position.x + p.position.y + p.position.z)) << p.text;
      ASSERT_TRUE(std::isfinite(p.scale)) << p.text;
    }
  }

  std::shared_ptr<TestSupport::TestController> m_controller = TestSupport::MakeTestController("right");
};

TEST_F(LabelEventsTest, TenThousandRandomEventsPerHandlerLeaveAUsableManager) {
  LabelManager* manager = Open();
  ASSERT_NE(manager, nullptr);
  Hand& hand = MakeHand(true);
  ASSERT_NE(hand.logic, nullptr);
  ASSERT_NE(hand.menu, nullptr);
  std::mt19937 random(222);
  std::uniform_real_distribution<float> near(-0.15f, 0.15f);
  auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const int buttons[] = {IController::Grip, IController::Touchpad, IController::Trigger, IController::Menu};
  VoicePrompt* voice = m_core->GetVoicePrompt();
  ConfirmationPrompt* confirm = m_core->GetConfirmationPrompt();

  for (int e = 0; e < 10000; ++e) {
    glm::vec3 position(near(random), near(random) + 1.0f, near(random));
    if (pick(50) == 0) position.x = nan;
    m_controller->SetPosition(position);
    m_controller->axes[0] = glm::vec2(near(random) * 6.0f, near(random) * 6.0f);
    const int button = buttons[pick(4)];
    switch (pick(6)) {
      case 0:
        m_controller->SetButton(button, IController::k_pressed);
        hand.logic->OnPress(m_controller, nullptr, static_cast<std::uint32_t>(button));
        break;
      case 1:
        m_controller->SetButton(button, 0);
        hand.logic->OnUnpress(m_controller, nullptr, static_cast<std::uint32_t>(button));
        break;
      case 2:
        hand.logic->OnTouch(m_controller, nullptr, static_cast<std::uint32_t>(button));
        break;
      case 3:
        hand.logic->OnUntouch(m_controller, nullptr, static_cast<std::uint32_t>(button));
        break;
      default:
        hand.logic->Update(pick(20) == 0 ? nan : 0.011f);
        break;
    }
    if (voice->IsShown() && pick(3) == 0) {
      voice->TypeText(std::string("r/n.d") + std::to_string(pick(4)));
      if (pick(2) == 0) {
        voice->PressSave();
      } else {
        voice->PressCancel();
      }
    }
    ASSERT_NO_FATAL_FAILURE(Check(*manager)) << "event " << e;
  }

  const char* const actions[] = {"select_label", "delete_label", "clear_labels", "showLabels", "add_label", "other"};
  const char* const arguments[] = {"0", "1", "2", "3", "-1", "", "x", "99999999999", "1.0", "+1", "0x1"};
  for (int e = 0; e < 10000; ++e) {
    VF::BasicEvents::GUIAction event;
    event.action = actions[pick(6)];
    event.argument = arguments[pick(11)];
    event.checked = pick(2) == 0;
    event.inProgress = false;
    hand.menu->OnMenuEvent(event);
    if (confirm->IsShown()) confirm->Press(pick(2));
    if (voice->IsShown()) {
      voice->TypeText("t" + std::to_string(pick(5)));
      if (pick(2) == 0) {
        voice->PressSave();
      } else {
        voice->PressCancel();
      }
    }
    // Keep some texts to act on.
    if (manager->GetAvailableLabelsSize() < 2) {
      ProjectIO::Project file = m_core->GetCurrentProject()->GetProjectFile();
      file.CreateLabel(file.GetCurrentExperiment(), "refill" + std::to_string(e));
      manager->LoadLabelsFromDB();
    }
    if (pick(4) == 0) manager->PlaceLabel(glm::vec3(near(random), near(random), near(random)), 0.001f);
    hand.menu->Update(0.01f);
    ASSERT_NO_FATAL_FAILURE(Check(*manager)) << "event " << e;
  }
  // The menus' prompt of "clear_labels" may still be open: the tools go
  // first, then the prompt's callbacks find no handler.
  m_hands.clear();
}

}  // namespace
