/*
 * Runs a Python script that fills a temp folder, loads the manifest it leaves there, and keeps one
 * such folder per mode for later callers.
 */
#include "dicomfixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <mutex>

namespace DICOMFixtures {

Folder::Folder(const std::string& script, const std::string& mode) {
  // Joining stderr to stdout puts the script's error text into the failure message below.
  const std::string command = std::string(VOXMIRA_PYTHON) + " " +
                              TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/" + script) + " " +
                              mode + " " + TestSupport::ShellQuote(m_dir.Path().string()) + " 2>&1";
  std::string output;
  const int status = TestSupport::RunCommand(command, &output);
  EXPECT_EQ(status, 0) << command << "\n" << output;
  // EXPECT_EQ does not stop the constructor, so this return leaves m_ready false.
  if (status != 0) return;
  std::ifstream in(m_dir / "manifest.json");
  Json::CharReaderBuilder builder;
  std::string errors;
  EXPECT_TRUE(Json::parseFromStream(builder, in, &m_manifest, &errors)) << errors;
  m_ready = errors.empty();
}

const Folder& Shared(const std::string& mode) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<Folder>> folders;
  std::lock_guard<std::mutex> lock(mutex);
  // A new mode gets a null entry here. A folder whose script failed is kept and not retried, so
  // callers check Ready().
  auto& folder = folders[mode];
  if (!folder) folder = std::make_unique<Folder>("dicom_fixtures.py", mode);
  return *folder;
}

}  // namespace DICOMFixtures
