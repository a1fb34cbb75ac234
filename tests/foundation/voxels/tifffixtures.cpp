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

std::string PackedRows(const Raster& plane) {
  std::string bytes;
  const glm::ivec3 size = plane.GetSize();
  for (int z = 0; z < size.z; ++z) {
    for (int y = 0; y < size.y; ++y) {
      const auto* row = reinterpret_cast<const char*>(plane.GetScanLinePtr(y, z));
      bytes.append(row, plane.GetScanLineSize());
    }
  }
  return bytes;
}

}  // namespace TIFFFixtures
