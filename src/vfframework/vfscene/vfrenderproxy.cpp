#include "vfframework/vfscene/vfrenderproxy.h"

#include <cmath>
#include <cstdlib>

#include <glm/gtc/type_ptr.hpp>
#include <glm/matrix.hpp>

#include "vfframework/vfassert.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfscene/vfmesh.h"

namespace VF {

namespace {

glm::vec4 Linearise(const glm::vec4& srgb) {
  return {std::pow(srgb.x, 2.2f), std::pow(srgb.y, 2.2f), std::pow(srgb.z, 2.2f), srgb.w};
}

void SetInt(const ShaderUniform& uniform, GLint value) {
  if (uniform.location != -1) glUniform1iv(uniform.location, 1, &value);
}

void SetFloat(const ShaderUniform& uniform, float value) {
  if (uniform.location != -1) glUniform1fv(uniform.location, 1, &value);
}

void SetVec3(const ShaderUniform& uniform, const glm::vec3& value) {
  if (uniform.location != -1) glUniform3fv(uniform.location, 1, glm::value_ptr(value));
}

void SetMat4(const ShaderUniform& uniform, const glm::mat4& value) {
  if (uniform.location != -1) glUniformMatrix4fv(uniform.location, 1, GL_FALSE, glm::value_ptr(value));
}

void SetVec2(const ShaderUniform& uniform, const glm::vec2& value) {
  if (uniform.location != -1) glUniform2fv(uniform.location, 1, glm::value_ptr(value));
}

}  // namespace

RenderProxy::RenderProxy() : m_worldMatrix{glm::mat4(1.0f)}, m_colors{glm::vec4(1.0f)} {}

void RenderProxy::SetMaterial(std::shared_ptr<MaterialInstance> material) {
  m_material = std::move(material);
  if (!m_material) return;
  const Shader* shader = m_material->GetShader();
  if (shader == nullptr) return;
  m_sunDirection = shader->GetUniform("u_sunDirection");
  m_sunLuminance = shader->GetUniform("u_sunLuminance");
  m_skyLuminance = shader->GetUniform("u_skyLuminance");
}

glm::vec4 RenderProxy::SetColor(const glm::vec4& srgb) {
  m_colors.assign(1, Linearise(srgb));
  return m_colors[0];
}

void RenderProxy::AddColor(const glm::vec4& srgb) { m_colors.push_back(Linearise(srgb)); }

void RenderProxy::SetWorldMatrix(const glm::mat4& world) { m_worldMatrix.assign(1, world); }

void RenderProxy::SetWorldMatrix(const glm::mat4& world, int i) {
  if (i < 0) return;
  if (static_cast<std::size_t>(i) >= m_worldMatrix.size()) {
    m_worldMatrix.push_back(world);
  } else {
    m_worldMatrix[static_cast<std::size_t>(i)] = world;
  }
}

void RenderProxy::UploadMesh(bool flag) {
  // Proxies share meshes (every node showing one geometry of a model, and
  // the copies of a node), so a mesh may come here again after its CPU copy
  // was dropped; uploading nothing would replace its GPU copy with nothing.
  if (!m_mesh || (m_mesh->GetRawShortIndices() == nullptr && m_mesh->GetRawIntIndices() == nullptr)) return;
  m_mesh->Upload(true, flag);
}

bool RenderProxy::SetStandardUniforms(Shader* shader, const glm::mat4& viewProjection, const glm::vec3& eye) {
  VXASSERT(!m_worldMatrix.empty(), " Attempt to draw Render Proxy Failed. World Matrix not present");
  if (m_worldMatrix.empty() || shader == nullptr) return false;
  const glm::mat4 wvp = viewProjection * m_worldMatrix[0];
  SetMat4(shader->m_uWVP, wvp);
  if (shader->m_uIWVP.location != -1) SetMat4(shader->m_uIWVP, glm::inverse(wvp));
  SetMat4(shader->m_uVP, viewProjection);
  SetMat4(shader->m_uW, m_worldMatrix[0]);
  SetVec3(shader->m_uEyePosition, eye);
  SetFloat(shader->m_uTime, m_time);
  // A program whose "u_color" is no vec4 keeps it as its material's own
  // parameter (a colour picker's hue): a vec4 upload would be refused with
  // an error left for whoever asks next.
  if (shader->m_uColor.location != -1 && shader->m_uColor.type == Shader::VF_FLOAT_VEC4 && !m_colors.empty()) {
    // More values than the uniform holds would make OpenGL refuse the whole
    // call, so an instanced colour list sets what fits.
    GLsizei count = static_cast<GLsizei>(m_colors.size());
    if (shader->m_uColor.size > 0 && count > shader->m_uColor.size) count = shader->m_uColor.size;
    glUniform4fv(shader->m_uColor.location, count, glm::value_ptr(m_colors[0]));
  }
  SetFloat(shader->m_uRimlight, m_rimLight);
  SetVec2(shader->m_uUv0, m_uv0);
  SetVec2(shader->m_uUvt, m_uvt);
  SetFloat(shader->m_uRadius, m_radius);
  return true;
}

void RenderProxy::Draw(const glm::mat4& viewProjection, const glm::vec3& eye) {
  if (!m_mesh || !m_material) return;
  m_material->Apply();
  Shader* shader = m_material->GetShader();
  if (shader == nullptr) return;

  SetInt(shader->m_uTexture, 0);
  SetInt(shader->m_uLightmap, 1);
  SetFloat(shader->m_uRand, static_cast<float>(std::rand() % 65535) * (1.0f / 65535.0f));
  SetVec3(m_sunDirection, glm::vec3(1.0f, 0.0f, 1.0f));
  SetVec3(m_sunLuminance, glm::vec3(0.8f, 0.8f, 0.8f));
  SetVec3(m_skyLuminance, glm::vec3(0.3f, 0.3f, 0.3f));
  SetFloat(shader->GetUniform("u_fullyLit"), m_fullyLit ? 1.0f : 0.0f);
  SetInt(shader->GetUniform("u_color_tbo"), 0);
  SetInt(shader->GetUniform("u_model_matrix_tbo"), 1);

  // A copy with several world matrices was collected from an instanced node,
  // whose owner keeps the mesh's instance data.
  if (m_worldMatrix.size() == 1) {
    m_mesh->SetInstanceCount(1);
    m_mesh->SetModelMatrices(m_worldMatrix.data());
    m_mesh->SetColors(m_colors.empty() ? nullptr : m_colors.data());
    m_mesh->UploadColors();
    m_mesh->UploadModelMatrices();
  }

  if (SetStandardUniforms(shader, viewProjection, eye)) m_mesh->Draw(shader);
  m_material->UnbindTextures();
}

void RenderProxy::DrawWithShader(Shader* shader, const glm::mat4& viewProjection, const glm::vec3& eye) {
  if (!m_mesh || shader == nullptr) return;
  if (SetStandardUniforms(shader, viewProjection, eye)) m_mesh->Draw(shader);
}

}  // namespace VF
