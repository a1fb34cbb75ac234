#pragma once
// The onion tracker's panel: the drawing and stepping switches kept in the
// configuration (series numbers, trails, advancing on release, deleting
// whole series), recolouring series, the frame skip and the hand's series
// colour. A switch changed here re-ticks the other hand's panel.
#include <memory>

#include "misc/vfexport.h"
#include "toolchain/components/panelwatch.h"
#include "toolchain/toolmenuhandler.h"

class OnionTrackerToolLogic;
class OnionTrackerToolScene;

class VOXMIRA_API OnionTrackerToolMenuHandler : public ToolMenuHandler {
 public:
  static constexpr const char* k_panelFile = "OnionTrackerToolMenu.xml";
  static constexpr const char* k_colourGroup = "onion_color_radio_button";
  static constexpr int k_colours = 7;

  using ToolMenuHandler::ToolMenuHandler;

  void Update(float seconds) override;
  void OnMenuEvent(VF::BasicEvents::GUIAction& action) override;
  std::unique_ptr<VF::GUI::Element> BuildMenu() override;
  void RefreshCheckBoxes();

  VF::GUI::Element* GetPanel() const { return m_panel.Get(); }

 private:
  OnionTrackerToolLogic* Logic() const;
  OnionTrackerToolScene* Scene() const;
  // The variable stored and saved, then the other hand's panel asked to
  // re-read it.
  void Store(const char* variable, bool value);
  void ShowFrameSkip(int skip);

  PanelWatch m_panel;
};
