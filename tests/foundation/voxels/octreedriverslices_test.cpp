// Slices of the volume through the octree driver with the shipped render
// schemes: a render list without the slice render is refused with a warning
// and leaves the target cleared; the orthogonal patches leave the caller's
// framebuffers bound.
#include <vector>

#include <gtest/gtest.h>

#include "octreecasterfixture.h"

namespace {

class OctreeSlicesTest : public OctreeCasterTesting::OctreeDrawTest {};

std::vector<std::uint8_t> ReadTarget(VF::FBO& target) {
  int width = 0, height = 0;
  target.GetSize(width, height);
  std::vector<std::uint8_t> pixels(4u * static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  target.BindRead();
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return pixels;
}

TEST_F(OctreeSlicesTest, WithoutASliceRenderTheTargetComesBackClearedWithAWarning) {
  Open(1);
  Settle();
  ASSERT_LT(m_schemes->GetRenderCount(), 4);
  // Something drawn into the target before.
  VF::FBO& target = m_renderer.GetRenderTarget();
  target.Bind();
  glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);

  TestSupport::LogCapture log;
  VF::FBO& slice = m_driver->RenderSlice(glm::mat4(1.0f), glm::ortho(-1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f), true);
  EXPECT_EQ(&slice, &target);
  EXPECT_TRUE(log.Has("No slice rendered")) << log.Text();
  int width = 0, height = 0;
  slice.GetSize(width, height);
  EXPECT_EQ(width, 512);
  EXPECT_EQ(height, 512);
  const std::vector<std::uint8_t> pixels = ReadTarget(slice);
  std::size_t lit = 0;
  for (std::uint8_t b : pixels) lit += b != 0;
  EXPECT_EQ(lit, 0u);
}

TEST_F(OctreeSlicesTest, PatchesLeaveBothFramebufferBindingsAsTheyWere) {
  Open(1);
  Settle();
  GLuint framebuffers[2] = {0, 0};
  glGenFramebuffers(2, framebuffers);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffers[0]);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers[1]);
  m_driver->EnableOrthogonalPatches(true);
  m_driver->SetOrthogonalPatches(glm::vec3(0.0f), glm::mat4(1.0f), 1.0f);
  m_driver->RenderOrthogonalPatches();
  GLint draw = 0, read = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
  EXPECT_EQ(static_cast<GLuint>(draw), framebuffers[0]);
  EXPECT_EQ(static_cast<GLuint>(read), framebuffers[1]);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(2, framebuffers);
}

}  // namespace
