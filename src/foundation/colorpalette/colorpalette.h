#pragma once
// Distinguishable colours by number: a fixed palette of 24 colours, indexed
// modulo its length, with components on the 0 to 255 scale.
#include <glm/vec3.hpp>

#include "vfframework/vfexport.h"

// A negative index wraps through its 64-bit two's-complement value.
VOXMIRA_API glm::vec3 GetVec3Color(int index);
