// The classroom sync end to end: a loopback HTTPS server plays the
// backend's two operations and the storage behind the temporary addresses
// (scripts/classroom_servers.py); checksums are Python's zlib.crc32
// (scripts/checksum_oracle.py); the libraries are the engine's own, read
// back from their index files by Python's json (scripts/library_view.py).
// The run pool has one worker, as on a two-core machine; the libraries'
// owner pool is pumped by the test, as the frame thread does.
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "classroomsync/classroomfilekey.h"
#include "classroomsync/classroomfilesync.h"
#include "classroomsync/filechecksum.h"
#include "classroomsync/classroomserver.h"
#include "configsettings/configmanager.h"
#include "datalibraries/presentationlibrary.h"
#include "datalibraries/volumelibrary.h"
#include "datalibraries/volumelibraryfixture.h"
#include "online/webservice.h"
#include "projectfileio/project.h"
#include "projectfileio/projectio.h"
#include "support/childprocess.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "support/treepaths.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vffilesystem/nativefile.h"

namespace {

namespace fs = std::filesystem;
using ClassroomTesting::Script;
using TestSupport::ReadFileBytes;
using TestSupport::ShellQuote;
using TestSupport::WriteFileBytes;

// Runs the sync against the loopback server and checks it from three sides: the requests the
// server recorded, the lines in the log, and the files and library entries left on disk. A test
// describes the server's answers by writing files into its folder, then Start queues a run on the
// one-worker pool. PumpUntil must then run the owner pool's callbacks, because a run waits for its
// library jobs there. Backend address and client secret are process-wide settings, so the fixture
// saves and restores them. Checksums and key splitting are also tested alone, without a server.
constexpr const char* k_secret = "classroom-secret-5c1";

// Gives a command's output, error output included, without its trailing newlines, so a script that
// prints "ok" compares equal to "ok". A failure becomes a text such as "exit 1: ...", which no
// expected value matches and which then shows in the test's message.
std::string RunText(const std::string& command) {
  std::string output;
  const int status = TestSupport::RunCommand(command + " 2>&1", &output);
  if (status != 0) return "exit " + std::to_string(status) + ": " + output;
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

// One Python process handles the whole list and prints a line per file, so result i belongs to
// files[i]. If the script fails, the lines hold its error text instead, which is why the number of
// results is worth checking.
std::vector<std::string> OracleChecksums(const std::vector<fs::path>& files) {
  std::string command = std::string(VOXMIRA_PYTHON) + " " + ShellQuote(Script("checksum_oracle.py"));
  for (const fs::path& file : files) command += " " + ShellQuote(file.string());
  return TestSupport::NonEmptyLines(RunText(command));
}

// Text that does not parse gives a null value, so a caller's isObject() check fails and the raw
// text can be printed.
Json::Value ParseJson(const std::string& text) {
  Json::Value value;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream in(text);
  if (!Json::parseFromStream(builder, in, &value, &errors)) return Json::Value();
  return value;
}

std::string PercentDecoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Takes a percent sign with two characters behind it as one byte: "%3B" gives ";" and i moves
    // on by three, two here and one in the loop. A percent sign too near the end for that is
    // copied as it is.
    if (text[i] == '%' && i + 2 < text.size()) {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Each recorded header is a pair of name and value. Names are compared without regard to case, as
// HTTP treats them, the first match wins, and a missing header reads "none" in a failed
// comparison.
std::string Header(const Json::Value& request, const std::string& name) {
  for (const Json::Value& pair : request["headers"])
    if (strcasecmp(pair[0u].asString().c_str(), name.c_str()) == 0) return pair[1u].asString();
  return "none";
}

class ClassroomSyncTest : public VolumeLibraryTesting::VolumeLibraryTest {
 protected:
  void SetUp() override {
    VolumeLibraryTest::SetUp();
    ClassroomTesting::ClassroomServer& world = ClassroomTesting::TheServer();
    ASSERT_TRUE(world.Started()) << "the loopback server did not start";
    // The server object is shared by the tests, so it is reset here, before a test writes its
    // listing and files.
    world.Reset(k_secret);
    // The old values have to be read before the next two lines replace them, since TearDown writes
    // them back.
    m_backendBefore = ConfigManager::GetStringVariable("backendAddress");
    m_secretBefore = ConfigManager::GetStringVariable("cloudClientSecret");
    ConfigManager::m_variables.SetString("backendAddress", world.Origin());
    ConfigManager::m_variables.SetString("cloudClientSecret", k_secret);
    m_volumes = std::make_unique<VolumeLibrary>();
    m_volumes->ReloadLibrary();
    m_presentations = std::make_unique<PresentationLibrary>();
    m_presentations->ReloadLibrary();
    // Capturing starts after both libraries have loaded, so the line counts in the tests do not
    // include what loading them logs.
    m_log = std::make_unique<TestSupport::LogCapture>();
  }
  void TearDown() override {
    // The sync goes first because it was given plain pointers to the libraries and pools, which
    // must outlive it.
    m_sync.reset();
    m_log.reset();
    ConfigManager::m_variables.SetString("backendAddress", m_backendBefore);
    ConfigManager::m_variables.SetString("cloudClientSecret", m_secretBefore);
    VolumeLibraryTest::TearDown();
  }

  fs::path ServerFile(const std::string& name) const { return ClassroomTesting::TheServer().File(name); }
  fs::path Mandatory() const { return VF::FileSystem::GetAbsolutePath("mandatory", VF::Location::ProgramData); }
  fs::path PresentationIndex() const {
    return VF::FileSystem::GetAbsolutePath("presentationLibrary.json", VF::Location::ProgramData);
  }

  void SetListing(const std::map<std::string, std::string>& checksums) {
    Json::Value listing(Json::objectValue);
    for (const auto& [key, sum] : checksums) listing[key] = sum;
    WriteFileBytes(ServerFile("listing.json"), Json::writeString(Json::StreamWriterBuilder(), listing));
  }
  // The name has no folder: the file listed as "Bio/cells.vxg" is served as "cells.vxg".
  void Serve(const std::string& name, const std::string& bytes) { WriteFileBytes(ServerFile("files") / name, bytes); }
  // The JSON maps a file name to the way the server answers for it. The tests use "status" for an
  // error code, "hold" to stop partway and "expire" for a number of expired answers.
  void SetBehaviour(const std::string& json) { WriteFileBytes(ServerFile("behaviour.json"), json); }

  // Reads the server's record anew on each call, one JSON object per line, and keeps the requests
  // whose path starts with the prefix. No record file yet counts as no requests.
  std::vector<Json::Value> Requests(const std::string& prefix) const {
    std::vector<Json::Value> found;
    const fs::path record = ServerFile("record.jsonl");
    if (!fs::exists(record)) return found;
    for (const std::string& line : TestSupport::NonEmptyLines(ReadFileBytes(record))) {
      Json::Value request = ParseJson(line);
      if (request["path"].asString().rfind(prefix, 0) == 0) found.push_back(request);
    }
    return found;
  }
  // The entries of every download list asked for, decoded.
  std::vector<std::set<std::string>> DownloadLists() const {
    // Each request becomes a set, because the order of names within a list is not fixed. The path
    // end "Bio%3Bcells.vxg,%3Bintro.vxp/" loses its slash, is decoded and split at the comma, and
    // gives "Bio;cells.vxg" and ";intro.vxp".
    std::vector<std::set<std::string>> lists;
    const std::string prefix = "/getAdminFileDownloadURLs/";
    for (const Json::Value& request : Requests(prefix)) {
      std::string encoded = request["path"].asString().substr(prefix.size());
      // Without this the last name of the list would keep the slash that closes the address.
      if (!encoded.empty() && encoded.back() == '/') encoded.pop_back();
      std::set<std::string> entries;
      // Decoding comes before splitting, so this works for names that contain no comma.
      std::stringstream list(PercentDecoded(encoded));
      for (std::string entry; std::getline(list, entry, ',');) entries.insert(entry);
      lists.push_back(entries);
    }
    return lists;
  }

  void Start(int verifyThreads = 1) {
    // The sync object is made on the first call and kept for the rest of the test, so
    // verifyThreads has no effect on later calls. A repeated Start therefore also tests that a
    // finished object can run again.
    if (!m_sync) {
      ClassroomFileSync::Links links;
      links.libraries = {m_volumes.get(), m_presentations.get(), &m_owner};
      links.runPool = &m_pool;
      links.verifyThreads = verifyThreads;
      m_sync = std::make_unique<ClassroomFileSync>(links);
    }
    m_sync->SyncEducationFiles();
  }
  // Pumps the libraries' jobs until `done` holds; false after 60 s.
  template <typename Done>
  bool PumpUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      // The callbacks run before each check, so `done` sees the effect of the jobs just finished.
      // Nothing else runs them, since m_owner has no worker threads.
      m_owner.ProcessCallbacks();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  // True means that the run has ended, not that it succeeded. Tests look at the percentage, the
  // log or the files for that.
  bool Finish() {
    return PumpUntil([this] { return !m_sync->IsRunning(); });
  }
  std::string LogText() const { return m_log->Text(); }
  std::vector<std::string> FilesIn(const fs::path& folder) const {
    std::vector<std::string> names;
    std::error_code error;
    // With the error code a folder that does not exist gives an empty list instead of an
    // exception. The names are sorted afterwards because a directory is read in no particular
    // order.
    for (const auto& item : fs::directory_iterator(folder, error)) names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Asks Python for the entry in the index file, so the tests see what the library has stored and
  // not what it holds in memory.
  std::string VolumeEntry(const std::string& name) const {
    return RunText(std::string(VOXMIRA_PYTHON) + " " + ShellQuote(Script("library_view.py")) + " volume " +
               ShellQuote(Index().string()) + " " + ShellQuote(name));
  }
  std::vector<std::string> ListedPresentations() const {
    return TestSupport::NonEmptyLines(RunText(std::string(VOXMIRA_PYTHON) + " " + ShellQuote(Script("library_view.py")) +
                                          " presentations " + ShellQuote(PresentationIndex().string())));
  }
  std::string Checksum(const fs::path& file) const {
    const std::vector<std::string> sums = OracleChecksums({file});
    return sums.empty() ? std::string("no checksum") : sums[0];
  }
  void WritePresentation(const fs::path& file) {
    fs::create_directories(file.parent_path());
    // A failed ASSERT leaves just this helper and marks the test as failed; the calling test goes
    // on with its next line.
    ASSERT_EQ(RunText(std::string(VOXMIRA_PYTHON) + " " +
                  ShellQuote(TestSupport::InSourceTree("tests/datalibraries/scripts/presentation_oracle.py")) +
                  " write " + ShellQuote(file.string()) + " 5"),
              "ok");
  }

  // The sync runs on m_pool's single worker. m_owner has none, so library jobs wait until the test
  // thread calls ProcessCallbacks, which lets a test hold a run at that point.
  TaskManager m_pool{1};
  TaskManager m_owner{0};
  std::unique_ptr<VolumeLibrary> m_volumes;
  std::unique_ptr<PresentationLibrary> m_presentations;
  std::unique_ptr<ClassroomFileSync> m_sync;
  std::unique_ptr<TestSupport::LogCapture> m_log;
  std::string m_backendBefore;
  std::string m_secretBefore;
};

TEST(ClassroomChecksumTest, AbcGivesTheKnownText) {
  // A fixed text pins the checksum and its text form without depending on the Python script.
  EXPECT_EQ(ClassroomChecksum::OfBytes("abc", 3), "NSRBwg==");
}

TEST(ClassroomChecksumTest, FilesInMemoryAndOnDiskMatchPythonsZlib) {
  TestSupport::TempDir dir;
  const std::size_t mib = ClassroomChecksum::k_pieceSize;
  // The lengths lie around the piece size: nothing at all, a few bytes, one byte short of a piece,
  // exactly one piece, one byte more, and three pieces with five bytes left over. A mistake at a
  // piece border would show in one of them.
  const std::vector<std::size_t> sizes = {0, 1, 3, mib - 1, mib, mib + 1, 3 * mib + 5};
  std::vector<fs::path> files;
  std::vector<std::string> contents;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    contents.push_back(TestSupport::PseudoRandomBytes(sizes[i], 17 + i));
    files.push_back(dir.Path() / ("file" + std::to_string(i) + ".bin"));
    WriteFileBytes(files.back(), contents.back());
  }
  const std::vector<std::string> expected = OracleChecksums(files);
  // The loop indexes `expected` by file, so a script run with too few lines has to stop the test
  // here.
  ASSERT_EQ(expected.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE("size " + std::to_string(sizes[i]));
    const VF::FileHandle disk(new VF::NativeFile(files[i], VF::IFile::FILE_READ), files[i]);
    EXPECT_EQ(ClassroomChecksum::OfFile(disk), expected[i]);
    // The bytes are declared before the handle that points into them and so are destroyed after
    // it.
    std::string bytes = contents[i];
    const VF::FileHandle memory(new VF::MemoryFile(bytes.data(), bytes.size()), "memory");
    ASSERT_NE(memory.GetPointerConst(), nullptr);
    EXPECT_EQ(ClassroomChecksum::OfFile(memory), expected[i]);
  }
  // A handle without a file gives no value, which differs from an empty file: size 0 above does
  // have a checksum.
  EXPECT_FALSE(ClassroomChecksum::OfFile(VF::FileHandle()).has_value());
}

TEST(ClassroomFileKeyTest, SplitsAndRefuses) {
  struct Case {
    std::string key, folder, fileName, stem, extension;
    ClassroomFileKey::Kind kind;
    bool refused;
  };
  // The folder ends at the last slash and the extension starts at the last dot, so
  // "a/b/c.tar.meshz" has the stem "c.tar". Extensions are case-sensitive: ".VXP" is OTHER
  // although ".vxp" is a presentation. Refused keys are still split and still have a kind, so all
  // fields are checked for them too. The key with a NUL byte needs explicit lengths, as a plain
  // literal would end at "Bio/a".
  const std::vector<Case> cases = {
      {"Bio/cells.vxg", "Bio", "cells.vxg", "cells", ".vxg", ClassroomFileKey::PROJECT_VOLUME, false},
      {"intro.vxp", "", "intro.vxp", "intro", ".vxp", ClassroomFileKey::PRESENTATION, false},
      {"a/b/c.tar.meshz", "a/b", "c.tar.meshz", "c.tar", ".meshz", ClassroomFileKey::PROJECT_PART, false},
      {"x/Intro.VXP", "x", "Intro.VXP", "Intro", ".VXP", ClassroomFileKey::OTHER, false},
      {"README", "", "README", "README", "", ClassroomFileKey::OTHER, false},
      {"Bio/", "Bio", "", "", "", ClassroomFileKey::OTHER, true},
      {"Bio/.", "Bio", ".", "", ".", ClassroomFileKey::OTHER, true},
      {"Bio/..", "Bio", "..", ".", ".", ClassroomFileKey::OTHER, true},
      {"Bio/a\\..\\b.vxk", "Bio", "a\\..\\b.vxk", "a\\..\\b", ".vxk", ClassroomFileKey::PROJECT_PART, true},
      {std::string("Bio/a\0b.txt", 11), "Bio", std::string("a\0b.txt", 7), std::string("a\0b", 3), ".txt",
       ClassroomFileKey::OTHER, true},
      {"Bio/a\nb.txt", "Bio", "a\nb.txt", "a\nb", ".txt", ClassroomFileKey::OTHER, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const ClassroomFileKey key = ClassroomFileKey::Split(c.key);
    EXPECT_EQ(key.folder, c.folder);
    EXPECT_EQ(key.fileName, c.fileName);
    EXPECT_EQ(key.stem, c.stem);
    EXPECT_EQ(key.extension, c.extension);
    EXPECT_EQ(key.GetKind(), c.kind);
    // An empty reason is how a key counts as accepted.
    EXPECT_EQ(!key.RefusalReason().empty(), c.refused) << key.RefusalReason();
  }
  EXPECT_FALSE(ClassroomFileKey::Split("f/" + std::string(10240, 'a') + ".txt").RefusalReason().empty());
  // 251 letters and ".txt" make a name of 255 bytes, which is accepted. The line above has 10,244
  // bytes and is refused.
  EXPECT_TRUE(ClassroomFileKey::Split("f/" + std::string(251, 'a') + ".txt").RefusalReason().empty());
}

// Eleven keys are listed and six must be asked for. The presentation intro.vxp and the four cells
// files have registered local copies with equal checksums and are left out. The others differ in
// checksum, have no local file, or belong to no library entry.
TEST_F(ClassroomSyncTest, UpToDateLocalCopiesAreNotAskedForAndOthersAre) {
  // A project with its four files and a presentation, all registered.
  const fs::path cells = MakeProject("cells");
  // replace_extension changes the path it is called on, so it works on a copy and `cells` keeps
  // its .vxg ending.
  WriteFileBytes(fs::path(cells).replace_extension(".vxk"), TestSupport::PseudoRandomBytes(3000, 1));
  WriteFileBytes(fs::path(cells).replace_extension(".meshz"), TestSupport::PseudoRandomBytes(5000, 2));
  ASSERT_TRUE(m_volumes->ImportProject(cells.string()));
  ASSERT_FALSE(m_volumes->GetEntry("cells").path.empty());
  const fs::path tissue = MakeProject("tissue");
  ASSERT_TRUE(m_volumes->ImportProject(tissue.string()));
  const fs::path outside = Projects() / "intro.vxp";
  WritePresentation(outside);
  m_presentations->ImportFile(outside);
  WritePresentation(Projects() / "other.vxp");
  m_presentations->ImportFile(Projects() / "other.vxp");
  fs::create_directories(Mandatory());
  WriteFileBytes(Mandatory() / "notes.txt", "the same notes");

  const auto sum = [this](const fs::path& file) { return Checksum(file); };
  SetListing({
      {"intro.vxp", sum(outside)},
      {"Talks/other.vxp", "AAAAAA=="},
      {"Bio/cells.vxg", sum(cells)},
      {"Bio/cells.vxm", sum(fs::path(cells).replace_extension(".vxm"))},
      {"Bio/cells.vxk", sum(fs::path(cells).replace_extension(".vxk"))},
      {"Bio/cells.meshz", sum(fs::path(cells).replace_extension(".meshz"))},
      {"Bio/tissue.vxk", "AAAAAA=="},
      {"Bio/tissue.vxg", sum(tissue).substr(0, 7)},
      {"Bio/ghost.vxg", sum(cells)},
      {"notes.txt", sum(Mandatory() / "notes.txt")},
      {"x/Intro.VXP", sum(outside)},
  });
  // An empty array is the wrong number of addresses for six files, so the run stops after asking.
  // The list can be checked without any download.
  WriteFileBytes(ServerFile("addresses.json"), "[]");
  Start(3);
  ASSERT_TRUE(Finish());

  const std::vector<std::set<std::string>> lists = DownloadLists();
  ASSERT_EQ(lists.size(), 1u);
  // Each name is the key with a semicolon between folder and file; a key without a folder starts
  // with the semicolon. notes.txt is in the list although an equal copy lies in the shared folder,
  // and x/Intro.VXP although its checksum equals that of the registered intro.vxp: neither is
  // matched to a library entry.
  EXPECT_EQ(lists[0], (std::set<std::string>{"Talks;other.vxp", "Bio;tissue.vxk", "Bio;tissue.vxg", "Bio;ghost.vxg",
                                             ";notes.txt", "x;Intro.VXP"}));
  EXPECT_TRUE(m_log->Has("Wrong number of presigned URLs. Aborting sync")) << LogText();
  EXPECT_LT(m_sync->GetDownloadPercentage(), 100.0f);
  // Both backend requests carry the client secret from its setting.
  for (const char* prefix : {"/getAdminFiles/", "/getAdminFileDownloadURLs/"}) {
    const std::vector<Json::Value> requests = Requests(prefix);
    ASSERT_EQ(requests.size(), 1u) << prefix;
    EXPECT_EQ(Header(requests[0], "vxg-client-secret"), k_secret);
  }
}

TEST_F(ClassroomSyncTest, MissingFilesAreAskedForInOneEncodedList) {
  SetListing({{"Bio/cells.vxg", "AAAAAA=="}, {"intro.vxp", "AAAAAA=="}});
  // One address for two files makes the counts differ, so the run ends before it contacts that
  // address.
  WriteFileBytes(ServerFile("addresses.json"), "[\"https://127.0.0.1:1/only-one\"]");
  Start(2);
  ASSERT_TRUE(Finish());
  const std::vector<Json::Value> requests = Requests("/getAdminFileDownloadURLs/");
  ASSERT_EQ(requests.size(), 1u);
  const std::string path = requests[0]["path"].asString();
  // The semicolon is percent-encoded while the comma between names stays plain. Either order of
  // the two names is accepted.
  EXPECT_TRUE(path == "/getAdminFileDownloadURLs/Bio%3Bcells.vxg,%3Bintro.vxp/" ||
              path == "/getAdminFileDownloadURLs/%3Bintro.vxp,Bio%3Bcells.vxg/")
      << path;
  EXPECT_EQ(m_log->Count("Wrong number of presigned URLs. Aborting sync"), 1u) << LogText();
  // Both listed files checked, two to download.
  EXPECT_EQ(m_sync->GetDownloadItemizedProgress(), IntPair(2, 2));
}

TEST_F(ClassroomSyncTest, ProgressCountsFinishedFilesAndThePartOfTheRunningOne) {
  const fs::path intro = Projects() / "intro.vxp";
  WritePresentation(intro);
  Serve("intro.vxp", ReadFileBytes(intro));
  const std::string notes = TestSupport::PseudoRandomBytes(4000, 9);
  Serve("notes.txt", notes);
  // The server stops partway through notes.txt until the file "release" appears, which keeps the
  // progress still while it is read.
  SetBehaviour("{\"notes.txt\": {\"hold\": true}}");
  SetListing({{"intro.vxp", "AAAAAA=="}, {"notes.txt", "AAAAAA=="}});
  Start();
  // One of two files is finished and half of the other has arrived: (1 + 0.5) / 2 gives 75
  // percent.
  ASSERT_TRUE(PumpUntil([this] { return m_sync->GetDownloadPercentage() == 75.0f; }))
      << m_sync->GetDownloadPercentage() << "\n" << LogText();
  EXPECT_EQ(m_sync->GetDownloadItemizedProgress(), IntPair(2, 2));
  EXPECT_EQ(m_sync->GetDownloadName(), "Downloading notes.txt");
  EXPECT_FALSE(m_sync->IsVerifying());
  // Lets the held answer continue. Finish would otherwise wait in vain.
  WriteFileBytes(ServerFile("release"), "");
  ASSERT_TRUE(Finish());
  EXPECT_EQ(m_sync->GetDownloadPercentage(), 100.0f) << LogText();
  // The presentation went into the library and left the shared folder;
  // the other file stays there, byte for byte.
  const std::vector<std::string> listed = ListedPresentations();
  EXPECT_NE(std::find(listed.begin(), listed.end(), "intro.vxp"), listed.end()) << RunText("cat " + ShellQuote(PresentationIndex().string()));
  EXPECT_EQ(ReadFileBytes(VF::FileSystem::GetAbsolutePath("presentation", VF::Location::ProgramData) / "intro.vxp"),
            ReadFileBytes(intro));
  EXPECT_EQ(FilesIn(Mandatory()), std::vector<std::string>{"notes.txt"});
  EXPECT_EQ(ReadFileBytes(Mandatory() / "notes.txt"), notes);
}

TEST_F(ClassroomSyncTest, DownloadedProjectsAreMandatoryLocalEntries) {
  const fs::path signedProject = MakeProject("cells", true);
  const fs::path plainProject = MakeProject("plain");
  std::string creation, hash;
  {
    // The inner block closes the project before its files are read and served.
    ProjectIO::Project project = ProjectIO::OpenProject(ProjectPath("cells"));
    creation = project.GetProjectCreationTime();
    hash = project.GetProjectHash();
  }
  // An empty hash would make the comparison with the library's entry below meaningless.
  ASSERT_FALSE(hash.empty());
  Serve("cells.vxg", ReadFileBytes(signedProject));
  Serve("cells.vxm", ReadFileBytes(fs::path(signedProject).replace_extension(".vxm")));
  Serve("plain.vxg", ReadFileBytes(plainProject));
  Serve("plain.vxm", ReadFileBytes(fs::path(plainProject).replace_extension(".vxm")));
  SetListing({{"Bio/cells.vxm", "AAAAAA=="}, {"Bio/cells.vxg", "AAAAAA=="},
              {"Bio/plain.vxm", "AAAAAA=="}, {"Bio/plain.vxg", "AAAAAA=="}});
  Start();
  ASSERT_TRUE(Finish());
  EXPECT_EQ(m_sync->GetDownloadPercentage(), 100.0f) << LogText();
  EXPECT_EQ(FilesIn(Mandatory()), (std::vector<std::string>{"cells.vxg", "cells.vxm", "plain.vxg", "plain.vxm"}));

  const Json::Value cells = ParseJson(VolumeEntry("cells"));
  ASSERT_TRUE(cells.isObject()) << VolumeEntry("cells");
  EXPECT_EQ(cells["path"].asString(), (Mandatory() / "cells.vxg").string());
  EXPECT_TRUE(cells["mandatory"].asBool());
  EXPECT_TRUE(cells["local"].asBool());
  EXPECT_EQ(cells["signed"].asInt(), 1);
  EXPECT_EQ(cells["creationDate"].asString(), creation);
  ASSERT_EQ(cells["hashOf"].size(), 1u) << VolumeEntry("cells");
  // The project's hash may be followed by NUL bytes, so it is compared up to the first one.
  // Without a NUL, find gives npos and substr keeps the whole text.
  EXPECT_EQ(cells["hashOf"][0u].asString(), hash.substr(0, hash.find('\0')));

  const Json::Value plain = ParseJson(VolumeEntry("plain"));
  ASSERT_TRUE(plain.isObject()) << VolumeEntry("plain");
  EXPECT_EQ(plain["signed"].asInt(), 0);
  EXPECT_TRUE(plain["mandatory"].asBool());
  EXPECT_TRUE(plain["local"].asBool());
  // The project made without signing gets an entry too, mandatory and local like the other, but
  // with no hash.
  EXPECT_EQ(plain["hashOf"].size(), 0u);
}

TEST_F(ClassroomSyncTest, AFailedDownloadIsLoggedWithoutItsSignatureAndLosesNoLocalCopy) {
  fs::create_directories(Mandatory());
  WriteFileBytes(Mandatory() / "a.txt", "the copy from last term");
  Serve("b.txt", "fresh b");
  // The server answers 500 for a.txt and serves b.txt normally, so one run has a failure and a
  // success.
  SetBehaviour("{\"a.txt\": {\"status\": 500}}");
  SetListing({{"a.txt", "AAAAAA=="}, {"b.txt", "AAAAAA=="}});
  Start();
  ASSERT_TRUE(Finish());
  const std::string address = ClassroomTesting::TheServer().Origin() + "/files/a.txt";
  // The newline directly after the file name shows that the logged address ends there, without the
  // query part that follows it in the real one.
  EXPECT_EQ(m_log->Count("Error downloading file using presigned URL: " + address + "\n"), 1u) << LogText();
  EXPECT_FALSE(m_log->Has("not-for-the-log")) << LogText();
  // A failed file counts as dealt with, so 100 percent says that the run is through and not that
  // each file arrived.
  EXPECT_EQ(m_sync->GetDownloadPercentage(), 100.0f);
  EXPECT_EQ(FilesIn(Mandatory()), (std::vector<std::string>{"a.txt", "b.txt"}));
  // The older copy is still whole, so a failed download neither empties nor removes the file it
  // was to replace.
  EXPECT_EQ(ReadFileBytes(Mandatory() / "a.txt"), "the copy from last term");
  EXPECT_EQ(ReadFileBytes(Mandatory() / "b.txt"), "fresh b");
}

TEST_F(ClassroomSyncTest, AnExpiredAddressStartsOverFromTheListing) {
  Serve("x.txt", "x bytes");
  // The first request for x.txt is answered as expired and the next one is served. The sync must
  // fetch the listing again in between, hence two listing requests and one log line.
  SetBehaviour("{\"x.txt\": {\"expire\": 1}}");
  SetListing({{"x.txt", "AAAAAA=="}});
  Start();
  ASSERT_TRUE(Finish());
  EXPECT_EQ(m_log->Count("Presigned URL expired, running sync again"), 1u) << LogText();
  EXPECT_EQ(Requests("/getAdminFiles/").size(), 2u);
  EXPECT_EQ(m_sync->GetDownloadPercentage(), 100.0f);
  EXPECT_EQ(FilesIn(Mandatory()), std::vector<std::string>{"x.txt"});
}

TEST_F(ClassroomSyncTest, AddressesThatKeepExpiringEndTheSyncAfterThreeNewRuns) {
  Serve("y.txt", "y bytes");
  SetBehaviour("{\"y.txt\": {\"expire\": 1000}}");
  SetListing({{"y.txt", "AAAAAA=="}});
  Start();
  ASSERT_TRUE(Finish());
  // The first run and three new ones make four, and each of them meets an expired address. So the
  // expiry line and the listing request are both counted four times, and the line that gives up
  // once.
  EXPECT_EQ(m_log->Count("Presigned URL expired, running sync again"), 4u) << LogText();
  EXPECT_EQ(m_log->Count("new runs: the classroom file sync ends unfinished"), 1u) << LogText();
  EXPECT_EQ(Requests("/getAdminFiles/").size(), 4u);
  // Each expiry reset the progress; the last one is where the sync ended.
  EXPECT_EQ(m_sync->GetDownloadPercentage(), 0.0f);
  EXPECT_EQ(m_sync->GetDownloadItemizedProgress(), IntPair(0, 0));
  EXPECT_TRUE(FilesIn(Mandatory()).empty());
}

TEST_F(ClassroomSyncTest, CancellingDuringVerificationEndsWithoutADownload) {
  SetListing({{"p.txt", "AAAAAA=="}, {"q.txt", "AAAAAA=="}});
  Start();
  // The run waits for the libraries' job, which only this thread runs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // This loop leaves out ProcessCallbacks on purpose: the library job stays queued, so the run
  // remains in verification until Finish pumps it.
  while (!m_sync->IsVerifying() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(m_sync->IsVerifying());
  EXPECT_EQ(m_sync->GetDownloadName(), "Verifying file hashes...");
  // A second start while this one runs is refused and changes nothing.
  m_sync->SyncEducationFiles();
  EXPECT_TRUE(m_log->Has("A classroom file sync is already running")) << LogText();
  // Cancelling before Finish means that the request is already set when the waiting run gets its
  // library job back.
  m_sync->CancelDownload();
  ASSERT_TRUE(Finish());
  EXPECT_FALSE(m_sync->IsVerifying());
  // A cancelled run also ends at 100 percent with both files counted as checked. That it
  // downloaded nothing shows in the server's record, which has one listing request and none for
  // addresses or files.
  EXPECT_EQ(m_sync->GetDownloadPercentage(), 100.0f);
  EXPECT_EQ(m_sync->GetDownloadItemizedProgress(), IntPair(2, 2));
  EXPECT_TRUE(Requests("/getAdminFileDownloadURLs/").empty());
  EXPECT_TRUE(Requests("/files/").empty());
  EXPECT_EQ(Requests("/getAdminFiles/").size(), 1u);
}

TEST_F(ClassroomSyncTest, KeysThatNameNoFileOfTheSharedFolderAreRefusedOneLineEach) {
  const std::string longName = std::string(10240, 'k') + ".txt";
  Json::Value listing(Json::objectValue);
  // Five keys are refused: a parent folder as the name, a backslash, a control character, an empty
  // name and a name of 10,240 + 4 = 10,244 bytes. "ok.txt" shows that they do not stop the rest of
  // the listing.
  for (const std::string key : {std::string("Bio/.."), std::string("Bio/a\\b.txt"), std::string("Bio/x\x01y.txt"),
                                std::string("Bio/"), "Bio/" + longName, std::string("ok.txt")})
    listing[key] = "AAAAAA==";
  WriteFileBytes(ServerFile("listing.json"), Json::writeString(Json::StreamWriterBuilder(), listing));
  WriteFileBytes(ServerFile("addresses.json"), "[]");
  Start();
  ASSERT_TRUE(Finish());
  // The log text is cut in the failure message because the long name would otherwise fill it.
  EXPECT_EQ(m_log->Count("is not requested: "), 5u) << LogText().substr(0, 3000);
  EXPECT_TRUE(m_log->Has("is not requested: its file name is 10244 bytes long")) << LogText().substr(0, 3000);
  const std::vector<std::set<std::string>> lists = DownloadLists();
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0], std::set<std::string>{";ok.txt"});
}

TEST_F(ClassroomSyncTest, ARunItsPoolDropsUnrunLetsTheNextStartThrough) {
  // A pool without workers never starts the run, so it stays queued until it is cleared.
  TaskManager idle(0);
  ClassroomFileSync::Links links;
  links.libraries = {m_volumes.get(), m_presentations.get(), &m_owner};
  links.runPool = &idle;
  ClassroomFileSync sync(links);
  sync.SyncEducationFiles();
  // A sync counts as running from the moment it is queued. Dropping the queued task must end that
  // state, or each later start would be refused as already running.
  EXPECT_TRUE(sync.IsRunning());
  idle.ClearPendingTasks();
  EXPECT_FALSE(sync.IsRunning());
  sync.SyncEducationFiles();
  EXPECT_TRUE(sync.IsRunning());
  EXPECT_FALSE(m_log->Has("already running")) << LogText();
  // Drops the second queued run before `sync` goes out of scope, so no task is left that refers to
  // it.
  idle.ClearPendingTasks();
}

TEST_F(ClassroomSyncTest, BadListingsAndAddressAnswersWriteNothingOutsideTheSharedFolder) {
  // The shared folder is created before the snapshot, so its creation by a run cannot appear as a
  // difference at the end.
  fs::create_directories(Mandatory());
  const TestSupport::FolderState before = TestSupport::ReadFolderState(m_dir.Path());
  struct Case {
    std::string name;
    std::string listing;
    std::string addresses;
    std::vector<std::string> expectedLines;
  };
  std::string many = "{";
  // Builds one JSON object of 100,000 keys, f/0.txt to f/99999.txt, with a comma before each key
  // but the first.
  for (int i = 0; i < 100000; ++i) many += (i ? ",\"f/" : "\"f/") + std::to_string(i) + ".txt\": \"AAAAAA==\"";
  many += "}";
  const std::string longKey = "f/" + std::string(10240, 'k') + ".txt";
  // Each case pairs a listing with an address answer and names lines that must appear exactly
  // once. In the third case checksums that are a number or an object do not end the run: the log
  // says that those files are downloaded, and the long name alone is expected to be refused for
  // its length.
  const std::vector<Case> cases = {
      // The list of 100,000 names is too long for one address.
      {"many keys", many, "[]", {"Wrong number of presigned URLs. Aborting sync"}},
      {"addresses an object", "{\"a.txt\": \"AAAAAA==\"}", "{\"a\": \"https://127.0.0.1:1/\"}",
       {"The backend's download addresses are not a JSON array"}},
      {"a long key and checksums that are not texts",
       "{\"" + longKey + "\": \"AAAAAA==\", \"n.txt\": 5, \"o.txt\": {\"a\": 1}, \"../up.txt\": \"AAAAAA==\"}",
       "[1, 2]",
       {"A download address of the backend is not a text", "file n.txt is not a text: the file is downloaded",
        "file o.txt is not a text: the file is downloaded", "is not requested: its file name is 10244 bytes long"}},
      {"a listing that is no object", "[\"a.txt\"]", "[]", {"is not a JSON object"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The log is emptied for each case, so a line from an earlier case cannot satisfy a later
    // count.
    m_log->Clear();
    WriteFileBytes(ServerFile("listing.json"), c.listing);
    WriteFileBytes(ServerFile("addresses.json"), c.addresses);
    Start(4);
    ASSERT_TRUE(Finish());
    for (const std::string& line : c.expectedLines) EXPECT_EQ(m_log->Count(line), 1u) << line << "\n" << LogText().substr(0, 2000);
    EXPECT_TRUE(FilesIn(Mandatory()).empty());
  }
  // Compares the whole test folder after all the cases, so a file written beside the shared
  // folder, for instance through "../up.txt", would show here.
  EXPECT_EQ(TestSupport::ReadFolderState(m_dir.Path()), before);
}

}  // namespace
