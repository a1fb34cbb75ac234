// Drawing the display: its views' targets as panels in the picture being
// rendered, the controllers' radial rings queued as sphere instances, and
// the pointers' cursors inside a view.
#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "primativemeshrenderer/primativemeshrenderer.h"
#include "toolchain/radialsection.h"
#include "vfframework/renderstats.h"
#include "interactiveobject/interactiveobject.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vffbo.h"
#include "vfframework/vfscene/vfquaddrawable.h"
#include "vfframework/vfshader/vfshader.h"
#include "vfframework/vfvr/vrtrackeddevice.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

const glm::vec4 k_ringNormal(0.235f, 0.235f, 0.235f, 0.275f);
const glm::vec4 k_ringHighlighted(0.30f, 0.61f, 0.74f, 0.40f);
constexpr float k_ringRadius = 0.1f;
constexpr float k_cursorPixels = 20.0f;
// How far in front of the desktop camera the docked panels are placed, in
// metres: nearer than anything in the room they are drawn over, farther
// than the near clip plane.
constexpr float k_dockDistance = 0.25f;

// A matrix that cannot be inverted yields infinities or NaN, and these spread into everything
// multiplied by it. Checking all sixteen entries lets DockPanels reject such a frame before it is
// stored.
bool IsFinite(const glm::mat4& m) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (!std::isfinite(m[c][r])) return false;
  return true;
}

void SetColor(int location, const glm::vec4& colour) {
  if (location != -1) glUniform4fv(location, 1, glm::value_ptr(colour));
}

// The radial menu's plane: the controller's turn without its place, laid
// flat.
glm::mat3 RingRotation(const glm::mat4& radial) {
  // Column 3 holds the translation, so resetting it leaves only the turn. The quarter turn is
  // multiplied on the right and so acts in the controller's own axes: the ring's y axis ends up
  // along the controller's local z.
  glm::mat4 turn = radial;
  turn[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
  turn = turn * glm::rotate(glm::mat4(1.0f), glm::half_pi<float>(), glm::vec3(1.0f, 0.0f, 0.0f));
  return glm::mat3(turn);
}

}  // namespace

// The caller must already have the panel shader in use and the panel vertex and index buffers
// bound, as Draw does. The size and angle passed for a view have to agree with GetPanelRectangle,
// or pointers hit a different area from the one shown: view 1, for instance, uses 0.12 and 0.612 *
// k in both places.
void VirtualDisplay::DrawPanel(int view, const glm::mat4& viewProjection, const glm::mat4& frame, glm::vec2 size,
                               float angle) {
  const VF::FBO* target = m_renderTargets[view].get();
  if (!m_drawn[view] || target == nullptr || target->m_colorTexture == nullptr) return;
  if (m_uniformWVP != -1) {
    const glm::mat4 wvp = viewProjection * frame;
    glUniformMatrix4fv(m_uniformWVP, 1, GL_FALSE, glm::value_ptr(wvp));
  }
  target->m_colorTexture->Bind(0);
  if (m_uniformSize != -1) glUniform2f(m_uniformSize, size.x, size.y);
  if (m_uniformAngle != -1) glUniform1f(m_uniformAngle, angle);
  const GLint uv = m_panelShader->m_aUv.location;
  if (uv == -1) return;
  glEnableVertexAttribArray(static_cast<GLuint>(uv));
  // The null pointer means offset zero in the bound GL_ARRAY_BUFFER, and the stride of 8 bytes is
  // two packed floats. The divisor is set to 0 because one left on this attribute by an instanced
  // draw would stop it advancing per vertex.
  glVertexAttribPointer(static_cast<GLuint>(uv), 2, GL_FLOAT, GL_FALSE, 8, nullptr);
  glVertexAttribDivisor(static_cast<GLuint>(uv), 0);
  glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(m_indexCount), GL_UNSIGNED_INT, nullptr);
  RenderStats& stats = RenderStats::GetInstance();
  stats.AddDrawCall();
  stats.AddTriangles(static_cast<int>(m_indexCount / 3));
  glDisableVertexAttribArray(static_cast<GLuint>(uv));
}

// Drawing and GetPanelRectangle both take their frames from here, so pointer tests follow the
// panels when they dock. Views above 5 have no docked place and keep the room frame.
glm::mat4 VirtualDisplay::PanelFrame(int view, const glm::mat4& roomFrame) const {
  if (!m_docked || view < 0 || view > 5) return roomFrame;
  // The tool menus grow from and shrink to their middle as they open and
  // close.
  if (view == 4 || view == 5) {
    // The indices are crossed: view 5 reads entry 0 and view 4 reads entry 1. A progress of 0.5
    // gives a half-size panel; 0 collapses it to a point, which IntersectPanel reports as a miss.
    const float progress = m_toolMenuProgress[view == 5 ? 0 : 1];
    return m_dockFrame[view] * glm::scale(glm::mat4(1.0f), glm::vec3(progress));
  }
  return m_dockFrame[view];
}

// Fits the six panels into the window rectangles of the desktop layout. The frames are built in a
// local array and stored only once all six are valid, so a failure leaves m_docked as Draw cleared
// it and never mixes docked panels with room ones.
void VirtualDisplay::DockPanels(const VF::Camera& camera) {
  const DesktopMenuLayout layout = GetDesktopLayout(m_desktopWindow.x, m_desktopWindow.y);
  const float width = static_cast<float>(m_desktopWindow.x);
  const float height = static_cast<float>(m_desktopWindow.y);
  // Whatever the projection (the desktop camera's is off centre while the
  // menus are open), a window pixel is found again where the projection
  // puts it.
  const glm::mat4 toEye = glm::inverse(camera.GetProjection());
  const glm::mat4 toRoom = glm::inverse(camera.GetView());
  const auto eyePoint = [&](float x, float y) {
    // Maps a pixel to clip space with y flipped, since window rows count downwards: in a 1920 by
    // 1080 window, pixel (960, 0) becomes (0, 1), the middle of the top edge. Depth -1 is the near
    // plane, and dividing by w undoes the perspective.
    const glm::vec4 p = toEye * glm::vec4(2.0f * x / width - 1.0f, 1.0f - 2.0f * y / height, -1.0f, 1.0f);
    const glm::vec3 e = glm::vec3(p) / p.w;
    // Stretches the point along its ray from the eye until it lies k_dockDistance ahead. A
    // near-plane point at z = -0.1 is multiplied by 2.5, which keeps it on the same pixel.
    return e * (k_dockDistance / -e.z);
  };
  std::array<glm::mat4, 6> frames{};
  for (int view = 0; view < 6; ++view) {
    const glm::vec4 r = layout.panels[static_cast<std::size_t>(view)];
    const float middle = r.y + 0.5f * r.w;
    const glm::vec3 centre = eyePoint(r.x + 0.5f * r.z, middle);
    const float across = glm::distance(eyePoint(r.x, middle), eyePoint(r.x + r.z, middle));
    // Only halfWidth is used, and it does not depend on docking, so calling GetPanelRectangle
    // while the dock frames are still being worked out is no circular dependency.
    const float halfWidth = GetPanelRectangle(view).halfWidth;
    // One uniform scale matches the panel's width to its rectangle, and the height follows in
    // proportion. With 0.2 across and a halfWidth of 0.5 the scale is 0.1 / 0.5 = 0.2. A zero
    // halfWidth gives scale 0, which the check below turns into no docking at all.
    const float scale = halfWidth > 0.0f ? 0.5f * across / halfWidth : 0.0f;
    frames[static_cast<std::size_t>(view)] =
        toRoom * glm::translate(glm::mat4(1.0f), centre) * glm::scale(glm::mat4(1.0f), glm::vec3(scale));
    // A camera without a sound projection gives no place: the panels stay
    // on the display in the room.
    if (!IsFinite(frames[static_cast<std::size_t>(view)]) || !(scale > 0.0f)) return;
  }
  m_dockFrame = frames;
  m_docked = true;
}

// Only adds instances to the shared sphere renderer; nothing is drawn here. The rotation may also
// carry the opening scale, and then the spheres and their distance from the controller grow
// together.
void VirtualDisplay::QueueRing(int side, const glm::mat3& rotation, bool wideHighlight, float highlightScale) {
  PrimativeMeshRenderer* spheres = m_core != nullptr ? m_core->GetInstancedMeshRenderer() : nullptr;
  if (spheres == nullptr) return;
  const glm::vec3 centre(m_radialTransform[side][3]);
  const int selected = m_selectedRadial[side];
  for (int section = 0; section < 8; ++section) {
    // Bit n of the mask enables section n, so a mask of 5 shows sections 0 and 2 only.
    if ((m_activeRadialSections[side] & (1u << section)) == 0) continue;
    bool highlighted = section == selected;
    // On the ring alone the diagonals light the side they lean to.
    if (wideHighlight && section == 0 && (selected == 4 || selected == 5)) highlighted = true;
    if (wideHighlight && section == 1 && (selected == 6 || selected == 7)) highlighted = true;
    // The highlight scale goes into the sphere's axes but not into its offset below, so a
    // highlighted sphere swells in place instead of moving outwards.
    const float s = highlighted ? highlightScale : 1.0f;
    glm::mat4 instance(1.0f);
    instance[0] = glm::vec4(rotation[0] * s, 0.0f);
    instance[1] = glm::vec4(rotation[1] * s, 0.0f);
    instance[2] = glm::vec4(rotation[2] * s, 0.0f);
    instance[3] = glm::vec4(rotation * (k_ringRadius * RadialSectionDirection(section)) + centre, 1.0f);
    spheres->AddInstance(instance, highlighted ? k_ringHighlighted : k_ringNormal);
  }
}

// Besides drawing, this refreshes the display transform, wrist anchor and dock frames that the
// pointer tests read. After an early return those tests go on using the values of the last
// complete draw.
void VirtualDisplay::Draw(VF::Camera* camera, bool menuOpen, bool skipStencil) {
  ShellTrace::AddFormat("VirtualDisplay::Draw(%d,%d)", menuOpen ? 1 : 0, skipStencil ? 1 : 0);
  if (camera == nullptr || m_panelShader == nullptr || m_indexCount == 0) return;
  const bool first = m_controllers[0] != nullptr;
  const bool second = m_controllers[1] != nullptr;
  // The wrist panel is drawn only with both controllers present, so its anchor is refreshed only
  // then and otherwise keeps its last value.
  if (first && second) {
    const VF::VRWorldTransform* world = m_core != nullptr ? m_core->GetVRWorldTransform() : nullptr;
    const VF::VR::IController& wrist = *m_controllers[0];
    m_wristAnchor = world != nullptr ? world->ToWorldAt(wrist.GetOrientation(), wrist.GetPosition())
                                     : glm::translate(glm::mat4(1.0f), wrist.GetPosition()) * wrist.GetOrientation();
  }
  if (m_handle != nullptr) m_displayTransform = m_handle->GetTransform() * m_handleOffsetInverse;
  // Cleared on every draw, so closing the menu or failing to dock puts the panels back on their
  // room frames at once.
  m_docked = false;
  if (menuOpen && IsDesktop()) DockPanels(*camera);
  std::array<glm::mat3, 2> ring = {RingRotation(m_radialTransform[0]), RingRotation(m_radialTransform[1])};

  m_fadeElapsed = Now() - m_fadeStart;
  const float fade = GetFadeAlpha();
  const float b = ConfigManager::GetFloatVariable("menuBrightness");
  const glm::mat4 viewProjection = camera->GetProjection() * camera->GetView();
  const float w = m_size.x;
  const float h = m_size.y;
  const float k = m_angle;

  GLint savedArray = 0;
  GLint savedElements = 0;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &savedArray);
  glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &savedElements);
  m_panelShader->Use();
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer);
  if (m_uniformCurved != -1) glUniform1i(m_uniformCurved, 0);
  if (m_uniformTexture != -1) glUniform1i(m_uniformTexture, 0);

  // The first group marks its pixels; the second never covers them.
  if (!skipStencil) {
    // Only the compare function and write mask are set here. Marking pixels also relies on the
    // stencil test being enabled and on a stencil operation that writes the reference value, both
    // of which must be in place beforehand.
    glStencilFunc(GL_ALWAYS, 1, 0xFF);
    glStencilMask(0xFF);
  }
  SetColor(m_uniformColor, glm::vec4(b, b, b, 1.0f));
  const glm::mat4& display = m_displayTransform;
  const bool toolsLocked = m_locked[2] || m_locked[3] || m_locked[4] || m_locked[5];
  if (!m_hidden[7] && !m_promptPending)
    DrawPanel(7, viewProjection, m_promptAnchor * m_panelOffset[12], glm::vec2(w, m_promptHeight), 0.65f * k);
  if (!m_hidden[6]) DrawPanel(6, viewProjection, display * m_panelOffset[9], glm::vec2(w, 0.15f), 0.8f * k);
  if (!m_hidden[8] && (menuOpen || toolsLocked))
    DrawPanel(8, viewProjection, display * m_panelOffset[8], glm::vec2(w, 0.4f), 0.52f * k);

  if (!skipStencil) {
    // With the write mask at 0 this group leaves the marks alone, and the test passes only where
    // the first group did not write 1. The order of the two groups therefore matters.
    glStencilMask(0);
    glStencilFunc(GL_NOTEQUAL, 1, 0xFF);
  }
  // The fade alpha applies from here on; the first group was drawn with alpha 1 and does not fade.
  // The wrist panel sets its own colour again for the same reason.
  SetColor(m_uniformColor, glm::vec4(b, b, b, fade));
  if (menuOpen && !m_hidden[0])
    DrawPanel(0, viewProjection, PanelFrame(0, display * m_panelOffset[0]), glm::vec2(w, h), k);
  if (menuOpen && !m_hidden[1])
    DrawPanel(1, viewProjection, PanelFrame(1, display * m_panelOffset[1]), glm::vec2(w, 0.12f), 0.612f * k);
  if (menuOpen || m_locked[4] || m_locked[2]) {
    if (!m_hidden[4])
      DrawPanel(4, viewProjection, PanelFrame(4, display * m_panelOffset[4]), glm::vec2(w, 0.4f), 0.4f * k);
    if (!m_hidden[2])
      DrawPanel(2, viewProjection, PanelFrame(2, display * m_panelOffset[2]), glm::vec2(w, 0.08f), 0.4f * k);
  }
  if (menuOpen || m_locked[5] || m_locked[3]) {
    if (!m_hidden[5])
      DrawPanel(5, viewProjection, PanelFrame(5, display * m_panelOffset[5]), glm::vec2(w, 0.4f), 0.4f * k);
    if (!m_hidden[3])
      DrawPanel(3, viewProjection, PanelFrame(3, display * m_panelOffset[3]), glm::vec2(w, 0.08f), 0.4f * k);
  }
  if (!m_hidden[9] && first && second) {
    SetColor(m_uniformColor, glm::vec4(b, b, b, 1.0f));
    DrawPanel(9, viewProjection, m_wristAnchor * m_panelOffset[10], m_wristSize, m_wristAngle);
  }

  if (m_uniformCurved != -1) glUniform1i(m_uniformCurved, 1);
  // Side 1 the second controller (views 10 and 12), 0 the first (11, 13).
  auto scaleFactor = [&](int side) {
    // Elapsed time is capped at 200, and 200 * 0.005 = 1, so the factor climbs from 0 to full size
    // and stays there; at 100 it is 0.5.
    m_scaleElapsed[side] = std::min<std::int64_t>(Now() - m_scaleStart[side], 200);
    return static_cast<float>(m_scaleElapsed[side]) * 0.005f;
  };
  auto toolPanel = [&](int view, int side) {
    const float s = scaleFactor(side);
    ring[side] = ring[side] * glm::mat3(glm::scale(glm::mat4(1.0f), glm::vec3(s)));
    SetColor(m_uniformColor, glm::vec4(1.0f));
    // The scale stands to the left of the panel offset and so shrinks the offset too: the panel
    // slides out from the controller as it grows, reaching 0.65 of its size when fully open.
    const glm::mat4 frame =
        m_radialTransform[side] * glm::scale(glm::mat4(1.0f), glm::vec3(0.65f * s)) * m_panelOffset[11];
    DrawPanel(view, viewProjection, frame, glm::vec2(0.8f, 0.08f), 0.1f);
    QueueRing(side, ring[side], false, 1.1f);
  };
  auto ringOnly = [&](int side, float highlightScale) {
    const float s = scaleFactor(side);
    ring[side] = ring[side] * glm::mat3(glm::scale(glm::mat4(1.0f), glm::vec3(s)));
    QueueRing(side, ring[side], true, highlightScale);
  };
  if (!m_hidden[10] && second) toolPanel(10, 1);
  if (!m_hidden[11] && first) toolPanel(11, 0);
  if (!m_hidden[12] && second) ringOnly(1, 1.1f);
  if (!m_hidden[13] && first) ringOnly(0, 1.25f);

  glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(savedArray));
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLuint>(savedElements));
  // Only the buffer bindings are put back as they were found. Culling, blending and depth are set
  // to fixed values, so a caller that needs others must set them again after this call.
  glEnable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
  if (!skipStencil) {
    // The full write mask has to return because glClear obeys it: with the mask still at 0, a
    // later stencil clear would change nothing.
    glStencilMask(0xFF);
    glStencilFunc(GL_ALWAYS, 1, 0xFF);
  }
}

// Draws into whichever framebuffer is bound; the view's target is read only for its size, so the
// caller must bind it first. Pointers marked as missed by TestView or HideCursor are skipped.
void VirtualDisplay::DrawCursor(int view) {
  if (!CheckView(view, "DrawCursor")) return;
  if (m_spriteShader == nullptr || m_cursorQuad == nullptr || m_pointerTexture == nullptr) return;
  const VF::FBO* target = m_renderTargets[view].get();
  if (target == nullptr || target->m_width <= 0 || target->m_height <= 0) return;
  const GLint local = m_spriteShader->GetUniform("u_local2dTransform").location;
  const GLint wvp = m_spriteShader->GetUniform("u_WVP").location;
  const GLint colour = m_spriteShader->GetUniform("u_color").location;
  const GLint texture = m_spriteShader->GetUniform("u_texture").location;
  const GLint focus = m_spriteShader->GetUniform("u_focus").location;
  for (int id = 0; id < 2; ++id) {
    if (m_miss[view][id]) continue;
    m_spriteShader->Use();
    m_pointerTexture->Bind(0);
    const glm::vec2 at = m_cursorPos[view][id];
    // The columns are x scale, y scale and position. The stored position already runs from -1 to 1
    // and, with the identity matrix below, serves directly as clip coordinates. On a target 800
    // wide the x scale is 20 / 800 = 0.025, or 10 pixels per quad unit; dividing each axis by its
    // own size keeps the cursor undistorted.
    const glm::mat3 place(glm::vec3(k_cursorPixels / static_cast<float>(target->m_width), 0.0f, 0.0f),
                          glm::vec3(0.0f, k_cursorPixels / static_cast<float>(target->m_height), 0.0f),
                          glm::vec3(at.x, at.y, 1.0f));
    if (local != -1) glUniformMatrix3fv(local, 1, GL_FALSE, glm::value_ptr(place));
    const glm::mat4 identity(1.0f);
    if (wvp != -1) glUniformMatrix4fv(wvp, 1, GL_FALSE, glm::value_ptr(identity));
    SetColor(colour, glm::vec4(1.0f));
    if (texture != -1) glUniform1i(texture, 0);
    if (focus != -1) glUniform1f(focus, 0.0f);
    m_cursorQuad->Draw(m_spriteShader);
  }
}
