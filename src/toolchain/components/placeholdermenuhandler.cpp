/*
 * Gives its tool no panel: actions are ignored and BuildMenu returns null.
 */
#include "toolchain/components/placeholdermenuhandler.h"

#include "vfframework/vfgui/vfguielement.h"

void PlaceholderMenuHandler::OnMenuEvent(VF::BasicEvents::GUIAction&) {}

std::unique_ptr<VF::GUI::Element> PlaceholderMenuHandler::BuildMenu() { return nullptr; }
