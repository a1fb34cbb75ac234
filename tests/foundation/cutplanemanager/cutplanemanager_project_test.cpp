// The cut-plane colours of a project opened from its file as the
// application opens it (GL): a new project shows the default colours, the
// list reordered by deleting planes is saved with the project's settings
// (LevelDB's Python binding and struct read the open project's store:
// scripts/colours_oracle.py) and comes back in the same order when the
// project is closed and opened again; a stored list of three opens
// completed with the defaults, one of twelve whole (the save keeps its
// first ten, a deleted plane's colour among them), and a damaged one opens
// the project with the defaults and one line naming the record; a colour
// edit outside the ten stored is refused at the edit, and one at 9 comes
// back.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec4.hpp>

#include "colourstest.h"
#include "foundation/cutplanemanager/cutplanemanager.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/projectio.h"
#include "projects/openedprojectgltest.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/logcapture.h"
#include "support/oraclestore.h"
#include "taskmanager/taskmanager.h"

namespace {

using namespace ColoursTesting;

class CutPlaneProjectTest : public OpenedProjectGlTest {
 protected:
  void TearDown() override {
    m_stores.clear();
    m_projects.clear();
    for (ProjectIO::Project& held : m_held) held.Close();
    OpenedProjectGlTest::TearDown();
  }

  // A project of one brick, opened as a new project.
  VoxelProject* OpenNew() {
    VoxelProject* project = Open();
    m_folder = m_dir / ("ch1_" + std::to_string(m_written - 1)) / "volume";
    return project;
  }
  // The project closed (its store goes into the project's folder), then
  // opened again from its folder as the application opens it.
  VoxelProject* Reopen() {
    m_stores.clear();
    m_projects.clear();
    TaskManager::GetInstance()->WaitForAll();
    return OpenFolder();
  }
  VoxelProject* OpenFolder() {
    m_projects.push_back(std::make_unique<VoxelProject>(&m_core));
    VoxelProject* project = m_projects.back().get();
    project->Init();
    EXPECT_TRUE(project->OpenProjectFile(m_folder.string().c_str(), false)) << m_folder;
    return project;
  }
  // A new project's file held open here, and its store for the oracle: what
  // the oracle writes there is what a project opening the folder finds (it
  // shares the held file's store).
  TestSupport::OracleStore& Held() {
    m_folder = Write(1);
    m_held.push_back(ProjectIO::OpenProject(m_folder));
    EXPECT_EQ(m_held.back().GetStatus(), ProjectIO::PS_VALID);
    return Store(m_held.back().GetDBAccessor());
  }
  // The oracle's view of an open store (closed while the oracle runs: a
  // change made before is no longer one the project's closing keeps).
  TestSupport::OracleStore& Store(const ProjectIO::DBAccessor& database) {
    m_stores.push_back(
        std::make_unique<TestSupport::OracleStore>(Script(), std::filesystem::path(database.GetPath()), database));
    return *m_stores.back();
  }
  TestSupport::OracleStore& Store(VoxelProject& project) { return Store(project.GetProjectFile().GetDBAccessor()); }

  std::filesystem::path m_folder;
  std::vector<ProjectIO::Project> m_held;
  std::vector<std::unique_ptr<TestSupport::OracleStore>> m_stores;
};

// A new project shows plane 0 in (255, 51, 51) and plane 9 in (127, 0, 255)
// and stores the defaults when it saves. Deleting plane 2 (the cut-plane
// tool moves its colour to the end before the plane goes) puts colour 2
// last; the save stores that order, which the project closed and opened
// again shows and holds in its store; a second deletion, save and opening
// show the list the oracle's model gives for both.
TEST_F(CutPlaneProjectTest, TheReorderedListComesBackWhenTheSavedProjectIsOpenedAgain) {
  VoxelProject* project = OpenNew();
  CutPlaneManager* manager = project->GetCutPlaneManager();
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->GetColor(0), glm::vec4(255.0f, 51.0f, 51.0f, 255.0f));
  EXPECT_EQ(manager->GetColor(9), glm::vec4(127.0f, 0.0f, 255.0f, 255.0f));
  const std::string defaults = Oracle("defaults");
  EXPECT_EQ(ColourLines(manager->GetColors()), defaults);
  EXPECT_TRUE(project->SaveSettings());
  EXPECT_EQ(Store(*project).State(), StateLine(defaults));

  manager->MoveColorToEnd(2);
  EXPECT_TRUE(project->SaveSettings());
  project = Reopen();
  const std::string moved = MovedLines({2});
  EXPECT_EQ(ColourLines(project->GetCutPlaneManager()->GetColors()), moved);
  EXPECT_EQ(Store(*project).State(), StateLine(moved));

  project->GetCutPlaneManager()->MoveColorToEnd(0);
  EXPECT_TRUE(project->SaveSettings());
  project = Reopen();
  EXPECT_EQ(ColourLines(project->GetCutPlaneManager()->GetColors()), MovedLines({2, 0}));
}

// A stored list of three opens completed with the defaults at 3 to 9; one
// of twelve opens whole, and its save after a deletion keeps the first ten,
// the deleted plane's colour at 9;
// a record cut short opens the project all the same, with the defaults and
// one error line naming the record.
TEST_F(CutPlaneProjectTest, StoredListsOfThreeAndTwelveAndADamagedOneAsTheProjectOpens) {
  Held().Write("colours default 1,2,3,4 5,6,7,8 9,10,11,12\n");
  VoxelProject* project = OpenFolder();
  EXPECT_EQ(ColourLines(project->GetCutPlaneManager()->GetColors()),
            DefaultsAfter({"1,2,3,4", "5,6,7,8", "9,10,11,12"}));

  std::string listing = "colours default";
  std::vector<glm::vec4> twelve;
  for (int i = 0; i < 12; ++i) {
    twelve.emplace_back(static_cast<float>(20 * i), 1.0f, 2.0f, 255.0f);
    listing += " " + ColourWord(twelve.back());
  }
  TestSupport::OracleStore& store = Held();
  store.Write(listing + "\n");
  project = OpenFolder();
  CutPlaneManager* manager = project->GetCutPlaneManager();
  EXPECT_EQ(manager->GetColors(), twelve);
  manager->MoveColorToEnd(3);
  std::vector<glm::vec4> moved = twelve;
  moved.erase(moved.begin() + 3);
  moved.insert(moved.begin() + 9, twelve[3]);
  EXPECT_EQ(manager->GetColors(), moved);
  EXPECT_TRUE(project->SaveSettings());
  EXPECT_EQ(store.State(), StateLine(ColourLines({moved.begin(), moved.begin() + 10})));

  Held().Write("colours default cut=3 1,2,3,4 5,6,7,8\n");
  TestSupport::LogCapture log;
  project = OpenFolder();
  EXPECT_EQ(ColourLines(project->GetCutPlaneManager()->GetColors()), Oracle("defaults"));
  EXPECT_EQ(log.Count("default::cutPlanesColorList"), 1u) << log.Text();
  EXPECT_TRUE(log.Has("E: The annotation record \"default::cutPlanesColorList\" is damaged (")) << log.Text();
}

// Colour edits at 10 and -1, past the ten colours the project stores, are
// refused with one warning each: the list is unchanged, and so is what the
// save stores and the project opened again shows (a stored list of twelve,
// whose save keeps the first ten). An edit at 9, the last stored colour,
// keeps that colour at 9 through the save and the opening, and so does the
// colour of a deleted plane.
TEST_F(CutPlaneProjectTest, ColourEditsOutsideTheStoredTenAreRefusedAndOneAtNineComesBack) {
  std::string listing = "colours default";
  std::vector<glm::vec4> twelve;
  for (int i = 0; i < 12; ++i) {
    twelve.emplace_back(static_cast<float>(20 * i), 3.0f, 4.0f, 255.0f);
    listing += " " + ColourWord(twelve.back());
  }
  TestSupport::OracleStore& store = Held();
  store.Write(listing + "\n");
  const std::vector<glm::vec4> ten(twelve.begin(), twelve.begin() + 10);
  VoxelProject* project = OpenFolder();
  for (const int index : {10, -1}) {
    SCOPED_TRACE(index);
    TestSupport::LogCapture log;
    project->GetCutPlaneManager()->MoveColorToEnd(index);
    EXPECT_EQ(log.Count("W: "), 1u) << log.Text();
    EXPECT_TRUE(log.Has("colour " + std::to_string(index) + " cannot be moved")) << log.Text();
    EXPECT_EQ(project->GetCutPlaneManager()->GetColors(), twelve);
  }
  EXPECT_TRUE(project->SaveSettings());
  EXPECT_EQ(store.State(), StateLine(ColourLines(ten)));
  project = OpenFolder();
  EXPECT_EQ(project->GetCutPlaneManager()->GetColors(), ten);

  // The ten stored, then twelve again: the edit at 9 keeps colour 9 there.
  store.Write(listing + "\n");
  project = OpenFolder();
  project->GetCutPlaneManager()->MoveColorToEnd(9);
  EXPECT_TRUE(project->SaveSettings());
  EXPECT_EQ(store.State(), StateLine(ColourLines(ten)));
  project = OpenFolder();
  EXPECT_EQ(project->GetCutPlaneManager()->GetColor(9), twelve[9]);

  project->GetCutPlaneManager()->MoveColorToEnd(4);
  EXPECT_TRUE(project->SaveSettings());
  project = OpenFolder();
  std::vector<glm::vec4> moved = ten;
  moved.erase(moved.begin() + 4);
  moved.push_back(ten[4]);
  EXPECT_EQ(project->GetCutPlaneManager()->GetColors(), moved);
  EXPECT_EQ(store.State(), StateLine(ColourLines(moved)));
}

}  // namespace
