#pragma once
// A GL test with what a project with a Core needs: the resource archive's
// shaders for its renderers and a session Core with the project managers.
// Tear-down waits for the geometry tasks still on the shared pool.
#include <gtest/gtest.h>

#include "support/sessioncore.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/shadertestsupport.h"

class ProjectGlTest : public ShaderTestSupport::DataVfGlTest {
 protected:
  void SetUp() override {
    DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    m_core.AddProjectManagers();
  }
  void TearDown() override {
    TaskManager::GetInstance()->WaitForAll();
    DataVfGlTest::TearDown();
  }

  TestSupport::SessionCore m_core;
};
