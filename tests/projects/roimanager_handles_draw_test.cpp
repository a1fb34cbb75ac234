// The box's handles as the user sees them: with the right hand on corner 7
// the green highlight stands where numpy projects that corner, and the
// other corners show the plain red handles.
#include <cstdint>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include "foundation/roimanager/roimanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/geometrytestsupport.h"
#include "support/gldepthtarget.h"
#include "support/testfiles.h"
#include "vfframework/vfcamera.h"

namespace {

constexpr int k_side = 256;

using RoiHandlesDrawTest = GeometryTests::DrawTest;

TEST_F(RoiHandlesDrawTest, TheHighlightedCornerShowsGreenWhereItProjects) {
  VF::Camera camera;
  GeometryTests::AimCamera(camera, glm::vec3(0.25f, -0.35f, 0.2f), glm::vec3(0.0f), 0.05f);
  const std::string cameraArguments = std::to_string(k_side) + " 0.25,-0.35,0.2 0,0,0 0,0,1 60 0.05 100";

  ROIManager manager;
  manager.SetRoiBB(glm::vec3(-0.1f), glm::vec3(0.1f), true);
  GeometryRenderer renderer;
  renderer.LoadShaders();
  manager.Update(&renderer, nullptr);  // the corners exist from the first frame drawn
  renderer.Clear(false);
  manager.HighlightCorner(7, true);
  manager.Update(&renderer, nullptr);
  ASSERT_EQ(renderer.GetSphereIndices().size(), 20u);

  TestSupport::GlDepthTarget target(k_side);
  target.BindCleared();
  glEnable(GL_DEPTH_TEST);
  renderer.Draw(&camera);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  const std::vector<std::uint8_t> pixels = target.ReadAndUnbind();

  std::string points;
  for (const glm::vec3& c : manager.GetRoiCorners())
    points += " " + std::to_string(c.x) + "," + std::to_string(c.y) + "," + std::to_string(c.z);
  TestSupport::TempDir dir;
  TestSupport::WriteFileBytes(dir / "picture.rgba", std::string(pixels.begin(), pixels.end()));
  std::string output;
  const int status = TestSupport::RunCommand(
      std::string(VOXMIRA_PYTHON) + " " +
          TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/roi_edit_oracle.py") + " handles " +
          cameraArguments + " " + TestSupport::ShellQuote((dir / "picture.rgba").string()) + " 7" + points + " 2>&1",
      &output);
  EXPECT_EQ(status, 0) << output;
}

}  // namespace
