#pragma once
// One rectangle over the whole of clip space, four vertices and six 16-bit
// indices, drawn with whatever program the caller has made current. It feeds
// the program's "a_pos" (clip-space x, y) and "a_uv" inputs and its
// "u_textureTransform" uniform; where the rectangle ends up is the vertex
// shader's business. The texture coordinate v grows downwards on the screen:
// the top edge samples offset.y. Frame thread only.
#include <cstdint>
#include <memory>

#include <glm/mat3x3.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "misc/vfexport.h"
#include "vfframework/vfscene/vfvertexbuffer.h"

namespace VF {

class Shader;

class VOXMIRA_API ScreenQuad {
 public:
  struct Vertex {
    glm::vec2 m_position;
    glm::vec2 m_uv;
  };
  static_assert(sizeof(Vertex) == 16, "the quad's vertices are 16 bytes: position at 0, uv at 8");

  ScreenQuad() = default;
  // Releases the vertex buffer.
  virtual ~ScreenQuad();
  ScreenQuad(const ScreenQuad&) = delete;
  ScreenQuad& operator=(const ScreenQuad&) = delete;

  // The program must be current, with its other uniforms and textures set.
  virtual void Draw(Shader* shader);

  // Makes new buffers over the texture rectangle offset .. offset + size and
  // resets the rectangle sent to the shaders to (0, 0, 1, 1).
  void Build(const glm::vec2& offset, const glm::vec2& size);

  virtual std::unique_ptr<std::uint16_t[]> CreateIndices(int& count);
  virtual std::unique_ptr<Vertex[]> CreateVertices(const glm::vec2& offset, const glm::vec2& size, int& count);

  const glm::vec4& GetTextureRectangle() const { return m_textureRectangle; }
  const glm::mat3& GetTransform() const { return m_transform; }
  VertexBuffer& GetVertexBuffer() { return m_vertexBuffer; }

 private:
  VertexBuffer m_vertexBuffer;
  glm::vec4 m_textureRectangle{0.0f, 0.0f, 0.0f, 0.0f};
  // Kept for the users that place the quad themselves; the quad's own
  // drawing ignores it.
  glm::mat3 m_transform{1.0f};
};

}  // namespace VF
