// Who holds a project's live metadata database: WasProjectFileOpened in
// this process and against another process (a Python LevelDB that holds the
// database, and Python's record lock as the independent lock test), and the
// keyed database folders that keep projects of the same name apart.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "projectfileio/metadatafolder.h"
#include "projectfolderfixture.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

using namespace ProjectFolderTesting;
using ProjectIO::Project;
using TestSupport::LogCapture;
using TestSupport::ReadFileBytes;
using TestSupport::ShellQuote;

constexpr int k_lockTaken = 3;

// Whether another process can take LevelDB's lock on `file` now: 0 when it
// could, k_lockTaken when someone holds it.
int TryLockElsewhere(const fs::path& file) {
  return TestSupport::RunCommand(OracleCommand("trylock " + ShellQuote(file.string())));
}

using WasProjectFileOpened = ProjectFolderTest;

TEST_F(WasProjectFileOpened, TrueWhileOpenHereAndFalseAfterClose) {
  EXPECT_FALSE(ProjectIO::WasProjectFileOpened(ProjectPath()));
  const fs::path lock = PlainDatabase() / "LOCK";
  {
    Project project = ProjectIO::CreateProject(Projects(), k_name);
    EXPECT_TRUE(ProjectIO::WasProjectFileOpened(ProjectPath()));
    EXPECT_TRUE(ProjectIO::WasProjectFileOpened(ProjectPath() / "brain.vxg"));
    // Asking did not release LevelDB's own lock.
    EXPECT_EQ(TryLockElsewhere(lock), k_lockTaken);
    WriteBlocks(project, 1);
    project.FinilizeConversion();
  }
  EXPECT_FALSE(ProjectIO::WasProjectFileOpened(ProjectPath()));
  {
    Project project = ProjectIO::OpenProject(ProjectPath());
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(ProjectIO::WasProjectFileOpened(ProjectPath()));
    EXPECT_EQ(TryLockElsewhere(lock), k_lockTaken);
  }
  EXPECT_FALSE(ProjectIO::WasProjectFileOpened(ProjectPath()));
}

// A database this process holds although no back end lists it (an accessor
// of its own, as a tool or a copied accessor would keep): the answer must
// come without touching its LOCK file.
TEST_F(WasProjectFileOpened, NeverReleasesALockThisProcessHolds) {
  WriteClosedProject("closed");
  ASSERT_TRUE(MetadataFolders().empty());
  ProjectIO::DBAccessor direct;
  direct.SetPath(PlainDatabase().wstring());
  ASSERT_TRUE(ProjectIO::ClaimMetadataFolder(PlainDatabase(), ProjectPath()));
  ASSERT_TRUE(direct.Open(true, false));
  const fs::path lock = PlainDatabase() / "LOCK";
  EXPECT_TRUE(ProjectIO::WasProjectFileOpened(ProjectPath()));
  EXPECT_EQ(TryLockElsewhere(lock), k_lockTaken);
  direct.Close();
  EXPECT_FALSE(ProjectIO::WasProjectFileOpened(ProjectPath()));
  EXPECT_EQ(TryLockElsewhere(lock), 0);
}

TEST_F(WasProjectFileOpened, TrueWhileAnotherProcessHoldsTheDatabase) {
  WriteClosedProject("archived");
  const fs::path database = ProjectIO::MetadataFolderFor(ProjectPath(), k_name);
  ASSERT_EQ(database, PlainDatabase());
  const std::string archiveBytes = ReadFileBytes(Archive());
  {
    DatabaseHolder holder(Archive(), database, "written elsewhere", m_dir.Path() / "ready");
    ASSERT_TRUE(holder.WaitUntilReady());
    EXPECT_TRUE(ProjectIO::WasProjectFileOpened(ProjectPath()));
    {
      // Opening here must not restore over the other process's database.
      LogCapture log;
      Project project = ProjectIO::OpenProject(ProjectPath());
      EXPECT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
      EXPECT_FALSE(project.GetDBAccessor().IsOpen());
      EXPECT_TRUE(log.Has("open in another instance")) << log.Text();
    }
    EXPECT_EQ(ReadFileBytes(Archive()), archiveBytes);
    EXPECT_TRUE(ProjectIO::WasProjectFileOpened(ProjectPath()));
    {
      LogCapture log;
      Project replacement = ProjectIO::CreateProject(Projects(), k_name);
      EXPECT_EQ(replacement.GetStatus(), ProjectIO::PS_INVALID);
      EXPECT_TRUE(log.Has("Couldn't overwrite project, it may be opened by other instance.")) << log.Text();
    }
    EXPECT_EQ(holder.Release(), 0);
  }
  EXPECT_FALSE(ProjectIO::WasProjectFileOpened(ProjectPath()));
  EXPECT_EQ(FolderNote(database), "written elsewhere");
  {
    Project project = ProjectIO::OpenProject(ProjectPath());
    EXPECT_EQ(GetNote(project), "written elsewhere");
  }
  EXPECT_EQ(ArchivedNote(Archive()), "written elsewhere");
}

using MetadataFolder = ProjectFolderTest;

TEST_F(MetadataFolder, ProjectsOfTheSameNameNeverShareADatabase) {
  const fs::path a = Projects() / "a";
  const fs::path b = Projects() / "b";
  fs::create_directories(a);
  fs::create_directories(b);
  {
    Project first = ProjectIO::CreateProject(a, k_name);
    WriteBlocks(first, 1);
    PutNote(first, "A");
    const fs::path firstDatabase(first.GetDBAccessor().GetPath());
    EXPECT_EQ(firstDatabase, PlainDatabase());

    // Creating the other project must leave the first one's database alone.
    Project second = ProjectIO::CreateProject(b, k_name);
    ASSERT_TRUE(second.GetDBAccessor().IsOpen());
    EXPECT_TRUE(fs::exists(firstDatabase / "CURRENT"));
    const fs::path secondDatabase(second.GetDBAccessor().GetPath());
    EXPECT_TRUE(IsHashedFolderName(secondDatabase.filename().string(), k_name)) << secondDatabase;
    EXPECT_EQ(secondDatabase.parent_path(), MetaRoot());
    EXPECT_EQ(ProjectIO::MetadataFolderFor(a / k_name, k_name), firstDatabase);
    EXPECT_EQ(ProjectIO::MetadataFolderFor(b / k_name, k_name), secondDatabase);
    EXPECT_EQ(GetNote(second), "missing");
    WriteBlocks(second, 1);
    PutNote(second, "B");
    first.FinilizeConversion();
    second.FinilizeConversion();
  }
  EXPECT_TRUE(MetadataFolders().empty());
  EXPECT_EQ(ArchivedNote(a / k_name / "brain.vxm"), "A");
  EXPECT_EQ(ArchivedNote(b / k_name / "brain.vxm"), "B");

  // Opened the other way round, each still reads its own.
  Project second = ProjectIO::OpenProject(b / k_name);
  Project first = ProjectIO::OpenProject(a / k_name);
  EXPECT_EQ(GetNote(first), "A");
  EXPECT_EQ(GetNote(second), "B");
  EXPECT_EQ(fs::path(second.GetDBAccessor().GetPath()), PlainDatabase());
  EXPECT_TRUE(IsHashedFolderName(fs::path(first.GetDBAccessor().GetPath()).filename().string(), k_name));
  EXPECT_TRUE(ProjectIO::WasProjectFileOpened(a / k_name));
  second.Close();
  EXPECT_FALSE(ProjectIO::WasProjectFileOpened(b / k_name));
  EXPECT_TRUE(ProjectIO::WasProjectFileOpened(a / k_name));
  first.Close();
  EXPECT_FALSE(ProjectIO::WasProjectFileOpened(a / k_name));
  EXPECT_TRUE(MetadataFolders().empty());
}

TEST_F(MetadataFolder, UncleanEndOfTheSecondClaimantIsRecovered) {
  const fs::path a = Projects() / "a";
  const fs::path b = Projects() / "b";
  for (const fs::path& parent : {a, b}) {
    fs::create_directories(parent);
    Project project = ProjectIO::CreateProject(parent, k_name);
    WriteBlocks(project, 1);
    project.FinilizeConversion();
    PutNote(project, parent.filename().string());
  }
  const fs::path saved = m_dir.Path() / "saved";
  fs::path secondDatabase;
  {
    Project first = ProjectIO::OpenProject(a / k_name);
    Project second = ProjectIO::OpenProject(b / k_name);
    secondDatabase = second.GetDBAccessor().GetPath();
    ASSERT_NE(secondDatabase, PlainDatabase());
    PutNote(second, "b live");
    fs::copy(secondDatabase, saved, fs::copy_options::recursive);
    PutNote(second, "b closed");
  }
  // What an unclean end of the second project's session leaves.
  fs::copy(saved, secondDatabase, fs::copy_options::recursive);
  EXPECT_FALSE(ProjectIO::WasProjectFileOpened(b / k_name));
  EXPECT_EQ(ProjectIO::MetadataFolderFor(b / k_name, k_name), secondDatabase);
  EXPECT_EQ(ProjectIO::MetadataFolderFor(a / k_name, k_name), PlainDatabase());

  Project second = ProjectIO::OpenProject(b / k_name);
  Project first = ProjectIO::OpenProject(a / k_name);
  EXPECT_EQ(GetNote(second), "b live");
  EXPECT_EQ(GetNote(first), "a");
  EXPECT_EQ(fs::path(first.GetDBAccessor().GetPath()), PlainDatabase());
}

}  // namespace
