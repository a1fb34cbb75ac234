// An opened project's whole life under the sanitizers: open, 500 frames of
// playback drawn into the real window, close, open again.
#include <set>
#include <string>

#include "openprojectsupport.h"

namespace DriverTest {
namespace {

TEST_F(OpenProjectsTest, OpenPlayCloseReopen) {
  vxApplication& app = m_driver->GetApp();
  const std::string path = Make("spheres", 3, 3, 1, m_dir / "projects", "movie");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first opening" : "reopened");
    ASSERT_TRUE(app.OpenProjectByPath(path));
    ASSERT_TRUE(RunUntilOpen(false));
    VoxelProject* project = BaseProject::ToVoxelProject(m_core->GetProject());
    ASSERT_NE(project, nullptr);
    project->SetFrameHzIndex(VoxelProject::k_frameHzCount - 1, false);
    project->SetPlayState(true, false);
    std::set<int> shown;
    for (int frame = 0; frame < 500; ++frame) {
      m_driver->Update();
      shown.insert(project->GetCurrentFrameId());
    }
    EXPECT_EQ(m_core->GetProject(), project);
    // At the fastest rate 500 frames play the three time points over.
    EXPECT_EQ(shown, (std::set<int>{0, 1, 2}));
    EXPECT_EQ(project->GetFrameCount(), 3);
    app.CloseOpenedProject();
    EXPECT_EQ(m_core->GetProject(), nullptr);
    RunFrames(2);
  }
}

}  // namespace
}  // namespace DriverTest
