// Framebuffer objects that never met an OpenGL context (GLEW's entry points
// still null) must be destructible: owners may be torn down after a failed
// start-up.
#include <gtest/gtest.h>

#include "vfframework/vffbo.h"

TEST(FboWithoutContext, DestroysWithoutCallingOpenGL) {
  auto* fbo = new VF::FBO();
  auto* floating = new VF::FloatFBO();
  EXPECT_EQ(fbo->m_id, VF::FBO::k_noFramebuffer);
  EXPECT_EQ(floating->m_floatTexture, 0u);
  delete fbo;
  delete floating;
}
