// The application's resource set-up: which data.vf is mounted (only one that
// opens and decodes with the archive password, the next candidate tried
// after a refused one), the build information lines, and the whole set-up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "configsettings/configmanager.h"
#include "support/glcontext.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/archiveentrytext.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vffilesystem/nativefile.h"
#include "vfframework/vffilesystem/resourcearchive.h"
#include "vfframework/vffilesystem/zipreader.h"
#include "vfframework/vffilesystem/zipwriter.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vxapplication/vxapplication.h"
#include "vxapplication/vxapplication_resources.h"

namespace fs = std::filesystem;
using TestSupport::TempDir;

namespace {

struct Entry {
  std::string name;
  std::string text;
};

// An archive as the packer writes it: deflated entries, scrambled under
// `key` unless `scramble` is off.
void WriteArchive(const fs::path& path, const std::vector<Entry>& entries, const std::string& key,
                  bool scramble = true) {
  VF::FileHandle out(new VF::NativeFile(path, VF::IFile::FILE_WRITE), path);
  ASSERT_TRUE(out.Valid());
  VF::ZipWriter writer(out, key.c_str());
  for (const Entry& entry : entries) {
    writer.AddFile(entry.name, VF::FileHandle(new VF::MemoryFile(entry.text.data(), entry.text.size()), ""), 8,
                   scramble);
  }
  ASSERT_TRUE(writer.Finish());
}

using TestSupport::WorkingDirectory;

const std::string& Key() {
  static const std::string key = VF::GetResourceArchiveKey();
  return key;
}

TEST(ResourceArchiveCandidates, ParentThenWorkingDirectoryThenAboveTheExecutablesFolder) {
  EXPECT_EQ(ResourceSetup::ArchiveCandidates("/opt/voxmira/bin"),
            (std::vector<VF::Path>{"../data.vf", "data.vf", "/opt/voxmira/data.vf"}));
  EXPECT_EQ(ResourceSetup::ArchiveCandidates(""), (std::vector<VF::Path>{"../data.vf", "data.vf"}));
}

enum class Kind { Missing, Good, Truncated, WrongKey, NotAnArchive };

void Place(const fs::path& path, Kind kind, const std::string& label) {
  const std::vector<Entry> entries = {{"buildInfo.txt", label}, {"shaders/a.vs", "void main() {}\n"}};
  switch (kind) {
    case Kind::Missing: return;
    case Kind::Good: WriteArchive(path, entries, Key()); return;
    case Kind::WrongKey: WriteArchive(path, entries, "WrongKeyWrongKeyWrongK"); return;
    case Kind::NotAnArchive: TestSupport::WriteFileBytes(path, "not an archive at all"); return;
    case Kind::Truncated: {
      WriteArchive(path, entries, Key());
      const std::string whole = TestSupport::ReadFileBytes(path);
      TestSupport::WriteFileBytes(path, whole.substr(0, whole.size() - 10));
      return;
    }
  }
}

TEST(ResourceArchiveChoice, OnlyAnArchiveThatOpensAndDecodesIsTaken) {
  const char* const k_unreadable = "it is not a readable archive (cut short or damaged)";
  const char* const k_wrongKey = "its entries do not decode with the archive password";
  struct Case {
    Kind parent;
    Kind working;
    const char* mounted;  // buildInfo.txt of the archive taken; null: none
    const char* parentReason;
    const char* workingReason;
  };
  const Case cases[] = {
      {Kind::Good, Kind::Good, "parent", nullptr, nullptr},
      {Kind::Missing, Kind::Good, "working", nullptr, nullptr},
      {Kind::Truncated, Kind::Good, "working", k_unreadable, nullptr},
      {Kind::WrongKey, Kind::Good, "working", k_wrongKey, nullptr},
      {Kind::NotAnArchive, Kind::Good, "working", k_unreadable, nullptr},
      {Kind::Truncated, Kind::WrongKey, nullptr, k_unreadable, k_wrongKey},
      {Kind::Missing, Kind::Missing, nullptr, nullptr, nullptr},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("row " + std::to_string(row++));
    TempDir dir;
    fs::create_directories(dir / "work");
    Place(dir / "data.vf", c.parent, "parent");
    Place(dir / "work" / "data.vf", c.working, "working");
    WorkingDirectory inWork(dir / "work");
    TestSupport::LogCapture log;
    const auto archive = ResourceSetup::OpenFirstValidArchive(ResourceSetup::ArchiveCandidates(""), Key());
    if (c.mounted == nullptr) {
      EXPECT_EQ(archive, nullptr);
    } else {
      ASSERT_NE(archive, nullptr);
      EXPECT_EQ(TestSupport::ArchiveEntryText(*archive, "buildInfo.txt"), c.mounted);
    }
    const auto expectReason = [&](const fs::path& path, const char* reason) {
      const std::string prefix = "W: data.vf at " + path.string() + " is refused: ";
      if (reason == nullptr) {
        EXPECT_FALSE(log.Has(prefix)) << log.Text();
      } else {
        EXPECT_TRUE(log.Has(prefix + reason + "\n")) << log.Text();
      }
    };
    const fs::path root = fs::canonical(dir.Path());
    expectReason(root / "data.vf", c.parentReason);
    expectReason(root / "work" / "data.vf", c.workingReason);
  }
}

// Wherever the file is cut, the archive is refused and the next one taken.
TEST(ResourceArchiveChoice, ArchiveCutAnywhereIsRefused) {
  TempDir dir;
  fs::create_directories(dir / "work");
  Place(dir / "data.vf", Kind::Good, "parent");
  Place(dir / "work" / "data.vf", Kind::Good, "working");
  const std::string whole = TestSupport::ReadFileBytes(dir / "data.vf");
  WorkingDirectory inWork(dir / "work");
  for (std::size_t cut = 1; cut < whole.size(); cut += 1 + whole.size() / 40) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    TestSupport::WriteFileBytes(dir / "data.vf", whole.substr(0, cut));
    TestSupport::LogCapture log;
    const auto archive = ResourceSetup::OpenFirstValidArchive(ResourceSetup::ArchiveCandidates(""), Key());
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(TestSupport::ArchiveEntryText(*archive, "buildInfo.txt"), "working");
    EXPECT_TRUE(log.Has("is refused")) << log.Text();
  }
}

// A one-letter name unscrambled with a wrong key is often a printable
// letter too: the content's check must catch those. An archive whose entries
// are not scrambled reads the same under any key and is taken.
TEST(ResourceArchiveChoice, WrongPasswordIsCaughtEvenWhenTheNamesLookPlain) {
  TempDir dir;
  const fs::path path = dir / "data.vf";
  for (int i = 0; i < 16; ++i) {
    const std::string key = "OtherKey" + std::to_string(i);
    WriteArchive(path, {{"a", "tiny"}}, key);
    TestSupport::LogCapture log;
    EXPECT_EQ(ResourceSetup::OpenFirstValidArchive({path}, Key()), nullptr) << key;
  }
  WriteArchive(path, {{"a", "tiny"}}, "AnyKeyAtAll", /*scramble=*/false);
  const auto plain = ResourceSetup::OpenFirstValidArchive({path}, Key());
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(TestSupport::ArchiveEntryText(*plain, "a"), "tiny");
}

TEST(BuildInfo, LinesSetTheBuildNumberAndDescription) {
  struct Case {
    const char* text;
    const char* build;
    const char* describe;
  };
  // Both values start as "old" and "olddesc".
  const Case cases[] = {
      {"BUILD: 1234\nGIT_DESCRIBE: v2.1-3-gabc\n\n", "1234", "v2.1-3-gabc"},
      {"BUILD: local\n", "local", "olddesc"},
      {"BUILD: 77\r\nGIT_DESCRIBE: r9\r\n", "77", "r9"},
      {"BUILD: \nGIT_DESCRIBE:\r\n", "old", "olddesc"},
      {"BUILD: 1 2\n", "1", "olddesc"},
      {"BUILD: 1\nBUILD: 2", "2", "olddesc"},
      {"BUILD:\t42\n", "42", "olddesc"},
      {" BUILD: 3\nbuild: 4\n", "old", "olddesc"},
      {"Voxmira 0.1.0\ncommit 0123abcd\n", "old", "olddesc"},
      {"", "old", "olddesc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string build = "old";
    std::string describe = "olddesc";
    TestSupport::LogCapture log;
    ResourceSetup::ApplyBuildInfo(c.text, build, describe);
    EXPECT_EQ(build, c.build);
    EXPECT_EQ(describe, c.describe);
    EXPECT_FALSE(log.Has("\r")) << "line ends are not logged";
  }
}

TEST(BuildInfo, EveryLineIsLoggedInOrder) {
  TestSupport::LogCapture log;
  std::string build;
  std::string describe;
  ResourceSetup::ApplyBuildInfo("BUILD: 5\r\n\r\nother line\r\nGIT_DESCRIBE: x", build, describe);
  EXPECT_EQ(log.Text(), "I: BUILD: 5\nI: \nI: other line\nI: GIT_DESCRIBE: x\n");
}

// The whole set-up, in a fresh home and a working folder holding data.vf.
// The application object owns GL objects, hence the context.
class SetupFileSystemTest : public TestSupport::GlTest {
 protected:
  void SetUp() override {
    TestSupport::GlTest::SetUp();
    setenv("VOXMIRA_HOME_ROOT", m_home.Path().c_str(), 1);
    fs::create_directories(m_work.Path() / "cwd");
    m_inWork = std::make_unique<WorkingDirectory>(m_work.Path() / "cwd");
  }
  void TearDown() override {
    m_inWork.reset();
    unsetenv("VOXMIRA_HOME_ROOT");
    TestSupport::GlTest::TearDown();
  }

  TempDir m_home;
  TempDir m_work;
  std::unique_ptr<WorkingDirectory> m_inWork;
};

TEST_F(SetupFileSystemTest, MountsTheArchiveReadsTheBuildAndLoadsTheConfiguration) {
  const std::string defaults = TestSupport::ReadFileBytes(fs::path(VOXMIRA_SOURCE_RESOURCES) / "DefaultVarConfig.xml");
  const std::string constants = TestSupport::ReadFileBytes(fs::path(VOXMIRA_SOURCE_RESOURCES) / "ConstantsConfig.xml");
  WriteArchive("data.vf",
               {{"buildInfo.txt", "BUILD: 1234\r\nGIT_DESCRIBE: v9-1-gdead\r\n"},
                {"DefaultVarConfig.xml", defaults},
                {"ConstantsConfig.xml", constants}},
               Key());
  const std::size_t before = VF::FileSystem::GetState().archives.size();

  vxApplication app;
  TestSupport::LogCapture log;
  app.SetupFileSystem();
  EXPECT_EQ(VF::FileSystem::GetState().archives.size(), before + 1);
  EXPECT_EQ(app.GetBuildNumber(), "1234");
  EXPECT_EQ(app.GetGitDescribe(), "v9-1-gdead");
  // The known folders come first, then the build lines.
  const std::size_t paths = log.Text().find("LocalAppData: ");
  const std::size_t buildLine = log.Text().find("I: BUILD: 1234\n");
  ASSERT_NE(paths, std::string::npos) << log.Text();
  ASSERT_NE(buildLine, std::string::npos) << log.Text();
  EXPECT_LT(paths, buildLine);
  EXPECT_TRUE(fs::exists(m_home.Path() / ".local" / "share" / "Voxmira" / "config.xml"))
      << "the defaults came out of the archive and were saved";
  EXPECT_EQ(ShaderManager::GetInstance().GetShaderFolder(), "shaders/");
  EXPECT_EQ(GUILoader::GetInstance().GetGUIDirectory(), "Menus/");

  // Again: a second reader of the same archive, and the lines read again.
  log.Clear();
  app.SetupFileSystem();
  EXPECT_EQ(VF::FileSystem::GetState().archives.size(), before + 2);
  EXPECT_TRUE(log.Has("I: BUILD: 1234\n")) << log.Text();
}

// The build's own data.vf names a build of one's own "local" and its commit.
TEST_F(SetupFileSystemTest, BuildsOwnArchiveGivesALocalBuild) {
  fs::copy_file(VOXMIRA_DATA_VF, "data.vf");
  vxApplication app;
  app.SetupFileSystem();
  EXPECT_EQ(app.GetBuildNumber(), "local");
  EXPECT_FALSE(app.GetGitDescribe().empty());
}

TEST_F(SetupFileSystemTest, WithoutAValidArchiveNothingIsMountedAndTheCheckIsReported) {
  WriteArchive("data.vf", {{"buildInfo.txt", "BUILD: 99\n"}}, "WrongKeyWrongKeyWrongK");
  const std::size_t before = VF::FileSystem::GetState().archives.size();
  vxApplication app;
  TestSupport::LogCapture log;
  app.SetupFileSystem();
  EXPECT_EQ(VF::FileSystem::GetState().archives.size(), before) << "nothing unreadable is mounted";
  EXPECT_TRUE(log.Has(" is refused: its entries do not decode with the archive password\n")) << log.Text();
  EXPECT_TRUE(log.Has("W: Missing data.vf. Did you run 'buildDataWithArchive'?\n")) << log.Text();
  // Run alone (as ctest runs each test), no archive at all is mounted and
  // nothing gives build information.
  if (before == 0) {
    EXPECT_EQ(app.GetBuildNumber(), "");
    EXPECT_EQ(app.GetGitDescribe(), "");
  }
}

}  // namespace
