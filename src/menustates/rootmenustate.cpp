/*
 * Calls ResetPosition on the machine's virtual display when the state closes, unless demoMode is
 * set or the machine or display is null.
 */
#include "menustates/rootmenustate.h"

#include "configsettings/configmanager.h"
#include "menustates/menustatemachine.h"
#include "virtualdisplay/virtualdisplay.h"

RootMenuState::~RootMenuState() = default;

void RootMenuState::Close() {
  if (ConfigManager::GetBoolVariable("demoMode")) return;
  if (m_machine != nullptr && m_machine->GetVirtualDisplay() != nullptr)
    m_machine->GetVirtualDisplay()->ResetPosition(false, false);
}
