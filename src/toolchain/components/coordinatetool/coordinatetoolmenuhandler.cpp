/*
 * Loads the tool's panel from its XML document on request and ignores every action the panel
 * sends.
 */
#include "toolchain/components/coordinatetool/coordinatetoolmenuhandler.h"

#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"

void CoordinateToolMenuHandler::OnMenuEvent(VF::BasicEvents::GUIAction&) {}

std::unique_ptr<VF::GUI::Element> CoordinateToolMenuHandler::BuildMenu() {
  return GUILoader::GetInstance().LoadDOC(k_panelFile);
}
