#pragma once
// The annotation palette: 24 distinguishable colours by number, shared by
// the annotation tools, the mesh colours and the plots.
#include <glm/vec3.hpp>

#include "misc/vfexport.h"

// Entry `index` modulo 24 as (red, green, blue), each 0 to 255 (not scaled
// to 0 to 1). The index is taken as an unsigned 64-bit number, so -1
// selects entry 15.
VOXMIRA_API glm::vec3 GetVec3Color(int index);
