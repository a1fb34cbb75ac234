#pragma once
// The named colours of onion tracking series: seven colours by index, the
// eraser (index 7) and "Unknown" (index 8), which every failed lookup
// answers. The tables are fixed; the tracker tool offers them as its colour
// choice and the CSV files name series colours by them.
#include <string>

#include <glm/vec3.hpp>

#include "misc/vfexport.h"

inline constexpr int k_onionEraserIndex = 7;
inline constexpr int k_onionUnknownIndex = 8;

// The index whose name is exactly `name` (case-sensitive); 8 when none is.
VOXMIRA_API int GetOnionColorByName(std::string name);
// The index whose colour is `color`; 8 when none is.
VOXMIRA_API int GetOnionColorByValue(glm::ivec3 color);
// The name of the index; empty for an index outside 0 to 8.
VOXMIRA_API std::string GetOnionColorName(int index);
// The colour of the index; (0, 0, 0) for 7, 8 and every other index
// without one.
VOXMIRA_API glm::ivec3 GetOnionColorValue(int index);
// The radius of a drawn tracking point before "radiusMultiplier".
VOXMIRA_API float GetOnionPointRadius();
