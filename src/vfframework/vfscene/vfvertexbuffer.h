#pragma once
// The OpenGL buffers behind one piece of indexed triangle geometry: an
// interleaved vertex buffer, an index buffer, and two buffer textures that
// carry per-instance data to the shaders (one RGBA32F texel of colour per
// instance, four RGBA32F texels of column-major model matrix per instance).
// A value member of its owner, never copied; the owner calls Release, since
// the context may be gone by the time the owner itself is destroyed. All of
// it runs on the thread that owns the GL context.
#include <cstdint>

#include "misc/vfexport.h"

namespace VF {

class VOXMIRA_API VertexBuffer {
 public:
  static constexpr std::int32_t k_unsignedShort = 0x1403;  // GL_UNSIGNED_SHORT
  static constexpr std::int32_t k_unsignedInt = 0x1405;    // GL_UNSIGNED_INT
  static constexpr int k_colorBytes = 16;
  static constexpr int k_matrixBytes = 64;

  VertexBuffer() = default;
  VertexBuffer(const VertexBuffer&) = delete;
  VertexBuffer& operator=(const VertexBuffer&) = delete;

  // Drops any buffers held, then makes fresh vertex, index and instance
  // buffer names.
  void Reset();
  void CreateInstanceTextures();
  // Deletes all six GL objects; does nothing before Reset or without a
  // loaded GL.
  void Release();

  // An index size other than 2 or 4 keeps the previous index type (on a
  // fresh buffer: none, so the index buffer gets 0 bytes). The arrays must
  // hold vertexCount x stride and indexCount x index-size bytes.
  void SetData(const void* vertices, int vertexCount, int stride, const void* indices, int indexCount,
               int indexSize);

  void Bind() const;
  void UnbindAll() const;
  void BindInstanceColorBuffer() const;
  void BindInstanceMatrixBuffer() const;
  void UnbindTextureBuffer() const;

  // The colour texture stays bound on texture unit 0, the matrix texture on
  // unit 1. The arrays must hold `count` entries.
  void UploadInstanceColors(const float* colors, int count);
  // Also makes `count` the instance count.
  void UploadInstanceMatrices(const float* matrices, int count);
  void SetInstanceCount(int count) { m_instanceCount = count; }

  // 2 or 4 bytes, or 0 while no index type is set.
  int GetIndexSize() const;

  // Both expect the buffers bound and the attribute arrays set up.
  void DrawTriangles();
  void DrawInstanced();

  // Copy the first count indices (count x floatsPerVertex floats) back from
  // the GPU.
  void ReadIndices(void* destination, int count) const;
  void ReadVertices(void* destination, int count, int floatsPerVertex) const;

  std::int32_t GetVertexCount() const { return m_vertexCount; }
  std::int32_t GetIndexCount() const { return m_indexCount; }
  std::int32_t GetInstanceCount() const { return m_instanceCount; }
  std::int32_t GetStride() const { return m_stride; }
  std::int32_t GetIndexType() const { return m_indexType; }
  std::uint32_t GetVertexBufferId() const { return m_buffers[0]; }
  std::uint32_t GetIndexBufferId() const { return m_buffers[1]; }
  std::uint32_t GetInstanceColorBufferId() const { return m_instanceBuffers[0]; }
  std::uint32_t GetInstanceMatrixBufferId() const { return m_instanceBuffers[1]; }
  std::uint32_t GetInstanceColorTextureId() const { return m_instanceTextures[0]; }
  std::uint32_t GetInstanceMatrixTextureId() const { return m_instanceTextures[1]; }

 private:
  std::int32_t m_vertexCount = -1;
  std::int32_t m_indexCount = -1;
  std::int32_t m_instanceCount = 1;
  std::int32_t m_stride = -1;
  std::int32_t m_indexType = -1;
  // Vertex and index buffer, made and deleted together.
  std::uint32_t m_buffers[2] = {0, 0};
  // Colour and matrix backing stores, made and deleted together.
  std::uint32_t m_instanceBuffers[2] = {0, 0};
  // Colour and matrix buffer textures.
  std::uint32_t m_instanceTextures[2] = {0, 0};
};

}  // namespace VF
