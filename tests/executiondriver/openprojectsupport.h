#pragma once
// The driver fixture of the opening tests: a driver in manual mode on the
// fixture's X server, projects made by converting the images of
// scripts/open_fixtures.py with the built voxmira tool, and frames until an
// opened project has arrived.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cards/cardmanager.h"
#include "core/core.h"
#include "driversupport.h"
#include "executiondriver/executiondriver.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/raster/raster.h"
#include "menustates/menustatemachine.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/testfiles.h"
#include "vrwidgets/vrselector.h"
#include "vxapplication/vxapplication.h"

namespace DriverTest {

// Frames a project of these sizes needs at most to arrive; far more than
// it takes, and few enough that a project that never arrives fails soon.
constexpr int k_frameBudget = 600;
// The opening job runs beside the frames, so on a loaded machine or under a
// sanitizer it can outlast the frame budget while frames stay quick: waits
// go on past the budget until this much time has passed as well.
constexpr std::chrono::seconds k_timeBudget{60};

inline std::string Quote(const std::string& text) { return TestSupport::ShellQuote(text); }

class OpenProjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(PrepareProcess());
    m_driver = std::make_unique<ExecutionDriver>();
    ASSERT_EQ(m_driver->Initialize(false, false), 0) << m_log.Text();
    m_driver->BringForeground();
    m_core = m_driver->GetApp().GetCore();
    ASSERT_NE(m_core, nullptr);
  }
  void TearDown() override {
    m_driver.reset();
  }

  // For cases about streaming, playback and captures rather than the
  // window's picture: without the desktop view's device a frame draws
  // nothing into the window (hundreds of frames at its size would take
  // minutes). The driver runs frames on this thread.
  void WithoutDesktopDrawing() { m_core->GetVRSelector()->SetVR(nullptr); }

  // The fixture's X server, an empty home folder and the build's resources,
  // before any driver starts.
  void PrepareProcess() {
    std::string reason;
    if (!PrepareEnvironment(&reason)) GTEST_FAIL() << reason;
    ASSERT_TRUE(MountResources());
  }

  // Writes the image with the fixture script and converts it into
  // `<parent>/<name>/<name>.vxg`; returns the volume file.
  std::string Make(const std::string& kind, int channels, int frames, int voxelZ, const fs::path& parent,
                   const std::string& name) {
    const fs::path input = m_dir / ("input-" + name);
    std::string image;
    const std::string script = std::string(VOXMIRA_PYTHON) + " " + Quote(Script("open_fixtures.py")) + " " +
                               Quote(input.string()) + " " + kind + " " + std::to_string(channels) + " " +
                               std::to_string(frames) + " " + std::to_string(voxelZ);
    EXPECT_EQ(RunCommand(script + " 2>&1", &image), 0) << image;
    while (!image.empty() && image.back() == '\n') image.pop_back();
    std::string output;
    fs::create_directories(parent);
    const std::string convert = Quote(VOXMIRA_HOST_TOOL) + " convert " + Quote(image) + " " +
                                Quote(parent.string()) + " --name " + Quote(name) + " 2>&1";
    EXPECT_EQ(RunCommand(convert, &output), 0) << output;
    return (parent / name / (name + ".vxg")).string();
  }

  // Frames until the main project is installed and has its first time
  // point; false, with the reason, when the budget runs out first.
  ::testing::AssertionResult RunUntilOpen(bool withAttached) {
    const auto start = std::chrono::steady_clock::now();
    int frame = 0;
    for (; frame < k_frameBudget || std::chrono::steady_clock::now() - start < k_timeBudget; ++frame) {
      m_driver->Update();
      VoxelProject* main = BaseProject::ToVoxelProject(m_core->GetProject());
      VoxelProject* attached = m_core->GetAttachedProject();
      if (main != nullptr && !main->IsBusy() && (!withAttached || (attached != nullptr && !attached->IsBusy()))) {
        return ::testing::AssertionSuccess() << frame + 1 << " frames";
      }
    }
    return ::testing::AssertionFailure() << "no project had arrived after " << frame
                                         << " frames and " << k_timeBudget.count()
                                         << " s; main installed: " << (m_core->GetProject() != nullptr)
                                         << "; log:\n"
                                         << m_log.Text();
  }

  // Frames with nothing to arrive: the opening job runs in the first.
  void RunFrames(int count) {
    for (int i = 0; i < count; ++i) m_driver->Update();
  }

  std::vector<std::uint8_t> Menus() const { return m_core->GetMenuStateMachine()->GetStateTypes(); }

  // Frames with off-screen captures (`size` pixels a side) until no brick of
  // the view is missing: before the first capture has drawn, nothing is
  // wanted and nothing is missing, so the capture must also have drawn
  // something, two rounds in a row.
  ::testing::AssertionResult CaptureSettled(VoxelProject& project, const std::function<void()>& placeCamera,
                                            Raster& picture, int size, float fieldOfView) {
    int missing = -1;
    int quietRounds = 0;
    for (int frame = 0; frame < k_frameBudget && quietRounds < 2; ++frame) {
      m_driver->Update();
      placeCamera();
      picture = m_driver->GetApp().OffScreenRender({size, size}, false, fieldOfView, false);
      OctreeDriver* octree = project.GetOctree();
      missing = octree->GetMissingBlockCount();
      quietRounds = missing == 0 && !octree->GetDrawList().empty() ? quietRounds + 1 : 0;
    }
    if (quietRounds == 2) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << missing << " bricks missing; log:\n" << m_log.Text();
  }

  SharedLog m_log;
  AssertionBoxes m_boxes;
  TestSupport::TempDir m_dir;
  std::unique_ptr<ExecutionDriver> m_driver;
  Core* m_core = nullptr;
};

}  // namespace DriverTest
