#include "toolchain/components/transformationtool/transformationtoolmenuhandler.h"

TransformationToolMenuHandler::TransformationToolMenuHandler(Tool* owner) : PlaceholderMenuHandler(owner) {
  s_firstSelectedPoint = -1;
  s_secondSelectedPoint = -1;
}

void TransformationToolMenuHandler::Update(float) {}

void TransformationToolMenuHandler::ResetToolSettings() {
  s_firstSelectedPoint = -1;
  s_secondSelectedPoint = -1;
}
