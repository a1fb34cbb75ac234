#pragma once
// The stored forms of a surface: its geometry record (a file of the
// project's meshes folder, an entry of its ".meshz" archive, or the value
// of a "meshes::<name>" record in older projects) and its material list
// (the ".mtl" file beside the record file, or "meshMaterials::<name>").
//
// Geometry record, little-endian, in stored order:
//   int32 n, n bytes: the interleaved vertex array as one LZ4 block
//   int32 vertex bytes (vertex count x stride x 4)
//   int32 stride: 4-byte words per vertex, 4 to 7
//   int32 m, m bytes: the index array as one LZ4 block
//   int32 index bytes (index count x index width)
//   int32 index width: 2 or 4; -1 in the empty record (nothing found)
//   6 x float: bounding box minimum x, y, z, maximum x, y, z
// Material list:
//   int32 texture data type, 3 x int32 texture size
//   int32 n, n bytes: texture data (empty: the list is empty)
//   int32 m, then m x (3 x float) colours
//
// Records come from other people's projects: reading bounds every block by
// the bytes the stream still holds before anything is allocated, and
// decoding checks every field before it trusts it.
#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "misc/vfexport.h"
#include "vfframework/vfserialisation.h"

struct VOXMIRA_API MeshFileRecord {
  std::vector<std::uint8_t> vertexData;
  std::int32_t vertexBytes = 0;
  std::int32_t stride = 0;
  std::vector<std::uint8_t> indexData;
  std::int32_t indexBytes = 0;
  std::int32_t indexWidth = -1;
  glm::vec3 boxMin{0.0f};
  glm::vec3 boxMax{0.0f};

  // False for the empty record that stands for a surface not found.
  bool HasGeometry() const { return indexWidth != -1; }
};

struct VOXMIRA_API MeshMaterialList {
  std::int32_t textureType = 0;
  std::int32_t textureSize[3] = {0, 0, 0};
  std::vector<std::uint8_t> textureData;
  std::vector<glm::vec3> colours;

  bool IsEmpty() const { return textureData.empty(); }
};

// A record's arrays as the surface holds them in memory.
struct VOXMIRA_API MeshGeometry {
  int stride = 0;
  std::vector<float> vertices;         // vertex count x stride words
  std::vector<std::uint32_t> indices;  // three per triangle
  std::size_t VertexCount() const { return stride > 0 ? vertices.size() / static_cast<std::size_t>(stride) : 0; }
  std::size_t TriangleCount() const { return indices.size() / 3; }
};

// Unpacks a record with geometry. False, with `problem` saying which field
// is wrong, for strides outside 4 to 7, index widths other than 2 or 4,
// sizes that are negative, not whole vertices or triangles, or beyond what
// the compressed block can expand to, blocks that LZ4's safe decoder does
// not turn into exactly the stated size, and indices past the last vertex.
VOXMIRA_API bool DecodeMeshGeometry(const MeshFileRecord& record, MeshGeometry& geometry, std::string& problem);

// Packs arrays into a record: LZ4 high compression at level 9, 16-bit
// indices when there are at most 65,535 vertices. The bounding box is the
// caller's.
VOXMIRA_API MeshFileRecord EncodeMeshGeometry(const MeshGeometry& geometry);

namespace VFSerialisation {

template <>
struct Codec<MeshFileRecord> {
  static constexpr std::size_t k_minEncodedSize = 7 * 4 + 6 * 4;
  VOXMIRA_API static void Write(WriteContext& context, const MeshFileRecord& value);
  VOXMIRA_API static void Read(const VF::FileHandle& file, MeshFileRecord& value);
};

template <>
struct Codec<MeshMaterialList> {
  static constexpr std::size_t k_minEncodedSize = 6 * 4;
  VOXMIRA_API static void Write(WriteContext& context, const MeshMaterialList& value);
  VOXMIRA_API static void Read(const VF::FileHandle& file, MeshMaterialList& value);
};

}  // namespace VFSerialisation
