/*
 * Runs a fixture script on a temp folder and loads the manifest it leaves there; m_ready turns
 * true only if the script exits with 0 and the manifest parses, and stderr joins the output shown
 * on failure.
 */
#include "scriptfixturefolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

ScriptFixtureFolder::ScriptFixtureFolder(const std::string& script) {
  const std::string command = std::string(VOXMIRA_PYTHON) + " " +
                              TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/" + script) + " " +
                              TestSupport::ShellQuote(m_dir.Path().string()) + " 2>&1";
  std::string output;
  const int status = TestSupport::RunCommand(command, &output);
  EXPECT_EQ(status, 0) << command << "\n" << output;
  if (status != 0) return;
  std::ifstream in(m_dir / "manifest.json");
  Json::CharReaderBuilder builder;
  std::string errors;
  m_ready = Json::parseFromStream(builder, in, &m_manifest, &errors);
  EXPECT_TRUE(m_ready) << errors;
}
