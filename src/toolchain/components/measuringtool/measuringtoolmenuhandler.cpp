#include "toolchain/components/measuringtool/measuringtoolmenuhandler.h"

void MeasuringToolMenuHandler::Update(float) {}
