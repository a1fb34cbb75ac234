// The scale bar: a three-axis gauge the user places beside the data, whose
// x axis shows a round length in the project's unit.
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "interactiveobject/interactivecuboiddualtransformation.h"

void MeasuringToolManager::InitScaleBar() {}

void MeasuringToolManager::UpdateScaleBar() {}

void MeasuringToolManager::DrawScaleBar(GeometryRenderer& /*renderer*/) {}
