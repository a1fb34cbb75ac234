#pragma once
// A GL test with the build's programs mounted (data.vf's "shaders/") and no
// program left bound by the test before.
#include <gtest/gtest.h>

#include "support/dataarchive.h"
#include "support/glcontext.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vfshader/vfshader.h"

namespace TestSupport {

class ProgramsGlTest : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    ASSERT_TRUE(MountResourceArchiveOnce(VOXMIRA_DATA_VF));
    ShaderManager::GetInstance().SetShaderFolder("shaders/");
    VF::Shader::ResetCurrentProgram();
  }
};

}  // namespace TestSupport
