// Reading SWC text: the rules as a table of small texts, random texts read
// against Python's own tokenizer (scripts/swc_oracle.py), the stream and
// file reads, and input that is large, extreme or damaged.
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/swcmanager/swcparser.h"
#include "support/testfiles.h"
#include "swcgraphtext.h"

namespace {

using SWCTest::GraphText;

// Feeds SWC text to Parser and compares the resulting graph, put into one line by GraphText, and
// the collected messages with what is expected. Most checks are small texts in a table; random
// texts and a real cell are judged by Python scripts that are run as commands. Reads are expected
// to replace a graph's contents, even when they fail halfway, while a file that cannot be opened
// leaves it alone. To make both visible, some tests start from this filled graph, whose id 99 and
// comment "old" occur in no expected result.
SWCP::Graph GraphWithData() {
  SWCP::Graph graph;
  graph.rootIDs = {99};
  graph.vertices.emplace_back(99, 3, 1.0, 2.0, 3.0, 4.0f);
  graph.edges.emplace_back(98, 99);
  graph.meta = {"old"};
  return graph;
}

// In this notation "roots" lists the ids whose parent is -1, "v" gives id, type, x, y, z and
// radius of each vertex, "e" gives parent>child, and "m" gives the comments in quotes.
constexpr const char* k_twoRows = "roots 1 | v 1 1 0 0 0 1 ; 2 3 1.5 2.5 3.5 0.25 ; | e 1>2 | m";
constexpr const char* k_oneRoot = "roots 1 | v 1 1 0 0 0 1 ; | e | m";
// This text and the two below follow "Error at line: N" and are compared character by character,
// so they must change together with the parser's wording.
constexpr const char* k_radius = ", wrong radius. You need to specify a radius as a float value.\n";
constexpr const char* k_parent =
    ", wrong parent. You need to specify an id of a perent, or -1 if there is no parent.\n";
constexpr const char* k_coordinates = ", wrong coordinates. You need to specify coordinates as three double values.\n";

// `graph` is the expected GraphText after the read, on failure too, and `errors` is the complete
// message text, empty when `ok` is true.
struct TextCase {
  const char* name;
  std::string text;
  bool ok;
  std::string graph;
  std::string errors;
};

std::string Err(int line, const std::string& rest) { return "Error at line: " + std::to_string(line) + rest; }
// Symbol(3, 'q') gives "Error at line: 3, unexpected symbol:q" and a line end.
std::string Symbol(int line, char c) { return Err(line, std::string(", unexpected symbol:") + c + "\n"); }

// A missing number usually gives two messages, one for the number and one for the symbol at which
// reading stopped: "1 1 0 y" reports the coordinates and then y. When the text simply ends, as in
// "1 1 0 0 0", no symbol is left and the first message stands alone.
TEST(SWCParser, TextCases) {
  // Some values worked out: 0x1A is 26 and 010 is octal 8; the type 4294967298 is 2^32 + 2, so its
  // low 32 bits are 2; a parent of -2 makes an edge from -2 and no root. A row is seven numbers
  // wherever the line ends fall, so it may span lines and two rows may share one.
  const TextCase cases[] = {
      // line ends
      {"LF", "1 1 0 0 0 1 -1\n2 3 1.5 2.5 3.5 0.25 1\n", true, k_twoRows, ""},
      {"CRLF", "1 1 0 0 0 1 -1\r\n2 3 1.5 2.5 3.5 0.25 1\r\n", true, k_twoRows, ""},
      {"CR", "1 1 0 0 0 1 -1\r2 3 1.5 2.5 3.5 0.25 1\r", true, k_twoRows, ""},
      {"no final line end", "1 1 0 0 0 1 -1\n2 3 1.5 2.5 3.5 0.25 1", true, k_twoRows, ""},
      {"blank lines and blanks", "\n \t\n\r\n  1 1 0 0 0 1 -1 \t\n\r", true, k_oneRoot, ""},
      {"line counted over CRLF", "# a\r\n1 1 0 0 0 1 -1\r\nq", false, "roots 1 | v 1 1 0 0 0 1 ; | e | m ' a'",
       Symbol(3, 'q')},
      {"line counted over CR", "# a\r1 1 0 0 0 1 -1\rq", false, "roots 1 | v 1 1 0 0 0 1 ; | e | m ' a'",
       Symbol(3, 'q')},
      {"line counted over LF", "# a\n1 1 0 0 0 1 -1\nq", false, "roots 1 | v 1 1 0 0 0 1 ; | e | m ' a'",
       Symbol(3, 'q')},
      {"row split across lines", "1 1\n0 0\r\n0\r1 -1\n", true, k_oneRoot, ""},
      // number forms
      {"hexadecimal and octal", "0x1A 1 0 0 0 1 -1\n010 1 0 0 0 1 0x1A\n", true,
       "roots 26 | v 26 1 0 0 0 1 ; 8 1 0 0 0 1 ; | e 26>8 | m", ""},
      {"exponents and bare points", "1 1 1e2 -2.5E-1 .5 7. -1", true, "roots 1 | v 1 1 100 -0.25 0.5 7 ; | e | m", ""},
      {"only -1 is a root", "5 1 0 0 0 1 -2", true, "roots | v 5 1 0 0 0 1 ; | e -2>5 | m", ""},
      {"radius to the nearest float", "1 1 0 0 0 0.1 -1", true,
       "roots 1 | v 1 1 0 0 0 0.10000000149011612 ; | e | m", ""},
      {"type keeps its low 32 bits", "1 4294967298 0 0 0 1 -1", true, "roots 1 | v 1 2 0 0 0 1 ; | e | m", ""},
      // comments
      {"empty comment", "#", true, "roots | v | e | m ''", ""},
      {"comment keeps its blanks", "# soma\n#\tx \n", true, "roots | v | e | m ' soma' '\tx '", ""},
      {"comment behind a row", "1 1 0 0 0 1 -1 # soma", true, "roots 1 | v 1 1 0 0 0 1 ; | e | m ' soma'", ""},
      {"second row on the line", "1 1 0 0 0 1 -1 2 3 1.5 2.5 3.5 0.25 1 #x\r\n", true,
       "roots 1 | v 1 1 0 0 0 1 ; 2 3 1.5 2.5 3.5 0.25 ; | e 1>2 | m 'x'", ""},
      // failures
      {"symbol behind a row", "1 1 0 0 0 1 -1 x", false, k_oneRoot, Symbol(1, 'x')},
      {"radius missing", "1 1 0 0 0 abc -1", false, "roots | v | e | m", Err(1, k_radius) + Symbol(1, 'a')},
      {"ends after five numbers", "1 1 0 0 0", false, "roots | v | e | m", Err(1, k_radius)},
      {"parent missing at the end", "1 1 0 0 0 1", false, "roots | v | e | m", Err(1, k_parent)},
      {"coordinates missing", "1 1 0 y", false, "roots | v | e | m", Err(1, k_coordinates) + Symbol(1, 'y')},
      {"rows before a failure stay", "1 1 0 0 0 1 -1\n2 1 0 0 0 1 q\n", false, k_oneRoot,
       Err(2, k_parent) + Symbol(2, 'q')},
      {"symbol at a row start", "q", false, "roots | v | e | m", Symbol(1, 'q')},
      // the missing number's blanks are not passed: the cursor stays on the
      // line end behind the last number read
      {"failure before a line end", "1 1 0 0\n\nq", false, "roots | v | e | m",
       Err(1, k_coordinates) + Symbol(1, '\n')},
      // empty
      {"empty text", "", true, "roots | v | e | m", ""},
  };
  for (const TextCase& c : cases) {
    Parser parser;
    // Starting from a filled graph shows that old contents are gone after a failure and after an
    // empty text as well.
    SWCP::Graph graph = GraphWithData();
    EXPECT_EQ(parser.ReadSWC(c.text.c_str(), graph), c.ok) << c.name;
    EXPECT_EQ(GraphText(graph), c.graph) << c.name;
    EXPECT_EQ(parser.GetErrorMessage(), c.errors) << c.name;
    for (const SWCP::Vertex& v : graph.vertices) EXPECT_FALSE(v.visited) << c.name;
  }
}

// Only the start of the message and two words in it are fixed, so its wording may otherwise
// change. The known symbol message is cut off the end first, and the rest is the type message.
TEST(SWCParser, TypeMessageAsksForAnInteger) {
  Parser parser;
  SWCP::Graph graph;
  EXPECT_FALSE(parser.ReadSWC("1 x", graph));
  const std::string errors = parser.GetErrorMessage();
  const std::string symbol = Symbol(1, 'x');
  // The sizes are unsigned, so without this stop the subtraction below would wrap around for a
  // shorter text.
  ASSERT_GT(errors.size(), symbol.size());
  EXPECT_EQ(errors.substr(errors.size() - symbol.size()), symbol);
  const std::string own = errors.substr(0, errors.size() - symbol.size());
  // Searching backwards from position 0 can match only at the start, which makes this a test for a
  // prefix.
  EXPECT_EQ(own.rfind("Error at line: 1, ", 0), 0u) << own;
  EXPECT_NE(own.find("type"), std::string::npos) << own;
  EXPECT_NE(own.find("integer"), std::string::npos) << own;
  EXPECT_EQ(own.back(), '\n');
}

TEST(SWCParser, MessagesAccumulateOverReads) {
  Parser parser;
  SWCP::Graph graph;
  EXPECT_FALSE(parser.ReadSWC("1 1 0 0 0 1 -1 x", graph));
  EXPECT_TRUE(parser.ReadSWC("1 1 0 0 0 1 -1", graph));
  EXPECT_FALSE(parser.ReadSWC("\n\nz", graph));
  EXPECT_EQ(parser.GetErrorMessage(), Symbol(1, 'x') + Symbol(3, 'z'));
}

// Builds the command line and does not run it; the caller passes it to RunCommand.
std::string RunOracle(const std::string& arguments) {
  return std::string(VOXMIRA_PYTHON) + " " +
         TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/swc_oracle.py") + " " + arguments;
}

// What the oracle's expect file says, checked against the parsed graph.
std::string CompareWithExpect(const SWCP::Graph& graph, const std::string& expectPath) {
  std::ifstream lines(expectPath);
  std::string line;
  // One position for each kind of entry. Entries of a kind must come in the graph's order, but the
  // kinds may be mixed freely in the file.
  std::size_t v = 0, r = 0, e = 0, m = 0;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "v") {
      long long id = 0, type = 0;
      std::string x, y, z, radius;
      words >> id >> type >> x >> y >> z >> radius;
      if (v >= graph.vertices.size()) return "vertex " + std::to_string(v) + " missing";
      const SWCP::Vertex& got = graph.vertices[v++];
      // The numbers are kept as words and converted by strtod, then compared without tolerance.
      // The radius is a float and is widened for this, which changes no value.
      if (got.id != id || got.type != type || got.x != std::strtod(x.c_str(), nullptr) ||
          got.y != std::strtod(y.c_str(), nullptr) || got.z != std::strtod(z.c_str(), nullptr) ||
          static_cast<double>(got.radius) != std::strtod(radius.c_str(), nullptr)) {
        return "vertex " + std::to_string(v - 1) + " differs: " + line;
      }
    } else if (kind == "r") {
      long long id = 0;
      words >> id;
      if (r >= graph.rootIDs.size() || graph.rootIDs[r++] != id) return "root differs: " + line;
    } else if (kind == "e") {
      long long parent = 0, child = 0;
      words >> parent >> child;
      if (e >= graph.edges.size()) return "edge missing: " + line;
      const SWCP::Edge& got = graph.edges[e++];
      if (got.idParent != parent || got.idChild != child) return "edge differs: " + line;
    } else if (kind == "m") {
      std::string hex;
      words >> hex;
      // Comments come as hexadecimal, so blanks inside them survive reading word by word. An empty
      // comment is written as "-", because an empty word could not be read back.
      const std::string text = hex == "-" ? "" : TestSupport::HexToBytes(hex);
      if (m >= graph.meta.size() || graph.meta[m++] != text) return "meta differs: " + line;
    }
  }
  // The loop finds missing or different entries; this finds surplus ones, which no line of the
  // file asked for.
  if (v != graph.vertices.size() || r != graph.rootIDs.size() || e != graph.edges.size() || m != graph.meta.size()) {
    return "the graph holds more than expected";
  }
  return "";
}

TEST(SWCParser, RandomTextsReadAsPythonReadsThem) {
  TestSupport::TempDir dir;
  constexpr int k_texts = 300;
  ASSERT_EQ(TestSupport::RunCommand(RunOracle("texts 158 " + std::to_string(k_texts) + " " +
                                              TestSupport::ShellQuote(dir.Path().string()))),
            0);
  for (int i = 0; i < k_texts; ++i) {
    const std::string base = (dir / std::to_string(i)).string();
    // A missing file would give CompareWithExpect no lines at all, and an empty graph would then
    // pass.
    ASSERT_TRUE(std::filesystem::exists(base + ".expect")) << base;
    const std::string text = TestSupport::ReadFileBytes(base + ".swc");
    Parser parser;
    SWCP::Graph graph;
    EXPECT_TRUE(parser.ReadSWC(text.c_str(), graph)) << base << ": " << parser.GetErrorMessage();
    EXPECT_EQ(CompareWithExpect(graph, base + ".expect"), "") << base;
    SWCP::Graph fromFile;
    // The same bytes read from the file must give the same graph as the text did.
    EXPECT_TRUE(parser.ReadSWCFromFile((base + ".swc").c_str(), fromFile)) << base;
    EXPECT_EQ(GraphText(fromFile), GraphText(graph)) << base;
  }
}

// Rows, then a comment that pads the text to exactly `size` bytes.
std::string TextOfSize(std::size_t size) {
  std::string text;
  // The margin of 40 covers the longest row that occurs here: with five-digit ids, such as "28000
  // 2 14000.000000 1e-3 -7 0.25 27999", a row takes 40 bytes with its line end, so the text stays
  // below `size`. Longer ids would need a wider margin.
  for (int id = 1; text.size() + 40 < size; ++id) {
    text += std::to_string(id) + " 2 " + std::to_string(id * 0.5) + " 1e-3 -7 0.25 " + std::to_string(id - 1) + "\n";
  }
  // The # takes one byte itself, hence the - 1. For size 0 neither rows nor padding are added.
  if (text.size() < size) text += "#" + std::string(size - text.size() - 1, 'p');
  return text;
}

TEST(SWCParser, StreamReadEqualsTextRead) {
  // Sizes on both sides of 4096 let a text end just before, at and just after such a boundary,
  // where reading in chunks of that size could lose or repeat a byte.
  for (std::size_t size : {0u, 4095u, 4096u, 4097u, 1000000u}) {
    const std::string text = TextOfSize(size);
    ASSERT_EQ(text.size(), size);
    Parser fromText, fromStream;
    // One graph starts empty and the other filled, so equal results also show that the stream read
    // discards old contents.
    SWCP::Graph a, b = GraphWithData();
    const bool okText = fromText.ReadSWC(text.c_str(), a);
    std::istringstream in(text);
    const bool okStream = fromStream.ReadSWC(in, b);
    EXPECT_TRUE(okText) << size;
    EXPECT_EQ(okStream, okText) << size;
    EXPECT_EQ(GraphText(b), GraphText(a)) << size;
    EXPECT_EQ(fromStream.GetErrorMessage(), fromText.GetErrorMessage()) << size;
  }
}

TEST(SWCParser, FileThatCannotBeReadLeavesTheGraph) {
  TestSupport::TempDir dir;
  const std::string fifo = (dir / "pipe.swc").string();
  // Opening a pipe for reading normally waits until someone opens it for writing, and nobody does
  // here. The read has to refuse it without waiting, or the test would hang.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string paths[] = {(dir / "missing.swc").string(), dir.Path().string(), fifo};
  for (const std::string& path : paths) {
    Parser parser;
    SWCP::Graph graph = GraphWithData();
    EXPECT_FALSE(parser.ReadSWCFromFile(path.c_str(), graph)) << path;
    // Unlike a parse error, which keeps the rows read so far, a failed open must not touch the
    // graph.
    EXPECT_EQ(GraphText(graph), GraphText(GraphWithData())) << path;
    EXPECT_EQ(parser.GetErrorMessage(), "Error: Can not open file: " + path + "\n") << path;
  }
}

TEST(SWCParser, NulInsideStreamOrFileDataIsAnError) {
  const std::string data = std::string("1 1 0 0 0 1 -1\n2 1 0 0 0 1 1 ", 30) + std::string(1, '\0') +
                           "\n3 1 0 0 0 1 2\n";
  // Both rows before the NUL are complete and stay, while row 3 behind it is not read.
  const std::string before = "roots 1 | v 1 1 0 0 0 1 ; 2 1 0 0 0 1 ; | e 1>2 | m";
  const std::string message = "Error at line: 2, unexpected NUL byte\n";
  TestSupport::TempDir dir;
  const std::string path = (dir / "nul.swc").string();
  TestSupport::WriteFileBytes(path, data);
  {
    Parser parser;
    SWCP::Graph graph;
    EXPECT_FALSE(parser.ReadSWCFromFile(path.c_str(), graph));
    EXPECT_EQ(GraphText(graph), before);
    EXPECT_EQ(parser.GetErrorMessage(), message);
  }
  {
    Parser parser;
    SWCP::Graph graph;
    std::istringstream in(data);
    EXPECT_FALSE(parser.ReadSWC(in, graph));
    EXPECT_EQ(GraphText(graph), before);
    EXPECT_EQ(parser.GetErrorMessage(), message);
  }
  {
    // A NUL inside a row cuts the row short and is named after its message.
    Parser parser;
    SWCP::Graph graph;
    // The length is given because a string built from the literal alone would end at the NUL.
    // Three numbers are read before it, so the coordinates are the first thing missing.
    std::istringstream in(std::string("1 1 0\0 0 0 1 -1\n", 16));
    EXPECT_FALSE(parser.ReadSWC(in, graph));
    EXPECT_EQ(parser.GetErrorMessage(), Err(1, k_coordinates) + "Error at line: 1, unexpected NUL byte\n");
  }
  {
    // The text overload keeps its C-string meaning.
    Parser parser;
    SWCP::Graph graph;
    // The C string ends at the first NUL, behind the complete second row, so here the same data
    // reads without an error.
    EXPECT_TRUE(parser.ReadSWC(data.c_str(), graph));
    EXPECT_EQ(GraphText(graph), before);
    EXPECT_EQ(parser.GetErrorMessage(), "");
  }
}

TEST(SWCParser, ExtremeNumbers) {
  Parser parser;
  SWCP::Graph graph;
  // Integers outside 64 bits stop at the nearest limit: 9223372036854775808 is one above the
  // maximum and becomes the maximum. 1e999 is too large for a double and 1e300 for a float, so
  // both become infinite. None of this counts as a failure.
  ASSERT_TRUE(parser.ReadSWC("9223372036854775808 1 inf -inf nan 1 -9223372036854775809\n"
                             "-9223372036854775807 1 0 0 0 nan 99999999999999999999\n"
                             "2 1 1e999 0 0 1e300 -1\n",
                             graph))
      << parser.GetErrorMessage();
  ASSERT_EQ(graph.vertices.size(), 3u);
  const SWCP::Vertex& a = graph.vertices[0];
  EXPECT_EQ(a.id, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(a.x, std::numeric_limits<double>::infinity());
  EXPECT_EQ(a.y, -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(a.z));
  EXPECT_TRUE(std::isnan(graph.vertices[1].radius));
  EXPECT_EQ(graph.vertices[2].x, std::numeric_limits<double>::infinity());
  EXPECT_EQ(graph.vertices[2].radius, std::numeric_limits<float>::infinity());
  // The third row has the parent -1 and is a root, so three rows give two edges.
  ASSERT_EQ(graph.edges.size(), 2u);
  EXPECT_EQ(graph.edges[0].idParent, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(graph.edges[1].idParent, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(graph.edges[1].idChild, -9223372036854775807LL);
}

TEST(SWCParser, LargeTexts) {
  // Ten megabytes of rows on one line.
  const std::string row = "7 1 0.5 1.5 2.5 0.125 -1 ";
  std::string line;
  while (line.size() < 10'000'000) line += row;
  Parser parser;
  SWCP::Graph graph;
  EXPECT_TRUE(parser.ReadSWC(line.c_str(), graph)) << parser.GetErrorMessage();
  // The line is built from whole rows, so the division leaves no remainder.
  EXPECT_EQ(graph.vertices.size(), line.size() / row.size());
  EXPECT_EQ(graph.rootIDs.size(), graph.vertices.size());
  // A million comment lines, then a failure counted on the line after them.
  std::string comments;
  for (int i = 0; i < 1'000'000; ++i) comments += "# c\n";
  comments += "?";
  // The parser and the graph are used again: the million comments must replace the rows, and the
  // message stands alone because the first read added none.
  EXPECT_FALSE(parser.ReadSWC(comments.c_str(), graph));
  EXPECT_EQ(graph.meta.size(), 1'000'000u);
  EXPECT_EQ(graph.meta.back(), " c");
  EXPECT_EQ(parser.GetErrorMessage(), "Error at line: 1000001, unexpected symbol:?\n");
}

// The traced pyramidal cell that Debian's neuron package ships, written as
// SWC text by NEURON's loader (scripts/pyramid_swc.py): every row read, and
// the skeleton as long as NEURON says its sections are.
TEST(SWCParser, RealMorphologyReadsAsNeuronTracedIt) {
  TestSupport::TempDir dir;
  const std::string script = TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/pyramid_swc.py");
  const std::string swc = (dir / "pyramid.swc").string();
  const std::string meta = (dir / "pyramid.json").string();
  const std::string dump = (dir / "parsed.txt").string();
  std::string output;
  // "write" produces both the SWC text and the measurements to check against. The redirection puts
  // the script's errors into `output`, which is shown if the command fails.
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + script + " write " +
                                        TestSupport::ShellQuote(swc) + " " + TestSupport::ShellQuote(meta) + " 2>&1",
                                    &output),
            0)
      << output;
  Parser parser;
  SWCP::Graph graph;
  ASSERT_TRUE(parser.ReadSWCFromFile(swc.c_str(), graph)) << parser.GetErrorMessage();
  EXPECT_GT(graph.vertices.size(), 2000u);
  // A single root, with id 1, means that the parser took no other row's parent for -1.
  EXPECT_EQ(graph.rootIDs, std::vector<std::int64_t>{1});
  // The dump is what the parser made of the file, not the file itself, so the script measures the
  // parsed values. The type is left out.
  std::string text;
  for (const SWCP::Vertex& v : graph.vertices) {
    text += "v " + std::to_string(v.id) + " " + SWCTest::Number(v.x) + " " + SWCTest::Number(v.y) + " " +
            SWCTest::Number(v.z) + " " + SWCTest::Number(v.radius) + "\n";
  }
  for (const SWCP::Edge& e : graph.edges) {
    text += "e " + std::to_string(e.idParent) + " " + std::to_string(e.idChild) + "\n";
  }
  TestSupport::WriteFileBytes(dump, text);
  // The script's exit status is the verdict, and its output explains a mismatch.
  EXPECT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + script + " check " +
                                        TestSupport::ShellQuote(dump) + " " + TestSupport::ShellQuote(meta) + " 2>&1",
                                    &output),
            0)
      << output;
}

}  // namespace
