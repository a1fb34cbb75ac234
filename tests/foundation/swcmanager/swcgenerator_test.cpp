// Writing SWC text: the writer's rules as cases, random networkx graphs
// against a Python port of its re-rooting (scripts/swc_oracle.py), and the
// files it writes read back by NEURON's own SWC reader.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/swcmanager/swcgenerator.h"
#include "foundation/swcmanager/swcparser.h"
#include "support/testfiles.h"

namespace {

// Every vertex gets type 3, the origin and radius 1, the same constants Rows writes, so a case
// differs only in its ids and edges. Duplicate ids stay separate vertices.
SWCP::Graph Chain(const std::vector<std::int64_t>& ids, const std::vector<SWCP::Edge>& edges) {
  SWCP::Graph graph;
  for (std::int64_t id : ids) graph.vertices.emplace_back(id, 3, 0.0, 0.0, 0.0, 1.0f);
  graph.edges = edges;
  return graph;
}

// Builds the expected text from (id, parent) pairs, with -1 as the parent of a root: {2, 1}
// becomes " 2 3 0 0 0 1 1". The space in front of each row is part of the writer's format.
std::string Rows(const std::vector<std::pair<std::int64_t, std::int64_t>>& idAndParent) {
  std::string text;
  for (const auto& [id, parent] : idAndParent) {
    text += " " + std::to_string(id) + " 3 0 0 0 1 " + std::to_string(parent) + "\n";
  }
  return text;
}

TEST(SWCGenerator, WriterCases) {
  struct Case {
    const char* name;
    SWCP::Graph graph;
    std::string text;
    std::string errors;
  };
  SWCP::Graph soma;
  // The space belongs to the comment text; the writer puts only "#" before it, hence "# soma".
  soma.meta = {" soma"};
  soma.vertices.emplace_back(1, 1, 1.0, 2.0, 3.0, 0.5f);
  // In the chain case 3>2 comes second into 2 and is turned to 2>3. Vertex 3 then has 4 above it
  // as well, so 4>3 becomes 3>4 and the parents read -1, 1, 2, 3. Of the edges to unknown ids, 9>4
  // still gives 4 the parent 9, while 4>8 leaves no trace because 8 has no row.
  const Case cases[] = {
      {"comment and one root", soma, "# soma\n 1 1 1 2 3 0.5 -1\n", ""},
      {"second edge into a child is turned", Chain({1, 2, 3}, {{1, 2}, {3, 2}}), Rows({{1, -1}, {2, 1}, {3, 2}}), ""},
      {"turning reverses the chain above", Chain({1, 2, 3, 4}, {{1, 2}, {4, 3}, {3, 2}}),
       Rows({{1, -1}, {2, 1}, {3, 2}, {4, 3}}), ""},
      {"loop met while turning", Chain({1, 2, 3}, {{1, 2}, {2, 3}, {3, 2}}), Rows({{1, -1}, {2, 1}, {3, 2}}),
       "Loop detected!\n"},
      {"a cycle without a second parent is written as it is", Chain({1, 2, 3}, {{1, 2}, {2, 3}, {3, 1}}),
       Rows({{1, 3}, {2, 1}, {3, 2}}), ""},
      {"ids kept, duplicates share a parent", Chain({5, -7, 5}, {{-7, 5}}), Rows({{5, -7}, {-7, -1}, {5, -7}}), ""},
      {"edges to unknown ids", Chain({4}, {{9, 4}, {4, 8}}), Rows({{4, 9}}), ""},
      {"empty graph", SWCP::Graph{}, "", ""},
  };
  for (const Case& c : cases) {
    // A fresh generator for each case, because messages add up over the writes of one generator.
    Generator generator;
    // Write must replace what the string held; the empty graph shows it by expecting "".
    std::string text = "old content";
    EXPECT_TRUE(generator.Write(text, c.graph)) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
    // A loop is reported through the message only: Write returns true and the rows are still
    // written.
    EXPECT_EQ(generator.GetErrorMessage(), c.errors) << c.name;
  }
}

TEST(SWCGenerator, NumbersAreWrittenInFull) {
  SWCP::Graph graph;
  // The lowest values are spelled as a subtraction because the positive literal would not fit the
  // signed type. The double keeps 15 significant digits, and the float 0.1f must come out as 0.1,
  // not with the digits it gains when widened to double.
  graph.vertices.emplace_back(-9223372036854775807LL - 1, -2147483647 - 1, 0.1, -1e300, 123456789.123456789, 0.1f);
  // A flag already set on the vertex must not keep its row from being written.
  graph.vertices.back().visited = true;
  // The parent has no vertex of its own and is written all the same, at the upper 64-bit limit.
  graph.edges.emplace_back(9223372036854775807LL, -9223372036854775807LL - 1);
  Generator generator;
  std::string text;
  EXPECT_TRUE(generator.Write(text, graph));
  EXPECT_EQ(text, " -9223372036854775808 -2147483648 0.1 -1e+300 123456789.123457 0.1 9223372036854775807\n");
}

TEST(SWCGenerator, FilesAndMessages) {
  TestSupport::TempDir dir;
  SWCP::Graph graph = Chain({1, 2, 3}, {{1, 2}, {2, 3}, {3, 2}});
  Generator generator;
  const std::string path = (dir / "out.swc").string();
  // The old file is longer than the three rows, so bytes left over from it would show in the
  // comparison.
  TestSupport::WriteFileBytes(path, std::string(1000, 'x'));
  EXPECT_TRUE(generator.WriteToFile(path.c_str(), graph));
  EXPECT_EQ(TestSupport::ReadFileBytes(path), Rows({{1, -1}, {2, 1}, {3, 2}}));
  const std::string folder = dir.Path().string();
  // A folder cannot be opened for writing, which gives a failure without touching permissions.
  EXPECT_FALSE(generator.WriteToFile(folder.c_str(), graph));
  // The loop line comes from the first write and appears once: the failed write adds only its own
  // error and does not clear the earlier message.
  EXPECT_EQ(generator.GetErrorMessage(), "Loop detected!\nError: Can not open file: " + folder + "\n");
  // What is written reads back as the same rows.
  Parser parser;
  SWCP::Graph back;
  EXPECT_TRUE(parser.ReadSWCFromFile(path.c_str(), back));
  ASSERT_EQ(back.vertices.size(), 3u);
  EXPECT_EQ(back.rootIDs, std::vector<std::int64_t>{1});
}

// Only the script path is quoted here. The arguments go into the shell line as they are, so
// callers quote their own paths.
std::string Oracle(const std::string& arguments) {
  return std::string(VOXMIRA_PYTHON) + " " +
         TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/swc_oracle.py") + " " + arguments;
}

// The oracle's graph file: "v ID TYPE X Y Z R" (reals as float.hex), "e P C",
// "m HEX".
SWCP::Graph ReadGraphFile(const std::string& path) {
  SWCP::Graph graph;
  // A file that cannot be opened yields an empty graph, not an error.
  std::ifstream lines(path);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "v") {
      long long id = 0;
      int type = 0;
      // The reals are read as words and converted by strtod and strtof, which accept hexadecimal
      // floats: 0x1.8p+1 is 3 exactly.
      std::string x, y, z, r;
      words >> id >> type >> x >> y >> z >> r;
      graph.vertices.emplace_back(id, type, std::strtod(x.c_str(), nullptr), std::strtod(y.c_str(), nullptr),
                                  std::strtod(z.c_str(), nullptr), std::strtof(r.c_str(), nullptr));
    } else if (kind == "e") {
      long long parent = 0, child = 0;
      words >> parent >> child;
      graph.edges.emplace_back(parent, child);
    } else if (kind == "m") {
      std::string hex;
      words >> hex;
      // "-" stands for an empty comment, since reading by words cannot return an empty one.
      graph.meta.push_back(hex == "-" ? "" : TestSupport::HexToBytes(hex));
    }
  }
  return graph;
}

TEST(SWCGenerator, RandomGraphsAsThePythonPortWritesThem) {
  TestSupport::TempDir dir;
  constexpr int k_graphs = 400;
  ASSERT_EQ(TestSupport::RunCommand(Oracle("graphs 158 " + std::to_string(k_graphs) + " " +
                                           TestSupport::ShellQuote(dir.Path().string()))),
            0);
  int loops = 0;
  for (int i = 0; i < k_graphs; ++i) {
    const std::string base = (dir / std::to_string(i)).string();
    // Checked before use, because std::stoi below throws on empty text.
    ASSERT_TRUE(std::filesystem::exists(base + ".loops")) << base;
    const SWCP::Graph graph = ReadGraphFile(base + ".graph");
    Generator generator;
    std::string text;
    EXPECT_TRUE(generator.Write(text, graph)) << base;
    EXPECT_EQ(text, TestSupport::ReadFileBytes(base + ".expect")) << base;
    const int expected = std::stoi(TestSupport::ReadFileBytes(base + ".loops"));
    std::string messages;
    // One line is expected for each loop the port counted, so a loop reported twice fails as well.
    for (int k = 0; k < expected; ++k) messages += "Loop detected!\n";
    EXPECT_EQ(generator.GetErrorMessage(), messages) << base;
    loops += expected;
  }
  // The draw holds graphs whose re-rooting meets loops.
  EXPECT_GT(loops, 0);
}

TEST(SWCGenerator, NeuronReadsTheFilesWritten) {
  TestSupport::TempDir dir;
  constexpr int k_trees = 40;
  const std::string folder = TestSupport::ShellQuote(dir.Path().string());
  ASSERT_EQ(TestSupport::RunCommand(Oracle("trees 4711 " + std::to_string(k_trees) + " " + folder)), 0);
  for (int i = 0; i < k_trees; ++i) {
    const std::string base = (dir / std::to_string(i)).string();
    Generator generator;
    // All files must be written before the single oracle run below, which goes over the whole
    // folder.
    ASSERT_TRUE(generator.WriteToFile((base + ".swc").c_str(), ReadGraphFile(base + ".graph"))) << base;
    EXPECT_EQ(generator.GetErrorMessage(), "") << base;
  }
  std::string output;
  // Standard error is dropped, so the output shown on a failure holds only what the script prints
  // itself.
  EXPECT_EQ(TestSupport::RunCommand(Oracle("neuron " + folder + " " + std::to_string(k_trees)) + " 2>/dev/null",
                                    &output),
            0)
      << output;
}

}  // namespace
