// Project folders: creating a project, closing it into "<N>.vxm", opening it
// again (restoring the database from the archive or its backup), the
// guards on the folders that creation replaces, the registry of opened
// inputs and how an input names a project. Archives are read back through
// Python's zipfile and LevelDB, and `zipinfo` lists them.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/voxels/readers/readerrefusal.h"
#include "projectfileio/metadatafolder.h"
#include "projectfileio/projecthash.h"
#include "projectfileio/projectimplstandard.h"
#include "projectfileio/projectio_signkeys.h"
#include "projectfileio/volumeheaders.h"
#include "projectfolderfixture.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

using namespace ProjectFolderTesting;
using ProjectIO::Project;
using TestSupport::LogCapture;
using TestSupport::ReadFileBytes;
using TestSupport::ShellQuote;
using TestSupport::WriteFileBytes;

const char* const k_noValidArchive = "No valid .vxm or .bak files found to initialize project database.";

std::vector<std::string> ZipNames(const fs::path& archive) {
  std::string output;
  EXPECT_EQ(TestSupport::RunCommand("zipinfo -1 " + ShellQuote(archive.string()), &output), 0) << output;
  std::vector<std::string> names;
  std::size_t at = 0;
  while (at < output.size()) {
    const std::size_t end = output.find('\n', at);
    names.push_back(output.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return names;
}

using ProjectFolder = ProjectFolderTest;

TEST_F(ProjectFolder, CreateWriteCloseAndReopenKeepsVolumeAndMetadata) {
  {
    Project project = ProjectIO::CreateProject(Projects(), k_name);
    WriteBlocks(project, 2);
    project.FinilizeConversion();
    PutNote(project, "first note");
    ProjectIO::DBAccessor accessor = project.GetDBAccessor();
    accessor.AddDirectory("exp1");
    accessor.SetExperiment("exp1");
    accessor.SetExperiment("default");
    accessor.SetExperiment("exp1");
  }

  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(ProjectPath())) files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"brain.vxg", "brain.vxm", "log.txt"}));
  EXPECT_TRUE(MetadataFolders().empty()) << "the live database folder is left after closing";

  // The archive holds LevelDB's files as stored entries named by their file
  // names, and nothing else.
  const std::vector<std::string> names = ZipNames(Archive());
  for (const std::string& name : names) EXPECT_TRUE(IsLevelDBFileName(name)) << name;
  for (const char* required : {"CURRENT", "LOCK"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), required), names.end()) << required;
  }
  EXPECT_EQ(ArchivedNote(Archive()), "first note");

  const std::string archiveBytes = ReadFileBytes(Archive());
  {
    Project project = ProjectIO::OpenProject(ProjectPath());
    ASSERT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
    EXPECT_EQ(GetNote(project), "first note");
    // The experiment selected last is current again.
    EXPECT_EQ(project.GetDBAccessor().GetExperimentName(), "exp1");
    EXPECT_EQ(project.GetFrameCount(), 2);
    EXPECT_EQ(ReadBlockBytes(project, 1, 5), BlockContent(1, 5));
    // Opening writes nothing into the project folder; the backup is made
    // by the close that replaces the archive.
    EXPECT_FALSE(fs::exists(Backup()));
    EXPECT_EQ(MetadataFolders(), std::vector<std::string>{".brain_meta"});
    PutNote(project, "second note");
  }
  EXPECT_TRUE(MetadataFolders().empty());
  EXPECT_EQ(ArchivedNote(Archive()), "second note");
  EXPECT_EQ(ReadFileBytes(Backup()), archiveBytes);
}

// A session that changes nothing the database holds leaves every file of
// the project as it was: no archive rewritten, no backup made. One that
// changes anything replaces the archive, and the archive it replaced
// becomes the backup.
TEST_F(ProjectFolder, OnlyAClosingWithChangesRewritesTheArchiveAndMakesItsBackup) {
  struct Case {
    const char* what;
    std::function<void(ProjectIO::DBAccessor&)> session;
    bool changes;
  };
  const Case cases[] = {
      {"nothing but opening", [](ProjectIO::DBAccessor&) {}, false},
      {"reads", [](ProjectIO::DBAccessor& db) { std::string v; db.GetRaw("note", v); db.GetDirectories(); }, false},
      {"the same note put again", [](ProjectIO::DBAccessor& db) { db.PutRaw("note", "kept"); }, false},
      {"the current experiment selected again", [](ProjectIO::DBAccessor& db) { db.SetExperiment("default"); },
       false},
      {"the registered experiment registered again", [](ProjectIO::DBAccessor& db) { db.AddDirectory("default"); },
       false},
      {"a missing key deleted", [](ProjectIO::DBAccessor& db) { db.Delete("no such key"); }, false},
      {"an empty prefix range deleted", [](ProjectIO::DBAccessor& db) { db.DeleteRange("no such prefix"); }, false},
      {"a compaction", [](ProjectIO::DBAccessor& db) { db.Compact(); }, false},
      {"a new note", [](ProjectIO::DBAccessor& db) { db.PutRaw("note", "new"); }, true},
      {"a note deleted", [](ProjectIO::DBAccessor& db) { db.DeleteRange("note"); }, true},
      {"a new key", [](ProjectIO::DBAccessor& db) { db.PutRaw("other", ""); }, true},
      {"another experiment",
       [](ProjectIO::DBAccessor& db) {
         db.AddDirectory("exp1");
         db.SetExperiment("exp1");
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(ProjectPath());
    WriteClosedProject("kept");
    {
      // One session with a change first, so that the backup exists too.
      Project project = ProjectIO::OpenProject(ProjectPath());
      PutNote(project, "older");
      PutNote(project, "kept");
    }
    ASSERT_TRUE(fs::exists(Backup()));
    const std::string archiveBefore = ReadFileBytes(Archive());
    const auto before = TestSupport::ReadFolderState(ProjectPath());
    // File times have a resolution far finer than this, and a rewrite
    // within it would still change the bytes of a backup or archive.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    {
      Project project = ProjectIO::OpenProject(ProjectPath());
      ASSERT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
      ProjectIO::DBAccessor accessor = project.GetDBAccessor();
      c.session(accessor);
    }
    EXPECT_TRUE(MetadataFolders().empty());
    const auto after = TestSupport::ReadFolderState(ProjectPath());
    if (!c.changes) {
      EXPECT_TRUE(after == before) << "a file of the project changed";
      continue;
    }
    EXPECT_NE(ReadFileBytes(Archive()), archiveBefore);
    EXPECT_EQ(ReadFileBytes(Backup()), archiveBefore);
    Project project = ProjectIO::OpenProject(ProjectPath());
    ProjectIO::DBAccessor accessor = project.GetDBAccessor();
    if (std::string(c.what) == "a new note") EXPECT_EQ(GetNote(project), "new");
    if (std::string(c.what) == "a note deleted") EXPECT_EQ(GetNote(project), "missing");
    if (std::string(c.what) == "another experiment") EXPECT_EQ(accessor.GetExperimentName(), "exp1");
  }
}

// The archive and backup states a project folder can be found in. "good"
// files hold the newer note, the backup an older one. An archive counts only
// when its database reads whole; a project left with no whole copy of its
// metadata has lost its image size and is not valid, and closing it leaves
// the archive as it was found.
TEST_F(ProjectFolder, RestoresFromArchiveOrBackupOrStartsEmpty) {
  WriteClosedProject("older");
  { Project project = ProjectIO::OpenProject(ProjectPath()); PutNote(project, "newer"); }
  const std::string goodArchive = ReadFileBytes(Archive());
  const std::string goodBackup = ReadFileBytes(Backup());
  ASSERT_EQ(ArchivedNote(Backup()), "older");

  enum class State { Good, Missing, Truncated, BadEntry, NotADatabase, DamagedLog, DamagedTable };
  struct Case {
    const char* what;
    State archive;
    State backup;
    const char* note;      // what the opened project reads
    bool reported;         // the "no valid archive" report
    bool valid;
  };
  const Case cases[] = {
      {"archive alone", State::Good, State::Missing, "newer", false, true},
      {"archive and backup", State::Good, State::Good, "newer", false, true},
      {"truncated archive", State::Truncated, State::Good, "older", false, true},
      {"archive entry failing its CRC", State::BadEntry, State::Good, "older", false, true},
      {"archive that holds no database", State::NotADatabase, State::Good, "older", false, true},
      // Whole archives of damaged databases that LevelDB opens without its
      // paranoid checks, dropping what it cannot read.
      {"archive with a damaged log", State::DamagedLog, State::Good, "older", false, true},
      {"archive with a damaged table", State::DamagedTable, State::Good, "older", false, true},
      {"backup alone", State::Missing, State::Good, "older", false, true},
      {"both damaged", State::Truncated, State::BadEntry, "missing", true, false},
      {"damaged archive, no backup", State::BadEntry, State::Missing, "missing", true, false},
      {"damaged databases in both", State::DamagedTable, State::DamagedLog, "missing", true, false},
      {"neither", State::Missing, State::Missing, "missing", false, false},
  };
  const auto place = [&](State state, const std::string& good, const fs::path& where) {
    fs::remove(where);
    switch (state) {
      case State::Good: WriteFileBytes(where, good); break;
      case State::Missing: break;
      case State::Truncated: WriteFileBytes(where, good.substr(0, good.size() / 2)); break;
      case State::BadEntry:
        WriteFileBytes(where, good);
        ASSERT_EQ(Oracle("damage " + ShellQuote(where.string())), "");
        break;
      case State::NotADatabase:
        ASSERT_EQ(Oracle("junkzip " + ShellQuote(where.string())), "");
        break;
      case State::DamagedLog:
      case State::DamagedTable:
        WriteFileBytes(where, good);
        ASSERT_EQ(Oracle("damagedb " + ShellQuote(where.string()) + (state == State::DamagedLog ? " .log" : " .ldb")),
                  "");
        break;
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    place(c.archive, goodArchive, Archive());
    place(c.backup, goodBackup, Backup());
    const bool hadArchive = fs::exists(Archive());
    const std::string backupBefore = fs::exists(Backup()) ? ReadFileBytes(Backup()) : std::string();
    const std::string archiveBefore = hadArchive ? ReadFileBytes(Archive()) : std::string();
    LogCapture log;
    ReaderRefusal::Clear();
    {
      Project project = ProjectIO::OpenProject(ProjectPath());
      ASSERT_EQ(project.GetStatus(), c.valid ? ProjectIO::PS_VALID : ProjectIO::PS_INVALID) << log.Text();
      ASSERT_TRUE(project.GetDBAccessor().IsOpen()) << log.Text();
      EXPECT_EQ(GetNote(project), c.note);
      EXPECT_EQ(log.Has(k_noValidArchive), c.reported) << log.Text();
      if (!c.valid) {
        // The line says what was lost and names both files.
        const std::string reason = ReaderRefusal::Reason();
        EXPECT_NE(reason.find("its metadata archive " + Archive().string()), std::string::npos) << reason;
        EXPECT_NE(reason.find(Backup().string()), std::string::npos) << reason;
        EXPECT_NE(reason.find("its image size is unknown"), std::string::npos) << reason;
      } else if (c.archive != State::Good && c.archive != State::Missing) {
        // Restoring from the backup names the damaged archive.
        EXPECT_TRUE(log.Has("The metadata archive " + Archive().string() + " is damaged")) << log.Text();
      }
      // Only a close that replaces the archive refreshes the backup.
      if (c.backup != State::Missing) {
        EXPECT_EQ(ReadFileBytes(Backup()), backupBefore) << "the backup was replaced";
      } else {
        EXPECT_FALSE(fs::exists(Backup()));
      }
    }
    if (c.valid) {
      // Closing writes what was opened back as a whole archive; one that it
      // was restored from, and that nothing changed, keeps its bytes.
      EXPECT_EQ(ArchivedNote(Archive()), c.note);
      if (c.archive == State::Good) EXPECT_EQ(ReadFileBytes(Archive()), archiveBefore);
    } else {
      // Nothing that could still be mended is overwritten.
      EXPECT_EQ(fs::exists(Archive()), hadArchive);
      if (hadArchive) EXPECT_EQ(ReadFileBytes(Archive()), archiveBefore);
    }
    EXPECT_TRUE(MetadataFolders().empty());
  }
}

TEST_F(ProjectFolder, DatabaseLeftByAnUncleanEndIsOpenedInsteadOfTheArchive) {
  const fs::path saved = m_dir.Path() / "saved_meta";
  WriteProjectAndSaveAnUncleanDatabase(saved);
  ASSERT_EQ(ArchivedNote(Archive()), "closed");
  fs::copy(saved, PlainDatabase(), fs::copy_options::recursive);
  const std::string archiveBytes = ReadFileBytes(Archive());
  const std::string backupBytes = ReadFileBytes(Backup());
  {
    Project project = ProjectIO::OpenProject(ProjectPath());
    EXPECT_EQ(GetNote(project), "live");
    EXPECT_EQ(ReadFileBytes(Archive()), archiveBytes);
    EXPECT_EQ(ReadFileBytes(Backup()), backupBytes);
  }
  EXPECT_EQ(ArchivedNote(Archive()), "live");
}

// A database folder that a session left open and that no longer reads
// whole (a byte flipped in one of its files, as a crash or a bad disk
// leaves it) would open with records silently dropped. It is moved aside
// untouched, said so, and the archive is restored instead.
TEST_F(ProjectFolder, DamagedDatabaseLeftByAnUncleanEndIsMovedAsideForTheArchive) {
  const fs::path saved = m_dir.Path() / "saved_meta";
  WriteProjectAndSaveAnUncleanDatabase(saved);
  const auto largest = [](const fs::path& folder, const std::string& prefixOrSuffix) {
    fs::path found;
    std::uintmax_t size = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      const bool matches = name.rfind(prefixOrSuffix, 0) == 0 ||
                           (name.size() > prefixOrSuffix.size() &&
                            name.compare(name.size() - prefixOrSuffix.size(), prefixOrSuffix.size(), prefixOrSuffix) == 0);
      if (matches && entry.file_size() >= size) {
        found = entry.path();
        size = entry.file_size();
      }
    }
    return found;
  };
  struct Case {
    const char* what;
    const char* file;  // the file whose middle byte is flipped
  };
  const Case cases[] = {{"log", ".log"}, {"table", ".ldb"}, {"manifest", "MANIFEST-"}, {"CURRENT", "CURRENT"}};
  const fs::path aside = PlainDatabase().string() + ".damaged";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(PlainDatabase());
    fs::remove_all(aside);
    fs::copy(saved, PlainDatabase(), fs::copy_options::recursive);
    const fs::path damaged = largest(PlainDatabase(), c.file);
    ASSERT_FALSE(damaged.empty());
    std::string bytes = ReadFileBytes(damaged);
    bytes[bytes.size() / 2] ^= 0x5A;
    WriteFileBytes(damaged, bytes);
    LogCapture log;
    {
      Project project = ProjectIO::OpenProject(ProjectPath());
      ASSERT_EQ(project.GetStatus(), ProjectIO::PS_VALID) << log.Text();
      EXPECT_EQ(GetNote(project), "closed");
      EXPECT_TRUE(log.Has("The metadata database " + PlainDatabase().string())) << log.Text();
      EXPECT_TRUE(log.Has("is damaged")) << log.Text();
    }
    // What the session left is kept as it was found.
    EXPECT_EQ(ReadFileBytes(aside / damaged.filename()), bytes);
    EXPECT_EQ(ArchivedNote(Archive()), "closed");
  }
  fs::remove_all(aside);

  // A folder that closing was removing (CURRENT goes first) is no damage:
  // the archive is complete and restored without a word.
  fs::copy(saved, PlainDatabase(), fs::copy_options::recursive);
  fs::remove(PlainDatabase() / "CURRENT");
  LogCapture log;
  {
    Project project = ProjectIO::OpenProject(ProjectPath());
    ASSERT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
    EXPECT_EQ(GetNote(project), "closed");
    EXPECT_FALSE(log.Has("is damaged")) << log.Text();
  }
  EXPECT_FALSE(fs::exists(aside));
}

TEST_F(ProjectFolder, ClosingWhileConvertingAppendsTheTableAndReopensValid) {
  {
    Project project = ProjectIO::CreateProject(Projects(), k_name);
    WriteBlocks(project, 2);
    ASSERT_EQ(project.GetStatus(), ProjectIO::PS_CONVERTING);
    PutNote(project, "converting");
  }
  const std::string volume = ReadFileBytes(ProjectPath() / "brain.vxg");
  ASSERT_GE(volume.size(), 4u);
  EXPECT_EQ(volume.substr(volume.size() - 4), "INDX");
  Project project = ProjectIO::OpenProject(ProjectPath());
  ASSERT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
  for (int frame = 0; frame < 2; ++frame) {
    for (int path : {0, 4, 8}) EXPECT_EQ(ReadBlockBytes(project, frame, path), BlockContent(frame, path));
  }
  EXPECT_EQ(GetNote(project), "converting");
}

TEST_F(ProjectFolder, FileInterruptedBeforeItsTableStaysInterrupted) {
  const fs::path volumePath = ProjectPath() / "brain.vxg";
  std::string interrupted;
  {
    Project project = ProjectIO::CreateProject(Projects(), k_name);
    WriteBlocks(project, 1);
    PutNote(project, "kept");
    interrupted = ReadFileBytes(volumePath);  // as a process that ended here left it
  }
  WriteFileBytes(volumePath, interrupted);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    {
      Project project = ProjectIO::OpenProject(ProjectPath());
      EXPECT_EQ(project.GetStatus(), ProjectIO::PS_CONVERSION_WAS_INTERRUPTED);
      EXPECT_EQ(GetNote(project), "kept");
    }
    EXPECT_EQ(ReadFileBytes(volumePath), interrupted) << "closing changed an interrupted file";
    EXPECT_TRUE(MetadataFolders().empty());
  }
}

// What the archive's local entries take: each file's bytes after a 30-byte
// header, its name and a 20-byte ZIP64 block.
std::uintmax_t LocalEntriesSize(const fs::path& database) {
  std::uintmax_t total = 0;
  for (const auto& entry : fs::directory_iterator(database)) {
    const std::string name = entry.path().filename().string();
    if (name != ProjectIO::k_metadataOwnerFile) total += entry.file_size() + 50 + name.size();
  }
  return total;
}

// A full disk part-way through the archive, made with the file size limit:
// once among the entries (the writer sees its writes fail), once in the
// directory at the end, whose bytes may only reach the disk when the
// archive is flushed.
TEST_F(ProjectFolder, ArchiveThatFailsPartWayKeepsThePreviousArchiveAndTheDatabase) {
  WriteClosedProject("small");
  struct Case {
    const char* what;
    bool inDirectory;  // else the limit is 16 KiB
  };
  const Case cases[] = {{"among the entries", false}, {"in the directory", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string large = TestSupport::PseudoRandomBytes(256 * 1024, c.inDirectory ? 6 : 5);
    const std::string previousArchive = ReadFileBytes(Archive());
    {
      Project project = ProjectIO::OpenProject(ProjectPath());
      PutNote(project, large);
      rlimit saved{};
      ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
      rlimit low = saved;
      low.rlim_cur = c.inDirectory ? LocalEntriesSize(PlainDatabase()) + 10 : 16 * 1024;
      const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
      LogCapture log;
      project.Close();
      setrlimit(RLIMIT_FSIZE, &saved);
      std::signal(SIGXFSZ, previousHandler);
      EXPECT_TRUE(log.Has("could not be written whole")) << log.Text();
    }
    EXPECT_EQ(ReadFileBytes(Archive()), previousArchive) << "a half-written archive replaced the last good one";
    EXPECT_FALSE(fs::exists(fs::path(Archive()) += ".writing"));
    ASSERT_TRUE(fs::is_directory(PlainDatabase()));
    EXPECT_EQ(FolderNote(PlainDatabase()), large);
    {
      Project project = ProjectIO::OpenProject(ProjectPath());
      EXPECT_EQ(GetNote(project), large);
    }
    EXPECT_EQ(ArchivedNote(Archive()), large);
    EXPECT_TRUE(MetadataFolders().empty());
  }
}

TEST_F(ProjectFolder, DatabaseEntryThatCannotBeReadAtClosingKeepsThePreviousArchive) {
  WriteClosedProject("kept");
  const std::string previousArchive = ReadFileBytes(Archive());
  {
    Project project = ProjectIO::OpenProject(ProjectPath());
    PutNote(project, "changed");
    fs::create_directory(PlainDatabase() / "stray");
    LogCapture log;
    project.Close();
    EXPECT_TRUE(log.Has("Can not create zip file!.")) << log.Text();
  }
  EXPECT_EQ(ReadFileBytes(Archive()), previousArchive);
  ASSERT_TRUE(fs::is_directory(PlainDatabase()));
  fs::remove(PlainDatabase() / "stray");
  {
    Project project = ProjectIO::OpenProject(ProjectPath());
    EXPECT_EQ(GetNote(project), "changed");
  }
  EXPECT_EQ(ArchivedNote(Archive()), "changed");
}

// A self-signed volume: its metadata travels inside the volume file, so its
// database is dropped at closing and the archive stays as it was.
TEST_F(ProjectFolder, SignedProjectDropsItsDatabaseAndLeavesTheArchive) {
  WriteClosedProject("signed");
  const fs::path volumePath = ProjectPath() / "brain.vxg";
  std::string bytes = ReadFileBytes(volumePath);
  // A self-signed file; a custom-key project keeps its metadata instead
  // (projectio_sign_test.cpp).
  const std::string key = ProjectIO::SelfSigningKey();
  std::uint32_t version = 0;
  std::memcpy(&version, bytes.data() + 4, 4);
  version |= ProjectIO::IO_SELF_SIGNED;
  std::memcpy(bytes.data() + 4, &version, 4);
  std::uint64_t tableOffset = 0;
  std::memcpy(&tableOffset, bytes.data() + bytes.size() - 12, 8);
  std::uint64_t firstRecord = 0;
  std::memcpy(&firstRecord, bytes.data() + tableOffset + 12, 8);
  std::int32_t bodySize = 0;
  std::memcpy(&bodySize, bytes.data() + firstRecord + 4, 4);
  ProjectIO::ScrambleWithProjectKey(bytes.data() + tableOffset, bytes.size() - 12 - tableOffset, key, 0);
  ProjectIO::ScrambleWithProjectKey(bytes.data() + firstRecord + 20, static_cast<std::size_t>(bodySize), key, 0);
  bytes += std::string(160, '\0');  // the key block, not read for a self-signed file
  WriteFileBytes(volumePath, bytes);

  auto impl = std::make_shared<ProjectIO::ProjectImplStandard>();
  impl->SetPointer(impl);
  impl->InitMemoryReservation();
  impl->SetPaths(ProjectPath(), k_name);
  ASSERT_TRUE(impl->OpenVolumeFile(VF::IFile::FILE_READ_UPDATE));
  impl->CreateIndex();
  ASSERT_EQ(impl->GetStatus(), ProjectIO::PS_VALID);
  const fs::path database(impl->GetDBAccessor().GetPath());
  ASSERT_TRUE(ProjectIO::ClaimMetadataFolder(database, ProjectPath()));
  ASSERT_TRUE(impl->InitDB(ProjectIO::DatabaseAfterRestoreOptions()));
  ASSERT_TRUE(impl->GetDBAccessor().PutRaw(k_noteKey, "changed while open"));
  const std::string archiveBytes = ReadFileBytes(Archive());
  impl.reset();
  EXPECT_FALSE(fs::exists(database));
  EXPECT_EQ(ReadFileBytes(Archive()), archiveBytes);
  EXPECT_EQ(ReadFileBytes(volumePath), bytes) << "a signed volume got an index appended";
}

using CreateProject = ProjectFolderTest;

TEST_F(CreateProject, RefusesNamesThatLeaveTheParentFolder) {
  const fs::path parent = Projects() / "parent";
  fs::create_directories(parent);
  // Folders that a careless join would name, each with a file to lose.
  const fs::path victim = m_dir.Path() / "victim";
  fs::create_directories(victim);
  WriteFileBytes(victim / "keep.txt", "precious");
  WriteFileBytes(Projects() / "keep.txt", "precious");
  const std::string names[] = {"", ".", "..", "../victim", "sub/brain", "a\\b", victim.string(),
                               std::string("nul\0byte", 8)};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    LogCapture log;
    Project project = ProjectIO::CreateProject(parent, name);
    EXPECT_EQ(project.GetStatus(), ProjectIO::PS_INVALID);
    EXPECT_TRUE(log.Has("A project name must be a plain file name")) << log.Text();
    EXPECT_TRUE(fs::is_empty(parent));
    EXPECT_EQ(ReadFileBytes(victim / "keep.txt"), "precious");
    EXPECT_EQ(ReadFileBytes(Projects() / "keep.txt"), "precious");
  }
  EXPECT_TRUE(MetadataFolders().empty());
}

TEST_F(CreateProject, RefusesToReplaceWhatIsNotAProject) {
  struct Case {
    const char* what;
    const char* name;
    bool maskMode;
    bool asFolder;  // else a file
  };
  const Case cases[] = {
      {"folder of other files", "brain", false, true},
      {"file in place of the project folder", "brain", false, false},
      {"text file in place of a mask file", "cells.vxk", true, false},
      {"folder in place of a mask file", "cells.vxk", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path target = Projects() / c.name;
    fs::remove_all(target);
    if (c.asFolder) {
      fs::create_directories(target);
      WriteFileBytes(target / "thesis.txt", "years of work");
    } else {
      WriteFileBytes(target, "years of work");
    }
    LogCapture log;
    Project project = ProjectIO::CreateProject(Projects(), c.name, c.maskMode);
    EXPECT_EQ(project.GetStatus(), ProjectIO::PS_INVALID);
    EXPECT_TRUE(log.Has("it is not a project")) << log.Text();
    EXPECT_EQ(ReadFileBytes(c.asFolder ? target / "thesis.txt" : target), "years of work");
  }
}

TEST_F(CreateProject, ReplacesAnExistingProjectAndItsLeftoverDatabase) {
  WriteClosedProject("old project");
  // A database folder left by a session of the old project that never closed.
  {
    Project project = ProjectIO::OpenProject(ProjectPath());
    fs::copy(PlainDatabase(), m_dir.Path() / "left", fs::copy_options::recursive);
  }
  fs::copy(m_dir.Path() / "left", PlainDatabase(), fs::copy_options::recursive);
  WriteFileBytes(ProjectPath() / "old_extra.txt", "old");

  {
    Project project = ProjectIO::CreateProject(Projects(), k_name);
    EXPECT_EQ(project.GetStatus(), ProjectIO::PS_INVALID);  // until Init
    ASSERT_TRUE(project.GetDBAccessor().IsOpen());
    EXPECT_EQ(GetNote(project), "missing");
    EXPECT_FALSE(fs::exists(ProjectPath() / "old_extra.txt"));
    EXPECT_FALSE(fs::exists(Archive()));
    WriteBlocks(project, 1);
    project.FinilizeConversion();
  }
  Project project = ProjectIO::OpenProject(ProjectPath());
  EXPECT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
  EXPECT_EQ(GetNote(project), "missing");
}

TEST_F(CreateProject, RefusesToReplaceAProjectThatIsOpen) {
  WriteClosedProject("in use");
  const std::string volume = ReadFileBytes(ProjectPath() / "brain.vxg");
  Project open = ProjectIO::OpenProject(ProjectPath());
  ASSERT_EQ(open.GetStatus(), ProjectIO::PS_VALID);
  LogCapture log;
  Project replacement = ProjectIO::CreateProject(Projects(), k_name);
  EXPECT_EQ(replacement.GetStatus(), ProjectIO::PS_INVALID);
  EXPECT_FALSE(replacement.GetDBAccessor().IsOpen());
  EXPECT_TRUE(log.Has("Couldn't overwrite project, it may be opened by other instance.")) << log.Text();
  EXPECT_EQ(ReadFileBytes(ProjectPath() / "brain.vxg"), volume);
  EXPECT_EQ(GetNote(open), "in use");
  open.Close();
  EXPECT_EQ(ArchivedNote(Archive()), "in use");
}

TEST_F(CreateProject, MaskModeWritesOneFileAndNoDatabase) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);  // the second round replaces the first file
    Project project = ProjectIO::CreateProject(Projects(), "cells.vxk", true);
    EXPECT_FALSE(project.GetDBAccessor().IsOpen());
    project.Init(ProjectIO::UINT16, ProjectIO::SingleChannel, k_blockSize, 1, 0);
    EXPECT_EQ(project.GetStatus(), ProjectIO::PS_CONVERTING);
  }
  const std::string bytes = ReadFileBytes(Projects() / "cells.vxk");
  std::int32_t magic = 0;
  ASSERT_GE(bytes.size(), 4u);
  std::memcpy(&magic, bytes.data(), 4);
  EXPECT_EQ(magic, ProjectIO::IO_MAGIC_INT_MASK);
  EXPECT_FALSE(fs::exists(Projects() / "cells"));
  EXPECT_TRUE(MetadataFolders().empty());
}

using OpenProject = ProjectFolderTest;

TEST_F(OpenProject, SameProjectSharesOneImplementationWhileAHandleLives) {
  WriteClosedProject("shared");
  const ProjectIO::ProjectImplInterface* first = nullptr;
  {
    Project a = ProjectIO::OpenProject(ProjectPath());
    Project b = ProjectIO::OpenProject(ProjectPath());
    // Another input naming the same project must not open its database a
    // second time.
    Project c = ProjectIO::OpenProject(ProjectPath() / "brain.vxg");
    first = ProjectPeek(a).Impl();
    EXPECT_EQ(ProjectPeek(b).Impl(), first);
    EXPECT_EQ(ProjectPeek(c).Impl(), first);
    PutNote(c, "through c");
    EXPECT_EQ(GetNote(a), "through c");
    a.Close();
    Project d = ProjectIO::OpenProject(ProjectPath());
    EXPECT_EQ(ProjectPeek(d).Impl(), first);
    fs::create_directory_symlink(ProjectPath(), Projects() / "link");
    Project e = ProjectIO::OpenProject(Projects() / "link" / "brain.vxg");
    EXPECT_EQ(ProjectPeek(e).Impl(), first);
  }
  EXPECT_TRUE(MetadataFolders().empty());
  EXPECT_EQ(ArchivedNote(Archive()), "through c");
  Project again = ProjectIO::OpenProject(ProjectPath());
  EXPECT_EQ(again.GetStatus(), ProjectIO::PS_VALID);
  EXPECT_EQ(GetNote(again), "through c");
}

// Sets the working folder for its lifetime.
class WorkingFolder {
 public:
  explicit WorkingFolder(const fs::path& folder) : m_saved(fs::current_path()) { fs::current_path(folder); }
  ~WorkingFolder() { fs::current_path(m_saved); }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

 private:
  fs::path m_saved;
};

// Every spelling of an open project's folder or volume file, relative ones
// included, is handed the open back end: what is written through one handle
// is read through the other, and closing the second loses nothing of the
// first. Once all are closed, the project opens anew with every write.
TEST_F(OpenProject, EverySpellingOfAnOpenProjectIsHandedTheOpenOne) {
  WriteClosedProject("closed");
  fs::create_directories(Projects() / "x");
  fs::create_directories(m_dir.Path() / "linked");
  fs::create_directory_symlink(ProjectPath(), m_dir.Path() / "linked" / k_name);
  const std::string folder = ProjectPath().string();
  const std::vector<std::string> spellings = {
      folder + "/",
      folder + "//",
      (Projects() / "x" / ".." / k_name).string(),
      (Projects() / "." / k_name / "brain.vxg").string(),
      (m_dir.Path() / "linked" / k_name).string(),
      (m_dir.Path() / "linked" / k_name / "brain.vxg").string(),
      "brain",
      "brain/",
      "./brain/brain.vxg",
      "x/../brain",
  };
  const WorkingFolder working(Projects());
  Project first = ProjectIO::OpenProject(ProjectPath());
  ASSERT_EQ(first.GetStatus(), ProjectIO::PS_VALID);
  for (const std::string& spelling : spellings) {
    SCOPED_TRACE(spelling);
    {
      Project second = ProjectIO::OpenProject(spelling);
      EXPECT_EQ(ProjectPeek(second).Impl(), ProjectPeek(first).Impl());
      PutNote(second, "through " + spelling);
      EXPECT_EQ(GetNote(first), "through " + spelling);
    }
    EXPECT_TRUE(first.GetDBAccessor().IsOpen());
    PutNote(first, "after " + spelling);
  }
  first.Close();
  EXPECT_TRUE(MetadataFolders().empty());
  EXPECT_EQ(ArchivedNote(Archive()), "after x/../brain");
  Project again = ProjectIO::OpenProject("brain/");
  EXPECT_EQ(again.GetStatus(), ProjectIO::PS_VALID);
  EXPECT_EQ(GetNote(again), "after x/../brain");
}

// A relative name means the project of the working folder where it is
// opened: the same name opened from another folder is that folder's
// project, never the one opened earlier under that name.
TEST_F(OpenProject, ARelativeNameIsTheProjectOfTheWorkingFolder) {
  WriteClosedProject("here");
  const fs::path elsewhere = m_dir.Path() / "elsewhere";
  fs::create_directories(elsewhere);
  {
    Project other = ProjectIO::CreateProject(elsewhere, k_name);
    WriteBlocks(other, 1);
    other.FinilizeConversion();
    PutNote(other, "there");
  }
  const WorkingFolder working(Projects());
  Project here = ProjectIO::OpenProject("brain");
  ASSERT_EQ(here.GetStatus(), ProjectIO::PS_VALID);
  EXPECT_EQ(GetNote(here), "here");
  fs::current_path(elsewhere);
  for (const char* spelling : {"brain", "brain/", "brain/brain.vxg"}) {
    SCOPED_TRACE(spelling);
    Project there = ProjectIO::OpenProject(spelling);
    ASSERT_EQ(there.GetStatus(), ProjectIO::PS_VALID);
    EXPECT_NE(ProjectPeek(there).Impl(), ProjectPeek(here).Impl());
    EXPECT_EQ(GetNote(there), "there");
    EXPECT_EQ(there.GetPathToVxgFile(), elsewhere / k_name / "brain.vxg");
  }
  EXPECT_EQ(GetNote(here), "here");
}

TEST_F(OpenProject, VolumeFileThatCannotBeOpenedGivesAnInvalidProject) {
  fs::create_directories(ProjectPath());
  Project project = ProjectIO::OpenProject(ProjectPath() / "brain.vxg");
  EXPECT_EQ(project.GetStatus(), ProjectIO::PS_INVALID);
  EXPECT_FALSE(project.GetDBAccessor().IsOpen());
  EXPECT_TRUE(MetadataFolders().empty());
}

using ResolveProjectLocation = ProjectFolderTest;

TEST_F(ResolveProjectLocation, NamesTheVolumeOfAFolderOrAFile) {
  const fs::path root = Projects();
  const auto touch = [](const fs::path& file) {
    fs::create_directories(file.parent_path());
    WriteFileBytes(file, "x");
  };
  touch(root / "brain" / "brain.vxg");
  touch(root / "brain" / "other.vxg");
  touch(root / "renamed" / "scan.vxg");
  touch(root / "two" / "a.vxg");
  touch(root / "two" / "b.vxg");
  touch(root / "imaris" / "imaris.ims");
  touch(root / "oneims" / "x.ims");
  touch(root / "upper" / "upper.VXG");
  fs::create_directories(root / "empty");

  struct Case {
    fs::path input;
    bool resolves;
    fs::path folder;
    const char* name;
    bool isImaris;
  };
  const Case cases[] = {
      {root / "brain", true, root / "brain", "brain", false},
      {root / "brain" / "", true, root / "brain", "brain", false},
      {root / "brain" / ".", true, root / "brain", "brain", false},
      {root / "brain" / "brain.vxg", true, root / "brain", "brain", false},
      {root / "brain" / "missing.vxg", true, root / "brain", "missing", false},
      {root / "renamed", true, root / "renamed", "scan", false},
      {root / "two", false, {}, "", false},
      {root / "imaris", true, root / "imaris", "imaris", true},
      {root / "oneims", true, root / "oneims", "x", true},
      {root / "oneims" / "x.ims", true, root / "oneims", "x", true},
      {root / "upper", false, {}, "", false},
      {root / "empty", false, {}, "", false},
      {root / "absent", false, {}, "", false},
      {"relative-and-absent.vxg", false, {}, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.string());
    fs::path folder;
    std::string name;
    bool isImaris = true;
    ASSERT_EQ(ProjectIO::ResolveProjectLocation(c.input, folder, name, isImaris), c.resolves);
    if (!c.resolves) continue;
    EXPECT_EQ(folder, c.folder);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(isImaris, c.isImaris);
  }
  // Unresolved folders go to another opener; this build has none for them.
  EXPECT_EQ(ProjectIO::OpenProject(root / "two").GetStatus(), ProjectIO::PS_INVALID);
}

using IsAProjectFile = ProjectFolderTest;

TEST_F(IsAProjectFile, KnowsNativeAndImarisProjectsAndNothingElse) {
  WriteClosedProject("x");
  {
    Project mask = ProjectIO::CreateProject(Projects(), "mask.vxg", true);
    mask.Init(ProjectIO::UINT16, ProjectIO::SingleChannel, k_blockSize, 1, 0);
  }
  fs::create_directories(Projects() / "scan");
  WriteFileBytes(Projects() / "scan" / "scan.ims", "HDF");
  fs::create_directories(Projects() / "junk");
  WriteFileBytes(Projects() / "junk" / "junk.vxg", "not a volume");

  struct Case {
    fs::path input;
    bool isProject;
    bool isImaris;
  };
  const Case cases[] = {
      {ProjectPath(), true, false},
      {ProjectPath() / "brain.vxg", true, false},
      {Projects() / "mask.vxg", false, false},
      {Projects() / "scan", true, true},
      {Projects() / "junk", false, false},
      {Projects() / "absent", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.string());
    bool isImaris = false;
    EXPECT_EQ(ProjectIO::IsAProjectFile(c.input, &isImaris), c.isProject);
    EXPECT_EQ(isImaris, c.isImaris);
    EXPECT_EQ(ProjectIO::IsAProjectFile(c.input), c.isProject);
  }
}

}  // namespace
