#include "toolchain/components/exercisecreatortool/exercisecreatortoolmenuhandler.h"

void ExerciseCreatorToolMenuHandler::Update(float) {}
