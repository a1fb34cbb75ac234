// One slice of the volume rendered through any view into the renderer's
// 512 x 512 target, and the three orthogonal patches shown in the room in
// place of the volume.
#include <cmath>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "foundation/voxels/render/dataslicerenderer.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/octree/voxelhost.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "misc/logging.h"
#include "foundation/voxels/octree/itransformation.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfshader/vfshader.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

// This is an index into the render schemes, so RenderSlice needs at least four renders: with a
// count of 3 it refuses, with 4 it draws.
constexpr int k_sliceRender = 3;
constexpr int k_sliceSize = 512;

// Compares names exactly and returns the first match. The pointer refers into the given vector, so
// it must not outlive that vector or a change to it.
template <typename Slider>
const Slider* Named(const std::vector<Slider>& sliders, const std::string& name) {
  for (const Slider& slider : sliders)
    if (slider.name == name) return &slider;
  return nullptr;
}

// A slider's shader value, or its neutral value when the render lacks it
// (the name is noted for the one warning of the call).
template <typename Slider, typename T>
T ValueOr(const std::vector<Slider>& sliders, const std::string& name, T neutral, std::string& missing) {
  // Names of absent sliders collect in the caller's string, quoted and separated by commas, so two
  // misses read "Contrast", "Window". An empty string therefore means that nothing was missing.
  if (const Slider* slider = Named(sliders, name)) return slider->GetShaderValue();
  missing += (missing.empty() ? "\"" : ", \"") + name + "\"";
  return neutral;
}

// The glUniform calls write to the program in use, not to the shader passed in, so the caller must
// call Use() first. A name the program does not have gives location -1 and is skipped, so one list
// of uniforms can serve differing shader variants.
void SetUniform(const VF::Shader& shader, const char* name, const glm::vec4& v) {
  const GLint l = shader.GetUniform(name).location;
  if (l != -1) glUniform4fv(l, 1, glm::value_ptr(v));
}
void SetUniform(const VF::Shader& shader, const char* name, const glm::vec3& v) {
  const GLint l = shader.GetUniform(name).location;
  if (l != -1) glUniform3fv(l, 1, glm::value_ptr(v));
}
void SetUniform(const VF::Shader& shader, const char* name, const glm::vec2& v) {
  const GLint l = shader.GetUniform(name).location;
  if (l != -1) glUniform2fv(l, 1, glm::value_ptr(v));
}
void SetUniform(const VF::Shader& shader, const char* name, float v) {
  const GLint l = shader.GetUniform(name).location;
  if (l != -1) glUniform1f(l, v);
}
// Each element is tested before the determinant, and the determinant again afterwards, because
// finite elements can still multiply to infinity. Just an exact zero counts as singular; a tiny
// determinant passes.
bool Invertible(const glm::mat4& m) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (!std::isfinite(m[c][r])) return false;
  const float determinant = glm::determinant(m);
  return std::isfinite(determinant) && determinant != 0.0f;
}

void SetUnsigned(const VF::Shader& shader, const char* name, unsigned v) {
  const GLint l = shader.GetUniform(name).location;
  if (l != -1) glUniform1ui(l, v);
}

}  // namespace

// Stores the placement and draws nothing; RenderOrthogonalPatches reads it on its next run.
void OctreeDriver::SetOrthogonalPatches(const glm::vec3& centre, const glm::mat4& transform, float size) {
  m_patchCentre = centre;
  m_patchTransform = transform;
  m_patchSize = size;
}

// Returns the renderer's own target, which the next slice draws into again, so a caller that needs
// the picture for longer must copy it out first, as RenderOrthogonalPatches does. Without
// applyBrightness the brightness uniforms are 1 and the brightness sliders are not looked up.
VF::FBO& OctreeDriver::RenderSlice(const glm::mat4& view, const glm::mat4& projection, bool applyBrightness) {
  m_renderer->SetTargetBlendMode(0);
  VF::Camera camera;
  camera.SetViewAndProjection(view, projection);

  // The renderer's foveated setting is switched off for the slice and put back on both ways out,
  // in refuse and at the end. A new early return has to restore it too.
  const bool foveated = m_renderer->GetIsFoveatedEnabled();
  m_renderer->SetFoveated(false);

  RenderSchemes::Render* render =
      m_renderSchemes != nullptr ? m_renderSchemes->GetRender(m_renderSchemes->GetCurrentRenderID()) : nullptr;
  RenderSchemes::Render* sliceRender =
      m_renderSchemes != nullptr && m_renderSchemes->GetRenderCount() > k_sliceRender ? m_renderSchemes->GetRender(k_sliceRender)
                                                                                     : nullptr;
  m_sliceRefused = false;
  // Opens and closes the target without drawing a brick, so that a refused call still returns a
  // valid reference. The caller learns of the refusal from m_sliceRefused, which each call resets.
  const auto refuse = [&]() -> VF::FBO& {
    m_sliceRefused = true;
    m_renderer->BeginSliceTarget(glm::ivec2(k_sliceSize));
    m_renderer->EndSliceTarget();
    m_renderer->SetFoveated(foveated);
    return m_renderer->GetRenderTarget();
  };
  if (render == nullptr || sliceRender == nullptr) {
    Print(1, "No slice rendered: the render schemes hold %d renders, and the slice render is render %d",
          m_renderSchemes != nullptr ? m_renderSchemes->GetRenderCount() : 0, k_sliceRender);
    return refuse();
  }
  // Every pixel's segment comes back through the inverse of the view and
  // projection: without one the slice would be sampled at undefined points.
  if (!Invertible(projection * view)) {
    Print(1, "No slice rendered: its view and projection cannot be inverted");
    return refuse();
  }

  // The slice shader follows the current render's colour mode. The option is set before GetShader
  // is called, and the same flag chooses below which uniforms are filled in.
  const bool rgb = render->IsOptionEnabled("COLORRGB");
  sliceRender->EnableOption("COLORRGB", rgb, false);
  VF::Shader* program = sliceRender->GetShader();
  std::string missing;
  if (program != nullptr) {
    program->Use();
    if (rgb) {
      glm::vec4 intensity(1.0f);
      if (applyBrightness) {
        const glm::vec3 brightness = ValueOr(render->GetVect3(), "Brightness", glm::vec3(1.0f), missing);
        // The slider name has two spaces before "Ch."; as the lookup compares exactly, writing it
        // with one would yield the neutral 1.
        const float fourth = ValueOr(render->GetFloatVect(), "Brightness  Ch. 4", 1.0f, missing);
        intensity = glm::vec4(brightness, fourth);
      }
      SetUniform(*program, "u_intensity_rgba", intensity);
      SetUniform(*program, "u_channelContrasts", ValueOr(render->GetVect4(), "Contrast", glm::vec4(1.0f), missing));
      SetUniform(*program, "u_channelThresholdsLow",
                 ValueOr(render->GetVect4(), "RGBA Threshold Low", glm::vec4(0.0f), missing));
      SetUniform(*program, "u_channelThresholdsHigh",
                 ValueOr(render->GetVect4(), "RGBA Threshold High", glm::vec4(1.0f), missing));
      SetUniform(*program, "u_channelWindowsLow", ValueOr(render->GetVect4(), "RGBA Window Low", glm::vec4(0.0f), missing));
      SetUniform(*program, "u_channelWindowsHigh",
                 ValueOr(render->GetVect4(), "RGBA Window High", glm::vec4(1.0f), missing));
    } else {
      SetUnsigned(*program, "u_useZMap", render->IsOptionEnabled("ZMAP") ? 1u : 0u);
    }
    // These four are looked up in both colour modes. "Contrast" and "Brightness" mean the float
    // sliders here, which are separate from the vector sliders of the same names used above.
    SetUniform(*program, "u_contrast", ValueOr(render->GetFloatVect(), "Contrast", 1.0f, missing));
    SetUniform(*program, "u_intensity",
               applyBrightness ? ValueOr(render->GetFloatVect(), "Brightness", 1.0f, missing) : 1.0f);
    SetUniform(*program, "u_select", ValueOr(render->GetVect2(), "Window", glm::vec2(0.0f, 1.0f), missing));
    SetUniform(*program, "u_threshold", ValueOr(render->GetVect2(), "Threshold", glm::vec2(0.0f, 1.0f), missing));
  }
  if (!missing.empty())
    Print(1, "The render \"%s\" has no slider %s: the slice uses neutral values", render->GetName().c_str(),
          missing.c_str());

  m_renderer->BeginSliceTarget(glm::ivec2(k_sliceSize));
  {
    // The lock is released again before the collecting starts. CollectDrawList below runs with
    // this mutex held, and since a std::mutex is not recursive it must not lock it itself.
    std::lock_guard<std::mutex> lock(m_drawListMutex);
    m_drawList.clear();
  }
  const glm::vec3 rootMin = m_transformation->GetBoundingBox().first;
  const glm::vec3 rootMax = m_transformation->GetBoundingBox().second;
  // The fake head position also serves when there is no host. The result, in the volume's local
  // space, stays in m_eyePositionLocal after the call, and RequestChildren measures its distances
  // from that same field.
  glm::vec3 position = m_fakeHeadPosition;
  if (!m_useFakeHeadPosition && m_host != nullptr) position = m_host->EyePosition();
  m_eyePositionLocal = glm::vec3(m_transformation->GetInverseCorrectedTransform() * glm::vec4(position, 1.0f));
  if (m_resolutionMode != 0) {
    CollectFixedLevel();
  } else {
    std::lock_guard<std::mutex> lock(m_drawListMutex);
    CollectDrawList(0, rootMin, rootMax);
  }
  // The loop below draws from this local list, so the mutex need not be held while bricks are
  // drawn.
  const std::vector<DrawItem> items = GetDrawList();
  const glm::vec3 extent = rootMax - rootMin;
  // Bricks are culled against the level-of-detail frustum, which is the
  // last volume view's: a slice through a part of the volume that view did
  // not see (or a patch, while the volume pass stands aside) came back
  // empty there. The slice's own view decides here; streaming keeps
  // following the volume's.
  const ViewFrustum volumeFrustum = m_lodFrustum;
  // Including the volume's transform puts the frustum in local space, where the brick boxes lie.
  // The old frustum must be back before the next MakeSnapshot, which copies m_lodFrustum to decide
  // what is streamed.
  m_lodFrustum = ViewFrustum(projection * view * m_transformation->GetCorrectedTransform());
  if (program != nullptr) {
    for (const DrawItem& item : items) {
      // Bound again for each brick, so that the two box uniforms reach this program whatever
      // DrawBrick left in use.
      program->Use();
      // Box corners are passed as fractions of the root box. With a root from -1 to 1, a brick
      // from 0 to 1 gives (0 + 1) / 2 = 0.5 and (1 + 1) / 2 = 1 on that axis.
      SetUniform(*program, "u_bbMin", (item.min - rootMin) / extent);
      SetUniform(*program, "u_bbMax", (item.max - rootMin) / extent);
      DrawBrick(&camera, item.node, item, program);
    }
  }
  m_lodFrustum = volumeFrustum;
  m_renderer->EndSliceTarget();
  // Leaves no 2D texture on unit 4 and makes unit 0 active again, so later binds that choose no
  // unit do not land on unit 4.
  glActiveTexture(GL_TEXTURE4);
  glBindTexture(GL_TEXTURE_2D, 0);
  glActiveTexture(GL_TEXTURE0);
  m_renderer->SetFoveated(foveated);
  return m_renderer->GetRenderTarget();
}

// RenderSlice uses the renderer and the transformation without checking them, so both are tested
// here. The framebuffers bound on entry are noted because each pass rebinds them.
void OctreeDriver::RenderOrthogonalPatches() {
  if (!m_orthogonalPatchesEnabled || m_renderer == nullptr || m_transformation == nullptr) return;
  GLint drawFramebuffer = 0;
  GLint readFramebuffer = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);

  VoxelProject* project = nullptr;
  if (m_host != nullptr) project = m_host->OwnVoxelProject(m_isAttached);
  // A project is found through the host alone, so m_host is not null wherever project is not null.
  // Without a project the driver's own transformation places the patches, and no slice records are
  // made.
  ITransformation* transformation = project != nullptr ? m_host->TransformationOf(project) : m_transformation;
  const glm::mat4 w = transformation->GetCorrectedTransform();
  std::shared_ptr<DataSliceRenderer> slices = project != nullptr ? m_host->SliceRendererOf(project) : nullptr;

  // Identity; a quarter turn about z (x to y, y to -x); about x (y to z, z to -y).
  glm::mat4 rotations[3] = {glm::mat4(1.0f), glm::mat4(1.0f), glm::mat4(1.0f)};
  // glm indexes columns first, so each assignment gives the image of one axis. A patch spans its
  // columns 0 and 2 and has column 1 as its normal: with an identity patch transform the three lie
  // in the xz, yz and xy planes.
  rotations[1][0] = glm::vec4(0, 1, 0, 0);
  rotations[1][1] = glm::vec4(-1, 0, 0, 0);
  rotations[2][1] = glm::vec4(0, 0, 1, 0);
  rotations[2][2] = glm::vec4(0, -1, 0, 0);
  const auto world = [&w](const glm::vec3& p) { return glm::vec3(w * glm::vec4(p, 1.0f)); };
  const glm::vec3 o = m_patchCentre;
  const float s = m_patchSize;
  const int none[4] = {0, 0, 0, 0};
  // Enabling the patches leaves them without a size until they are placed:
  // a square of no area shows nothing and has no slab to render.
  if (!(s > 0.0f) || !std::isfinite(s)) {
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
    return;
  }
  for (int i = 0; i < 3; ++i) {
    const glm::mat4 m = m_patchTransform * rotations[i];
    const glm::vec3 c0(m[0]), c1(m[1]), c2(m[2]);
    if (slices != nullptr) {
      // Three corners fix the square. With centre 0, size 2 and the first rotation they are (-1,
      // 0, 1), (1, 0, 1) and (-1, 0, -1), which the frame below maps to (-1, -1), (1, -1) and (-1,
      // 1) in the picture.
      slices->AddSlice(world(o - 0.5f * s * c0 + 0.5f * s * c2), 0.0f, none);
      slices->AddSlice(world(o + 0.5f * s * c0 + 0.5f * s * c2), 0.0f, none);
      slices->AddSlice(world(o - 0.5f * s * c0 - 0.5f * s * c2), 0.0f, none);
    }
    const glm::vec3 wo = world(o);
    glm::mat4 frame(1.0f);
    // The columns are half edges of the patch in world space; subtracting the centre removes the
    // translation. With the identity as projection, the inverse of this frame takes the patch to
    // -1..1 in x and y. The normal's column makes a thin slab: size 2 reaches 0.02 to either side.
    frame[0] = glm::vec4(world(o + 0.5f * s * c0) - wo, 0.0f);
    frame[1] = glm::vec4(world(o - 0.5f * s * c2) - wo, 0.0f);
    frame[2] = glm::vec4(world(o + 0.01f * s * c1) - wo, 0.0f);
    frame[3] = glm::vec4(wo, 1.0f);
    VF::FBO& target = RenderSlice(glm::inverse(frame), glm::mat4(1.0f), false);
    // The picture is copied out before the next pass draws into the shared target. Both rectangles
    // have the same size, so nearest filtering copies pixel for pixel.
    target.BindRead();
    m_patchTargets[static_cast<std::size_t>(i)].BindDraw();
    glBlitFramebuffer(0, 0, k_sliceSize, k_sliceSize, 0, 0, k_sliceSize, k_sliceSize, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    if (slices != nullptr) {
      slices->SetSliceTexture(m_patchTargets[static_cast<std::size_t>(i)].m_colorTexture);
      slices->UpdateSliceRecords();
    }
  }
  // GL_FRAMEBUFFER sets the draw and the read binding together, so the read binding has to be
  // restored second; in the other order it would be overwritten.
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
}
