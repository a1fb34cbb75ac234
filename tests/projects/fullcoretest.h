#pragma once
// A GL test with the application's full Core over the resource archive:
// textures, menus and the render scheme file where the application finds
// them, the world state reset. The test's projects go before the Core
// (ReleaseProjects), then the Core, the shared pool's tasks and the render
// list.
#include <memory>

#include <glm/vec2.hpp>
#include <gtest/gtest.h>

#include "core/core.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "statesync/worldstate.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/shadertestsupport.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vftexture/vftexturemanager.h"

class FullCoreTest : public ShaderTestSupport::DataVfGlTest {
 protected:
  void SetUp() override {
    DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    TextureManager::GetInstance().SetTextureDirectory("Textures/");
    GUILoader::GetInstance().SetGUIDirectory("Menus/");
    ASSERT_TRUE(RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml"));
    BeforeCore();
    m_core = std::make_unique<Core>(glm::ivec2(72, 72), /*fullInit=*/true);
    m_core->GetWorldState()->Reset();
  }
  void TearDown() override {
    ReleaseProjects();
    m_core.reset();
    TaskManager::GetInstance()->WaitForAll();
    AfterCore();
    GetSchemeRenders().clear();
    DataVfGlTest::TearDown();
  }
  // Configuration the Core is to be built with.
  virtual void BeforeCore() {}
  virtual void ReleaseProjects() {}
  // Files the projects had open, configuration to restore.
  virtual void AfterCore() {}

  std::unique_ptr<Core> m_core;
};
