#pragma once
// The cut plane tool's panel, two tabs: Settings (slab clipping, the head
// slab, the slab width, the raw data and orthogonal patches and their
// size, snapping to an axis, the angle offset, cutting meshes and
// skeletons) and Cuts (the stored cuts to select or delete, and showing
// all outlines). Each hand's tool has its own panel; the project's cut
// plane manager carries one refill flag per hand so that a change through
// one panel shows in the other within a frame.
#include <cstdint>
#include <memory>
#include <string>

#include "misc/vfexport.h"
#include "toolchain/components/panelwatch.h"
#include "toolchain/toolmenuhandler.h"

class VoxelProject;

class VOXMIRA_API CutPlaneToolMenuHandler : public ToolMenuHandler {
 public:
  static constexpr const char* k_panelFile = "CutPlaneToolMenu.xml";
  static constexpr const char* k_itemFile = "CutPlaneItemTemplate.xml";
  static constexpr float k_itemSpacing = 90.0f;
  static constexpr std::int32_t k_settingsTab = 0;
  static constexpr std::int32_t k_cutsTab = 1;

  explicit CutPlaneToolMenuHandler(Tool* owner);
  ~CutPlaneToolMenuHandler() override;

  bool IsHidden() override { return true; }
  bool IsUnavailable() override { return false; }
  void Update(float seconds) override;
  void OnMenuEvent(VF::BasicEvents::GUIAction& action) override;
  std::unique_ptr<VF::GUI::Element> BuildMenu() override;

  void FillMenu();
  void ResetTabs();
  // Clamps the width to the project's range, shows and stores it.
  void SetSlabWidth(float width);
  void SetShowPatchChecked(bool checked);
  void SetSlabClippingChecked(bool checked);
  // This panel refills at its next update and both hands' flags are set.
  void RequestRefresh(bool refresh);
  // Only the other hand's flag is set.
  void NotifyOtherHand();

  VF::GUI::Element* GetPanel() const { return m_panel.Get(); }

  std::unique_ptr<VF::GUI::Element> itemTemplate;
  bool rebuildPending = false;
  bool filledWithoutProject = false;
  std::int32_t activeTab = k_settingsTab;

 private:
  VF::GUI::Element* Find(const std::string& name) const;
  VoxelProject* CurrentProject() const;
  VoxelProject* MainProject() const;
  bool IsRightHand() const;
  std::string Variable(const char* stem) const;
  void ShowTab(int tab);
  void Refresh();
  void DeleteCut(int slot);
  void FillCuts();
  void FillSettings();
  // The slab width range of the current project: [smallest voxel size,
  // 0.2 x the diagonal of its dimensions].
  bool SlabRange(float& minimum, float& maximum) const;
  std::string UnitText() const;

  PanelWatch m_panel;
  bool m_templateTried = false;
};
