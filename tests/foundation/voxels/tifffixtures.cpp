#include "tifffixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace TIFFFixtures {

Folder::Folder(const std::string& mode) {
  const std::string command = std::string(VOXMIRA_PYTHON) + " " +
                              TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/tiffreader_fixtures.py") +
                              " " + mode + " " + TestSupport::ShellQuote(m_dir.Path().string());
  std::string output;
  const int status = TestSupport::RunCommand(command, &output);
  EXPECT_EQ(status, 0) << command << "\n" << output;
  if (status != 0) return;
  const auto manifestPath = m_dir / "manifest.json";
  if (std::filesystem::exists(manifestPath)) {
    std::ifstream in(manifestPath);
    Json::CharReaderBuilder builder;
    std::string errors;
    EXPECT_TRUE(Json::parseFromStream(builder, in, &m_manifest, &errors)) << errors;
  }
  m_ready = true;
}

}  // namespace TIFFFixtures
