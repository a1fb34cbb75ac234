#include "toolchain/components/raycastertool/raycastertoolmenuhandler.h"

void RayCasterToolMenuHandler::Update(float) {}
