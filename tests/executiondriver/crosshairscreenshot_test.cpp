// The crosshair marker as the application draws it: a converted stack
// opened by path in a manual-mode driver with the room hidden, its marker
// shown in front of the volume, and the frame's off-screen render against
// the same frame without the marker: the pixels that differ are red and lie
// along numpy's projection of the marker's three segments, covering each to
// within 1 px (scripts/crosshair_check.py).
#include <gtest/gtest.h>

#include <string>

#include "crosshairpicture.h"
#include "openprojectsupport.h"
#include "support/jsonnumbers.h"

namespace DriverTest {
namespace {

class CrosshairScreenshotTest : public OpenProjectsTest {};

TEST_F(CrosshairScreenshotTest, TheDrawnRedLinesCoverNumpysProjectionOfTheSegments) {
  CrosshairSettings settings;
  const std::string path = Make("spheres", 1, 1, 1, m_dir / "projects", "marker");
  vxApplication& app = m_driver->GetApp();
  ASSERT_TRUE(app.OpenProjectByPath(path)) << m_log.Text();
  ASSERT_TRUE(RunUntilOpen(false));
  VoxelProject* project = BaseProject::ToVoxelProject(m_core->GetProject());
  ASSERT_NE(project, nullptr);
  ASSERT_NE(project->GetRenderSchemes(), nullptr);
  ASSERT_NE(project->GetCrosshair(), nullptr);
  ASSERT_NE(project->GetTransformation(), nullptr);
  CrosshairPicture picture(*m_driver, *project, 60000.0f / 65535.0f);
  // The marker in front of the volume, given in the project's voxel
  // coordinates.
  const glm::vec3 position = picture.InFront();
  project->GetCrosshair()->SetPosition(position);
  ASSERT_TRUE(picture.Settle()) << m_log.Text();
  EXPECT_TRUE(picture.Check(m_dir.Path(), "\"position\": " + TestSupport::JsonVector(position)));
  EXPECT_EQ(project->GetCrosshair()->GetPosition(), position);
  app.CloseOpenedProject();
}

}  // namespace
}  // namespace DriverTest
