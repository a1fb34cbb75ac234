#pragma once
// The transformation tool's panel: the registration mode list, the
// project lock and surfaces-only check boxes, and the buttons that confirm
// or clear the point pairs and reset the transformation. Both hands'
// handlers share the per-hand requests (index 0 the right hand, 1 the
// left) through which one hand's panel asks the other's to leave
// point-set mode or to show "None", consumed at that panel's next update.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "misc/vfexport.h"
#include "toolchain/components/panelwatch.h"
#include "toolchain/toolmenuhandler.h"

class TransformationTool;

class VOXMIRA_API TransformationToolMenuHandler : public ToolMenuHandler {
 public:
  static constexpr const char* k_panelFile = "TransformationToolMenu.xml";
  static constexpr const char* k_modeList = "point_set_radio_button";
  static constexpr const char* k_projectBox = "project_checkbox";
  static constexpr const char* k_surfacesBox = "transform_surfaces_only_checkbox";

  explicit TransformationToolMenuHandler(Tool* owner);
  ~TransformationToolMenuHandler() override;

  bool IsHidden() override { return true; }
  bool IsUnavailable() override { return false; }
  bool RaisesMenuPriority() override { return true; }
  bool AddsMenuPriorityBit() override { return false; }
  std::unique_ptr<VF::GUI::Element> BuildMenu() override;
  void OnMenuEvent(VF::BasicEvents::GUIAction& action) override;
  void Update(float seconds) override;
  void ResetToolSettings() override;
  // "None" in the mode list, and no request of either hand pending.
  void SelectNone();

  // The mode list's options for the projects open now.
  static std::vector<std::string> ModeOptions(bool mainProject, bool attachedProject);

  static inline std::array<bool, 2> s_clearModeRequest{false, false};
  static inline std::array<bool, 2> s_resetRadioRequest{false, false};

  VF::GUI::Element* GetPanel() const { return m_panel.Get(); }

 private:
  TransformationTool* Logic() const;
  int HandIndex() const;
  void RefreshBoxes();
  void EnablePointSet(const std::string& argument);
  void AskToClear();
  void AskToReset();
  // The current project's moved surfaces baked into their records, all or
  // none; a failure is told on the head-up display and in the log.
  void SaveSurfaceAlignment();

  PanelWatch m_panel;
  // The prompts' callbacks reach the handler through this and do nothing
  // once it is gone.
  std::shared_ptr<TransformationToolMenuHandler*> m_self;
};
