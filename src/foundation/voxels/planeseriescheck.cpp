#include "foundation/voxels/planeseriescheck.h"

namespace PlaneSeries {

std::string Mismatch(std::initializer_list<Property> properties) {
  std::string text;
  for (const Property& property : properties) {
    if (property.first == property.other) continue;
    if (!text.empty()) text += ", ";
    text += std::string(property.name) + " " + std::to_string(property.other) + " instead of " +
            std::to_string(property.first);
  }
  return text;
}

}  // namespace PlaneSeries
