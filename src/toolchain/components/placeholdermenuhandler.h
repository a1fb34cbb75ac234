#pragma once
// The menu handler of a tool whose menu is not built yet: no panel and no
// actions of its own. Handlers derive from it until their tool's menu
// comes; they are menu handlers in every other respect (one per tool, the
// palette, the subscriptions the menus make).
#include <memory>

#include "misc/vfexport.h"
#include "toolchain/toolmenuhandler.h"

class VOXMIRA_API PlaceholderMenuHandler : public ToolMenuHandler {
 public:
  using ToolMenuHandler::ToolMenuHandler;
  void OnMenuEvent(VF::BasicEvents::GUIAction& action) override;
  // Without a panel the menus show the tool's description instead.
  std::unique_ptr<VF::GUI::Element> BuildMenu() override;
};
