/*
 * Keeps a list of effects and a separate map of which ids are switched on. Init fills the list and
 * builds the shared quad, Update refreshes the map, and Draw walks the list, drawing the quad with
 * the program of each enabled effect. Clear empties all three, after which Draw does nothing.
 */
#include "vfframework/postprocessing.h"

#include "configsettings/configmanager.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfscreenquad.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vfshader/vfshader.h"

namespace {

constexpr GLfloat k_fxaaSpanMax = 16.0f;
// 1/12 rounded to single precision (bits 0x3DAAAAAB).
constexpr GLfloat k_fxaaReduceMin = 1.0f / 12.0f;
constexpr GLfloat k_fxaaReduceMul = 1.0f / 16.0f;

}  // namespace

PostProcessing::PostProcessing() = default;

PostProcessing::~PostProcessing() = default;

void PostProcessing::Init() {
  m_quad.reset();
  VF::Shader* fxaa = ShaderManager::GetInstance().GetShader("FxaaFilter.fs", "FxaaFilter.vs", "");
  // A null program is stored as it is; Draw skips such an entry.
  m_effects.push_back({fxaa, k_fxaa});
  m_quad = std::make_unique<VF::ScreenQuad>();
  m_quad->Build(glm::vec2(0.0f, 0.0f), glm::vec2(1.0f, 1.0f));
}

// Until this first runs the map is empty and HasEnabledEffect returns false.
void PostProcessing::Update() { m_enabled[k_fxaa] = ConfigManager::GetBoolVariable("FXAA"); }

bool PostProcessing::HasEnabledEffect() const {
  for (const auto& [id, enabled] : m_enabled) {
    if (enabled) return true;
  }
  return false;
}

void PostProcessing::SetSourceSize(float width, float height) {
  m_sourceWidth = width;
  m_sourceHeight = height;
}

void PostProcessing::SetFxaaUniforms(const VF::Shader& program) const {
  // Looked up by name on every draw; a program without one of them still
  // draws, without that value.
  const GLuint name = program.GetProgram();
  // The sampler reads texture unit 0, where the caller has bound the source image.
  const GLint texture = 0;
  // One texel in texture coordinates: 1920 by 1080 gives about 0.00052 and 0.00093. The size
  // starts at zero, so SetSourceSize must come before Draw.
  const GLfloat inverseSize[3] = {1.0f / m_sourceWidth, 1.0f / m_sourceHeight, 0.0f};
  GLint location = glGetUniformLocation(name, "u_filterTexture");
  if (location != -1) glUniform1iv(location, 1, &texture);
  location = glGetUniformLocation(name, "u_inverseFilterTextureSize");
  if (location != -1) glUniform3fv(location, 1, inverseSize);
  location = glGetUniformLocation(name, "u_fxaaSpanMax");
  if (location != -1) glUniform1fv(location, 1, &k_fxaaSpanMax);
  location = glGetUniformLocation(name, "u_fxaaReduceMin");
  if (location != -1) glUniform1fv(location, 1, &k_fxaaReduceMin);
  location = glGetUniformLocation(name, "u_fxaaReduceMul");
  if (location != -1) glUniform1fv(location, 1, &k_fxaaReduceMul);
}

void PostProcessing::Draw() {
  GLboolean depthMask = GL_FALSE;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
  for (const Effect& effect : m_effects) {
    // Indexing the map adds a missing id as false, so an effect Update hasn't seen stays off.
    if (!m_enabled[effect.m_id] || effect.m_program == nullptr || !m_quad) continue;
    effect.m_program->Use();
    if (effect.m_id == k_fxaa) {
      glEnable(GL_FRAMEBUFFER_SRGB);
      glDepthMask(GL_FALSE);
      SetFxaaUniforms(*effect.m_program);
    }
    m_quad->Draw(effect.m_program);
    // Writes are turned back on only if they were on at entry; a mask that was already off stays
    // off.
    if (depthMask == GL_TRUE) glDepthMask(GL_TRUE);
  }
}

void PostProcessing::Clear() {
  m_quad.reset();
  m_enabled.clear();
  m_effects.clear();
  m_effects.shrink_to_fit();
}
