/*
 * Shows one opacity slider per surface tag plus a global one, and turns the panel's events into
 * opacities in the current project's MeshManager. A change runs from the event to the manager and
 * then through ApplyTagOpacities to the mesh set. When a drag ends, a flag in the manager asks the
 * other hand's panel to catch up, which its Update does by rereading the values. While a slider is
 * dragged, the rest of the menu and the other views are hidden; that state is static because both
 * hands' handlers share the same display.
 */
#include "toolchain/components/meshselectortool/meshselectortoolmenuhandler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "menustates/menuelements.h"
#include "menustates/menustatemachine.h"
#include "misc/decimaltext.h"
#include "multiplayer/multiplayerclient.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/toolsupport.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguiradiobutton.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"
#include "vfframework/vfgui/vfguislider.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

using VF::GUI::Element;

const glm::vec4 k_clear(0.0f, 0.0f, 0.0f, 0.0f);

// Takes a fraction, not a percentage: 0.256 becomes "26%".
std::string Percent(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.0f%%", static_cast<double>(value) * 100.0);
  return text;
}

// Gives an empty string for null or for an element that is not a label.
std::string LabelText(Element* element) {
  auto* label = dynamic_cast<VF::GUI::Label*>(element);
  return label != nullptr ? label->GetText() : std::string();
}

glm::vec4 Colour(const char* variable) { return GUILoader::GetInstance().GetColorVariable(variable); }

// The tags with the global row among them, as the list shows them.
std::map<std::string, float> ShownOpacities(const MeshManager& manager) {
  // This is a copy, so the row added for the global opacity does not become a tag in the manager.
  std::map<std::string, float> tags = manager.GetTagOpacities();
  tags[MeshSelectorToolMenuHandler::k_globalRow] = manager.GetSurfaceGlobalOpacity();
  return tags;
}

}  // namespace

bool MeshSelectorToolMenuHandler::s_focusActive = false;
// Filled when focus mode begins and read when it ends.
std::array<bool, MeshSelectorToolMenuHandler::k_viewCount> MeshSelectorToolMenuHandler::s_savedViewVisible{};
int MeshSelectorToolMenuHandler::s_keptView = 4;

MeshSelectorToolMenuHandler::MeshSelectorToolMenuHandler(Tool* owner) : ToolMenuHandler(owner) {}

MeshSelectorToolMenuHandler::~MeshSelectorToolMenuHandler() = default;

VoxelProject* MeshSelectorToolMenuHandler::CurrentProject() const {
  return tool != nullptr && tool->core != nullptr ? tool->core->GetCurrentProject() : nullptr;
}

MeshManager* MeshSelectorToolMenuHandler::Manager() const {
  VoxelProject* project = CurrentProject();
  return project != nullptr ? project->GetMeshManager() : nullptr;
}

bool MeshSelectorToolMenuHandler::IsRightHand() const { return tool != nullptr && tool->rightHand; }

// Setting an opacity in the manager is followed by this call throughout the handler, so that the
// mesh set takes the new values up.
void MeshSelectorToolMenuHandler::ApplyTagOpacities() const {
  VoxelProject* project = CurrentProject();
  if (project != nullptr && project->GetMeshSetPtr() != nullptr) project->GetMeshSetPtr()->UpdateTagOpacities();
}

std::unique_ptr<Element> MeshSelectorToolMenuHandler::BuildMenu() {
  // The row template is read with the first panel only: a catalogue read
  // without the resource archive makes handlers that never show one.
  if (!m_itemTemplate && !m_templateTried) {
    m_templateTried = true;
    m_itemTemplate = GUILoader::GetInstance().LoadDOC(k_itemFile);
  }
  std::unique_ptr<Element> root = GUILoader::GetInstance().LoadDOC(k_panelFile);
  // The caller becomes the owner of the panel; the other methods reach its elements through
  // m_panel.
  m_panel.Watch(root.get());
  if (!root) return root;
  if (auto* radio = dynamic_cast<VF::GUI::RadioButton*>(VF::GUI::FindChild(root.get(), "mesh_opacity_radio_button"))) {
    // Option 1 is the highest opacity. OnMenuEvent reads the chosen number the same way, so the
    // order of the two texts must not change.
    radio->SetOptions(glm::ivec2(2, 1), ConfigManager::GetBoolVariable("useHighestMeshTagOpacity") ? 1 : 0,
                      {"Use Lowest Tag Opacity", "Use Highest Tag Opacity"}, Colour("AccentSolid"));
  }
  if (CurrentProject() != nullptr) RebuildTagList();
  return root;
}

// Removes the old rows and builds new ones, which is needed when the set of tags may have changed;
// for new values alone RefreshTagValues is enough. Without a manager the list is left empty.
void MeshSelectorToolMenuHandler::RebuildTagList() {
  Element* panel = m_panel.Get();
  auto* list = dynamic_cast<VF::GUI::ScrollWindow*>(VF::GUI::FindChild(panel, "mesh_tags_scrollwindow"));
  if (list == nullptr) return;
  list->ForEachChild([list](Element* child) {
    if (child->GetName() != "item_root") return;
    child->Unsubscribe();
    list->RemoveChild(child);
  });
  MeshManager* manager = Manager();
  if (manager == nullptr) {
    list->SetScrollLength(0.0f);
  } else {
    const std::map<std::string, float> tags = ShownOpacities(*manager);
    const std::string count = std::to_string(tags.size());
    // New rows take the pointer's events as the panel's do.
    VF::EventManager* events = tool != nullptr && tool->core != nullptr ? tool->core->GetEventManager() : nullptr;
    int i = 1;
    for (const auto& [name, value] : tags) {
      if (!m_itemTemplate) break;
      const bool global = name == k_globalRow;
      std::unique_ptr<Element> row = m_itemTemplate->Clone();
      row->SetName("item_root");
      MenuElements::SetLabelText(row->FindChild("tag_number"),
                                 global ? std::string() : "(" + std::to_string(i) + "/" + count + ")");
      MenuElements::SetLabelText(row->FindChild("tag_name"), name);
      if (Element* shown = row->FindChild("opacity_value")) {
        MenuElements::SetLabelText(shown, Percent(value));
        // The label takes the tag into its name so that a slider event, which carries just the
        // tag, can find the right one from the panel's root.
        shown->SetName("opacity_value_" + name);
      }
      if (auto* slider = dynamic_cast<VF::GUI::Slider*>(row->FindChild("mesh_tag_opacity_slider"))) {
        slider->SetValue(value * 100.0f);
        // The tag comes back as the argument of the slider's events and tells OnMenuEvent which
        // opacity to set.
        slider->SetArgument(name);
      }
      // The global row keeps the template's position wherever its name sorts in the map. The other
      // rows are placed from one spacing downwards: the first at 1 * k_rowSpacing, the second at 2
      // * k_rowSpacing.
      if (!global) {
        row->SetLayoutValue(VF::GUI::LayoutSide::Top, VF::GUI::LayoutUnit::Pt, static_cast<float>(i) * k_rowSpacing);
        ++i;
      }
      if (events != nullptr) row->Subscribe(events, IsRightHand() ? 8u : 16u);
      // The move leaves row null, so all its setup has to come before this line.
      list->AddChild(std::move(row));
    }
    list->SetSnapStep(k_rowSpacing);
    // The map includes the global row, so three tags give a length of four spacings.
    list->SetScrollLength(static_cast<float>(tags.size()) * k_rowSpacing);
    ApplyTagOpacities();
  }
  if (Element* background = VF::GUI::FindChild(VF::GUI::FindChild(panel, "mesh_selector_background"),
                                               "mesh_tags_background")) {
    background->IsolateChild("mesh_tags_scrollwindow", false, Colour("FaintBackground"));
  }
}

// Writes the manager's values into the existing rows, which are matched by the text of their name
// label. No row is added or removed, and a row whose tag is gone shows 0%.
void MeshSelectorToolMenuHandler::RefreshTagValues() {
  MeshManager* manager = Manager();
  Element* list = VF::GUI::FindChild(m_panel.Get(), "mesh_tags_scrollwindow");
  if (manager == nullptr) return;
  if (list != nullptr) {
    const std::map<std::string, float> tags = ShownOpacities(*manager);
    for (const std::unique_ptr<Element>& row : list->m_children) {
      const std::string name = LabelText(row->FindChild("tag_name"));
      const auto found = tags.find(name);
      const float value = found != tags.end() ? found->second : 0.0f;
      if (auto* slider = dynamic_cast<VF::GUI::Slider*>(row->FindChild("mesh_tag_opacity_slider")))
        slider->SetValue(value * 100.0f);
      MenuElements::SetLabelText(row->FindChild("opacity_value_" + name), Percent(value));
    }
  }
  ApplyTagOpacities();
}

// Called for each slider event, with dragging false for the last one. The panel's elements are set
// each time; the display's views change only when focus mode begins or ends.
void MeshSelectorToolMenuHandler::SetSliderFocus(const std::string& tag, bool dragging) {
  const bool right = IsRightHand();
  Core* core = tool != nullptr ? tool->core : nullptr;
  MenuStateMachine* menus = core != nullptr ? core->GetMenuStateMachine() : nullptr;
  // The tool menu's icon, name and buttons go with its card's colour; the
  // user content that holds this panel stays.
  if (Element* root = menus != nullptr ? menus->GetToolMenuRoot(right) : nullptr)
    root->IsolateChild(right ? "UserContentRight" : "UserContentLeft", dragging, Colour("Background"));
  Element* panel = m_panel.Get();
  if (Element* outer = VF::GUI::FindChild(panel, "mesh_selector_background")) {
    outer->IsolateChild("mesh_tags_background", dragging, k_clear);
    if (Element* tags = outer->FindChild("mesh_tags_background"))
      tags->IsolateChild("mesh_tags_scrollwindow", dragging, Colour("FaintBackground"));
  }
  if (Element* list = VF::GUI::FindChild(panel, "mesh_tags_scrollwindow")) {
    // During a drag just the dragged tag's row stays visible; the end of the drag brings all rows
    // back.
    for (const std::unique_ptr<Element>& row : list->m_children)
      row->m_visible = !dragging || LabelText(row->FindChild("tag_name")) == tag;
  }
  // Without this return, the second event of a drag would save the views as already hidden: a view
  // saved as true by the first event would be overwritten with false and stay hidden after the
  // drag.
  if (dragging == s_focusActive) return;
  s_focusActive = dragging;
  VirtualDisplay* display = core != nullptr ? core->GetVirtualDisplay() : nullptr;
  if (display == nullptr) return;
  // The view kept is the one of the hand whose drag began focus mode: a
  // drag ended on the other hand's panel must bring back what was hidden,
  // not leave the first hand's own menu hidden, nor set it from a value
  // never saved.
  if (dragging) s_keptView = right ? 4 : 5;
  for (int view = 0; view < k_viewCount; ++view) {
    if (view == s_keptView) continue;
    if (dragging) {
      // The view's own flag, not whether it shows now: a radial view whose
      // controller is off shows again when it comes back, and saving
      // "not visible" would hide it for good.
      s_savedViewVisible[static_cast<std::size_t>(view)] = !display->IsViewHidden(view);
      display->SetViewVisible(view, false);
    } else {
      display->SetViewVisible(view, s_savedViewVisible[static_cast<std::size_t>(view)]);
    }
  }
}

// This hand's own rows already show the change, so the request goes to the other hand alone.
void MeshSelectorToolMenuHandler::RequestOtherHandRefresh() {
  MeshManager* manager = Manager();
  if (manager == nullptr) return;
  // Low byte asks the right hand, high byte the left.
  manager->SetTagListRefreshFlags(IsRightHand() ? std::uint16_t{0x0100} : std::uint16_t{0x0001});
}

void MeshSelectorToolMenuHandler::Update(float) {
  MeshManager* manager = Manager();
  if (manager == nullptr) {
    // The list is emptied once when the project goes away; the flag keeps it from being rebuilt in
    // every frame until a project returns.
    if (!m_clearedWithoutProject) {
      RebuildTagList();
      m_clearedWithoutProject = true;
    }
    return;
  }
  m_clearedWithoutProject = false;
  std::pair<bool, bool> flags = manager->GetTagListRefreshFlags();
  // A reference into the local pair, so clearing it below leaves the other hand's flag as it was
  // read. With both flags set, the right hand refreshes and writes back 0x0100, which still asks
  // the left.
  bool& own = IsRightHand() ? flags.first : flags.second;
  if (!own) return;
  RefreshTagValues();
  own = false;
  manager->SetTagListRefreshFlags(static_cast<std::uint16_t>((flags.first ? 0x0001 : 0) | (flags.second ? 0x0100 : 0)));
}

void MeshSelectorToolMenuHandler::OnMenuEvent(VF::BasicEvents::GUIAction& action) {
  const std::string& name = action.action;
  Core* core = tool != nullptr ? tool->core : nullptr;
  if (name == "mesh_tag_opacity") {
    MeshManager* manager = Manager();
    // A value that is no number moves nothing; the rest is held to the
    // slider's own range.
    if (manager == nullptr || !std::isfinite(action.value)) return;
    const std::string& tag = action.argument;
    // The slider runs from 0 to 100 and the manager stores a fraction: 35 is kept as 0.35 and
    // shown as "35%".
    const float v = std::clamp(action.value, 0.0f, 100.0f);
    const bool dragging = action.inProgress;
    SetSliderFocus(tag, dragging);
    MenuElements::SetLabelText(VF::GUI::FindChild(m_panel.Get(), "opacity_value_" + tag), Percent(v * 0.01f));
    if (tag == k_globalRow) {
      manager->SetSurfaceGlobalOpacity(v * 0.01f);
    } else {
      // The last argument is true only for the event that ends the drag, not for the values passed
      // on the way.
      manager->SetTagOpacity(tag, v * 0.01f, !dragging);
    }
    ApplyTagOpacities();
    // The other hand's panel and the keyframe wait for the end of the drag; until then just the
    // surfaces and this panel follow the slider.
    if (!dragging) {
      RequestOtherHandRefresh();
      RefreshWorldStateKeyFrame(core);
    }
  } else if (name == "opacity_precedence") {
    int chosen = 0;
    // An argument that is not a whole number changes nothing: the setting is neither saved nor
    // sent.
    if (!ParseWholeDecimal(action.argument, chosen)) return;
    const bool highest = chosen > 0;
    // BuildMenu reads this same variable to preselect the radio button, so a panel built later
    // shows the choice made here.
    VF::GUI::SetConfigVariableAndSave("useHighestMeshTagOpacity", &highest);
    if (MultiplayerClient* client = core != nullptr ? core->GetMultiplayerClient() : nullptr)
      client->UpdateUseHighestTagOpacity(highest);
    ApplyTagOpacities();
    RequestOtherHandRefresh();
  } else if (name == "wrist_selection_action") {
    RebuildTagList();
  } else if (name == "opacities") {
    MeshManager* manager = Manager();
    if (manager == nullptr) return;
    // The argument "0" makes the surfaces fully transparent; any other argument makes them fully
    // opaque.
    const float x = action.argument == "0" ? 0.0f : 1.0f;
    manager->SetSurfaceGlobalOpacity(x);
    for (const auto& entry : manager->GetTagOpacities()) manager->SetTagOpacity(entry.first, x, true);
    ApplyTagOpacities();
    // The values were changed from outside the sliders, so the rows must be brought into line with
    // them.
    RefreshTagValues();
    RefreshWorldStateKeyFrame(core);
  }
}
