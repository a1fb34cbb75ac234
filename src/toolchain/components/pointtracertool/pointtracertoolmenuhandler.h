#pragma once
// The point tracer's panel: the trace colour of the hand, seven options in
// four rows of two columns. Choosing a colour leaves erase mode.
#include <memory>

#include "misc/vfexport.h"
#include "toolchain/components/panelwatch.h"
#include "toolchain/toolmenuhandler.h"

class PointTracerToolScene;

class VOXMIRA_API PointTracerToolMenuHandler : public ToolMenuHandler {
 public:
  static constexpr const char* k_panelFile = "PointTracerToolMenu.xml";
  static constexpr const char* k_colourGroup = "tracer_color_radio_button";
  static constexpr int k_colours = 7;

  using ToolMenuHandler::ToolMenuHandler;

  void OnMenuEvent(VF::BasicEvents::GUIAction& action) override;
  std::unique_ptr<VF::GUI::Element> BuildMenu() override;
  // Checks option `index` of the built panel; 7 (erase mode) checks none.
  void SelectColorOption(int index);

  VF::GUI::Element* GetPanel() const { return m_panel.Get(); }

 private:
  PointTracerToolScene* Scene() const;

  PanelWatch m_panel;
};
