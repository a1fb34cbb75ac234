#pragma once
// Shared by the drawing tests of the geometry renderer's users: a GL test
// with the build's data.vf mounted that leaves no program or blend state
// behind, and a Z-up camera looking from one point at another.
#include <GL/glew.h>
#include <glm/vec3.hpp>

#include "support/glcontext.h"
#include "vfframework/shadertestsupport.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfshader/vfshader.h"

namespace GeometryTests {

class DrawTest : public ShaderTestSupport::DataVfGlTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    VF::Shader::ResetCurrentProgram();
  }
  void TearDown() override {
    glUseProgram(0);
    VF::Shader::ResetCurrentProgram();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_FRAMEBUFFER_SRGB);
    TestSupport::GlTest::TearDown();
  }
};

// A square view with a 60-degree field of view; the far plane at 100.
inline void AimCamera(VF::Camera& camera, const glm::vec3& eye, const glm::vec3& target, float near) {
  camera.SetFieldOfView(60.0f, 1.0f);
  camera.SetClipPlanes(near, 100.0f);
  camera.SetUp(glm::vec3(0.0f, 0.0f, 1.0f));
  camera.SetEye(eye);
  camera.LookAt(target);
  camera.Update();
}

}  // namespace GeometryTests
