// Damaged .hoc scripts through the reader, in forked children under the
// sanitizer build: cut copies and copies with one byte changed of a
// 100-section script the writer made, and a line of 10 MB. Nothing may
// crash; a refused file is named with its line; a read file gives a graph
// whose edges join its own points.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "foundation/swcmanager/hocreader.h"
#include "foundation/swcmanager/hocwriter.h"
#include "support/fuzzbatches.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

constexpr int k_cuts = 1000;
constexpr int k_flips = 1000;
enum Kind { k_read, k_refused, k_kinds };

// A comb: a spine with a two-point side branch at each of its inner
// vertices, types changing along the way.
SWCP::Graph Comb() {
  SWCP::Graph graph;
  for (std::int64_t i = 0; i < 52; ++i) {
    graph.vertices.emplace_back(i, static_cast<std::int32_t>(i / 13), 1.5 * static_cast<double>(i), -0.25, 1e-5, 0.5f);
    if (i > 0) graph.edges.emplace_back(i - 1, i);
    if (i == 0 || i == 51) continue;
    for (std::int64_t k = 0; k < 2; ++k) {
      const std::int64_t id = 100 + 2 * i + k;
      graph.vertices.emplace_back(id, 3, 1.5 * static_cast<double>(i), 2.0 + static_cast<double>(k), 1234567.0,
                                  0.125f);
      graph.edges.emplace_back(k == 0 ? i : id - 1, id);
    }
  }
  return graph;
}

std::string Check(const std::string& input, const std::string& path) {
  TestSupport::WriteFileBytes(path, input);
  SWCP::Graph graph;
  graph.vertices.emplace_back(7, 1, 0.0, 0.0, 0.0, 1.0f);
  HOCReader reader(graph);
  TestSupport::LogCapture log;
  const bool ok = reader.Read({VF::Path(path)});
  const std::string text = log.Text();
  if (!ok) {
    if (log.Count("E: The HOC file " + path + " line ") != 1 || log.Count("E: ") != 1)
      return "refused without one line naming the file and line: " + text.substr(0, 300);
    if (graph.vertices.size() != 1 || graph.vertices[0].id != 7) return "a refused file changed the graph";
    return "";
  }
  if (log.Count("E: ") != 0) return "read with messages: " + text.substr(0, 300);
  std::set<std::int64_t> ids;
  for (const SWCP::Vertex& v : graph.vertices) ids.insert(v.id);
  if (ids.size() != graph.vertices.size()) return "repeated point ids";
  for (const SWCP::Edge& e : graph.edges)
    if (ids.count(e.idParent) == 0 || ids.count(e.idChild) == 0) return "an edge to a point that is not there";
  return "";
}

TEST(HOCReaderFuzzTest, DamagedScriptsAreReadOrNamed) {
  ConfigManager::m_variables.SetString("swcTypes", "0:Undefined;1:Soma;2:Axon;3:Basal Dendrite;4:Apical Dendrite");
  TestSupport::TempDir temp;
  const std::string whole = (temp / "whole.hoc").string();
  HOCWriter writer(Comb());
  ASSERT_GE(writer.Sections().size(), 100u);
  ASSERT_TRUE(writer.Write(VF::Path(whole), "fuzz", {}));
  const std::string original = TestSupport::ReadFileBytes(whole);
  std::vector<std::string> inputs = TestSupport::CutAndFlippedCopies(original, k_cuts, k_flips, 162);
  // A line of 10 MB inside a block.
  inputs.push_back(original.substr(0, original.find("\tpt3dadd")) + std::string(10'000'000, '5') + "\r\n}\r\n");
  const std::string path = (temp / "input.hoc").string();
  const TestSupport::BatchOutcome outcome = TestSupport::RunBatchesInChildren(
      {.inputs = inputs.size(), .cuts = k_cuts, .batch = 500, .kinds = k_kinds},
      [&](std::size_t first, std::size_t count) {
        return TestSupport::CheckBatch(first, count, k_kinds, [&](std::size_t i, std::vector<int>& tally) {
          const std::string problem = Check(inputs[i], path);
          SWCP::Graph probe;
          tally[problem.empty() && HOCReader(probe).Read({VF::Path(path)}) ? k_read : k_refused] += 1;
          return problem;
        });
      });
  EXPECT_EQ(outcome.failures, 0);
  EXPECT_GT(outcome.tally[k_read], 0);
  EXPECT_GT(outcome.tally[k_refused], 0);
}

}  // namespace
