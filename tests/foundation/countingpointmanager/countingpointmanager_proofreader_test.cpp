// What the counting point manager asks of the projects' proofreaders, seen
// through the proofreader's record in the shell trace: a voxel project with
// a Core (its renderers need a context and the archive's shaders) is the
// current and main project. The store is read by scripts/counting_oracle.py.
#include <functional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "countingpointmanagertest.h"
#include "misc/coretrace.h"
#include "projects/projectgltest.h"
#include "projects/voxelproject/voxelproject.h"

namespace {

using namespace CountingTesting;

const char* const k_cleared = "CountProofreader::ClearSession";

class CountingPointManagerProofreader : public ProjectGlTest {
 protected:
  void SetUp() override {
    ProjectGlTest::SetUp();
    if (HasFatalFailure()) return;
    m_project = std::make_unique<VoxelProject>(&m_core);
    m_core.SetCurrentProject(m_project.get());
    ASSERT_NE(m_core.GetCurrentProject(), nullptr);
    ASSERT_NE(m_project->GetCountProofreader(), nullptr);
  }
  void TearDown() override {
    m_core.SetCurrentProject(nullptr);
    m_project.reset();
    ProjectGlTest::TearDown();
  }
  MultiplayerClient& Client() { return *m_core.GetMultiplayerClient(); }

  std::unique_ptr<VoxelProject> m_project;
};

TEST_F(CountingPointManagerProofreader, ErasingWithAColourOutsideZeroToEightDoesNothingAtAll) {
  Store store;
  store.Write(k_threePoints);
  Client().SetState(1);  // sending, and storing
  auto manager = Opened(store.Db(), &m_core);
  struct Case {
    int color;
    int id;
    bool acts;
  };
  store.Snapshot();
  for (const Case c : {Case{12, 0, false}, Case{-1, 0, false}, Case{9, 0, false}, Case{8, 0, true},
                       Case{0, 999, true}}) {
    SCOPED_TRACE("colour " + std::to_string(c.color) + ", id " + std::to_string(c.id));
    ShellTrace::Clear();
    Client().ClearSentUpdateItems();
    manager->SetAreMenusDirty({false, false});
    const std::string before = PointsText(manager->GetCountPointList());
    const int total = manager->GetTotalCount();
    manager->ErasePoint(ColorPoint{glm::vec3(2, 2, 4), c.color, c.id});
    const bool removed = c.acts && c.id == 0;
    EXPECT_EQ(manager->GetTotalCount(), total - (removed ? 1 : 0));
    if (!removed) {
      EXPECT_EQ(PointsText(manager->GetCountPointList()), before);
    }
    // Announced and the proofreading session cleared, found or not.
    EXPECT_EQ(Client().GetSentUpdateItems().size(), c.acts ? 2u : 0u);
    EXPECT_EQ(TraceCount(k_cleared), c.acts ? 1u : 0u);
    EXPECT_EQ(manager->GetAreMenusDirty(), std::make_pair(c.acts, c.acts));
    EXPECT_EQ(store.Snapshot(), removed ? "changed\n- default::countingPoints::0\n" : "same\n");
  }
  EXPECT_EQ(PointsText(manager->GetCountPointList()), "4,6,16,1,1; 1,0.5,4,0,2");
  // The count taken down is the one of the colour given.
  EXPECT_EQ(manager->GetCountMap()[8], -1);
  EXPECT_EQ(manager->GetCountMap()[0], 2);
  // An unknown id changed nothing in the store, yet was announced: the
  // session's copy is the whole list as it stands.
  ItemFile sent;
  sent.AddAll(Client().GetSentUpdateItems());
  EXPECT_EQ(sent.Decode(), "506 2: 4,6,16,1,1; 1,0.5,4,0,2\n507 8: 0=2; 1=1; 2=0; 3=0; 4=0; 5=0; 6=0; 8=-1\n");
}

TEST_F(CountingPointManagerProofreader, ChangesOfTheCommittedPointsClearTheStoredSession) {
  Store store;
  auto manager = Opened(store.Db(), &m_core);
  struct Step {
    const char* name;
    std::function<void()> operation;
    std::size_t cleared;
  };
  const Step steps[] = {
      {"insert", [&] { manager->InsertPoint(glm::vec3(1), 0); }, 1},
      {"erase", [&] { manager->ErasePoint(manager->GetCountPointList().front()); }, 1},
      {"erase all", [&] { manager->EraseAllPoints(); }, 1},
      {"commit",
       [&] {
         manager->InsertTempPoints({glm::vec3(1)}, glm::vec3(0), glm::vec3(2));
         manager->ClearTempPoints(true);
       },
       0},
      {"discard",
       [&] {
         manager->InsertTempPoints({glm::vec3(1)}, glm::vec3(0), glm::vec3(2));
         manager->ClearTempPoints(false);
       },
       0},
      {"sync", [&] { manager->SyncCountingPoints(); }, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    ShellTrace::Clear();
    step.operation();
    EXPECT_EQ(TraceCount(k_cleared), step.cleared);
  }
}

TEST_F(CountingPointManagerProofreader, AnAddedPointCountsAnAdditionInTheMainProjectsProofreader) {
  CountingPointManager manager;
  manager.InjectCore(&m_core);
  ShellTrace::Clear();
  manager.SetShowCount(false, {false, false});
  manager.AddTempPoint(glm::vec3(1, 2, 3));
  EXPECT_EQ(TraceCount("CountProofreader::ChangeAdditions(1)"), 1u);
  EXPECT_TRUE(manager.GetShowCount());
  EXPECT_EQ(manager.GetAreMenusDirty(), std::make_pair(true, true));
  EXPECT_EQ(manager.GetTempPoints(), std::vector<glm::vec3>{glm::vec3(1, 2, 3)});
}

}  // namespace
