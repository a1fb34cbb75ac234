// A drawn confetti burst: each glow point lands where a numpy projection of
// its position puts it (scripts/confetti_oracle.py centroids).
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/glm.hpp>

#include "geometryrenderer/confettiburst.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometrytestsupport.h"
#include "support/glcontext.h"
#include "support/gldepthtarget.h"
#include "support/testfiles.h"
#include "vfframework/shadertestsupport.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfshader/vfshader.h"

namespace {

// Steps a seeded burst on the CPU, draws the last step's points into a 512 by 512 depth target,
// and hands the pixels and the point positions to a Python script as two files. The script's exit
// status is the verdict, and its output is shown on failure. The fixture must have a GL context
// ready before the shaders load.
constexpr int k_side = 512;

using ConfettiDrawTest = GeometryTests::DrawTest;

TEST_F(ConfettiDrawTest, PointsLandWhereTheyProject) {
  VF::Camera camera;
  GeometryTests::AimCamera(camera, glm::vec3(0.0f, 0.2f, 0.0f), glm::vec3(0.0f, 1.0f, 0.0f), 0.05f);
  // Restates the camera above for the script: side, eye, target, up, then 60, 0.05 and 100. A
  // change to the eye, the target or 0.05 must be made in both places, or the projections
  // disagree.
  const std::string cameraArguments = std::to_string(k_side) + " 0,0.2,0 0,1,0 0,0,1 60 0.05 100";

  std::srand(4242u);
  ConfettiBurst burst(glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
  GeometryRenderer renderer;
  renderer.LoadShaders();
  // A tenth of a second in: the points have spread over half a metre.
  for (int step = 0; step < 6; ++step) {
    // Drops the previous step's points, so that after six steps the renderer holds the 20 of the
    // last one and not 120.
    renderer.Clear(false);
    ASSERT_FALSE(burst.Update(renderer, 1.0f / 60.0f));
  }
  ASSERT_EQ(renderer.GetVertices().size(), 20u);
  std::ostringstream points;
  for (const GeometryVertex& v : renderer.GetVertices()) {
    points << v.position.x << ',' << v.position.y << ',' << v.position.z << ' ';
  }
  TestSupport::GlDepthTarget target(k_side);
  target.BindCleared();
  renderer.Draw(&camera);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  const std::vector<std::uint8_t> pixels = target.ReadAndUnbind();

  TestSupport::TempDir dir;
  TestSupport::WriteFileBytes(dir / "picture.rgba", std::string(pixels.begin(), pixels.end()));
  TestSupport::WriteFileBytes(dir / "points.txt", points.str());
  std::string output;
  const int status = TestSupport::RunCommand(
      std::string(VOXMIRA_PYTHON) + " " +
          TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/confetti_oracle.py") + " centroids " +
          cameraArguments + " " + TestSupport::ShellQuote((dir / "picture.rgba").string()) + " " +
          TestSupport::ShellQuote((dir / "points.txt").string()),
      &output);
  EXPECT_EQ(status, 0) << output;
}

}  // namespace
