#pragma once
// The classic marching-cubes case tables and the unit cube's edge midpoints
// in the corner layout the marcher uses (corner 1 is +y, corner 3 is +x).
#include <cstdint>

#include <glm/vec3.hpp>

#include "misc/vfexport.h"

// Bit e set when edge e crosses the surface.
VOXMIRA_API extern const std::int32_t k_marchingCubesEdgeTable[256];
// Up to five triangles as edge numbers, then -1.
VOXMIRA_API extern const std::int32_t k_marchingCubesTriangleTable[256][16];
VOXMIRA_API extern const glm::vec3 k_cubeEdgeMidpoints[12];
