#pragma once
// The DVID slice tool's panel: the slice's size and the cut plane's
// distance from it, each per hand in the settings.
#include <memory>

#include "misc/vfexport.h"
#include "toolchain/components/panelwatch.h"
#include "toolchain/toolmenuhandler.h"

class VOXMIRA_API DVIDSliceToolMenuHandler : public ToolMenuHandler {
 public:
  static constexpr const char* k_panelFile = "DvidSliceToolMenu.xml";

  using ToolMenuHandler::ToolMenuHandler;
  ~DVIDSliceToolMenuHandler() override;

  void OnMenuEvent(VF::BasicEvents::GUIAction& action) override;
  std::unique_ptr<VF::GUI::Element> BuildMenu() override;

  VF::GUI::Element* GetPanel() const { return m_panel.Get(); }

 private:
  bool IsLeftHand() const;
  PanelWatch m_panel;
};
