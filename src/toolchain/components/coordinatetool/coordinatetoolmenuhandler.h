#pragma once
// The coordinate tool's panel: it explains the tool and takes no action.
#include <memory>

#include "misc/vfexport.h"
#include "toolchain/toolmenuhandler.h"

class VOXMIRA_API CoordinateToolMenuHandler : public ToolMenuHandler {
 public:
  static constexpr const char* k_panelFile = "CoordinateToolMenu.xml";

  using ToolMenuHandler::ToolMenuHandler;
  bool IsHidden() override { return true; }
  bool IsUnavailable() override { return false; }
  void OnMenuEvent(VF::BasicEvents::GUIAction& action) override;
  std::unique_ptr<VF::GUI::Element> BuildMenu() override;
};
