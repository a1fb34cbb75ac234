#pragma once
// Shared by the volume library tests: a home of the test's own whose
// program-data folder holds nothing of the library at the start, the
// index's Python view (scripts/volume_library_oracle.py) and small projects
// written through the project store.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "datalibraries/volumelibrary.h"
#include "projectfileio/projectfolderfixture.h"
#include "support/childprocess.h"
#include "support/testfiles.h"

namespace VolumeLibraryTesting {

namespace fs = std::filesystem;
using Entry = VolumeLibrary::LibraryEntry;
using ProjectFolderTesting::Trimmed;
using TestSupport::ForkRun;
using TestSupport::RunForked;
using TestSupport::ShellQuote;

inline const char* const k_indexName = "VoxmiraProjectsLibrary.json";

// The oracle's last line, or "exit <n>: <output>" when it failed.
inline std::string Oracle(const std::string& arguments) {
  std::string output;
  const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                                 ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                            "/volume_library_oracle.py") +
                                                 " " + arguments + " 2>&1",
                                             &output);
  if (status != 0) return "exit " + std::to_string(status) + ": " + output;
  return Trimmed(output);
}

inline std::string Q(const fs::path& path) { return ShellQuote(path.string()); }

class VolumeLibraryTest : public ProjectFolderTesting::ProjectFolderTest {
 protected:
  void SetUp() override {
    ProjectFolderTest::SetUp();
    m_index = VolumeLibrary().GetFilePath();
    ClearLibraryFiles();
  }

  const fs::path& Index() const { return m_index; }
  fs::path Folder() const { return m_index.parent_path(); }
  fs::path Sibling(const std::string& name) const { return Folder() / name; }

  // Every file of the library in the program-data folder goes (the folder
  // stays).
  void ClearLibraryFiles() {
    std::error_code error;
    for (const auto& item : fs::directory_iterator(Folder(), error)) fs::remove_all(item.path(), error);
  }

  // An oracle fixture written to `out` (the index unless told otherwise).
  void WriteFixture(const std::string& kindAndArguments, const fs::path& out = fs::path()) {
    const fs::path target = out.empty() ? Index() : out;
    const std::string::size_type space = kindAndArguments.find(' ');
    const std::string kind = kindAndArguments.substr(0, space);
    const std::string rest = space == std::string::npos ? std::string() : kindAndArguments.substr(space);
    ASSERT_EQ(Oracle("write " + kind + " " + Q(target) + rest), "ok");
  }

  std::string Show(const std::string& keys) { return Oracle("show " + Q(Index()) + " " + keys); }
  std::string Form() { return Oracle("form " + Q(Index())); }

  // A closed native project "<projects>/<name>", self-signed on request;
  // its volume file.
  fs::path MakeProject(const std::string& name, bool sign = false) {
    WriteClosedProject("note", name);
    if (sign) {
      EXPECT_TRUE(ProjectIO::Sign(ProjectPath(name)));
    }
    return ProjectPath(name) / (name + ".vxg");
  }

  // The damaged copies beside the index.
  std::vector<fs::path> DamagedCopies() const {
    std::vector<fs::path> copies;
    std::error_code error;
    for (const auto& item : fs::directory_iterator(Folder(), error)) {
      const std::string name = item.path().filename().string();
      if (name.rfind(std::string(k_indexName) + ".damaged-", 0) == 0) copies.push_back(item.path());
    }
    return copies;
  }

  // What tells two states of the index apart without reading it all.
  std::string Identity() const {
    struct stat status {};
    if (::stat(m_index.c_str(), &status) != 0) return "missing";
    return std::to_string(status.st_ino) + ":" + std::to_string(status.st_size) + ":" +
           std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec);
  }

  fs::path m_index;
};

}  // namespace VolumeLibraryTesting
