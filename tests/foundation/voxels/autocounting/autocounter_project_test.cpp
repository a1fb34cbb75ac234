// Automatic counting started from a project opened by path in a started
// application, as the counting tool starts it (VoxelProject::
// TiledConvolution): the threshold taken from the current render, the
// room's progress bar, the climbing view while the run lasts, one counter
// at a time, the channel setting refused when the project lacks it, and
// the points of an asynchronous run against those of a synchronous one.
// The projects are blob volumes at known centres
// (scripts/autocounting_counter_oracle.py).
#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "autocountertestkit.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "projects/applicationgltest.h"
#include "support/logcapture.h"
#include "support/recordingcallback.h"

namespace {

using namespace AutoCountTesting;

constexpr int k_viewport = 128;
// Frames a whole count may take (one tile is filtered per frame).
constexpr int k_runFrames = 3000;

// 64^3 voxels in 16^3 bricks: a place for an object in the middle of each
// of the 64 bricks.
BlobSpec InSmallBricks(BlobSpec spec) { return InBricksOf16(spec, 64); }

class AutoCounterProjectTest : public ApplicationGlTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    // The view refines down to the finest bricks, so that tiles are read
    // at full resolution.
    m_settings.SetFloat("blockStop", 100.0f);
    StartApplication();
    if (HasFatalFailure()) return;
    AttachNullDevice(k_viewport);
    m_settings.SetFloat("autoCountKernel", 8.0f);
    m_settings.SetBool("autoCountUseLowRes", false);
  }

  // Opens the project and draws frames until every brick of the view is on
  // the GPU; the counting channel is set afterwards (opening puts it back
  // to 0) and the render's threshold to `threshold`.
  VoxelProject* OpenAndSettle(const BlobProject& blobs, float threshold) {
    VoxelProject* project =
        ApplicationGlTest::OpenAndSettle(blobs.volumeFile.string(), [](VoxelProject&) { return true; });
    if (project == nullptr) return nullptr;
    for (int frame = 0; frame < k_frameBudget; ++frame) {
      Frame();
      if (project->GetOctree()->GetMissingBlockCount() == 0 && !project->GetOctree()->GetDrawList().empty()) break;
    }
    EXPECT_EQ(project->GetOctree()->GetMissingBlockCount(), 0);
    m_settings.SetInt("autoCountChn", 0);
    SetThreshold(*project, threshold);
    return project;
  }

  // The render's lower threshold; the counter receives it as the low native
  // threshold (the window and look left as they are: they add nothing).
  void SetThreshold(VoxelProject& project, float threshold) {
    RenderSchemes::Render* render = project.GetRenderSchemes()->GetCurrentRender();
    ASSERT_NE(render, nullptr);
    auto* slider = render->GetVec2Uniform("Threshold");
    ASSERT_NE(slider, nullptr);
    slider->value = glm::vec2(threshold, std::max(threshold, 1.0f));
    ASSERT_FLOAT_EQ(render->GetNativeThreshold(0, false).x, threshold);
  }

  // Frames until the project's climbers are done; `eachFrame` runs after
  // each.
  ::testing::AssertionResult FramesUntilDone(VoxelProject& project, const std::function<void()>& eachFrame = {}) {
    for (int frame = 0; frame < k_runFrames; ++frame) {
      if (project.AreClimbersDone()) return ::testing::AssertionSuccess();
      Frame();
      if (eachFrame) eachFrame();
    }
    return ::testing::AssertionFailure() << "the count had not finished after " << k_runFrames << " frames";
  }

  // The temporary points from `from` on.
  static std::vector<glm::vec3> PointsFrom(VoxelProject& project, std::size_t from) {
    const std::vector<glm::vec3>& all = project.GetCountingPointManager()->GetTempPoints();
    return std::vector<glm::vec3>(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end());
  }

  TestSupport::TempDir m_dir;
};

TEST_F(AutoCounterProjectTest, ARunShowsItsProgressAndTheClimbingViewUntilItsPointsArrive) {
  m_settings.SetFloat("autoCountKernel", 4.0f);
  const BlobProject blobs =
      WriteBlobProject(m_dir.Path(), "viewed", InSmallBricks(GaussianBlobs(glm::vec3(1.0f), 4.0f, 60, 51)));
  VoxelProject* project = OpenAndSettle(blobs, 0.1f);
  ASSERT_NE(project, nullptr);
  VF::Camera* camera = m_core->GetCamera();
  Frame();
  const glm::vec3 desktopEye = camera->GetEye();
  const glm::vec3 climbingEye(0.0f, 1.5f, 2.0f);
  ASSERT_NE(desktopEye, climbingEye);
  RoomManager* room = m_core->GetRoom();
  TestSupport::RecordingCallback open, update, close;
  room->SetProgressBarCallback(&open);
  room->SetUpdateProgressBarCallback(&update);
  room->SetCloseProgressBarCallback(&close);

  EXPECT_TRUE(project->AreClimbersDone()) << "no counter yet";
  project->TiledConvolution(true);
  EXPECT_FALSE(project->AreClimbersDone());
  int climbingFrames = 0;
  int otherViews = 0;
  ASSERT_TRUE(FramesUntilDone(*project, [&] {
    if (project->AreClimbersDone()) return;
    (camera->GetEye() == climbingEye && camera->GetDirection() == glm::vec3(0.0f, 1.0f, 0.0f) ? climbingFrames
                                                                                                 : otherViews)++;
  }));
  EXPECT_GT(climbingFrames, 10);
  EXPECT_EQ(otherViews, 0) << "a frame of the run showed another view";
  EXPECT_EQ(open.calls, std::vector<std::string>{"string Auto Counting"});
  // Every frame updates the bar with the percentage, rising; a full bar
  // is not shown, it closes.
  ASSERT_GT(update.calls.size(), 10u);
  std::vector<float> percentages;
  for (const std::string& call : update.calls) percentages.push_back(std::stof(call.substr(call.find(' ') + 1)));
  EXPECT_TRUE(std::is_sorted(percentages.begin(), percentages.end()));
  EXPECT_LT(percentages.back(), 100.0f);
  EXPECT_GT(percentages.back(), 0.0f);
  // The bar has closed by the frame after the points arrived.
  Frame();
  EXPECT_EQ(close.calls, std::vector<std::string>{"void"});
  EXPECT_FALSE(room->HasProgressBar());
  // Back to the desktop view.
  EXPECT_EQ(camera->GetEye(), desktopEye);

  const Score score = Match(project->GetCountingPointManager()->GetTempPoints(), blobs.centres, glm::vec3(1.0001f));
  EXPECT_GE(score.found, 57) << score.misses;
  EXPECT_LE(score.extras, 3) << score.misses;
  room->SetProgressBarCallback(nullptr);
  room->SetUpdateProgressBarCallback(nullptr);
  room->SetCloseProgressBarCallback(nullptr);
}

TEST_F(AutoCounterProjectTest, TheRendersThresholdDecidesWhichObjectsCountClampedToOne) {
  // Bright and dim Gaussian objects and saturated balls: the dim ones
  // vanish above a fifth of the range; only voxels at the top of the range
  // pass a threshold of 1, so only the balls' cores count then.
  BlobSpec spec;
  spec.seed = 52;
  spec.noise = 3.0f;
  spec.jitter = 2;
  Blob bright;
  bright.cls = "bright";
  bright.sigma = 1.75f;
  bright.peak = 250.0f;
  bright.count = 20;
  Blob dim = bright;
  dim.cls = "dim";
  dim.peak = 70.0f;
  Blob ball;
  ball.cls = "saturated";
  ball.kind = "ball";
  ball.radius = 5.0f;
  ball.peak = 255.0f;
  ball.count = 8;
  spec.blobs = {bright, dim, ball};
  m_settings.SetFloat("autoCountKernel", 4.0f);
  const BlobProject blobs = WriteBlobProject(m_dir.Path(), "classes", InSmallBricks(spec));
  VoxelProject* project = OpenAndSettle(blobs, 0.08f);
  ASSERT_NE(project, nullptr);

  struct Case {
    float threshold;  // the render's
    std::set<std::string> found;
  };
  const Case cases[] = {
      {0.08f, {"bright", "dim", "saturated"}},
      {0.2f, {"bright", "saturated"}},
      // Beyond the range: counted as 1.
      {3.0f, {"saturated"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("threshold " + std::to_string(c.threshold));
    SetThreshold(*project, c.threshold);
    project->ResetAutoCounter();
    const std::size_t before = project->GetCountingPointManager()->GetTempPoints().size();
    project->TiledConvolution(true);
    ASSERT_TRUE(FramesUntilDone(*project));
    const std::vector<glm::vec3> points = PointsFrom(*project, before);
    const std::vector<Centre> wanted = OfClasses(blobs.centres, c.found);
    const Score score = Match(points, wanted, glm::vec3(1.0001f));
    EXPECT_GE(score.found, static_cast<int>(wanted.size()) - 1) << score.misses;
    EXPECT_LE(score.extras, 1) << score.misses;
  }
}

TEST_F(AutoCounterProjectTest, ASecondStartChangesNothingUntilTheCounterIsReset) {
  m_settings.SetFloat("autoCountKernel", 4.0f);
  const BlobProject blobs =
      WriteBlobProject(m_dir.Path(), "twice", InSmallBricks(GaussianBlobs(glm::vec3(1.0f), 4.0f, 20, 53)));
  VoxelProject* project = OpenAndSettle(blobs, 0.1f);
  ASSERT_NE(project, nullptr);
  TestSupport::LogCapture log;
  const char* running = "I: ========== Auto counter running. ==========\n";
  project->TiledConvolution(true);
  // While the first runs.
  project->TiledConvolution(true);
  EXPECT_EQ(log.Count(running), 1u);
  ASSERT_TRUE(FramesUntilDone(*project));
  for (int frame = 0; frame < 10; ++frame) Frame();
  const std::size_t once = project->GetCountingPointManager()->GetTempPoints().size();
  EXPECT_EQ(log.Count("points before filtering"), 1u);
  EXPECT_GE(Match(project->GetCountingPointManager()->GetTempPoints(), blobs.centres, glm::vec3(1.0001f)).found, 19);

  // After it has completed: still refused, and nothing runs.
  project->TiledConvolution(true);
  EXPECT_EQ(log.Count(running), 2u);
  EXPECT_TRUE(project->AreClimbersDone());
  for (int frame = 0; frame < 100; ++frame) Frame();
  EXPECT_EQ(project->GetCountingPointManager()->GetTempPoints().size(), once);
  EXPECT_EQ(log.Count("points before filtering"), 1u);

  // A reset lets a new run start; its points join the pending list.
  project->ResetAutoCounter();
  EXPECT_TRUE(project->AreClimbersDone());
  project->TiledConvolution(true);
  EXPECT_EQ(log.Count(running), 2u);
  EXPECT_FALSE(project->AreClimbersDone());
  ASSERT_TRUE(FramesUntilDone(*project));
  EXPECT_EQ(log.Count("points before filtering"), 2u);
  EXPECT_EQ(project->GetCountingPointManager()->GetTempPoints().size(), 2 * once);
}

TEST_F(AutoCounterProjectTest, AChannelTheProjectLacksIsRefused) {
  const BlobProject blobs = WriteBlobProject(m_dir.Path(), "onechannel", GaussianBlobs(glm::vec3(1.0f), 8.0f, 8, 54));
  VoxelProject* project = OpenAndSettle(blobs, 0.1f);
  ASSERT_NE(project, nullptr);
  for (const int channel : {1, 3, -1}) {
    SCOPED_TRACE("channel " + std::to_string(channel));
    TestSupport::LogCapture log;
    m_settings.SetInt("autoCountChn", channel);
    project->TiledConvolution(true);
    const std::string line = "E: Auto counting refused: \"autoCountChn\" is " + std::to_string(channel) +
                             ", and the project has 1 channel\n";
    EXPECT_EQ(log.Count(line), 1u) << log.Text();
    EXPECT_TRUE(project->AreClimbersDone()) << "a counter was made";
    // No counter stands in the way of the next start either.
    project->TiledConvolution(true);
    EXPECT_FALSE(log.Has("Auto counter running"));
    for (int frame = 0; frame < 20; ++frame) Frame();
    EXPECT_TRUE(project->GetCountingPointManager()->GetTempPoints().empty());
    EXPECT_FALSE(m_core->GetRoom()->HasProgressBar());
  }
}

TEST_F(AutoCounterProjectTest, AnAsynchronousRunFindsTheSynchronousRunsPoints) {
  m_settings.SetFloat("autoCountKernel", 4.0f);
  const BlobProject blobs =
      WriteBlobProject(m_dir.Path(), "modes", InSmallBricks(GaussianBlobs(glm::vec3(1.0f), 4.0f, 40, 55)));
  VoxelProject* project = OpenAndSettle(blobs, 0.1f);
  ASSERT_NE(project, nullptr);
  project->TiledConvolution(false);
  // Done when it returns.
  EXPECT_TRUE(project->AreClimbersDone());
  const std::vector<glm::vec3> synchronous = PointsFrom(*project, 0);
  ASSERT_GE(Match(synchronous, blobs.centres, glm::vec3(1.0001f)).found, 38);
  project->ResetAutoCounter();
  project->TiledConvolution(true);
  ASSERT_TRUE(FramesUntilDone(*project));
  const std::vector<glm::vec3> asynchronous = PointsFrom(*project, synchronous.size());
  ASSERT_EQ(asynchronous.size(), synchronous.size());
  std::vector<Centre> asCentres;
  for (const glm::vec3& p : asynchronous) asCentres.push_back({p, "asynchronous"});
  // The two climbers place a voxel's point half a voxel apart.
  const Score score = Match(synchronous, asCentres, glm::vec3(1.0001f));
  EXPECT_EQ(score.found, static_cast<int>(asynchronous.size())) << score.misses;
  EXPECT_EQ(score.extras, 0) << score.misses;
}

}  // namespace
