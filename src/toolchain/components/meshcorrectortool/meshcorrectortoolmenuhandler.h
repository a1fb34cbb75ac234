#pragma once
// The mesh corrector's panel ("MeshCorrectorToolMenu.xml"): it forwards the
// wrist selection and the project change to the tool's hand; the bounded
// slice element's event is accepted and does nothing.
#include <memory>

#include "misc/vfexport.h"
#include "toolchain/toolmenuhandler.h"

class MeshCorrectorToolLogic;

class VOXMIRA_API MeshCorrectorToolMenuHandler : public ToolMenuHandler {
 public:
  static constexpr const char* k_panelFile = "MeshCorrectorToolMenu.xml";

  using ToolMenuHandler::ToolMenuHandler;
  void OnMenuEvent(VF::BasicEvents::GUIAction& action) override;
  std::unique_ptr<VF::GUI::Element> BuildMenu() override;
  // The project-dependent menus were rebuilt: the hand starts over.
  void OnProjectChanged() override;
  // Resets the tool as a project change does.
  void ResetToolSettings() override;
  bool RaisesMenuPriority() override { return true; }

 private:
  MeshCorrectorToolLogic* Logic() const;
};
