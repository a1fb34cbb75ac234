// The skeleton imports checked against Python's reading of the same files
// (scripts/swc_import_oracle.py: the rules written again, plyvel and struct
// for the records, NEURON's own SWC reader and nrniv for real cells and
// .hoc files, networkx for components), and every refused input checked to
// leave the store byte for byte as it was.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/swcmanager/swcmanager.h"
#include "projectfileio/coordinateframe.h"
#include "support/logcapture.h"
#include "support/oraclestore.h"
#include "support/settingsscope.h"
#include "support/swcmanagerprobe.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace fs = std::filesystem;
using ProjectIO::CoordinateFrame;
using TestSupport::ShellQuote;

namespace {

const std::string k_script = std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/swc_import_oracle.py";
const std::string k_pyramid = std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/pyramid_swc.py";
const char* const k_types = "0:Undefined;1:Soma;2:Axon;3:Basal Dendrite;4:Apical Dendrite";

// The defaults, voxel size 1 and volume size 0, serve the cases that need no scale and no corner.
CoordinateFrame Frame(CoordinateFrame::Origin origin, CoordinateFrame::Units units, glm::vec3 voxel = glm::vec3(1.0f),
                      glm::vec3 size = glm::vec3(0.0f)) {
  CoordinateFrame frame(voxel, size);
  frame.SetOrigin(origin);
  frame.SetUnits(units);
  return frame;
}

// The frame as the oracle takes it.
std::string FrameText(CoordinateFrame::Origin origin, CoordinateFrame::Units units, glm::vec3 voxel, glm::vec3 size) {
  // Nine significant digits bring any float back exactly, so the script calculates with the same
  // voxel and volume sizes. Origin and units go as the numbers of their enumerators, which the
  // script has to share. The eight values are quoted together and arrive as one argument.
  char text[256];
  std::snprintf(text, sizeof text, "%d %d %.9g %.9g %.9g %.9g %.9g %.9g", static_cast<int>(origin),
                static_cast<int>(units), voxel.x, voxel.y, voxel.z, size.x, size.y, size.z);
  return ShellQuote(text);
}

// Error lines (level 2) in a capture.
std::size_t Errors(const TestSupport::LogCapture& log) { return log.Count("E: "); }

// Gives each test its own home folder, input folder and settings. The home variable redirects the
// application's local data, where the proofreading files lie, and TearDown removes it so that no
// later test looks into a deleted folder.
class SWCImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VOXMIRA_HOME_ROOT", (m_home.Path() / "home").c_str(), 1);
    // A fixed table of types, so the tests do not depend on the settings of the machine.
    m_settings.SetString("swcTypes", k_types);
  }
  void TearDown() override { unsetenv("VOXMIRA_HOME_ROOT"); }

  fs::path Write(const std::string& name, const std::string& text) {
    const fs::path path = m_files / name;
    TestSupport::WriteFileBytes(path, text);
    return path;
  }
  static std::vector<VF::Path> Paths(const std::vector<fs::path>& files) {
    return std::vector<VF::Path>(files.begin(), files.end());
  }
  // Each path gets a space in front, so the result can be appended straight to FrameText; an empty
  // list adds nothing.
  static std::string Joined(const std::vector<fs::path>& files) {
    std::string text;
    for (const fs::path& f : files) text += " " + ShellQuote(f.string());
    return text;
  }
  // The proofreading file of a project, made to exist.
  fs::path Proofreading(const std::string& project) {
    // The path comes from SWCManager itself, so a test watches the very file an import would
    // delete. Calling this again puts the file back after an import has removed it.
    const fs::path path =
        VF::FileSystem::GetAbsolutePath(SWCManager::ProofreadingFile(project), VF::Location::LocalAppData);
    fs::create_directories(path.parent_path());
    TestSupport::WriteFileBytes(path, "{}\n");
    return path;
  }

  TestSupport::TempDir m_home;
  TestSupport::TempDir m_files;
  TestSupport::SettingsScope m_settings;
};

// A skeleton of two vertices, stored before each refused import.
void StoreEarlierSkeleton(SWCManager& manager, const fs::path& file) {
  // The ASSERT below ends only this helper, not the test that calls it. A successful import also
  // deletes the proofreading file of "p", so a test that watches that file has to create it
  // afterwards.
  TestSupport::WriteFileBytes(file, "1 1 0 0 0 1 -1\n2 3 1 1 1 0.5 1\n");
  ASSERT_TRUE(manager.IngestSWCs({file}, "p", Frame(CoordinateFrame::Center, CoordinateFrame::Voxels)));
}

}  // namespace

TEST_F(SWCImportTest, SWCFilesAreStoredAsPythonReadsThem) {
  struct Case {
    const char* what;
    // One text for each file; all files of a case go into a single import and form one skeleton.
    std::vector<std::string> texts;
    CoordinateFrame::Origin origin;
    CoordinateFrame::Units units;
    glm::vec3 voxel;
    glm::vec3 size;
  };
  const glm::vec3 one(1.0f);
  const glm::vec3 none(0.0f);
  // In the first case the first file has three rows, so ids 1 and 2 of the second become 4 and 5,
  // and its edge becomes 4-5. In the last case only the leading number of each field counts: "4x 1
  // 1.5e0mm 2, 3; 0.5 -1" reads as 4, 1, 1.5, 2, 3, 0.5 and -1.
  const std::vector<Case> cases = {
      {"the second file's ids follow the first's rows",
       {"1 1 0 0 0 1 -1\n2 3 1 0 0 1 1\n3 3 2 0 0 1 2\n", "1 1 5 5 5 1 -1\n2 3 6 5 5 1 1\n"},
       CoordinateFrame::Center, CoordinateFrame::Voxels, one, none},
      {"an offset moves its own file only",
       {"# a comment\n# OFFSET 10 20 30\n1 1 1 2 3 1 -1\n2 1 2 2 3 1 1\n", "1 1 1 2 3 1 -1\n"},
       CoordinateFrame::Center, CoordinateFrame::PhysicalUnits, glm::vec3(0.5f, 1.0f, 2.0f), none},
      {"bottom-left in voxels", {"1 1 1 2 3 1 -1\n"}, CoordinateFrame::BottomLeft, CoordinateFrame::Voxels, one,
       glm::vec3(64.0f, 32.0f, 16.0f)},
      {"bottom-left in physical units", {"1 1 1 2 3 4 -1\n"}, CoordinateFrame::BottomLeft,
       CoordinateFrame::PhysicalUnits, glm::vec3(0.5f, 0.25f, 2.0f), glm::vec3(64.0f, 32.0f, 16.0f)},
      {"CRLF lines", {"# header\r\n1 1 1 2 3 1 -1\r\n2 1 2 2 3 0.5 1\r\n"}, CoordinateFrame::Center,
       CoordinateFrame::Voxels, one, none},
      {"tabs separate fields", {"1\t1\t0.5\t0.5\t0.5\t1\t-1\n2\t3\t1.5\t1\t1\t2\t1"}, CoordinateFrame::Center,
       CoordinateFrame::Voxels, one, none},
      {"leading white space, blank lines and fields beyond seven",
       {"  1 1 0 0 0 1 -1 extra words\n\n\t\n2 1 1 1 1 1 1\n"}, CoordinateFrame::Center, CoordinateFrame::Voxels,
       one, none},
      {"ids at the 64-bit limits",
       {"9223372036854775807 1 0 0 0 1 -1\n-9223372036854775808 1 0 0 0 1 -1\n"}, CoordinateFrame::Center,
       CoordinateFrame::Voxels, one, none},
      {"not finite coordinates are stored as read", {"1 1 nan inf -inf 1 -1\n2 1 1e-3 -0 7 inf 1\n"},
       CoordinateFrame::Center, CoordinateFrame::Voxels, one, none},
      {"a repeated id overwrites, parents need no row", {"1 1 0 0 0 1 -1\n1 2 5 5 5 2 7\n"},
       CoordinateFrame::Center, CoordinateFrame::Voxels, one, none},
      {"numbers read by their leading part", {"4x 1 1.5e0mm 2, 3; 0.5 -1\n"}, CoordinateFrame::Center,
       CoordinateFrame::Voxels, one, none},
  };
  TestSupport::OracleStore store(k_script, "swcs");
  // One manager and one store serve all cases, so each import also has to clear what the case
  // before it left behind; a leftover record would show in the oracle's comparison.
  SWCManager manager;
  manager.InjectDB(store.Db());
  int n = 0;
  for (const Case& c : cases) {
    std::vector<fs::path> files;
    // The counter runs on across cases, so every text gets a file of its own.
    for (const std::string& text : c.texts) files.push_back(Write("case" + std::to_string(n++) + ".swc", text));
    TestSupport::LogCapture log;
    EXPECT_TRUE(manager.IngestSWCs(Paths(files), "p", Frame(c.origin, c.units, c.voxel, c.size))) << c.what;
    EXPECT_EQ(Errors(log), 0u) << c.what << "\n" << log.Text();
    // The script gets the same frame and the same files in the same order, since the ids of a
    // later file depend on the files before it.
    store.Closed("swcs", FrameText(c.origin, c.units, c.voxel, c.size) + Joined(files));
  }
  // The first case once more, its keys read directly.
  std::vector<fs::path> files = {Write("a.swc", cases[0].texts[0]), Write("b.swc", cases[0].texts[1])};
  ASSERT_TRUE(manager.IngestSWCs(Paths(files), "p", Frame(CoordinateFrame::Center, CoordinateFrame::Voxels)));
  std::string bytes;
  // An edge is stored under both its ids, and its value repeats them as two 64-bit integers,
  // parent first. This looks at the bytes without the script, so a mistake shared by both sides of
  // the oracle check would still show.
  ASSERT_TRUE(store.Db().GetRaw("default::edge::4-5", bytes));
  std::int64_t ends[2];
  ASSERT_EQ(bytes.size(), sizeof ends);
  // Copied rather than cast, because the bytes of a string need not be aligned for a 64-bit
  // integer.
  std::memcpy(ends, bytes.data(), sizeof ends);
  EXPECT_EQ(ends[0], 4);
  EXPECT_EQ(ends[1], 5);
  EXPECT_TRUE(store.Db().GetRaw("default::swcVertices::5", bytes));
  // The two files hold five rows in all, so 5 is the last id.
  EXPECT_FALSE(store.Db().GetRaw("default::swcVertices::6", bytes));
}

// Each refused input: false, one error line naming the file, the line, the
// field and its text, and the store as it was (the earlier skeleton too).
TEST_F(SWCImportTest, ARefusedSWCImportLeavesTheStoreAsItWas) {
  struct Case {
    std::vector<std::string> texts;  // "" names a file that does not exist
    const char* message;             // after the last file's path
  };
  // A tab in the quoted row appears as "?" in the message. "1\t1\t0 0 0\t1\t-1" falls into five
  // fields at its tabs and three at its spaces, so it is short either way. 1e39 exceeds the
  // largest float, about 3.4e38, and the parent 3000000000 exceeds 2147483647. The largest 64-bit
  // id is accepted in a first file, as the test above shows, but here it stands in a second file
  // and would have to move up past the first one's row.
  const std::vector<Case> cases = {
      {{"1 1 0 0 0 1 -1\n2 x 0 0 0 1 1\n"}, ", line 2: the type field \"x\" is not a number"},
      {{"1 1  0 0 0 1 -1\n"}, ", line 1: the x field \"\" is not a number"},
      {{"1\t1\t0 0 0\t1\t-1\n"}, ", line 1 (\"1?1?0 0 0?1?-1\"): a row needs seven fields"},
      {{"1 1 0 0 0 1\n"}, ", line 1 (\"1 1 0 0 0 1\"): a row needs seven fields"},
      {{"# header\n\n# late comment\n1 1 0 0 0 1 -1\n"}, ", line 3 (\"# late comment\"): a row needs seven fields"},
      {{"1 1 0 0 0 1 -1\n# a b c d e f\n"}, ", line 2: the type field \"a\" is not a number"},
      {{"# OFFSET 1 2\n1 1 0 0 0 1 -1\n"}, ", line 1 (\"# OFFSET 1 2\"): the offset needs three numbers"},
      {{"# OFFSET 1 two 3\n1 1 0 0 0 1 -1\n"}, ", line 1: the offset y field \"two\" is not a number"},
      {{"1 1 1e39 0 0 1 -1\n"}, ", line 1: the x field \"1e39\" is out of the single-precision range"},
      {{"1 1 0 0 0 1 3000000000\n"}, ", line 1: the parent field \"3000000000\" is out of the 32-bit integer range"},
      {{"1 1 0 0 0 1 -1\r\n2 1 0 0 0 x1 1\r\n"}, ", line 2: the radius field \"x1\" is not a number"},
      {{"1 1 0 0 0 1 -1\n", "9223372036854775807 1 0 0 0 1 -1\n"},
       ", line 1: the id field \"9223372036854775807\" is beyond the 64-bit range"},
      {{"1 1 0 0 0 1 -1\n", ""}, " cannot be opened"},
  };
  TestSupport::OracleStore store(k_script, "refused");
  SWCManager manager;
  manager.InjectDB(store.Db());
  StoreEarlierSkeleton(manager, m_files / "earlier.swc");
  // Created after the earlier import, which would have deleted it; from here on only a refused
  // import could remove it.
  const fs::path proofreading = Proofreading("p");
  // Marks the state to compare with once the earlier skeleton is in place.
  const fs::path mark = store.Mark();
  int n = 0;
  for (const Case& c : cases) {
    std::vector<fs::path> files;
    for (const std::string& text : c.texts) {
      const std::string name = "bad" + std::to_string(n++) + ".swc";
      // An empty text writes nothing and only names a path, which gives the case of a file that
      // cannot be opened.
      files.push_back(text.empty() ? m_files / name : Write(name, text));
    }
    TestSupport::LogCapture log;
    EXPECT_FALSE(manager.IngestSWCs(Paths(files), "p", Frame(CoordinateFrame::Center, CoordinateFrame::Voxels)))
        << c.message;
    EXPECT_EQ(Errors(log), 1u) << c.message << "\n" << log.Text();
    // In every case the faulty file is the last one, so a good file before it must neither be
    // named nor be stored.
    EXPECT_TRUE(log.Has(files.back().string() + c.message)) << log.Text();
    EXPECT_TRUE(fs::exists(proofreading)) << c.message;
  }
  // One comparison after all the cases is enough: a change made by any of the refusals would still
  // differ from the mark.
  store.Closed("same", ShellQuote(mark.string()));
}

// The proofreading file goes with a replaced skeleton; an empty list clears
// the skeleton and keeps it; a project name cannot reach outside the folder.
TEST_F(SWCImportTest, TheProofreadingFileGoesWithTheReplacedSkeletonOnly) {
  TestSupport::OracleStore store(k_script, "proofreading");
  SWCManager manager;
  manager.InjectDB(store.Db());
  const CoordinateFrame frame = Frame(CoordinateFrame::Center, CoordinateFrame::Voxels);
  const fs::path file = Write("one.swc", "1 1 0 0 0 1 -1\n");
  const fs::path own = Proofreading("p");
  ASSERT_TRUE(manager.IngestSWCs({file}, "p", frame));
  // The file belonged to the skeleton that has just been replaced, so a successful import removes
  // it.
  EXPECT_FALSE(fs::exists(own));

  // Put back, since the import above deleted it. The empty list that follows must succeed and
  // leave it in place.
  Proofreading("p");
  ASSERT_TRUE(manager.IngestSWCs({}, "p", frame));
  EXPECT_TRUE(fs::exists(own));
  // No files are passed, so the script has to find a store without a skeleton.
  store.Closed("swcs", FrameText(CoordinateFrame::Center, CoordinateFrame::Voxels, glm::vec3(1.0f), glm::vec3(0.0f)));

  // "../x" would name a file beside the application's folder.
  const fs::path folder = own.parent_path();
  // Joined to the folder unchanged, "../x" would lead to this file one level up. It is created so
  // that a deletion there would be noticed.
  const fs::path outside = folder.parent_path() / "x_proofread.json";
  TestSupport::WriteFileBytes(outside, "{}\n");
  // The path made for "../x" must lie in the same folder as that of an ordinary project.
  const fs::path inside = Proofreading("../x");
  EXPECT_EQ(inside.parent_path(), folder);
  ASSERT_TRUE(manager.IngestSWCs({file}, "../x", frame));
  // Both halves are needed: the file outside stays, and the one that belongs to this project name
  // goes, so the import did delete something and chose the right file.
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_FALSE(fs::exists(inside));
  // A name made of dots alone is held to the same rule, this time through the Vaa3D import, which
  // deletes the proofreading file too.
  const fs::path dotted = Proofreading("..");
  EXPECT_EQ(dotted.parent_path(), folder);
  ASSERT_TRUE(manager.IngestSWCFromVaa3D(file, glm::vec3(2.0f), ".."));
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_FALSE(fs::exists(dotted));
}

TEST_F(SWCImportTest, Vaa3DFilesArePlacedAgainstTheVolume) {
  TestSupport::OracleStore store(k_script, "vaa3d");
  SWCManager manager;
  manager.InjectDB(store.Db());
  // Ids start at 0, so 0 is a real parent here and only -1 marks the root. The type "2x" is read
  // by its leading number.
  const fs::path file = Write("v.swc", "# vaa3d\n#\n0 1 0 0 0 3 -1\n1 3 100 200 50 6 0\n5 2x 1 2 3 1 1\n");
  const fs::path proofreading = Proofreading("p");
  ASSERT_TRUE(manager.IngestSWCFromVaa3D(file, glm::vec3(100.0f, 200.0f, 50.0f), "p"));
  EXPECT_FALSE(fs::exists(proofreading));
  store.Closed("vaa3d", ShellQuote("100 200 50") + " " + ShellQuote(file.string()));
  // The two points of the example, read directly.
  const auto stored = [&store](std::int64_t id) {
    std::string bytes;
    EXPECT_TRUE(store.Db().GetRaw("default::swcVertices::" + std::to_string(id), bytes));
    double xyz[3] = {0, 0, 0};
    if (bytes.size() == 41) std::memcpy(xyz, bytes.data() + 8, sizeof xyz);
    return glm::dvec3(xyz[0], xyz[1], xyz[2]);
  };
  // The volume's centre becomes the origin and y changes direction. With the size 100, 200, 50 the
  // corner (0, 0, 0) goes to (0 - 50, 100 - 0, 0 - 25), and the opposite corner (100, 200, 50) to
  // (50, -100, 25).
  EXPECT_EQ(stored(0), glm::dvec3(-50.0, 100.0, -25.0));
  EXPECT_EQ(stored(1), glm::dvec3(50.0, -100.0, 25.0));

  // In the store's voxel size, the radius over its mean.
  const float voxel[3] = {0.5f, 1.0f, 2.0f};
  // The voxel size is stored as the plain bytes of three floats, so the test writes it in that
  // form.
  ASSERT_TRUE(store.Db().PutRaw("voxelSize", std::string(reinterpret_cast<const char*>(voxel), sizeof voxel)));
  ASSERT_TRUE(manager.IngestSWCFromVaa3D(file, glm::vec3(64.0f, 32.0f, 16.0f), "p"));
  store.Closed("vaa3d", ShellQuote("64 32 16") + " " + ShellQuote(file.string()));

  // Taken after the voxel size was written and the second import ran, because both changed the
  // store.
  const fs::path mark = store.Mark();
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"# header\n\n0 1 0 0 0 1 -1\n", ", line 2 (\"\"): a row needs seven fields"},
      {"# header only\n", ", line 2 (\"\"): the file holds no row"},
      {"", ", line 1 (\"\"): the file holds no row"},
      {"0 1 0 0 0 1 -1\n1 1 0\t0 0 1 0\n", ", line 2 (\"1 1 0?0 0 1 0\"): a row needs seven fields"},
      {"0 1 0 0 0 1 -1\n1 1 0 0 0 1 zero\n", ", line 2: the parent field \"zero\" is not a number"},
  };
  // The imports above deleted the file, so it is made again to show that refusals keep it.
  Proofreading("p");
  int n = 0;
  for (const auto& [text, message] : refused) {
    const fs::path bad = Write("bad" + std::to_string(n++) + ".swc", text);
    TestSupport::LogCapture log;
    EXPECT_FALSE(manager.IngestSWCFromVaa3D(bad, glm::vec3(10.0f), "p")) << message;
    EXPECT_EQ(Errors(log), 1u) << log.Text();
    EXPECT_TRUE(log.Has(bad.string() + message)) << log.Text();
  }
  TestSupport::LogCapture log;
  EXPECT_FALSE(manager.IngestSWCFromVaa3D(m_files / "missing.swc", glm::vec3(10.0f), "p"));
  EXPECT_TRUE(log.Has((m_files / "missing.swc").string() + " cannot be opened")) << log.Text();
  // The path is written out instead of taken from the helper, which also pins down where under the
  // home folder the file lies.
  EXPECT_TRUE(fs::exists(m_home.Path() / "home" / ".local/share/Voxmira/p_proofread.json"));
  store.Closed("same", ShellQuote(mark.string()));
}

// NEURON scripts written by Python and run by nrniv: the records the files
// describe, converted with the frame; earlier section mappings stay unless
// a key repeats; the manager's own skeleton is not touched.
TEST_F(SWCImportTest, NeuronScriptsAreStoredWithTheirSectionsAndLeaveTheSkeletonAlone) {
  TestSupport::OracleStore store(k_script, "hoc");
  // Writes the scripts a.hoc and b.hoc together with expected.json, so it has to run before the
  // import.
  TestSupport::OracleOutput(k_script, "hocwrite " + ShellQuote(m_files.Path().string()));
  // Two mappings from before the import. The key 100-3 must survive and is named to the check
  // below for that reason; 0-0 is the key the import is to overwrite, and its repeated byte makes
  // an old value easy to recognise.
  ASSERT_TRUE(store.Db().PutRaw("default::sectionMapping::100-3", std::string(12, '\x01')));
  ASSERT_TRUE(store.Db().PutRaw("default::sectionMapping::0-0", std::string(12, '\x02')));
  SWCManager manager;
  manager.InjectDB(store.Db());
  SWCManagerProbe probe(manager);
  SWCP::Graph graph;
  graph.vertices = {SWCP::Vertex(40, 1, 1.0, 2.0, 3.0, 1.0f), SWCP::Vertex(41, 3, 2.0, 2.0, 3.0, 1.0f)};
  graph.edges = {SWCP::Edge(40, 41)};
  // Loaded into memory only. Its ids 40 and 41 make it easy to tell from anything the scripts
  // bring in.
  probe.Load(graph);
  // Copies of the lookups, so a rebuild during the import would show as a difference below.
  const auto adjacency = probe.Adjacency();
  const auto index = probe.IndexById();
  const fs::path proofreading = Proofreading("p");

  const glm::vec3 voxel(0.5f, 1.0f, 2.0f);
  const glm::vec3 size(64.0f, 32.0f, 16.0f);
  // A frame in which nothing is neutral: corner origin, physical units and three different voxel
  // sizes, so an axis mixed up or a step left out changes the result.
  const CoordinateFrame frame = Frame(CoordinateFrame::BottomLeft, CoordinateFrame::PhysicalUnits, voxel, size);
  ASSERT_TRUE(manager.IngestHOCs({m_files / "a.hoc", m_files / "b.hoc"}, "p", frame));
  store.Closed("hoccheck", FrameText(CoordinateFrame::BottomLeft, CoordinateFrame::PhysicalUnits, voxel, size) + " " +
                               ShellQuote((m_files / "expected.json").string()) + " sectionMapping::100-3");
  // Unlike the SWC import, this one does not replace the skeleton, so the proofreading file stays.
  EXPECT_TRUE(fs::exists(proofreading));
  ASSERT_EQ(probe.Graph().vertices.size(), 2u);
  EXPECT_EQ(probe.Graph().vertices[0].id, 40);
  EXPECT_EQ(probe.Graph().edges.size(), 1u);
  EXPECT_EQ(probe.Adjacency(), adjacency);
  EXPECT_EQ(probe.IndexById(), index);

  const fs::path mark = store.Mark();
  // 1e99 is beyond the single-precision range, so the point cannot be stored. The valid a.hoc goes
  // first in the list, and the one error must still name bad.hoc.
  const fs::path bad = Write("bad.hoc", "create sections[1]\nsections[0] {\n\tpt3dadd(1, 2, 1e99, 4)\n}\n");
  TestSupport::LogCapture log;
  EXPECT_FALSE(manager.IngestHOCs({m_files / "a.hoc", bad}, "p", frame));
  EXPECT_EQ(Errors(log), 1u) << log.Text();
  EXPECT_TRUE(log.Has(bad.string())) << log.Text();
  store.Closed("same", ShellQuote(mark.string()));
  EXPECT_EQ(probe.Graph().vertices.size(), 2u);
}

// A real reconstruction: the pyramidal cell of NEURON's demos as SWC text,
// read again by NEURON's own SWC reader.
TEST_F(SWCImportTest, ARealCellAgreesWithNeuronsOwnReader) {
  const fs::path swc = m_files / "pyramid.swc";
  // The script also writes meta.json, which this test does not read.
  TestSupport::OracleOutput(k_pyramid, "write " + ShellQuote(swc.string()) + " " +
                                           ShellQuote((m_files / "meta.json").string()));
  TestSupport::OracleStore store(k_script, "pyramid");
  SWCManager manager;
  manager.InjectDB(store.Db());
  // A centred frame in voxels of size 1, since the check gets only the file and no frame to
  // convert with.
  ASSERT_TRUE(manager.IngestSWCs({swc}, "p", Frame(CoordinateFrame::Center, CoordinateFrame::Voxels)));
  store.Closed("neuron", ShellQuote(swc.string()));
}

namespace {

// The skeleton in memory as the oracle reads it: vertices and edges in list
// order (reals exact), each vertex's component.
std::string MemoryDump(SWCManagerProbe& probe) {
  // Used in two ways: written to a file for the script to check, and compared as a string before
  // and after a refused import.
  std::ostringstream out;
  char line[256];
  for (const SWCP::Vertex& v : probe.Graph().vertices) {
    // Seventeen significant digits bring any double back exactly, and widening the float radius to
    // double loses nothing. The cast matches %lld, because a 64-bit id is not long long on every
    // platform.
    std::snprintf(line, sizeof line, "v %lld %d %.17g %.17g %.17g %.17g\n", static_cast<long long>(v.id), v.type, v.x,
                  v.y, v.z, static_cast<double>(v.radius));
    out << line;
  }
  for (const SWCP::Edge& e : probe.Graph().edges) out << "e " << e.idParent << " " << e.idChild << "\n";
  for (const auto& [id, component] : probe.ComponentOf()) out << "c " << id << " " << component << "\n";
  return out.str();
}

}  // namespace

// The dropped file replaces the skeleton in memory, with fresh lookups and
// components, and never touches the store.
TEST_F(SWCImportTest, AMouseLightFileReplacesTheSkeletonInMemoryOnly) {
  // Writes neurons.json, expected.json and none.json, all used below.
  TestSupport::OracleOutput(k_script, "mouselight " + ShellQuote(m_files.Path().string()));
  TestSupport::OracleStore store(k_script, "mouselight");
  SWCManager manager;
  manager.InjectDB(store.Db());
  StoreEarlierSkeleton(manager, m_files / "earlier.swc");
  // Injected a second time so that the skeleton just stored is in memory; the two vertices checked
  // next confirm it. Without them a replacement could not be told from a first load.
  manager.InjectDB(store.Db());
  SWCManagerProbe probe(manager);
  ASSERT_EQ(probe.Graph().vertices.size(), 2u);
  const fs::path mark = store.Mark();

  ASSERT_TRUE(manager.ImportDragAndDroppedMouseLightJSON((m_files / "neurons.json").string()));
  const fs::path dump = Write("memory.txt", MemoryDump(probe));
  TestSupport::OracleOutput(k_script, "mlcheck " + ShellQuote((m_files / "expected.json").string()) + " " +
                                          ShellQuote(dump.string()));
  // The lookups describe the new lists: the axon's middle sample sits
  // between its neighbours.
  EXPECT_EQ(probe.Adjacency().at(2), (std::vector<std::int64_t>{1, 3}));
  // The id 25 maps to position 8 in the vertex list; ids and positions are different numbers here.
  EXPECT_EQ(probe.IndexById().at(25), 8);
  EXPECT_EQ(manager.GetVertex(8, true), glm::vec4(22.0f, 50.5f, 100.25f, -100.0f));
  store.Closed("same", ShellQuote(mark.string()));

  // Refused files keep the skeleton as it is and name what is wrong.
  const std::string before = MemoryDump(probe);
  // Nesting this deep must be refused as invalid JSON, not followed level by level until the stack
  // runs out.
  const std::string deep(100000, '[');
  // The message gives the path to the wrong value, counted from 0. In the dendrite case sample 0
  // is fine although it has no parentNumber, and sample 1 is refused because 1e20 does not fit 32
  // bits.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"{\"neurons\": [", "is not valid JSON"},
      {"{\"neurons\": [" + deep + "]}", "is not valid JSON"},
      {"{\"neurons\": 3}", "\"neurons\" is not an array"},
      {"{\"neurons\": [7]}", "\"neurons\"[0] is not an object"},
      {"{\"neurons\": [{\"axon\": 5}]}", "\"neurons\"[0] \"axon\" is not an array"},
      {"{\"neurons\": [{\"axon\": [{\"sampleNumber\": 1, \"x\": \"abc\"}]}]}",
       "\"neurons\"[0] \"axon\"[0] \"x\" is not a number"},
      {"{\"neurons\": [{\"dendrite\": [{\"sampleNumber\": 1}, {\"parentNumber\": 1e20}]}]}",
       "\"neurons\"[0] \"dendrite\"[1] \"parentNumber\" is not a 32-bit integer"},
      {"{\"neurons\": [{\"soma\": [1, 2]}]}", "\"neurons\"[0] \"soma\" is not an object"},
  };
  int n = 0;
  for (const auto& [text, message] : refused) {
    const fs::path bad = Write("bad" + std::to_string(n++) + ".json", text);
    TestSupport::LogCapture log;
    EXPECT_FALSE(manager.ImportDragAndDroppedMouseLightJSON(bad.string())) << message;
    EXPECT_EQ(Errors(log), 1u) << log.Text();
    EXPECT_TRUE(log.Has(bad.string())) << log.Text();
    EXPECT_TRUE(log.Has(message)) << log.Text();
    EXPECT_EQ(MemoryDump(probe), before) << message;
  }
  EXPECT_FALSE(manager.ImportDragAndDroppedMouseLightJSON((m_files / "missing.json").string()));
  EXPECT_EQ(MemoryDump(probe), before);

  // Missing members read as 0 and null as nothing.
  const fs::path sparse = Write("sparse.json", "{\"neurons\": [null, {\"axon\": [{}], \"dendrite\": null}]}");
  ASSERT_TRUE(manager.ImportDragAndDroppedMouseLightJSON(sparse.string()));
  ASSERT_EQ(probe.Graph().vertices.size(), 1u);
  EXPECT_EQ(probe.Graph().vertices[0].id, 0);
  // A missing x counts as 0 and is then moved like any other: 0 - 5900 = -5900.
  EXPECT_EQ(probe.Graph().vertices[0].x, -5900.0);
  ASSERT_EQ(probe.Graph().edges.size(), 1u);  // parent 0, not -1

  // A file without neurons is accepted, not refused. It empties the skeleton, and the lookups and
  // components have to be emptied along with it.
  ASSERT_TRUE(manager.ImportDragAndDroppedMouseLightJSON((m_files / "none.json").string()));
  EXPECT_TRUE(probe.Graph().vertices.empty());
  EXPECT_TRUE(probe.Graph().edges.empty());
  EXPECT_TRUE(probe.IndexById().empty());
  EXPECT_TRUE(probe.ComponentOf().empty());
  store.Closed("same", ShellQuote(mark.string()));
}

// One file per time step, one value a line; a later import merges into the
// series, and a name or line that is no number changes nothing.
TEST_F(SWCImportTest, VoltageFilesMergeIntoTheSeriesOnlyWhenAllRead) {
  const fs::path folder = m_home.Path() / "home" / ".local/share/Voxmira/voltages";
  fs::create_directories(folder);
  // The file name is the time step and the line is the place in the series. The second file ends
  // its lines in CRLF, which must not become part of the number.
  TestSupport::WriteFileBytes(folder / "0.txt", "1.5\n-70\n");
  TestSupport::WriteFileBytes(folder / "3.txt", "2\r\n-65\r\n");
  // The shipped default: a folder under the local application data.
  m_settings.SetString("voltagesFolder", "voltages");
  SWCManager manager;
  SWCManagerProbe probe(manager);
  EXPECT_FALSE(probe.HasVoltageData());
  manager.ImportVoltageData();
  using Series = std::vector<std::map<std::int32_t, float>>;
  EXPECT_TRUE(probe.HasVoltageData());
  EXPECT_EQ(probe.Voltages(), (Series{{{0, 1.5f}, {3, 2.0f}}, {{0, -70.0f}, {3, -65.0f}}}));
  EXPECT_EQ(probe.MinVoltage(), -70.0f);
  EXPECT_EQ(probe.MaxVoltage(), 2.0f);

  // Another folder, read at the import: its steps join the earlier ones.
  const fs::path other = m_files / "more";
  fs::create_directories(other);
  // Step 3 is known already, so its values are replaced: 2 becomes 4 and -65 becomes -60. The
  // third line lengthens the series, with an entry at step 3 alone. The extension of 7.dat does
  // not matter.
  TestSupport::WriteFileBytes(other / "3.txt", "4\n-60\n9\n");
  TestSupport::WriteFileBytes(other / "7.dat", "-1\n");
  m_settings.SetString("voltagesFolder", other.string());
  manager.ImportVoltageData();
  const Series merged = {{{0, 1.5f}, {3, 4.0f}, {7, -1.0f}}, {{0, -70.0f}, {3, -60.0f}}, {{3, 9.0f}}};
  EXPECT_EQ(probe.Voltages(), merged);
  // The range covers the files of the last import only, here 4, -60, 9 and -1. The -70 from the
  // first folder is still in the series but no longer the minimum.
  EXPECT_EQ(probe.MinVoltage(), -60.0f);
  EXPECT_EQ(probe.MaxVoltage(), 9.0f);

  // Each entry is a file name, its content and a part of the expected message. The first and the
  // last are refused for their names: "step" is no number, and 99999999999 exceeds 2147483647.
  const std::vector<std::pair<std::string, std::pair<std::string, std::string>>> refused = {
      {"step.txt", {"1\n", "its name \"step\" is not a number"}},
      {"8.txt", {"1\n\n2\n", "8.txt, line 2: \"\" is not a number"}},
      {"9.txt", {"1\nminus 3\n", "9.txt, line 2: \"minus 3\" is not a number"}},
      {"99999999999.txt", {"1\n", "is out of the 32-bit integer range"}},
  };
  for (const auto& [name, content] : refused) {
    const fs::path bad = other / name;
    TestSupport::WriteFileBytes(bad, content.first);
    TestSupport::LogCapture log;
    manager.ImportVoltageData();
    EXPECT_EQ(Errors(log), 1u) << log.Text();
    EXPECT_TRUE(log.Has(content.second)) << log.Text();
    // The good files 3.txt and 7.dat are still in the folder and are read again each time. Their
    // values must not be merged ahead of the refusal, and the range must stay too.
    EXPECT_EQ(probe.Voltages(), merged) << name;
    EXPECT_EQ(probe.MinVoltage(), -60.0f);
    EXPECT_EQ(probe.MaxVoltage(), 9.0f);
    // Removed so that the next round has only its own bad file and the count of one error holds.
    fs::remove(bad);
  }
  // A folder that does not exist is reported as an error, and the series stays as it is.
  m_settings.SetString("voltagesFolder", (m_files / "absent").string());
  TestSupport::LogCapture log;
  manager.ImportVoltageData();
  EXPECT_TRUE(log.Has("absent cannot be listed")) << log.Text();
  EXPECT_EQ(probe.Voltages(), merged);
}
