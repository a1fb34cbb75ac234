// Extension tests, error draining and error names on a real context.
#include <set>
#include <string>

#include <GL/glew.h>
#include <gtest/gtest.h>

#include "support/glcontext.h"
#include "support/logcapture.h"
#include "vfframework/vfglcapabilities.h"

namespace {

using TestSupport::GlTest;

TEST_F(GlTest, ExtensionsMatchWhatTheContextReportsByWholeName) {
  GLint count = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &count);
  ASSERT_GT(count, 0);
  std::set<std::string> reported;
  for (GLint i = 0; i < count; ++i) reported.insert(reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, i)));
  for (const std::string& name : reported) {
    EXPECT_TRUE(CheckExtension(name.c_str())) << name;
    // A prefix or a longer name is a different extension (unless the
    // driver happens to report that one too).
    const std::string shorter = name.substr(0, name.size() - 1);
    EXPECT_EQ(CheckExtension(shorter.c_str()), reported.count(shorter) == 1) << shorter;
    EXPECT_FALSE(CheckExtension((name + "X").c_str())) << name;
  }
  EXPECT_FALSE(CheckExtension("GL_ARB_geometry"));
  EXPECT_FALSE(CheckExtension("gl_arb_texture_float"));
  EXPECT_FALSE(CheckExtension(""));
}

TEST_F(GlTest, FeatureTestsFollowTheirExtensions) {
  EXPECT_EQ(HasGeometryShaders(), CheckExtension("GL_ARB_geometry_shader4"));
  EXPECT_EQ(HasShader4(), CheckExtension("GL_EXT_gpu_shader4"));
  EXPECT_EQ(HasSPIRV(), CheckExtension("GL_ARB_gl_spirv") && CheckExtension("GL_ARB_spirv_extensions"));
}

// Mesa keeps one error flag (later errors are dropped until it is read), so
// one queued error is what a test can rely on.
TEST_F(GlTest, CheckGLErrorLogsThePendingErrorByNameAndEmptiesTheQueue) {
  TestSupport::LogCapture log;
  glLineWidth(-1.0f);  // GL_INVALID_VALUE
  EXPECT_TRUE(CheckGLError(true));
  EXPECT_EQ(log.Count("GL: GL_INVALID_VALUE\n"), 1u) << log.Text();
  EXPECT_FALSE(CheckGLError(true));
  EXPECT_EQ(log.Count("GL: "), 1u) << log.Text();
}

TEST_F(GlTest, CheckGLErrorWithoutLoggingStillEmptiesTheQueue) {
  TestSupport::LogCapture log;
  glEnable(0xFFFF);
  EXPECT_TRUE(CheckGLError(false));
  EXPECT_EQ(log.Text().find("GL_INVALID"), std::string::npos);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(GLErrorName, NamesEveryCodeOfTheTableAndNothingElse) {
  const struct {
    unsigned code;
    const char* name;
  } cases[] = {
      {0x0500, "GL_INVALID_ENUM"},      {0x0501, "GL_INVALID_VALUE"},
      {0x0502, "GL_INVALID_OPERATION"}, {0x0503, "GL_STACK_OVERFLOW"},
      {0x0504, "GL_STACK_UNDERFLOW"},   {0x0505, "GL_OUT_OF_MEMORY"},
      {0x0506, "GL_INVALID_FRAMEBUFFER_OPERATION"}, {0x0507, "GL_CONTEXT_LOST"},
      {0x0508, "Unknown error"},        {0x04FF, "Unknown error"},
      {0, "Unknown error"},
  };
  for (const auto& c : cases) EXPECT_STREQ(GLErrorName(c.code), c.name) << std::hex << c.code;
}

}  // namespace
