#pragma once
// The counting tool's panel, three tabs: Manual (the colour and which
// points are shown), Automated (the automatic counter's channel,
// resolution and kernel, running it, the previous result, deleting every
// point) and Proofread (dividing the box into regions, the stride of the
// sample, starting, saving and resuming a session). Each hand's tool has
// its own panel over the same project; a change through one marks the
// other, which rebuilds its current tab at its next update.
#include <cstdint>
#include <memory>
#include <string>

#include "misc/vfexport.h"
#include "toolchain/components/panelwatch.h"
#include "toolchain/toolmenuhandler.h"

class CountingPointManager;
class CountProofreader;
class VoxelProject;

class VOXMIRA_API CountingToolMenuHandler : public ToolMenuHandler {
 public:
  static constexpr const char* k_panelFile = "CountingToolMenu.xml";
  static constexpr std::int32_t k_manualTab = 0;
  static constexpr std::int32_t k_automatedTab = 1;
  static constexpr std::int32_t k_proofreadTab = 2;
  static constexpr const char* k_tabButtons[3] = {"manualTab", "automatedTab", "proofreadTab"};
  static constexpr const char* k_tabContents[3] = {"manualTabContent", "automatedTabContent", "proofreadTabContent"};
  static constexpr const char* k_resolutionLabels[2] = {"Low", "High"};
  // The kernel slider's range, in voxel diagonals.
  static constexpr float k_smallestKernel = 1.0f;
  static constexpr float k_largestKernel = 60.0f;

  using ToolMenuHandler::ToolMenuHandler;

  bool IsHidden() override { return true; }
  bool IsUnavailable() override { return false; }
  bool RaisesMenuPriority() override { return true; }
  // The tab buttons' colours, and the current tab rebuilt when the other
  // hand's panel marked this one.
  void Update(float seconds) override;
  void OnMenuEvent(VF::BasicEvents::GUIAction& action) override;
  std::unique_ptr<VF::GUI::Element> BuildMenu() override;

  // The panel this handler built, while the menus still hold it.
  VF::GUI::Element* GetPanel() const { return m_panel.Get(); }

  std::int32_t currentTab = k_manualTab;

 private:
  VF::GUI::Element* Find(const std::string& name) const;
  VoxelProject* CurrentProject() const;
  CountingPointManager* Points() const;
  CountProofreader* Proofreader() const;
  bool IsRightHand() const;
  // This hand's flag cleared and the other hand's set.
  void MarkOtherPanel();
  void ResetTabs();
  void BuildTabContent();
  void BuildKernel();
  void BuildProofreadStride();
  void UpdateProofreadButtons();
  void SetRegionLabel(int stride);
  // The automatic counter's channel from a radio button's text; false (and
  // nothing changes) for a text that is no option of the panel.
  void SelectChannel(const std::string& text);
  void SelectResolution(const std::string& text);
  void SelectColour(const std::string& text);
  void SetKernel(float value);
  void SetStride(float value);
  void CreateRoiWithPoints(VoxelProject& project);
  void SetupProofreading();
  void ResumeProofreading();

  PanelWatch m_panel;
  bool m_warnedVoxelSize = false;
};
