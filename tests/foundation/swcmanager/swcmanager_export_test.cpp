// The skeleton's SWC and CSV files and its position and adjacency tables:
// the cases of their own, and generated skeletons read back by Python's
// csv, a networkx model of the export order and NEURON's SWC reader
// (scripts/swc_export_oracle.py).
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "foundation/swcmanager/swcmanager.h"
#include "projectfileio/coordinateframe.h"
#include "support/filepermissions.h"
#include "support/logcapture.h"
#include "support/oraclestore.h"
#include "support/swcmanagerprobe.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;
using ProjectIO::CoordinateFrame;

// Loads graphs straight into SWCManager through the probe, exports them and compares the files.
// The expected rows show the rules of the SWC and CSV exports: one file per connected component, a
// depth-first walk from the component's first listed vertex, and row numbers that start again at 1
// in each file. SWCExportTest fixes the type list that the SWC header prints and gives each test a
// temporary folder. The tests cover exact text, coordinate frames, refused files and, last,
// generated skeletons whose listings and exports go to the Python oracle.
SWCP::Graph MakeGraph(const std::vector<std::int64_t>& ids,
                      const std::vector<std::pair<std::int64_t, std::int64_t>>& edges) {
  SWCP::Graph graph;
  for (const std::int64_t id : ids) graph.vertices.emplace_back(id, 3, static_cast<double>(id), 0.0, 0.0, 1.0f);
  for (const auto& [parent, child] : edges) graph.edges.emplace_back(parent, child);
  return graph;
}

// The data rows of a file: its lines that are no comment and not empty.
std::vector<std::string> Rows(const fs::path& file) {
  std::vector<std::string> rows;
  std::istringstream text(TestSupport::ReadFileBytes(file));
  // A CSV heading has no # and passes as row 0, so the first data row of a CSV file is row 1 in
  // the tests.
  for (std::string line; std::getline(text, line);)
    if (!line.empty() && line[0] != '#') rows.push_back(line);
  return rows;
}

class SWCExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The type list is shared by the whole process, so the old one is saved here and put back in
    // TearDown. The exact header text expected below depends on the value set next.
    m_savedTypes = ConfigManager::GetStringVariable("swcTypes");
    ConfigManager::m_variables.SetString("swcTypes", "1:Soma;3:Basal Dendrite");
  }
  void TearDown() override { ConfigManager::m_variables.SetString("swcTypes", m_savedTypes); }

  std::string Path(const std::string& name) const { return (m_temp.Path() / name).string(); }

  TestSupport::TempDir m_temp;
  std::string m_savedTypes;
  CoordinateFrame m_frame;  // centre origin, physical units
};

TEST_F(SWCExportTest, CasesOfTheirOwn) {
  SWCManager manager;
  SWCManagerProbe probe(manager);
  probe.Load(MakeGraph({10, 11, 12, 20}, {{10, 11}, {11, 12}}));
  ASSERT_TRUE(manager.DumpSWC(Path("cells.swc"), m_frame, "brain"));
  // Ids are replaced by row numbers, and the last column names the parent's row, -1 for the root:
  // vertex 11 becomes row 2 with parent 1.
  EXPECT_EQ(Rows(Path("cells00000.swc")),
            (std::vector<std::string>{"1 3 10 0 0 1 -1", "2 3 11 0 0 1 1", "3 3 12 0 0 1 2"}));
  EXPECT_EQ(Rows(Path("cells00001.swc")), (std::vector<std::string>{"1 3 20 0 0 1 -1"}));
  EXPECT_FALSE(fs::exists(Path("cells.swc")));
  EXPECT_FALSE(fs::exists(Path("cells00002.swc")));
  const std::string text = TestSupport::ReadFileBytes(Path("cells00000.swc"));
  // rfind with position 0 tests for a prefix. This check stops before the changing timestamp and
  // the next one resumes at its final Z.
  EXPECT_EQ(text.rfind("#|\n#|  Exported from Voxmira:\n#|\n#|    Project = brain\n#|    Export Timestamp = ", 0), 0u);
  EXPECT_NE(text.find("Z\n#|\n#|  Type mapping:\n#| \n#|    1 = Soma\n#|    3 = Basal Dendrite\n#|\n\n1 3 10"),
            std::string::npos);
  ASSERT_TRUE(manager.DumpCSV(Path("cells.csv"), m_frame));
  // The first CSV file keeps the name as given and the next gets (1) before the extension, while
  // SWC files are numbered from 00000 on.
  EXPECT_EQ(TestSupport::ReadFileBytes(Path("cells.csv")),
            "id,type,x,y,z,radius,parent_id\n1,3,10,0,0,1,-1\n2,3,11,0,0,1,1\n3,3,12,0,0,1,2\n");
  EXPECT_EQ(TestSupport::ReadFileBytes(Path("cells (1).csv")), "id,type,x,y,z,radius,parent_id\n1,3,20,0,0,1,-1\n");
  // A short name loses nothing, and the cut never reaches into the folder.
  ASSERT_TRUE(manager.DumpSWC(Path("out"), m_frame, "brain"));
  ASSERT_TRUE(manager.DumpCSV(Path("out"), m_frame));
  EXPECT_TRUE(fs::exists(Path("out00000.swc")));
  EXPECT_TRUE(fs::exists(Path("out00001.swc")));
  EXPECT_TRUE(fs::is_regular_file(Path("out")));
  EXPECT_TRUE(fs::exists(Path("out (1).csv")));
  // The last part of this path, /out, has four characters, as many as .swc. Cutting four
  // characters without looking would leave the folder's own path and put the file next to the
  // folder.
  EXPECT_FALSE(fs::exists(m_temp.Path().string() + "00000.swc"));

  // A branch tip as root; neighbours 5, 3, 9 in that order; a cycle once
  // per vertex, each keeping the parent of its first discovery.
  struct Case {
    const char* name;
    std::vector<std::int64_t> ids;
    std::vector<std::pair<std::int64_t, std::int64_t>> edges;
    std::vector<std::string> rows;
  };
  // The direction of an edge doesn't steer the walk: in the first case 2 is listed first, becomes
  // the root and takes 1, its parent in the graph, as its child. In the second, 6 comes right
  // after 5 and before 3, which shows depth before breadth. In the third, 3 is also a neighbour of
  // 1 but is reached through 2, so its parent is row 2 and the closing edge is dropped.
  const std::vector<Case> cases = {
      {"tip", {2, 1, 3}, {{1, 2}, {1, 3}}, {"1 3 2 0 0 1 -1", "2 3 1 0 0 1 1", "3 3 3 0 0 1 2"}},
      {"order", {1, 5, 3, 9, 6}, {{1, 5}, {1, 3}, {1, 9}, {5, 6}},
       {"1 3 1 0 0 1 -1", "2 3 5 0 0 1 1", "3 3 6 0 0 1 2", "4 3 3 0 0 1 1", "5 3 9 0 0 1 1"}},
      {"cycle", {1, 2, 3}, {{1, 2}, {2, 3}, {3, 1}}, {"1 3 1 0 0 1 -1", "2 3 2 0 0 1 1", "3 3 3 0 0 1 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SWCManager m;
    SWCManagerProbe p(m);
    p.Load(MakeGraph(c.ids, c.edges));
    ASSERT_TRUE(m.DumpSWC(Path(std::string(c.name) + ".swc"), m_frame, "p"));
    EXPECT_EQ(Rows(Path(std::string(c.name) + "00000.swc")), c.rows);
  }
}

TEST_F(SWCExportTest, FramesTablesAndAnEmptySkeleton) {
  SWCManager manager;
  SWCManagerProbe probe(manager);
  // Three components in listing order: 0 alone, then 3-4-5 rooted at 4, then 8 alone. The second
  // CSV file therefore starts with vertex 4, whose radius is set to 3 below.
  SWCP::Graph graph = MakeGraph({0, 4, 3, 5, 8}, {{3, 4}, {4, 5}});
  graph.vertices[0].x = 0.1;
  graph.vertices[0].radius = 0.5f;
  graph.vertices[1].radius = 3.0f;
  probe.Load(graph);
  ASSERT_TRUE(manager.DumpCSV(Path("f.csv"), m_frame));
  EXPECT_EQ(Rows(Path("f.csv"))[1], "1,3,0.100000001490116,0,0,0.5,-1");
  // Both voxel sizes have a mean of 2, so the radius of 3 becomes 1.5 in voxels. The cube root of
  // 1 * 2 * 3 is about 1.82 and would fail as a divisor.
  for (const glm::vec3 size : {glm::vec3(2.0f), glm::vec3(1.0f, 2.0f, 3.0f)}) {
    CoordinateFrame voxels(size, glm::vec3(0.0f));
    voxels.SetUnits(CoordinateFrame::Voxels);
    ASSERT_TRUE(manager.DumpCSV(Path("v.csv"), voxels));
    const std::string row = Rows(Path("v (1).csv"))[1];
    EXPECT_EQ(row.substr(row.size() - 7), ",1.5,-1") << size.y;
  }
  ASSERT_TRUE(manager.DumpPositionsCSV(Path("p.csv"), m_frame));
  EXPECT_EQ(Rows(Path("p.csv"))[1], "1, 0.1000, 0.0000, 0.0000, 0.5000, 3");
  ASSERT_TRUE(manager.DumpAdjListCSV(Path("a.csv")));
  // The table shows each id plus one, in rising order though 4 was listed before 3: vertex 4 with
  // neighbours 3 and 5 becomes 5, 4, 6. Vertices 0 and 8 have no neighbours and get no row.
  EXPECT_EQ(TestSupport::ReadFileBytes(Path("a.csv")), "Node ID, Adjacent Node IDs\n4, 5\n5, 4, 6\n6, 5\n");

  SWCManager empty;
  EXPECT_TRUE(empty.DumpSWC(Path("none.swc"), m_frame, "p"));
  EXPECT_TRUE(empty.DumpCSV(Path("none.csv"), m_frame));
  EXPECT_FALSE(fs::exists(Path("none00000.swc")));
  EXPECT_FALSE(fs::exists(Path("none.csv")));
  ASSERT_TRUE(empty.DumpPositionsCSV(Path("np.csv"), m_frame));
  EXPECT_EQ(TestSupport::ReadFileBytes(Path("np.csv")), "ID, X, Y, Z, Radius, Type\n");
}

TEST_F(SWCExportTest, AFileThatCannotBeMadeIsNamedAndEarlierFilesStay) {
  SWCManager manager;
  SWCManagerProbe probe(manager);
  probe.Load(MakeGraph({1, 2, 3}, {{1, 2}}));
  // A folder with the name of the second component's file makes opening that file fail, whatever
  // the user's permissions, after the first file is written.
  fs::create_directories(m_temp.Path() / "x00001.swc");
  fs::create_directories(m_temp.Path() / "x (1).csv");
  for (const bool swc : {true, false}) {
    TestSupport::LogCapture log;
    EXPECT_FALSE(swc ? manager.DumpSWC(Path("x.swc"), m_frame, "p") : manager.DumpCSV(Path("x.csv"), m_frame));
    const std::string failed = Path(swc ? "x00001.swc" : "x (1).csv");
    EXPECT_EQ(log.Count("E: Error cannot open file: " + failed + "\n"), 1u) << log.Text();
    EXPECT_TRUE(fs::is_regular_file(Path(swc ? "x00000.swc" : "x.csv")));
  }
  TestSupport::LogCapture log;
  EXPECT_FALSE(manager.DumpPositionsCSV(Path("missing/p.csv"), m_frame));
  EXPECT_FALSE(manager.DumpAdjListCSV(Path("missing/a.csv")));
  EXPECT_EQ(log.Count("E: "), 2u) << log.Text();
  // In a folder that is not there the first file fails, named.
  EXPECT_FALSE(manager.DumpSWC(Path("missing/x.swc"), m_frame, "p"));
  EXPECT_EQ(log.Count("E: Error cannot open file: " + Path("missing/x00000.swc") + "\n"), 1u) << log.Text();
  EXPECT_FALSE(manager.DumpCSV(Path("missing/x.csv"), m_frame));
  EXPECT_EQ(log.Count("E: Error cannot open file: " + Path("missing/x.csv") + "\n"), 1u) << log.Text();
  EXPECT_FALSE(manager.DumpHOC(Path("missing/x.hoc"), m_frame, "p"));
  EXPECT_EQ(log.Count(Path("missing/x.hoc") + " cannot be opened"), 1u) << log.Text();
  EXPECT_FALSE(fs::exists(Path("missing")));
}

// A folder the exports may not write into, with permissions that hold for
// root as for anyone: each export is refused with its file named, and the
// file already there is kept as it was.
TEST_F(SWCExportTest, AFolderWithoutWritePermissionRefusesEveryExportAndKeepsItsFile) {
  SWCManager manager;
  SWCManagerProbe probe(manager);
  probe.Load(MakeGraph({1, 2, 3}, {{1, 2}}));
  const fs::path locked = m_temp.Path() / "locked";
  fs::create_directories(locked);
  TestSupport::WriteFileBytes(locked / "kept.swc", "earlier export\n");
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  const std::string in = (locked / "x").string();
  {
    // Root passes over permission bits, so without this guard a run as root could create the
    // files. It has to stand before the first export.
    TestSupport::FilePermissionsApply permissions;
    TestSupport::LogCapture log;
    EXPECT_FALSE(manager.DumpSWC(in + ".swc", m_frame, "p"));
    EXPECT_EQ(log.Count("E: Error cannot open file: " + in + "00000.swc\n"), 1u) << log.Text();
    EXPECT_FALSE(manager.DumpCSV(in + ".csv", m_frame));
    EXPECT_EQ(log.Count("E: Error cannot open file: " + in + ".csv\n"), 1u) << log.Text();
    EXPECT_FALSE(manager.DumpPositionsCSV(in + "_p.csv", m_frame));
    EXPECT_FALSE(manager.DumpAdjListCSV(in + "_a.csv"));
    EXPECT_EQ(log.Count(in + "_p.csv"), 1u) << log.Text();
    EXPECT_EQ(log.Count(in + "_a.csv"), 1u) << log.Text();
    EXPECT_FALSE(manager.DumpHOC(in + ".hoc", m_frame, "p"));
    EXPECT_EQ(log.Count(in + ".hoc cannot be opened"), 1u) << log.Text();
  }
  // Write permission is needed again for the temporary folder to be removed. No ASSERT stands
  // between the two changes, so this line is reached even when a check fails.
  fs::permissions(locked, fs::perms::owner_all);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(locked)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"kept.swc"});
  EXPECT_EQ(TestSupport::ReadFileBytes(locked / "kept.swc"), "earlier export\n");
}

TEST_F(SWCExportTest, GeneratedSkeletonsReadByPythonAndNeuron) {
  std::mt19937_64 random(11);
  std::string cases;
  for (int n = 0; n < 6; ++n) {
    const int count = 2 + static_cast<int>(random() % 40);
    std::vector<std::int64_t> ids;
    // Each i draws from three values of its own, 1 to 3, then 4 to 6, so no id comes twice.
    for (int i = 0; i < count; ++i) ids.push_back(1 + 3 * i + static_cast<std::int64_t>(random() % 3));
    std::shuffle(ids.begin(), ids.end(), random);
    std::vector<std::pair<std::int64_t, std::int64_t>> edges;
    // Each vertex is joined to one earlier in the shuffled list, which can't close a cycle. About
    // one in six is left unjoined and starts a new component.
    for (int i = 1; i < count; ++i)
      if (random() % 6 != 0) edges.emplace_back(ids[random() % i], ids[i]);
    if (n % 2 == 1) edges.emplace_back(ids[0], ids[count - 1]);  // a cycle, or a repeated edge
    SWCP::Graph graph = MakeGraph(ids, edges);
    std::ostringstream listing;
    listing.precision(17);
    for (SWCP::Vertex& v : graph.vertices) {
      v.type = random() % 2 == 0 ? 1 : 3;
      v.x = static_cast<double>(random() % 100000) / 7.0 - 5000.0;
      v.y = static_cast<double>(random() % 100000) / 13.0;
      v.z = -static_cast<double>(random() % 1000) / 3.0;
      v.radius = 0.125f * static_cast<float>(1 + random() % 20);
      listing << "v " << v.id << " " << v.type << " " << v.x << " " << v.y << " " << v.z << " " << v.radius << "\n";
    }
    for (const auto& [parent, child] : edges) listing << "e " << parent << " " << child << "\n";
    const std::string stem = Path("gen" + std::to_string(n));
    TestSupport::WriteFileBytes(stem + ".txt", listing.str());
    SWCManager manager;
    SWCManagerProbe probe(manager);
    probe.Load(std::move(graph));
    // Taken before the exports and again after them, so the two times given to the script bracket
    // the moment of the header's timestamp.
    const long start = static_cast<long>(std::time(nullptr));
    ASSERT_TRUE(manager.DumpSWC(stem + ".swc", m_frame, "generated"));
    ASSERT_TRUE(manager.DumpCSV(stem + ".csv", m_frame));
    cases += stem + ".txt " + stem + " " + std::to_string(start) + " " + std::to_string(std::time(nullptr)) + "\n";
  }
  TestSupport::WriteFileBytes(Path("cases.txt"), cases);
  const std::string output = TestSupport::OracleOutput(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/swc_export_oracle.py",
                                                       "check " + TestSupport::ShellQuote(Path("cases.txt")));
  // Just the end of the output is compared, so other text may come before it; the size test keeps
  // substr in range on short output.
  EXPECT_EQ(output.substr(output.size() >= 3 ? output.size() - 3 : 0), "ok\n") << output;
}

}  // namespace
