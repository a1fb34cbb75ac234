/*
 * Runs the file system calls against real folders, a mounted zip archive and child processes that
 * hold files open. The archive is built by a Python script and mounted once before the first test;
 * the fixture then gives each test its own home root, through VOXMIRA_HOME_ROOT, and its own
 * working directory. Bare relative names in the tests therefore refer to that working directory.
 * The environment, the working directory, the archive and the resource search folders belong to
 * the whole process, so these tests cannot run side by side in one process, and search folders
 * added by one test are still there for the next.
 */
#include "vfframework/vffilesystem/filesystem.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "misc/logging.h"
#include "platform/filewritestate.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filehooks.h"
#include "vfframework/vffilesystem/wildcmp.h"
#include "vfframework/vffilesystem/zipreader.h"

namespace fs = std::filesystem;
using TestSupport::ReadFileBytes;
using TestSupport::TempDir;
using TestSupport::WriteFileBytes;
using VF::FileHandle;
using VF::FileSystem;
using VF::IFile;
using VF::Location;

namespace {

// The contents that scripts/resource_archive.py puts in the archive.
const std::string k_root2Xml = [] {
  std::string text;
  for (int i = 0; i < 10; ++i) text += "<root2/>";
  return text;
}();
// Four rounds of the 256 byte values make 1024 bytes, with the byte at offset n being n % 256.
// Zeros and line endings are included, so truncation or text translation would show. The script
// must write the same bytes.
const std::string k_fontBin = [] {
  std::string bytes;
  for (int round = 0; round < 4; ++round) {
    for (int value = 0; value < 256; ++value) bytes += static_cast<char>(value);
  }
  return bytes;
}();

// One archive, mounted for the whole program before any test runs, so that
// every test sees the same first archive whatever order the tests run in.
class ResourceArchiveEnvironment : public ::testing::Environment {
 public:
  // Usable only once SetUp has created the folder, so tests may call it but static initialisers
  // may not.
  static fs::path ArchivePath() { return s_folder->Path() / "resources.zip"; }

  void SetUp() override {
    s_folder = std::make_unique<TempDir>();
    const std::string command = std::string(VOXMIRA_PYTHON) + " " +
                                TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/resource_archive.py") +
                                " " + TestSupport::ShellQuote(ArchivePath().string());
    // Each ASSERT leaves SetUp early, so an archive that was not built or cannot be read is never
    // mounted.
    ASSERT_EQ(TestSupport::RunCommand(command), 0);
    // An absolute path is used as it stands whatever the location. Resources would be the wrong
    // place to look, since nothing is mounted yet.
    FileHandle file = FileSystem::OpenFile(ArchivePath(), IFile::FILE_READ, Location::WorkingDir);
    ASSERT_TRUE(file.Valid());
    auto archive = std::make_shared<VF::ZipReader>(file);
    ASSERT_TRUE(archive->IsValid());
    FileSystem::AddArchive(archive);
  }

 private:
  // Static, so tests can ask for the archive's path without the environment object and the folder
  // object lives until the program ends, as long as the archive stays mounted.
  static inline std::unique_ptr<TempDir> s_folder;
};

::testing::Environment* const g_archiveEnvironment =
    ::testing::AddGlobalTestEnvironment(new ResourceArchiveEnvironment);

// Keeps "unset" apart from "set to nothing". The value is copied because a later setenv may
// invalidate the pointer that getenv returns.
std::optional<std::string> GetVariable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

// A variable that was not set before is removed rather than set to an empty string, which the code
// under test could treat differently.
void RestoreVariable(const char* name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

// Every test gets its own known-folder root and its own working directory.
class FileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_savedHomeRoot = GetVariable("VOXMIRA_HOME_ROOT");
    m_savedTemp = GetVariable("TEMP");
    setenv("VOXMIRA_HOME_ROOT", m_home.Path().c_str(), 1);
    // Without TEMP the Temp location falls back to a folder below the home root, so a value from
    // the developer's session cannot leak into the expected paths.
    unsetenv("TEMP");
    m_savedWorkingDir = fs::current_path();
    fs::create_directories(WorkDir());
    fs::current_path(WorkDir());
  }
  void TearDown() override {
    // Goes back first: the scratch folder is a member that is destroyed after TearDown, and the
    // process should not be standing inside it then.
    fs::current_path(m_savedWorkingDir);
    RestoreVariable("VOXMIRA_HOME_ROOT", m_savedHomeRoot);
    RestoreVariable("TEMP", m_savedTemp);
  }

  const fs::path& Home() const { return m_home.Path(); }
  // Two levels down, so that "../.." (the installation folder) stays inside.
  fs::path WorkDir() const { return m_scratch.Path() / "install" / "bin" / "work"; }
  fs::path Scratch() const { return m_scratch.Path(); }

  // A resource search folder of this test alone: the list is process-wide
  // and never shortened.
  fs::path AddSearchFolder(const std::string& name) {
    // Search folders are tried in the order in which they were added, so those of earlier tests
    // come before this one. Tests therefore put files with names of their own in it, such as
    // "order_both.txt"; a reused name could be answered by another test's folder.
    const fs::path folder = m_scratch.Path() / name;
    fs::create_directories(folder);
    FileSystem::AddResourcesSearchPath(folder);
    return folder;
  }

 private:
  TempDir m_home;
  TempDir m_scratch;
  std::optional<std::string> m_savedHomeRoot;
  std::optional<std::string> m_savedTemp;
  fs::path m_savedWorkingDir;
};

// Rewinds first, so the result does not depend on what was read before. The handle must hold a
// stream.
std::string ReadAllOf(const FileHandle& handle) {
  handle.Seek(0);
  return handle.ReadAll();
}

// A child process that holds `path` open with `flags` until destroyed.
class ChildHoldingFile {
 public:
  ChildHoldingFile(const fs::path& path, int flags) {
    // Converted before the fork: the child of a process with several threads may make only
    // async-signal-safe calls, which excludes allocating a string.
    const std::string name = path.string();
    // The child reports through this pipe once its open has returned. Without it the parent could
    // look for a writer before the file is open.
    int channel[2];
    if (pipe(channel) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      close(channel[0]);
      // The permission bits matter only if the flags include O_CREAT; the tests here open files
      // that exist.
      const int descriptor = open(name.c_str(), flags, 0644);
      const char ready = descriptor >= 0 ? '1' : '0';
      if (write(channel[1], &ready, 1) != 1) _exit(1);
      // pause returns after a handled signal, hence the loop. The child must not fall out of the
      // constructor, or it would go on running the tests as a second process.
      for (;;) pause();
    }
    // With the parent's write end closed, the read below returns 0 if the child dies without
    // reporting, instead of blocking forever.
    close(channel[1]);
    char ready = '0';
    if (m_pid > 0 && read(channel[0], &ready, 1) == 1) m_holding = ready == '1';
    close(channel[0]);
  }
  // Waiting after the kill reaps the child and makes sure its descriptor is closed, so a check
  // right after the block no longer finds the holder.
  ~ChildHoldingFile() {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
  }
  bool Holding() const { return m_holding; }

 private:
  // Stays -1 when the pipe or the fork fails, which keeps the destructor from signalling anything.
  // Holding is false in that case, so tests assert it before relying on the child.
  pid_t m_pid = -1;
  bool m_holding = false;
};

// Listings of a disk folder come in no fixed order, so they are compared as sets. Duplicates
// collapse and would go unnoticed here.
std::set<std::string> AsSet(const std::vector<std::string>& names) { return {names.begin(), names.end()}; }

}  // namespace

// ---------------------------------------------------------------------------
// Locations and paths

TEST_F(FileSystemTest, LocationsResolveBelowTheProductFolderOfTheirKnownFolder) {
  struct Case {
    Location::Type location;
    fs::path base;
  };
  // User is the home root itself, and a value outside the enumeration falls back to the current
  // folder. In each case "Voxmira" goes between the base and the requested path, so "sub/x.txt" in
  // Documents becomes Documents/Voxmira/sub/x.txt.
  const Case cases[] = {
      {Location::RoamingAppData, Home() / ".config"},   {Location::LocalAppData, Home() / ".local/share"},
      {Location::UserPictures, Home() / "Pictures"},     {Location::UserVideos, Home() / "Videos"},
      {Location::ProgramData, Home() / ".local/state"},  {Location::ProgramFiles, Home() / "opt"},
      {Location::Documents, Home() / "Documents"},       {Location::Temp, Home() / "tmp"},
      {Location::UserMusic, Home() / "Music"},           {Location::User, Home()},
      {static_cast<Location::Type>(99), fs::path(".")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.location));
    EXPECT_EQ(FileSystem::GetAbsolutePath("sub/x.txt", c.location), c.base / "Voxmira" / "sub/x.txt");
  }
  // The installation folder is two levels above the working directory, so the result may contain
  // ".." parts. Both sides are normalised to compare the place rather than the spelling.
  EXPECT_EQ(FileSystem::GetAbsolutePath("x.txt", Location::InstallationDir).lexically_normal(),
            (Scratch() / "install" / "Voxmira" / "x.txt").lexically_normal());
  EXPECT_TRUE(FileSystem::GetAbsolutePath("x.txt", Location::InstallationDir).is_absolute());
}

TEST_F(FileSystemTest, TempLocationFollowsTheTempVariableWhenSet) {
  setenv("TEMP", "/some/temp", 1);
  EXPECT_EQ(FileSystem::GetAbsolutePath("a.log", Location::Temp), fs::path("/some/temp/Voxmira/a.log"));
  // A lone FF byte is not valid UTF-8, so asking for the path throws instead of continuing with a
  // damaged name.
  setenv("TEMP", "/bad\xff/temp", 1);
  EXPECT_THROW(FileSystem::GetAbsolutePath("a.log", Location::Temp), std::range_error);
}

// The file does not exist, and still the path comes back. For relative paths, Resources and
// WorkingDir return an empty path when nothing is found.
TEST_F(FileSystemTest, AbsolutePathIsReturnedUnchangedWhateverTheLocation) {
  for (Location::Type location : {Location::Resources, Location::RoamingAppData, Location::WorkingDir}) {
    EXPECT_EQ(FileSystem::GetAbsolutePath("/no/such/file.txt", location), fs::path("/no/such/file.txt"));
  }
}

TEST_F(FileSystemTest, WorkingDirAbsolutePathOnlyForWhatExists) {
  WriteFileBytes("here.txt", "x");
  fs::create_directory("folder");
  EXPECT_EQ(FileSystem::GetAbsolutePath("here.txt", Location::WorkingDir), WorkDir() / "here.txt");
  EXPECT_EQ(FileSystem::GetAbsolutePath("folder", Location::WorkingDir), WorkDir() / "folder");
  // An empty path means "not found" here, while the per-user locations build a path whether or not
  // the file exists.
  EXPECT_EQ(FileSystem::GetAbsolutePath("missing.txt", Location::WorkingDir), fs::path());
}

// For an archive entry the result is the entry's relative name, which does not lead to a file on
// disk. Only entries found in a search folder give a full path. "notes.txt" is in both places, and
// the archive wins.
TEST_F(FileSystemTest, ResourceAbsolutePathIsTheArchivePathOrTheSearchFolderPath) {
  const fs::path folder = AddSearchFolder("abs_search");
  WriteFileBytes(folder / "abs_only_on_disk.txt", "disk");
  WriteFileBytes(folder / "notes.txt", "shadowed by the archive");
  EXPECT_EQ(FileSystem::GetAbsolutePath("notes.txt", Location::Resources), fs::path("notes.txt"));
  EXPECT_EQ(FileSystem::GetAbsolutePath("shaders/sub", Location::Resources), fs::path("shaders/sub"));
  EXPECT_EQ(FileSystem::GetAbsolutePath("abs_only_on_disk.txt", Location::Resources), folder / "abs_only_on_disk.txt");
  EXPECT_EQ(FileSystem::GetAbsolutePath("abs_missing.txt", Location::Resources), fs::path());
}

TEST_F(FileSystemTest, NativePathStrings) {
  EXPECT_EQ(FileSystem::GetNativePathString("a/b/c.txt"), "a/b/c.txt");
  // The trailing separator is part of the result, so callers can append a file name directly.
  EXPECT_EQ(FileSystem::GetNativeParentPathString("a/b/c.txt"), "a/b/");
  EXPECT_EQ(FileSystem::GetNativeParentPathString("/c.txt"), "/");
  // Appending a name to the result must name a sibling, not a file in "/".
  EXPECT_EQ(FileSystem::GetNativeParentPathString("c.txt"), "./");
}

TEST_F(FileSystemTest, PathFromUtf8Bytes) {
  // The bytes end with a zero because no length is passed. C3 A9 is one accented letter in UTF-8;
  // FF cannot occur in UTF-8, so the second array is rejected rather than repaired.
  const std::uint8_t utf8[] = {'d', 0xC3, 0xA9, '/', 'x', '.', 't', 'x', 't', 0};
  EXPECT_EQ(FileSystem::GetPathFromBytes(utf8).string(), "d\xC3\xA9/x.txt");
  const std::uint8_t broken[] = {'a', 0xFF, 'b', 0};
  EXPECT_THROW(FileSystem::GetPathFromBytes(broken), std::range_error);
}

// ---------------------------------------------------------------------------
// Opening

TEST_F(FileSystemTest, ReadingAMissingFileInRoamingAppDataCreatesTheProductFolder) {
  // Opening has a side effect even for reading: the product folder is created, the file is not.
  // The handle carries a stream object and the full path although the open failed, so callers have
  // to ask Valid and not test the stream for null.
  const fs::path product = Home() / ".config" / "Voxmira";
  ASSERT_FALSE(fs::exists(product));
  FileHandle handle = FileSystem::OpenFile("settings.xml", IFile::FILE_READ, Location::RoamingAppData);
  EXPECT_TRUE(fs::is_directory(product));
  EXPECT_NE(handle.GetFile(), nullptr);
  EXPECT_FALSE(handle.Valid());
  EXPECT_EQ(handle.GetPath(), product / "settings.xml");
  EXPECT_FALSE(fs::exists(product / "settings.xml"));
}

// The file is opened first, and only then does the folder rule treat the name without extension as
// a folder to create. That collides with the new regular file and throws, leaving the file behind.
TEST_F(FileSystemTest, WritingAFileWithoutExtensionThrowsAfterCreatingIt) {
  const fs::path file = Home() / ".local/share" / "Voxmira" / "cache";
  EXPECT_THROW(FileSystem::OpenFile("cache", IFile::FILE_WRITE, Location::LocalAppData), fs::filesystem_error);
  EXPECT_TRUE(fs::is_regular_file(file));
}

// The same rule as above on a read: nothing was created under the name, so the folder can be made.
// The handle is not valid because a folder holds no bytes to read.
TEST_F(FileSystemTest, PathWithoutExtensionNamesAFolderThatIsCreated) {
  FileHandle handle = FileSystem::OpenFile("exports", IFile::FILE_READ, Location::Documents);
  EXPECT_TRUE(fs::is_directory(Home() / "Documents" / "Voxmira" / "exports"));
  EXPECT_FALSE(handle.Valid());
  // Opened again, the folder is no stream either.
  EXPECT_FALSE(FileSystem::OpenFile("exports", IFile::FILE_READ, Location::Documents).Valid());
}

TEST_F(FileSystemTest, WritingUnderALocationCreatesTheFileFoldersAndReadsBack) {
  {
    // Missing parent folders are created on the way for a write below a known folder. The block
    // closes the handle, so the text is on disk before it is read.
    FileHandle out = FileSystem::OpenFile("logs/2024/run.txt", IFile::FILE_WRITE, Location::ProgramData);
    ASSERT_TRUE(out.Valid());
    ASSERT_TRUE(out.WriteString("line"));
  }
  EXPECT_EQ(ReadFileBytes(Home() / ".local/state/Voxmira/logs/2024/run.txt"), "line");
  FileHandle in = FileSystem::OpenFile(std::string("logs/2024/run.txt"), IFile::FILE_READ, Location::ProgramData);
  ASSERT_TRUE(in.Valid());
  EXPECT_EQ(ReadAllOf(in), "line");
  // A leading dot is an extension to the folder rule: a settings file such
  // as ".recent" opens as a file.
  FileHandle dotted = FileSystem::OpenFile(".recent", IFile::FILE_WRITE, Location::ProgramData);
  EXPECT_TRUE(dotted.Valid());
  EXPECT_TRUE(fs::is_regular_file(Home() / ".local/state/Voxmira/.recent"));
}

TEST_F(FileSystemTest, WorkingDirOpenAlwaysHoldsAStreamAndCarriesThePath) {
  FileHandle missing = FileSystem::OpenFile("missing.bin", IFile::FILE_READ, Location::WorkingDir);
  // A failed open in the working directory keeps its stream object and the path exactly as it was
  // given; a failed resource lookup returns neither.
  EXPECT_NE(missing.GetFile(), nullptr);
  EXPECT_FALSE(missing.Valid());
  EXPECT_EQ(missing.GetPath(), fs::path("missing.bin"));
  {
    FileHandle out = FileSystem::OpenFile("made.bin", IFile::FILE_WRITE, Location::WorkingDir);
    ASSERT_TRUE(out.Valid());
    out.WriteString("abc");
  }
  EXPECT_EQ(ReadFileBytes(WorkDir() / "made.bin"), "abc");
  FileHandle in = FileSystem::OpenFile("made.bin", IFile::FILE_READ, Location::WorkingDir);
  EXPECT_EQ(ReadAllOf(in), "abc");
  // On Linux fopen accepts a folder in read mode, so this case needs an answer of its own from the
  // file layer.
  EXPECT_FALSE(FileSystem::OpenFile(".", IFile::FILE_READ, Location::WorkingDir).Valid());
}

// "fsarchive_shared.txt" is in the archive and in the first folder, "order_both.txt" in both
// folders, "order_second_only.txt" only in the second. Each open thus shows one step of the order:
// archive, then folders as they were added.
TEST_F(FileSystemTest, ResourcesComeFromTheArchiveBeforeAnySearchFolder) {
  const fs::path first = AddSearchFolder("order_first");
  const fs::path second = AddSearchFolder("order_second");
  WriteFileBytes(first / "fsarchive_shared.txt", "from first folder");
  WriteFileBytes(first / "order_both.txt", "first");
  WriteFileBytes(second / "order_both.txt", "second");
  WriteFileBytes(second / "order_second_only.txt", "only second");

  FileHandle shared = FileSystem::OpenFile("fsarchive_shared.txt");
  ASSERT_TRUE(shared.Valid());
  EXPECT_EQ(ReadAllOf(shared), "from archive");
  EXPECT_EQ(ReadAllOf(FileSystem::OpenFile("order_both.txt")), "first");
  FileHandle secondOnly = FileSystem::OpenFile("order_second_only.txt");
  EXPECT_EQ(ReadAllOf(secondOnly), "only second");
  EXPECT_EQ(secondOnly.GetPath(), second / "order_second_only.txt");

  FileHandle none = FileSystem::OpenFile("order_nowhere.txt");
  // Nothing was found, so there is no path to open: the handle has no stream and an empty path.
  EXPECT_EQ(none.GetFile(), nullptr);
  EXPECT_EQ(none.GetPath(), fs::path());
  // Archive entries ignore the mode: a write request still reads the entry.
  EXPECT_EQ(ReadAllOf(FileSystem::OpenFile("shaders/b.frag", IFile::FILE_WRITE)), "fragment");
}

// The search stops at the first folder that has the name, whatever kind of entry it is. The folder
// in kind_first hides the readable file in kind_second, and the handle is not valid.
TEST_F(FileSystemTest, ASearchFolderEntryOfAnyKindStopsTheSearch) {
  const fs::path first = AddSearchFolder("kind_first");
  const fs::path second = AddSearchFolder("kind_second");
  fs::create_directory(first / "kind_entry.txt");
  WriteFileBytes(second / "kind_entry.txt", "file");
  FileHandle handle = FileSystem::OpenFile("kind_entry.txt");
  EXPECT_EQ(handle.GetPath(), first / "kind_entry.txt");
  EXPECT_FALSE(handle.Valid());
}

TEST_F(FileSystemTest, OpenFileAutoTriesResourcesThenWorkingDirThenLocalAppData) {
  // Each name exists in one place fewer than the one before: auto_a in the resources and the
  // working directory, auto_b in the working directory and LocalAppData, auto_c in LocalAppData
  // only. The text read back tells which place answered.
  const fs::path folder = AddSearchFolder("auto_search");
  WriteFileBytes(folder / "auto_a.txt", "resource");
  WriteFileBytes("auto_a.txt", "working dir");
  WriteFileBytes("auto_b.txt", "working dir");
  const fs::path local = Home() / ".local/share/Voxmira";
  fs::create_directories(local);
  WriteFileBytes(local / "auto_b.txt", "local");
  WriteFileBytes(local / "auto_c.txt", "local");

  EXPECT_EQ(ReadAllOf(FileSystem::OpenFileAuto("auto_a.txt")), "resource");
  EXPECT_EQ(ReadAllOf(FileSystem::OpenFileAuto("auto_b.txt")), "working dir");
  EXPECT_EQ(ReadAllOf(FileSystem::OpenFileAuto("auto_c.txt")), "local");
  EXPECT_EQ(ReadAllOf(FileSystem::OpenFileAuto("notes.txt")), "archive notes");
  FileHandle none = FileSystem::OpenFileAuto("auto_none.txt");
  EXPECT_FALSE(none.Valid());
  // After a complete miss the handle carries the path of the last place tried.
  EXPECT_EQ(none.GetPath(), local / "auto_none.txt");
}

// ---------------------------------------------------------------------------
// Queries

TEST_F(FileSystemTest, FileAndFolderQueriesPerLocation) {
  const fs::path folder = AddSearchFolder("query_search");
  WriteFileBytes(folder / "query_file.txt", "x");
  fs::create_directory(folder / "query_folder");
  WriteFileBytes("wd.txt", "x");
  fs::create_directory("wdfolder");
  fs::create_directories(Home() / "Music/Voxmira/album");
  WriteFileBytes(Home() / "Music/Voxmira/song.ogg", "x");

  struct Case {
    const char* path;
    Location::Type location;
    bool file;
    bool folder;
  };
  // Every row asks both questions, so a name that is neither file nor folder must give two false
  // answers. The resource rows cover archive entries as well as entries in a search folder; the
  // UserMusic rows resolve below Music/Voxmira.
  const Case cases[] = {
      {"shaders/a.vert", Location::Resources, true, false},
      {"shaders", Location::Resources, false, true},
      {"shaders/sub", Location::Resources, false, true},
      {"", Location::Resources, false, true},  // the archive's root
      {"query_file.txt", Location::Resources, true, false},
      {"query_folder", Location::Resources, false, true},
      {"query_none", Location::Resources, false, false},
      {"wd.txt", Location::WorkingDir, true, false},
      {"wdfolder", Location::WorkingDir, false, true},
      {"none.txt", Location::WorkingDir, false, false},
      {"song.ogg", Location::UserMusic, true, false},
      {"album", Location::UserMusic, false, true},
      {"none.ogg", Location::UserMusic, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FileSystem::IsFile(c.path, c.location), c.file);
    EXPECT_EQ(FileSystem::IsDirectory(c.path, c.location), c.folder);
  }
}

TEST_F(FileSystemTest, NonEmptyFileNeedsBytesOnDisk) {
  WriteFileBytes("empty.txt", "");
  WriteFileBytes("full.txt", "1");
  EXPECT_FALSE(FileSystem::IsNonEmptyFile("empty.txt", Location::WorkingDir));
  EXPECT_TRUE(FileSystem::IsNonEmptyFile("full.txt", Location::WorkingDir));
  EXPECT_FALSE(FileSystem::IsNonEmptyFile("none.txt", Location::WorkingDir));
  // A folder gives false, but an entry known only to the archive throws below, since its size is
  // asked of the disk. IsFile is true for such an entry, so it does not protect a caller from the
  // exception.
  EXPECT_FALSE(FileSystem::IsNonEmptyFile("shaders", Location::Resources));
  // A resource that only the archive holds has no size on disk.
  EXPECT_THROW(FileSystem::IsNonEmptyFile("root1.xml", Location::Resources), fs::filesystem_error);
}

// True takes an existing regular file: a folder gives false, and so does a missing name, also
// where the product folder itself is absent.
TEST_F(FileSystemTest, IsLocalForFilesThatAreThere) {
  WriteFileBytes("here.txt", "x");
  fs::create_directory("folder");
  EXPECT_TRUE(FileSystem::IsLocal("here.txt", Location::WorkingDir));
  EXPECT_FALSE(FileSystem::IsLocal("missing.txt", Location::WorkingDir));
  EXPECT_FALSE(FileSystem::IsLocal("folder", Location::WorkingDir));
  EXPECT_FALSE(FileSystem::IsLocal("absent.txt", Location::Documents));
}

TEST_F(FileSystemTest, BeingWrittenWhileAnyProcessHoldsTheFileForWriting) {
  WriteFileBytes("growing.bin", "data");
  EXPECT_FALSE(FileSystem::IsBeingWritten("growing.bin"));
  // A missing file counts as being written. A caller waiting for the answer to turn false would
  // wait on a name that never appears, so true does not prove that the file exists.
  EXPECT_TRUE(FileSystem::IsBeingWritten("never_there.bin"));
  fs::create_directory("folder");
  EXPECT_FALSE(FileSystem::IsBeingWritten("folder"));
  {
    // A separate process, because a descriptor of the test itself would not show that other
    // processes are seen. The direct search through the processes is asked too, and both answers
    // must agree.
    ChildHoldingFile writer("growing.bin", O_WRONLY);
    ASSERT_TRUE(writer.Holding());
    EXPECT_TRUE(FileSystem::IsBeingWritten("growing.bin"));
    EXPECT_TRUE(Platform::FindWriterAmongProcesses("growing.bin"));
  }
  {
    ChildHoldingFile updater("growing.bin", O_RDWR);
    ASSERT_TRUE(updater.Holding());
    EXPECT_TRUE(FileSystem::IsBeingWritten("growing.bin"));
    EXPECT_TRUE(Platform::FindWriterAmongProcesses("growing.bin"));
  }
  {
    // Holding a file open for reading does not count, so a viewer does not make a file look
    // unfinished.
    ChildHoldingFile reader("growing.bin", O_RDONLY);
    ASSERT_TRUE(reader.Holding());
    EXPECT_FALSE(FileSystem::IsBeingWritten("growing.bin"));
    EXPECT_FALSE(Platform::FindWriterAmongProcesses("growing.bin"));
  }
  // This process's own writer counts as well.
  {
    // Append mode leaves the content in place. The block ends with the handle closed, after which
    // the file must count as finished again.
    FileHandle mine = FileSystem::OpenFile("growing.bin", IFile::FILE_APPEND, Location::WorkingDir);
    ASSERT_TRUE(mine.Valid());
    EXPECT_TRUE(FileSystem::IsBeingWritten("growing.bin"));
  }
  EXPECT_FALSE(FileSystem::IsBeingWritten("growing.bin"));
  EXPECT_FALSE(Platform::FindWriterAmongProcesses("growing.bin"));
}

TEST_F(FileSystemTest, TimesAreTheLastWriteTimeOfWhatIsFound) {
  const fs::path folder = AddSearchFolder("times_search");
  WriteFileBytes(folder / "times_resource.txt", "x");
  WriteFileBytes("times_local.txt", "x");
  // ASSERT needs a function returning void, and a failure leaves only this lambda, not the test.
  auto setTime = [](const fs::path& path, std::time_t seconds) {
    const utimbuf times{seconds, seconds};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
  };
  setTime(folder / "times_resource.txt", 1'000'000'000);
  setTime("times_local.txt", 1'200'000'000);

  // Different starting values, so an output that is not written would show. All three receive the
  // last write time.
  std::time_t a = 1, b = 2, c = 3;
  FileSystem::GetTimes("times_resource.txt", a, b, c);
  EXPECT_EQ(a, 1'000'000'000);
  EXPECT_EQ(b, 1'000'000'000);
  EXPECT_EQ(c, 1'000'000'000);
  FileSystem::GetTimes("times_local.txt", a, b, c);
  EXPECT_EQ(a, 1'200'000'000);

  struct stat archive {};
  // An archive entry reports the time of the zip file on disk, not a time stored for the entry.
  ASSERT_EQ(stat(ResourceArchiveEnvironment::ArchivePath().c_str(), &archive), 0);
  FileSystem::GetTimes("shaders/a.vert", a, b, c);
  EXPECT_EQ(a, archive.st_mtime);
  EXPECT_EQ(c, archive.st_mtime);

  // When nothing is found the outputs are left alone, and there is no result to check. Callers
  // must set them beforehand to recognise a miss.
  a = 7, b = 8, c = 9;
  FileSystem::GetTimes("times_nowhere.txt", a, b, c);
  EXPECT_EQ(a, 7);
  EXPECT_EQ(b, 8);
  EXPECT_EQ(c, 9);
}

// ---------------------------------------------------------------------------
// Listing

TEST(WildCmp, MatchesLikeTheEngineWildcards) {
  struct Case {
    const char* wild;
    const char* name;
    bool matches;
  };
  // "*" matches nothing at all as well as any run, "?" needs exactly one character, and case
  // counts. In the last row no "b" exists, so a matcher that retries every split between its stars
  // would run for an extremely long time.
  const Case cases[] = {
      {"a?c", "abc", true},      {"a?c", "ac", false},      {"a?c", "abbc", false},  {"a*c", "ac", true},
      {"a*c", "abc", true},      {"a*c", "abbc", true},     {"a*c", "abcd", false},  {"*", "", true},
      {"*", "anything", true},   {"?", "", false},          {"", "", true},          {"", "a", false},
      {"abc", "abc", true},      {"abc", "abd", false},     {"abc", "ab", false},    {"ab", "abc", false},
      {"ABC", "abc", false},     {"*.TXT", "a.txt", false}, {"*.txt", "a.txt", true}, {"*.txt", ".txt", true},
      {"a*b*c", "aXbYc", true},  {"a*b*c", "aXcYb", false}, {"**a", "a", true},      {"*a*", "bab", true},
      {"*a*b", "aaaab", true},   {"*?", "", false},         {"*?", "x", true},
      {"*a*a*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
  };
  for (const Case& c : cases) {
    // The name comes first and the pattern second, the reverse of the table's columns.
    EXPECT_EQ(WildCmp(c.name, c.wild), c.matches) << c.wild << " vs " << c.name;
  }
}

TEST_F(FileSystemTest, ListingAFolderOnDiskAppendsMatchingFilesAndFolders) {
  fs::create_directories("d/e.txt");  // a folder whose name matches
  WriteFileBytes("d/a.txt", "a");
  WriteFileBytes("d/b.txt", "b");
  WriteFileBytes("d/c.dat", "c");
  WriteFileBytes("d/B.TXT", "B");
  // Results are appended, so a caller that reuses a vector must clear it first.
  std::vector<std::string> names = {"kept"};
  EXPECT_TRUE(FileSystem::GetFileList("d/*.txt", names));
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "kept");
  // "B.TXT" is missing because matching is case-sensitive on disk as well. The folder "e.txt" is
  // listed, so a listing can return names that cannot be opened as files.
  EXPECT_EQ(AsSet(names), (std::set<std::string>{"kept", "a.txt", "b.txt", "e.txt"}));

  names.clear();
  EXPECT_TRUE(FileSystem::GetFileList(fs::absolute("d").string() + "/?.dat", names));
  EXPECT_EQ(names, std::vector<std::string>{"c.dat"});
}

TEST_F(FileSystemTest, ListingSkipsAFileThatAnotherProcessWrites) {
  fs::create_directory("d");
  WriteFileBytes("d/a.txt", "a");
  WriteFileBytes("d/b.txt", "b");
  // The child must still hold the file during the listing. The skipped file is left out silently,
  // and the call still returns true.
  ChildHoldingFile writer("d/a.txt", O_WRONLY);
  ASSERT_TRUE(writer.Holding());
  std::vector<std::string> names;
  EXPECT_TRUE(FileSystem::GetFileList("d/*.txt", names));
  EXPECT_EQ(names, std::vector<std::string>{"b.txt"});
}

TEST_F(FileSystemTest, PatternWithoutFolderListsTheFirstArchiveRoot) {
  // Would match "*.xml" but sits in the working directory. A pattern without a folder part is
  // answered by the archive's root alone.
  WriteFileBytes("local.xml", "not listed");
  std::vector<std::string> names;
  EXPECT_TRUE(FileSystem::GetFileList("*.xml", names));
  EXPECT_EQ(names, (std::vector<std::string>{"root1.xml", "root2.xml"}));
  names.clear();
  // An empty pattern lists every file in the root. The "shaders" folder is not among them, unlike
  // a folder on disk whose name matches.
  EXPECT_TRUE(FileSystem::GetFileList("", names));
  EXPECT_EQ(names, (std::vector<std::string>{"font.bin", "fsarchive_shared.txt", "notes.txt", "root1.xml",
                                             "root2.xml"}));
}

// "shaders/sub" is left out of the parent's listing and has to be asked for by its own path.
// Archive names come in a fixed order, so they are compared as a vector.
TEST_F(FileSystemTest, ArchiveFolderListsItsFilesInNameOrderWithoutSubfolders) {
  std::vector<std::string> names;
  EXPECT_TRUE(FileSystem::GetFileList("shaders/*", names));
  EXPECT_EQ(names, (std::vector<std::string>{"a.vert", "b.frag"}));
  names.clear();
  EXPECT_TRUE(FileSystem::GetFileList("shaders/*.frag", names));
  EXPECT_EQ(names, std::vector<std::string>{"b.frag"});
  names.clear();
  EXPECT_TRUE(FileSystem::GetFileList("shaders/sub/*", names));
  EXPECT_EQ(names, std::vector<std::string>{"c.glsl"});
}

TEST_F(FileSystemTest, ListingFallsBackToTheFirstSearchFolderHoldingTheFolder) {
  const fs::path first = AddSearchFolder("list_first");
  const fs::path second = AddSearchFolder("list_second");
  // Only the second folder has "list_icons", so the search must move past the first. "list_both"
  // exists in both, and there the first one ends the search: the two contents are not merged.
  fs::create_directories(second / "list_icons");
  WriteFileBytes(second / "list_icons/x.png", "x");
  WriteFileBytes(second / "list_icons/y.png", "y");
  WriteFileBytes(second / "list_icons/z.jpg", "z");
  fs::create_directories(first / "list_both");
  fs::create_directories(second / "list_both");
  WriteFileBytes(first / "list_both/one.png", "1");
  WriteFileBytes(second / "list_both/two.png", "2");

  std::vector<std::string> names;
  EXPECT_TRUE(FileSystem::GetFileList("list_icons/*.png", names));
  EXPECT_EQ(AsSet(names), (std::set<std::string>{"x.png", "y.png"}));
  names.clear();
  EXPECT_TRUE(FileSystem::GetFileList("list_both/*", names));
  EXPECT_EQ(names, std::vector<std::string>{"one.png"});
  names.clear();
  // False means that no place holds the folder; the vector stays as it was.
  EXPECT_FALSE(FileSystem::GetFileList("list_nowhere/*", names));
  EXPECT_TRUE(names.empty());
}

TEST_F(FileSystemTest, SortByCreationOrdersByBirthAndPutsNamesWithoutFilesLast) {
  fs::create_directory("d");
  for (const char* name : {"c.txt", "a.txt", "b.txt"}) {
    WriteFileBytes(fs::path("d") / name, name);
    // Spaces out the creation times, since files made within one tick of the file system's clock
    // could carry equal stamps.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Written to later: the order must not follow the last write.
  WriteFileBytes("d/c.txt", "rewritten");
  // Names already in the vector are sorted along with the new ones. These have no file behind
  // them, so they go to the end in the order they had, "zz" still before "yy".
  std::vector<std::string> names = {"zz_not_on_disk", "yy_not_on_disk"};
  EXPECT_TRUE(FileSystem::GetFileList("d/*.txt", names, true));
  EXPECT_EQ(names, (std::vector<std::string>{"c.txt", "a.txt", "b.txt", "zz_not_on_disk", "yy_not_on_disk"}));

  names.clear();
  // Archive entries have no creation time on disk either, so the listing order must survive the
  // sort.
  EXPECT_TRUE(FileSystem::GetFileList("shaders/*", names, true));
  EXPECT_EQ(names, (std::vector<std::string>{"a.vert", "b.frag"}));
}

// ---------------------------------------------------------------------------
// Operations

TEST_F(FileSystemTest, CopyTakesAResourceOutOfTheArchive) {
  // Without a fourth argument the destination is the working directory. Below LocalAppData the
  // missing "fonts" folder is created as part of the copy.
  FileSystem::Copy("shaders/a.vert", Location::Resources, "a.vert");
  EXPECT_EQ(ReadFileBytes(WorkDir() / "a.vert"), "void main() {}\n");
  FileSystem::Copy("font.bin", Location::Resources, "fonts/copy.bin", Location::LocalAppData);
  EXPECT_EQ(ReadFileBytes(Home() / ".local/share/Voxmira/fonts/copy.bin"), k_fontBin);
}

// Both failures are silent: no exception, no result and no empty file left behind. The missing
// destination folder is not created in the working directory, in contrast to LocalAppData.
TEST_F(FileSystemTest, CopyOfAMissingSourceOrToAnUnopenableDestinationWritesNothing) {
  FileSystem::Copy("copy_none.txt", Location::Resources, "out.txt");
  EXPECT_FALSE(fs::exists("out.txt"));
  WriteFileBytes("in.txt", "x");
  FileSystem::Copy("in.txt", Location::WorkingDir, "no_folder/out.txt");
  EXPECT_FALSE(fs::exists("no_folder"));
}

TEST_F(FileSystemTest, ACopiedFileIsSeenWholeOrNotAtAllWhileAnotherCopyReplacesIt) {
  // The two contents differ in length and in bytes, so a mixture of them or a cut-off copy equals
  // neither and counts as torn.
  const std::string large = TestSupport::PseudoRandomBytes(1 << 20, 1);
  const std::string small = TestSupport::PseudoRandomBytes(100'000, 2);
  WriteFileBytes("large.bin", large);
  WriteFileBytes("small.bin", small);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 100; ++i) {
      // Round 99 is the last and is odd, so "small.bin" is the content expected at the end.
      FileSystem::Copy(i % 2 == 0 ? "large.bin" : "small.bin", Location::WorkingDir, "out.bin", Location::WorkingDir);
    }
    done = true;
  });
  int torn = 0;
  int seen = 0;
  while (!done) {
    std::error_code error;
    // The file does not exist until the first copy has finished. The error code form keeps a
    // failing query from throwing while the writer thread is still running.
    if (!fs::exists("out.bin", error)) continue;
    const std::string read = ReadFileBytes("out.bin");
    ++seen;
    if (read != large && read != small) ++torn;
  }
  writer.join();
  EXPECT_EQ(torn, 0) << "of " << seen << " reads";
  EXPECT_EQ(ReadFileBytes("out.bin"), small);
  // A copy is first written under a name containing ".copying" and takes its final name when
  // complete. None of those names may remain afterwards.
  for (const fs::directory_entry& entry : fs::directory_iterator(".")) {
    EXPECT_EQ(entry.path().filename().string().find(".copying"), std::string::npos) << entry.path();
  }
}

TEST_F(FileSystemTest, CopyOfAFolderTreeCopiesEveryFile) {
  fs::create_directories("src/sub/deeper");
  WriteFileBytes("src/a.txt", "alpha");
  // The tree has an empty file folder, a larger binary and a name without extension, so a copy
  // that skips one kind differs from the source.
  WriteFileBytes("src/sub/b.bin", TestSupport::PseudoRandomBytes(70'000, 5));
  WriteFileBytes("src/sub/deeper/c", "gamma");
  fs::create_directories("src/empty");

  FileSystem::Copy("src", Location::WorkingDir, "dst", Location::WorkingDir);
  // diff -r as the independent judge of the two trees.
  EXPECT_EQ(TestSupport::RunCommand("diff -r src dst"), 0);
  EXPECT_TRUE(fs::is_directory("dst/empty"));

}

TEST_F(FileSystemTest, CopyOfAFolderIntoAPerUserLocation) {
  fs::create_directories("src/sub");
  WriteFileBytes("src/a.txt", "alpha");
  WriteFileBytes("src/sub/b.bin", "beta");
  // The product folder must exist first: the destination's parent is not made.
  EXPECT_THROW(FileSystem::Copy("src", Location::WorkingDir, "backup", Location::Documents), fs::filesystem_error);
  fs::create_directories(Home() / "Documents/Voxmira");
  FileSystem::Copy("src", Location::WorkingDir, "backup", Location::Documents);
  const fs::path backup = Home() / "Documents/Voxmira/backup";
  EXPECT_EQ(TestSupport::RunCommand("diff -r src " + TestSupport::ShellQuote(backup.string())), 0);

  // There OpenFile takes a path without extension for a folder; a copied
  // file is still a file, since it is written under a name of its own first.
  WriteFileBytes("src/sub/plain", "no extension");
  // Copies onto the backup made above, so an existing destination is accepted and the new file is
  // added to it.
  FileSystem::Copy("src", Location::WorkingDir, "backup", Location::Documents);
  EXPECT_EQ(ReadFileBytes(backup / "sub/plain"), "no extension");
}

// The destination lies inside the source. Were the source read while the copy grows, it would meet
// "inner" and descend into its own output; the absent "src/inner/inner" shows that only the
// earlier content was taken.
TEST_F(FileSystemTest, CopyOfAFolderIntoItselfCopiesWhatWasThere) {
  fs::create_directory("src");
  WriteFileBytes("src/a.txt", "alpha");
  FileSystem::Copy("src", Location::WorkingDir, "src/inner", Location::WorkingDir);
  EXPECT_EQ(ReadFileBytes("src/inner/a.txt"), "alpha");
  EXPECT_FALSE(fs::exists("src/inner/inner"));
}

TEST_F(FileSystemTest, CopyOfAnArchiveFolderCopiesItsFiles) {
  // The destination folder is created by the copy. Only the two files directly in "shaders" are
  // checked, so the test does not settle what happens to "shaders/sub".
  FileSystem::Copy("shaders", Location::Resources, "shaders_out");
  EXPECT_EQ(ReadFileBytes("shaders_out/a.vert"), "void main() {}\n");
  EXPECT_EQ(ReadFileBytes("shaders_out/b.frag"), "fragment");
}

TEST_F(FileSystemTest, DeleteRemovesFilesAndTreesButNeverResources) {
  const fs::path folder = AddSearchFolder("delete_search");
  WriteFileBytes(folder / "delete_me.txt", "kept");
  // Deleting a resource does nothing, without an error, both for a file in a search folder and for
  // an archive entry.
  FileSystem::Delete("delete_me.txt", Location::Resources);
  FileSystem::Delete("notes.txt", Location::Resources);
  EXPECT_TRUE(fs::exists(folder / "delete_me.txt"));
  EXPECT_EQ(ReadAllOf(FileSystem::OpenFile("notes.txt")), "archive notes");

  WriteFileBytes("file.txt", "x");
  fs::create_directories("tree/a/b");
  WriteFileBytes("tree/a/b/c.txt", "x");
  FileSystem::Delete("file.txt", Location::WorkingDir);
  FileSystem::Delete("tree", Location::WorkingDir);
  // A missing name is not an error, so callers need not check first. The folder above it is
  // removed with everything in it.
  FileSystem::Delete("nothing", Location::WorkingDir);
  EXPECT_FALSE(fs::exists("file.txt"));
  EXPECT_FALSE(fs::exists("tree"));

  const fs::path local = Home() / ".local/share/Voxmira";
  fs::create_directories(local);
  WriteFileBytes(local / "old.log", "x");
  FileSystem::Delete("old.log", Location::LocalAppData);
  EXPECT_FALSE(fs::exists(local / "old.log"));
}

TEST_F(FileSystemTest, RenameReportsWhetherItMoved) {
  WriteFileBytes("from.txt", "x");
  fs::create_directory("dir");
  // Resources cannot be renamed, even though a "from.txt" exists in the working directory at this
  // point.
  EXPECT_FALSE(FileSystem::Rename("from.txt", "to.txt", Location::Resources));
  EXPECT_FALSE(FileSystem::Rename("missing.txt", "to.txt", Location::WorkingDir));
  EXPECT_TRUE(FileSystem::Rename("from.txt", "to.txt", Location::WorkingDir));
  EXPECT_EQ(ReadFileBytes("to.txt"), "x");
  EXPECT_FALSE(fs::exists("from.txt"));
  EXPECT_TRUE(FileSystem::Rename("dir", "dir2", Location::WorkingDir));
  EXPECT_TRUE(fs::is_directory("dir2"));
  // The target folder is not created for a rename. The call reports false and the source stays in
  // place.
  EXPECT_FALSE(FileSystem::Rename("to.txt", "no/such/folder.txt", Location::WorkingDir));
  EXPECT_TRUE(fs::exists("to.txt"));

  const fs::path local = Home() / ".local/share/Voxmira";
  fs::create_directories(local);
  WriteFileBytes(local / "a.cfg", "cfg");
  EXPECT_TRUE(FileSystem::Rename("a.cfg", "b.cfg", Location::LocalAppData));
  EXPECT_EQ(ReadFileBytes(local / "b.cfg"), "cfg");
  // The first rename already moved "a.cfg" away, so a second one has nothing to move.
  EXPECT_FALSE(FileSystem::Rename("a.cfg", "c.cfg", Location::LocalAppData));
}

// False means the folder was already there, while a missing parent throws, so callers have to
// handle both. A trailing slash is accepted.
TEST_F(FileSystemTest, MkDirCreatesOneLevel) {
  EXPECT_TRUE(FileSystem::MkDir("new"));
  EXPECT_TRUE(fs::is_directory("new"));
  EXPECT_FALSE(FileSystem::MkDir("new"));
  EXPECT_TRUE(FileSystem::MkDir("new/inner/"));
  EXPECT_TRUE(FileSystem::MkDir(WorkDir() / "absolute"));
  EXPECT_THROW(FileSystem::MkDir("missing/child"), fs::filesystem_error);
  EXPECT_FALSE(fs::exists("missing"));
}

TEST_F(FileSystemTest, GrantAllUsersAddsReadForEveryoneAndWriteForNobodyElse) {
  WriteFileBytes("shared.txt", "x");
  fs::create_directory("shared");
  // Set explicitly so that the result does not depend on the umask: 0600 becomes 0644 and 0700
  // becomes 0755. The folder also gains execute, without which others could not enter it.
  fs::permissions("shared.txt", fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions("shared", fs::perms::owner_all);
  FileSystem::GrantAllUsersFilePermission("shared.txt");
  FileSystem::GrantAllUsersFilePermission("shared");
  FileSystem::GrantAllUsersFilePermission("missing.txt");
  struct stat file {}, folder {};
  ASSERT_EQ(stat("shared.txt", &file), 0);
  ASSERT_EQ(stat("shared", &folder), 0);
  // The mask drops the file type but keeps the set-id and sticky bits, so one of those added by
  // mistake would fail the comparison.
  EXPECT_EQ(file.st_mode & 07777, 0644u);
  EXPECT_EQ(folder.st_mode & 07777, 0755u);
}

// ---------------------------------------------------------------------------
// Stamps and the log

TEST(FileSystemStamp, FormatsZeroPaddedDateAndTime) {
  std::tm time{};
  // tm_year counts from 1900 and tm_mon from 0, so 2 stands for March and is printed as 03.
  time.tm_year = 2024 - 1900;
  time.tm_mon = 2;
  time.tm_mday = 5;
  time.tm_hour = 9;
  time.tm_min = 5;
  time.tm_sec = 3;
  EXPECT_EQ(VF::FormatDateTimeSec(time), "2024-03-05_09-05-03");
}

TEST(FileSystemStamp, StampsAreTheCurrentLocalTimeAndUtc) {
  const std::optional<std::string> savedZone = GetVariable("TZ");
  // POSIX reverses the sign: "-05:30" is a zone five and a half hours ahead of UTC.
  setenv("TZ", "ZZZ-05:30", 1);  // far from UTC, so the two must differ
  // localtime_r is not required to notice a changed TZ by itself, so the zone is loaded explicitly
  // here and again after the restore.
  tzset();
  auto stamp = [](std::time_t at, bool utc) {
    std::tm broken{};
    if (utc) {
      gmtime_r(&at, &broken);
    } else {
      localtime_r(&at, &broken);
    }
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%d_%H-%M-%S", &broken);
    return std::string(text);
  };
  // "dddd-dd-dd_dd-dd-dd"
  auto hasShape = [](const std::string& text) {
    const std::string shape = "0000-00-00_00-00-00";
    if (text.size() != shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
      // A '0' in the shape stands for any digit, and every other character must match exactly. The
      // cast is needed because isdigit is undefined for negative char values.
      if (shape[i] == '0' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != shape[i]) return false;
    }
    return true;
  };
  // The clock may move to the next second during the calls. Stamps taken before and after bracket
  // them, so each set holds one or two accepted texts.
  const std::time_t before = std::time(nullptr);
  const std::string local = FileSystem::GenDateTimeSecStr();
  const std::string utc = FileSystem::GenDateTimeSecStrGMT();
  const std::time_t after = std::time(nullptr);
  const std::set<std::string> localExpected = {stamp(before, false), stamp(after, false)};
  const std::set<std::string> utcExpected = {stamp(before, true), stamp(after, true)};
  // Restored only after the expected local stamps are built, since they depend on the zone. This
  // test has no fixture to put the variable back.
  RestoreVariable("TZ", savedZone);
  tzset();

  EXPECT_TRUE(hasShape(local)) << local;
  EXPECT_TRUE(hasShape(utc)) << utc;
  EXPECT_EQ(localExpected.count(local), 1u) << local;
  EXPECT_EQ(utcExpected.count(utc), 1u) << utc;
  EXPECT_NE(local, utc);
}

TEST_F(FileSystemTest, DumpSystemPathsLogsTheBaseFolders) {
  setenv("TEMP", "/var/tmp/session", 1);
  std::string captured;
  {
    TestSupport::LogCapture log;
    FileSystem::DumpSystemPaths();
    // Copied out while the capture is still alive; the comparison comes after logging has returned
    // to normal.
    captured = log.Text();
  }

  const std::string dashes(74, '-');
  const std::string home = Home().string();
  // The lines show the base folders without "Voxmira", and Temp follows the variable set above.
  // "I: " is the prefix of each logged line, and the order is part of the expectation.
  const std::string expected = "I: " + dashes + "\n" +
                               "I: RoamingAppData: " + home + "/.config\n" +
                               "I: LocalAppData: " + home + "/.local/share\n" +
                               "I: UserPictures: " + home + "/Pictures\n" +
                               "I: UserVideos: " + home + "/Videos\n" +
                               "I: ProgramData: " + home + "/.local/state\n" +
                               "I: ProgramFiles: " + home + "/opt\n" +
                               "I: Temp: /var/tmp/session\n" +
                               "I: " + dashes + "\n";
  EXPECT_EQ(captured, expected);
}

// Each call here misses or fails, and none of them may report it in the log. Callers learn about
// it only from the handle, the list or the return value.
TEST_F(FileSystemTest, NothingElseLogs) {
  TestSupport::LogCapture log;
  FileSystem::OpenFile("log_none.txt");
  FileSystem::OpenFile("log_none.txt", IFile::FILE_READ, Location::Documents);
  std::vector<std::string> names;
  FileSystem::GetFileList("log_none/*", names);
  FileSystem::Rename("log_a", "log_b", Location::WorkingDir);
  FileSystem::Copy("log_none.txt", Location::WorkingDir, "log_copy.txt");
  EXPECT_EQ(log.Text(), "");
}

// ---------------------------------------------------------------------------
// Standard I/O hooks

TEST_F(FileSystemTest, HooksReadAnArchiveEntry) {
  // The returned pointer stands for a FileHandle and not for a C stream, so it may be passed to
  // the hooks but not to fread or fclose.
  std::FILE* file = FileHookOpen("font.bin", "rb");
  ASSERT_NE(file, nullptr);
  char buffer[2048];
  // Bytes, not elements: 3 elements of 4 bytes are 12 bytes.
  EXPECT_EQ(FileHookRead(buffer, 4, 3, file), 12u);
  EXPECT_EQ(std::string(buffer, 12), k_fontBin.substr(0, 12));
  EXPECT_EQ(FileHookTell(file), 12);

  // The origins are the usual 0 for the start, 1 for the current position and 2 for the end. Four
  // before the end of 1024 bytes is 1020, so the large read that follows returns just 4.
  EXPECT_EQ(FileHookSeek(file, -4, 2), 0);
  EXPECT_EQ(FileHookTell(file), static_cast<long>(k_fontBin.size()) - 4);
  EXPECT_EQ(FileHookRead(buffer, 1, sizeof(buffer), file), 4u);
  EXPECT_EQ(std::string(buffer, 4), k_fontBin.substr(k_fontBin.size() - 4));

  EXPECT_EQ(FileHookSeek(file, 100, 0), 0);
  EXPECT_EQ(FileHookSeek(file, 10, 1), 0);
  EXPECT_EQ(FileHookTell(file), 110);
  // Success is 0 and refusal is 1. Origin 3 does not exist, and 110 - 111 would lie before the
  // start; both leave the position at 110.
  EXPECT_EQ(FileHookSeek(file, 5, 3), 1);
  EXPECT_EQ(FileHookSeek(file, -111, 1), 1);
  EXPECT_EQ(FileHookTell(file), 110);
  EXPECT_EQ(FileHookRead(buffer, 1, 2, file), 2u);
  EXPECT_EQ(std::string(buffer, 2), k_fontBin.substr(110, 2));

  EXPECT_EQ(FileHookClose(file), 0);
}

TEST_F(FileSystemTest, HooksMapModesAndFallBackToTheWorkingDir) {
  EXPECT_EQ(FileHookOpen("hook_missing.ttf", "rb"), nullptr);
  EXPECT_EQ(FileHookOpen(nullptr, "rb"), nullptr);

  // Opening for writing creates the file in the working directory, since the name is found nowhere
  // else.
  std::FILE* written = FileHookOpen("hook.txt", "w");
  ASSERT_NE(written, nullptr);
  // The cast is valid only for a pointer that came from FileHookOpen; it reaches the handle behind
  // it to write.
  ASSERT_TRUE(reinterpret_cast<FileHandle*>(written)->WriteString("hello"));
  EXPECT_EQ(FileHookClose(written), 0);
  EXPECT_EQ(ReadFileBytes("hook.txt"), "hello");

  // Any mode with a "b" only reads.
  std::FILE* binary = FileHookOpen("hook.txt", "wb");
  ASSERT_NE(binary, nullptr);
  EXPECT_EQ(FileHookClose(binary), 0);
  EXPECT_EQ(ReadFileBytes("hook.txt"), "hello");

  // Text "a" keeps the content and writes at its end, giving "hello!".
  std::FILE* appended = FileHookOpen("hook.txt", "a");
  ASSERT_NE(appended, nullptr);
  reinterpret_cast<FileHandle*>(appended)->WriteString("!");
  EXPECT_EQ(FileHookClose(appended), 0);
  EXPECT_EQ(ReadFileBytes("hook.txt"), "hello!");

  // Opens at offset 0 without truncating, so one byte is replaced and "hello!" becomes "Jello!".
  std::FILE* updated = FileHookOpen("hook.txt", "r+");
  ASSERT_NE(updated, nullptr);
  reinterpret_cast<FileHandle*>(updated)->WriteString("J");
  EXPECT_EQ(FileHookClose(updated), 0);
  EXPECT_EQ(ReadFileBytes("hook.txt"), "Jello!");

  // "a+" truncates, as callers expect of it.
  std::FILE* appendUpdate = FileHookOpen("hook.txt", "a+");
  ASSERT_NE(appendUpdate, nullptr);
  EXPECT_EQ(FileHookClose(appendUpdate), 0);
  EXPECT_EQ(ReadFileBytes("hook.txt"), "");

  // An exception of the file layer never reaches the C caller.
  // Here: the working directory lacks the folder, so LocalAppData is tried,
  // where a path without extension must become a folder over the new file.
  EXPECT_EQ(FileHookOpen("hook_no_folder/cache", "w"), nullptr);
  // The file was created before the exception, as with "cache" above, so a null result does not
  // mean that nothing was left on disk.
  EXPECT_TRUE(fs::is_regular_file(Home() / ".local/share/Voxmira/hook_no_folder/cache"));
}

// FileHookClose also receives streams that the hooks did not open and has to tell them apart from
// its own. The text reaching the disk shows that the stream really was flushed and closed.
TEST_F(FileSystemTest, HookCloseClosesAnOrdinaryFile) {
  std::FILE* plain = std::fopen("plain.txt", "wb");
  ASSERT_NE(plain, nullptr);
  std::fputs("plain", plain);
  EXPECT_EQ(FileHookClose(plain), 0);
  EXPECT_EQ(ReadFileBytes("plain.txt"), "plain");
}

TEST_F(FileSystemTest, HooksOpenAndCloseFromManyThreads) {
  std::vector<std::thread> threads;
  // Sized before the threads start, and each thread touches only its own element, so no lock is
  // needed. The counts are read after every thread has been joined.
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    // The index is captured by value because the loop changes it while the thread runs.
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 50; ++i) {
        // Both names are archive entries, so the eight threads keep reading from the one shared
        // archive while opening and closing handles.
        std::FILE* file = FileHookOpen(i % 2 == 0 ? "notes.txt" : "shaders/a.vert", "rb");
        char byte = 0;
        if (file == nullptr || FileHookRead(&byte, 1, 1, file) != 1 || FileHookClose(file) != 0) ++failures[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(8, 0));
}
