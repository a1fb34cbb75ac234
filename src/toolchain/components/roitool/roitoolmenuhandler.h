#pragma once
// The ROI tool's panel, one per hand, four tabs: General (the stored
// regions to select or delete, the box lock, the drawing resolution and a
// few mask switches), Masks (the mask being painted: brush, stepping,
// name, visibility, trimming), Meshes and Proof. The two hands' panels are
// kept in step through the ROI manager's pair of dirty flags (first the
// right hand's, then the left's): a panel that changed something asks the
// other one to refresh and refreshes itself at its next update.
//
// Prompt answers arrive later on the frame thread: they hold the handler
// weakly and look the project up again when they run.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <glm/vec3.hpp>

#include "foundation/voxels/raster/raster.h"
#include "misc/vfexport.h"
#include "toolchain/components/panelwatch.h"
#include "toolchain/toolmenuhandler.h"

class DenseVoxelRenderer;
class ROIManager;
class RoiToolLogic;
class VoxelProject;

class VOXMIRA_API RoiToolMenuHandler : public ToolMenuHandler {
 public:
  static constexpr const char* k_panelFile = "RoiToolMenu.xml";
  static constexpr const char* k_roiItemFile = "RoiItemTemplate.xml";
  static constexpr const char* k_maskItemFile = "MaskItemTemplate.xml";
  static constexpr float k_itemSpacing = 90.0f;
  static constexpr int k_tabs = 4;
  static constexpr int k_generalTab = 0;
  static constexpr int k_masksTab = 1;
  static constexpr int k_meshesTab = 2;
  static constexpr int k_proofTab = 3;
  static constexpr const char* k_savingBlocksText = "Saving mask blocks, please wait and try again later.";

  explicit RoiToolMenuHandler(Tool* owner);
  ~RoiToolMenuHandler() override;

  bool RaisesMenuPriority() override { return true; }
  bool AddsMenuPriorityBit() override { return true; }
  void Update(float seconds) override;
  // The project's menus were reloaded: the tool starts over.
  void OnProjectChanged() override;
  void ResetToolSettings() override;
  void OnMenuEvent(VF::BasicEvents::GUIAction& action) override;
  std::unique_ptr<VF::GUI::Element> BuildMenu() override;

  void ResetTabs();
  // Re-reads every control of the current tab and the stored regions.
  void RefreshMenu();
  // Only the other hand's panel refreshes at its next update.
  void MarkOtherHandMenuDirty();

  // Prompt actions: trimming the current mask to the box, the stored name
  // of `id` back to its number, and the dictated name of `id` saved.
  void TrimCurrentMask();
  void ResetMaskName(std::uint16_t id);
  void SaveDictatedMaskName(std::uint16_t id, const std::string& name);

  // The mask colour picker (roitoolcolorpicker.cpp): a hue slider, a
  // square whose cursor sets saturation (x, -1..1) and darkness (y, 0.5
  // at the top to -0.5 at the bottom), and a preview. Its state is one for
  // the program, shared by both hands' panels, and starts over at each
  // opening; only confirming writes anything outside it.
  struct ColorPickerState {
    glm::vec3 hueColour{1.0f, 0.0f, 0.0f};
    glm::vec3 pickedColour{1.0f, 0.0f, 0.0f};
    float saturation = 1.0f;
    float darkness = 0.0f;
  };
  static constexpr const char* k_colorPickerFile = "ColorPickerPrompt.xml";
  static ColorPickerState& GetColorPickerState();
  // The fully saturated colour at slider position `h` (0 red, 1/3 green,
  // 2/3 blue, 1 red again).
  static glm::vec3 HueColour(float h);
  // Opens the picker over the menus' setter prompt; false without a project
  // or while another prompt is shown.
  bool OpenColorPicker();
  void OnColorPickerParameter(const VF::BasicEvents::GUIAction& event);
  void UpdatePickedColor();
  void ApplyPickedMaskColor();

  // The Meshes tab (roitoolmenumeshes.cpp): "Create" of "Create
  // surfaces?" stores the sliders and, for a valid locked box and an idle
  // mesh manager, starts the surfaces of the masks (or, in segmentation
  // mode, of the intensities).
  void CreateSurfaces();
  // "Create" of "Create supervoxels?": the box's block at the coarsest
  // level, its voxels inside the current render's "Threshold" (strictly, in
  // any channel) as seeds, the segmentation on a worker of the shared pool.
  void CreateSupervoxels();
  // The 8-bit seed mask of `block` (1 where a channel lies strictly between
  // the bounds; samples of 1, 2 or 4 bytes); `any` tells whether one did.
  static Raster ThresholdMask(const Raster& block, int channels, double lower, double upper, bool& any);
  // Child `index` of the channel list (box 2k, label 2k + 1 of channel k):
  // shown for the project's channels, the box of `mode` checked.
  void RefreshChannelCheckbox(VF::GUI::Element* child, int index, int mode, int channels);

  // The Proof tab (roitoolmenuproof.cpp). The three logging buttons for a
  // session state (0 running, 1 paused, 2 stopped); another state leaves
  // them and warns.
  void UpdateLoggingButtons(int state);
  static constexpr const char* k_divisionPromptFile = "ProofreadingDivisionPrompt.xml";
  // The division prompt's buttons: argument 0..5 is x -, x +, y -, y +,
  // z -, z +; each count stays within 1..8.
  void OnDivisionPromptParameter(const VF::BasicEvents::GUIAction& event);
  void CreateProofreadingRois();
  // One for the program, shared by both hands; (1, 1, 1) at each opening.
  static glm::ivec3& GetDivisionCounts();
  // "s" alone under a minute, else "m:s" or "h:m:s", no leading zeros.
  static std::string SessionTimeText(long long seconds);
  // The project name as one file-name component: separators, ".." and
  // control characters become "_".
  static std::string SessionFileName(const std::string& name);

  // "#<id>" for ordinary regions, "OV#<-id>" for the overlapping ones and 0.
  static std::string RoiItemName(std::int32_t id);

  VF::GUI::Element* GetPanel() const { return m_panel.Get(); }
  int GetCurrentTab() const { return m_currentTab; }
  bool GetRefreshPending() const { return m_refreshPending; }

 private:
  VF::GUI::Element* Find(const std::string& name) const;
  VoxelProject* Project() const;
  ROIManager* Rois() const;
  // Null without a project or once the renderer has gone.
  std::shared_ptr<DenseVoxelRenderer> Renderer() const;
  RoiToolLogic* Logic() const;
  bool IsRightHand() const;
  void ChooseTab(int tab);
  void FillRoiList();
  void HudText(const std::string& text, int milliseconds = 3000) const;
  // One warning naming the event whose argument is not a whole number.
  static void RefuseArgument(const VF::BasicEvents::GUIAction& action);
  void AskToDelete(const char* title, std::function<void(RoiToolMenuHandler&)> onDelete);
  // A question whose second option runs `onYes` on this handler, if it is
  // still there when answered.
  void Ask(const char* message, const char* title, const char* option, std::function<void(RoiToolMenuHandler&)> onYes);
  // The "show_mask_octree" broadcast of a selection change.
  void BroadcastMaskOctree(bool show) const;
  void SaveAllMaskBlocks() const;

  // The tab's event set; true when the event counts as handled.
  bool OnGeneralEvent(const VF::BasicEvents::GUIAction& action);
  bool OnMasksEvent(const VF::BasicEvents::GUIAction& action);
  void SelectRoi(std::int32_t id, bool& handled);
  void DeselectRoi();
  void FinishLock();
  void RefreshMasks();
  void UpdateMaskReadout();
  void ToggleMaskVisibility(std::uint16_t id);
  bool MaskExists(std::uint16_t id) const;
  bool OnMeshesEvent(const VF::BasicEvents::GUIAction& action);
  struct SupervoxelJob;
  static void RunSupervoxelTask(const std::shared_ptr<SupervoxelJob>& job, std::function<void()>& completion);
  // The labels as the renderer's mask, when the renderer is still the
  // current project's and they fit its mask raster; else the reason shows.
  void FinishSupervoxels(const SupervoxelJob& job, const Raster& result, const std::string& reason);
  void ShowSupervoxelIcon(bool shown);
  void RefreshMeshes(bool fixedShown);
  void UpdateMeshCount();
  int PyramidHeight() const;
  // The depth as the user reads it: round(height x depth x 0.5 + 1).
  int ShownDepth(float depth) const;
  void ShowDepth(int shown);
  void OnProofEvent(const VF::BasicEvents::GUIAction& action);
  void OpenDivisionPrompt();
  void UpdateSessionReadout();
  // The session state of the renderer's log; stopped without one.
  int SessionState() const;
  // Beside the volume file, named after the project file: "<stem>.vxk".
  std::filesystem::path ProjectMaskFilePath() const;
  // The octree's mask count, 0 while the project has no mask file.
  std::uint16_t ProjectMaskCount() const;
  void RefuseMaskOperation(const char* text);

  PanelWatch m_panel;
  std::unique_ptr<VF::GUI::Element> m_roiItemTemplate;
  std::unique_ptr<VF::GUI::Element> m_maskItemTemplate;
  bool m_templatesTried = false;
  bool m_refreshPending = false;
  bool m_noProjectShown = false;
  bool m_meshCountShown = false;
  int m_currentTab = k_generalTab;
  std::shared_ptr<RoiToolMenuHandler*> m_self;
};
