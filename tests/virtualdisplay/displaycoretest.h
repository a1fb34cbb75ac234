#pragma once
// What the display's GL tests share: data.vf mounted with the texture
// folder set, and a full Core (the display's services) whose start-up work
// has finished. A deriving fixture drops its displays before calling
// TearDown here.
#include <memory>

#include <glm/vec2.hpp>

#include "core/core.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/shadertestsupport.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexturemanager.h"

class DisplayCoreTest : public ShaderTestSupport::DataVfGlTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    TextureManager::GetInstance().SetTextureDirectory("Textures/");
    m_core = std::make_unique<Core>(glm::ivec2(72, 72));
    TaskManager::GetInstance()->WaitForAll();
    TaskManager::GetInstance()->ProcessCallbacks();
  }
  void TearDown() override {
    m_core.reset();
    TextEngine::GetInstance().Free();
    ShaderTestSupport::DataVfGlTest::TearDown();
  }

  std::unique_ptr<Core> m_core;
};
