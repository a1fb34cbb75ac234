// The surface set inside a session Core with its project (whose
// construction needs GL): the manager's opacity rules, colours, selection
// and hover, the shared appearance a live world state hands over, sharing,
// following and removing through the client, the tag review, a
// re-attachment with an old holder, and load-task bookkeeping from eight
// threads against the frame thread (TSan).
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include "configsettings/configmanager.h"
#include "foundation/meshes/meshfilerecord.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "meshsetsurfaces.h"
#include "geometryrenderer/geometryrenderer.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "foundation/memorymanagement/memoryreservation.h"
#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/projectio.h"
#include "projects/projectgltest.h"
#include "projects/usercoordinateframetransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "statesync/worldstate.h"
#include "support/logcapture.h"
#include "support/meshmanagerprobe.h"
#include "support/meshsetprobe.h"
#include "support/sessioncore.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vfserialisationrecords.h"
#include "support/narrationplayerprobe.h"

namespace {

namespace fs = std::filesystem;
using MeshSetTests::Square;
using MeshSetTests::Surface;

// ---------------------------------------------------------------------------
// Inside a session Core: the set's manager, the client and the world state.

class MeshSetSessionTest : public ProjectGlTest {
 protected:
  // A fatal assertion in the base SetUp returns from that function alone, so HasFatalFailure has
  // to be asked before the project is built. The project goes into the core first, then its set is
  // taken and the temporary store opened, and the store is handed to the manager last.
  void SetUp() override {
    ProjectGlTest::SetUp();
    if (HasFatalFailure()) return;
    // The setting is static and outlives the test, and several tests write it, so its value is
    // kept here for TearDown to put back.
    m_highest = ConfigManager::GetBoolVariable("useHighestMeshTagOpacity");
    m_project = std::make_unique<VoxelProject>(&m_core);
    m_core.SetProject(m_project.get());
    m_set = m_project->GetMeshSetPtr();
    ASSERT_NE(m_set, nullptr);
    m_database.SetPath(m_dir.Path() / "db");
    ASSERT_TRUE(m_database.Open(true, true));
    // From here the manager stores into the test's own database. That is why tests can plant keys
    // through m_database before a manager call and read back what the manager wrote.
    Manager().InjectDB(m_database, m_dir.Path() / "p_meshes", false);
  }
  // The core lets go of the project before the project is destroyed, so it is not left with a
  // dangling pointer. The test's own reference to the set goes before the project, and the base,
  // which the project was built on, is torn down last.
  void TearDown() override {
    ConfigManager::SetBoolVariable("useHighestMeshTagOpacity", m_highest);
    m_core.SetProject(nullptr);
    m_set.reset();
    m_project.reset();
    ProjectGlTest::TearDown();
  }
  // Looks the manager up through m_project on each call, so it is valid between SetUp and TearDown
  // and not outside them.
  MeshManager& Manager() { return *m_project->GetMeshManager(); }
  MultiplayerClient& Client() { return *m_core.GetMultiplayerClient(); }
  StateSync::WorldState& World() { return *m_core.GetWorldState(); }
  // Picks the values one writer sent, in the order the client lists them. The values are JSON
  // text, so a sent name is compared with its quotes. Nothing is consumed: counts add up until
  // ClearSentItems is called.
  std::vector<std::string> Sent(const std::string& writer) {
    std::vector<std::string> values;
    for (const auto& item : Client().GetSentItems())
      if (item.writer == writer) values.push_back(item.value);
    return values;
  }
  // The surface is not added to the set, because adding would replace the tags given here with
  // those of the store.
  std::shared_ptr<SurfaceMesh> Tagged(const std::string& name, std::vector<std::string> tags) {
    auto mesh = Square(name);
    mesh->m_tagNames = std::move(tags);
    return mesh;
  }

  // Declared before the database and so destroyed after it: the directory outlives the store that
  // lies inside it.
  TestSupport::TempDir m_dir;
  std::unique_ptr<VoxelProject> m_project;
  std::shared_ptr<MeshSet> m_set;
  ProjectIO::DBAccessor m_database;
  bool m_highest = true;
};

// Checks which of two rules applies, the local setting or the one in the world state, and what
// each gives. In the rows below the shared rule wins at narration state 2 or 3 and at client state
// 2; client state 3 stays with the local one.
TEST_F(MeshSetSessionTest, OpacityFollowsTheLocalOrTheSharedRule) {
  Manager().SetTagOpacity("low", 0.2f, false);
  Manager().SetTagOpacity("high", 0.9f, false);
  Manager().SetTagOpacity("over", 1.5f, false);
  struct Case {
    bool localHighest;
    bool sharedHighest;
    int narration;
    int client;
    float global;
    std::vector<std::string> tags;
    float expected;
  };
  // The expected values agree with a fold that starts at the global opacity. Highest over 0.3, 0.2
  // and 0.9 gives 0.9; lowest over the same gives 0.2. The new tag counts as 1, so lowest over 0.5
  // and 1 gives 0.5. The tag at 1.5 is capped at 1.0, and without tags the global 0.7 remains. The
  // two rules are opposite in each row, so picking the wrong one changes the result wherever two
  // tags are given.
  const Case cases[] = {
      {true, false, 0, 0, 0.3f, {"low", "high"}, 0.9f},   {false, true, 0, 0, 0.3f, {"low", "high"}, 0.2f},
      {false, true, 0, 0, 0.5f, {"fresh"}, 0.5f},          {true, false, 0, 0, 0.3f, {"over"}, 1.0f},
      {false, true, 2, 0, 0.3f, {"low", "high"}, 0.9f},    {false, true, 3, 0, 0.3f, {"low", "high"}, 0.9f},
      {false, true, 0, 2, 0.3f, {"low", "high"}, 0.9f},    {true, false, 0, 3, 0.3f, {"low", "high"}, 0.9f},
      {true, false, 2, 0, 0.3f, {"low", "high"}, 0.2f},    {true, false, 0, 0, 0.7f, {}, 0.7f},
  };
  // Each pass sets both rules, both states and the global opacity anew, so no row leans on the one
  // before it.
  for (const Case& c : cases) {
    ConfigManager::SetBoolVariable("useHighestMeshTagOpacity", c.localHighest);
    World().SetUseHighestTagOpacity(c.sharedHighest);
    NarrationPlayerProbe::SetState(m_core.GetNarrationPlayer(), c.narration);
    Client().SetState(c.client);
    Manager().SetSurfaceGlobalOpacity(c.global);
    const auto mesh = Tagged("m", c.tags);
    EXPECT_FLOAT_EQ(Manager().GetMeshOpacity(*mesh), c.expected)
        << c.localHighest << c.sharedHighest << " narration " << c.narration << " client " << c.client;
  }
  // Asking for an opacity is not a pure read: the lookup in the third row is what entered this tag
  // in the map.
  EXPECT_EQ(Manager().GetTagOpacities().at("fresh"), 1.0f) << "an unknown tag is taken in at 1";
  // Back to state 0, where the local rule holds, before the project is torn down.
  NarrationPlayerProbe::SetState(m_core.GetNarrationPlayer(), 0);
  Client().SetState(0);
}

// The last argument of SetTagOpacity decides whether the value is stored; both forms send. The
// global opacity is sent and leaves no key in the store.
TEST_F(MeshSetSessionTest, TagOpacitiesAreStoredAndSentTheGlobalOneOnlySent) {
  // Drops whatever was sent during set-up, so the lists compared below hold the messages of this
  // test alone.
  Client().ClearSentItems();
  Manager().SetTagOpacity("axon", 0.25f, true);
  Manager().SetTagOpacity("soma", 0.5f, false);
  Manager().SetSurfaceGlobalOpacity(0.75f);
  // Each message carries the whole tag map and not just the change: the second repeats axon beside
  // soma. The values are exact in binary, so they can be compared as text and with plain equality.
  EXPECT_EQ(Sent("UpdateSurfaceTagOpacities"), (std::vector<std::string>{"{\"axon\":0.25}",
                                                                          "{\"axon\":0.25,\"soma\":0.5}"}));
  EXPECT_EQ(Sent("UpdateSurfaceGlobalOpacity"), (std::vector<std::string>{"0.75"}));
  // The default of -1 lies outside the values written here, so it tells an absent key from a
  // stored one.
  EXPECT_EQ(m_database.GetValue<float>("default::tagOpacities::axon", -1.0f), 0.25f);
  EXPECT_EQ(m_database.GetValue<float>("default::tagOpacities::soma", -1.0f), -1.0f);
  std::string raw;
  EXPECT_FALSE(m_database.GetRaw("default::surfaceGlobalOpacity", raw));
}

// Colours run to 255 and not to 1. Looking up a name without a colour also records the grey under
// that name, since at() on the stored map would throw otherwise.
TEST_F(MeshSetSessionTest, AnUnknownSurfaceIsGreyOnTheColourScaleOfTheStore) {
  const auto mesh = Square("nobody");
  EXPECT_EQ(Manager().GetMeshColor(*mesh), glm::vec3(220.0f));
  EXPECT_EQ(Manager().GetStoredColours().at("nobody"), glm::vec3(220.0f));
  Manager().SetNewMeshColour("fresh", glm::vec3(1, 2, 3));
  // The colour belongs to the name and not to the object: this surface is created after the colour
  // was set and still gets it.
  EXPECT_EQ(Manager().GetMeshColor(*Square("fresh")), glm::vec3(1, 2, 3));
}

// Two sources drive one highlight, selection and hover. Leaving a surface with the pointer may
// clear the highlight only if that surface is not the selected one.
TEST_F(MeshSetSessionTest, SelectionAndHoverKeepTheSelectedHighlightAndTellTheClient) {
  auto a = Square("a");
  auto b = Square("b");
  Client().ClearSentItems();
  Manager().SelectMesh(a);
  Manager().SetHoveredMesh(a, true);
  Manager().SetHoveredMesh(nullptr, true);
  EXPECT_TRUE(a->IsHighlighted()) << "the selected surface stays highlighted";
  Manager().SetHoveredMesh(b, false);
  EXPECT_TRUE(b->IsHighlighted());
  Manager().SetHoveredMesh(nullptr, false);
  EXPECT_FALSE(b->IsHighlighted());
  // Selecting another surface takes the highlight from the previous one, with no separate
  // deselection in between.
  Manager().SelectMesh(b);
  EXPECT_FALSE(a->IsHighlighted());
  Manager().SelectMesh(nullptr);
  EXPECT_FALSE(b->IsHighlighted());
  // Three selections give three messages, and the hover calls in between add none under this
  // writer. Deselecting is sent as an empty name.
  EXPECT_EQ(Sent("UpdateSelectedMesh"), (std::vector<std::string>{"\"a\"", "\"b\"", "\"\""}));
}

// Writes into the world state's buffer directly, in place of a received update, and checks what
// one Manager().Update() takes over from it.
TEST_F(MeshSetSessionTest, ALiveWorldStateHandsOverOpacitiesTheRuleAndTheSelection) {
  // Adding a surface takes its tags from the store.
  m_database.PutValue<std::vector<std::string>>("default::meshSpecificTags::cell", {"axon"});
  // Two surfaces share one name, so the selection by name below has to choose between them.
  auto first = Square("cell");
  auto second = Square("cell");
  auto other = Square("other");
  for (const auto& mesh : {first, second, other}) m_set->AddMesh(mesh);
  EXPECT_EQ(first->m_tagNames, (std::vector<std::string>{"axon"}));
  m_core.SetCurrentProject(m_project.get());
  ConfigManager::SetBoolVariable("useHighestMeshTagOpacity", false);
  // The local value differs from the 0.25 shared below, so the later checks can tell a takeover
  // from a value that was there already.
  Manager().SetTagOpacity("axon", 1.0f, false);
  // The world state is given the manager's own global opacity and rule. With no difference in
  // these two, the refresh flags stay clear in the first update, and the flip of the rule further
  // down is what raises them.
  World().SetSurfaceGlobalOpacity(Manager().GetSurfaceGlobalOpacity());
  World().SetUseHighestTagOpacity(Manager().GetUseHighestTagOpacity());
  Manager().SetTagListRefreshFlags(0);
  World().GetStateBuffer().Set(StateSync::StateBuffer::k_surfaceTagOpacitiesSection,
                               std::map<std::string, float>{{"axon", 0.25f}});
  World().GetStateBuffer().Set(StateSync::StateBuffer::k_selectedMeshSection, std::string("cell"));
  // Set after both sections are filled, so the update that follows finds the opacities and the
  // selected name together.
  World().SetReceivedUpdate(true);
  Manager().Update();
  EXPECT_EQ(Manager().GetTagOpacities(), (std::map<std::string, float>{{"axon", 0.25f}}));
  EXPECT_FLOAT_EQ(first->m_opacity, 0.25f) << "the opacities are refreshed";
  EXPECT_EQ(Manager().GetSelectedMesh(), second) << "the last surface of the name stays selected";
  EXPECT_EQ(Manager().GetTagListRefreshFlags(), std::make_pair(false, false));
  // Flipping the shared rule away from the manager's own is a change of rule without any change of
  // opacity; both refresh flags must rise for it.
  World().SetUseHighestTagOpacity(!Manager().GetUseHighestTagOpacity());
  Manager().Update();
  EXPECT_EQ(Manager().GetTagListRefreshFlags(), std::make_pair(true, true));
  // An empty shared name clears the selection, the counterpart of what SelectMesh(nullptr) sends.
  World().GetStateBuffer().Set(StateSync::StateBuffer::k_selectedMeshSection, std::string());
  Manager().Update();
  EXPECT_EQ(Manager().GetSelectedMesh(), nullptr);
  // A damaged section keeps the local map and the frames go on.
  World().GetStateBuffer().SetBytes(StateSync::StateBuffer::k_surfaceTagOpacitiesSection, std::string("\x05", 1));
  TestSupport::LogCapture log;
  Manager().Update();
  EXPECT_EQ(Manager().GetTagOpacities(), (std::map<std::string, float>{{"axon", 0.25f}}));
  // Gives the core back the project as SetUp had set it, so that TearDown starts from the usual
  // state.
  m_core.SetCurrentProject(nullptr);
  m_core.SetProject(m_project.get());
}

// Runs one set through both directions: with the client in state 2 it sends its transforms and
// also takes those of the world state, and in state 0 it keeps its own.
TEST_F(MeshSetSessionTest, SharingFollowingAndRemovingGoThroughTheClient) {
  auto moved = Square("moved");
  auto still = Square("still");
  moved->SetTransform(glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3)));
  // This name stays pending while the other two are added. Its removal below is therefore the one
  // that empties the pending list and sets off the sharing.
  m_set->AddPendingMesh("later", {glm::vec3(0), glm::vec3(1)});
  m_set->AddMesh(moved);
  m_set->AddMesh(still);
  Client().SetState(2);
  Client().ClearSentItems();
  m_set->ShareMeshTransforms();
  // One message per surface, two in all.
  EXPECT_EQ(Sent("UpdateMeshTransforms").size(), 2u);
  auto later = Square("later");
  m_set->AddMesh(later);
  m_set->RemovePendingMesh("later", false);
  // The list was not cleared, so the count runs on: two from before, plus one for each of the
  // three surfaces now in the set.
  EXPECT_EQ(Sent("UpdateMeshTransforms").size(), 5u) << "the last arrival shares every transform";

  // Following: the shared transform, the identity for a name without one.
  std::map<std::string, glm::mat4> shared{{"still", glm::scale(glm::mat4(1.0f), glm::vec3(2.0f))}};
  World().GetStateBuffer().Set(StateSync::StateBuffer::k_independentMeshTransformsSection, shared);
  // The renderer is null because this call is made for its transforms and not for drawing.
  m_set->Update(nullptr, glm::vec3(0.0f), 0.0f);
  EXPECT_EQ(still->GetTransform(), shared.at("still"));
  // Its own translation by (1, 2, 3) is dropped: while following, a name missing from the shared
  // map means identity and not "leave as is".
  EXPECT_EQ(moved->GetTransform(), glm::mat4(1.0f));
  // A damaged section moves nobody.
  moved->SetTransform(glm::translate(glm::mat4(1.0f), glm::vec3(4, 5, 6)));
  // A copy, since the loop overwrites the section these bytes come from.
  const std::string bytes = *World().GetStateBuffer().Bytes(StateSync::StateBuffer::k_independentMeshTransformsSection);
  // Covers every shorter prefix, the empty one included. The full length is left out because it is
  // a valid map and would move the surface to the identity.
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    World().GetStateBuffer().SetBytes(StateSync::StateBuffer::k_independentMeshTransformsSection, bytes.substr(0, cut));
    TestSupport::LogCapture log;
    m_set->Update(nullptr, glm::vec3(0.0f), 0.0f);
    // If a damaged section were taken for an empty map, the surface would fall back to the
    // identity; the translation by (4, 5, 6) makes that visible.
    ASSERT_EQ(moved->GetTransform(), glm::translate(glm::mat4(1.0f), glm::vec3(4, 5, 6))) << "cut at " << cut;
  }
  // Not following: every surface keeps its own.
  Client().SetState(0);
  // The intact section is written again, so the surface staying put is due to the client's state
  // and not to damaged bytes.
  World().GetStateBuffer().Set(StateSync::StateBuffer::k_independentMeshTransformsSection, shared);
  m_set->Update(nullptr, glm::vec3(0.0f), 0.0f);
  EXPECT_EQ(moved->GetTransform(), glm::translate(glm::mat4(1.0f), glm::vec3(4, 5, 6)));

  Client().SetState(2);
  Client().ClearSentItems();
  // Removing a name the set does not hold must stay silent. Removing a real one sends a single
  // message, although two surfaces remain.
  m_set->RemoveMesh("nobody");
  EXPECT_TRUE(Sent("UpdateMeshTransforms").empty());
  m_set->RemoveMesh("moved");
  EXPECT_EQ(Sent("UpdateMeshTransforms").size(), 1u);
  EXPECT_EQ(m_set->GetMeshByName("moved"), nullptr);
  Client().SetState(0);
}

// The tags are put in the registry through the probe, and the shared records are then watched from
// outside while the set moves through them.
TEST_F(MeshSetSessionTest, ReviewModeWalksTheRegistryInKeyOrder) {
  for (const char* name : {"a", "b", "c"}) MeshManagerProbe::AddTag(Manager(), std::make_shared<MeshTagRecord>(name));
  const auto tags = Manager().GetTags();
  m_set->SetCurrentReviewTag(tags.at("b"));
  // Switching the mode on already moves forward, from b to c. The next step finds nothing after c
  // and wraps round to a.
  m_set->SetReviewMode(true);
  EXPECT_EQ(m_set->GetCurrentReviewTag(), tags.at("c"));
  EXPECT_TRUE(m_set->SelectNextUnreviewedTag());
  EXPECT_EQ(m_set->GetCurrentReviewTag(), tags.at("a"));
  // The grade goes to the current tag. It shows in tags because the map and the set hold the same
  // record objects.
  m_set->SetCurrentTagGrade(2);
  EXPECT_EQ(tags.at("a")->GetReviewGrade(), 2);
  // The last argument is the frame's time step; it is added to the review time of the current tag,
  // here from 0 to 0.5.
  m_set->Update(nullptr, glm::vec3(0.0f), 0.5f);
  EXPECT_FLOAT_EQ(tags.at("a")->GetReviewTime(), 0.5f);
  // With review on and no tag current, nothing is picked.
  auto square = Square("s");
  square->m_opacity = 1.0f;
  m_set->AddMesh(square);
  // Records are attached after AddMesh, as adding takes a surface's tags from the store. The
  // surface is opaque and tagged, so neither of these accounts for the empty pick below.
  square->SetTagRecords({tags.at("a")});
  m_set->SetCurrentReviewTag(nullptr);
  EXPECT_EQ(m_set->PickMesh(glm::vec3(0, 0, -5), glm::vec3(0, 0, 1)).second, nullptr);
}

// ReinjectDB gives the project a new set. Whoever still holds the old one keeps a usable set with
// its surfaces in it.
TEST_F(MeshSetSessionTest, AReattachmentLeavesAnOldHolderItsSet) {
  // Holding the old set also makes the pointer comparison below meaningful: its address cannot be
  // reused while it is alive.
  std::shared_ptr<MeshSet> old = m_project->GetMeshSetPtr();
  old->AddMesh(Square("kept"));
  m_project->ReinjectDB();
  EXPECT_NE(m_project->GetMeshSetPtr(), old);
  // Fatal, because the next line indexes the first element.
  ASSERT_EQ(old->GetMeshes().size(), 1u);
  EXPECT_EQ(old->GetMeshes()[0]->GetName(), "kept");
}

// Load and creation tasks announce, record missing and remove pending names
// from the manager's workers while the frame thread updates; the refresh of
// the last removal reaches the frame thread as a job of the manager's pool.
TEST_F(MeshSetSessionTest, PendingBookkeepingFromEightThreadsAgainstTheFrameThread) {
  constexpr int k_threads = 8;
  constexpr int k_names = 50;
  // Surfaces whose opacities the last removal refreshes while the frame
  // thread sorts them.
  for (const char* name : {"a", "b", "c"}) m_set->AddMesh(Square(name));
  std::atomic<int> finished{0};
  std::vector<std::thread> workers;
  const std::thread::id frameThread = std::this_thread::get_id();
  for (int t = 0; t < k_threads; ++t) {
    // The loop variable t is captured by value, as it changes while the worker runs. The counter
    // is captured by reference, which holds because the workers are joined before it goes out of
    // scope.
    workers.emplace_back([this, t, &finished] {
      for (int i = 0; i < k_names; ++i) {
        // Thread and index make each name unique, such as w3_7, so threads contend for the
        // containers and not for the same entry.
        const std::string name = "w" + std::to_string(t) + "_" + std::to_string(i);
        m_set->AddPendingMesh(name, {glm::vec3(static_cast<float>(i)), glm::vec3(static_cast<float>(i + 1))});
        // Indices 0, 5, up to 45 are recorded missing, ten per thread. This comes before the
        // removal, while the name is still pending.
        if (i % 5 == 0) m_set->AddMissingMesh(name);
        m_set->RemovePendingMesh(name, false);
      }
      // Counted after a worker's last call, so the frame loop below keeps updating for as long as
      // any worker is still changing the set.
      finished.fetch_add(1);
    });
  }
  // Spins without sleeping, so that updates overlap the workers' calls as often as possible.
  while (finished.load() < k_threads) {
    m_set->Update(nullptr, glm::vec3(0.0f), 0.001f);
    Manager().Update();
  }
  for (std::thread& worker : workers) worker.join();
  // One more update after the join, for a refresh that the last removal may have queued after the
  // loop's final pass.
  Manager().Update();
  EXPECT_EQ(std::this_thread::get_id(), frameThread);
  EXPECT_TRUE(m_set->GetPendingMeshNames().empty());
  // 8 x 50 / 5 = 80 names. The division is exact because 50 is a multiple of 5; another count of
  // names would need rounding up per thread.
  EXPECT_EQ(m_set->GetMissingMeshNames().size(), static_cast<std::size_t>(k_threads * k_names / 5));
}

}  // namespace

namespace {

using TestSupport::ShellQuote;

// Writes the sixteen entries column by column. std::to_string keeps six decimals, so small entries
// lose digits: 0.00764842 becomes 0.007648. Comparisons with results computed from these words
// need a tolerance to match.
std::string MatrixWords(const glm::mat4& m) {
  std::string words;
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) words += std::to_string(m[c][r]) + " ";
  return words;
}

// inverse(M) x F x T in numpy, column-major words in and out.
glm::mat4 NumpyAdjustment(const glm::mat4& m, const glm::mat4& f, const glm::mat4& t) {
  std::string output;
  // reshape fills rows, so the transpose turns the column-major words into the matrix numpy
  // multiplies; the result is transposed again before it is flattened.
  const std::string script =
      "import sys, numpy as np; a = [np.array(list(map(float, s.split()))).reshape(4, 4).T for s in sys.argv[1:4]]; "
      "r = np.linalg.inv(a[0]) @ a[1] @ a[2]; print(' '.join(repr(float(v)) for v in r.T.reshape(-1)))";
  // Each matrix is quoted into one shell argument, which makes the three of them argv[1] to
  // argv[3].
  const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " -c " + ShellQuote(script) + " " +
                                                 ShellQuote(MatrixWords(m)) + " " + ShellQuote(MatrixWords(f)) + " " +
                                                 ShellQuote(MatrixWords(t)),
                                             &output);
  // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
  // value.
  EXPECT_EQ(status, 0) << output;
  std::istringstream in(output);
  glm::mat4 r(1.0f);
  // i / 4 is the column and i % 4 the row, so word 7 lands in r[1][3].
  for (int i = 0; i < 16; ++i) in >> r[i / 4][i % 4];
  return r;
}

}  // namespace

// Two ways of learning the stored surfaces are covered: from their bounding boxes, and from the
// mesh records when there are no boxes.
TEST_F(MeshSetSessionTest, OpeningReadsTheSetTransformAndAnnouncesTheStoredSurfaces) {
  const glm::mat4 t = glm::translate(glm::scale(glm::mat4(1.0f), glm::vec3(2.0f)), glm::vec3(1, -2, 3));
  m_database.PutValue<glm::mat4>("default::meshTransform", t);
  // Of a key with a colon in its last part, the piece after the colon becomes the name: a:b is
  // announced as b, while c stands for itself.
  m_database.PutValue<std::pair<glm::vec3, glm::vec3>>("default::meshBoundingBoxes::a:b",
                                                       {glm::vec3(-1), glm::vec3(1)});
  m_database.PutValue<std::pair<glm::vec3, glm::vec3>>("default::meshBoundingBoxes::c", {glm::vec3(0), glm::vec3(4)});
  // A cut box is skipped with one line; the others are announced.
  m_database.PutRaw("default::meshBoundingBoxes::cut", std::string("\x01\x02", 2));
  // A set of its own, so that its transform and pending names come from this load and nothing
  // else.
  MeshSet set(&m_core, false);
  TestSupport::LogCapture log;
  Manager().LoadMeshTransforms(&set);
  EXPECT_EQ(set.GetTransform(), t);
  EXPECT_EQ(set.GetPendingMeshNames(), (std::vector<std::string>{"b", "c"}));
  // The union of the two readable boxes, (-1..1) and (0..4), in the set's own coordinates: the
  // scale of 2 in the set transform is not applied.
  EXPECT_EQ(set.GetBoundingBox(), MeshSet::Box(glm::vec3(-1), glm::vec3(4)));
  EXPECT_EQ(log.Count("meshBoundingBoxes::cut"), 1u) << log.Text();
  EXPECT_EQ(m_database.GetValue<glm::mat4>("default::meshTransform", glm::mat4(0.0f)), t) << "stored back as read";

  // Without boxes, the records name the surfaces; a cut transform is the
  // identity with one line.
  for (const char* key : {"default::meshBoundingBoxes::a:b", "default::meshBoundingBoxes::c",
                          "default::meshBoundingBoxes::cut"})
    m_database.DeleteRaw(key);
  m_database.PutValue<MeshFileRecord>("default::meshes::x:y", MeshFileRecord{});
  m_database.PutValue<MeshFileRecord>("default::meshes::z", MeshFileRecord{});
  std::string raw;
  ASSERT_TRUE(m_database.GetRaw("default::meshTransform", raw));
  // The value is sixteen raw floats, 64 bytes. Cutting at 30 ends it inside the eighth float, so
  // it is neither absent nor whole.
  m_database.PutRaw("default::meshTransform", raw.substr(0, 30));
  // A second fresh set, since the first already has b and c pending. The log is cleared for the
  // same reason: the count below must see this load alone.
  MeshSet older(&m_core, false);
  log.Clear();
  Manager().LoadMeshTransforms(&older);
  EXPECT_EQ(older.GetTransform(), glm::mat4(1.0f));
  EXPECT_EQ(log.Count("meshTransform"), 1u) << log.Text();
  EXPECT_EQ(older.GetPendingMeshNames(), (std::vector<std::string>{"y", "z"}));
}

// The adjustment replaces the stored set transform T by inverse(M) x F x T and then clears a flag
// in the store. Applied a second time it would multiply in again, so the flag is what keeps the
// stored value right over later openings.
TEST_F(MeshSetSessionTest, TheMeshOnlyAdjustmentIsAppliedOnceAndOnlyToAMovedSet) {
  const glm::mat4 f = UserCoordinateFrameTransformation().GetMatrix();
  const glm::mat4 model = glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(0.5f, 1, 2)), 0.7f,
                                      glm::vec3(0, 1, 0)) * glm::scale(glm::mat4(1.0f), glm::vec3(0.01f));
  const glm::mat4 t = glm::translate(glm::mat4(1.0f), glm::vec3(3, 0, -1));
  m_database.PutValue<glm::mat4>("default::meshTransform", t);
  Manager().LoadMeshOnlyAdjustment(model);
  const glm::mat4 stored = m_database.GetValue<glm::mat4>("default::meshTransform", glm::mat4(0.0f));
  const glm::mat4 expected = NumpyAdjustment(model, f, t);
  // The tolerance grows with the entry. The scale of 0.01 makes the inverse's entries around a
  // hundred, and the words passed to numpy were rounded to six decimals.
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      EXPECT_NEAR(stored[c][r], expected[c][r], 1e-3f * std::max(1.0f, std::abs(expected[c][r])));
  // Read with a default of true, so a flag that was never written fails the check too.
  EXPECT_FALSE(m_database.GetValue<bool>("default::needsMeshOnlyAdjustment", true));
  // A second opening leaves it.
  Manager().LoadMeshOnlyAdjustment(glm::scale(model, glm::vec3(3.0f)));
  // Compared exactly: the second call used a model three times as large, so any new adjustment
  // would change the value.
  EXPECT_EQ(m_database.GetValue<glm::mat4>("default::meshTransform", glm::mat4(0.0f)), stored);

  // An unmoved set (identity, no surface moved) only clears the flag; one
  // moved surface is enough to adjust.
  m_database.DeleteRaw("default::needsMeshOnlyAdjustment");
  m_database.DeleteRaw("default::meshTransform");
  // A surface transform is stored but is the identity, so having a key is not enough to count as
  // moved.
  m_database.PutValue<glm::mat4>("default::meshTransform::cell", glm::mat4(1.0f));
  Manager().LoadMeshOnlyAdjustment(model);
  std::string raw;
  EXPECT_FALSE(m_database.GetRaw("default::meshTransform", raw));
  EXPECT_FALSE(m_database.GetValue<bool>("default::needsMeshOnlyAdjustment", true));
  m_database.DeleteRaw("default::needsMeshOnlyAdjustment");
  // Now the surface has really moved while the set still has no transform of its own. The
  // adjustment then starts from the identity, hence the last argument of the numpy call below.
  m_database.PutValue<glm::mat4>("default::meshTransform::cell", t);
  Manager().LoadMeshOnlyAdjustment(model);
  const glm::mat4 fromIdentity = NumpyAdjustment(model, f, glm::mat4(1.0f));
  const glm::mat4 moved = m_database.GetValue<glm::mat4>("default::meshTransform", glm::mat4(0.0f));
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      EXPECT_NEAR(moved[c][r], fromIdentity[c][r], 1e-3f * std::max(1.0f, std::abs(fromIdentity[c][r])));
}

// Opening centres the set with the centring matrix: the stored set transform
// stays what it was over two openings (read with plyvel while the project's
// store is closed for it), and the set's matrix carries the centring.
TEST_F(MeshSetSessionTest, OpeningTwiceLeavesTheStoredSetTransformAsItWas) {
  ASSERT_TRUE(RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml"));
  constexpr int k_side = 16;
  const fs::path parent = m_dir.Path() / "twice";
  const glm::mat4 stored = glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3));
  fs::create_directories(parent);
  {
    ProjectIO::Project file = ProjectIO::CreateProject(parent, "volume");
    file.SetUnpaddedImageDimensions(glm::ivec3(k_side));
    file.Init(ProjectIO::UINT16, ProjectIO::SingleChannel, glm::ivec3(k_side), 1, 0);
    Raster raster = Raster::ConstructEmpty(Raster::R16, glm::ivec3(k_side));
    // The size has to be read before the raster is moved into AddBlock, so the reservation is made
    // in a statement of its own.
    MemoryReservation reservation = file.GetReserver().MakeReservation(raster.GetDataSize());
    ASSERT_TRUE(file.AddBlock(std::move(raster), 0, 0, std::move(reservation), true));
    file.FinilizeConversion();
    file.SetProjectCreationTime();
    file.GetDBAccessor().PutValue<glm::mat4>("default::meshTransform", stored);
    // The store and the project file are closed and the object leaves its scope before a
    // VoxelProject opens the same folder.
    file.GetDBAccessor().Close();
    file.Close();
  }
  // Compares the stored bytes as little-endian floats. A glm matrix lies column after column in
  // memory, so its translation column is row 3 of the numpy matrix. The script sits in single
  // quotes for the shell and therefore uses double quotes inside.
  const std::string read = std::string(VOXMIRA_PYTHON) +
                           " -c 'import sys, plyvel, numpy as np; db = plyvel.DB(sys.argv[1]); "
                           "v = db.get(b\"default::meshTransform\"); "
                           "m = np.eye(4, dtype=\"<f4\"); m[3, :3] = (1, 2, 3); "
                           "print(\"absent\" if v is None else "
                           "np.array_equal(np.frombuffer(v, \"<f4\"), m.reshape(-1)))' ";
  // Twice, because a centring that leaked into the store would show at the latest after another
  // opening: (1, 2, 3) shifted by -8 would read (-7, -6, -5).
  for (int opening = 0; opening < 2; ++opening) {
    SCOPED_TRACE("opening " + std::to_string(opening));
    auto project = std::make_unique<VoxelProject>(&m_core);
    project->Init();
    ASSERT_TRUE(project->OpenProjectFile((parent / "volume").string().c_str(), false));
    const glm::mat4 centring = project->GetMeshSetPtr()->GetCentringMatrix();
    // Half the side of 16, negated: -8 on each axis.
    EXPECT_EQ(glm::vec3(centring[3]), glm::vec3(-k_side / 2.0f));
    EXPECT_EQ(project->GetMeshSetPtr()->GetTransform(), stored);
    // The store closed for plyvel, then opened again for the project.
    ProjectIO::DBAccessor database = project->GetProjectFile().GetDBAccessor();
    const std::string path = database.GetPath();
    // LevelDB lets one process at a time open a database, so plyvel could not read it while the
    // project holds it. The accessor is a copy, and closing it has to release the project's store
    // as well.
    database.Close();
    std::string output;
    EXPECT_EQ(TestSupport::RunCommand(read + ShellQuote(path) + " 2>&1", &output), 0) << output;
    EXPECT_EQ(output, "True\n");
    // Opened again so that the project has its store when it is destroyed. The wait after the
    // reset lets running tasks end before the next pass opens the same files.
    EXPECT_TRUE(database.Open(false, false));
    project.reset();
    TaskManager::GetInstance()->WaitForAll();
  }
}

// The placeholder boxes: a loading name's box in (158, 43, 17), a missing
// name's in (160, 0, 0), each as the 12 solid edges of its box carried by
// S . Z; the corners from numpy. Names without a box draw nothing.
TEST_F(MeshSetSessionTest, PlaceholderBoxesAreTheTwelveEdgesOfEachBoxThroughTheSetMatrix) {
  const glm::mat4 s = glm::rotate(glm::scale(glm::mat4(1.0f), glm::vec3(1.5f)), 0.4f, glm::vec3(1, 1, 0));
  const glm::mat4 z = glm::translate(glm::mat4(1.0f), glm::vec3(-0.5f, 0.25f, 1.0f));
  // Built without a core: the boxes need neither a client nor a world state.
  MeshSet set(nullptr, false);
  set.SetTransform(s);
  set.SetCentringMatrix(z);
  const MeshSet::Box loading(glm::vec3(-1, -2, 0), glm::vec3(1, 0.5f, 3));
  const MeshSet::Box missing(glm::vec3(2, 2, 2), glm::vec3(2.5f, 4, 3));
  set.AddPendingMesh("loading", loading);
  set.AddPendingMesh("gone", missing);
  // AddMissingMesh takes no box, so the name must still be pending with its box at this point. The
  // removal afterwards must leave the box with the missing name.
  set.AddMissingMesh("gone");
  set.RemovePendingMesh("gone", false);
  set.AddPendingMeshName("boxless");
  GeometryRenderer renderer(0);
  set.Update(&renderer, glm::vec3(0.0f), 0.0f);

  std::string output;
  // The six numbers are min and max for x, y and z in turn. The product over the index pairs
  // (0,1), (2,3) and (4,5) gives the eight corners, each multiplied by the matrix before printing.
  const std::string script =
      "import sys, itertools, numpy as np; m = np.array(list(map(float, sys.argv[1].split()))).reshape(4, 4).T; "
      "b = list(map(float, sys.argv[2].split())); "
      "[print(*(m @ np.array([b[i] for i in c] + [1.0]))[:3]) for c in itertools.product(*[(k, k + 1) for k in "
      "(0, 2, 4)])]";
  std::vector<std::vector<glm::vec3>> corners;
  // The order matters further down: corners[0] belongs to the loading box and corners[1] to the
  // missing one.
  for (const MeshSet::Box& box : {loading, missing}) {
    const std::string words = std::to_string(box.first.x) + " " + std::to_string(box.second.x) + " " +
                              std::to_string(box.first.y) + " " + std::to_string(box.second.y) + " " +
                              std::to_string(box.first.z) + " " + std::to_string(box.second.z);
    output.clear();
    ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " -c " + ShellQuote(script) + " " +
                                          ShellQuote(MatrixWords(s * z)) + " " + ShellQuote(words) + " 2>&1",
                                      &output),
              0)
        << output;
    std::istringstream in(output);
    std::vector<glm::vec3> points(8);
    for (glm::vec3& p : points) in >> p.x >> p.y >> p.z;
    corners.push_back(points);
  }
  // Every queued vertex is a corner of the box its colour names, and every
  // corner of both boxes is queued (the lines between them are the dashed
  // drawing's own, tested with it).
  std::set<int> seen[2];
  for (const GeometryVertex& v : renderer.GetVertices()) {
    const std::vector<int> colour(v.colour, v.colour + 4);
    const bool pending = colour == std::vector<int>({158, 43, 17, 255});
    EXPECT_TRUE(pending || colour == std::vector<int>({160, 0, 0, 255}));
    EXPECT_FLOAT_EQ(v.size, 0.002f);
    const std::vector<glm::vec3>& box = corners[pending ? 0 : 1];
    // At most one corner can match: the shortest edge is 0.5 x 1.5 = 0.75, far above the tolerance
    // of 1e-4, which absorbs the rounding of the printed numbers.
    int found = -1;
    for (int k = 0; k < 8; ++k)
      if (glm::length(box[static_cast<std::size_t>(k)] - v.position) < 1e-4f) found = k;
    EXPECT_GE(found, 0) << "a vertex off the corners of its box: " << v.position.x << " " << v.position.y << " "
                        << v.position.z << (pending ? " (loading)" : " (missing)");
    seen[pending ? 0 : 1].insert(found);
  }
  // Eight different indices mean that each corner was reached. A vertex off the box would have put
  // -1 in the set, but the check in the loop has failed by then.
  EXPECT_EQ(seen[0].size(), 8u);
  EXPECT_EQ(seen[1].size(), 8u);
}

// Damaged values cut at every byte: the set transform, a box of the family,
// and the shared tag opacities and selected name. Each is skipped with one
// line; the rest reads and the frames go on.
TEST_F(MeshSetSessionTest, ValuesCutAtEveryByteAreSkippedWithOneLine) {
  const glm::mat4 t = glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3));
  m_database.PutValue<glm::mat4>("default::meshTransform", t);
  m_database.PutValue<std::pair<glm::vec3, glm::vec3>>("default::meshBoundingBoxes::a", {glm::vec3(0), glm::vec3(1)});
  m_database.PutValue<std::pair<glm::vec3, glm::vec3>>("default::meshBoundingBoxes::b", {glm::vec3(1), glm::vec3(2)});
  std::string transform;
  std::string box;
  // The intact bytes are kept, to cut prefixes from and to put back afterwards.
  ASSERT_TRUE(m_database.GetRaw("default::meshTransform", transform));
  ASSERT_TRUE(m_database.GetRaw("default::meshBoundingBoxes::b", box));
  // Starts at one byte and stops before the full length, so each value is present but damaged. A
  // new set per cut keeps pending names from adding up.
  for (std::size_t cut = 1; cut < transform.size(); ++cut) {
    m_database.PutRaw("default::meshTransform", transform.substr(0, cut));
    MeshSet set(&m_core, false);
    TestSupport::LogCapture log;
    Manager().LoadMeshTransforms(&set);
    ASSERT_EQ(set.GetTransform(), glm::mat4(1.0f)) << "cut at " << cut;
    // The key is matched with its closing quote, so lines about longer keys that begin the same
    // way are not counted.
    ASSERT_EQ(log.Count("\"default::meshTransform\""), 1u) << "cut at " << cut << log.Text();
    ASSERT_EQ(set.GetPendingMeshNames().size(), 2u);
  }
  // Restored before the box is cut, so that just one value is damaged at a time.
  m_database.PutRaw("default::meshTransform", transform);
  for (std::size_t cut = 1; cut < box.size(); ++cut) {
    m_database.PutRaw("default::meshBoundingBoxes::b", box.substr(0, cut));
    MeshSet set(&m_core, false);
    TestSupport::LogCapture log;
    Manager().LoadMeshTransforms(&set);
    // The damaged box costs its own surface alone; the other is still announced.
    ASSERT_EQ(set.GetPendingMeshNames(), (std::vector<std::string>{"a"})) << "cut at " << cut;
    ASSERT_EQ(log.Count("meshBoundingBoxes::b"), 1u) << "cut at " << cut << log.Text();
  }

  auto cell = Square("cell");
  m_set->AddMesh(cell);
  m_core.SetCurrentProject(m_project.get());
  // Matching the manager's own values leaves the opacities and the selection as the differences
  // for Update to take over.
  World().SetSurfaceGlobalOpacity(Manager().GetSurfaceGlobalOpacity());
  World().SetUseHighestTagOpacity(Manager().GetUseHighestTagOpacity());
  StateSync::StateBuffer& buffer = World().GetStateBuffer();
  buffer.Set(StateSync::StateBuffer::k_surfaceTagOpacitiesSection, std::map<std::string, float>{{"axon", 0.25f}});
  buffer.Set(StateSync::StateBuffer::k_selectedMeshSection, std::string("cell"));
  World().SetReceivedUpdate(true);
  // One good update sets the state that all the cuts below must leave alone: axon at 0.25 and cell
  // selected.
  Manager().Update();
  ASSERT_EQ(Manager().GetSelectedMesh(), cell);
  const std::string opacities = *buffer.Bytes(StateSync::StateBuffer::k_surfaceTagOpacitiesSection);
  const std::string selected = *buffer.Bytes(StateSync::StateBuffer::k_selectedMeshSection);
  for (std::size_t cut = 0; cut < opacities.size(); ++cut) {
    buffer.SetBytes(StateSync::StateBuffer::k_surfaceTagOpacitiesSection, opacities.substr(0, cut));
    TestSupport::LogCapture log;
    Manager().Update();
    ASSERT_EQ(Manager().GetTagOpacities(), (std::map<std::string, float>{{"axon", 0.25f}})) << "cut at " << cut;
  }
  // The opacities are made whole again before the selected name is cut, so a lost selection could
  // not be blamed on them.
  buffer.SetBytes(StateSync::StateBuffer::k_surfaceTagOpacitiesSection, opacities);
  ASSERT_EQ(Manager().GetSelectedMesh(), cell) << "damaged opacities leave the selection";
  // From one byte: an empty section before the last one is how a buffer of
  // an older layout reads (the section then runs on into the next).
  for (std::size_t cut = 1; cut < selected.size(); ++cut) {
    buffer.SetBytes(StateSync::StateBuffer::k_selectedMeshSection, selected.substr(0, cut));
    TestSupport::LogCapture log;
    Manager().Update();
    ASSERT_EQ(Manager().GetSelectedMesh(), cell) << "cut at " << cut << " of " << selected.size() << log.Text();
  }
  m_core.SetCurrentProject(nullptr);
  m_core.SetProject(m_project.get());
}
