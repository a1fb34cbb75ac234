#pragma once
// Shared by the supplemental library tests: a home of the test's own (so the
// program-data folder holds nothing of the library at the start), and the
// trees, index, pictures and archives as the Python oracle
// (scripts/supplemental_oracle.py) writes and reads them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "configsettings/configmanager.h"
#include "datalibraries/supplementallibrary.h"
#include "platform/knownfolders.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace SupplementalTesting {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using TestSupport::ReadFileBytes;
using TestSupport::ShellQuote;
using TestSupport::WriteFileBytes;

inline std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The oracle's output without its final line break, or "exit <n>: <output>"
// when it failed.
inline std::string Oracle(const std::string& arguments) {
  std::string output;
  const int status = TestSupport::RunCommand(
      std::string(VOXMIRA_PYTHON) + " " +
          ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/supplemental_oracle.py") + " " + arguments + " 2>&1",
      &output);
  if (status != 0) return "exit " + std::to_string(status) + ": " + output;
  return Trimmed(output);
}

inline std::string Q(const fs::path& path) { return ShellQuote(path.string()); }

inline Strings Texts(const PathList& paths) {
  Strings texts;
  for (const VF::Path& path : paths) texts.push_back(path.generic_string());
  return texts;
}

inline std::string Joined(const Strings& texts, const char* separator) {
  std::string out;
  for (const std::string& text : texts) out += (out.empty() ? "" : separator) + text;
  return out;
}

// "PATH:INDEX ..." in path order, as the saved index must list them.
inline std::string MapText(const std::map<VF::Path, int>& indices) {
  Strings parts;
  for (const auto& [path, index] : indices) parts.push_back(path.generic_string() + ":" + std::to_string(index));
  return parts.empty() ? "null" : Joined(parts, " ");
}

class SupplementalLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* previous = std::getenv(Platform::k_homeRootVariable);
    m_hadHome = previous != nullptr;
    if (m_hadHome) m_previousHome = previous;
    setenv(Platform::k_homeRootVariable, Home().c_str(), 1);
    m_base = VF::FileSystem::GetAbsolutePath("supplemental", VF::Location::ProgramData).parent_path();
    ASSERT_EQ(m_base.string().rfind(Home().string(), 0), 0u) << m_base;
  }

  void TearDown() override {
    // The configuration is the process's: the next case starts with the
    // library folder active.
    if (!ConfigManager::GetStringVariable("activeSupplementalDirectory").empty())
      ConfigManager::SetStringVariable("activeSupplementalDirectory", "");
    if (m_hadHome) {
      setenv(Platform::k_homeRootVariable, m_previousHome.c_str(), 1);
    } else {
      unsetenv(Platform::k_homeRootVariable);
    }
  }

 public:
  fs::path Home() const { return m_dir.Path() / "home"; }
  const fs::path& Base() const { return m_base; }
  fs::path Index() const { return m_base / "supplementalLibrary.json"; }
  static fs::path ConfigFile() { return VF::FileSystem::GetAbsolutePath("config.xml", VF::Location::LocalAppData); }
  fs::path Abs(const std::string& entryPath) const { return m_base / entryPath; }
  // A folder of the test outside the home.
  fs::path Outside(const std::string& name) const { return m_dir.Path() / name; }

  // Points the program-data folder at another home (a second machine).
  void UseHome(const fs::path& home) {
    setenv(Platform::k_homeRootVariable, home.c_str(), 1);
    m_base = VF::FileSystem::GetAbsolutePath("supplemental", VF::Location::ProgramData).parent_path();
  }

  void ClearHome() {
    std::error_code error;
    fs::remove_all(Home(), error);
  }

  void Tree(const Strings& specs) {
    fs::create_directories(m_base);
    std::string arguments = "tree " + Q(m_base);
    for (const std::string& spec : specs) arguments += " " + ShellQuote(spec);
    ASSERT_EQ(Oracle(arguments), "ok");
  }
  // Files outside the library (sources of AddFile) below the test folder.
  void OutsideTree(const Strings& specs) {
    std::string arguments = "tree " + Q(m_dir.Path());
    for (const std::string& spec : specs) arguments += " " + ShellQuote(spec);
    ASSERT_EQ(Oracle(arguments), "ok");
  }

  std::string IndexText() const { return Oracle("index " + Q(Index())); }
  std::string ActiveModel(const std::string& directory) const {
    return Oracle("active " + Q(m_base) + " " + ShellQuote(directory));
  }
  Strings Listing(const std::string& entryFolder) const {
    Strings names;
    const std::string line = Oracle("list " + Q(Abs(entryFolder)));
    for (std::size_t at = 0; at < line.size();) {
      const std::size_t space = line.find(' ', at);
      names.push_back(line.substr(at, space - at));
      if (space == std::string::npos) break;
      at = space + 1;
    }
    return names;
  }
  int ListedAt(const std::string& entryFolder, const std::string& name) const {
    const Strings names = Listing(entryFolder);
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return static_cast<int>(i);
    return -1;
  }

  // The saved index equals the library's map, and the active list equals
  // the Python model of the tree and that index.
  void ExpectConsistent(SupplementalLibrary& library) const {
    EXPECT_EQ(IndexText(), MapText(library.GetIndexMap()));
    ExpectActiveModel(library);
  }
  void ExpectActiveModel(SupplementalLibrary& library) const {
    const Strings active = Texts(library.GetActiveFilesList());
    EXPECT_EQ(ActiveModel(library.GetActivePath().generic_string()), active.empty() ? "-" : Joined(active, "\n"));
  }

  static std::string Identity(const fs::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) return "missing";
    return std::to_string(status.st_ino) + ":" + std::to_string(status.st_size) + ":" +
           std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec);
  }
  TestSupport::FolderState HomeState() const { return TestSupport::ReadFolderState(Home()); }

 protected:
  TestSupport::TempDir m_dir;
  fs::path m_base;
  bool m_hadHome = false;
  std::string m_previousHome;
};

}  // namespace SupplementalTesting
