#include "toolchain/components/swctool/swctoolmenuhandler.h"

#include "configsettings/configmanager.h"

void SWCToolMenuHandler::Update(float) {}

void SWCToolMenuHandler::ResetToolSettings() {
  // Each setter saves before the next one runs.
  for (const char* name : {"assistedTracingCh.L", "assistedTracingCh.R"}) ConfigManager::SetIntVariable(name, 0);
}
