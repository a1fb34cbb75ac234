// The Masks tab: the brush and painting switches, stepping through mask
// ids (0 skipped, 65535 before 1), the current mask's name, visibility and
// colour swatch, and trimming the mask to the box. A mask exists when some
// voxel carries it: the manager's next free id is another one.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec4.hpp>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/colorpalette/colorpalette.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "menustates/densevoxelactionmenustate.h"
#include "menustates/menuelements.h"
#include "menustates/menustatemachine.h"
#include "misc/decimaltext.h"
#include "multiplayer/multiplayerclient.h"
#include "projectfileio/project.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/roitool/roitoollogic.h"
#include "toolchain/components/roitool/roitoolmenuhandler.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiradiobutton.h"
#include "vrwidgets/voiceprompt.h"

namespace {

using VF::GUI::Element;

// The top bit of a mask's 32-bit colour marks it hidden. The colour bytes lie below it, so hiding
// and showing again loses no colour.
constexpr std::uint32_t k_hiddenBit = 0x80000000u;
constexpr int k_promptWrapWidth = 733;

// The characters a file or record name must not carry.
std::string WithoutForbiddenCharacters(const std::string& text) {
  std::string kept;
  kept.reserve(text.size());
  // Drops characters instead of replacing them: "a/b.c" becomes "abc", and text made only of
  // forbidden characters becomes empty.
  for (char c : text)
    if (std::string_view("\\/:*\"<>|.").find(c) == std::string_view::npos) kept.push_back(c);
  return kept;
}

// A missing element or one that is not a checkbox is skipped, since the cast gives null for both.
void SetEnabled(Element* element, bool enabled) {
  if (auto* button = dynamic_cast<VF::GUI::CheckBox*>(element)) button->SetEnabled(enabled);
}

}  // namespace

bool RoiToolMenuHandler::MaskExists(std::uint16_t id) const {
  // For id 5 the manager is asked for the next free id after 4. The answer 5 means no voxel
  // carries it; 6 or higher means mask 5 exists.
  ROIManager* rois = Rois();
  // The next free id after `id` is never `id` itself, so comparing with it
  // would call every mask existing: an id is free when it is the next free
  // one after its predecessor. Id 0 is no mask.
  return rois != nullptr && id != 0 && rois->GetNextUnusedMaskID(static_cast<std::uint16_t>(id - 1)) != id;
}

// The refresh puts back a control the user has just clicked, such as the visibility box, to match
// the unchanged state. Callers return true after this, so the other hand's panel refreshes as
// well.
void RoiToolMenuHandler::RefuseMaskOperation(const char* text) {
  HudText(text);
  m_refreshPending = true;
  if (RoiToolLogic* logic = Logic()) logic->UpdateCountDisplay(true, true);
}

// Flips the hidden bit and passes the new colour to the renderer, the ROI manager and, in an
// active session, the other participants. For example, 0x00FF8040 becomes 0x80FF8040 and back.
// OnMasksEvent checks beforehand that the mask exists.
void RoiToolMenuHandler::ToggleMaskVisibility(std::uint16_t id) {
  ROIManager* rois = Rois();
  if (rois == nullptr) return;
  const std::uint32_t colour = rois->GetMaskColorByID(id);
  const bool hidden = (colour & k_hiddenBit) != 0;
  // hidden is the state before the toggle, so its negation is the new one.
  MenuElements::SetVisible(Find("current_mask_hidden"), !hidden);
  const std::uint32_t next = hidden ? colour & ~k_hiddenBit : colour | k_hiddenBit;
  // Mind the argument order: the renderer takes the id first, the manager below takes the colour
  // first. Both are integers, so a swap would still compile.
  if (const std::shared_ptr<DenseVoxelRenderer> renderer = Renderer()) renderer->SetMaskColor(id, next);
  rois->SetMaskColorByID(next, id);
  // No null check is needed on tool and core: a non-null manager can only have been reached
  // through them.
  MultiplayerClient* client = tool->core->GetMultiplayerClient();
  if (client != nullptr && client->IsActiveState()) client->UpdateMaskTexelByID({{id, next}});
  m_refreshPending = true;
  if (RoiToolLogic* logic = Logic()) logic->UpdateCountDisplay(true, true);
}

void RoiToolMenuHandler::TrimCurrentMask() {
  if (VoxelProject* project = Project()) project->GetOctree()->SetCullMask(true);
}

// Runs when the prompt is answered, for the id that was current when it opened, even if the user
// has stepped to another mask since. The name is reset in the project file for the current
// experiment and in the manager, where mask 12 is called "12" again.
void RoiToolMenuHandler::ResetMaskName(std::uint16_t id) {
  VoxelProject* project = Project();
  ROIManager* rois = Rois();
  if (project == nullptr || rois == nullptr) return;
  ProjectIO::Project file = project->GetProjectFile();
  file.ResetMaskNames(project->GetCurrentExperiment(), {id});
  rois->UpdateExistingMaskName(id, std::to_string(id));
  m_refreshPending = true;
  if (RoiToolLogic* logic = Logic()) logic->UpdateCountDisplay(true, true);
}

// Writes both the project file and the manager's copy; the panel label reads the latter through
// GetMaskNameByID. The name is stored as given, since the prompt's text filter has already had its
// turn.
void RoiToolMenuHandler::SaveDictatedMaskName(std::uint16_t id, const std::string& name) {
  VoxelProject* project = Project();
  ROIManager* rois = Rois();
  if (project == nullptr || rois == nullptr) return;
  ProjectIO::Project file = project->GetProjectFile();
  file.RenameMask(project->GetCurrentExperiment(), name, id);
  rois->UpdateExistingMaskName(id, name);
  m_refreshPending = true;
  if (RoiToolLogic* logic = Logic()) logic->UpdateCountDisplay(true, true);
}

// The result tells OnMenuEvent whether to mark the other hand's panel. False therefore also covers
// events that succeeded but set the dirty flags themselves or need no refresh there.
bool RoiToolMenuHandler::OnMasksEvent(const VF::BasicEvents::GUIAction& action) {
  const std::string& name = action.action;
  VoxelProject* project = Project();
  ROIManager* rois = Rois();
  const bool open = project != nullptr && rois != nullptr;
  if (name == "mask_blank") {
    ConfigManager::SetBoolVariable("maskBlank", action.checked);
    return true;
  }
  if (name == "erase_current" || name == "overwrite_existing_only") {
    const bool erase = name == "erase_current";
    const char* own = erase ? "eraseCurrentMask" : "overwriteExistingMaskOnly";
    const char* other = erase ? "overwriteExistingMaskOnly" : "eraseCurrentMask";
    ConfigManager::SetBoolVariable(own, action.checked);
    // The two modes exclude each other, though both may be off. Ticking one while the other is on
    // clears the other setting, and the refresh then unticks its box on this panel.
    if (action.checked && ConfigManager::GetBoolVariable(other)) {
      ConfigManager::SetBoolVariable(other, false);
      m_refreshPending = true;
    }
    return true;
  }
  if (name == "view_mask_colors") {
    // Projects with more than one frame do not take this switch.
    if (!open || project->GetFrameCount() > 1) return false;
    const std::shared_ptr<DenseVoxelRenderer> renderer = Renderer();
    if (renderer == nullptr) return false;
    renderer->SetShowMaskColors(action.checked);
    // The three display flags travel together, so the two that did not change are sent along with
    // their current values.
    if (MultiplayerClient* client = tool->core->GetMultiplayerClient())
      client->UpdateShowHideMasks(DenseVoxelActionMenuState::EncodeMaskFlags(
          renderer->GetShowMaskedVoxels(), renderer->GetShowUnmaskedVoxels(), action.checked));
    return true;
  }
  if (name == "brush_option") {
    int type = 0;
    if (!ParseWholeDecimal(action.argument, type)) {
      RefuseArgument(action);
      return false;
    }
    // Any whole number is stored, but RefreshMasks selects a button only for 0 and 1.
    ConfigManager::SetIntVariable("ROIBrushType", type);
    return false;
  }
  if (name == "flat_brush") {
    if (!open) return false;
    if (const std::shared_ptr<DenseVoxelRenderer> renderer = Renderer()) renderer->SetFlatBrush(action.checked);
    // Both hands refresh, this one included. Returning true here would let MarkOtherHandMenuDirty
    // overwrite the pair and drop this hand's flag.
    rois->SetAreMenusDirty({true, true});
    return false;
  }
  if (name == "trim_current_mask") {
    // This branch does not test open, so tool and core are checked here. TrimCurrentMask looks the
    // project up when the answer comes.
    MenuStateMachine* menus = tool != nullptr && tool->core != nullptr ? tool->core->GetMenuStateMachine() : nullptr;
    if (menus == nullptr) return false;
    const std::weak_ptr<RoiToolMenuHandler*> self = m_self;
    menus->ShowPrompt(
        "This cannot be undone.", "Trim current mask?", "Cancel", "Trim", "", [] {},
        [self] {
          const std::shared_ptr<RoiToolMenuHandler*> handler = self.lock();
          if (handler && *handler != nullptr) (*handler)->TrimCurrentMask();
        },
        {});
    return false;
  }
  if (name == "next_mask" || name == "previous_mask") {
    if (!open) return false;
    // Stepping on from 65535 gives 1, and stepping back from 1 gives 65535. Id 0 is no mask, but
    // if it is current the steps lead to 1 and 65535.
    const std::uint16_t current = rois->GetMaskID();
    std::uint16_t next = 0;
    if (name == "next_mask") next = current == 65535 ? 1 : static_cast<std::uint16_t>(current + 1);
    else next = current <= 1 ? 65535 : static_cast<std::uint16_t>(current - 1);
    project->SetMaskID(next, false);
    rois->SetAreMenusDirty({true, true});
    return false;
  }
  if (name == "rename_mask") {
    if (!open) return false;
    const std::uint16_t id = rois->GetMaskID();
    if (!MaskExists(id)) {
      RefuseMaskOperation("Only existing masks can be renamed.<n>Apply this mask to some region before renaming.");
      return true;
    }
    VoicePrompt* prompt = tool->core->GetVoicePrompt();
    // A prompt already on screen is left alone; setting it up again would replace its labels and
    // callbacks.
    if (prompt == nullptr || prompt->IsShown()) return false;
    prompt->SetSaveButtonText("Save");
    prompt->SetPromptLabel("Cancel");
    prompt->WrapText("Dictate new name:", k_promptWrapWidth, "Large");
    prompt->SetFontScale(2.0f);
    const std::weak_ptr<RoiToolMenuHandler*> self = m_self;
    // The id is copied now, so the name goes to the mask chosen at this moment, while the text is
    // read only when the callback runs.
    prompt->SetFirstCallback([self, id, prompt] {
      const std::shared_ptr<RoiToolMenuHandler*> handler = self.lock();
      if (handler && *handler != nullptr) (*handler)->SaveDictatedMaskName(id, prompt->GetText());
    });
    prompt->SetTextChangedCallback(WithoutForbiddenCharacters);
    prompt->Show();
    return false;
  }
  if (name == "reset_mask_name") {
    if (!open) return false;
    const std::uint16_t id = rois->GetMaskID();
    // Checked before asking, so the question is not put for an id that no voxel carries.
    if (!MaskExists(id)) {
      RefuseMaskOperation("Only existing mask names can be reset.");
      return true;
    }
    MenuStateMachine* menus = tool->core->GetMenuStateMachine();
    if (menus == nullptr) return false;
    const std::weak_ptr<RoiToolMenuHandler*> self = m_self;
    menus->ShowPrompt(
        "This cannot be undone.", "Reset current mask name?", "Cancel", "Reset", "", [] {},
        [self, id] {
          const std::shared_ptr<RoiToolMenuHandler*> handler = self.lock();
          if (handler && *handler != nullptr) (*handler)->ResetMaskName(id);
        },
        {});
    return false;
  }
  if (name == "toggle_mask_visibility") {
    if (!open) return false;
    const std::uint16_t id = rois->GetMaskID();
    if (!MaskExists(id)) {
      RefuseMaskOperation("Only existing masks can be hidden.<n>Apply this mask to some region before hiding.");
      return true;
    }
    ToggleMaskVisibility(id);
    return true;
  }
  // The picker neither refreshes the panel nor counts as handled.
  if (name == "set_mask_color" && open) OpenColorPicker();
  // Unknown actions end here as well and leave the other panel alone.
  return false;
}

void RoiToolMenuHandler::RefreshMasks() {
  ROIManager* rois = Rois();
  // Flat brush, colour and visibility need a project or its renderer; the brush type below is a
  // plain setting and is shown without one.
  if (Project() != nullptr && rois != nullptr) {
    const std::shared_ptr<DenseVoxelRenderer> renderer = Renderer();
    MenuElements::SetChecked(Find("flat_brush_checkbox"), renderer != nullptr && renderer->GetFlatBrush());
    MenuElements::SetChecked(Find("mask_blank_checkbox"), ConfigManager::GetBoolVariable("maskBlank"));
    MenuElements::SetChecked(Find("erase_current_checkbox"), ConfigManager::GetBoolVariable("eraseCurrentMask"));
    MenuElements::SetChecked(Find("overwrite_existing_only_checkbox"),
                             ConfigManager::GetBoolVariable("overwriteExistingMaskOnly"));
    const std::uint32_t colour = rois->GetMaskColorByID(rois->GetMaskID());
    // The box means "visible" and the icon "hidden", so the same bit is tested in opposite senses.
    MenuElements::SetChecked(Find("mask_visibility_checkbox"), (colour & k_hiddenBit) == 0);
    MenuElements::SetVisible(Find("current_mask_hidden"), (colour & k_hiddenBit) != 0);
  }
  const int type = ConfigManager::GetIntVariable("ROIBrushType");
  // A stored type other than 0 or 1 leaves the selection as it is, because the group has just two
  // options.
  if (auto* brush = dynamic_cast<VF::GUI::RadioButton*>(Find("radio_buttons_brush_options")))
    if (type == 0 || type == 1) brush->Select(type);
}

// Called from Update while the Masks tab is showing, so swatch and name follow the current mask
// without a dirty flag.
void RoiToolMenuHandler::UpdateMaskReadout() {
  ROIManager* rois = Rois();
  if (Project() == nullptr || rois == nullptr) return;
  const std::shared_ptr<DenseVoxelRenderer> renderer = Renderer();
  Element* colours = Find("view_mask_colors_checkbox");
  MenuElements::SetChecked(colours, renderer != nullptr && renderer->GetShowMaskColors());
  // The colour switch can be used only while the renderer previews the mask octree.
  SetEnabled(colours, renderer != nullptr && renderer->GetMaskOctreePreview());
  const std::uint16_t id = rois->GetMaskID();
  const std::uint32_t c = rois->GetMaskColorByID(id);
  glm::vec4 swatch(0.0f);
  // Red is the lowest byte: 0x00FF8040 gives red 64, green 128 and blue 255, or about 0.25, 0.5
  // and 1. Alpha is fixed at 255, so the hidden bit does not tint the swatch. A colour of 0 falls
  // back to the palette, whose entries 1 to 24 repeat: ids 1 and 25 both take entry 1, id 48 takes
  // entry 24.
  if (c != 0) {
    swatch = glm::vec4(static_cast<float>(c & 0xFFu), static_cast<float>((c >> 8) & 0xFFu),
                       static_cast<float>((c >> 16) & 0xFFu), 255.0f) /
             255.0f;
  } else {
    // The remainder keeps its sign: id 0 is palette entry 0.
    swatch = GetVec4Color(((static_cast<int>(id) - 1) % 24) + 1) / 255.0f;
  }
  if (Element* element = Find("current_mask_swatch")) element->GetProxy().SetColor(swatch);
  MenuElements::SetLabelText(Find("current_mask_label"), rois->GetMaskNameByID(id));
}
