// Damaged SWC texts through the parser, in forked children under the
// sanitizer build: cut copies and copies with one byte changed (NUL and
// high bytes included). Nothing may crash; a failed read says where; the
// rows before the damaged line stay as they were.
#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/swcmanager/swcparser.h"
#include "support/fuzzbatches.h"

namespace {

// Builds a well-formed text, parses it once as the reference and then reads 1,000 shortened and
// 2,000 altered copies through both the stream and the text overload. For a copy, the place of its
// damage gives the number of rows that must survive, and CheckRead compares those with the
// reference. The work runs in batches in child processes, which report failures and a tally of
// outcomes back to the test.
constexpr int k_cuts = 1000;
constexpr int k_flips = 2000;
// k_kinds is the number of outcomes and sizes the tally, so a new outcome belongs before it.
enum Kind { k_read, k_failed, k_kinds };

// The rows mix tabs, blanks, decimals, exponents and hexadecimal, so that damage hits different
// number forms. Row 7 reads 7, tab, "2 8.750000 -7e-2 0x7 0.5 6". Row 1 is the root, the others
// hang on the row before, and every 50th ends in a comment and CRLF.
std::string Original() {
  std::string text = "# a cell of 200 rows\n";
  for (int id = 1; id <= 200; ++id) {
    text += std::to_string(id) + (id % 7 == 0 ? "\t" : " ") + std::to_string(id % 5) + " " + std::to_string(id * 1.25) +
            " -" + std::to_string(id) + "e-2 0x" + std::to_string(id % 9) + " 0.5 " +
            std::to_string(id == 1 ? -1 : id - 1) +
            (id % 50 == 0 ? " # branch\r\n" : "\n");
  }
  return text;
}

// Rows whose whole line, line end included, lies before `offset`.
std::size_t RowsBefore(const std::string& text, std::size_t offset) {
  std::size_t rows = 0;
  std::size_t lineStart = 0;
  // The line end itself must lie before the offset, because damage to it could change how the row
  // ends. The header takes bytes 0 to 20 and row 1 ends at byte 50, so offset 50 gives 0 rows and
  // 51 gives 1.
  for (std::size_t at = text.find('\n'); at != std::string::npos && at < offset; at = text.find('\n', at + 1)) {
    if (text[lineStart] != '#') ++rows;
    lineStart = at + 1;
  }
  return rows;
}

std::string CheckRead(bool ok, const Parser& parser, const SWCP::Graph& graph, const SWCP::Graph& original,
                      std::size_t keep) {
  // An empty result means that the read passed. Success must come without messages, and a failure
  // must begin with its line.
  const std::string errors = parser.GetErrorMessage();
  if (ok && !errors.empty()) return "success with messages: " + errors;
  if (!ok && errors.rfind("Error at line: ", 0) != 0) return "failure without its line: " + errors;
  // More rows than `keep` are fine, since a damaged line can still read as numbers.
  if (graph.vertices.size() < keep) {
    return std::to_string(graph.vertices.size()) + " rows read, " + std::to_string(keep) + " lie before the damage";
  }
  for (std::size_t i = 0; i < keep; ++i) {
    const SWCP::Vertex& a = graph.vertices[i];
    const SWCP::Vertex& b = original.vertices[i];
    if (a.id != b.id || a.type != b.type || a.x != b.x || a.y != b.y || a.z != b.z || a.radius != b.radius) {
      return "row " + std::to_string(i) + " before the damage changed";
    }
  }
  return "";
}

TEST(SWCParserFuzzTest, DamagedTextsFailWhereTheyAreDamaged) {
  const std::string original = Original();
  SWCP::Graph whole;
  {
    Parser parser;
    ASSERT_TRUE(parser.ReadSWC(original.c_str(), whole)) << parser.GetErrorMessage();
    ASSERT_EQ(whole.vertices.size(), 200u);
  }
  const std::vector<std::string> inputs = TestSupport::CutAndFlippedCopies(original, k_cuts, k_flips, 158);
  // Where each flipped copy differs from the original.
  std::vector<std::size_t> damageAt(inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (i < static_cast<std::size_t>(k_cuts)) {
      // The shortened copies come first in the list, and their damage begins where they end.
      damageAt[i] = inputs[i].size();
      continue;
    }
    std::size_t at = 0;
    while (at < original.size() && inputs[i][at] == original[at]) ++at;
    damageAt[i] = at;
  }
  // Batches of 500 split the 3,000 inputs over six runs.
  const TestSupport::BatchOutcome outcome = TestSupport::RunBatchesInChildren(
      {.inputs = inputs.size(), .cuts = k_cuts, .batch = 500, .kinds = k_kinds},
      [&](std::size_t first, std::size_t count) {
        return TestSupport::CheckBatch(first, count, k_kinds, [&](std::size_t i, std::vector<int>& tally) {
          const std::string& input = inputs[i];
          const std::size_t keep = RowsBefore(original, damageAt[i]);
          Parser fromStream;
          SWCP::Graph graph;
          std::istringstream in(input);
          const bool ok = fromStream.ReadSWC(in, graph);
          tally[ok ? k_read : k_failed] += 1;
          std::string problem = CheckRead(ok, fromStream, graph, whole, keep);
          if (!problem.empty()) return "stream: " + problem;
          Parser fromText;
          // The graph from the stream read is used again, so this read must also replace what is
          // there. With a NUL inside, the C string ends early and the text overload sees less than
          // the stream did; the rows before the damage are the same for both.
          const bool textOk = fromText.ReadSWC(input.c_str(), graph);
          problem = CheckRead(textOk, fromText, graph, whole, keep);
          return problem.empty() ? problem : "text: " + problem;
        });
      });
  EXPECT_EQ(outcome.failures, 0);
  // Both roads were taken.
  EXPECT_GT(outcome.tally[k_read], 0);
  // If the copies all failed or all passed, one branch of CheckRead would go untested without
  // notice.
  EXPECT_GT(outcome.tally[k_failed], 0);
}

}  // namespace
