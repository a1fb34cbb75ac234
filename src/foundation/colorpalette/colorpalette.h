#pragma once
// The annotation palette: 24 distinguishable colours by number, shared by
// the annotation tools, the mesh colours and the plots, plus a longer list
// of contrasting colours handed out one after another.
#include <cstdint>
#include <string>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "misc/vfexport.h"

// The 24 palette colours as component tables, each value 0 to 255; entry n
// of the three together is colour n. Plain arrays so that the host's
// bindings can read them directly.
VOXMIRA_API extern const std::int32_t k_red[24];
VOXMIRA_API extern const std::int32_t k_green[24];
VOXMIRA_API extern const std::int32_t k_blue[24];

// 253 distinct opaque colours as 0xAARRGGBB (alpha 255 in the top byte).
VOXMIRA_API extern const std::uint32_t k_hexcolors[253];

// Every indexed form below takes entry `index` modulo 24, the index read as
// an unsigned 64-bit number, so -1 selects entry 15.

// (red, green, blue), each 0 to 255 (not scaled to 0 to 1).
VOXMIRA_API glm::vec3 GetVec3Color(int index);
// (red, green, blue, 255.0): the alpha is on the same 0 to 255 scale.
VOXMIRA_API glm::vec4 GetVec4Color(int index);
VOXMIRA_API glm::ivec3 GetiVec3Color(int index);
VOXMIRA_API glm::ivec4 GetiVec4Color(int index);
// Eight lower-case hex digits "rrggbbff".
VOXMIRA_API std::string GetHexString(int index);

// The next colour of k_hexcolors: the position advances before it is read,
// so the first call gives the second entry and white comes back on the
// 253rd. One position for the whole process.
VOXMIRA_API std::uint32_t GetHexColor();

// Logs the first n palette entries (wrapping past 24) as one information
// line of GLSL-style "vec4(r, g, b, 0.0), " constructors scaled to 0 to 1;
// n of 0 or less logs an empty line.
VOXMIRA_API void PrintFirstN(int n);
