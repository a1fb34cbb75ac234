// The counting point manager's proofreading on an opened voxel project with
// a Core (its renderers need a context and the archive's shaders), the
// current and main project: set-up over the project's box or its region of
// interest, the session's frames (the running lines, the region's outline,
// the octree and the mask rasters clipped to the region), the corrections,
// stopping (the session record read back by the proofreading model with
// plyvel and struct, the view restored) and resuming. The points' records
// are read by scripts/counting_oracle.py.
#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include "countingpointmanagertest.h"
#include "foundation/countproofreader/countproofreader.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projects/openedprojectgltest.h"
#include "projects/voxelproject/voxelproject.h"
#include "proofreadtest.h"
#include "roommanager/roommanager.h"
#include "support/settingsscope.h"

// The box the octree was last clipped to.
class OctreeDriverForcedTestAccess {
 public:
  explicit OctreeDriverForcedTestAccess(OctreeDriver& driver) : m_driver(driver) {}
  std::pair<glm::vec3, glm::vec3> Roi() const { return {m_driver.m_roiMin, m_driver.m_roiMax}; }

 private:
  OctreeDriver& m_driver;
};

namespace {

using namespace CountingTesting;

class CountingPointManagerProofreader : public OpenedProjectGlTest {
 protected:
  void SetUp() override {
    OpenedProjectGlTest::SetUp();
    if (HasFatalFailure()) return;
    m_project = Open();
    ASSERT_NE(m_project, nullptr);
    m_core.SetCurrentProject(m_project);
    ASSERT_EQ(m_core.GetCurrentProject(), m_project);
    ASSERT_NE(Proofreader(), nullptr);
    const auto [a, b] = m_project->GetTransformation()->GetBoundingBox();
    m_boxMin = glm::min(a, b);
    m_boxMax = glm::max(a, b);
    ASSERT_TRUE(glm::all(glm::lessThan(m_boxMin, m_boxMax)));
  }
  void TearDown() override {
    m_core.SetCurrentProject(nullptr);
    OpenedProjectGlTest::TearDown();
  }
  MultiplayerClient& Client() { return *m_core.GetMultiplayerClient(); }
  CountProofreader* Proofreader() { return m_project->GetCountProofreader(); }
  std::pair<glm::vec3, glm::vec3> OctreeRoi() { return OctreeDriverForcedTestAccess(*m_project->GetOctree()).Roi(); }
  bool RoiOptionOn() { return m_project->GetRenderSchemes()->GetCurrentRender()->IsOptionEnabled("ROI"); }
  std::shared_ptr<DenseVoxelRenderer> Dvr() { return m_project->GetDVR().lock(); }

  // A finished session in the proofreader and under "proofSession".
  void ArmSession(Store& store) {
    CountProofreader& p = *Proofreader();
    p.LoadSession(store.Db());
    p.Reset();
    p.SetBox(glm::vec3(0.0f), glm::vec3(1.0f));
    p.BuildRegions({glm::vec3(0.5f)});
    p.Start();
    p.Update(1.0f, nullptr, nullptr, nullptr);
    p.Finish();
    p.StoreSession();
    ASSERT_TRUE(p.GetSession().IsPresent());
  }
  // The stored session decoded by the proofreading model; null when absent.
  Json::Value StoredSession(Store& store) {
    store.Db().Close();
    const std::string text = ProofTesting::RunModel("session " + TestSupport::ShellQuote(store.Folder().string()) +
                                                    " " + store.Db().GetExperimentName());
    EXPECT_TRUE(store.Db().Open(false, false));
    return text == "absent\n" ? Json::Value() : TestSupport::ParseJson(text);
  }
  // `count` points of the visible colours spread through the box, a few of
  // colour 9 and a few outside it.
  void InsertPoints(CountingPointManager& manager, int count, const glm::vec3& lo, const glm::vec3& hi) {
    std::mt19937 random(9);
    for (int i = 0; i < count; ++i) {
      glm::vec3 p;
      for (int a = 0; a < 3; ++a) p[a] = std::uniform_real_distribution<float>(lo[a], hi[a])(random);
      manager.InsertPoint(p, i % 7);
    }
    manager.InsertPoint(hi, 2);  // on the box's corner: inside
    for (int i = 0; i < 5; ++i) manager.InsertPoint((lo + hi) * 0.5f, 9);
    manager.InsertPoint(hi + (hi - lo), 0);
  }
  // The running lines of one frame, as the model's "lines" case.
  Json::Value RunningCase(const std::string& name, const RoomManager& room) {
    return ProofTesting::RunningCase(name, *Proofreader(), room.GetDisplayText());
  }
  // One frame of a running session as BaseProject::Update makes it; the
  // clip box, the "ROI" option and the mask rasters' box are checked.
  void Frame(float dt, Json::Value& cases, const std::string& name, bool overlap) {
    CountProofreader& p = *Proofreader();
    RoomManager room;
    GeometryRenderer renderer(0);
    p.Update(dt, &renderer, &room, m_project);
    cases.append(RunningCase(name, room));
    EXPECT_EQ(renderer.GetVertices().size(), 24u);
    EXPECT_EQ(renderer.GetLineIndices().size(), 24u);
    const glm::vec3 o = p.GetRegions()[static_cast<std::size_t>(p.GetCurrentRegion())];
    const glm::vec3 size = p.GetRegionSize();
    const glm::vec3 margin = overlap ? size * 0.1f : glm::vec3(0.0f);
    const std::pair<glm::vec3, glm::vec3> clip{o - margin, o + size + margin};
    EXPECT_EQ(OctreeRoi(), clip);
    EXPECT_EQ(p.GetCurrentRegionBox(), clip);
    EXPECT_TRUE(RoiOptionOn());
    const auto [low, high] = Dvr()->GetClearedMaskBox();
    const glm::vec3 extent = m_boxMax - m_boxMin;
    for (int a = 0; a < 3; ++a) {
      EXPECT_FLOAT_EQ(low[a], (clip.first[a] - m_boxMin[a]) / extent[a]) << a;
      EXPECT_FLOAT_EQ(high[a], (clip.second[a] - m_boxMin[a]) / extent[a]) << a;
    }
    EXPECT_FALSE(Dvr()->GetClearedAllMasks());
  }

  VoxelProject* m_project = nullptr;
  glm::vec3 m_boxMin{0.0f}, m_boxMax{0.0f};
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
  for (const Case c : {Case{12, 0, false}, Case{-1, 0, false}, Case{9, 0, false}, Case{8, 0, true},
                       Case{0, 999, true}}) {
    SCOPED_TRACE("colour " + std::to_string(c.color) + ", id " + std::to_string(c.id));
    ArmSession(store);
    store.Snapshot();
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
    EXPECT_EQ(Proofreader()->GetSession().IsPresent(), !c.acts);
    EXPECT_EQ(manager->GetAreMenusDirty(), std::make_pair(c.acts, c.acts));
    EXPECT_EQ(store.Snapshot(), !c.acts   ? "same\n"
                                : removed ? "changed\n- default::countingPoints::0\n- default::proofSession\n"
                                          : "changed\n- default::proofSession\n");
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
    bool cleared;
  };
  const Step steps[] = {
      {"insert", [&] { manager->InsertPoint(glm::vec3(1), 0); }, true},
      {"erase", [&] { manager->ErasePoint(manager->GetCountPointList().front()); }, true},
      {"erase all", [&] { manager->EraseAllPoints(); }, true},
      {"commit",
       [&] {
         manager->InsertTempPoints({glm::vec3(1)}, glm::vec3(0), glm::vec3(2));
         manager->ClearTempPoints(true);
       },
       false},
      {"discard",
       [&] {
         manager->InsertTempPoints({glm::vec3(1)}, glm::vec3(0), glm::vec3(2));
         manager->ClearTempPoints(false);
       },
       false},
      {"sync", [&] { manager->SyncCountingPoints(); }, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    ArmSession(store);
    store.Snapshot();
    step.operation();
    EXPECT_EQ(Proofreader()->GetSession().IsPresent(), !step.cleared);
    const std::string changes = store.Snapshot();
    EXPECT_EQ(changes.find("- default::proofSession\n") != std::string::npos, step.cleared) << changes;
    EXPECT_EQ(StoredSession(store).isNull(), step.cleared);
  }
}

TEST_F(CountingPointManagerProofreader, AnAddedPointCountsAnAdditionInTheMainProjectsProofreader) {
  CountProofreader& p = *Proofreader();
  p.SetBox(glm::vec3(0.0f), glm::vec3(1.0f));
  p.BuildRegions(std::vector<glm::vec3>(30, glm::vec3(0.25f)));
  p.Start();
  CountingPointManager manager;
  manager.InjectCore(&m_core);
  manager.SetShowCount(false, {false, false});
  manager.AddTempPoint(glm::vec3(1, 2, 3));
  EXPECT_EQ(p.GetAdditions(), 1);
  EXPECT_EQ(p.GetCountPerRegion().at(0), 31);
  EXPECT_TRUE(manager.GetShowCount());
  EXPECT_EQ(manager.GetAreMenusDirty(), std::make_pair(true, true));
  EXPECT_EQ(manager.GetTempPoints(), std::vector<glm::vec3>{glm::vec3(1, 2, 3)});
}

TEST_F(CountingPointManagerProofreader, ASessionOverTheWholeBoxClipsEachFrameCorrectsStopsAndResumes) {
  Store store;
  auto manager = Opened(store.Db(), &m_core);
  InsertPoints(*manager, 400, m_boxMin, m_boxMax);
  manager->SetAutoCountColor(3);
  CountProofreader& p = *Proofreader();
  p.LoadSession(store.Db());

  manager->SetupProofreading();
  EXPECT_EQ(p.GetBox(), std::make_pair(m_boxMin, m_boxMax));
  // The visible points inside the box, its corner included.
  EXPECT_EQ(p.GetOriginalCount(), 401);
  ASSERT_GT(p.GetRegionCount(), 2);
  p.SetSamplingStep(2);
  p.Seed(11);
  manager->StartProofreading();
  EXPECT_EQ(manager->GetState(), 1);
  EXPECT_TRUE(manager->GetDrawTempPoints());
  EXPECT_EQ(p.GetCurrentRegion(), 0);

  Json::Value cases(Json::arrayValue);
  TestSupport::SettingsScope settings;
  settings.SetBool("showProofRegionOvelap", false);
  Frame(0.5f, cases, "first frame", false);
  Frame(0.25f, cases, "second frame", false);
  ASSERT_TRUE(p.NextRegion());
  settings.SetBool("showProofRegionOvelap", true);
  Frame(0.5f, cases, "next region with overlap", true);

  // Corrections: six missed points, one of them taken back; a committed
  // point deleted, and an id no point has deleted as well.
  for (int i = 0; i < 6; ++i) manager->AddTempPoint(m_boxMin + (m_boxMax - m_boxMin) * (0.1f + 0.1f * i));
  EXPECT_EQ(p.GetAdditions(), 6);
  const glm::vec3 takenBack = manager->GetTempPoints()[2];
  store.Snapshot();
  Client().ClearSentUpdateItems();
  manager->EraseProofPoint(takenBack, manager->GetCountPointList()[0].uniqueID);
  EXPECT_EQ(p.GetAdditions(), 5);
  EXPECT_EQ(p.GetDeletions(), 0);
  EXPECT_EQ(manager->GetTempPointCount(), 5);
  EXPECT_EQ(store.Snapshot(), "same\n");
  const ColorPoint victim = manager->GetCountPointList()[4];
  const int total = manager->GetTotalCount();
  const int ofColour = manager->GetCountMap()[victim.color];
  manager->EraseProofPoint(glm::vec3(-1000.0f), victim.uniqueID);
  manager->EraseProofPoint(glm::vec3(-1000.0f), 99999);
  EXPECT_EQ(p.GetDeletions(), 2);
  EXPECT_EQ(manager->GetTotalCount(), total - 1);
  EXPECT_EQ(manager->GetCountMap()[victim.color], ofColour - 1);
  EXPECT_EQ(store.Snapshot(), "changed\n- default::countingPoints::" + std::to_string(victim.uniqueID) + "\n");
  // No announcement, and the running session is not cleared.
  EXPECT_TRUE(Client().GetSentUpdateItems().empty());
  Frame(1.0f, cases, "after the corrections", true);
  ProofTesting::ExpectModelAgrees("lines", cases);

  // Stopping commits the five, stores the working state and shows the
  // whole volume again.
  const int stored = store.Count();
  const Json::Value working = [&] {
    // The counts, the time and the box as this test made them.
    ProofreadSession s = ProofTesting::WorkingSessionOf(p);
    s.finalCount = 401 + 5 - 2;
    s.proofreadTime = 2.25f;
    s.boxMin = m_boxMin;
    s.boxMax = m_boxMax;
    return ProofTesting::SessionJson(s);
  }();
  manager->SetAreMenusDirty({false, false});
  manager->StopProofreading();
  EXPECT_EQ(manager->GetState(), 0);
  EXPECT_EQ(manager->GetTempPointCount(), 0);
  EXPECT_FALSE(manager->GetDrawTempPoints());
  EXPECT_EQ(store.Count(), stored + 5);
  const std::vector<ColorPoint> points = manager->GetCountPointList();
  for (std::size_t i = points.size() - 5; i < points.size(); ++i) EXPECT_EQ(points[i].color, 3);
  EXPECT_EQ(manager->GetAreMenusDirty(), std::make_pair(true, true));
  const Json::Value session = StoredSession(store);
  ASSERT_FALSE(session.isNull());
  EXPECT_EQ(session["trailing"].asInt(), 0);
  ProofTesting::ExpectSameSession(session, working);
  EXPECT_EQ(session["finalCount"].asInt(), 404);
  EXPECT_FALSE(p.HasRegions());
  EXPECT_EQ(OctreeRoi(), std::make_pair(m_boxMin, m_boxMax));
  EXPECT_FALSE(RoiOptionOn());
  EXPECT_EQ(Dvr()->GetClearedMaskBox(), std::make_pair(glm::vec3(0.0f), glm::vec3(1.0f)));
  EXPECT_TRUE(Dvr()->GetClearedAllMasks());
  EXPECT_EQ(manager->GetResultTimer(), 0.0f);

  // The result panel: 13 lines a frame for 30 seconds, from the record.
  Json::Value panel(Json::arrayValue);
  for (int second = 1; second <= 31; ++second) {
    RoomManager room;
    GeometryRenderer renderer(0);
    manager->Update(1.0f, &renderer, &room, m_project);
    if (second < 30) {
      if (second == 1 || second == 29) {
        Json::Value c;
        c["name"] = "result panel at " + std::to_string(second);
        c["kind"] = "results";
        c["text"] = room.GetDisplayText();
        c["state"] = session;
        panel.append(c);
      }
    } else {
      EXPECT_EQ(room.GetDisplayText(), "") << second;
    }
  }
  ProofTesting::ExpectModelAgrees("lines", panel);

  // Resuming goes on with the stored session.
  manager->ResumeProofreading();
  EXPECT_EQ(manager->GetState(), 1);
  EXPECT_TRUE(manager->GetDrawTempPoints());
  EXPECT_EQ(p.GetRegionsProofed(), session["regionsProofed"].asInt());
  EXPECT_EQ(p.GetCurrentRegion(), session["currentRegion"].asInt());
  EXPECT_EQ(p.GetAdditions(), 5);
  EXPECT_EQ(p.GetDeletions(), 2);
  EXPECT_EQ(p.GetRegionCount(), session["regionCount"].asInt());
  Json::Value resumed(Json::arrayValue);
  Frame(0.5f, resumed, "resumed", true);
  ProofTesting::ExpectModelAgrees("lines", resumed);
}

TEST_F(CountingPointManagerProofreader, WithARegionOfInterestTheSessionDividesItAndStoppingShowsItAgain) {
  Store store;
  auto manager = Opened(store.Db(), &m_core);
  const glm::vec3 extent = m_boxMax - m_boxMin;
  const glm::vec3 roiMin = m_boxMin + extent * 0.25f, roiMax = m_boxMin + extent * 0.75f;
  InsertPoints(*manager, 300, roiMin, roiMax);
  for (int i = 0; i < 20; ++i) manager->InsertPoint(m_boxMin + extent * 0.1f, 0);  // outside the region
  ROIManager* roi = m_project->GetROIManager();
  roi->SetIsRoiDrawn(true);
  roi->SetRoiBB(roiMin, roiMax, false);
  roi->SetShowRoi(false);
  CountProofreader& p = *Proofreader();
  p.LoadSession(store.Db());
  manager->SetupProofreading();
  EXPECT_EQ(p.GetBox(), std::make_pair(roiMin, roiMax));
  EXPECT_EQ(p.GetOriginalCount(), 301);
  manager->StartProofreading();
  Json::Value cases(Json::arrayValue);
  TestSupport::SettingsScope settings;
  settings.SetBool("showProofRegionOvelap", false);
  Frame(0.5f, cases, "first frame", false);
  ProofTesting::ExpectModelAgrees("lines", cases);
  const auto clipped = OctreeRoi();
  const auto masks = Dvr()->GetClearedMaskBox();
  manager->StopProofreading();
  EXPECT_TRUE(roi->GetShowRoi());
  // The volume is no longer clipped to the last region visited: it shows
  // the region of interest the user drew.
  EXPECT_NE(OctreeRoi(), clipped);
  EXPECT_EQ(OctreeRoi(), std::make_pair(roiMin, roiMax));
  EXPECT_EQ(Dvr()->GetClearedMaskBox(), masks);
  EXPECT_FALSE(Dvr()->GetClearedAllMasks());
  const Json::Value session = StoredSession(store);
  ASSERT_FALSE(session.isNull());
  EXPECT_EQ(ProofTesting::VecOf(session["boxMin"]), roiMin);
  EXPECT_EQ(ProofTesting::VecOf(session["boxMax"]), roiMax);
  EXPECT_EQ(session["finalCount"].asInt(), 301);

  // A new region box starts the proofreader over.
  manager->SetupProofreading();
  ASSERT_TRUE(p.HasRegions());
  roi->SetRoiBB(roiMin, roiMax + extent * 0.1f, false);
  EXPECT_FALSE(p.HasRegions());
}

}  // namespace
