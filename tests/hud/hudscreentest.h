#pragma once
// The HUD's screen from data.vf's "HUDTemplate.xml" around a Core of the
// session's managers, with an injected clock and the text engine's fonts,
// rendered one frame at a time as the application does, on OpenAL's own
// devices (HUDScreenFixture) or on scripted ones (HUDScreenTest); and the
// lit pixels of its render target inside a rectangle.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/glm.hpp>

#include "audio/audioscene.h"
#include "hud/hud.h"
#include "support/scriptedalc.h"
#include "support/sessioncore.h"
#include "toolchain/toolchain.h"
#include "vfframework/shadertestsupport.h"
#include "vfframework/vffbo.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "support/narrationplayerprobe.h"

class HUDScreenFixture : public ShaderTestSupport::DataVfGlTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    GUILoader::GetInstance().SetGUIDirectory("Menus/");
    TextureManager::GetInstance().SetTextureDirectory("Textures/");
    TypefaceEntry entry;
    entry.files[0] = "fonts/DejaVuSans.ttf";
    entry.files[1] = "fonts/DejaVuSans-Bold.ttf";
    entry.files[2] = "fonts/DejaVuSans-Oblique.ttf";
    entry.files[3] = "fonts/DejaVuSans-BoldOblique.ttf";
    TextEngine& text = TextEngine::GetInstance();
    text.Init({entry});
    for (const char* style : {"Default", "Large", "Heading1", "ScaleBar"}) text.AddFontStyle(style, 24, 0, 0);
    text.SetShader(ShaderManager::GetInstance().GetShader("textShader.fs", "textShader.vs", ""));
    text.SetDPI(72, 72);
    Toolchain::s_isListeningForVoiceCommand = false;

    m_core = std::make_unique<TestSupport::SessionCore>();
    m_core->AddProjectManagers();
    m_core->AddHUDInputs();
    m_hud = std::make_unique<HUD>(m_core.get(), HUDClock([this]() { return m_now; }));
    m_hud->Init(glm::ivec2(1920, 1080), glm::ivec2(50, 50));
    ASSERT_NE(m_hud->GetScreen(), nullptr) << "HUDTemplate.xml did not load";
    // In the application every frame writes through sRGB; so does this one.
    glEnable(GL_FRAMEBUFFER_SRGB);
  }

  void TearDown() override {
    Toolchain::s_isListeningForVoiceCommand = false;
    m_hud.reset();
    m_core.reset();
    glDisable(GL_FRAMEBUFFER_SRGB);
    TextEngine::GetInstance().SetShader(nullptr);
    TextEngine::GetInstance().Free();
    ShaderTestSupport::DataVfGlTest::TearDown();
  }

  VF::GUI::Element* Find(const char* name) { return VF::GUI::FindChild(m_hud->GetScreen(), name); }
  bool Visible(const char* name) {
    VF::GUI::Element* element = Find(name);
    return element != nullptr && element->m_visible;
  }
  std::string Text(const char* name) {
    auto* label = dynamic_cast<VF::GUI::Label*>(Find(name));
    return label != nullptr ? label->GetText() : "(no label)";
  }
  // One frame of the HUD as the application runs it; whether it rendered
  // its screen.
  bool Frame() {
    const std::int64_t before = m_hud->GetScreenRenderCount();
    m_hud->Update(1.0f / 60.0f);
    m_hud->PreDrawGUI();
    return m_hud->GetScreenRenderCount() != before;
  }
  void Recording(float seconds, int level) {
    NarrationPlayerProbe::SetState(m_core->GetNarrationPlayer(), 1);
    NarrationPlayerProbe::SetElapsedSeconds(m_core->GetNarrationPlayer(), seconds);
    m_core->GetAudioScene()->SetInputLevel(static_cast<std::uint32_t>(std::max(0, level)));
  }
  // The scene camera at the origin looking along +y, +z up, with a frustum
  // that the small HUD quad (half 0.0889 x 0.05 at 0.1) fills exactly.
  void PlaceCamera() {
    VF::Camera* camera = m_core->GetCamera();
    camera->SetEye({0.0f, 0.0f, 0.0f});
    camera->SetDirection({0.0f, 1.0f, 0.0f});
    camera->SetUp({0.0f, 0.0f, 1.0f});
    camera->SetFrustum(0.889f, 0.889f, 0.5f, 0.5f);
    camera->SetClipPlanes(0.07f, 100.0f);
    camera->Update();
  }

  std::int64_t m_now = 1'000'000;
  std::unique_ptr<TestSupport::SessionCore> m_core;
  std::unique_ptr<HUD> m_hud;
};

class HUDScreenTest : public HUDScreenFixture {
 protected:
  // The microphone whose name the voice panel shows; in place before the
  // fixture's Core makes its audio scene.
  TestSupport::ScriptedAlcScope m_alc;
};

// Lit pixels of the HUD's render target inside a rectangle given in
// fractions of its width and of its height from the top.
inline int LitPixels(VF::FBO& target, float left, float right, float top, float bottom) {
  std::vector<std::uint8_t> pixels(1920u * 1080u * 4u);
  target.BindRead();
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, 1920, 1080, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  int lit = 0;
  for (int row = 0; row < 1080; ++row) {
    const float fromTop = 1.0f - (row + 0.5f) / 1080.0f;
    if (fromTop < top || fromTop > bottom) continue;
    for (int x = 0; x < 1920; ++x) {
      const float across = (x + 0.5f) / 1920.0f;
      if (across < left || across > right) continue;
      if (pixels[(static_cast<std::size_t>(row) * 1920 + x) * 4 + 3] > 0) ++lit;
    }
  }
  return lit;
}
