// A counter dropped while its asynchronous run is in flight, at each stage
// of the run: its pending filter jobs and climbing tasks are discarded, a
// task that is running keeps it alive until it returns, nothing reaches the
// counting points afterwards, and the counter is freed once the last task
// is done (run under ASan and TSan: the last owner may be a worker thread).
// And the frame thread reading progress and points while the workers climb
// and merge.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "autocounterglfixture.h"
#include "completiongate.h"
#include "support/logcapture.h"
#include "taskmanager/task.h"

namespace {

using namespace AutoCountTesting;

class AutoCounterResetTest : public CounterGlTest {
 protected:
  void SetUp() override {
    // The software rasteriser's own threads are not instrumented; keep it
    // on the calling thread so that the sanitizer sees only ours.
    setenv("LP_NUM_THREADS", "0", 0);
    CounterGlTest::SetUp();
  }

  void OpenReset(const BlobSpec& spec) {
    m_blobs = WriteBlobProject(m_dir.Path(), "reset", spec);
    OpenBlobs(m_blobs);
  }

  // Hands back work `calls` times.
  void Process(int calls) {
    for (int i = 0; i < calls; ++i) m_tasks->ProcessCallbacks();
  }

  BlobProject m_blobs;
};

TEST_F(AutoCounterResetTest, ADroppedCounterDiscardsItsPendingWork) {
  // 32^3 voxels in 16^3 bricks: eight tiles, an object of 4 in each.
  const BlobSpec spec = InBricksOf16(GaussianBlobs(glm::vec3(1.0f), 4.0f, 8, 41), 32);
  m_variables.SetFloat("autoCountKernel", 4.0f);
  OpenReset(spec);
  if (HasFatalFailure()) return;
  enum class Stage { beforeAnyJob, halfTheJobs, allJobsWhileClimbing, mergeHeldByTheLastTask, mergedNotHandedBack };
  struct Case {
    const char* what;
    Stage stage;
  };
  const Case cases[] = {
      {"before any filter job ran", Stage::beforeAnyJob},
      {"after half the filter jobs", Stage::halfTheJobs},
      {"after every filter job, while the workers climb", Stage::allJobsWhileClimbing},
      {"while the last task merges", Stage::mergeHeldByTheLastTask},
      {"after the merge, before its hand-back", Stage::mergedNotHandedBack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestSupport::LogCapture log;
    m_points = std::make_unique<CountingPointManager>();
    m_variables.SetInt("autoCountChn", 0);
    // One worker: the climbing tasks queue behind each other.
    StartWorkers(1);
    std::weak_ptr<AutoCounterDisField> watch;
    std::promise<void> release;
    // Lives until the workers are idle: they log through it.
    std::unique_ptr<CompletionGate> gate;
    if (c.stage == Stage::mergeHeldByTheLastTask) gate = std::make_unique<CompletionGate>();
    {
      std::shared_ptr<AutoCounterDisField> counter = MakeCounter(true, 0.1f);
      watch = counter;
      counter->Run();
      const int tiles = static_cast<int>(counter->MakeTiles().size());
      ASSERT_EQ(tiles, 8);
      switch (c.stage) {
        case Stage::beforeAnyJob:
          break;
        case Stage::halfTheJobs:
          Process(tiles / 2);
          break;
        case Stage::allJobsWhileClimbing:
          // The worker is kept busy: every tile is filtered (one job per
          // call) and its climbing task waits.
          m_tasks->AddTask(new Task([held = release.get_future().share()] { held.wait(); }));
          Process(tiles);
          break;
        case Stage::mergeHeldByTheLastTask:
          Process(tiles);
          ASSERT_TRUE(gate->WaitReached(std::chrono::seconds(120)));
          break;
        case Stage::mergedNotHandedBack:
          Process(tiles);
          m_tasks->WaitForAll();
          EXPECT_TRUE(log.Has("points after filtering"));
          break;
      }
      counter.reset();
      release.set_value();
      if (gate != nullptr) {
        // The held task still owns the counter.
        EXPECT_FALSE(watch.expired());
        gate->Open();
      }
    }
    // Whatever was left runs, finds the counter gone, and does nothing.
    m_tasks->WaitForAll();
    gate.reset();
    Process(2 * 8 + 4);
    m_tasks->WaitForAll();
    Process(4);
    EXPECT_TRUE(watch.expired()) << "the counter outlived its work";
    EXPECT_FALSE(m_points->GetDrawTempPoints());
    EXPECT_TRUE(m_points->GetTempPoints().empty());
    if (c.stage != Stage::mergeHeldByTheLastTask && c.stage != Stage::mergedNotHandedBack) {
      EXPECT_FALSE(log.Has("points before filtering")) << log.Text();
    }
    m_tasks.reset();
  }
}

TEST_F(AutoCounterResetTest, TheFrameThreadReadsProgressAndPointsWhileWorkersClimbAndMerge) {
  OpenReset(GaussianBlobs(glm::vec3(1.0f), 8.0f, 30, 41));
  if (HasFatalFailure()) return;
  StartWorkers(4);
  const auto counter = MakeCounter(true, 0.1f);
  counter->Run();
  std::vector<float> progress;
  std::size_t seen = 0;
  ASSERT_TRUE(FinishRun([&] {
    progress.push_back(counter->GetProgress());
    // What a frame draws: the flag and, once it is set, the points.
    if (m_points->GetDrawTempPoints()) seen = m_points->GetTempPoints().size();
    seen = std::max(seen, static_cast<std::size_t>(m_points->GetTempPointCount()));
  }));
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_GE(counter->GetProgress(), 1.0f);
  EXPECT_EQ(seen, m_points->GetTempPoints().size());
  EXPECT_GE(Match(m_points->GetTempPoints(), m_blobs.centres, OneVoxel()).found, 28);
}

}  // namespace
