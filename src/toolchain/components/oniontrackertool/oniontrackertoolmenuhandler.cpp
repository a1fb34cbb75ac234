#include "toolchain/components/oniontrackertool/oniontrackertoolmenuhandler.h"

void OnionTrackerToolMenuHandler::Update(float) {}
