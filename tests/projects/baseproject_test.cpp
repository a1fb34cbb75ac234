// A project's two geometry renderers: ten clip planes each, programs
// loaded, the front one emptied of last frame's geometry at each update
// (what is marked persistent stays) and both given the skeleton opacity
// squared.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include "geometryrenderer/geometryrenderer.h"
#include "projects/baseproject.h"
#include "support/dataarchive.h"
#include "support/glcontext.h"
#include "vfframework/vfshader/shadermanager.h"

namespace {

class BaseProjectTest : public TestSupport::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    ASSERT_TRUE(TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF));
    ShaderManager::GetInstance().SetShaderFolder("shaders/");
  }
};

TEST_F(BaseProjectTest, RenderersHaveTenClipPlanesAndReplaceAHandedInOne) {
  BaseProject project;
  GeometryRenderer handedIn(0);
  project.SetGrFront(&handedIn);
  EXPECT_EQ(project.GetGrFront(), &handedIn);
  EXPECT_EQ(project.GetGrBack(), nullptr);
  project.Update(0.016f);  // nothing of its own to clear yet

  project.CreateGeometryRenderers();
  GeometryRenderer* front = project.GetGrFront();
  GeometryRenderer* back = project.GetGrBack();
  ASSERT_NE(front, nullptr);
  ASSERT_NE(back, nullptr);
  EXPECT_NE(front, back);
  EXPECT_NE(front, &handedIn);
  EXPECT_EQ(front->GetClipPlanes().size(), 10u);
  EXPECT_EQ(back->GetClipPlanes().size(), 10u);
  front->SetClipPlanes(std::vector<glm::vec4>(12, glm::vec4(0, 0, 1, 0)), 12);
  EXPECT_EQ(front->GetClipPlaneCount(), 10);
  // A second call keeps the renderers (and what they hold).
  project.CreateGeometryRenderers();
  EXPECT_EQ(project.GetGrFront(), front);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(BaseProjectTest, UpdateKeepsOnlyPersistentGeometryAndSquaresTheOpacity) {
  BaseProject project;
  project.CreateGeometryRenderers();
  GeometryRenderer* front = project.GetGrFront();
  GeometryRenderer* back = project.GetGrBack();
  for (int i = 0; i < 3; ++i) front->AddVertex(glm::vec3(static_cast<float>(i), 0, 0), 0.1f, glm::ivec3(255));
  front->EndSpheresAndTubes();
  front->MarkPersistent();
  front->AddVertex(glm::vec3(0, 1, 0), 0.1f, glm::ivec3(255));
  front->EndPoints();
  back->AddVertex(glm::vec3(0, 2, 0), 0.1f, glm::ivec3(255));
  back->EndPoints();
  ASSERT_EQ(front->GetSphereIndices().size(), 3u);
  ASSERT_EQ(front->GetPointIndices().size(), 1u);

  project.SetSkeletonAlpha(0.5f);
  project.Update(0.016f);
  EXPECT_EQ(front->GetSphereIndices().size(), 3u) << "the skeleton stays";
  EXPECT_EQ(front->GetTubeIndices().size(), 4u) << "the skeleton stays";
  EXPECT_TRUE(front->GetPointIndices().empty()) << "the point goes";
  EXPECT_EQ(back->GetPointIndices().size(), 1u) << "the back renderer is not cleared";
  EXPECT_FLOAT_EQ(front->GetSkeletonAlpha(), 0.25f);
  EXPECT_FLOAT_EQ(back->GetSkeletonAlpha(), 0.25f);
}

}  // namespace
