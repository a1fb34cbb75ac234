#pragma once
// A GL test with what a project with a Core needs: the resource archive's
// shaders for its renderers and a session Core with the project managers.
// Tear-down waits for the geometry tasks still on the shared pool.
#include <gtest/gtest.h>

#include "support/dataarchive.h"
#include "support/glcontext.h"
#include "support/sessioncore.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vfshader/shadermanager.h"

class ProjectGlTest : public TestSupport::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    ASSERT_TRUE(TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF));
    ShaderManager::GetInstance().SetShaderFolder("shaders/");
    m_core.AddProjectManagers();
  }
  void TearDown() override {
    TaskManager::GetInstance()->WaitForAll();
    GlTest::TearDown();
  }

  TestSupport::SessionCore m_core;
};
