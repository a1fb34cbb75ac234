#pragma once
// Running the Python oracles of the mask tests and reading what they print
// (one JSON value per line), and their GL fixture's set-up.
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "configsettings/configmanager.h"
#include "foundation/voxels/octree/bricktexture.h"
#include "foundation/voxels/programsgltest.h"
#include "vfframework/vfopengl.h"
#include "support/dataarchive.h"
#include "support/glcontext.h"
#include "support/testfiles.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vfshader/vfshader.h"

namespace MaskScripts {

inline std::string RunScript(const std::string& script, const std::string& arguments) {
  const std::string command = std::string(VOXMIRA_PYTHON) + " " +
                              TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/" + script) + " " +
                              arguments + " 2>&1";
  std::string output;
  EXPECT_EQ(TestSupport::RunCommand(command, &output), 0) << output;
  return output;
}

inline std::vector<Json::Value> ParseLines(const std::string& text) {
  std::vector<Json::Value> values;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream stream(line);
    EXPECT_TRUE(Json::parseFromStream(builder, stream, &value, &errors)) << line;
    values.push_back(value);
  }
  return values;
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes the mask brick's texture (an edge^3 brick of 16-bit ids, x
// fastest) to `path` as read back from the GPU.
inline void WriteMaskBrick(const BrickTexture& brick, int edge, const std::string& path) {
  std::vector<char> bytes(2u * static_cast<std::size_t>(edge) * edge * edge);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glGetTextureImage(brick.GetTextureID(), 0, GL_RED, GL_UNSIGNED_SHORT, static_cast<GLsizei>(bytes.size()),
                    bytes.data());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A GL test with the build's programs mounted and demo mode off (edits are
// saved), restored afterwards.
class MaskGlTest : public TestSupport::ProgramsGlTest {
 protected:
  void SetUp() override {
    ProgramsGlTest::SetUp();
    if (HasFatalFailure()) return;
    m_savedDemo = ConfigManager::GetBoolVariable("demoMode");
    ConfigManager::SetBoolVariable("demoMode", false);
  }
  void TearDown() override {
    ConfigManager::SetBoolVariable("demoMode", m_savedDemo);
    ProgramsGlTest::TearDown();
  }

 private:
  bool m_savedDemo = false;
};

}  // namespace MaskScripts
