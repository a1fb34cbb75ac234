#pragma once
// Unnormalised vertex normals of an indexed triangle list: each triangle
// (i0, i1, i2) adds (p1 - p0) x (p2 - p0), twice its area along its normal,
// to its three corners. Positions and normals are packed x, y, z floats of
// vertexCount vertices; the caller guarantees every index is below it.
#include <cstdint>

#include "misc/vfexport.h"

VOXMIRA_API void ComputeVertexNormals(const float* positions, float* normals, const std::uint16_t* indices,
                                      std::int32_t triangleCount, std::int32_t vertexCount);
VOXMIRA_API void ComputeVertexNormals(const float* positions, float* normals, const std::uint32_t* indices,
                                      std::int32_t triangleCount, std::int32_t vertexCount);
