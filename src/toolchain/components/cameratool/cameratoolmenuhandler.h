#pragma once
// The camera tool's panel: three check boxes over the configuration
// ("cameraToolSkipConfirmation", "highResCameraCapture",
// "cameraToolAnaglyph"). A change in one hand's panel marks the other
// hand's, which shows it at its next update; the pair of marks is the
// capture manager's.
#include <memory>
#include <string>

#include "misc/vfexport.h"
#include "toolchain/components/panelwatch.h"
#include "toolchain/toolmenuhandler.h"

class CaptureManager;

class VOXMIRA_API CameraToolMenuHandler : public ToolMenuHandler {
 public:
  static constexpr const char* k_panelFile = "CameraToolMenu.xml";

  using ToolMenuHandler::ToolMenuHandler;

  void Update(float seconds) override;
  void OnMenuEvent(VF::BasicEvents::GUIAction& action) override;
  std::unique_ptr<VF::GUI::Element> BuildMenu() override;
  // The check boxes from the configuration; this hand's mark cleared.
  void Refresh();

  VF::GUI::Element* GetPanel() const { return m_panel.Get(); }

 private:
  CaptureManager* Captures() const;
  bool Hand() const;

  PanelWatch m_panel;
};
