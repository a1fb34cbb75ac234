// The volume action menu's segmentation tab: which voxels and mask colours
// the volume renderer draws, the mask-octree preview, the thresholded-mask
// setting, the switch between the time-series and segmentation tabs, and
// the three flags a session shares.
#include <cstddef>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "menustates/densevoxelactionmenustate.h"
#include "menustates/menuelements.h"
#include "multiplayer/multiplayerclient.h"
#include "projects/voxelproject/voxelproject.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"

namespace {

using Action = VF::BasicEvents::GUIAction;
using MenuElements::SetVisibleAndActive;
using VF::GUI::Element;

// "show_mask_octree" values below this only mirror the box.
constexpr float k_mirrorOnly = -999.0f;

// The boxes that only work while the mask-octree preview is on.
constexpr const char* k_previewBoxes[] = {"MaskColorsCheckbox", "MaskedVoxelsCheckbox",
                                          "InvisiblyMaskedVoxelsCheckbox", "UnmaskedVoxelsCheckbox",
                                          "ThresholdedMasksCheckbox"};

}  // namespace

int DenseVoxelActionMenuState::EncodeMaskFlags(bool showMasked, bool showUnmasked, bool showColours) {
  return 4 | (showMasked ? 1 : 0) << 3 | (showUnmasked ? 1 : 0) << 4 | (showColours ? 1 : 0) << 5;
}

void DenseVoxelActionMenuState::FillMaskActions() {
  m_actions["show_mask_octree"] = [this](const Action& event) { OnShowMaskOctree(event); };
  m_actions["show_mask_colors"] = [this](const Action& event) {
    SetMaskFlag(event, &DenseVoxelRenderer::SetShowMaskColors, true);
  };
  m_actions["show_masked_voxels"] = [this](const Action& event) {
    SetMaskFlag(event, &DenseVoxelRenderer::SetShowMaskedVoxels, true);
  };
  // Drawn for this user only.
  m_actions["show_invisibly_masked_voxels"] = [this](const Action& event) {
    SetMaskFlag(event, &DenseVoxelRenderer::SetShowInvisiblyMaskedVoxels, false);
  };
  m_actions["show_unmasked_voxels"] = [this](const Action& event) {
    SetMaskFlag(event, &DenseVoxelRenderer::SetShowUnmaskedVoxels, true);
  };
  // The setter saves "config.xml" and tells the host's listener.
  m_actions["thresholded_masks"] = [](const Action& event) {
    ConfigManager::SetBoolVariable("showThresholdedMasks", event.checked);
  };
  m_actions["show_time_series_settings"] = [this](const Action&) {
    if (m_project != nullptr) m_showTimeSeriesSettings = true;
  };
  m_actions["show_segmentation_settings"] = [this](const Action&) {
    if (m_project != nullptr) m_showTimeSeriesSettings = false;
  };
}

void DenseVoxelActionMenuState::SetMaskFlag(const Action& event, void (DenseVoxelRenderer::*set)(bool), bool share) {
  VoxelProject* project = LiveProject();
  const std::shared_ptr<DenseVoxelRenderer> renderer = project != nullptr ? project->GetDVR().lock() : nullptr;
  if (renderer == nullptr) return;
  ((*renderer).*set)(event.checked);
  if (!share) return;
  const Core* core = GetCore();
  if (MultiplayerClient* client = core != nullptr ? core->GetMultiplayerClient() : nullptr)
    client->UpdateShowHideMasks(EncodeMaskFlags(renderer->GetShowMaskedVoxels(), renderer->GetShowUnmaskedVoxels(),
                                                renderer->GetShowMaskColors()));
}

void DenseVoxelActionMenuState::OnShowMaskOctree(const Action& event) {
  VoxelProject* project = LiveProject();
  if (event.value < k_mirrorOnly && m_root != nullptr) {
    // The menu's box follows a preview switched elsewhere.
    MenuElements::SetChecked(Find("MaskOctreePreviewCheckbox"), event.checked);
  } else if (project != nullptr) {
    project->GetOctree()->ToggleMaskPreviewMode(event.checked);
    // Switching off leaves the renderer's flag to the caller: kept on, the
    // masks would stay drawn and the next rebuild would tick the box again.
    if (!event.checked)
      if (const std::shared_ptr<DenseVoxelRenderer> renderer = project->GetDVR().lock())
        renderer->SetMaskOctreePreview(false);
  }
  m_rebuildRequested = true;
}

void DenseVoxelActionMenuState::ShowMaskSettings(VoxelProject& project) {
  const std::shared_ptr<DenseVoxelRenderer> renderer = project.GetDVR().lock();
  if (renderer == nullptr) return;
  const bool preview = renderer->GetMaskOctreePreview();
  const bool checked[] = {renderer->GetShowMaskColors(), renderer->GetShowMaskedVoxels(),
                          renderer->GetShowInvisiblyMaskedVoxels(), renderer->GetShowUnmaskedVoxels(),
                          ConfigManager::GetBoolVariable("showThresholdedMasks")};
  for (std::size_t i = 0; i < std::size(k_previewBoxes); ++i) {
    Element* element = Find(k_previewBoxes[i]);
    MenuElements::SetChecked(element, checked[i]);
    if (auto* box = dynamic_cast<VF::GUI::CheckBox*>(element)) box->SetEnabled(preview);
  }
  MenuElements::SetChecked(Find("MaskOctreePreviewCheckbox"), preview);
}

void DenseVoxelActionMenuState::ShowTabs() {
  VoxelProject* current = GetCurrentProject();
  const bool single = current == nullptr || current->GetFrameCount() < 2;
  const bool series = !single && m_showTimeSeriesSettings;
  SetVisibleAndActive(Find("TimeSeriesSettings"), series);
  SetVisibleAndActive(Find("SegmentationSettings"), !series);
  if (!series) KeepDisabledMaskBoxesDeaf();
  const std::pair<const char*, float> tops[] = {
      {"ViewMaskDataLabel", single ? 25.0f : 35.0f},
      {"MaskOctreePreviewCheckbox", single ? 40.0f : 50.0f},
      {"ViewMaskDataDesc", single ? 65.0f : 75.0f}};
  for (const auto& [name, top] : tops)
    if (Element* element = Find(name)) element->SetLayoutValue(VF::GUI::LayoutSide::Top, VF::GUI::LayoutUnit::Pt, top);
  SetVisibleAndActive(Find("TimeSeriesSegmentationToggle"), !single);
}

void DenseVoxelActionMenuState::KeepDisabledMaskBoxesDeaf() {
  // Making the tab active gives every box in it the pointer again; a box
  // the preview disabled must stay deaf, or a click on a greyed-out box
  // would change its flag.
  for (const char* name : k_previewBoxes)
    if (auto* box = dynamic_cast<VF::GUI::CheckBox*>(Find(name))) box->SetEnabled(box->IsEnabled());
}
