#pragma once
// Shared by the tests of the ordered libraries (teleprompter scripts, Python
// scripts, shader settings): a home of the test's own whose program-data
// folder exists and holds nothing of the libraries, and the Python view of
// their files (scripts/record_files.py, struct and plyvel).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/knownfolders.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace OrderedLibraryTesting {

namespace fs = std::filesystem;
using TestSupport::ReadFileBytes;
using TestSupport::ShellQuote;
using TestSupport::WriteFileBytes;

inline std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The oracle's output without its final line break; "exit <n>: <output>"
// when it failed.
inline std::string Oracle(const std::string& arguments) {
  std::string output;
  const int status = TestSupport::RunCommand(
      std::string(VOXMIRA_PYTHON) + " " + ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/record_files.py") +
          " " + arguments + " 2>&1",
      &output);
  if (status != 0) return "exit " + std::to_string(status) + ": " + Trimmed(output);
  return Trimmed(output);
}

inline std::string Q(const fs::path& path) { return ShellQuote(path.string()); }

inline std::string Hex(const std::string& bytes) { return TestSupport::LowerHex(bytes); }

inline std::vector<std::string> Texts(const std::vector<VF::Path>& paths) {
  std::vector<std::string> texts;
  for (const VF::Path& path : paths) texts.push_back(path.native());
  return texts;
}

// The names as the oracle's JSON prints a list of strings.
inline std::string JsonList(const std::vector<std::string>& names) {
  std::string text = "[";
  for (std::size_t i = 0; i < names.size(); ++i) text += (i ? ", " : "") + TestSupport::JsonString(names[i]);
  return text + "]";
}

class OrderedLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* previous = std::getenv(Platform::k_homeRootVariable);
    m_hadHome = previous != nullptr;
    if (m_hadHome) m_previousHome = previous;
    setenv(Platform::k_homeRootVariable, (m_dir.Path() / "home").c_str(), 1);
    m_base = VF::FileSystem::GetAbsolutePath("", VF::Location::ProgramData);
    ASSERT_EQ(m_base.string().rfind(m_dir.Path().string(), 0), 0u) << m_base;
    fs::create_directories(m_base);
  }

  void TearDown() override {
    if (m_hadHome) {
      setenv(Platform::k_homeRootVariable, m_previousHome.c_str(), 1);
    } else {
      unsetenv(Platform::k_homeRootVariable);
    }
  }

 public:
  // The program-data folder that the libraries' paths are relative to.
  const fs::path& Base() const { return m_base; }
  fs::path Abs(const std::string& relative) const { return m_base / relative; }
  fs::path Outside(const std::string& name) const { return m_dir.Path() / name; }

  // The files of a folder whose names start with `start`.
  std::vector<std::string> FilesStarting(const fs::path& folder, const std::string& start) const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& item : fs::directory_iterator(folder, error)) {
      const std::string name = item.path().filename().string();
      if (name.rfind(start, 0) == 0) names.push_back(name);
    }
    return names;
  }

 protected:
  TestSupport::TempDir m_dir;
  fs::path m_base;
  bool m_hadHome = false;
  std::string m_previousHome;
};

}  // namespace OrderedLibraryTesting
