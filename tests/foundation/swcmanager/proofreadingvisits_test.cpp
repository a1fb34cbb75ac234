// Proofreading visits on the contracted tree: the walk-through of a root
// chain with one branch point and two ends, the edge cases around undo,
// replays and ids that are no node, and the proofreading file read by
// Python's json (scripts/swc_import_oracle.py proofread).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/swcmanager/swcmanager.h"
#include "support/logcapture.h"
#include "support/oraclestore.h"
#include "support/swcmanagerprobe.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace fs = std::filesystem;
using TestSupport::ShellQuote;

namespace {

const std::string k_script = std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/swc_import_oracle.py";

// R(1) a(2) b(3) B(4), then B c(5) E1(6) and B d(7) E2(8).
constexpr std::int64_t R = 1, A = 2, B_ = 3, B = 4, C = 5, E1 = 6, D = 7, E2 = 8;

SWCP::Graph Chain(const std::vector<std::int64_t>& ids, const std::vector<std::pair<std::int64_t, std::int64_t>>& e) {
  SWCP::Graph graph;
  for (std::size_t i = 0; i < ids.size(); ++i)
    graph.vertices.emplace_back(ids[i], 3, static_cast<double>(i), static_cast<double>(i % 3), 0.0, 1.0f);
  for (const auto& [parent, child] : e) graph.edges.emplace_back(parent, child);
  return graph;
}

SWCP::Graph WalkThrough() {
  return Chain({R, A, B_, B, C, E1, D, E2}, {{R, A}, {A, B_}, {B_, B}, {B, C}, {C, E1}, {B, D}, {D, E2}});
}

class ProofreadingTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("VOXMIRA_HOME_ROOT", (m_home.Path() / "home").c_str(), 1); }
  void TearDown() override { unsetenv("VOXMIRA_HOME_ROOT"); }

  static fs::path File(const std::string& project) {
    return VF::FileSystem::GetAbsolutePath(SWCManager::ProofreadingFile(project), VF::Location::LocalAppData);
  }
  // The file as Python's json reads it, and its styled text.
  static void ExpectFile(const std::string& project, const std::string& ids) {
    TestSupport::OracleOutput(k_script, "proofread " + ShellQuote(File(project).string()) + " " + ids);
  }
  static void WriteFile(const std::string& project, const std::string& text) {
    fs::create_directories(File(project).parent_path());
    TestSupport::WriteFileBytes(File(project), text);
  }

  TestSupport::TempDir m_home;
};

// The marks of the vertices, in list order.
std::vector<bool> Marks(SWCManagerProbe& probe) {
  std::vector<bool> marks;
  for (const SWCP::Vertex& v : probe.Graph().vertices) marks.push_back(v.visited);
  return marks;
}

}  // namespace

TEST_F(ProofreadingTest, TheWalkThroughOfABranchAndItsTwoEnds) {
  SWCManager manager(true);
  SWCManagerProbe probe(manager);
  probe.Load(WalkThrough());
  ASSERT_EQ(probe.Graph().rootIDs, std::vector<std::int64_t>{R});
  EXPECT_EQ(manager.GetContractedNodeCount(), 4);
  EXPECT_EQ(manager.GetVisitedCount(), 1);
  EXPECT_TRUE(manager.IsReady(B));
  EXPECT_FALSE(manager.IsReady(E1));
  EXPECT_FALSE(manager.IsReady(C)) << "a vertex of two neighbours is no node";
  EXPECT_FALSE(manager.UndoLastVisit("walk")) << "the root is on the branch stack, not in the history";
  // The root node is visited, its vertex not yet marked: the first visit
  // marks the path up to it.
  EXPECT_EQ(Marks(probe), std::vector<bool>(8, false));

  manager.SetVisited(B);
  EXPECT_EQ(Marks(probe), (std::vector<bool>{true, true, true, true, false, false, false, false}));
  EXPECT_TRUE(manager.IsReady(E1));
  EXPECT_TRUE(manager.IsReady(E2));
  EXPECT_FALSE(manager.IsReady(B));
  EXPECT_EQ(probe.BranchStack(), (std::vector<std::int64_t>{R, B}));
  EXPECT_EQ(manager.GetNextBranchNode(), B);
  EXPECT_EQ(manager.GetVisitedCount(), 2);

  manager.SetVisited(E1);
  EXPECT_EQ(Marks(probe), (std::vector<bool>{true, true, true, true, true, true, false, false}));
  EXPECT_TRUE(manager.IsLeaf(E1));
  EXPECT_FALSE(manager.IsLeaf(B));
  EXPECT_FALSE(manager.IsLeaf(C));
  EXPECT_FALSE(manager.IsLeaf(99));
  EXPECT_EQ(manager.GetNextBranchNode(), B) << "d is still unmarked";

  manager.SetVisited(E2);
  EXPECT_EQ(Marks(probe), std::vector<bool>(8, true));
  EXPECT_EQ(manager.GetNextBranchNode(), -1);
  EXPECT_TRUE(probe.BranchStack().empty()) << "exhausted entries are dropped for good";
  EXPECT_EQ(manager.GetVisitedCount(), 4);
  manager.WriteJSON("walk");
  ExpectFile("walk", "1,4,6,8");

  ASSERT_TRUE(manager.UndoLastVisit("walk"));
  EXPECT_EQ(Marks(probe), (std::vector<bool>{true, true, true, true, true, true, false, false}));
  EXPECT_TRUE(manager.IsReady(E2));
  EXPECT_EQ(probe.BranchStack(), std::vector<std::int64_t>{E2});
  EXPECT_EQ(manager.GetVisitedCount(), 3);
  EXPECT_EQ(probe.VisitHistory(), (std::vector<std::int64_t>{B, E1}));
  ExpectFile("walk", "1,4,6");
  EXPECT_EQ(manager.GetNextBranchNode(), E2);

  // Undoing the branch point takes its path back and its ends stop being
  // ready.
  ASSERT_TRUE(manager.UndoLastVisit("walk"));
  ASSERT_TRUE(manager.UndoLastVisit("walk"));
  EXPECT_EQ(Marks(probe), (std::vector<bool>{true, false, false, false, false, false, false, false}));
  EXPECT_TRUE(manager.IsReady(B));
  EXPECT_FALSE(manager.IsReady(E1));
  EXPECT_FALSE(manager.IsReady(E2));
  EXPECT_EQ(manager.GetVisitedCount(), 1);
  EXPECT_FALSE(manager.UndoLastVisit("walk"));
  ExpectFile("walk", "1");
}

TEST_F(ProofreadingTest, EdgeCasesOfVisitsAndUndo) {
  struct Case {
    const char* what;
    std::vector<std::int64_t> visits;
    int undos;  // calls of UndoLastVisit, all expected to answer `undone`
    bool undone;
    std::int32_t count;
    std::vector<std::int64_t> history;
    std::vector<bool> marks;
  };
  const std::vector<Case> cases = {
      {"twice the same node counts once and is listed twice", {B, B}, 0, false, 2, {B, B},
       {true, true, true, true, false, false, false, false}},
      {"an id that is no node changes nothing", {99, C}, 1, false, 1, {}, std::vector<bool>(8, false)},
      {"a root last in the history blocks every undo", {B, E1, R}, 3, false, 3, {B, E1, R},
       {true, true, true, true, true, true, false, false}},
      {"an end visited before its parent marks the way up to it", {E2}, 0, false, 2, {E2},
       {false, false, false, true, false, false, true, true}},
  };
  for (const Case& c : cases) {
    SWCManager manager(true);
    SWCManagerProbe probe(manager);
    probe.Load(WalkThrough());
    TestSupport::LogCapture log;
    for (const std::int64_t id : c.visits) manager.SetVisited(id);
    for (int i = 0; i < c.undos; ++i) EXPECT_EQ(manager.UndoLastVisit("edge"), c.undone) << c.what;
    EXPECT_EQ(manager.GetVisitedCount(), c.count) << c.what;
    EXPECT_EQ(probe.VisitHistory(), c.history) << c.what;
    EXPECT_EQ(Marks(probe), c.marks) << c.what;
    EXPECT_EQ(log.Count("E: ") + log.Count("W: "), 0u) << c.what << "\n" << log.Text();
  }
  // The information line for an id that is no node.
  SWCManager manager(true);
  SWCManagerProbe probe(manager);
  probe.Load(WalkThrough());
  TestSupport::LogCapture log;
  manager.SetVisited(C);
  EXPECT_EQ(log.Count("no proofreading node 5"), 1u) << log.Text();
  EXPECT_FALSE(manager.UndoLastVisit("edge"));
}

// With the switch off there is no tree: nothing is ready and the file says
// null; a replay of it does nothing and says nothing.
TEST_F(ProofreadingTest, SwitchedOffThereIsNothingToVisit) {
  SWCManager manager(false);
  SWCManagerProbe probe(manager);
  probe.Load(WalkThrough());
  EXPECT_EQ(manager.GetContractedNodeCount(), 0);
  for (std::int64_t id = R; id <= E2; ++id) EXPECT_FALSE(manager.IsReady(id)) << id;
  EXPECT_EQ(manager.GetNextBranchNode(), -1);
  manager.WriteJSON("off");
  ExpectFile("off", "null");
  TestSupport::LogCapture log;
  EXPECT_TRUE(manager.ReadJSON("off"));
  EXPECT_EQ(log.Text(), "");
  EXPECT_EQ(manager.GetVisitedCount(), 0);
}

TEST_F(ProofreadingTest, AReplayVisitsTheListedIdsInOrderAndKeepsEarlierState) {
  // 3 is a branch point below the root 1; 4, 7 and -6 are ends.
  const SWCP::Graph graph = Chain({1, 2, 3, 4, 7, 5, -6}, {{1, 2}, {2, 3}, {3, 4}, {3, 7}, {3, 5}, {5, -6}});
  SWCManager manager(true);
  SWCManagerProbe probe(manager);
  probe.Load(graph);
  ASSERT_EQ(probe.Graph().rootIDs, std::vector<std::int64_t>{1});
  manager.SetVisited(3);
  WriteFile("replay", "// kept by hand\n{\"visitedNodes\": [{\"id\": 3}, {\"id\": 7}]}");
  TestSupport::LogCapture log;
  ASSERT_TRUE(manager.ReadJSON("replay"));
  EXPECT_EQ(log.Count("loading: visitedNodes"), 1u) << log.Text();
  EXPECT_EQ(probe.VisitHistory(), (std::vector<std::int64_t>{3, 3, 7}));
  EXPECT_EQ(manager.GetVisitedCount(), 3);

  // Elements that are no objects, or whose id is missing or no integer,
  // are skipped with a warning each.
  WriteFile("replay", "{\"visitedNodes\": [5, {\"x\": 1}, {\"id\": \"4\"}, {\"id\": 4.5}, {\"id\": 4}, null]}");
  log.Clear();
  ASSERT_TRUE(manager.ReadJSON("replay"));
  EXPECT_EQ(log.Count("W: "), 5u) << log.Text();
  EXPECT_EQ(probe.VisitHistory(), (std::vector<std::int64_t>{3, 3, 7, 4}));

  // A negative id is written as its unsigned image and comes back.
  manager.SetVisited(-6);
  manager.WriteJSON("replay");
  ExpectFile("replay", "18446744073709551610,1,3,4,7");
  SWCManager fresh(true);
  SWCManagerProbe freshProbe(fresh);
  freshProbe.Load(graph);
  ASSERT_TRUE(fresh.ReadJSON("replay"));
  EXPECT_EQ(freshProbe.VisitHistory(), (std::vector<std::int64_t>{-6, 1, 3, 4, 7}));
  EXPECT_EQ(fresh.GetVisitedCount(), 5);
}

TEST_F(ProofreadingTest, AFileThatDoesNotReadChangesNothing) {
  SWCManager manager(true);
  SWCManagerProbe probe(manager);
  probe.Load(WalkThrough());
  manager.SetVisited(B);
  const std::vector<bool> marks = Marks(probe);
  const std::string big = "{\"visitedNodes\": [" + std::string(10 * 1024 * 1024, ' ') + "{\"id\": 6}]}";
  struct Case {
    const char* what;
    std::string text;  // empty: no file
    bool read;
    std::vector<std::int64_t> history;
  };
  const std::vector<Case> cases = {
      {"no file", "", false, {B}},
      {"not JSON", "{\"visitedNodes\": [", false, {B}},
      {"nested 100,000 deep", "{\"visitedNodes\": " + std::string(100000, '[') + std::string(100000, ']') + "}", false,
       {B}},
      {"a document of 10 MB", big, true, {B, E1}},
  };
  for (const Case& c : cases) {
    fs::remove(File("broken"));
    if (!c.text.empty()) WriteFile("broken", c.text);
    EXPECT_EQ(manager.ReadJSON("broken"), c.read) << c.what;
    EXPECT_EQ(probe.VisitHistory(), c.history) << c.what;
    if (!c.read) EXPECT_EQ(Marks(probe), marks) << c.what;
  }
}
