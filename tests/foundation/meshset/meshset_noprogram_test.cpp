// A set whose programs cannot be built (no resource archive: the stage files
// are missing) says so once per program at its first pass and draws
// nothing, rather than drawing through locations that are all -1, and
// leaves no OpenGL error behind.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "meshsetsurfaces.h"
#include "support/glcontext.h"
#include "support/logcapture.h"
#include "vfframework/renderstats.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfopengl.h"

namespace {

class MeshSetNoProgramTest : public TestSupport::GlTest {};

TEST_F(MeshSetNoProgramTest, AProgramThatDidNotBuildIsNamedOnceAndItsPassDrawsNothing) {
  TestSupport::LogCapture log;
  MeshSet set(nullptr, false);
  // The programs are built at their first use.
  EXPECT_EQ(log.Count("did not build"), 0u) << log.Text();
  auto square = MeshSetTests::Square("square");
  square->UploadBuffers(false);
  set.AddMesh(square);
  square->m_opacity = 1.0f;
  square->SetVisible(true);
  square->SetHighlighted(true);
  VF::Camera camera;
  camera.SetFieldOfView(60.0f, 1.0f);
  camera.SetClipPlanes(0.01f, 10.0f);
  camera.SetEye(glm::vec3(0.0f, 0.0f, 2.0f));
  camera.LookAt(glm::vec3(0.0f));
  camera.Update();
  set.Update(nullptr, camera.GetEye(), 0.0f);
  ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  RenderStats::GetInstance().EndFrame(0.0f);
  for (int frame = 0; frame < 3; ++frame) {
    set.DrawHighlighted(&camera);
    set.OnNonUIRender(&camera);
  }
  RenderStats::GetInstance().EndFrame(0.0f);
  EXPECT_EQ(RenderStats::GetInstance().GetDrawCalls(), 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // Said when built, once per program, not at every pass.
  EXPECT_EQ(log.Count("\"Mesh.vs\" / \"Mesh.fs\" did not build"), 1u) << log.Text();
  EXPECT_EQ(log.Count("\"HighlightedSurface.vs\" / \"HighlightedSurface.fs\" did not build"), 1u) << log.Text();
  // An erase asked of a set whose edit program did not build does nothing.
  set.ApplyEditBrush(square);
  set.ApplyEditBrush(square);
  EXPECT_EQ(set.GetEditShader(), nullptr);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(log.Count("\"EditMesh.cs\" did not build"), 1u) << log.Text();
  EXPECT_EQ(log.Count("did not build"), 3u) << log.Text();
}

}  // namespace
