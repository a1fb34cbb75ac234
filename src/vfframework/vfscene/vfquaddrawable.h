#pragma once
// The quad every GUI element is drawn with: four vertices at the corners of
// the square from -1 to 1 (the element's transform maps it onto its
// rectangle) and two triangles. Texture coordinates run over a rectangle of
// the texture with v growing downwards: the top edge samples the origin's v.
// Building touches no GL object, so screens can be built and inspected
// without a context; the GPU copy is made on the first draw, which happens
// on the frame thread with the context current.
#include <glm/vec2.hpp>

#include "misc/vfexport.h"
#include "vfframework/vfscene/vfmesh.h"

namespace VF {

class VOXMIRA_API QuadDrawable : public Mesh {
 public:
  struct Vertex {
    float m_position[3];
    float m_uv[2];
  };
  static_assert(sizeof(Vertex) == 20, "position at 0, texture coordinate at 12");

  // Replaces the CPU copy: corners (-1, -1), (-1, 1), (1, 1), (1, -1) with
  // texture coordinates (u0, v0 + h), (u0, v0), (u0 + w, v0), (u0 + w, v0 + h)
  // and the indices 0, 2, 1, 0, 3, 2. A later draw uploads it again.
  void Build(const glm::vec2& uvOrigin, const glm::vec2& uvSize);

  // Each uploads a fresh CPU copy first: the proxy sends the instance data
  // before it draws, and an upload after that would drop it.
  void Draw(Shader* shader) override;
  void UploadModelMatrices() override;
  void UploadColors() override;

 private:
  void UploadIfBuilt();
};

}  // namespace VF
