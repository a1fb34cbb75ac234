#pragma once
// Flat, textured slices of the data drawn into the scene: a client renders a
// slice image into a texture of its own, hands over three corners of the
// slice rectangle and that texture, and every slice collected since the last
// reset is drawn each frame, coloured with the volume's map modes and the
// current render's brightness sliders (the rule is in Slice.fs).
//
// Frame thread only. Vertices and indices come from client memory; each
// slice is one draw call with one texture bind.
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "misc/vfexport.h"
#include "vfframework/vftexture/vftexture.h"

class VoxelProject;
namespace VF {
class Camera;
class Shader;
}  // namespace VF

#pragma pack(push, 1)
// One corner of a slice; this layout is the vertex layout of the draw.
struct SliceVertex {
  float position[3];
  float weight;
  std::uint8_t colour[4];
};
#pragma pack(pop)
static_assert(sizeof(SliceVertex) == 20, "the slice vertex layout is 20 bytes");

struct SliceDrawRecord {
  std::int32_t index = 0;
  VF::TexturePtr texture;
};

class VOXMIRA_API DataSliceRenderer {
 public:
  DataSliceRenderer() = default;
  DataSliceRenderer(const DataSliceRenderer&) = delete;
  DataSliceRenderer& operator=(const DataSliceRenderer&) = delete;

  // Loads the slice program ("Slice.fs", "GlowGeometry.vs", "GeometryPlane.gs").
  void Init();
  // Each colour component is kept as the low byte of its integer.
  void AddSlice(const glm::vec3& position, float weight, const int colour[4]);
  void SetSliceTexture(VF::TexturePtr texture) { m_sliceTexture = std::move(texture); }
  // Hands the vertices added since the last call over for drawing, with the
  // current texture.
  void UpdateSliceRecords();
  // Forgets every slice; the current texture stays.
  void ResetSlices();
  void OnNonUIRender(VF::Camera* camera, VoxelProject* project);
  void Draw(VF::Camera* camera, const glm::mat4& model, VoxelProject* project);

  const std::vector<SliceVertex>& GetVertices() const { return m_vertices; }
  const std::vector<SliceDrawRecord>& GetRecords() const { return m_records; }
  VF::Shader* GetShader() const { return m_shader; }

 private:
  void SetColourUniforms(VoxelProject* project);

  std::vector<SliceVertex> m_vertices;
  std::vector<SliceDrawRecord> m_records;
  VF::TexturePtr m_sliceTexture;
  std::int32_t m_recordedVertexCount = 0;
  VF::Shader* m_shader = nullptr;
};
