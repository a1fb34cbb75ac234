#pragma once
// What the room picture tests share: the application with its own full Core
// drawing through a null head-set into the test window, one frame at a
// time, read back bottom row first; pictures kept in VOXMIRA_KEEP_SHOT when
// it names a folder; counts of pixels of a colour near a point.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "roommanager/roommanager.h"
#include "support/fullapplication.h"
#include "support/glcontext.h"
#include "support/testfiles.h"
#include "vfframework/shadertestsupport.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/desktopvr.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vrwidgets/vrselector.h"
#include "vxapplication/vxapplication.h"

class RoomPictureTest : public ShaderTestSupport::DataVfGlTest {
 protected:
  void SetUp() override {
    DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    TextureManager::GetInstance().SetTextureDirectory("Textures/");
    m_app = std::make_unique<vxApplication>();
    m_core = TestSupport::InitFullApplication(*m_app);
    ASSERT_NE(m_core, nullptr);
    m_device = std::make_shared<NullVR>();
    m_device->Init(m_gl->Width(), m_gl->Height());
    m_device->CreateRenderTargets();
    m_core->GetVRSelector()->SetVR(m_device);
    m_core->GetVRSelector()->SetState(1);
    // An empty view before the room's state: no sky box, no room.
    ConfigManager::SetIntVariable("skyboxID", -1);
    m_core->GetRoom()->SetRoomVisibleState(false);
    VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
    world->StopAnimation();
    world->SetTranslation(glm::vec3(0.0f));
    world->SetRotation(0.0f);
    m_core->GetCamera()->SetDirection({0.0f, 1.0f, 0.0f});
  }
  void TearDown() override {
    m_device.reset();
    if (m_app) m_app->Free();
    m_app.reset();
    vxApplication::SetLastTrackingOrigin(1);
    GlTest::TearDown();
  }

  static constexpr float k_frame = 1.0f / 60.0f;

  // One frame: the update (the client's included), then the drawing; the
  // window's pixels, bottom row first.
  std::vector<std::uint8_t> Frame() {
    m_app->Update(k_frame);
    m_app->SetScreenViewportSize({m_gl->Width(), m_gl->Height(), m_gl->Width(), m_gl->Height()});
    m_app->DrawAll();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    std::vector<std::uint8_t> pixels = TestSupport::GlContext::ReadPixelsRGBA(0, 0, m_gl->Width(), m_gl->Height());
    glfwSwapBuffers(m_gl->Window());
    return pixels;
  }
  void Keep(const std::vector<std::uint8_t>& pixels, const std::string& name) const {
    if (const char* keep = std::getenv("VOXMIRA_KEEP_SHOT")) {
      TestSupport::WriteFileBytes(std::filesystem::path(keep) / name, std::string(pixels.begin(), pixels.end()));
    }
  }
  // The pixels near (x, y) within `radius` that `is` picks.
  template <class Pick>
  int Near(const std::vector<std::uint8_t>& pixels, float x, float y, int radius, Pick is) const {
    int count = 0;
    for (int dy = -radius; dy <= radius; ++dy) {
      for (int dx = -radius; dx <= radius; ++dx) {
        const int px = static_cast<int>(x) + dx;
        const int py = static_cast<int>(y) + dy;
        if (px < 0 || py < 0 || px >= m_gl->Width() || py >= m_gl->Height()) continue;
        const std::size_t at = (static_cast<std::size_t>(py) * static_cast<std::size_t>(m_gl->Width()) +
                                static_cast<std::size_t>(px)) * 4;
        if (is(pixels[at], pixels[at + 1], pixels[at + 2])) ++count;
      }
    }
    return count;
  }
  int Anywhere(const std::vector<std::uint8_t>& pixels, bool (*is)(int, int, int)) const {
    return Near(pixels, 0.0f, 0.0f, std::max(m_gl->Width(), m_gl->Height()), is);
  }

  std::unique_ptr<vxApplication> m_app;
  Core* m_core = nullptr;
  std::shared_ptr<NullVR> m_device;
};

