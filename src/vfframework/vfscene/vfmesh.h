#pragma once
// A drawable triangle mesh: the CPU copy of one interleaved vertex array and
// one index array (16- or 32-bit) until they are uploaded, where each vertex
// attribute sits inside a vertex, and the GPU copy in a VertexBuffer. Every
// draw is one instanced draw; the per-instance model matrices and colours
// are borrowed from the caller and reach the shaders through buffer
// textures. Held through std::shared_ptr by the render proxies that share
// it. Frame thread only.
//
// Meshes come from other people's files, so Upload checks that every index
// names a vertex and that every attribute lies inside the vertex stride. The
// data is uploaded either way, but a mesh that fails the check is never
// drawn: OpenGL leaves reads outside the buffers undefined.
#include <cstdint>
#include <memory>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "misc/vfexport.h"
#include "vfframework/vfscene/vfvertexbuffer.h"

namespace VF {

class MeshCollider;
class Shader;

class VOXMIRA_API Mesh {
 public:
  // In the order in which Draw binds them.
  enum class Attribute : int { Position, Normal, Color, Uv, Uv2, Alpha, Count };

  // Index arrays of this many entries or fewer are stored as 16-bit values
  // in serialised meshes; longer ones as 32-bit values.
  static constexpr int k_maxShortIndexCount = 65535;
  static bool UsesShortIndices(std::int64_t indexCount) { return indexCount <= k_maxShortIndexCount; }

  Mesh();
  // Virtual so that a mesh type built on this one is destroyed whole through
  // any pointer to it.
  virtual ~Mesh();
  Mesh(const Mesh&) = delete;
  Mesh& operator=(const Mesh&) = delete;

  // The shader must be current and its uniforms set.
  virtual void Draw(Shader* shader);
  virtual void SetModelMatrices(const glm::mat4* matrices) { m_modelMatrices = matrices; }
  virtual void SetColors(const glm::vec4* colors) { m_colors = colors; }
  virtual void SetInstanceCount(int count) { m_instanceCount = count; }
  // Makes fresh GL objects and uploads the CPU copies; with release the
  // copies are dropped afterwards. The second flag is not used by this mesh.
  virtual void Upload(bool release, bool flag);
  virtual void UploadModelMatrices();
  virtual void UploadColors();
  // The owned collider, or null.
  virtual MeshCollider* GetCollider() { return m_collider.get(); }

  void SetCollider(std::unique_ptr<MeshCollider> collider);

  // Byte offset of an attribute inside a vertex, -1 when absent.
  void SetAttributeOffset(Attribute attribute, int offset);
  int GetAttributeOffset(Attribute attribute) const;

  // Replace the CPU vertex array (count x stride bytes, zero-filled for the
  // caller to fill) and return it; null, with nothing changed, for a
  // negative count or stride.
  std::uint8_t* AllocateVertices(int count, int stride);
  // Replace the CPU index array (and drop the one of the other width); null,
  // with nothing changed, for a negative count.
  std::uint16_t* AllocateShortIndices(int count);
  std::uint32_t* AllocateIntIndices(int count);

  const std::uint8_t* GetRawVertices() const { return m_rawVertices.get(); }
  const std::uint16_t* GetRawShortIndices() const { return m_rawShortIndices.get(); }
  const std::uint32_t* GetRawIntIndices() const { return m_rawIntIndices.get(); }
  int GetVertexCount() const { return m_verticesCount; }
  int GetIndexCount() const { return m_indexCount; }
  int GetStride() const { return m_stride; }
  int GetInstanceCount() const { return m_instanceCount; }
  // False until an upload has passed the index and layout checks.
  bool IsDrawable() const { return m_drawable; }
  VertexBuffer& GetVertexBuffer() { return m_vertexBuffer; }

 private:
  // True when every index names one of the vertices; each bad index is
  // logged at `level` with the given source line.
  template <typename Index>
  bool CheckIndices(const Index* indices, int level, int line) const;
  bool CheckLayout() const;

  std::unique_ptr<MeshCollider> m_collider;
  VertexBuffer m_vertexBuffer;
  std::unique_ptr<std::uint32_t[]> m_rawIntIndices;
  std::unique_ptr<std::uint16_t[]> m_rawShortIndices;
  const glm::mat4* m_modelMatrices = nullptr;
  const glm::vec4* m_colors = nullptr;
  std::unique_ptr<std::uint8_t[]> m_rawVertices;
  std::int32_t m_verticesCount = 0;
  std::int32_t m_indexCount = 0;
  std::int32_t m_instanceCount = 1;
  std::int32_t m_stride = 0;
  std::int32_t m_offsets[static_cast<int>(Attribute::Count)] = {-1, -1, -1, -1, -1, -1};
  bool m_drawable = false;
};

}  // namespace VF
