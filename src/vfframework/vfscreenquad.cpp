#include "vfframework/vfscreenquad.h"

#include <cstdint>

#include "vfframework/vfopengl.h"
#include "vfframework/vfshader/vfshader.h"

namespace VF {

ScreenQuad::~ScreenQuad() { m_vertexBuffer.Release(); }

void ScreenQuad::Build(const glm::vec2& offset, const glm::vec2& size) {
  m_textureRectangle = glm::vec4(0.0f, 0.0f, 1.0f, 1.0f);
  int vertexCount = 0;
  int indexCount = 0;
  const std::unique_ptr<Vertex[]> vertices = CreateVertices(offset, size, vertexCount);
  const std::unique_ptr<std::uint16_t[]> indices = CreateIndices(indexCount);
  m_vertexBuffer.Reset();
  m_vertexBuffer.SetData(vertices.get(), vertexCount, static_cast<int>(sizeof(Vertex)), indices.get(), indexCount,
                         static_cast<int>(sizeof(std::uint16_t)));
}

std::unique_ptr<std::uint16_t[]> ScreenQuad::CreateIndices(int& count) {
  count = 6;
  return std::unique_ptr<std::uint16_t[]>(new std::uint16_t[6]{0, 2, 1, 0, 3, 2});
}

std::unique_ptr<ScreenQuad::Vertex[]> ScreenQuad::CreateVertices(const glm::vec2& offset, const glm::vec2& size,
                                                                 int& count) {
  count = 4;
  const float left = offset.x;
  const float right = offset.x + size.x;
  const float top = offset.y;
  const float bottom = offset.y + size.y;
  return std::unique_ptr<Vertex[]>(new Vertex[4]{
      {{-1.0f, -1.0f}, {left, bottom}},
      {{-1.0f, 1.0f}, {left, top}},
      {{1.0f, 1.0f}, {right, top}},
      {{1.0f, -1.0f}, {right, bottom}},
  });
}

void ScreenQuad::Draw(Shader* shader) {
  if (shader == nullptr) return;
  if (shader->m_uTextureTransform.location != -1) {
    glUniform4fv(shader->m_uTextureTransform.location, 1, &m_textureRectangle[0]);
  }
  m_vertexBuffer.Bind();
  const GLsizei stride = m_vertexBuffer.GetStride();
  const GLint position = shader->m_aPos.location;
  const GLint uv = shader->m_aUv.location;
  if (position != -1) {
    glEnableVertexAttribArray(static_cast<GLuint>(position));
    glVertexAttribPointer(static_cast<GLuint>(position), 2, GL_FLOAT, GL_FALSE, stride, nullptr);
  }
  if (uv != -1) {
    glEnableVertexAttribArray(static_cast<GLuint>(uv));
    glVertexAttribPointer(static_cast<GLuint>(uv), 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(std::uintptr_t{8}));
  }
  m_vertexBuffer.DrawTriangles();
  if (position != -1) glDisableVertexAttribArray(static_cast<GLuint>(position));
  if (uv != -1) glDisableVertexAttribArray(static_cast<GLuint>(uv));
  m_vertexBuffer.UnbindAll();
}

}  // namespace VF
