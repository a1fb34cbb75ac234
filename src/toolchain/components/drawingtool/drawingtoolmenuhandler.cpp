/*
 * Fills the drawing panel from the project's drawing manager and writes the user's choices back to
 * it. BuildMenu loads the panel and sets both radio groups, OnMenuEvent stores a chosen colour or
 * brush for this hand, and Update selects the matching button again when the value changed
 * elsewhere. The panel belongs to whoever called BuildMenu; m_panel only watches it, so Update
 * starts by checking that there is one.
 */
#include "toolchain/components/drawingtool/drawingtoolmenuhandler.h"

#include <vector>

#include "core/core.h"
#include "foundation/drawingmanager/drawingmanager.h"
#include "misc/decimaltext.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguiradiobutton.h"

namespace {

using VF::GUI::Element;

constexpr int k_colours = 7;
constexpr int k_brushes = 2;
const char* const k_colourGroup = "count_color_radio_button";
const char* const k_brushGroup = "brush_radio_button";
// The group's accent colour.
const glm::vec4 k_defaultOptionColour(-1.0f);

// Null for a missing element as well as for one of another type, so callers need a single test.
VF::GUI::RadioButton* AsRadio(Element* element) { return dynamic_cast<VF::GUI::RadioButton*>(element); }

// Selects `index` when the group holds it; the eraser's 7 and a brush the
// panel does not offer leave the group without a check mark change.
void SelectIfOffered(VF::GUI::RadioButton* radio, int index) {
  if (radio != nullptr && index >= 0 && index < radio->GetOptionCount()) radio->Select(index);
}

}  // namespace

DrawingManager* DrawingToolMenuHandler::Drawings() const {
  const VoxelProject* project = tool != nullptr && tool->core != nullptr ? tool->core->GetCurrentProject() : nullptr;
  return project != nullptr ? project->GetDrawingManager() : nullptr;
}

bool DrawingToolMenuHandler::Hand() const { return tool != nullptr && tool->rightHand; }

Element* DrawingToolMenuHandler::Find(const std::string& name) const { return VF::GUI::FindChild(m_panel.Get(), name); }

std::unique_ptr<Element> DrawingToolMenuHandler::BuildMenu() {
  std::unique_ptr<Element> root = GUILoader::GetInstance().LoadDOC(k_panelFile);
  m_panel.Watch(root.get());
  if (!root) return root;
  const DrawingManager* drawings = Drawings();
  const bool h = Hand();
  std::vector<std::string> names = GetColorNames();
  std::vector<glm::vec4> colours = GetColorValues();
  // Both lists get exactly seven entries whatever their source returns: missing names are empty,
  // missing colours white, extra ones dropped.
  names.resize(k_colours);
  colours.resize(k_colours, glm::vec4(1.0f));
  if (VF::GUI::RadioButton* radio = AsRadio(Find(k_colourGroup))) {
    const int colour = drawings != nullptr ? drawings->GetColorIndex(h) : 0;
    const bool offered = colour >= 0 && colour < k_colours;
    // For the eraser's index 7 the group is set up with 0 and cleared right after.
    radio->SetOptionsWithColours({4, 2}, offered ? colour : 0, names, colours);
    // While the hand erases no colour is checked.
    if (!offered) radio->ClearSelection();
  }
  if (VF::GUI::RadioButton* radio = AsRadio(Find(k_brushGroup))) {
    const int brush = drawings != nullptr ? drawings->GetBrushMode(h) : 0;
    radio->SetOptions({1, 2}, brush >= 0 && brush < k_brushes ? brush : 0, {"Plane", "Cube"}, k_defaultOptionColour);
  }
  return root;
}

void DrawingToolMenuHandler::OnMenuEvent(VF::BasicEvents::GUIAction& action) {
  DrawingManager* drawings = Drawings();
  int index = 0;
  if (drawings == nullptr || !ParseWholeDecimal(action.argument, index)) return;
  const bool h = Hand();
  if (action.action == "select_count_color") {
    // The eraser (7) comes from the grip alone.
    if (index < 0 || index >= k_colours) return;
    drawings->SetColorIndex(index, h);
    // The saved slot is set too, because releasing the grip restores the colour from it and would
    // otherwise bring back the earlier one.
    drawings->SetSavedColorIndex(index, h);
    // The other hand's flag: its panel shows its own colour again.
    const std::int16_t flags = static_cast<std::int16_t>(h ? 0x0100 : 0x0001);
    drawings->SetMenuRefreshFlags(flags);
  } else if (action.action == "select_brush_type") {
    if (index < 0 || index >= k_brushes) return;
    drawings->SetBrushMode(index, h);
    // Noted here so that the next Update sees no change and does not select the button again.
    shownBrushType = index;
  }
}

void DrawingToolMenuHandler::Update(float) {
  const DrawingManager* drawings = Drawings();
  if (drawings == nullptr || m_panel.Get() == nullptr) return;
  const bool h = Hand();
  const int brush = drawings->GetBrushMode(h);
  if (brush != shownBrushType) {
    // Recorded even when the brush is not offered, so each change is handled once.
    shownBrushType = brush;
    SelectIfOffered(AsRadio(Find(k_brushGroup)), brush);
  }
  const std::int16_t flags = drawings->GetMenuRefreshFlags();
  const bool first = (flags & 0x00FF) != 0;
  const bool second = (flags & 0xFF00) != 0;
  // The low byte addresses the right hand, the high byte the left: a choice on the right sets
  // 0x0100, and the left panel reacts. It shows the saved index, since the current one is 7 while
  // that hand erases.
  if ((first && h) || (second && !h)) SelectIfOffered(AsRadio(Find(k_colourGroup)), drawings->GetSavedColorIndex(h));
}
