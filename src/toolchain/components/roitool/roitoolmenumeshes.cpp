// The Meshes tab: the switches and sliders the mesh builder reads from the
// configuration, the channel a surface is classified by, and surfaces
// marched from the masks (or the intensities) of the locked box.
#include <algorithm>
#include <cmath>
#include <string>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "menustates/menuelements.h"
#include "menustates/menustatemachine.h"
#include "misc/decimaltext.h"
#include "misc/logging.h"
#include "projectfileio/project.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/roitool/roitoollogic.h"
#include "toolchain/components/roitool/roitoolmenuhandler.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguislider.h"

namespace {

using VF::GUI::Element;

// Nearest, halves away from zero.
int RoundHalfAway(double value) { return static_cast<int>(std::lround(value)); }

// Alignment code 4: centred on the label's height.
void SetCountText(Element* element, int value) {
  // An element that is missing or is no label is left alone, so callers can pass the result of
  // Find without testing it.
  if (VF::GUI::Label* label = MenuElements::AsLabel(element)) {
    label->m_alignment = VF::GUI::Label::k_vcenter;
    label->SetText(std::to_string(value), true);
  }
}

// The cast gives null both for a missing element and for one of another type. Either way the
// answer is 0, which CreateSurfaces then stores like any other slider position.
float SliderValue(Element* element) {
  auto* slider = dynamic_cast<VF::GUI::Slider*>(element);
  return slider != nullptr ? slider->GetValue() : 0.0f;
}

// The depth slider's value as stored: 0..2, a position that is no number 0.
float StoredDepth(float value) { return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 2.0f); }

void SetSliderValue(Element* element, float value) {
  if (auto* slider = dynamic_cast<VF::GUI::Slider*>(element)) slider->SetValue(value);
}

}  // namespace

// With no project the height is 0, so ShownDepth answers 1 for whatever finite depth it gets.
int RoiToolMenuHandler::PyramidHeight() const {
  VoxelProject* project = Project();
  if (project == nullptr) return 0;
  ProjectIO::Project file = project->GetProjectFile();
  return file.GetPyramidHeight();
}

// Maps the slider's 0..2 onto levels counted from 1. With a height of 4, depth 0 shows 1, depth 1
// shows 3 and depth 2 shows 5. CreateSurfaces uses the same product without the added 1, so the
// two formulas have to change together.
int RoiToolMenuHandler::ShownDepth(float depth) const {
  return RoundHalfAway(static_cast<double>(PyramidHeight()) * depth * 0.5 + 1.0);
}

// Takes the level as shown, counted from 1. With a height of 4, a depth of 0.7 gives 2.4, shown as
// 2 without the warning, while 0.75 gives 2.5, shown as 3 with it.
void RoiToolMenuHandler::ShowDepth(int shown) {
  SetCountText(Find("depth_selection_label"), shown);
  MenuElements::SetVisible(Find("precision_warning_text"), shown > 2);
}

// Settings are applied here at once, while the two create actions put up a question and leave the
// work to the callback handed to Ask. The mesh manager is null without a project, so the branches
// that need it test for that.
bool RoiToolMenuHandler::OnMeshesEvent(const VF::BasicEvents::GUIAction& action) {
  const std::string& name = action.action;
  VoxelProject* project = Project();
  MeshManager* meshes = project != nullptr ? project->GetMeshManager() : nullptr;
  if (name == "positive_mask" || name == "simplify_mesh") {
    ConfigManager::SetBoolVariable(name == "positive_mask" ? "positiveMask" : "mcSimpl", action.checked);
    return true;
  }
  if (name == "MC_Chn") {
    int channel = 0;
    if (meshes == nullptr) return false;
    // Text that does not parse as a whole number is refused before the channel is compared with
    // anything.
    if (!ParseWholeDecimal(action.argument, channel)) {
      RefuseArgument(action);
      return false;
    }
    // The surface is classified by this channel: one the volume lacks has
    // no voxels to classify.
    if (channel < 0 || channel >= std::min(project->GetChannelCount(), 4)) {
      Print(1, "ROI panel: \"MC_Chn\" ignored, the project has no channel %d", channel);
      return false;
    }
    Element* list = Find("MC_CheckboxList");
    // The old channel has to be read before the new one is set, or its box could no longer be
    // found to untick. Choosing the current channel again unticks and then ticks the same box,
    // which ends up ticked.
    const int before = meshes->GetMeshCreationChannel();
    // The checkboxes sit at the even children of the list, so channel 1 is child 2.
    // RefreshChannelCheckbox relies on the same layout.
    if (list != nullptr) list->CallOnChild(2 * before, [](Element* box) { MenuElements::SetChecked(box, false); });
    meshes->SetMeshCreationChannel(channel);
    if (list != nullptr) list->CallOnChild(2 * channel, [](Element* box) { MenuElements::SetChecked(box, true); });
    return true;
  }
  if (name == "mc_segmentations") {
    if (meshes == nullptr) return false;
    meshes->SetMeshSegmentationMode(action.checked);
    // Intensity segmentation and connected components exclude each other. Turning this one on
    // clears the other's setting, and the pending refresh lets the components checkbox follow;
    // turning it off leaves the other as it is.
    if (action.checked) {
      ConfigManager::SetBoolVariable("mcConnectedComponents", false);
      m_refreshPending = true;
    }
    return true;
  }
  if (name == "separate_components") {
    // Stored before the mesh manager is looked at, so the choice is kept even with no project
    // open.
    ConfigManager::SetBoolVariable("mcConnectedComponents", action.checked);
    if (!action.checked || meshes == nullptr) return false;
    // The reverse of the exclusion under mc_segmentations. A refresh is asked for just when the
    // mode really changes, since otherwise no other checkbox is out of date.
    if (meshes->GetMeshSegmentationMode()) {
      meshes->SetMeshSegmentationMode(false);
      m_refreshPending = true;
    }
    return true;
  }
  if (name == "mc_sliders") {
    if (action.argument == "mc_smoothness") {
      // NaN is caught first because clamp would let it through and rounding it to an integer has
      // no defined result. A position of 3.5 is stored and shown as 4.
      const int s = std::isnan(action.value) ? 0 : RoundHalfAway(std::clamp(action.value, 0.0f, 12.0f));
      ConfigManager::SetFloatVariable("mcSmoothness", static_cast<float>(s));
      SetCountText(Find("smoothness_selection_label"), s);
    } else if (action.argument == "mc_depth") {
      // The depth keeps its fraction in the configuration; rounding happens in the label and again
      // when surfaces are created.
      const float d = StoredDepth(action.value);
      ConfigManager::SetFloatVariable("mcDepth", d);
      ShowDepth(ShownDepth(d));
    }
    return true;
  }
  if (name == "create_mesh") {
    Ask("This might take a while.", "Create surfaces?", "Create",
        [](RoiToolMenuHandler& handler) { handler.CreateSurfaces(); });
  } else if (name == "create_supervoxels") {
    Ask("This will overwrite existing masks.", "Create supervoxels?", "Create",
        [](RoiToolMenuHandler& handler) { handler.CreateSupervoxels(); });
  }
  return false;
}

// Runs once the question is confirmed. The project, box and task state may have changed since the
// button was pressed, so all of them are looked at here.
void RoiToolMenuHandler::CreateSurfaces() {
  VoxelProject* project = Project();
  ROIManager* rois = Rois();
  MeshManager* meshes = project != nullptr ? project->GetMeshManager() : nullptr;
  if (project == nullptr || rois == nullptr || meshes == nullptr) return;
  const int s = RoundHalfAway(SliderValue(Find("mc_smoothness_slider")));
  const float d = StoredDepth(SliderValue(Find("mc_depth_slider")));
  // The slider positions are stored ahead of the checks below, so a request turned down for its
  // box or for pending tasks still leaves them in the configuration.
  ConfigManager::SetFloatVariable("mcSmoothness", static_cast<float>(s));
  ConfigManager::SetFloatVariable("mcDepth", d);
  MarkOtherHandMenuDirty();
  if (!rois->IsRoiValid()) {
    Print(0, "[[[[[[[[[[[[[[Invalid ROI]]]]]]]]]]]]]]");
    return;
  }
  if (meshes->HasPendingTasks()) {
    Print(0, "[[[[[[[[[[[[[[Waiting on previous tasks.]]]]]]]]]]]]]]");
    return;
  }
  // An unlocked box ends the request without a message; the mesh settings below are not touched.
  if (!rois->GetLocked()) return;
  meshes->SetMeshSmoothingIterations(s);
  // Counted from 0, one less than the label: with a height of 4 and the slider at 1 the manager
  // gets 2 while the panel shows 3.
  meshes->SetMeshCreationDepth(RoundHalfAway(static_cast<double>(PyramidHeight()) * d * 0.5));
  // The segmentation switch picks the source: intensities when it is on, the masks when it is off.
  if (meshes->GetMeshSegmentationMode()) {
    project->CreateMeshByIntensity();
    meshes->SetIntensityMeshRequested(true);
  } else {
    project->CreateMesh();
  }
  if (MenuStateMachine* menus = tool->core->GetMenuStateMachine()) menus->SetAreHiddenToolsDirty(true);
  rois->SetLocked(true);
  // If the ROI is not shown, the box is set to the corners of the data box and then flagged as
  // drawn and performed. Without a transformation there are no corners to take, and the box stays
  // as it was.
  if (!rois->GetShowRoi()) {
    if (ITransformation* transformation = project->GetTransformation()) {
      const std::pair<glm::vec3, glm::vec3> data = transformation->GetDataBox();
      rois->SetRoiBB(data.first, data.second, true);
      rois->SetIsRoiDrawn(true);
      rois->SetPerformRoi(true);
    }
  }
  // Reached after all the early returns, so the logic is not told of a start that was refused.
  if (RoiToolLogic* logic = Logic()) logic->SetSurfaceGenerationStarted();
}

// Children come in pairs per channel, the even one being the checkbox. With 2 channels and mode 1,
// children 0 to 3 are shown, child 2 is ticked, child 0 is unticked and 4 to 7 are hidden.
void RoiToolMenuHandler::RefreshChannelCheckbox(Element* child, int index, int mode, int channels) {
  if (child == nullptr) return;
  const bool shown = index / 2 < channels;
  MenuElements::SetVisibleAndActive(child, shown);
  if (shown && index % 2 == 0) MenuElements::SetChecked(child, index == 2 * mode);
}

// Brings the widgets in line with the configuration and the mesh manager and writes nothing back
// to either. The argument hides the depth slider, though its value and label are still updated.
void RoiToolMenuHandler::RefreshMeshes(bool fixedShown) {
  VoxelProject* project = Project();
  MeshManager* meshes = project != nullptr ? project->GetMeshManager() : nullptr;
  MenuElements::SetChecked(Find("positive_mask_checkbox"), ConfigManager::GetBoolVariable("positiveMask"));
  MenuElements::SetChecked(Find("components_checkbox"), ConfigManager::GetBoolVariable("mcConnectedComponents"));
  MenuElements::SetChecked(Find("simpl_checkbox"), ConfigManager::GetBoolVariable("mcSimpl"));
  MenuElements::SetChecked(Find("seg_checkbox"), meshes != nullptr && meshes->GetMeshSegmentationMode());

  const float smoothness = ConfigManager::GetFloatVariable("mcSmoothness");
  SetSliderValue(Find("mc_smoothness_slider"), smoothness);
  // The cast cuts off any fraction; the values this tab stores are already whole, so it loses
  // nothing of them.
  SetCountText(Find("smoothness_selection_label"), static_cast<int>(smoothness));
  const float depth = ConfigManager::GetFloatVariable("mcDepth");
  Element* depthSlider = Find("mc_depth_slider");
  SetSliderValue(depthSlider, depth);
  ShowDepth(ShownDepth(depth));
  MenuElements::SetVisibleAndActive(depthSlider, !fixedShown);

  Element* segmentation = Find("MC_Segmentation");
  Element* list = Find("MC_CheckboxList");
  if (project == nullptr) {
    MenuElements::SetVisibleAndActive(segmentation, false);
    MenuElements::SetVisibleAndActive(list, false);
    return;
  }
  const int channels = project->GetChannelCount();
  // The channel list and the segmentation switch take turns: several channels show the list,
  // otherwise the switch appears.
  if (channels > 1) {
    MenuElements::SetVisibleAndActive(segmentation, false);
    MenuElements::SetVisibleAndActive(list, true);
    const int mode = meshes != nullptr ? meshes->GetMeshCreationChannel() : 0;
    // Eight children make four channels of two, matching the limit of four that MC_Chn accepts.
    if (list != nullptr)
      for (int i = 0; i < 8; ++i)
        list->CallOnChild(i, [this, i, mode, channels](Element* child) {
          RefreshChannelCheckbox(child, i, mode, channels);
        });
  } else {
    MenuElements::SetVisibleAndActive(list, false);
    MenuElements::SetVisibleAndActive(segmentation, true);
  }
}

// Acts on changes between idle and busy, remembered in m_meshCountShown, so the label is not
// rewritten on calls in between. A pending refresh postpones it.
void RoiToolMenuHandler::UpdateMeshCount() {
  VoxelProject* project = Project();
  MeshManager* meshes = project != nullptr ? project->GetMeshManager() : nullptr;
  if (meshes == nullptr || !meshes->GetMeshSegmentationMode() || m_refreshPending) return;
  const bool busy = meshes->HasPendingTasks();
  if (m_meshCountShown && !busy) {
    MenuElements::SetLabelText(Find("mc_seg_count_label"), "");
    m_meshCountShown = false;
  } else if (!m_meshCountShown && busy) {
    OctreeDriver* octree = project->GetOctree();
    // The count is taken when work is first seen and stays until the tasks are done; without an
    // octree it is 0.
    const std::size_t n = octree != nullptr ? octree->GetIntensityList().size() : 0;
    MenuElements::SetLabelText(Find("mc_seg_count_label"), std::to_string(n) + " meshes will be created.");
    m_meshCountShown = true;
  }
}
