#pragma once
// The drawing tool's panel: the colour of new strokes and the brush
// ("Plane" or "Cube") for this hand. Both live in the project's drawing
// manager, so both hands' panels and tools see the same values; a colour
// chosen on one hand's panel makes the other hand's panel show its own
// hand's colour again.
#include <cstdint>
#include <memory>
#include <string>

#include "misc/vfexport.h"
#include "toolchain/components/panelwatch.h"
#include "toolchain/toolmenuhandler.h"

class DrawingManager;

class VOXMIRA_API DrawingToolMenuHandler : public ToolMenuHandler {
 public:
  static constexpr const char* k_panelFile = "DrawingToolMenu.xml";

  using ToolMenuHandler::ToolMenuHandler;

  bool IsHidden() override { return true; }
  bool IsUnavailable() override { return false; }
  // Follows brush changes made from the radial menu and the other hand's
  // colour choices.
  void Update(float seconds) override;
  void OnMenuEvent(VF::BasicEvents::GUIAction& action) override;
  std::unique_ptr<VF::GUI::Element> BuildMenu() override;

  VF::GUI::Element* GetPanel() const { return m_panel.Get(); }

  std::int32_t shownBrushType = 0;

 private:
  DrawingManager* Drawings() const;
  bool Hand() const;
  VF::GUI::Element* Find(const std::string& name) const;

  PanelWatch m_panel;
};
