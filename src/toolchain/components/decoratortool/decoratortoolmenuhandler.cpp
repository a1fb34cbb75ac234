/*
 * Builds the decorator panel and turns its menu events into calls on the tool's logic and scene.
 * The link runs both ways: a choice in the panel changes the mode or colour, and the logic calls
 * SyncMode after a switch made elsewhere, such as in the radial menu. `shownColor` records the
 * position shown in the colour group, including the extra one that stands for selecting, and so
 * decides when the selection mode is toggled.
 */
#include "toolchain/components/decoratortool/decoratortoolmenuhandler.h"

#include <vector>

#include "core/core.h"
#include "foundation/decoratortoolmanager/decoratortoolmanager.h"
#include "menustates/menustatemachine.h"
#include "misc/decimaltext.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/decoratortool/decoratortoollogic.h"
#include "toolchain/components/decoratortool/decoratortoolscene.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguiradiobutton.h"

namespace {

using VF::GUI::Element;

constexpr int k_colours = 7;
const char* const k_colourGroup = "decorator_color_radio_button";
const char* const k_modeGroup = "decorator_mode_radio_button";

VF::GUI::RadioButton* AsRadio(Element* element) { return dynamic_cast<VF::GUI::RadioButton*>(element); }

bool ShownColour(int index) { return index >= 0 && index < k_colours; }

}  // namespace

DecoratorToolLogic* DecoratorToolMenuHandler::Logic() const { return GetComponent<DecoratorToolLogic>(); }

DecoratorToolScene* DecoratorToolMenuHandler::Scene() const {
  return dynamic_cast<DecoratorToolScene*>(GetComponent<DefaultToolScene>());
}

Element* DecoratorToolMenuHandler::Find(const std::string& name) const {
  return VF::GUI::FindChild(m_panel.Get(), name);
}

std::unique_ptr<Element> DecoratorToolMenuHandler::BuildMenu() {
  std::unique_ptr<Element> root = GUILoader::GetInstance().LoadDOC(k_panelFile);
  // Must come before any Find, which searches the watched panel and not `root`.
  m_panel.Watch(root.get());
  if (!root) return root;
  std::vector<std::string> names = GetColorNames();
  std::vector<glm::vec4> colours = GetColorValues();
  // Both lists are brought to exactly seven entries: missing names become empty, missing colours
  // white, and extra ones are dropped.
  names.resize(k_colours);
  colours.resize(k_colours, glm::vec4(1.0f));
  // While the selection position is chosen the group shows the colour the
  // decorations keep.
  int selected = shownColor;
  if (!ShownColour(selected)) {
    const DecoratorToolScene* scene = Scene();
    // With position 7 shown, the scene's colour is used if it is 0 to 6, and otherwise the first
    // colour.
    selected = scene != nullptr && ShownColour(scene->GetColorIndex()) ? scene->GetColorIndex() : 0;
  }
  if (VF::GUI::RadioButton* radio = AsRadio(Find(k_colourGroup)))
    radio->SetOptionsWithColours({4, 2}, selected, names, colours);
  const DecoratorToolLogic* logic = Logic();
  if (VF::GUI::RadioButton* radio = AsRadio(Find(k_modeGroup))) {
    // Option 0 is Arrow and 1 is Box, the order that the mode event and SyncMode also rely on.
    radio->SetOptions({1, 2}, logic != nullptr && logic->boxMode ? 1 : 0, {"Arrow", "Box"},
                      GUILoader::GetInstance().GetColorVariable("AccentSolid"));
  }
  return root;
}

void DecoratorToolMenuHandler::OnMenuEvent(VF::BasicEvents::GUIAction& action) {
  const std::string& name = action.action;
  int index = 0;
  if (name == "select_decorator_mode") {
    DecoratorToolLogic* logic = Logic();
    // An argument that is not a whole number is ignored, so the mode stays as it is.
    if (logic != nullptr && ParseWholeDecimal(action.argument, index)) logic->SetBoxMode(index > 0);
  } else if (name == "select_decorator_color") {
    if (ParseWholeDecimal(action.argument, index)) SelectColour(index);
  } else if (name == "arrows_clear" || name == "boxes_clear") {
    AskToClear(name == "arrows_clear");
  } else if (name == "wrist_selection_action") {
    if (DecoratorToolLogic* logic = Logic()) logic->Reset();
    if (DecoratorToolScene* scene = Scene()) scene->Reset();
    // The logic's Reset leaves the kind at arrows, so the group must show option 0.
    if (VF::GUI::RadioButton* radio = AsRadio(Find(k_modeGroup))) radio->Select(0);
  }
}

void DecoratorToolMenuHandler::SelectColour(int index) {
  // 0 to 6 are colours and 7 the selection; nothing else is an option.
  if (index < 0 || index > k_selectionIndex || index == shownColor) return;
  if (DecoratorToolScene* scene = Scene()) scene->SetColor(index);
  // Toggles just on crossing into or out of position 7: 2 to 7 enters the selection, 7 to 3 leaves
  // it, 2 to 3 does neither. The early return on an unchanged index keeps a repeated 7 from
  // toggling back, and `shownColor` is stored last because this test needs the old value.
  if (shownColor == k_selectionIndex || index == k_selectionIndex) {
    if (DecoratorToolLogic* logic = Logic()) logic->ToggleSelection();
  }
  shownColor = index;
}

void DecoratorToolMenuHandler::AskToClear(bool arrows) {
  Core* core = tool != nullptr ? tool->core : nullptr;
  MenuStateMachine* menus = core != nullptr ? core->GetMenuStateMachine() : nullptr;
  if (menus == nullptr) return;
  const char* kinds = arrows ? "arrows" : "boxes";
  menus->ShowPrompt(std::string("All ") + kinds + " will be deleted from the Voxmira project.",
                    std::string("Delete all ") + kinds + "?", "Cancel", "Delete", "",
                    // The prompt shows a button only for a callback: Cancel does nothing.
                    [] {},
                    [core, arrows] {
                      // The project is looked up when the prompt is answered, so one closed
                      // meanwhile is not touched. The callback captures the core and not this
                      // handler, and so does not depend on the panel's lifetime.
                      BaseProject* project = core->GetCurrentProject();
                      DecoratorToolManager* decorations =
                          project != nullptr ? project->GetDecoratorToolManager() : nullptr;
                      if (decorations == nullptr) return;
                      if (arrows) {
                        decorations->ClearArrows();
                      } else {
                        decorations->ClearBoxes();
                      }
                    },
                    {});
}

void DecoratorToolMenuHandler::SyncMode(std::int32_t mode) {
  // The selection modes 4 and 5 leave both groups as they are.
  if (mode < 0 || mode > 3) return;
  // Updated before Select, so an event for this same colour would end at SelectColour's unchanged
  // test.
  if (const DecoratorToolScene* scene = Scene()) shownColor = scene->GetColorIndex();
  if (VF::GUI::RadioButton* radio = AsRadio(Find(k_colourGroup))) {
    if (ShownColour(shownColor) && shownColor < radio->GetOptionCount()) radio->Select(shownColor);
  }
  if (VF::GUI::RadioButton* radio = AsRadio(Find(k_modeGroup))) {
    // Modes 0 and 1 are arrows and give option 0; 2 and 3 are boxes and give 1.
    const int kind = mode >= 2 ? 1 : 0;
    // The option count is checked because the group may not hold that option.
    if (kind < radio->GetOptionCount()) radio->Select(kind);
  }
}
