// What a user sees of the ray caster tool through the scripted OpenVR
// runtime and the whole application: the box hanging from the controller
// held up in front of the eye: the far corners (where its rays end, under
// the end threshold's grey spheres) and the four edges along the rays, near
// their ends, in their corners' colours, at the pixels tools_oracle.py
// projects them to (within 2 pixels), where the eye was dark before the
// tool was taken up; the near corners hang under the controller's model.
// VOXMIRA_KEEP_PICTURE=FOLDER keeps the left eye's RGBA as eye0.raw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "core/core.h"
#include "foundation/voxels/octree/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/programhome.h"
#include "support/scriptoracle.h"
#include "support/testfiles.h"
#include "support/toolharness.h"
#include "toolchain/components/raycastertool/raycastertoollogic.h"
#include "toolchain/support/pictureproject.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"

namespace {

const bool k_ownHome = TestSupport::UseProgramHome();
using TestSupport::PoseAt;

constexpr int k_eyeSize = 480;
const TestSupport::Pose12 k_head = PoseAt(glm::vec3(0.0f));
// The controller a little up in front, so that the box below it stays in
// view.
const TestSupport::Pose12 k_hand = PoseAt(glm::vec3(0.0f, 0.12f, -0.45f));

class RayCasterPictureTest : public PictureProject::PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    settings.SetBool("showBoundingBox", false);
    settings.SetBool("scaleBar", false);
    settings.SetBool("rayCastOnLaunch", false);
  }
};

TEST_F(RayCasterPictureTest, TheBoxCornersShowWhereTheOracleProjectsThem) {
  ASSERT_NO_FATAL_FAILURE(StartHarness(PictureProject::HeldStillDescription(k_eyeSize, k_head, k_hand, 8)));
  VoxelProject* project = PictureProject::OpenEmpty(harness->GetCore(), dir / "pictureproject");
  ASSERT_NE(project, nullptr);
  // Far behind the head: the empty volume draws nothing in view.
  ASSERT_TRUE(PictureProject::Place(project, glm::vec3(0.0f, 5.0f, 0.0f), glm::vec3(0.0f, 0.0f, 1.0f), 0.0f,
                                    1.0f / 64.0f));
  Frame(project);
  const TestSupport::ToolFrame before = Frame(project);
  ASSERT_EQ(before.eyes.size(), 2u);
  const std::shared_ptr<Tool> tool = harness->GetToolchain().SetRightTool("RayCasterTool");
  ASSERT_NE(tool, nullptr);
  auto* logic = tool->GetComponent<RayCasterToolLogic>();
  ASSERT_NE(logic, nullptr);
  Frame(project);
  const TestSupport::ToolFrame& frame = Frame(project);
  ASSERT_EQ(frame.eyes.size(), 2u);

  // The corners in the world, through the placement, then a point on each
  // of the four edges along the rays a fifth of the way from their ends
  // (the upper half of the box hangs behind the controller); their pixels.
  const glm::mat4 world = project->GetTransformation()->GetModelMatrix() * logic->m_boxTransform;
  std::vector<glm::vec3> cube;
  for (const int x : {-1, 1})
    for (const int y : {-1, 1})
      for (const int z : {-1, 1}) cube.emplace_back(x, y, z);
  for (const int x : {-1, 1})
    for (const int z : {-1, 1}) cube.emplace_back(x, -0.6f, z);
  std::string list = "\"points\":[";
  for (std::size_t i = 0; i < cube.size(); ++i) {
    const glm::vec3 p(world * glm::vec4(cube[i], 1.0f));
    list += std::string(i ? "," : "") + "[" + std::to_string(p.x) + "," + std::to_string(p.y) + "," +
            std::to_string(p.z) + "]";
  }
  list += "]";
  const std::size_t n = cube.size();
  const std::vector<double> pixels =
      TestSupport::RunToolsOracleNumbers("project_world", harness->OracleRequest(k_head, k_hand, list));
  ASSERT_EQ(pixels.size(), 2u * 2u * n);
  if (const char* keep = std::getenv("VOXMIRA_KEEP_PICTURE")) {
    TestSupport::WriteFileBytes(std::string(keep) + "/eye0.raw",
                                std::string(frame.eyes[0].pixels.begin(), frame.eyes[0].pixels.end()));
  }
  // Within 2 pixels of a point: the brightest channel, and the pixel most
  // like an edge whose red is `red` and blue `blue` (the corners' x and z):
  // its lit channels bright, its dark ones dim.
  const auto look = [](const TestSupport::ToolFrame::Eye& picture, double px, double py, bool red, bool blue) {
    int likeness = -1000, brightest = 0;
    for (int y = static_cast<int>(py) - 2; y <= static_cast<int>(py) + 2; ++y)
      for (int x = static_cast<int>(px) - 2; x <= static_cast<int>(px) + 2; ++x) {
        const std::uint8_t* p = picture.At(x, y);
        brightest = std::max({brightest, static_cast<int>(p[0]), static_cast<int>(p[1]), static_cast<int>(p[2])});
        int lit = 255, dark = 0;
        for (const auto& [channel, on] : {std::pair<int, bool>(0, red), std::pair<int, bool>(2, blue)}) {
          if (on) lit = std::min(lit, static_cast<int>(p[channel]));
          else dark = std::max(dark, static_cast<int>(p[channel]));
        }
        likeness = std::max(likeness, lit - dark);
      }
    return std::pair<int, int>(likeness, brightest);
  };
  for (std::size_t eye = 0; eye < 2; ++eye) {
    for (std::size_t i = 0; i < n; ++i) {
      const double px = pixels[eye * 2 * n + 2 * i], py = pixels[eye * 2 * n + 2 * i + 1];
      SCOPED_TRACE("eye " + std::to_string(eye) + ", point (" + std::to_string(cube[i].x) + ", " +
                   std::to_string(cube[i].y) + ", " + std::to_string(cube[i].z) + ") at " + std::to_string(px) +
                   ", " + std::to_string(py));
      ASSERT_TRUE(px > 4 && py > 4 && px < k_eyeSize - 4 && py < k_eyeSize - 4) << "out of view";
      // The near corners hang at the controller, under its model.
      if (cube[i].y > 0.0f) continue;
      EXPECT_LT(look(before.eyes[eye], px, py, true, true).second, 30) << "lit before the tool was taken up";
      const auto seen = look(frame.eyes[eye], px, py, cube[i].x > 0.0f, cube[i].z > 0.0f);
      if (cube[i].y == -1.0f) {
        // The far corners, where the rays end, carry the end threshold's
        // grey sphere.
        EXPECT_GT(seen.second, 60);
      } else {
        // Along the rays the edge shows the colours of its two corners.
        EXPECT_GT(seen.first, 100);
      }
    }
  }
}

}  // namespace
