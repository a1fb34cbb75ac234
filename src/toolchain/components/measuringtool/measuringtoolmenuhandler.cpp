/*
 * Builds the measuring panel and turns its events into changes to the configuration, the current
 * project's measuring manager and the tablet screen. The manager is looked up again at each use,
 * so a project switch needs no handling here, and code that needs one returns early when there is
 * no project. Both hands meet in that manager: an option changed on one side raises a flag that
 * the other side's Update consumes. Deletions go through a prompt, whose answer may arrive after
 * this handler is gone.
 */
#include "toolchain/components/measuringtool/measuringtoolmenuhandler.h"

#include <string>
#include <utility>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "menustates/menuelements.h"
#include "menustates/menustatemachine.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/measuringtool/measuringtoolscene.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"

using VF::GUI::Element;

MeasuringToolMenuHandler::MeasuringToolMenuHandler(Tool* owner)
    : ToolMenuHandler(owner), m_self(std::make_shared<MeasuringToolMenuHandler*>(this)) {}

// Empties the shared cell before the member itself is released: a prompt callback that has already
// locked the cell then reads null, and one that runs later fails to lock it.
MeasuringToolMenuHandler::~MeasuringToolMenuHandler() { *m_self = nullptr; }

MeasuringToolManager* MeasuringToolMenuHandler::Manager() const {
  const VoxelProject* project = tool != nullptr && tool->core != nullptr ? tool->core->GetCurrentProject() : nullptr;
  return project != nullptr ? project->GetMeasuringToolManager() : nullptr;
}

MeasuringToolScene* MeasuringToolMenuHandler::Scene() const {
  // The component is looked up by its base type and then narrowed, so the result is null when the
  // tool's scene is of another kind; callers test it before use.
  return dynamic_cast<MeasuringToolScene*>(GetComponent<DefaultToolScene>());
}

bool MeasuringToolMenuHandler::IsRightHand() const { return tool != nullptr && tool->rightHand; }

std::unique_ptr<Element> MeasuringToolMenuHandler::BuildMenu() {
  std::unique_ptr<Element> root = GUILoader::GetInstance().LoadDOC(k_panelFile);
  // Has to come before the two refreshes below: they reach the panel only through m_panel and
  // return at once when it holds none.
  m_panel.Watch(root.get());
  if (!root) return root;
  RefreshOptions();
  RefreshAngleCheckbox();
  return root;
}

void MeasuringToolMenuHandler::RefreshOptions() {
  Element* panel = m_panel.Get();
  if (panel == nullptr) return;
  MenuElements::SetChecked(VF::GUI::FindChild(panel, k_withinCutplanesBox),
                           ConfigManager::GetBoolVariable("measureWithinCutplanes"));
  MenuElements::SetChecked(VF::GUI::FindChild(panel, k_lineSegmentsBox),
                           ConfigManager::GetBoolVariable("measureLineSegments"));
}

void MeasuringToolMenuHandler::RefreshAngleCheckbox() {
  Element* panel = m_panel.Get();
  if (panel == nullptr) return;
  Element* box = VF::GUI::FindChild(panel, k_angleBox);
  MeasuringToolManager* manager = Manager();
  if (manager == nullptr || box == nullptr) return;
  // Besides syncing the box, a refresh switches the measurements' visibility on, so building the
  // panel or a wrist_selection_action event ends an earlier hide. Without a panel or an angle box
  // this point is not reached.
  manager->SetVisible(true);
  const bool angleMode = manager->GetAngleMode();
  MenuElements::SetChecked(box, angleMode);
  if (MeasuringToolScene* scene = Scene()) {
    scene->SetAngleMode(angleMode ? 1 : 0);
    scene->SetAngle(0.0f);
    scene->SetLocalLength(0.0f);
    scene->SetTotalLength(0.0f);
  }
}

void MeasuringToolMenuHandler::Update(float) {
  MeasuringToolManager* manager = Manager();
  if (manager == nullptr) return;
  std::pair<std::uint8_t, std::uint8_t> flags = manager->GetMenuRefreshFlags();
  // The first flag is for the right hand, the second for the other. With {0, 1} the right hand's
  // Update writes the pair back unchanged, while the left hand's refreshes its boxes and then
  // clears both flags.
  if ((flags.first != 0 && IsRightHand()) || (flags.second != 0 && !IsRightHand())) {
    RefreshOptions();
    flags = {0, 0};
  }
  manager->SetMenuRefreshFlags(flags);
}

void MeasuringToolMenuHandler::SetOption(const char* variable, bool value) {
  MeasuringToolManager* manager = Manager();
  if (manager == nullptr) return;
  // Sets, saves the configuration and tells whoever follows it.
  ConfigManager::SetBoolVariable(variable, value);
  // The other hand's panel shows the option again at its next update.
  manager->SetMenuRefreshFlags({IsRightHand() ? 0 : 1, IsRightHand() ? 1 : 0});
}

// `remove` is a plain function pointer, so the lambdas passed in can capture nothing and the
// prompt's copy stays valid after this call returns. `resetLengths` is true for the distance
// deletions, which zero the screen's two lengths; the angle deletions leave the screen as it is.
void MeasuringToolMenuHandler::AskToDelete(const char* title, const char* message,
                                           void (*remove)(MeasuringToolManager&), bool resetLengths) {
  MenuStateMachine* menus = tool != nullptr && tool->core != nullptr ? tool->core->GetMenuStateMachine() : nullptr;
  if (menus == nullptr) return;
  const std::weak_ptr<MeasuringToolMenuHandler*> self = m_self;
  menus->ShowPrompt(
      message, title, "Cancel", "Delete", "", [] {},
      [self, remove, resetLengths] {
        const std::shared_ptr<MeasuringToolMenuHandler*> handler = self.lock();
        if (!handler || *handler == nullptr) return;
        // The project current now, not the one of the question.
        MeasuringToolManager* manager = (*handler)->Manager();
        if (manager == nullptr) return;
        remove(*manager);
        if (!resetLengths) return;
        if (MeasuringToolScene* scene = (*handler)->Scene()) {
          scene->SetTotalLength(0.0f);
          scene->SetLocalLength(0.0f);
        }
      },
      {});
}

void MeasuringToolMenuHandler::OnMenuEvent(VF::BasicEvents::GUIAction& action) {
  const std::string& name = action.action;
  if (name == "measuring_undo") {
    AskToDelete("Delete the last measurement?", "The last measurement will be deleted from the Voxmira project.",
                [](MeasuringToolManager& m) { m.DeleteDistance(); }, true);
  } else if (name == "measuring_clear") {
    AskToDelete("Delete all measurements?", "All measurements will be deleted from the Voxmira project.",
                [](MeasuringToolManager& m) { m.ClearDistances(); }, true);
  } else if (name == "angle_clear") {
    AskToDelete("Delete all angles?", "All angles will be deleted from the Voxmira project.",
                [](MeasuringToolManager& m) { m.ClearAngles(); }, false);
  } else if (name == "angle_undo") {
    AskToDelete("Delete the last angle?", "The last angle will be deleted from the Voxmira project.",
                [](MeasuringToolManager& m) { m.DeleteAngle(); }, false);
  } else if (name == "angle_tool") {
    MeasuringToolManager* manager = Manager();
    if (manager == nullptr) return;
    // The new mode is the inverse of the manager's, not action.checked, because both hands share
    // the mode. With angle mode on, this gives false and the screen gets 0.
    const bool mode = !manager->GetAngleMode();
    manager->SetAngleMode(mode);
    if (MeasuringToolScene* scene = Scene()) scene->SetAngleMode(mode ? 1 : 0);
  } else if (name == "wrist_selection_action") {
    // Reads the shared mode again, as the other hand may have changed it since this panel was
    // built; the flags handled in Update bring back only the two options.
    RefreshAngleCheckbox();
  } else if (name == "measure_within_cutplanes") {
    SetOption("measureWithinCutplanes", action.checked);
  } else if (name == "measure_line_segments") {
    SetOption("measureLineSegments", action.checked);
  }
}
