#include "toolchain/components/meshcorrectortool/meshcorrectortoolmenuhandler.h"

void MeshCorrectorToolMenuHandler::ResetToolSettings() {}
