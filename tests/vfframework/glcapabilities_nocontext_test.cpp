// The extension set is read once: asked before any context exists, it stays
// empty for the whole process. This needs a process of its own.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include "support/glcontext.h"
#include "vfframework/vfglcapabilities.h"

namespace {

TEST(CheckExtension, AskedBeforeAnyContextAnswersFalseForGood) {
  EXPECT_FALSE(CheckExtension("GL_ARB_texture_float"));
  std::string error;
  TestSupport::GlContext* gl = TestSupport::GlContext::Get(&error);
  ASSERT_NE(gl, nullptr) << error;
  GLint count = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &count);
  ASSERT_GT(count, 0);
  const char* first = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, 0));
  EXPECT_FALSE(CheckExtension(first));
  EXPECT_FALSE(HasSPIRV());
  EXPECT_FALSE(HasShader4());
  EXPECT_FALSE(HasGeometryShaders());
}

}  // namespace
