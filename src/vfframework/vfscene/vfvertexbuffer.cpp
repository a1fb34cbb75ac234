/*
 * Holds the GL buffers of one mesh and draws from them: vertices and indices, plus per-instance
 * colours and matrices that shaders read through buffer textures. Reset must create the buffer
 * names before SetData fills them, and CreateInstanceTextures must run before instance data is
 * uploaded. SetData leaves its buffers unbound, so Bind comes before a draw. The index type and
 * counts stored by the uploads decide what the draw calls cover.
 */
#include "vfframework/vfscene/vfvertexbuffer.h"

#include "vfframework/renderstats.h"
#include "vfframework/vfopengl.h"

namespace VF {

namespace {

// Counts come from callers as signed 32-bit values; a negative count means
// nothing to transfer, and the product is taken in 64 bits so that it
// cannot wrap.
GLsizeiptr ByteCount(std::int64_t count, std::int64_t unitBytes) {
  if (count <= 0 || unitBytes <= 0) return 0;
  // 70000 units of 40000 bytes give 2800000000, more than a signed 32-bit value holds.
  return static_cast<GLsizeiptr>(count * unitBytes);
}

void UploadInstanceTexture(GLenum unit, GLuint texture, GLuint buffer, const void* data, GLsizeiptr bytes) {
  // The unit is chosen first because glBindTexture acts on the active one. The texture stays bound
  // there for the draw; only the buffer binding is undone at the end.
  glActiveTexture(unit);
  glBindTexture(GL_TEXTURE_BUFFER, texture);
  glBindBuffer(GL_TEXTURE_BUFFER, buffer);
  glBufferData(GL_TEXTURE_BUFFER, bytes, data, GL_DYNAMIC_DRAW);
  // Makes the buffer's contents readable as texels of four floats, 16 bytes each.
  glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, buffer);
  glBindBuffer(GL_TEXTURE_BUFFER, 0);
}

}  // namespace

void VertexBuffer::Reset() {
  // Frees the names of an earlier Reset before they are overwritten. This deletes the instance
  // textures too, so CreateInstanceTextures has to follow again.
  Release();
  glGenBuffers(2, m_buffers);
  glGenBuffers(2, m_instanceBuffers);
}

void VertexBuffer::CreateInstanceTextures() { glGenTextures(2, m_instanceTextures); }

void VertexBuffer::Release() {
  // The function pointer is null while the GL entry points are not loaded. A zero first name means
  // that Reset has not run since the last Release, which makes a second call harmless.
  if (glDeleteBuffers == nullptr || m_buffers[0] == 0) return;
  glDeleteBuffers(2, m_buffers);
  glDeleteBuffers(2, m_instanceBuffers);
  glDeleteTextures(2, m_instanceTextures);
  m_buffers[0] = m_buffers[1] = 0;
  m_instanceBuffers[0] = m_instanceBuffers[1] = 0;
  m_instanceTextures[0] = m_instanceTextures[1] = 0;
}

void VertexBuffer::SetData(const void* vertices, int vertexCount, int stride, const void* indices, int indexCount,
                           int indexSize) {
  // The type is set before GetIndexSize is used for the upload below; a size other than 2 or 4
  // keeps the previous type.
  if (indexSize == 2) m_indexType = GL_UNSIGNED_SHORT;
  if (indexSize == 4) m_indexType = GL_UNSIGNED_INT;
  m_stride = stride;
  m_vertexCount = vertexCount;
  glBindBuffer(GL_ARRAY_BUFFER, m_buffers[0]);
  glBufferData(GL_ARRAY_BUFFER, ByteCount(vertexCount, stride), vertices, GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  m_indexCount = indexCount;
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_buffers[1]);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, ByteCount(indexCount, GetIndexSize()), indices, GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void VertexBuffer::Bind() const {
  glBindBuffer(GL_ARRAY_BUFFER, m_buffers[0]);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_buffers[1]);
}

void VertexBuffer::UnbindAll() const {
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void VertexBuffer::BindInstanceColorBuffer() const { glBindBuffer(GL_TEXTURE_BUFFER, m_instanceBuffers[0]); }

void VertexBuffer::BindInstanceMatrixBuffer() const { glBindBuffer(GL_TEXTURE_BUFFER, m_instanceBuffers[1]); }

void VertexBuffer::UnbindTextureBuffer() const { glBindBuffer(GL_TEXTURE_BUFFER, 0); }

void VertexBuffer::UploadInstanceColors(const float* colors, int count) {
  UploadInstanceTexture(GL_TEXTURE0, m_instanceTextures[0], m_instanceBuffers[0], colors,
                        ByteCount(count, k_colorBytes));
}

void VertexBuffer::UploadInstanceMatrices(const float* matrices, int count) {
  // This count drives DrawInstanced; uploading colours does not change it.
  m_instanceCount = count;
  UploadInstanceTexture(GL_TEXTURE1, m_instanceTextures[1], m_instanceBuffers[1], matrices,
                        ByteCount(count, k_matrixBytes));
}

int VertexBuffer::GetIndexSize() const {
  if (m_indexType == GL_UNSIGNED_SHORT) return 2;
  if (m_indexType == GL_UNSIGNED_INT) return 4;
  // With no known index type the size is 0, which ByteCount turns into an empty transfer.
  return 0;
}

void VertexBuffer::DrawTriangles() {
  // The null pointer means offset 0 in the bound index buffer, hence the need for Bind.
  glDrawElements(GL_TRIANGLES, m_indexCount, static_cast<GLenum>(m_indexType), nullptr);
  RenderStats::GetInstance().AddDrawCall();
  RenderStats::GetInstance().AddTriangles(m_indexCount / 3);
}

void VertexBuffer::DrawInstanced() {
  glDrawElementsInstanced(GL_TRIANGLES, m_indexCount, static_cast<GLenum>(m_indexType), nullptr, m_instanceCount);
  RenderStats::GetInstance().AddDrawCall();
  // Whole triangles per instance: the division truncates before the product.
  RenderStats::GetInstance().AddTriangles(m_indexCount / 3 * m_instanceCount);
}

void VertexBuffer::ReadIndices(void* destination, int count) const {
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_buffers[1]);
  glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, ByteCount(count, GetIndexSize()), destination);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void VertexBuffer::ReadVertices(void* destination, int count, int floatsPerVertex) const {
  glBindBuffer(GL_ARRAY_BUFFER, m_buffers[0]);
  // The size comes from the arguments, not from the stored stride: 24 vertices of 8 floats copy
  // 768 bytes, and the destination must have room for them.
  glGetBufferSubData(GL_ARRAY_BUFFER, 0, ByteCount(count, std::int64_t{floatsPerVertex} * 4), destination);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

}  // namespace VF
