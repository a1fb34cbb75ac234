// A skeleton of more than a hundred thousand components exported as SWC
// files: past 99999 the file numbers take as many digits as they need, and
// the export goes on. A chain of 300,000 vertices exports as one file that
// NEURON's SWC reader reads as the networkx model of the export gives it.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "foundation/swcmanager/swcmanager.h"
#include "projectfileio/coordinateframe.h"
#include "support/logcapture.h"
#include "support/oraclestore.h"
#include "support/swcmanagerprobe.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;

// Exports two extreme skeletons: 100,001 vertices without an edge, which give as many files, and a
// single chain of 300,000, which gives one. The first test samples files on both sides of the step
// from five digits to six. The second writes a listing of the chain next to its exports and passes
// both to the Python oracle, with the times around the export.
std::vector<std::string> Rows(const fs::path& file) {
  std::vector<std::string> rows;
  std::istringstream text(TestSupport::ReadFileBytes(file));
  for (std::string line; std::getline(text, line);)
    if (!line.empty() && line[0] != '#') rows.push_back(line);
  return rows;
}

TEST(SWCManyFilesTest, MoreThanAHundredThousandComponents) {
  ConfigManager::m_variables.SetString("swcTypes", "1:Soma");
  SWCP::Graph graph;
  // With no edges each vertex is a component. The ids run from 0 to 100,000 and so do the file
  // numbers.
  for (std::int64_t id = 0; id < 100'001; ++id) graph.vertices.emplace_back(id, 1, static_cast<double>(id), 0, 0, 1.0f);
  SWCManager manager;
  SWCManagerProbe probe(manager);
  probe.Load(graph);
  TestSupport::TempDir temp;
  TestSupport::LogCapture log;
  ASSERT_TRUE(manager.DumpSWC((temp / "many.swc").string(), ProjectIO::CoordinateFrame(), "p"));
  EXPECT_EQ(log.Count("E: "), 0u) << log.Text();
  EXPECT_EQ(Rows(temp / "many00000.swc"), std::vector<std::string>{"1 1 0 0 0 1 -1"});
  // Row numbers start at 1 in each file, so x is what tells which vertex it holds.
  EXPECT_EQ(Rows(temp / "many99999.swc"), std::vector<std::string>{"1 1 99999 0 0 1 -1"});
  EXPECT_EQ(Rows(temp / "many100000.swc"), std::vector<std::string>{"1 1 100000 0 0 1 -1"});
  EXPECT_FALSE(fs::exists(temp / "many100001.swc"));
}

TEST(SWCManyFilesTest, AChainOfThreeHundredThousandVerticesIsReadByNeuron) {
  ConfigManager::m_variables.SetString("swcTypes", "1:Soma;3:Basal Dendrite");
  constexpr std::int64_t k_count = 300'000;
  SWCP::Graph graph;
  std::ostringstream listing;
  listing.precision(17);
  // The formula turns the chain by half its length and still gives each id once: 1 becomes 150001,
  // 150000 becomes 300000 and 150001 becomes 1. The root then has an arm of about 150,000 vertices
  // on each side, a depth that a walk with one nested call per vertex would have to carry on the
  // stack.
  for (std::int64_t id = 1; id <= k_count; ++id) {
    // The walk starts at the first vertex listed: the chain's middle.
    const std::int64_t at = (id + k_count / 2 - 1) % k_count + 1;
    const double x = static_cast<double>(at) * 0.37 - 4000.0;
    const double y = static_cast<double>(at % 1000) / 7.0;
    const float radius = 0.25f * static_cast<float>(1 + at % 8);
    graph.vertices.emplace_back(at, at == 1 ? 1 : 3, x, y, -1.5, radius);
    listing << "v " << at << " " << (at == 1 ? 1 : 3) << " " << x << " " << y << " " << -1.5 << " " << radius << "\n";
  }
  for (std::int64_t id = 2; id <= k_count; ++id) {
    graph.edges.emplace_back(id - 1, id);
    listing << "e " << id - 1 << " " << id << "\n";
  }
  SWCManager manager;
  SWCManagerProbe probe(manager);
  probe.Load(std::move(graph));
  TestSupport::TempDir temp;
  const std::string stem = (temp / "chain").string();
  TestSupport::WriteFileBytes(stem + ".txt", listing.str());
  const long start = static_cast<long>(std::time(nullptr));
  ProjectIO::CoordinateFrame frame;
  ASSERT_TRUE(manager.DumpSWC(stem + ".swc", frame, "chain"));
  ASSERT_TRUE(manager.DumpCSV(stem + ".csv", frame));
  TestSupport::WriteFileBytes(temp / "cases.txt", stem + ".txt " + stem + " " + std::to_string(start) + " " +
                                                       std::to_string(std::time(nullptr)) + "\n");
  const std::string output =
      TestSupport::OracleOutput(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/swc_export_oracle.py",
                                "check " + TestSupport::ShellQuote((temp / "cases.txt").string()));
  // A failure prints at most the first 2000 characters, since the output for a chain this long may
  // be large.
  EXPECT_EQ(output.substr(output.size() >= 3 ? output.size() - 3 : 0), "ok\n") << output.substr(0, 2000);
  EXPECT_FALSE(fs::exists(temp / "chain00001.swc"));
}

}  // namespace
