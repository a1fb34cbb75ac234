#pragma once
// Marching cubes over the classified rasters of mesh creation: vertices on
// the midpoints of crossed cube edges, keyed by their edge in the whole level
// grid so that the rasters' results weld without any geometric search; the
// welding into one mesh, vertex smoothing and the per-configuration surface
// areas that the mask statistics use.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/voxels/marchingcubes/rasterresults.h"
#include "misc/vfexport.h"

class Raster;
struct MeshData;

// The cubes [first, end) of a raster, in its local voxel coordinates.
struct MarchRange {
  glm::ivec3 first{0};
  glm::ivec3 end{0};
};

// The midpoint of a cube's edge (0..11): level-grid voxel indices plus 0.5
// at voxel centres.
VOXMIRA_API glm::vec3 EdgeMidpoint(const glm::ivec3& cube, int edge);
// 3 x (X x (Y x gz + gy) + gx) + axis of the edge's lower grid point; the
// same edge has the same key in every raster. -1 for another edge number.
VOXMIRA_API std::int64_t EdgeVertexKey(const glm::ivec3& cube, int edge, std::int64_t sizeX, std::int64_t sizeY);

// One cube: inserts the crossed edges it owns (its lower corner's three, and
// the upper faces' edges when it is the last cube of the range) and appends
// its triangles as keys.
VOXMIRA_API void EmitCubeTriangles(MarchVertexMap& vertexMap, MarchTriangleList& triangles, int cubeIndex,
                                   const glm::ivec3& cube, const glm::ivec3& levelSize, const glm::ivec3& globalEnd);

// A voxel is inside when its byte at the channel offset is non-zero; the
// triangles go to label 1. A range reaching past the raster less one voxel
// (a cube reads the voxel after it) is refused with one line, and so is a
// channel offset outside the voxel; false then, nothing added.
VOXMIRA_API bool MarchClassifiedRaster(const Raster& raster, const MarchRange& range, const glm::ivec3& origin,
                                       const glm::ivec3& levelSize, RasterResults& results,
                                       std::uint32_t channelByteOffset);
// One 16-bit channel; per label in order, inside when (value & mask) ==
// value, with value = label and mask 0xFFFF, or with bit flags value = mask
// = 1 << (label - 1) as 16 bits (0 above 16).
VOXMIRA_API bool MarchLabelRaster(const Raster& raster, const MarchRange& range,
                                  const std::vector<std::uint16_t>& labels, const glm::ivec3& origin,
                                  const glm::ivec3& levelSize, RasterResults& results, bool bitFlagLabels);

// Welds the results of one label: vertices numbered in key order, triangles
// in the order their rasters were added; with components the vertices are
// joined and labelled.
VOXMIRA_API std::shared_ptr<MeshData> MergeRasterResults(const RasterResults& results, bool components,
                                                         std::uint16_t label);

// Per vertex, its neighbours through the triangles, ascending, each once.
VOXMIRA_API std::vector<std::vector<std::uint64_t>> BuildVertexNeighbours(const MeshData& mesh);
// n times every vertex moves to the mean of itself and its neighbours (all
// four words), reading only the previous iteration. A mesh whose triangles
// name vertices it does not hold is refused with one line (false).
VOXMIRA_API bool SmoothMeshData(MeshData& mesh, std::uint32_t iterations);

// The marching-cubes surface area of each cube configuration for a voxel
// size: single-precision triangles summed in double.
VOXMIRA_API std::array<double, 256> BuildCubeAreaTable(const glm::vec3& voxelSize);
