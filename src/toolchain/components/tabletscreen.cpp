/*
 * Renders text into a small off-screen buffer and shows that picture on a node of the controller
 * model. A frame goes through BeginText, the caller's text calls and EndText, and Draw then shows
 * the latest picture. BeginText saves the GL state it is about to change and EndText puts it back,
 * so EndText belongs only after a BeginText that returned true.
 */
#include "toolchain/components/tabletscreen.h"

#include <GL/glew.h>

#include "misc/logging.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vffbo.h"
#include "vfframework/vfscene/vfscene.h"
#include "vfframework/vfscene/vfscenenode.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vfshader/vfshader.h"
#include "vfframework/vftextengine/textengine.h"

TabletScreen::TabletScreen() = default;
TabletScreen::~TabletScreen() = default;

bool TabletScreen::BeginText() {
  TextEngine& text = TextEngine::GetInstance();
  // A failed buffer is remembered, so neither the attempt nor its log message is repeated each
  // frame.
  if (!text.IsInitialised() || m_failed) return false;

  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &m_savedFramebuffer);
  glGetIntegerv(GL_VIEWPORT, m_savedViewport);
  glGetFloatv(GL_COLOR_CLEAR_VALUE, m_savedClear);
  m_savedBlend = glIsEnabled(GL_BLEND) == GL_TRUE;
  m_savedDepth = glIsEnabled(GL_DEPTH_TEST) == GL_TRUE;
  m_savedCull = glIsEnabled(GL_CULL_FACE) == GL_TRUE;

  if (!screenBuffer) {
    // One sample, no depth, 8-bit colour: the screen is a plain picture.
    screenBuffer = std::make_unique<VF::FBO>(1);
    if (screenBuffer->Init(k_width, k_height, false, true, true, false) != 0) {
      Print(1, "Tablet screen: the %d x %d frame buffer could not be made; the controller shows no screen", k_width,
            k_height);
      screenBuffer.reset();
      m_failed = true;
      // Making the buffer can change the binding, so the caller's frame buffer is bound again
      // before giving up.
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(m_savedFramebuffer));
      return false;
    }
  }
  screenBuffer->Bind();
  glViewport(0, 0, k_width, k_height);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glDisable(GL_DEPTH_TEST);
  // The frame leaves back faces culled (the geometry renderer and the GUI
  // end with culling on), and the text engine's quads count as back faces
  // here: culled, the screen would stay black.
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  text.SetDPI(72, 72);
  text.SetScreenSize({k_width, k_height});
  return true;
}

void TabletScreen::EndText() {
  // Has to come before the unbinding, while the screen's buffer is still the target for the queued
  // text.
  TextEngine::GetInstance().BindGlyphAtlas();
  screenBuffer->UnbindAll();
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(m_savedFramebuffer));
  glViewport(m_savedViewport[0], m_savedViewport[1], m_savedViewport[2], m_savedViewport[3]);
  glClearColor(m_savedClear[0], m_savedClear[1], m_savedClear[2], m_savedClear[3]);
  // BeginText turned blending on and the depth test and culling off, so each needs undoing only if
  // it was the other way round before.
  if (!m_savedBlend) glDisable(GL_BLEND);
  if (m_savedDepth) glEnable(GL_DEPTH_TEST);
  if (m_savedCull) glEnable(GL_CULL_FACE);
  m_rendered = true;
}

void TabletScreen::Draw(VF::SceneNode* display, VF::Camera* camera) {
  if (display == nullptr || camera == nullptr || !m_rendered || !screenBuffer) return;
  if (screenShader == nullptr)
    screenShader = ShaderManager::GetInstance().GetShader("TabletScreenShader.fs", "TabletScreenShader.vs", "");
  screenShader->Use();
  const VF::ShaderUniform sampler = screenShader->GetUniform("u_texture");
  // GL reports -1 for a uniform the program does not have; otherwise the sampler reads texture
  // unit 0.
  if (sampler.location != -1) glUniform1i(sampler.location, 0);
  screenBuffer->BindColorTexture(0);
  VF::Scene screen;
  display->SetVisible(true);
  screen.Add(display);
  screen.DrawWithShader(*camera, screenShader, true);
  // The node is left hidden whatever its state was before, so other draws of the model do not show
  // it.
  display->SetVisible(false);
}
