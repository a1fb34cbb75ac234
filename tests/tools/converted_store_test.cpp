// The metadata of a project that voxmira convert made, opened in this
// process as the room and the host open it (OpenProject): a write that the
// file system refuses and the writes after it, read back by voxmira info in
// a process of its own and from the archive by Python's zipfile and LevelDB
// (plyvel); and the project opened again while it is open.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "hostrun.h"
#include "projectfileio/databasegrowthlimit.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/projectio.h"

namespace {

namespace fs = std::filesystem;
using HostTesting::HostFolder;
using HostTesting::HostRun;

// The value under `key` in the archive as hex, or "missing".
std::string ArchivedHex(const fs::path& archive, const std::string& key) {
  std::string output;
  const int status = TestSupport::RunCommand(
      std::string(VOXMIRA_PYTHON) + " " +
          TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                  "/../../projectfileio/scripts/metadata_archive_oracle.py") +
          " read " + TestSupport::ShellQuote(archive.string()) + " " + TestSupport::ShellQuote(key) + " 2>&1",
      &output);
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return status == 0 ? output : "exit " + std::to_string(status) + ": " + output;
}

// A stored string as Python's struct lays it out: its length as a
// little-endian int32, then its bytes.
std::string StoredStringHex(const std::string& text) {
  std::string bytes;
  const auto length = static_cast<std::uint32_t>(text.size());
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(length >> (8 * i) & 0xFF));
  bytes += text;
  return TestSupport::LowerHex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

class ConvertedStore : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_host.WriteFixture("tiff", m_host / "source",
                                    R"({"shape": [20, 24, 30], "dtype": "uint8", "layout": "stack",
                                        "resolution": 10000})"));
    const HostRun convert =
        m_host.Run({"convert", (m_host / "source" / "stack.tif").string(), m_host.MadeFolder("made"), "--name", "p"});
    ASSERT_EQ(convert.status, 0) << convert.err;
  }
  fs::path Folder() const { return m_host / "made" / "p"; }
  fs::path Volume() const { return Folder() / "p.vxg"; }
  fs::path Archive() const { return Folder() / "p.vxm"; }

  HostFolder m_host;
};

// A write refused by the file system (a file size limit, as a full disk
// refuses it) is reported as refused; the writes after it land and are what
// the project holds once closed: voxmira info, plyvel on the archive and the
// next opening find them, and nothing of the refused one.
TEST_F(ConvertedStore, TheWritesAfterARefusedOneOutliveTheProject) {
  const std::string refused(4000, 'r');
  {
    ProjectIO::Project project = ProjectIO::OpenProject(Volume());
    ASSERT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
    ProjectIO::DBAccessor database = project.GetDBAccessor();
    ASSERT_TRUE(database.IsOpen());
    const std::uint64_t failedBefore = database.GetFailedWriteCount();
    {
      const DatabaseGrowthLimit limit(fs::path(database.GetPath()), 300);
      project.SetCitation(refused);
    }
    ASSERT_EQ(database.GetFailedWriteCount(), failedBefore + 1) << "the write was not refused";
    EXPECT_NE(database.GetLastWriteProblem(), "");
    EXPECT_EQ(database.GetLastWriteProblem().find('\n'), std::string::npos) << database.GetLastWriteProblem();
    project.SetVoxelUnit("nm");
    project.SetCitation("kept");
    EXPECT_EQ(database.GetFailedWriteCount(), failedBefore + 1) << database.GetLastWriteProblem();
  }

  const HostRun info = m_host.Run({"info", Volume().string()});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_EQ(HostTesting::ParseJson(info.out)["voxelUnit"].asString(), "nm") << info.out;

  EXPECT_EQ(ArchivedHex(Archive(), "voxelUnit"), StoredStringHex("nm"));
  EXPECT_EQ(ArchivedHex(Archive(), "citation"), StoredStringHex("kept"));

  ProjectIO::Project again = ProjectIO::OpenProject(Volume());
  ASSERT_EQ(again.GetStatus(), ProjectIO::PS_VALID);
  EXPECT_EQ(again.GetVoxelUnit(), "nm");
  EXPECT_EQ(again.GetCitation(), "kept");
}

// The converted project opened again while it is open, under other
// spellings of its folder and volume file, is the open project: a write
// through either handle is read through the other, closing the second loses
// nothing, and the archive holds the last write once both are closed.
TEST_F(ConvertedStore, OpeningItAgainWhileOpenGivesTheOpenProject) {
  fs::create_directory_symlink(m_host / "made", m_host / "linked");
  {
    ProjectIO::Project first = ProjectIO::OpenProject(Volume());
    ASSERT_EQ(first.GetStatus(), ProjectIO::PS_VALID);
    for (const std::string& spelling : {Folder().string() + "/", (m_host / "made" / "." / "p" / "p.vxg").string(),
                                        (m_host / "linked" / "p").string()}) {
      SCOPED_TRACE(spelling);
      {
        ProjectIO::Project second = ProjectIO::OpenProject(spelling);
        ASSERT_EQ(second.GetStatus(), ProjectIO::PS_VALID);
        second.SetCitation("through " + spelling);
        EXPECT_EQ(first.GetCitation(), "through " + spelling);
      }
      ASSERT_TRUE(first.GetDBAccessor().IsOpen());
      first.SetVoxelUnit("after " + spelling);
      EXPECT_EQ(first.GetVoxelUnit(), "after " + spelling);
    }
  }
  const std::string last = "after " + (m_host / "linked" / "p").string();
  EXPECT_EQ(ArchivedHex(Archive(), "voxelUnit"), StoredStringHex(last));
  const HostRun info = m_host.Run({"info", Volume().string()});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_EQ(HostTesting::ParseJson(info.out)["voxelUnit"].asString(), last) << info.out;
}

}  // namespace
