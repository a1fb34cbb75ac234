// The sky box of VF::Scene: a cube map on a cube around the camera, or a
// flat green-screen background.
#include <cstdio>
#include <string>

#include <glm/gtc/type_ptr.hpp>
#include <glm/mat4x4.hpp>

#include "configsettings/configmanager.h"
#include "misc/logging.h"
#include "vfframework/renderstats.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfscene/vfscene.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vfshader/vfshader.h"
#include "vfframework/vftexture/vftexturemanager.h"

namespace VF {

namespace {

// Two triangles per face of [-1, 1]^3, faces +x, -x, +y, -y, +z, -z.
constexpr float k_cube[36 * 3] = {
    1, -1, -1, 1, -1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -1, 1, -1, -1,          // +x
    -1, -1, 1, -1, -1, -1, -1, 1, -1, -1, 1, -1, -1, 1, 1, -1, -1, 1,    // -x
    -1, 1, -1, 1, 1, -1, 1, 1, 1, 1, 1, 1, -1, 1, 1, -1, 1, -1,          // +y
    -1, -1, -1, -1, -1, 1, 1, -1, -1, 1, -1, -1, -1, -1, 1, 1, -1, 1,    // -y
    -1, -1, 1, -1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -1, 1, -1, -1, 1,          // +z
    -1, 1, -1, -1, -1, -1, 1, -1, -1, 1, -1, -1, 1, 1, -1, -1, 1, -1,    // -z
};
static_assert(sizeof(k_cube) == 432);

// The box moves by this fraction of the camera's translation, so it stays
// around the camera and far things keep still while the viewer walks.
constexpr float k_translationScale = 0.025f;
constexpr float k_byteToUnit = 0.003921569f;

bool EntryPointsLoaded() { return glDeleteBuffers != nullptr; }

}  // namespace

Scene::~Scene() {
  if (m_cubeBuffer != 0 && EntryPointsLoaded() && glIsBuffer(m_cubeBuffer) == GL_TRUE) {
    const GLuint buffer = m_cubeBuffer;
    glDeleteBuffers(1, &buffer);
  }
}

void Scene::LoadSkybox(bool createResources, int index) {
  if (createResources) {
    m_skyboxShader = ShaderManager::GetInstance().GetShader("skybox.fs", "skybox.vs", "");
    if (m_cubeBuffer == 0) {
      GLuint buffer = 0;
      glGenBuffers(1, &buffer);
      m_cubeBuffer = buffer;
    }
    glBindBuffer(GL_ARRAY_BUFFER, m_cubeBuffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(k_cube), k_cube, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
  }
  m_skyboxIndex = index;
  if (index < 0) return;

  char name[32];
  std::snprintf(name, sizeof(name), "skybox_%d.pvr", index);
  m_cubeMap = TextureManager::GetInstance().GetTexture(name, true);
  // Binding a 2D texture to the cube-map target is an OpenGL error that
  // leaves the previous binding in place, so such a file is refused here.
  if (m_cubeMap && m_cubeMap->IsCubeMap()) return;
  if (m_cubeMap && m_cubeMap->GetWidth() > 0) {
    Print(2, "Sky box texture '%s' is not a cube map (it has one face, a cube map six); no sky box is drawn", name);
  } else {
    Print(2, "Sky box texture '%s' could not be loaded; no sky box is drawn", name);
  }
  PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
  m_cubeMap.reset();
}

void Scene::DrawSkybox(const Camera& camera, int index) {
  if (index != m_skyboxIndex) LoadSkybox(false, index);

  if (index == k_skyboxGreenScreen) {
    const int colour = ConfigManager::GetIntVariable("greenScreenColorARGB");
    glDisable(GL_FRAMEBUFFER_SRGB);
    glClearColor(static_cast<float>((colour >> 16) & 0xFF) * k_byteToUnit,
                 static_cast<float>((colour >> 8) & 0xFF) * k_byteToUnit,
                 static_cast<float>(colour & 0xFF) * k_byteToUnit, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_FRAMEBUFFER_SRGB);
    return;
  }
  if (index < 0 || !m_cubeMap) return;
  // Without the buffer the attribute would point into client memory at
  // address 0; without a linked program there is nothing to draw with.
  if (m_cubeBuffer == 0 || m_skyboxShader == nullptr || m_skyboxShader->GetProgram() == Shader::k_noProgram) return;

  glBindBuffer(GL_ARRAY_BUFFER, m_cubeBuffer);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);

  glm::mat4 view = camera.GetView();
  view[3] = glm::vec4(glm::vec3(view[3]) * k_translationScale, 1.0f);
  const glm::mat4 viewProjection = camera.GetProjection() * view;

  glDepthMask(GL_FALSE);
  m_skyboxShader->Use();
  // The program's sampler reads unit 0; whatever unit an earlier pass left
  // active would leave the cube map unseen.
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_CUBE_MAP, m_cubeMap->GetName());
  const ShaderUniform vp = m_skyboxShader->GetUniform("u_VP");
  if (vp.location != -1) glUniformMatrix4fv(vp.location, 1, GL_FALSE, glm::value_ptr(viewProjection));
  const ShaderUniform brightness = m_skyboxShader->GetUniform("u_brightness");
  if (brightness.location != -1) {
    const float value = ConfigManager::GetFloatVariable("skyboxBrightness");
    glUniform1fv(brightness.location, 1, &value);
  }
  glDrawArrays(GL_TRIANGLES, 0, 36);
  RenderStats::GetInstance().AddDrawCall();
  RenderStats::GetInstance().AddTriangles(12);
  glDepthMask(GL_TRUE);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

}  // namespace VF
