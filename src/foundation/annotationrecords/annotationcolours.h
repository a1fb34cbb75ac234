#pragma once
// The named colours that counting points and point traces share: ids 0 to
// 6 are the seven colours, 7 the tools' eraser (black); every other id is
// "Error" in black.
#include <string_view>

#include <glm/vec3.hpp>

#include "misc/vfexport.h"

namespace AnnotationColours {

inline constexpr int k_colourCount = 7;
inline constexpr int k_eraserId = 7;

VOXMIRA_API glm::ivec3 ByID(int id);
VOXMIRA_API const char* NameByID(int id);
// The id of exactly one of the eight names (case-sensitive); -1 otherwise.
VOXMIRA_API int IDByName(std::string_view name);

}  // namespace AnnotationColours
