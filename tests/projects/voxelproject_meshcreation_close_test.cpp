// Closing the project, or the whole engine, while a surface request from
// the voxels is on its way: its eight rasters loading on the mesh manager's
// pool, loaded with their classifications waiting for the frame thread,
// classified with their marches waiting for a worker, marching, or marched
// and pushed but not yet taken into the scene. The close must end cleanly:
// no completion or line of the request after it, no access to the freed
// project, renderer or manager (ASan), no race with the pool's workers
// (TSan), nothing left behind (the leak checker). The pool's workers are
// held by tasks of the test's own to stop the request between its stages.
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/meshes/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "meshcreationgltest.h"
#include "support/logcapture.h"
#include "support/meshmanagerprobe.h"
#include "support/settingsscope.h"
#include "taskmanager/task.h"
#include "taskmanager/taskmanager.h"

namespace {

using namespace std::chrono_literals;

// Every worker of the manager's pool held by a task of the test's own
// until Release, or until the manager begins to close (the close waits for
// the tasks that run, so the manager is there while they look).
class PoolHold {
 public:
  explicit PoolHold(MeshManager& manager) : m_state(std::make_shared<State>()) {
    TaskManager& pool = MeshManagerProbe::Pool(manager);
    m_workers = static_cast<int>(pool.GetThreadIds().size());
    for (int i = 0; i < m_workers; ++i) {
      pool.AddTaskFront(new Task([state = m_state, &pool, &manager] {
        state->started.fetch_add(1);
        while (!state->released.load() && !manager.IsClosing() && !pool.IsStopping())
          std::this_thread::sleep_for(1ms);
      }));
    }
    for (int i = 0; i < 60000 && m_state->started.load() < m_workers; ++i) std::this_thread::sleep_for(1ms);
  }
  ~PoolHold() { Release(); }
  PoolHold(const PoolHold&) = delete;
  PoolHold& operator=(const PoolHold&) = delete;
  bool AllHeld() const { return m_workers > 0 && m_state->started.load() == m_workers; }
  void Release() { m_state->released.store(true); }

 private:
  struct State {
    std::atomic<int> started{0};
    std::atomic<bool> released{false};
  };
  std::shared_ptr<State> m_state;
  int m_workers = 0;
};

// The request's own lines.
struct RequestLines {
  std::size_t loaded, merged, none;
};

RequestLines LinesOf(const TestSupport::LogCapture& log) {
  return {log.Count("has been loaded."), log.Count("merging per raster results"), log.Count("No mesh was found.")};
}

enum class Stage { Loading, Classifying, MarchesQueued, Marching, Pushed };

// Once the close has begun the request never ends (no merge, no "No mesh
// was found."); a raster that a worker was loading may still say so while
// the close waits for it, never afterwards. Marches let go before the
// close may end the request before the close reaches the manager: for them
// only what comes after the close counts.
void ExpectEndedAtClose(Stage stage, const RequestLines& beforeClose, const RequestLines& atClose,
                        const TestSupport::LogCapture& log) {
  const RequestLines now = LinesOf(log);
  const RequestLines& from = stage == Stage::Marching ? atClose : beforeClose;
  EXPECT_EQ(now.merged, from.merged) << "the request was merged while closing:\n" << log.Text();
  EXPECT_EQ(now.none, from.none) << "the request ended while closing:\n" << log.Text();
  EXPECT_EQ(now.loaded, atClose.loaded) << "a raster loaded after the close:\n" << log.Text();
}

class MeshCreationCloseTest : public MeshCreationGlTest {
 protected:
  VoxelProject* Open(const std::string& path) {
    VoxelProject* project = OpenShowingMasks(path);
    if (project == nullptr) return nullptr;
    project->GetMeshManager()->SetMeshCreationDepth(1);
    project->GetMeshManager()->SetMeshSmoothingIterations(0);
    return project;
  }

  // Asks for the surfaces of the three labels and lets the request go as
  // far as `stage`; the hold keeps the marches from starting until it is
  // let go or the close begins.
  void RunUpTo(VoxelProject& project, Stage stage, std::optional<PoolHold>& hold, TestSupport::LogCapture& log) {
    MeshManager& meshes = *project.GetMeshManager();
    TaskManager& pool = MeshManagerProbe::Pool(meshes);
    project.CreateMesh();
    ASSERT_TRUE(meshes.HasPendingTasks()) << log.Text();
    if (stage == Stage::Loading) return;
    pool.WaitForAll();
    ASSERT_EQ(log.Count("has been loaded."), 8u) << log.Text();
    // Eight rasters and the merge.
    ASSERT_EQ(MeshManagerProbe::PendingTasks(meshes), 9);
    if (stage == Stage::Classifying) return;
    hold.emplace(meshes);
    ASSERT_TRUE(hold->AllHeld());
    // The classifications run in this frame; the marches wait for a worker.
    Frame();
    ASSERT_EQ(MeshManagerProbe::PendingTasks(meshes), 9) << "no raster may be given up: " << log.Text();
    if (stage == Stage::MarchesQueued) return;
    hold->Release();
    if (stage == Stage::Marching) return;
    pool.WaitForAll();
    ASSERT_EQ(log.Count("merging per raster results"), 1u) << log.Text();
    // The surfaces are announced; the next frame would take them in.
    ASSERT_TRUE(meshes.HasPendingTasks());
  }
};

TEST_F(MeshCreationCloseTest, ClosingTheProjectOrTheEngineWhileRastersLoadClassifyOrMarchEndsCleanly) {
  TestSupport::SettingsScope settings;
  settings.SetBool("positiveMask", true);
  settings.SetBool("mcConnectedComponents", false);
  settings.SetBool("mcSimpl", false);
  settings.SetBool("watertight", false);
  const std::string path = Write(1);
  const auto named = [](const char* stamp, int label) {
    return std::string("Brain_") + stamp + "_" + std::to_string(label) + ".obj";
  };
  {
    SCOPED_TRACE("left alone");
    // The request that the stages below cut short makes its three surfaces.
    VoxelProject* project = Open(path);
    ASSERT_NE(project, nullptr);
    MeshManager::SetCreationClockForTests([] { return std::string("whole"); });
    TestSupport::LogCapture log;
    project->CreateMesh();
    ASSERT_TRUE(Created(project)) << log.Text();
    EXPECT_EQ(log.Count("has been loaded."), 8u) << log.Text();
    for (const int label : {3, 7, 12}) {
      EXPECT_NE(project->GetMeshSetPtr()->GetMeshByName(named("whole", label)), nullptr) << label;
    }
  }

  struct Case {
    const char* name;
    Stage stage;
  };
  const Case cases[] = {{"loading", Stage::Loading},
                        {"classifying", Stage::Classifying},
                        {"marches-queued", Stage::MarchesQueued},
                        {"marching", Stage::Marching},
                        {"pushed", Stage::Pushed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VoxelProject* project = Open(path);
    ASSERT_NE(project, nullptr);
    const std::string stamp = c.name;
    MeshManager::SetCreationClockForTests([stamp] { return stamp; });
    TestSupport::LogCapture log;
    std::optional<PoolHold> hold;
    RunUpTo(*project, c.stage, hold, log);
    if (HasFatalFailure()) return;
    const RequestLines beforeClose = LinesOf(log);
    m_app.CloseOpenedProject();
    const RequestLines atClose = LinesOf(log);
    hold.reset();
    for (int frame = 0; frame < 10; ++frame) Frame();
    EXPECT_EQ(m_core->GetProject(), nullptr);
    ExpectEndedAtClose(c.stage, beforeClose, atClose, log);
  }

  {
    SCOPED_TRACE("the engine closes while the rasters march");
    VoxelProject* project = Open(path);
    ASSERT_NE(project, nullptr);
    MeshManager::SetCreationClockForTests([] { return std::string("engine"); });
    TestSupport::LogCapture log;
    std::optional<PoolHold> hold;
    RunUpTo(*project, Stage::Marching, hold, log);
    if (HasFatalFailure()) return;
    const RequestLines beforeClose = LinesOf(log);
    // The engine's own end closes the project.
    m_app.Free();
    m_core = nullptr;
    const RequestLines atClose = LinesOf(log);
    hold.reset();
    ExpectEndedAtClose(Stage::Marching, beforeClose, atClose, log);
  }
}

}  // namespace
