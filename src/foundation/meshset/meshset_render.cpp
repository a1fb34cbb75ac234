// The surface passes of a set: the lit, cut and sorted main pass and the
// highlight pass, with the two programs they draw with.
#include <algorithm>
#include <cstdint>
#include <string>

#include <glm/gtc/type_ptr.hpp>

#include "configsettings/configmanager.h"
#include "foundation/colorpalette/colorpalette.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "foundation/meshset/viewfrustum.h"
#include "misc/coretrace.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/sessionhost.h"
#include "narration/narrationplayer.h"
#include "statesync/worldstate.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vfshader/vfshader.h"

namespace {

// Multiplying by this brings a 0 to 255 channel to 0 to 1: 255 comes out at about 1, 128 at about
// 0.502.
constexpr float k_byteScale = 0.003921569f;
const glm::vec4 k_highlightColour(1.0f, 0.6f, 0.02f, 1.0f);
const glm::vec4 k_labelColour(0.0f, 0.0f, 0.7f, 1.0f);

// Like the setters below, this writes to the program in use, so Use() must have been called on the
// same shader first. A negative location means the program has no such active uniform, and the
// value is skipped.
void SetInt(const VF::Shader& shader, const char* name, int value) {
  const VF::ShaderUniform uniform = shader.GetUniform(name);
  if (uniform.location >= 0) glUniform1iv(uniform.location, 1, &value);
}

void SetFloat(const VF::Shader& shader, const char* name, float value) {
  const VF::ShaderUniform uniform = shader.GetUniform(name);
  if (uniform.location >= 0) glUniform1fv(uniform.location, 1, &value);
}

void SetVec3(const VF::ShaderUniform& uniform, const glm::vec3& value) {
  if (uniform.location >= 0) glUniform3fv(uniform.location, 1, glm::value_ptr(value));
}

void SetVec4(const VF::ShaderUniform& uniform, const glm::vec4& value) {
  if (uniform.location >= 0) glUniform4fv(uniform.location, 1, glm::value_ptr(value));
}

void SetMatrix(const VF::ShaderUniform& uniform, const glm::mat4& value) {
  if (uniform.location >= 0) glUniformMatrix4fv(uniform.location, 1, GL_FALSE, glm::value_ptr(value));
}

// The upload reads ten vectors in one go from the first element, so a shorter list would be read
// past its end; it is skipped instead and the program keeps its earlier planes. How many of the
// ten count is sent apart, as u_planeCount.
void SetPlanes(const VF::Shader& shader, const char* name, const std::vector<glm::vec4>& planes) {
  const VF::ShaderUniform uniform = shader.GetUniform(name);
  if (uniform.location < 0 || planes.size() < static_cast<std::size_t>(MeshSet::k_cutPlaneSlots)) return;
  glUniform4fv(uniform.location, MeshSet::k_cutPlaneSlots, glm::value_ptr(planes[0]));
}

// The review colour's index: the 64-bit FNV-1a hash of the name's bytes, its
// low 32 bits read as a signed number.
int NameColourIndex(const std::string& name) {
  // The product wraps modulo 2^64, which the hash relies on. The cast to unsigned char keeps bytes
  // above 127 from being sign-extended into the high bits where char is signed.
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  // A low half of 0x80000000 or more comes out negative, 0xFFFFFFFF as -1, so the colour lookup is
  // also handed negative indices.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(hash & 0xFFFFFFFFu));
}

bool BoxInView(const ViewFrustum& frustum, const SurfaceMesh& mesh) {
  const auto box = mesh.GetWorldBoundingBox();
  return frustum.IntersectsBox(box.first, box.second);
}

}  // namespace

bool MeshSet::GlLoaded() { return glCreateShader != nullptr; }

// Both passes call this first. The flag is set before building, so a program that failed is not
// tried again each frame; without a loader the flag stays clear and a later call tries again.
void MeshSet::BuildPrograms() {
  if (m_programsBuilt || !GlLoaded()) return;
  m_programsBuilt = true;
  ShaderManager& shaders = ShaderManager::GetInstance();
  m_meshShader = shaders.GetShader("Mesh.fs", "Mesh.vs", "");
  m_highlightShader = shaders.GetShader("HighlightedSurface.fs", "HighlightedSurface.vs", "");
  // A program that did not build would be drawn with every location -1:
  // its pass draws nothing instead, said once here.
  if (m_meshShader == nullptr || !m_meshShader->IsLinked()) {
    Print(2, "The surface program \"Mesh.vs\" / \"Mesh.fs\" did not build; surfaces are not drawn.");
    m_meshShader = nullptr;
  }
  if (m_highlightShader == nullptr || !m_highlightShader->IsLinked()) {
    Print(2, "The surface program \"HighlightedSurface.vs\" / \"HighlightedSurface.fs\" did not build; "
             "highlighted surfaces are not drawn.");
    m_highlightShader = nullptr;
  }
  // A failed build leaves OpenGL's refusal of its missing stages behind; the
  // lines above have said what failed, and the frame's own checks must not
  // take it for theirs.
  if (m_meshShader == nullptr || m_highlightShader == nullptr) {
    // glGetError hands back one recorded error per call, so it is called until none is left.
    while (glGetError() != GL_NO_ERROR) {
    }
  }
  // Uniform values stay with their program, so these are set once here and not in each frame. The
  // sun direction has length 1, as 0.7071068 squared, twice, is about 1.
  if (m_meshShader != nullptr) {
    VF::Shader& shader = *m_meshShader;
    shader.Use();
    SetInt(shader, "u_texture", 10);
    SetVec3(shader.GetUniform("u_sunDirection"), glm::vec3(0.7071068f, 0.0f, 0.7071068f));
    SetVec3(shader.GetUniform("u_sunLuminance"), glm::vec3(0.7f));
    SetVec3(shader.GetUniform("u_skyLuminance"), glm::vec3(0.3f));
    const float rimlight = 0.0f;
    if (shader.m_uRimlight.location >= 0) glUniform1fv(shader.m_uRimlight.location, 1, &rimlight);
  }
}

// Takes the local setting unless a connected client or a narration in state 2 makes the view a
// shared one; then the world state's distance replaces it, if there is a world. A set without a
// Core keeps the local setting. An offset of 0.5 in a project of scale 2 gives 1.
float MeshSet::CutOffset() const {
  float offset = ConfigManager::GetFloatVariable("surfaceCutOffset");
  if (m_core != nullptr) {
    const MultiplayerClient* client = SessionHost::ClientOf(m_core);
    const NarrationPlayer* narration = SessionHost::NarrationOf(m_core);
    const bool shared = (client != nullptr && client->GetState() == MultiplayerClient::Connected) ||
                        (narration != nullptr && narration->GetState() == 2);
    const StateSync::WorldState* world = SessionHost::WorldOf(m_core);
    if (shared && world != nullptr) offset = world->GetMeshCutDistance();
  }
  return ProjectScale() * offset;
}

// Sets the state and uniforms common to the pass, then goes through the surfaces in list order,
// choosing a colour for each or skipping it. The loop does no sorting of its own.
void MeshSet::OnNonUIRender(VF::Camera* camera) {
  ShellTrace::Add("MeshSet::OnNonUIRender");
  BuildPrograms();
  // The view of the camera given: a pass without the highlight pass before
  // it (an off-screen render, a capture) would cull and place with another
  // eye's matrix, or the identity.
  if (camera != nullptr) m_viewProjection = camera->GetProjection() * camera->GetView();
  if (m_meshShader == nullptr || !GlLoaded()) {
    // With no program to draw with, the request is still carried out and cleared, so that surfaces
    // do not stay hidden until one exists.
    if (m_visibilityResetRequested) {
      for (const std::shared_ptr<SurfaceMesh>& mesh : GetMeshes()) mesh->SetVisible(true);
      m_visibilityResetRequested = false;
    }
    return;
  }
  VF::Shader& shader = *m_meshShader;
  glDisable(GL_BLEND);
  if (ConfigManager::GetBoolVariable("renderMeshBackFaces")) {
    glDisable(GL_CULL_FACE);
  } else {
    glEnable(GL_CULL_FACE);
  }
  shader.Use();
  SetMatrix(shader.GetUniform("u_meshSetTransform"), GetMeshSetWorldMatrix());
  SetFloat(shader, "u_cutOffset", CutOffset());
  SetPlanes(shader, "u_planeDirections[0]", m_planeDirections);
  SetPlanes(shader, "u_planePoints[0]", m_planePoints);
  SetInt(shader, "u_planeCount", m_cutPlaneCount);
  // The camera's own origin taken through the inverse view is its position in the world. Without a
  // camera the eye is the world origin, while culling goes on with the matrix kept from an earlier
  // pass.
  const glm::vec3 eye = camera != nullptr ? glm::vec3(camera->GetInverseView() * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f))
                                          : glm::vec3(0.0f);
  SetVec3(shader.m_uEyePosition, eye);
  const ViewFrustum frustum(m_viewProjection);
  const VF::ShaderUniform hasColour = shader.GetUniform("u_hasColor");
  const VF::ShaderUniform hasTexture = shader.GetUniform("u_hasTexture");
  const VF::ShaderUniform luminanceOff = shader.GetUniform("u_texLuminanceOff");
  const VF::ShaderUniform specularOff = shader.GetUniform("u_specularOff");

  // This vector is the pass's own and shares ownership of the surfaces, so they stay alive until
  // the loop ends even if the set drops one.
  const std::vector<std::shared_ptr<SurfaceMesh>> meshes = GetMeshes();
  // Every surface, also one out of this view: a reset done only for the
  // drawn ones would leave a hidden surface behind the user hidden for good.
  if (m_visibilityResetRequested && !m_reviewMode)
    for (const std::shared_ptr<SurfaceMesh>& mesh : meshes) mesh->SetVisible(true);
  for (const std::shared_ptr<SurfaceMesh>& mesh : meshes) {
    if (!BoxInView(frustum, *mesh)) continue;
    const glm::mat4 world = GetMeshWorldMatrix(mesh);
    glm::vec4 colour;
    if (m_reviewMode) {
      const std::vector<MeshTagRecordPtr> tags = mesh->GetTagRecords();
      // Only surfaces carrying the current review tag are drawn, and none while no tag is chosen.
      // The visible flag is not asked here, so a hidden surface with the tag shows too.
      if (!m_currentReviewTag || std::find(tags.begin(), tags.end(), m_currentReviewTag) == tags.end()) continue;
      if (ConfigManager::GetBoolVariable("colorMeshesByLabel")) {
        colour = k_labelColour;
      } else {
        // The index depends on the name alone, so a surface keeps its review colour whatever its
        // place in the list.
        const glm::vec3 rgb = GetVec3Color(NameColourIndex(mesh->GetName())) * k_byteScale;
        colour = glm::vec4(rgb, mesh->m_opacity);
      }
    } else {
      if (!mesh->IsVisible()) continue;
      // Stored colours are on the 0 to 255 scale, as the review colours are
      // before their scaling.
      colour = glm::vec4(mesh->m_colour * k_byteScale, mesh->m_opacity);
    }
    // The matrices apply from right to left: a vertex goes into the world first, then through view
    // and projection.
    SetMatrix(shader.m_uWVP, m_viewProjection * world);
    SetMatrix(shader.m_uW, world);
    SetVec4(shader.m_uColor, colour);
    const float one = 1.0f;
    const float zero = 0.0f;
    if (hasColour.location >= 0) glUniform1fv(hasColour.location, 1, mesh->HasColours() ? &one : &zero);
    if (hasTexture.location >= 0) glUniform1fv(hasTexture.location, 1, mesh->HasMaterials() ? &one : &zero);
    // The uniform says off where the setting says on, hence the swapped values: a true setting
    // sends 0. The specular switch below works the same way.
    if (luminanceOff.location >= 0) {
      glUniform1fv(luminanceOff.location, 1, ConfigManager::GetBoolVariable("meshTexLuminanceOn") ? &zero : &one);
    }
    if (specularOff.location >= 0) {
      glUniform1fv(specularOff.location, 1, ConfigManager::GetBoolVariable("shinySurfaces") ? &zero : &one);
    }
    // A source alpha of 0.25 mixes a quarter of the surface with three quarters of what is behind
    // it. Depth writes stop so that a translucent surface does not hide those drawn after it.
    // Neither state is undone within the loop, so opaque surfaces must come before translucent
    // ones in the list.
    if (mesh->m_opacity != 1.0f) {
      glEnable(GL_BLEND);
      glBlendEquation(GL_FUNC_ADD);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      glDepthMask(GL_FALSE);
    }
    mesh->Draw(shader);
  }
  m_visibilityResetRequested = false;
  // Depth writes must be on again after a translucent surface: while the mask is off, even
  // clearing the depth buffer has no effect.
  glDisable(GL_BLEND);
  glDepthMask(GL_TRUE);
}

void MeshSet::DrawHighlighted(VF::Camera* camera) {
  ShellTrace::Add("MeshSet::DrawHighlighted");
  BuildPrograms();
  // Kept before the early return, so a main pass given no camera has this view even when the
  // highlight program did not build.
  if (camera != nullptr) m_viewProjection = camera->GetProjection() * camera->GetView();
  if (m_highlightShader == nullptr || !GlLoaded()) return;
  const ViewFrustum frustum(m_viewProjection);
  // The caller's depth function is read here and put back at the end. GL_ALWAYS in between lets
  // the highlight cover nearer geometry, and with the mask on it also writes its depth.
  GLint depthFunction = GL_LESS;
  glGetIntegerv(GL_DEPTH_FUNC, &depthFunction);
  glDisable(GL_CULL_FACE);
  glDepthMask(GL_TRUE);
  glDepthFunc(GL_ALWAYS);
  VF::Shader& shader = *m_highlightShader;
  shader.Use();
  SetFloat(shader, "u_instanced", 0.0f);
  const VF::ShaderUniform highlight = shader.GetUniform("u_highlightColor");
  const VF::ShaderUniform mode = shader.GetUniform("u_mode");
  MeshManager* manager = Manager();
  for (const std::shared_ptr<SurfaceMesh>& mesh : GetMeshes()) {
    if (!mesh->IsHighlighted() || !BoxInView(frustum, *mesh)) continue;
    SetMatrix(shader.m_uWVP, m_viewProjection * GetMeshWorldMatrix(mesh));
    SetVec4(highlight, k_highlightColour);
    const float drawMode = 1.0f;
    if (mode.location >= 0) glUniform1fv(mode.location, 1, &drawMode);
    mesh->Draw(shader);
    // Without a manager the surface's own opacity decides. A surface at 0 gets the first draw only
    // and keeps the depths that draw wrote.
    const float opacity = manager != nullptr ? manager->GetMeshOpacity(*mesh) : mesh->m_opacity;
    if (opacity > 0.0f) {
      // This range maps every depth to 1.0, so the second draw replaces the depths of the first
      // with the farthest value, and later geometry at a smaller depth passes a less-than test
      // there. The full range must return before the next surface, or its first draw would be
      // flattened too.
      glDepthRange(1.0, 1.0);
      const float depthMode = 0.0f;
      if (mode.location >= 0) glUniform1fv(mode.location, 1, &depthMode);
      mesh->Draw(shader);
      glDepthRange(0.0, 1.0);
    }
  }
  glDepthFunc(static_cast<GLenum>(depthFunction));
  // Unlike the depth function, blending and culling are not restored but left at fixed values:
  // blending off, culling on.
  glDisable(GL_BLEND);
  glEnable(GL_CULL_FACE);
}
