// The measurements' per-frame update and drawing.
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "misc/coretrace.h"

void MeasuringToolManager::Update(GeometryRenderer& /*renderer*/, BaseProject* /*project*/,
                                  LabelTextureFactory* /*textures*/) {
  ShellTrace::Add("MeasuringToolManager::Update");
}

void MeasuringToolManager::DrawTwoToneLine(GeometryRenderer& /*renderer*/, UserGeometrySync& /*sync*/,
                                           const glm::vec3& /*a*/, const glm::vec3& /*b*/, float /*dashLength*/,
                                           float /*width*/, const glm::ivec4& /*color*/) {}
