// A task's end belongs to the frame thread. The work of a cut, a merge or a
// delete runs on the mesh manager's pool; until its completion runs at a
// frame the tool stays Busy, so a reload of the project's menus arriving
// between the two is held back instead of undoing a finished task whose
// surfaces are not yet in the set; meanwhile the busy indicator shows and
// the split and merge selectors do nothing. While the work runs this thread reads the
// mode and the surfaces' visible flags as a frame does: under
// ThreadSanitizer a write of either on the worker that is not atomic is a
// race.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/meshmanagerprobe.h"
#include "support/programhome.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/meshcorrectortool/meshcorrectortoolmenuhandler.h"
#include "toolchain/support/meshcorrectorfixture.h"

namespace {

const bool k_ownHome = TestSupport::UseProgramHome();

using namespace MeshCorrectorTests;

class MeshCorrectorTasksTest : public MeshCorrectorToolLogicTest {
 protected:
  // Waits on another thread for the pool to finish the task's work (its
  // completion waits for a frame), reading the mode and the flags of
  // `watched` here meanwhile. The mode seen once the work is done.
  Mode ModeAfterWork(const std::vector<std::shared_ptr<SurfaceMesh>>& watched) {
    std::atomic<bool> done{false};
    std::thread waiter([&] {
      MeshManagerProbe::Pool(*manager).WaitForAll();
      done.store(true);
    });
    int reads = 0;
    while (!done.load()) {
      reads += static_cast<int>(logic->GetMode());
      for (const auto& mesh : watched) reads += mesh->IsVisible() ? 1 : 0;
      std::this_thread::yield();
    }
    waiter.join();
    (void)reads;
    return logic->GetMode();
  }
};

TEST_F(MeshCorrectorTasksTest, AReloadBetweenATasksWorkAndItsCompletionWaitsForTheCompletion) {
  ASSERT_TRUE(Open());
  auto* handler = dynamic_cast<MeshCorrectorToolMenuHandler*>(m_tool->GetComponent<ToolMenuHandler>());
  ASSERT_NE(handler, nullptr);
  const DefaultToolScene* scene = m_tool->GetComponent<DefaultToolScene>();
  ASSERT_NE(scene, nullptr);
  struct Row {
    const char* what;
    // Starts the task from SplitIdle; returns the surfaces it works on.
    std::function<std::vector<std::shared_ptr<SurfaceMesh>>()> start;
    Mode completed;
    // What the set holds once the completion has run.
    std::vector<std::string> names;
  };
  const std::vector<Row> rows = {
      {"split",
       [&] {
         auto skull = Stored(Octahedron("skull.obj", glm::vec3(10.0f), 4.0f));
         ReleaseOn(skull);
         HoldAt(WorldCentre(skull));
         EXPECT_TRUE(logic->OnUnpress(m_controller, nullptr, k_trigger));
         return std::vector{skull};
       },
       Mode::SplitPending,
       {"skull.obj", "skull_p.obj", "skull_n.obj"}},
      {"merge",
       [&] {
         auto first = Stored(Octahedron("first.obj", glm::vec3(10.0f), 2.0f));
         auto second = Stored(Octahedron("second.obj", glm::vec3(20.0f), 2.0f));
         logic->SelectMergeMode();
         ReleaseOn(first);
         ReleaseOn(second);
         return std::vector{first, second};
       },
       Mode::MergePending,
       {"first.obj", "second.obj", "first_m.obj"}},
      {"delete",
       [&] {
         auto doomed = Stored(Octahedron("doomed.obj", glm::vec3(10.0f), 2.0f));
         logic->SelectDeleteMode();
         ReleaseOn(doomed);
         logic->AcceptChanges();
         return std::vector{doomed};
       },
       Mode::DeleteIdle,
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row starts over an empty set, idle.
    meshes->DiscardNewMeshes();
    for (const std::string& name : Names()) {
      manager->DeleteMeshKeys(name);
      meshes->RemoveMesh(name);
    }
    logic->SelectSplitMode();
    ASSERT_EQ(logic->GetMode(), Mode::SplitIdle);
    const auto watched = row.start();
    ASSERT_EQ(logic->GetMode(), Mode::Busy);
    EXPECT_EQ(ModeAfterWork(watched), Mode::Busy) << "only the completion leaves Busy";
    // While busy the indicator shows, and neither selector changes a thing.
    logic->Update(1.0f / 60.0f);
    EXPECT_TRUE(scene->indicatorVisible);
    logic->SelectSplitMode();
    logic->SelectMergeMode();
    EXPECT_EQ(logic->GetMode(), Mode::Busy);
    handler->OnProjectChanged();
    EXPECT_EQ(logic->GetMode(), Mode::Busy) << "the reload waits for the completion";
    // The completion on this thread, as a frame runs it; the held reload at
    // the tool's next update.
    MeshManagerProbe::Pool(*manager).ProcessCallbacks();
    EXPECT_EQ(logic->GetMode(), row.completed);
    logic->Update(0.016f);
    ASSERT_TRUE(FramesUntil([&] { return !manager->HasPendingTasks(); }));
    std::vector<std::string> names = Names();
    std::vector<std::string> expected = row.names;
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    EXPECT_EQ(logic->GetMode(), Mode::SplitIdle) << "the reload ran after the completion";
    EXPECT_TRUE(logic->GetSelection().empty());
    logic->Update(1.0f / 60.0f);
    EXPECT_FALSE(scene->indicatorVisible) << "no work is pending";
  }
}

}  // namespace
