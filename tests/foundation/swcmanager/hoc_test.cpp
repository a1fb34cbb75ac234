// NEURON .hoc scripts: the sections the writer cuts, the text it writes
// (loaded by nrniv and python3-neuron, scripts/hoc_oracle.py), the reader
// on the cases of the format and on the writer's own output, and the
// reader's answers to damaged files.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "foundation/swcmanager/hocpatterns.h"
#include "foundation/swcmanager/hocreader.h"
#include "foundation/swcmanager/hocwriter.h"
#include "foundation/swcmanager/swcmanager.h"
#include "foundation/swcmanager/swcparser.h"
#include "projectfileio/coordinateframe.h"
#include "support/logcapture.h"
#include "support/oraclestore.h"
#include "support/swcmanagerprobe.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;
using Edges = std::vector<std::pair<std::int64_t, std::int64_t>>;

// Entries are number:name, parted by semicolons. Numbers 0 to 4 have names, so a type of 5 or more
// is unnamed in these tests, and a name from outside this list has no number of its own.
const char* const k_shippedTypes = "0:Undefined;1:Soma;2:Axon;3:Basal Dendrite;4:Apical Dendrite";

// Vertices with ids `ids`, all of type 3 unless `types` says otherwise.
SWCP::Graph MakeGraph(const std::vector<std::int64_t>& ids, const Edges& edges,
                      const std::map<std::int64_t, std::int32_t>& types = {}) {
  SWCP::Graph graph;
  for (const std::int64_t id : ids) {
    const auto type = types.find(id);
    // The x coordinate is the id, so a written point can be traced to its vertex: id 3 with the
    // default radius of 1 comes out as pt3dadd(3, 0.5, -1, 2), the last value being the diameter.
    graph.vertices.emplace_back(id, type == types.end() ? 3 : type->second, static_cast<double>(id), 0.5, -1.0, 1.0f);
  }
  // Edges are not checked against the ids, so a case can name a vertex that does not exist, such
  // as 99.
  for (const auto& [parent, child] : edges) graph.edges.emplace_back(parent, child);
  return graph;
}

// Each section as its point ids, with the index of its parent (-1 none).
std::vector<std::pair<std::vector<std::int64_t>, int>> Shape(const HOCWriter& writer) {
  std::vector<std::pair<std::vector<std::int64_t>, int>> shape;
  // Sections are known by address here and turned into their place in the list. A parent has to
  // come before its children: otherwise index.at throws, which fails the test as well.
  std::map<const HOCSection*, int> index;
  for (const auto& s : writer.Sections()) {
    std::vector<std::int64_t> ids;
    for (const SWCP::Vertex& p : s->points) ids.push_back(p.id);
    shape.emplace_back(ids, s->parent ? index.at(s->parent.get()) : -1);
    // Since C++17 the right side of an assignment is evaluated first, so size() is taken before
    // the new key is inserted and the first section gets 0, not 1.
    index[s.get()] = static_cast<int>(index.size());
  }
  return shape;
}

// The type names come from a setting shared by the whole process, not from an argument. The
// fixture therefore pins it for each test and puts the old value back, so that the tests depend
// neither on the machine's settings nor on their order.
class HOCTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old value must be read before the next line overwrites it, or TearDown would restore the
    // test's own names.
    m_savedTypes = ConfigManager::GetStringVariable("swcTypes");
    ConfigManager::m_variables.SetString("swcTypes", k_shippedTypes);
  }
  // GoogleTest runs this after a failed ASSERT too, so a test that leaves the body early while the
  // setting is malformed does not pass it on to the next one.
  void TearDown() override { ConfigManager::m_variables.SetString("swcTypes", m_savedTypes); }

  fs::path Path(const std::string& name) const { return m_temp.Path() / name; }

  TestSupport::TempDir m_temp;
  std::string m_savedTypes;
  // Left as default constructed, for tests in which the frame is not the subject.
  ProjectIO::CoordinateFrame m_frame;
};

TEST_F(HOCTest, SectionsOfTheWalk) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> ids;
    Edges edges;
    std::map<std::int64_t, std::int32_t> types;
    // In the form Shape returns: point ids in walk order and the index of the parent section, -1
    // for none.
    std::vector<std::pair<std::vector<std::int64_t>, int>> sections;
  };
  // In the Y the walk starts at 4, the largest end, and stops at the branch vertex 2. The sections
  // {3} and {1} hang on section 0 and do not repeat vertex 2. A type change closes a section after
  // the vertex where the new type begins: with 1 and 2 of type 1 the first section is {4, 3, 2}
  // and vertex 1 gets its own. In the ring 2 stands alone, {4, 3} follows, and the edge from 3
  // back to 2 is in no section.
  const std::vector<Case> cases = {
      {"chain", {1, 2, 3}, {{1, 2}, {2, 3}}, {}, {{{3, 2, 1}, -1}}},
      {"Y", {1, 2, 3, 4}, {{1, 2}, {2, 3}, {2, 4}}, {}, {{{4, 2}, -1}, {{3}, 0}, {{1}, 0}}},
      {"type change", {1, 2, 3, 4}, {{1, 2}, {2, 3}, {3, 4}}, {{1, 1}, {2, 1}}, {{{4, 3, 2}, -1}, {{1}, 0}}},
      {"type change at the last vertex", {1, 2, 3}, {{1, 2}, {2, 3}}, {{1, 1}}, {{{3, 2, 1}, -1}}},
      {"largest end first", {5, 1, 9, 7}, {{5, 1}, {1, 9}, {5, 7}}, {}, {{{9, 1, 5, 7}, -1}}},
      // The end vertex 1 of another type ends the section it reaches.
      {"end of another type", {1, 2, 3, 4}, {{1, 2}, {2, 3}, {2, 4}}, {{1, 1}},
       {{{4, 2}, -1}, {{3}, 0}, {{1}, 0}}},
      {"an isolated vertex and a missing end", {1, 2, 3}, {{1, 2}, {2, 99}}, {}, {{{2, 1}, -1}}},
      // Cycles: every vertex once, a ring started at its smallest id.
      {"ring", {4, 2, 3}, {{2, 3}, {3, 4}, {4, 2}}, {}, {{{2}, -1}, {{4, 3}, 0}}},
      {"lollipop", {1, 2, 3, 4}, {{1, 2}, {2, 3}, {3, 4}, {4, 2}}, {},
       {{{1, 2}, -1}, {{4, 3}, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The graph is a temporary that is gone after this statement, while the sections are read on
    // the next line.
    const HOCWriter writer(MakeGraph(c.ids, c.edges, c.types));
    EXPECT_EQ(Shape(writer), c.sections);
  }
  // A character that a hoc name cannot hold becomes an underscore, a leading digit gets one put
  // before it, and an empty name falls back to Unknown.
  EXPECT_EQ(HOCWriter::Identifier("Basal Dendrite"), "Basal_Dendrite");
  EXPECT_EQ(HOCWriter::Identifier("3d-cell"), "_3d_cell");
  EXPECT_EQ(HOCWriter::Identifier(""), "Unknown");
  EXPECT_EQ(HOCWriter::Identifier("Soma"), "Soma");
  const HOCWriter writer(MakeGraph({1}, {}));
  EXPECT_EQ(writer.GetTypeName(4), "Apical Dendrite");
  // 17 is not in the setting, and an unnamed type shares the fallback name Unknown with the empty
  // one.
  EXPECT_EQ(writer.GetTypeName(17), "Unknown");
}

// networkx random trees with random types: the same sections as a plain
// Python port of the walk (scripts/hoc_sections_oracle.py).
TEST_F(HOCTest, SectionsOfRandomTreesAsAPythonPort) {
  const std::string graphs = Path("graphs.txt").string();
  const std::string sections = Path("sections.txt").string();
  std::string output;
  // Error output is merged into the captured text, so a failure shows the script's own message.
  // The assertion is fatal because the two files read below would be missing.
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                        TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                                "/hoc_sections_oracle.py") +
                                        " make 300 8 " + TestSupport::ShellQuote(graphs) + " " +
                                        TestSupport::ShellQuote(sections) + " 2>&1",
                                    &output),
            0)
      << output;
  std::istringstream in(TestSupport::ReadFileBytes(graphs));
  std::vector<SWCP::Graph> all;
  // The file is a stream of words: g opens a graph, v is followed by an id and a type, and any
  // other word is taken as an edge with two ids. A g must come first, since back() on an empty
  // vector is undefined.
  for (std::string word; in >> word;) {
    if (word == "g") {
      all.emplace_back();
    } else if (word == "v") {
      std::int64_t id = 0;
      std::int32_t type = 0;
      in >> id >> type;
      // Positions stay zero: the comparison below is about ids and parents alone.
      all.back().vertices.emplace_back(id, type, 0.0, 0.0, 0.0, 1.0f);
    } else {
      std::int64_t a = 0, b = 0;
      in >> a >> b;
      all.back().edges.emplace_back(a, b);
    }
  }
  // Without this count, a script that wrote two empty files would pass the text comparison below.
  ASSERT_EQ(all.size(), 300u);
  std::string ours;
  for (const SWCP::Graph& graph : all) {
    // The result is put into the script's own layout, a g line per graph and an s line per section
    // with parent and ids, so that one string comparison covers sections, their order and the
    // order of points.
    ours += "g\n";
    for (const auto& [points, parent] : Shape(HOCWriter(graph))) {
      ours += "s " + std::to_string(parent);
      for (const std::int64_t id : points) ours += " " + std::to_string(id);
      ours += "\n";
    }
  }
  EXPECT_EQ(ours, TestSupport::ReadFileBytes(sections));
}

TEST_F(HOCTest, TheWrittenText) {
  const fs::path file = Path("e.hoc");
  // An empty graph is still a successful export: it gives the header and a create line with zero
  // sections, but no section list and no access line.
  ASSERT_TRUE(HOCWriter(SWCP::Graph()).Write(file, "brain", {}));
  const std::string empty = TestSupport::ReadFileBytes(file);
  const std::string head = "//  \r\n//  Exported from Voxmira:\r\n//  \r\n//    Project = brain\r\n"
                           "//    Export Timestamp = ";
  // rfind with position 0 tests for a prefix, as it can match nowhere later.
  ASSERT_EQ(empty.rfind(head, 0), 0u) << empty;
  // The timestamp differs from run to run, so its 20 characters are stepped over. A timestamp of
  // another length would shift the rest and fail here.
  EXPECT_EQ(empty.substr(head.size() + 20), "\r\n//  \r\n\r\ncreate sections[0]\r\n\r\n");

  // The type change at the walk's last vertex opens no section of type 4.
  SWCP::Graph graph = MakeGraph({1, 2, 3}, {{1, 2}, {2, 3}}, {{1, 4}});
  // The three changes show six-digit number text in both exponent forms, 1e-05 and 1.23457e+06,
  // and a radius of 0.25 written as the diameter 0.5.
  graph.vertices[0].x = 1.0e-5;
  graph.vertices[1].y = 1234567.0;
  graph.vertices[2].radius = 0.25f;
  // The map renames ids in the trailing comments: 1 is shown as 7 and 3 as 9, while 2 has no entry
  // and keeps its number. The coordinates are not affected.
  ASSERT_TRUE(HOCWriter(graph).Write(file, "p", {{1, 7}, {3, 9}}));
  const std::string text = TestSupport::ReadFileBytes(file);
  // The search string is the last header line with the blank line after it, 10 characters in all,
  // so the comparison starts at the first line of the script proper. Points run 3, 2, 1 because
  // the walk starts at the largest end.
  EXPECT_EQ(text.substr(text.find("\r\n//  \r\n\r\n") + 10),
            "objref Basal_Dendrite\r\nBasal_Dendrite = new SectionList()\r\n"
            "create sections[1]\r\n\r\n"
            "access sections[0]\r\nBasal_Dendrite.append()\r\nsections[0] {\r\n"
            "\tpt3dadd(3, 0.5, -1, 0.5) // SWC ID = 9\r\n"
            "\tpt3dadd(2, 1.23457e+06, -1, 2) // SWC ID = 2\r\n"
            "\tpt3dadd(1e-05, 0.5, -1, 2) // SWC ID = 7\r\n}\r\n\r\n");
}

// Random trees (and a ring) with the shipped names exported through the
// manager and loaded by NEURON; read back, they give the same topology and
// the positions to six digits.
TEST_F(HOCTest, NeuronLoadsTheExportAndTheReaderReturnsIt) {
  // The seed is fixed and the standard defines this engine's sequence, so each run builds the same
  // graphs.
  std::mt19937_64 random(5);
  std::string files;
  for (int n = 0; n < 5; ++n) {
    const int count = 2 + static_cast<int>(random() % 60);
    std::vector<std::int64_t> ids;
    // One id is drawn from each block of ten, which keeps ids distinct and ascending but with
    // gaps: i = 3 and a draw of 7 give 37.
    for (int i = 0; i < count; ++i) ids.push_back(10 * i + static_cast<std::int64_t>(random() % 10));
    Edges edges;
    // Linking each vertex to an earlier one gives a connected tree. With at least two vertices
    // none is isolated, which matters because the writer leaves isolated vertices out and the
    // counts below would differ.
    for (int i = 1; i < count; ++i) edges.emplace_back(ids[random() % i], ids[i]);
    // The tree already joins the first and last vertex by a path, so this edge closes a cycle. The
    // check for n == 4 relies on the last vertex not being a direct child of the first, which the
    // seed settles.
    if (n == 4) edges.emplace_back(ids[0], ids[count - 1]);
    SWCP::Graph graph = MakeGraph(ids, edges);
    for (SWCP::Vertex& v : graph.vertices) {
      v.type = static_cast<std::int32_t>(random() % 6);  // 5 has no name
      // Sevenths, thirteenths and thirds mostly have no short decimal form, so the rounding to six
      // digits really takes place.
      v.x = static_cast<double>(random() % 100000) / 7.0 - 5000.0;
      v.y = static_cast<double>(random() % 1000) / 13.0;
      v.z = -static_cast<double>(random() % 1000) / 3.0;
      // Radii are multiples of 0.125 up to 2.5. Their doubles fit in six digits exactly, which is
      // why radii can be compared for equality below.
      v.radius = 0.125f * static_cast<float>(1 + random() % 20);
    }
    SWCManager manager;
    SWCManagerProbe probe(manager);
    probe.Load(graph);
    const fs::path file = Path("gen" + std::to_string(n) + ".hoc");
    ASSERT_TRUE(manager.DumpHOC(file, m_frame, "generated"));
    // The leading space lets the paths be appended straight to the word check, so that one NEURON
    // run covers all five files.
    files += " " + TestSupport::ShellQuote(file.string());

    SWCP::Graph back;
    HOCReader reader(back);
    ASSERT_TRUE(reader.Read({file}));
    ASSERT_EQ(back.vertices.size(), graph.vertices.size());
    // Points are numbered anew: match them by position.
    std::map<std::tuple<float, float, float>, std::int64_t> original;
    // The key repeats what the text does to a position: narrowed to float, printed with six
    // digits, parsed as float again. An x of -4999.857 becomes -4999.86. The lookup can then be
    // exact, but two vertices rounding to the same key would overwrite each other.
    for (const SWCP::Vertex& v : graph.vertices) {
      char text[3][32];
      for (int k = 0; k < 3; ++k)
        std::snprintf(text[k], 32, "%g", static_cast<double>(static_cast<float>(k == 0 ? v.x : k == 1 ? v.y : v.z)));
      original[{std::stof(text[0]), std::stof(text[1]), std::stof(text[2])}] = v.id;
    }
    std::map<std::int64_t, std::int64_t> idOf;
    for (const SWCP::Vertex& v : back.vertices) {
      const auto found = original.find({static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)});
      ASSERT_NE(found, original.end()) << v.x << " " << v.y << " " << v.z;
      idOf[v.id] = found->second;
      // The search cannot come up empty, since the id was taken from this same graph.
      const SWCP::Vertex& o = *std::find_if(graph.vertices.begin(), graph.vertices.end(),
                                            [&](const SWCP::Vertex& w) { return w.id == found->second; });
      EXPECT_EQ(v.radius, o.radius);
    }
    std::set<std::pair<std::int64_t, std::int64_t>> before, after;
    // Each pair is sorted, which compares edges without direction: the writer walks from the
    // largest end and may swap parent and child.
    for (const auto& [a, b] : edges) before.insert(std::minmax(a, b));
    for (const SWCP::Edge& e : back.edges) after.insert(std::minmax(idOf.at(e.idParent), idOf.at(e.idChild)));
    if (n == 4) {
      // Sections form a tree: of the one cycle, one edge has no section.
      EXPECT_TRUE(std::includes(before.begin(), before.end(), after.begin(), after.end()));
      EXPECT_EQ(after.size() + 1, before.size());
    } else {
      EXPECT_EQ(after, before) << n;
    }
  }
  const std::string output = TestSupport::OracleOutput(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/hoc_oracle.py",
                                                       "check" + files);
  // The verdict is the last three characters, so the loader may print other text before it. The
  // size test keeps the subtraction from wrapping round on a shorter output.
  EXPECT_EQ(output.substr(output.size() >= 3 ? output.size() - 3 : 0), "ok\n") << output;
}

// The traced pyramidal cell of Debian's neuron package (as SWC text by
// scripts/pyramid_swc.py) exported as .hoc: NEURON loads it with every
// point once and each section as long as numpy measures it.
TEST_F(HOCTest, RealMorphologyLoadsInNeuron) {
  const std::string swc = Path("pyramid.swc").string();
  std::string output;
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                        TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                                "/pyramid_swc.py") +
                                        " write " + TestSupport::ShellQuote(swc) + " " +
                                        TestSupport::ShellQuote(Path("pyramid.json").string()) + " 2>&1",
                                    &output),
            0)
      << output;
  Parser parser;
  SWCP::Graph graph;
  ASSERT_TRUE(parser.ReadSWCFromFile(swc.c_str(), graph)) << parser.GetErrorMessage();
  // Guards against a conversion that succeeds but yields little or nothing, for which the
  // equalities below would hold trivially.
  ASSERT_GT(graph.vertices.size(), 2000u);
  SWCManager manager;
  SWCManagerProbe probe(manager);
  probe.Load(graph);
  const fs::path file = Path("pyramid.hoc");
  ASSERT_TRUE(manager.DumpHOC(file, m_frame, "pyramid"));
  const std::string text = TestSupport::ReadFileBytes(file);
  std::size_t points = 0;
  for (std::size_t at = text.find("pt3dadd("); at != std::string::npos; at = text.find("pt3dadd(", at + 1)) ++points;
  // Equal counts mean that no point is repeated where a child section meets its parent.
  EXPECT_EQ(points, graph.vertices.size());
  SWCP::Graph back;
  HOCReader reader(back);
  ASSERT_TRUE(reader.Read({file}));
  EXPECT_EQ(back.vertices.size(), graph.vertices.size());
  // The links between sections are not points of their own, so the edge count matches only if the
  // reader rebuilds each link from the connect lines.
  EXPECT_EQ(back.edges.size(), graph.edges.size());
  output = TestSupport::OracleOutput(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/hoc_oracle.py",
                                     "check " + TestSupport::ShellQuote(file.string()));
  EXPECT_EQ(output.substr(output.size() >= 3 ? output.size() - 3 : 0), "ok\n") << output;
}

// In every frame the script's points are the SWC table's, to six digits,
// and its diameters twice the table's radii.
// The points of every frame against a numpy model of the frame rule
// (scripts/frame_model.py); the walk's order is another test's, so both
// sides are sorted.
TEST_F(HOCTest, FramesOfBothOriginsAndUnits) {
  SWCP::Graph graph = MakeGraph({1, 2}, {{1, 2}});
  graph.vertices[0].x = -12.25;
  graph.vertices[1].z = 40.5;
  graph.vertices[1].radius = 3.0f;
  std::string points;
  for (const SWCP::Vertex& v : graph.vertices) {
    char text[160];
    // 17 digits carry a double and 9 a float without loss, so the model starts from the same
    // values as the export.
    std::snprintf(text, sizeof text, " %.17g %.17g %.17g %.9g", v.x, v.y, v.z, static_cast<double>(v.radius));
    points += text;
  }
  SWCManager manager;
  SWCManagerProbe probe(manager);
  probe.Load(graph);
  for (const auto origin : {ProjectIO::CoordinateFrame::Center, ProjectIO::CoordinateFrame::BottomLeft}) {
    for (const auto units : {ProjectIO::CoordinateFrame::PhysicalUnits, ProjectIO::CoordinateFrame::Voxels}) {
      // The three components differ in both vectors, so a mix-up of axes would change the result.
      // The same six numbers go to the model as text below and must be kept in step.
      ProjectIO::CoordinateFrame frame(glm::vec3(1.0f, 2.0f, 3.0f), glm::vec3(64.0f, 32.0f, 16.0f));
      frame.SetOrigin(origin);
      frame.SetUnits(units);
      SCOPED_TRACE(std::to_string(origin) + " " + std::to_string(units));
      ASSERT_TRUE(manager.DumpHOC(Path("f.hoc"), frame, "p"));
      const std::string model = TestSupport::OracleOutput(
          std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/frame_model.py",
          std::string("1 2 3 64 32 16 ") + (origin == ProjectIO::CoordinateFrame::Center ? "center" : "bottomleft") +
              (units == ProjectIO::CoordinateFrame::Voxels ? " voxels" : " physical") + points);
      // A multiset ignores order but still counts repeats, so a point written twice is noticed.
      std::multiset<std::string> written;
      std::istringstream script(TestSupport::ReadFileBytes(Path("f.hoc")));
      for (std::string line; std::getline(script, line);) {
        const std::size_t at = line.find("\tpt3dadd(");
        if (at == std::string::npos) continue;
        const std::size_t close = line.find(") // SWC ID = ");
        // 9 is the length of the tab and pt3dadd( together. From a line ending in -1, 0.5) // SWC
        // ID = 9 only the four values and their separators stay, so number formatting is compared
        // too.
        written.insert(line.substr(9, close - 9));
      }
      std::multiset<std::string> expected;
      std::istringstream lines(model);
      for (std::string line; std::getline(lines, line);) expected.insert(line);
      EXPECT_EQ(written, expected);
    }
  }
}

TEST_F(HOCTest, TheReaderOnTheCasesOfTheFormat) {
  const auto write = [this](const std::string& name, const std::string& text) {
    TestSupport::WriteFileBytes(Path(name), text);
    return Path(name);
  };
  // The list name is the identifier directly before .append(). The first has an underscore for the
  // shipped name's space and gives type 3. Apical Dendrite with a space is read as Dendrite, which
  // is no shipped name and gets the next free number, 5.
  const fs::path a = write("a.hoc",
                           "create sections[2]\n"
                           "Basal_Dendrite.append()\n"
                           "sections[0] {\n\tpt3dadd(1, 2, 3, 4)\n\tpt3dadd(5e-05, -2, 3, 1E+06) // SWC ID = 1\n}\n"
                           "Apical Dendrite.append()\n"
                           "connect sections[1](0), sections[0](1)\n"
                           "  sections[1] {\n\tpt3dadd(7, 8, 9, 2)\r\n}\n");
  // Dendrite keeps the 5 it got in the first file and Unknown gets 6. The line sections[7]{ lacks
  // the whitespace the header pattern needs, so its point is mapped to section 0 rather than 7.
  // The last section counts although its closing brace is missing.
  const fs::path b = write("b.hoc",
                           "Dendrite.append()\n"
                           "connect sections[3](0), sections[5](1)\n"
                           "sections[7]{\n\tpt3dadd(0, 0, 0, 2)\n}\n"
                           "Unknown.append()\n"
                           "sections[2] {\n\tpt3dadd(1, 1, 1, 2)\n\tpt3dadd(2, 2, 2, 2)\n");
  SWCP::Graph graph;
  // A value that no script could produce, to show below that reading leaves the root ids alone.
  graph.rootIDs = {42};
  HOCReader reader(graph);
  ASSERT_TRUE(reader.Read({a, b}));
  // Sections in reverse reading order; points numbered across both files.
  ASSERT_EQ(graph.vertices.size(), 6u);
  // In reading order the sections hold points {0, 1}, {2}, {3} and {4, 5}. Reversed by section,
  // with the order inside each kept, that gives 4, 5, 3, 2, 0, 1.
  const std::vector<std::int64_t> ids = {4, 5, 3, 2, 0, 1};
  const std::vector<std::int32_t> types = {6, 6, 5, 5, 3, 3};
  for (std::size_t k = 0; k < ids.size(); ++k) {
    EXPECT_EQ(graph.vertices[k].id, ids[k]);
    EXPECT_EQ(graph.vertices[k].type, types[k]) << k;
  }
  EXPECT_FLOAT_EQ(static_cast<float>(graph.vertices[5].x), 5e-05f);
  // The fourth number is a diameter: 1E+06 is stored as the radius 500000.
  EXPECT_FLOAT_EQ(graph.vertices[5].radius, 5e5f);
  ASSERT_EQ(graph.edges.size(), 3u);
  // The edge from 1 to 2 comes from the connect line, the other two from neighbours inside a
  // section. Point 3 has none, as its connect line names section 5, which neither file has.
  const std::vector<std::pair<std::int64_t, std::int64_t>> edges = {{4, 5}, {1, 2}, {0, 1}};
  for (std::size_t k = 0; k < edges.size(); ++k)
    EXPECT_EQ(std::make_pair(graph.edges[k].idParent, graph.edges[k].idChild), edges[k]) << k;
  EXPECT_EQ(graph.rootIDs, std::vector<std::int64_t>{42});
  // Keyed by point id, with the section number of the point's own file as the value. Numbers can
  // repeat between files: points 0 and 3 are both in section 0.
  EXPECT_EQ(reader.GetSectionMapping(),
            (std::map<std::int64_t, std::int32_t>{{0, 0}, {1, 0}, {2, 1}, {3, 0}, {4, 2}, {5, 2}}));

  // A parent section without points gives its child's first point no edge.
  const fs::path c = write("c.hoc", "sections[0] {\n}\nconnect sections[1](0), sections[0](1)\n"
                                    "sections[1] {\n\tpt3dadd(1, 1, 1, 2)\n\tpt3dadd(2, 1, 1, 2)\n}\n");
  // A second Read on the same reader replaces the earlier vertices and edges, and numbering starts
  // at 0 again.
  ASSERT_TRUE(reader.Read({c}));
  ASSERT_EQ(graph.vertices.size(), 2u);
  ASSERT_EQ(graph.edges.size(), 1u);
  EXPECT_EQ(std::make_pair(graph.edges[0].idParent, graph.edges[0].idChild),
            std::make_pair(std::int64_t{0}, std::int64_t{1}));
}

std::string Hex(const std::string& bytes) {
  static const char* const digits = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    // The cast comes first because char may be signed: a byte such as e9 would otherwise be
    // negative and index before the digits.
    hex += digits[static_cast<unsigned char>(c) >> 4];
    hex += digits[static_cast<unsigned char>(c) & 15];
  }
  return hex;
}

// Cells of a writer of our own that shares nothing with the engine's
// (scripts/hoc_cells.py: shuffled section numbers, "\n" line ends,
// Python's float texts), each proved valid by nrniv first: the graph read
// holds NEURON's sections, a child's first point linked to its parent's
// last, and the section mapping gives each point its block.
TEST_F(HOCTest, TheReaderGivesNeuronsSectionsOfCellsOfAnotherWriter) {
  const std::string command = std::string(VOXMIRA_PYTHON) + " " +
                              TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/hoc_cells.py") + " " +
                              TestSupport::ShellQuote(m_temp.Path().string()) + " 12 5";
  std::string echoed;
  ASSERT_EQ(TestSupport::RunCommand(command, &echoed), 0) << command << "\n" << echoed.substr(0, 2000);
  struct Section {
    int parent = -1;
    std::string list;
    // x, y, z and the diameter, as NEURON holds them; the graph stores radii, hence the factor 2
    // in the comparison.
    std::vector<std::array<double, 4>> points;
  };
  std::map<std::string, std::map<int, Section>> cells;
  {
    // A file line opens a cell, a section line gives index, parent, list name and point count, and
    // any other line is a point of the section opened last.
    std::istringstream view(TestSupport::ReadFileBytes(Path("neuron.txt")));
    std::map<int, Section>* cell = nullptr;
    Section* section = nullptr;
    for (std::string line; std::getline(view, line);) {
      std::istringstream words(line);
      std::string first;
      words >> first;
      if (first == "file") {
        std::string path;
        words >> path;
        // Pointers to elements of a std::map stay valid when more are inserted, so cell and
        // section can be kept across lines.
        cell = &cells[path];
      } else if (first == "section") {
        int index = 0;
        std::size_t count = 0;
        ASSERT_NE(cell, nullptr);
        words >> index;
        section = &(*cell)[index];
        words >> section->parent >> section->list >> count;
      } else {
        ASSERT_NE(section, nullptr);
        // The line's first word has already been taken from the stream, so it is the x value and
        // only three numbers are left to read.
        std::array<double, 4> point{std::stod(first), 0, 0, 0};
        words >> point[1] >> point[2] >> point[3];
        section->points.push_back(point);
      }
    }
  }
  ASSERT_EQ(cells.size(), 12u);
  const std::map<std::string, std::int32_t> typeOf = {
      {"Soma", 1}, {"Axon", 2}, {"Basal_Dendrite", 3}, {"Apical_Dendrite", 4}};
  // The tolerance is relative for values above 1 and absolute below: at 2000 a difference of 0.002
  // passes, at 0.01 one of 0.000001.
  const auto close = [](double a, double b) { return std::abs(a - b) <= 1e-6 * std::max(1.0, std::abs(b)); };
  for (const auto& [path, sections] : cells) {
    SCOPED_TRACE(path);
    SWCP::Graph graph;
    HOCReader reader(graph);
    ASSERT_TRUE(reader.Read({fs::path(path)}));
    std::map<int, std::vector<const SWCP::Vertex*>> ours;
    for (const SWCP::Vertex& v : graph.vertices) ours[reader.GetSectionMapping().at(v.id)].push_back(&v);
    for (auto& [block, points] : ours) {
      // The graph lists sections in reverse reading order. Ids follow the reading order, so
      // sorting by them restores the order of points along the section.
      std::sort(points.begin(), points.end(), [](const auto* a, const auto* b) { return a->id < b->id; });
    }
    ASSERT_EQ(ours.size(), sections.size());
    std::set<std::pair<std::int64_t, std::int64_t>> expectedEdges;
    for (const auto& [index, section] : sections) {
      SCOPED_TRACE("sections[" + std::to_string(index) + "]");
      // Checked before at() is used, so a missing section is reported as a failed assertion under
      // its own trace and not as an exception.
      ASSERT_EQ(ours.count(index), 1u);
      const std::vector<const SWCP::Vertex*>& points = ours.at(index);
      ASSERT_EQ(points.size(), section.points.size());
      for (std::size_t k = 0; k < points.size(); ++k) {
        const SWCP::Vertex& v = *points[k];
        const std::array<double, 4>& p = section.points[k];
        EXPECT_TRUE(close(v.x, p[0]) && close(v.y, p[1]) && close(v.z, p[2]) &&
                    close(2.0 * static_cast<double>(v.radius), p[3]))
            << k << ": " << v.x << " " << v.y << " " << v.z << " " << v.radius;
        EXPECT_EQ(v.type, typeOf.at(section.list)) << k;
        if (k > 0) expectedEdges.emplace(points[k - 1]->id, v.id);
      }
      // Sections are visited by number and a parent may have a higher number than its child. This
      // works because the map of points was completed before the loop.
      if (section.parent >= 0) expectedEdges.emplace(ours.at(section.parent).back()->id, points.front()->id);
    }
    std::set<std::pair<std::int64_t, std::int64_t>> edges;
    for (const SWCP::Edge& e : graph.edges) edges.emplace(e.idParent, e.idChild);
    EXPECT_EQ(edges, expectedEdges);
    // The sets hide repeats, so the plain count is compared too: an edge stored twice would fail
    // here.
    EXPECT_EQ(graph.edges.size(), expectedEdges.size());
  }
}

// The hand-made line matchers against Python's re and against std::regex
// (on lines short enough for it) over lines built from the patterns' own
// pieces.
TEST_F(HOCTest, LinePatternsMatchAsTheRegularExpressions) {
  // The zero byte is built with a count because the literal "\0" would convert to an empty string.
  // It and the byte e9 test that lines are handled as raw bytes.
  const std::vector<std::string> pieces = {
      "connect", "sections[", "]", "(", ")", ",", " ", "\t", "\r", "\v", "\f", ".", "append", "Basal", "_3", "x",
      "7", "12", "0", "-", "+", "e", "E", "1.5", "-2e-05", ".append()", "{", "}", "pt3dadd(", " // SWC ID = ", "\xe9",
      std::string(1, '\0'), "](", "),", "9]"};
  std::mt19937_64 random(3);
  // These pin cases that random lines would rarely hit. In abXappend the name is ab, as some
  // character must stand between name and append. In xappend nothing is left for that character,
  // and 3append has no valid name start.
  std::vector<std::string> lines = {"Apical Dendrite.append()",
                                    "connect sections[1](0), sections[0](1)",
                                    "sections[7]{",
                                    "sections[7] {",
                                    "\tpt3dadd(1e-05, 1.23457e+06, -1, 2) // SWC ID = 3",
                                    "ab\rappend",
                                    "a.append",
                                    "3append",
                                    "xappend",
                                    "abXappend",
                                    "_.append"};
  for (int n = 0; n < 4000; ++n) {
    std::string line;
    const int count = 1 + static_cast<int>(random() % 14);
    for (int k = 0; k < count; ++k) line += pieces[random() % pieces.size()];
    lines.push_back(line);
  }
  // The dot is not escaped, so it stands for any character except a line end. The hand-made
  // matcher has to follow this, not the stricter reading with a literal dot.
  const std::regex membership("([A-Za-z_][A-Za-z0-9_]*).append");
  // Only the second section number is captured, which is the parent; the child's own number comes
  // from its header line.
  const std::regex connect(R"(connect\ssections\[[0-9]+\]\([0-9]+\),\ssections\[([0-9]+)\]\([0-9]+\))");
  const std::regex header(R"(sections\[([0-9]+)\]\s)");
  // Any run of number characters is accepted, so a lone dash or 1e99 still matches as a field.
  // Rejecting those is left to the conversion, which gives the messages tested in the damaged
  // files.
  const std::regex point(R"(([-+0-9.eE]+),\s([-+0-9.eE]+),\s([-+0-9.eE]+),\s([-+0-9.eE]+))");
  std::string listing, ours;
  for (const std::string& line : lines) {
    listing += Hex(line) + "\n";
    std::string capture;
    std::array<std::string, 4> values;
    std::smatch m;
    std::string fields[4];
    // A dash marks no match. It cannot be confused with a capture, which is written as hex digits.
    fields[0] = HOCPatterns::Membership(line, capture) ? Hex(capture) : "-";
    EXPECT_EQ(std::regex_search(line, m, membership) ? Hex(m[1].str()) : "-", fields[0]) << Hex(line);
    fields[1] = HOCPatterns::Connect(line, capture) ? Hex(capture) : "-";
    EXPECT_EQ(std::regex_search(line, m, connect) ? Hex(m[1].str()) : "-", fields[1]) << Hex(line);
    fields[2] = HOCPatterns::Header(line, capture) ? Hex(capture) : "-";
    EXPECT_EQ(std::regex_search(line, m, header) ? Hex(m[1].str()) : "-", fields[2]) << Hex(line);
    fields[3] = "-";
    if (HOCPatterns::Point(line, values))
      fields[3] = Hex(values[0]) + "," + Hex(values[1]) + "," + Hex(values[2]) + "," + Hex(values[3]);
    const std::string expected = std::regex_search(line, m, point)
                                     ? Hex(m[1].str()) + "," + Hex(m[2].str()) + "," + Hex(m[3].str()) + "," +
                                           Hex(m[4].str())
                                     : "-";
    EXPECT_EQ(expected, fields[3]) << Hex(line);
    ours += fields[0] + "\t" + fields[1] + "\t" + fields[2] + "\t" + fields[3] + "\n";
  }
  // Hex keeps each line whole in the listing, even where it holds carriage returns or zero bytes.
  TestSupport::WriteFileBytes(Path("lines.txt"), listing);
  const std::string python =
      TestSupport::OracleOutput(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/hoc_patterns_oracle.py",
                                TestSupport::ShellQuote(Path("lines.txt").string()));
  EXPECT_EQ(python, ours);
}

TEST_F(HOCTest, DamagedFilesAreNamedAndChangeNothing) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  // 2 MiB, twice the longest line the reader takes.
  const std::string longLine(std::size_t{1} << 21, '1');
  const std::vector<Case> cases = {
      {"dash", "sections[0] {\n\tpt3dadd(-, 1, 2, 3)\n}\n", "line 2: '-' is not a number"},
      {"dot", "\n\nsections[0] {\n\tpt3dadd(1, ., 2, 3)\n}\n", "line 4: '.' is not a number"},
      {"huge", "sections[0] {\n\tpt3dadd(1, 2, 1e99, 3)\n}\n", "line 2: '1e99' is out of the range of a float"},
      {"section number", "sections[99999999999] {\n}\n", "line 1: section number '99999999999' is out of range"},
      {"long line", "sections[0] {\n" + longLine + "\n}\n", "line 2 is longer than 1 MiB"},
      // The longest line taken: matched without running out of stack.
      {"a line of 1 MiB", "\nsections[0] {\n" + std::string((std::size_t{1} << 20) - 9, '1') + ", 2, 3, 4\n}\n",
       "line 3: '" + std::string(40, '1') + "...' is out of the range of a float"},
      {"a name of 1 MiB", std::string((std::size_t{1} << 20) - 7, 'x') + ".append\nsections[0] {\n}\n" +
       "connect sections[1](0), sections[" + std::string((std::size_t{1} << 20) - 40, '7') + "](1)\n",
       "line 4: section number '" + std::string(40, '7') + "...' is out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = Path(std::string(c.name) + ".hoc");
    TestSupport::WriteFileBytes(file, c.text);
    // The graph starts with content of its own, so that both clearing it and adding the sections
    // read before the bad line would show.
    SWCP::Graph graph = MakeGraph({1, 2}, {{1, 2}});
    HOCReader reader(graph);
    TestSupport::LogCapture log;
    EXPECT_FALSE(reader.Read({file}));
    EXPECT_EQ(log.Count("E: The HOC file " + file.string() + " " + c.message), 1u) << log.Text();
    EXPECT_EQ(graph.vertices.size(), 2u);
    EXPECT_EQ(graph.edges.size(), 1u);
  }
  SWCP::Graph graph = MakeGraph({1, 2}, {{1, 2}});
  HOCReader reader(graph);
  TestSupport::LogCapture log;
  EXPECT_FALSE(reader.Read({Path("missing.hoc")}));
  EXPECT_EQ(log.Count("E: The HOC file " + Path("missing.hoc").string() + " cannot be opened"), 1u) << log.Text();
  EXPECT_EQ(graph.vertices.size(), 2u);
}

TEST_F(HOCTest, MalformedTypeNamesFailExportAndImport) {
  SWCManager manager;
  SWCManagerProbe probe(manager);
  probe.Load(MakeGraph({1, 2}, {{1, 2}}));
  // Entries are counted from 1 and an empty one is an error. A trailing semicolon therefore makes
  // an empty second entry, and an empty setting fails as entry 1.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1:Soma;", "swcTypes entry 2 ('') has no number"},
      {"", "swcTypes entry 1 ('') has no number"},
      {";;", "swcTypes entry 1 ('') has no number"},
      {"a:b", "swcTypes entry 1 ('a') has no number"},
      {"99999999999:x", "swcTypes entry 1 ('99999999999') has a number outside the 32-bit range"},
      {":name", "swcTypes entry 1 ('') has no number"},
  };
  for (const auto& [value, message] : cases) {
    SCOPED_TRACE(value);
    ConfigManager::m_variables.SetString("swcTypes", value);
    const fs::path file = Path("t.hoc");
    TestSupport::LogCapture log;
    EXPECT_FALSE(manager.DumpHOC(file, m_frame, "p"));
    EXPECT_EQ(log.Count(message), 1u) << log.Text();
    EXPECT_EQ(log.Count(file.string()), 1u) << log.Text();
    // The names must be checked before the file is opened, otherwise a failed export would leave
    // an empty file behind.
    EXPECT_FALSE(fs::exists(file));
    SWCP::Graph graph;
    // The reader parses the setting in its constructor, which throws; the export instead logs the
    // same message and returns false.
    try {
      HOCReader reader(graph);
      ADD_FAILURE() << "the reader was made";
    } catch (const std::exception& error) {
      EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
    }
  }
  // Valid names again, so that the next export gets as far as opening the file and fails for the
  // missing directory, which it does not create.
  ConfigManager::m_variables.SetString("swcTypes", k_shippedTypes);
  TestSupport::LogCapture log;
  EXPECT_FALSE(manager.DumpHOC(Path("missing/t.hoc"), m_frame, "p"));
  EXPECT_EQ(log.Count("E: The HOC file " + Path("missing/t.hoc").string() + " cannot be opened"), 1u) << log.Text();
}

}  // namespace
