#include "toolchain/components/meshselectortool/meshselectortoolmenuhandler.h"

void MeshSelectorToolMenuHandler::Update(float) {}
