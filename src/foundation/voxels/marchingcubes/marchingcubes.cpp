/*
 * Turns classified voxels into welded triangle meshes. MarchClassifiedRaster and MarchLabelRaster
 * check the raster and then march each cube of the range: eight inside tests form a cube index,
 * which EmitCubeTriangles turns into vertices and triangles named by 64-bit edge keys. These go
 * into the RasterResults under a label. Once all rasters of a label are in, MergeRasterResults
 * replaces the keys by vertex indices, and SmoothMeshData can then move the vertices. Nothing is
 * kept between calls: only the keys join the rasters, so all of them must be marched with the same
 * levelSize and with origins in the same level grid.
 */
#include "foundation/voxels/marchingcubes/marchingcubes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <glm/geometric.hpp>
#include <glm/vec4.hpp>

#include "foundation/meshset/meshdata.h"
#include "foundation/voxels/marchingcubes/marchingcubestables.h"
#include "foundation/voxels/marchingcubes/meshcomponents.h"
#include "foundation/voxels/raster/raster.h"
#include "misc/logging.h"

namespace {

// Per edge: its axis (0 x, 1 y, 2 z) and its lower grid point relative to
// the cube.
struct CubeEdge {
  int axis;
  int dx, dy, dz;
};
// The position in this list is the edge number of the case tables, so the order is fixed. Entry 2,
// {1, 1, 0, 0}, runs along y from (1, 0, 0) to (1, 1, 0), that is from corner 3 to corner 2.
constexpr CubeEdge k_edges[12] = {{1, 0, 0, 0}, {0, 0, 1, 0}, {1, 1, 0, 0}, {0, 0, 0, 0},
                                  {1, 0, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1}, {0, 0, 0, 1},
                                  {2, 0, 0, 0}, {2, 0, 1, 0}, {2, 1, 1, 0}, {2, 1, 0, 0}};
// Corner c of cube (x, y, z) is voxel (x + cx, y + cy, z + cz).
constexpr int k_corners[8][3] = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0},
                                 {0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 0, 1}};

// A range whose end lies below its start counts as empty too. Both marchers test this first and
// report success without looking at the raster.
bool IsEmpty(const MarchRange& range) {
  return range.first.x >= range.end.x || range.first.y >= range.end.y || range.first.z >= range.end.z;
}

// The raster's layout, and whether the range's cubes (each reading the
// voxel after it on every axis) stay inside it.
struct Layout {
  std::size_t bytesPerVoxel = 0;
  std::size_t rowPitch = 0;
  std::size_t slicePitch = 0;
};

// Fills `layout` and proves that every later read stays in the buffer; MarchCubes itself checks
// nothing.
bool CheckRaster(const Raster& raster, const MarchRange& range, const char* what, Layout& layout) {
  const glm::ivec3 size = raster.GetSize();
  layout.bytesPerVoxel = raster.GetBytesPerVoxel();
  if (!raster.Valid() || layout.bytesPerVoxel == 0 || size.x <= 0 || size.y <= 0 || size.z <= 0) {
    Print(2, "%s: the raster holds no voxels", what);
    return false;
  }
  // Rows are padded to a multiple of 4 bytes: 5 voxels of 1 byte take (5 + 3) & ~3 = 8 bytes, 3
  // voxels of 2 bytes also take 8.
  layout.rowPitch = (static_cast<std::size_t>(size.x) * layout.bytesPerVoxel + 3) & ~std::size_t{3};
  layout.slicePitch = layout.rowPitch * static_cast<std::size_t>(size.y);
  if (layout.slicePitch * static_cast<std::size_t>(size.z) > raster.GetDataSize()) {
    Print(2, "%s: the raster of %d x %d x %d voxels holds only %zu bytes", what, size.x, size.y, size.z,
          raster.GetDataSize());
    return false;
  }
  // A raster of 64 voxels has 63 cubes along an axis, so `end` may be at most 63: cube 62 already
  // reads voxel 63.
  for (int a = 0; a < 3; ++a) {
    if (range.first[a] < 0 || range.end[a] > size[a] - 1) {
      Print(2, "%s: the cubes [%d, %d) x [%d, %d) x [%d, %d) reach past the raster of %d x %d x %d voxels", what,
            range.first.x, range.end.x, range.first.y, range.end.y, range.first.z, range.end.z, size.x, size.y,
            size.z);
      return false;
    }
  }
  return true;
}

// Marches every cube of the range with `inside(voxel byte pointer)`.
template <typename Inside>
void MarchCubes(const std::uint8_t* data, const Layout& layout, const MarchRange& range, const glm::ivec3& origin,
                const glm::ivec3& levelSize, MarchVertexMap& vertexMap, MarchTriangleList& triangles,
                Inside&& inside) {
  std::size_t cornerOffset[8];
  for (int c = 0; c < 8; ++c) {
    cornerOffset[c] = static_cast<std::size_t>(k_corners[c][0]) * layout.bytesPerVoxel +
                      static_cast<std::size_t>(k_corners[c][1]) * layout.rowPitch +
                      static_cast<std::size_t>(k_corners[c][2]) * layout.slicePitch;
  }
  // Cubes are handed on in level-grid coordinates, so the end they are compared with must be moved
  // by the origin as well.
  const glm::ivec3 globalEnd = origin + range.end;
  for (int z = range.first.z; z < range.end.z; ++z) {
    for (int y = range.first.y; y < range.end.y; ++y) {
      const std::uint8_t* row = data + static_cast<std::size_t>(z) * layout.slicePitch +
                                static_cast<std::size_t>(y) * layout.rowPitch;
      for (int x = range.first.x; x < range.end.x; ++x) {
        const std::uint8_t* voxel = row + static_cast<std::size_t>(x) * layout.bytesPerVoxel;
        int index = 0;
        // Bit c is set when corner c is inside: corners 0 and 3 alone give 1 + 8 = 9. Cubes wholly
        // outside (0) or wholly inside (255) cross no edge and are skipped.
        for (int c = 0; c < 8; ++c) index |= inside(voxel + cornerOffset[c]) ? 1 << c : 0;
        if (k_marchingCubesEdgeTable[index] == 0) continue;
        EmitCubeTriangles(vertexMap, triangles, index, origin + glm::ivec3(x, y, z), levelSize, globalEnd);
      }
    }
  }
}

}  // namespace

glm::vec3 EdgeMidpoint(const glm::ivec3& cube, int edge) {
  if (edge < 0 || edge > 11) return glm::vec3(0.0f);
  return glm::vec3(cube) + glm::vec3(0.5f) + k_cubeEdgeMidpoints[edge];
}

// Cubes that share an edge get the same key, because it is built from the edge's lower grid point
// and not from the cube. Edge 2 of cube (0, 0, 0) and edge 0 of cube (1, 0, 0) both start at (1,
// 0, 0) along y, so both give 3 * 1 + 1 = 4. Keys are unique only while gx < sizeX and gy < sizeY.
std::int64_t EdgeVertexKey(const glm::ivec3& cube, int edge, std::int64_t sizeX, std::int64_t sizeY) {
  if (edge < 0 || edge > 11) return -1;
  const CubeEdge& e = k_edges[edge];
  const std::int64_t gx = cube.x + e.dx;
  const std::int64_t gy = cube.y + e.dy;
  const std::int64_t gz = cube.z + e.dz;
  return 3 * (sizeX * (sizeY * gz + gy) + gx) + e.axis;
}

// Triangles may name edges that another cube owns. That cube sees the same two voxels at the
// edge's ends, finds the edge crossed too and inserts the vertex, so after the whole range every
// key named has its vertex.
void EmitCubeTriangles(MarchVertexMap& vertexMap, MarchTriangleList& triangles, int cubeIndex,
                       const glm::ivec3& cube, const glm::ivec3& levelSize, const glm::ivec3& globalEnd) {
  if (cubeIndex < 0 || cubeIndex > 255) return;
  const std::int32_t crossed = k_marchingCubesEdgeTable[cubeIndex];
  if (crossed == 0) return;
  const bool lastX = cube.x + 1 == globalEnd.x;
  const bool lastY = cube.y + 1 == globalEnd.y;
  const bool lastZ = cube.z + 1 == globalEnd.z;
  // Edges 3, 0 and 8 start at the cube's lower corner. The other nine belong to the next cube
  // along some axis; where the range ends there is no such cube, so the last one takes them over.
  // Without this the triangles on the upper faces would name missing vertices.
  int owned = (1 << 3) | (1 << 0) | (1 << 8);
  if (lastX) owned |= (1 << 2) | (1 << 11);
  if (lastY) owned |= (1 << 1) | (1 << 9);
  if (lastZ) owned |= (1 << 4) | (1 << 7);
  if (lastX && lastY) owned |= 1 << 10;
  if (lastX && lastZ) owned |= 1 << 6;
  if (lastY && lastZ) owned |= 1 << 5;
  const std::int64_t sizeX = levelSize.x;
  const std::int64_t sizeY = levelSize.y;
  const int insert = crossed & owned;
  for (int e = 0; e < 12; ++e) {
    if ((insert >> e) & 1) vertexMap.emplace(EdgeVertexKey(cube, e, sizeX, sizeY), EdgeMidpoint(cube, e));
  }
  const std::int32_t* row = k_marchingCubesTriangleTable[cubeIndex];
  for (int i = 0; i < 15 && row[i] >= 0; i += 3) {
    triangles.push_back({EdgeVertexKey(cube, row[i], sizeX, sizeY), EdgeVertexKey(cube, row[i + 1], sizeX, sizeY),
                         EdgeVertexKey(cube, row[i + 2], sizeX, sizeY)});
  }
}

// The vertices and triangles are gathered in local containers and moved into `results` at the end,
// and only if there are triangles, so a raster without a surface leaves no entry.
bool MarchClassifiedRaster(const Raster& raster, const MarchRange& range, const glm::ivec3& origin,
                           const glm::ivec3& levelSize, RasterResults& results, std::uint32_t channelByteOffset) {
  if (IsEmpty(range)) return true;
  Layout layout;
  if (!CheckRaster(raster, range, "Marching cubes", layout)) return false;
  // The offset is added to the data pointer below; being smaller than a voxel, it keeps the reads
  // inside the last voxel.
  if (channelByteOffset >= layout.bytesPerVoxel) {
    Print(2, "Marching cubes: channel byte %u lies outside the raster's %zu-byte voxels", channelByteOffset,
          layout.bytesPerVoxel);
    return false;
  }
  MarchVertexMap vertexMap;
  MarchTriangleList triangles;
  MarchCubes(raster.GetData() + channelByteOffset, layout, range, origin, levelSize, vertexMap, triangles,
             [](const std::uint8_t* v) { return *v != 0; });
  if (!triangles.empty()) results.Add(1, std::move(vertexMap), std::move(triangles));
  return true;
}

// Marches the whole range once per label, so the time grows with the number of labels. With bit
// flags a voxel can be inside several labels: sample 6 has bits 2 and 4 and so belongs to labels 2
// and 3. Without them it belongs to label 6 alone.
bool MarchLabelRaster(const Raster& raster, const MarchRange& range, const std::vector<std::uint16_t>& labels,
                      const glm::ivec3& origin, const glm::ivec3& levelSize, RasterResults& results,
                      bool bitFlagLabels) {
  if (IsEmpty(range)) return true;
  Layout layout;
  if (!CheckRaster(raster, range, "Marching cubes of labels", layout)) return false;
  if (raster.GetDataType() != Raster::R16) {
    Print(2, "Marching cubes of labels: the raster is not of one 16-bit channel");
    return false;
  }
  for (const std::uint16_t label : labels) {
    std::uint16_t value = label;
    std::uint16_t mask = 0xFFFF;
    if (bitFlagLabels) {
      // Label 0 and labels above 16 have no bit: every voxel counts as
      // inside and nothing is emitted.
      value = label >= 1 && label <= 16 ? static_cast<std::uint16_t>(1u << (label - 1u)) : 0;
      mask = value;
    }
    MarchVertexMap vertexMap;
    MarchTriangleList triangles;
    MarchCubes(raster.GetData(), layout, range, origin, levelSize, vertexMap, triangles,
               [value, mask](const std::uint8_t* v) {
                 std::uint16_t sample;
                 // Copying the bytes reads the sample without assuming that the byte pointer is
                 // aligned for 16 bits.
                 std::memcpy(&sample, v, sizeof sample);
                 return (sample & mask) == value;
               });
    if (!triangles.empty()) results.Add(label, std::move(vertexMap), std::move(triangles));
  }
  return true;
}

// Vertices on the seam between two rasters occur in both maps under one key and become one vertex
// here. A label without results gives a mesh with zero counts, and a failed weld gives a fresh
// empty mesh, not a null pointer.
std::shared_ptr<MeshData> MergeRasterResults(const RasterResults& results, bool components, std::uint16_t label) {
  auto mesh = std::make_shared<MeshData>();
  MarchVertexMap merged;
  for (const MarchVertexMap& map : results.GetVertexMaps(label)) {
    // A repeated key names the same grid edge and so the same midpoint; overwriting it changes
    // nothing.
    for (const auto& [key, position] : map) merged[key] = position;
  }
  std::vector<std::int64_t> keys;
  keys.reserve(merged.size());
  mesh->vertexCount = merged.size();
  mesh->vertices.reserve(merged.size());
  for (const auto& [key, position] : merged) {
    // The place of a key in `keys` is its vertex's index in the mesh, so both are filled in the
    // same pass. The binary search below relies on the map being walked in ascending key order.
    keys.push_back(key);
    mesh->vertices.emplace_back(position, 0.0f);
  }
  std::uint64_t triangles = 0;
  for (const MarchTriangleList& list : results.GetTriangleLists(label)) triangles += list.size();
  mesh->triangleCount = triangles;
  mesh->indices = std::make_unique<std::uint64_t[]>(3 * triangles);
  std::uint64_t i = 0;
  for (const MarchTriangleList& list : results.GetTriangleLists(label)) {
    for (const auto& triangle : list) {
      for (const std::int64_t key : triangle) {
        // With keys {4, 10, 25} the triangle (10, 25, 4) becomes the indices (1, 2, 0).
        const auto found = std::lower_bound(keys.begin(), keys.end(), key);
        if (found == keys.end() || *found != key) {
          Print(2, "Welding the marched rasters of label %u: a triangle names vertex key %lld that no raster holds",
                static_cast<unsigned>(label), static_cast<long long>(key));
          return std::make_shared<MeshData>();
        }
        mesh->indices[i++] = static_cast<std::uint64_t>(found - keys.begin());
      }
    }
  }
  if (components) LabelMeshComponents(*mesh);
  return mesh;
}

// A corner number past the vertices gets no list of its own but still appears in the lists of its
// partners, so a caller must check the indices before using the entries as subscripts, as
// SmoothMeshData does. Without an index array every list is empty.
std::vector<std::vector<std::uint64_t>> BuildVertexNeighbours(const MeshData& mesh) {
  const std::uint64_t n = std::min<std::uint64_t>(mesh.vertexCount, mesh.vertices.size());
  std::vector<std::vector<std::uint64_t>> neighbours(n);
  const auto add = [&](std::uint64_t v, std::uint64_t a, std::uint64_t b) {
    if (v >= n) return;
    neighbours[v].push_back(a);
    neighbours[v].push_back(b);
  };
  for (std::uint64_t t = 0; t < mesh.triangleCount && mesh.indices; ++t) {
    const std::uint64_t a = mesh.indices[3 * t];
    const std::uint64_t b = mesh.indices[3 * t + 1];
    const std::uint64_t c = mesh.indices[3 * t + 2];
    add(a, b, c);
    add(b, a, c);
    add(c, a, b);
  }
  // An edge shared by two triangles enters its neighbour twice: (0, 1, 2) and (0, 2, 3) give
  // vertex 0 the list 1, 2, 2, 3. Duplicates would weigh double in the smoothing mean.
  for (auto& set : neighbours) {
    std::sort(set.begin(), set.end());
    set.erase(std::unique(set.begin(), set.end()), set.end());
  }
  return neighbours;
}

// All checks come before the first write, so a refused mesh is unchanged. The triangles stay as
// they are, which lets one neighbour list serve all iterations.
bool SmoothMeshData(MeshData& mesh, std::uint32_t iterations) {
  if (iterations == 0) return true;
  const std::uint64_t n = std::min<std::uint64_t>(mesh.vertexCount, mesh.vertices.size());
  if (mesh.triangleCount > 0 && !mesh.indices) {
    Print(2, "Smoothing a mesh: it has %llu triangles but no index array",
          static_cast<unsigned long long>(mesh.triangleCount));
    return false;
  }
  for (std::uint64_t i = 0; i < 3 * mesh.triangleCount; ++i) {
    if (mesh.indices[i] >= n) {
      Print(2, "Smoothing a mesh: triangle %llu names vertex %llu of %llu", static_cast<unsigned long long>(i / 3),
            static_cast<unsigned long long>(mesh.indices[i]), static_cast<unsigned long long>(n));
      return false;
    }
  }
  const auto neighbours = BuildVertexNeighbours(mesh);
  // Two buffers keep each iteration apart from the last; updating in place would make the result
  // depend on the vertex order.
  std::vector<glm::vec4> current(mesh.vertices.begin(), mesh.vertices.begin() + static_cast<std::ptrdiff_t>(n));
  std::vector<glm::vec4> next(n);
  for (std::uint32_t k = 0; k < iterations; ++k) {
    for (std::uint64_t i = 0; i < n; ++i) {
      glm::vec4 sum = current[i];
      for (const std::uint64_t j : neighbours[i]) sum += current[j];
      // The vertex counts itself: x = 0 with neighbours at 3 and 6 moves to 9 / 3 = 3. A vertex
      // without neighbours is divided by 1 and stays put.
      next[i] = sum * (1.0f / static_cast<float>(neighbours[i].size() + 1));
    }
    current.swap(next);
  }
  std::copy(current.begin(), current.end(), mesh.vertices.begin());
  return true;
}

// The table is indexed by the same corner bits as in MarchCubes. For unit voxels entry 1, one
// corner inside, is a triangle with sides of about 0.707 and an area of about 0.217.
std::array<double, 256> BuildCubeAreaTable(const glm::vec3& voxelSize) {
  std::array<double, 256> table{};
  for (int index = 0; index < 256; ++index) {
    const std::int32_t* row = k_marchingCubesTriangleTable[index];
    double area = 0.0;
    for (int i = 0; i < 15 && row[i] >= 0; i += 3) {
      const glm::vec3 a = k_cubeEdgeMidpoints[row[i]];
      // Each axis is scaled before the cross product, since voxels with unequal sides have no
      // single factor that could correct the area afterwards.
      const glm::vec3 u = (k_cubeEdgeMidpoints[row[i + 1]] - a) * voxelSize;
      const glm::vec3 v = (k_cubeEdgeMidpoints[row[i + 2]] - a) * voxelSize;
      area += static_cast<double>(0.5f * glm::length(glm::cross(u, v)));
    }
    table[static_cast<std::size_t>(index)] = area;
  }
  return table;
}
