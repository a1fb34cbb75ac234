#pragma once
// One drawable of a scene node: a shared mesh, a shared material instance,
// one or more world matrices with per-instance colours, and a few
// per-object shader values. A cheap value: copies share mesh and material,
// which is what lets a frame's draw list outlive the nodes it came from.
// Frame thread only.
#include <memory>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "misc/vfexport.h"
#include "vfframework/vfshader/vfshader.h"

namespace VF {

class Mesh;
class MaterialInstance;

class VOXMIRA_API RenderProxy {
 public:
  RenderProxy();

  void SetMesh(std::shared_ptr<Mesh> mesh) { m_mesh = std::move(mesh); }
  // Also caches the lighting uniforms of the material's program; a null
  // material keeps the records of the previous one.
  void SetMaterial(std::shared_ptr<MaterialInstance> material);
  const std::shared_ptr<Mesh>& GetMesh() const { return m_mesh; }
  const std::shared_ptr<MaterialInstance>& GetMaterial() const { return m_material; }

  // Colours are given in sRGB and stored linear (red, green and blue raised
  // to 2.2; alpha kept). SetColor leaves exactly one colour and returns it.
  glm::vec4 SetColor(const glm::vec4& srgb);
  void AddColor(const glm::vec4& srgb);
  // A colour as the shader takes it, stored unchanged.
  void AddShaderColor(const glm::vec4& colour) { m_colors.push_back(colour); }
  void ClearColors() { m_colors.clear(); }
  // REQUIRES: the colour list is not empty.
  const glm::vec4& GetColor() const { return m_colors.front(); }
  const std::vector<glm::vec4>& GetColors() const { return m_colors; }

  // The list becomes exactly this matrix.
  void SetWorldMatrix(const glm::mat4& world);
  // Replaces entry i, or appends when i is at or past the end.
  void SetWorldMatrix(const glm::mat4& world, int i);
  std::vector<glm::mat4>& GetWorldMatrices() { return m_worldMatrix; }
  const std::vector<glm::mat4>& GetWorldMatrices() const { return m_worldMatrix; }

  // A hidden proxy is left out when a scene collects its node.
  void SetVisible(bool visible) { m_visible = visible; }
  bool IsVisible() const { return m_visible; }

  void SetUV0(const glm::vec2& uv0) { m_uv0 = uv0; }
  void SetUVT(const glm::vec2& uvt) { m_uvt = uvt; }
  void SetTime(float time) { m_time = time; }
  void SetFullyLit(bool fullyLit) { m_fullyLit = fullyLit; }
  void SetRadius(float radius) { m_radius = radius; }
  void SetRimLight(float rimLight) { m_rimLight = rimLight; }
  const glm::vec2& GetUV0() const { return m_uv0; }
  const glm::vec2& GetUVT() const { return m_uvt; }
  float GetTime() const { return m_time; }
  bool IsFullyLit() const { return m_fullyLit; }
  float GetRadius() const { return m_radius; }
  float GetRimLight() const { return m_rimLight; }

  // Uploads the mesh and drops its CPU copies; a mesh whose copies are gone
  // already (uploaded through another proxy sharing it) is left as it is.
  void UploadMesh(bool flag);

  // The shader must be current. Returns false (with an assertion) when the
  // proxy holds no world matrix; nothing is set then.
  bool SetStandardUniforms(Shader* shader, const glm::mat4& viewProjection, const glm::vec3& eye);
  // Applies the material and draws; a proxy without mesh or material draws
  // nothing.
  void Draw(const glm::mat4& viewProjection, const glm::vec3& eye);
  // Draws with a shader the caller has made current, without material or
  // instance upload; a proxy without mesh draws nothing.
  void DrawWithShader(Shader* shader, const glm::mat4& viewProjection, const glm::vec3& eye);

  // The world matrix list; public because instanced renderers fill it
  // directly.
  std::vector<glm::mat4> m_worldMatrix;

 private:
  std::shared_ptr<Mesh> m_mesh;
  std::shared_ptr<MaterialInstance> m_material;
  ShaderUniform m_sunDirection;
  ShaderUniform m_sunLuminance;
  ShaderUniform m_skyLuminance;
  std::vector<glm::vec4> m_colors;
  glm::vec2 m_uv0{0.0f, 0.0f};
  glm::vec2 m_uvt{1.0f, 1.0f};
  float m_time = 0.0f;
  float m_rimLight = 0.0f;
  float m_radius = 0.0f;
  bool m_fullyLit = false;
  bool m_visible = true;
};

}  // namespace VF
