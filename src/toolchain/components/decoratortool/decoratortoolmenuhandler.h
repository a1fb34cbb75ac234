#pragma once
// The decorator tool's panel: the colour of the decorations placed from
// now on, the kind (arrows or boxes), and clearing every arrow or every box
// of the project after a prompt. The panel follows the kind when it is
// switched from the radial menu.
#include <cstdint>
#include <memory>
#include <string>

#include "misc/vfexport.h"
#include "toolchain/components/panelwatch.h"
#include "toolchain/toolmenuhandler.h"

class DecoratorToolLogic;
class DecoratorToolScene;

class VOXMIRA_API DecoratorToolMenuHandler : public ToolMenuHandler {
 public:
  static constexpr const char* k_panelFile = "DecoratorToolMenu.xml";
  // The colour menus' position that stands for the selection.
  static constexpr std::int32_t k_selectionIndex = 7;

  using ToolMenuHandler::ToolMenuHandler;

  bool IsHidden() override { return true; }
  bool IsUnavailable() override { return false; }
  bool RaisesMenuPriority() override { return true; }
  void OnMenuEvent(VF::BasicEvents::GUIAction& action) override;
  std::unique_ptr<VF::GUI::Element> BuildMenu() override;

  // The panel shows the scene's colour and the kind of `mode` (0 to 3).
  void SyncMode(std::int32_t mode);

  VF::GUI::Element* GetPanel() const { return m_panel.Get(); }

  std::int32_t shownColor = 0;

 private:
  DecoratorToolLogic* Logic() const;
  DecoratorToolScene* Scene() const;
  VF::GUI::Element* Find(const std::string& name) const;
  void SelectColour(int index);
  void AskToClear(bool arrows);

  PanelWatch m_panel;
};
