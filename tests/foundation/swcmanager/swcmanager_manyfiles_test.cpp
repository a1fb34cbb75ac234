// A skeleton of more than a hundred thousand components exported as SWC
// files: past 99999 the file numbers take as many digits as they need, and
// the export goes on.
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "foundation/swcmanager/swcmanager.h"
#include "projectfileio/coordinateframe.h"
#include "support/logcapture.h"
#include "support/swcmanagerprobe.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;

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
  for (std::int64_t id = 0; id < 100'001; ++id) graph.vertices.emplace_back(id, 1, static_cast<double>(id), 0, 0, 1.0f);
  SWCManager manager;
  SWCManagerProbe probe(manager);
  probe.Load(graph);
  TestSupport::TempDir temp;
  TestSupport::LogCapture log;
  ASSERT_TRUE(manager.DumpSWC((temp / "many.swc").string(), ProjectIO::CoordinateFrame(), "p"));
  EXPECT_EQ(log.Count("E: "), 0u) << log.Text();
  EXPECT_EQ(Rows(temp / "many00000.swc"), std::vector<std::string>{"1 1 0 0 0 1 -1"});
  EXPECT_EQ(Rows(temp / "many99999.swc"), std::vector<std::string>{"1 1 99999 0 0 1 -1"});
  EXPECT_EQ(Rows(temp / "many100000.swc"), std::vector<std::string>{"1 1 100000 0 0 1 -1"});
  EXPECT_FALSE(fs::exists(temp / "many100001.swc"));
}

}  // namespace
