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
using TestSupport::ReadFileBytes;
using TestSupport::ShellQuote;
using TestSupport::WriteFileBytes;

constexpr const char* k_secret = "classroom-secret-5c1";

std::string Script(const std::string& name) {
  return std::string(TestSupport::InSourceTree("tests/classroomsync/scripts")) + "/" + name;
}

std::string RunText(const std::string& command) {
  std::string output;
  const int status = TestSupport::RunCommand(command + " 2>&1", &output);
  if (status != 0) return "exit " + std::to_string(status) + ": " + output;
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

std::vector<std::string> OracleChecksums(const std::vector<fs::path>& files) {
  std::string command = std::string(VOXMIRA_PYTHON) + " " + ShellQuote(Script("checksum_oracle.py"));
  for (const fs::path& file : files) command += " " + ShellQuote(file.string());
  return TestSupport::NonEmptyLines(RunText(command));
}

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
    if (text[i] == '%' && i + 2 < text.size()) {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string Header(const Json::Value& request, const std::string& name) {
  for (const Json::Value& pair : request["headers"])
    if (strcasecmp(pair[0u].asString().c_str(), name.c_str()) == 0) return pair[1u].asString();
  return "none";
}

// The server and the web service, once per program: the service trusts the
// server's certificate alone.
struct World {
  TestSupport::TempDir folder;
  std::unique_ptr<TestSupport::PortServer> server;
  World() {
    server = std::make_unique<TestSupport::PortServer>(
        std::vector<std::string>{VOXMIRA_PYTHON, Script("classroom_servers.py"), folder.Path().string()},
        TestSupport::PortServer::Ending{.grace = std::chrono::seconds(5), .endSignal = SIGKILL});
    WebUtils::ConnectionSettings settings;
    settings.m_caFile = (folder.Path() / "cert.pem").string();
    WebUtils::Service::GetInstance().Init(2, settings);
  }
  std::string Origin() const { return "https://127.0.0.1:" + std::to_string(server->Port()); }
};

World& TheWorld() {
  static World world;
  return world;
}

class ClassroomSyncTest : public VolumeLibraryTesting::VolumeLibraryTest {
 protected:
  void SetUp() override {
    VolumeLibraryTest::SetUp();
    World& world = TheWorld();
    ASSERT_NE(world.server->Port(), 0) << "the loopback server did not start";
    for (const char* name : {"listing.json", "addresses.json", "behaviour.json", "release", "record.jsonl"}) {
      std::error_code ignored;
      fs::remove(ServerFile(name), ignored);
    }
    fs::remove_all(ServerFile("files"));
    fs::create_directories(ServerFile("files"));
    WriteFileBytes(ServerFile("secret"), k_secret);
    m_backendBefore = ConfigManager::GetStringVariable("backendAddress");
    m_secretBefore = ConfigManager::GetStringVariable("cloudClientSecret");
    ConfigManager::m_variables.SetString("backendAddress", world.Origin());
    ConfigManager::m_variables.SetString("cloudClientSecret", k_secret);
    m_volumes = std::make_unique<VolumeLibrary>();
    m_volumes->ReloadLibrary();
    m_presentations = std::make_unique<PresentationLibrary>();
    m_presentations->ReloadLibrary();
    m_log = std::make_unique<TestSupport::LogCapture>();
  }
  void TearDown() override {
    m_sync.reset();
    m_log.reset();
    ConfigManager::m_variables.SetString("backendAddress", m_backendBefore);
    ConfigManager::m_variables.SetString("cloudClientSecret", m_secretBefore);
    VolumeLibraryTest::TearDown();
  }

  fs::path ServerFile(const std::string& name) const { return TheWorld().folder.Path() / name; }
  fs::path Mandatory() const { return VF::FileSystem::GetAbsolutePath("mandatory", VF::Location::ProgramData); }
  fs::path PresentationIndex() const {
    return VF::FileSystem::GetAbsolutePath("presentationLibrary.json", VF::Location::ProgramData);
  }

  void SetListing(const std::map<std::string, std::string>& checksums) {
    Json::Value listing(Json::objectValue);
    for (const auto& [key, sum] : checksums) listing[key] = sum;
    WriteFileBytes(ServerFile("listing.json"), Json::writeString(Json::StreamWriterBuilder(), listing));
  }
  void Serve(const std::string& name, const std::string& bytes) { WriteFileBytes(ServerFile("files") / name, bytes); }
  void SetBehaviour(const std::string& json) { WriteFileBytes(ServerFile("behaviour.json"), json); }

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
    std::vector<std::set<std::string>> lists;
    const std::string prefix = "/getAdminFileDownloadURLs/";
    for (const Json::Value& request : Requests(prefix)) {
      std::string encoded = request["path"].asString().substr(prefix.size());
      if (!encoded.empty() && encoded.back() == '/') encoded.pop_back();
      std::set<std::string> entries;
      std::stringstream list(PercentDecoded(encoded));
      for (std::string entry; std::getline(list, entry, ',');) entries.insert(entry);
      lists.push_back(entries);
    }
    return lists;
  }

  void Start(int verifyThreads = 1) {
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
      m_owner.ProcessCallbacks();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  bool Finish() {
    return PumpUntil([this] { return !m_sync->IsRunning(); });
  }
  std::string LogText() const { return m_log->Text(); }
  std::vector<std::string> FilesIn(const fs::path& folder) const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& item : fs::directory_iterator(folder, error)) names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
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
    ASSERT_EQ(RunText(std::string(VOXMIRA_PYTHON) + " " +
                  ShellQuote(TestSupport::InSourceTree("tests/datalibraries/scripts/presentation_oracle.py")) +
                  " write " + ShellQuote(file.string()) + " 5"),
              "ok");
  }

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
  EXPECT_EQ(ClassroomChecksum::OfBytes("abc", 3), "NSRBwg==");
}

TEST(ClassroomChecksumTest, FilesInMemoryAndOnDiskMatchPythonsZlib) {
  TestSupport::TempDir dir;
  const std::size_t mib = ClassroomChecksum::k_pieceSize;
  const std::vector<std::size_t> sizes = {0, 1, 3, mib - 1, mib, mib + 1, 3 * mib + 5};
  std::vector<fs::path> files;
  std::vector<std::string> contents;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    contents.push_back(TestSupport::PseudoRandomBytes(sizes[i], 17 + i));
    files.push_back(dir.Path() / ("file" + std::to_string(i) + ".bin"));
    WriteFileBytes(files.back(), contents.back());
  }
  const std::vector<std::string> expected = OracleChecksums(files);
  ASSERT_EQ(expected.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE("size " + std::to_string(sizes[i]));
    const VF::FileHandle disk(new VF::NativeFile(files[i], VF::IFile::FILE_READ), files[i]);
    EXPECT_EQ(ClassroomChecksum::OfFile(disk), expected[i]);
    std::string bytes = contents[i];
    const VF::FileHandle memory(new VF::MemoryFile(bytes.data(), bytes.size()), "memory");
    ASSERT_NE(memory.GetPointerConst(), nullptr);
    EXPECT_EQ(ClassroomChecksum::OfFile(memory), expected[i]);
  }
  EXPECT_FALSE(ClassroomChecksum::OfFile(VF::FileHandle()).has_value());
}

TEST(ClassroomFileKeyTest, SplitsAndRefuses) {
  struct Case {
    std::string key, folder, fileName, stem, extension;
    ClassroomFileKey::Kind kind;
    bool refused;
  };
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
    EXPECT_EQ(!key.RefusalReason().empty(), c.refused) << key.RefusalReason();
  }
  EXPECT_FALSE(ClassroomFileKey::Split("f/" + std::string(10240, 'a') + ".txt").RefusalReason().empty());
  EXPECT_TRUE(ClassroomFileKey::Split("f/" + std::string(251, 'a') + ".txt").RefusalReason().empty());
}

TEST_F(ClassroomSyncTest, UpToDateLocalCopiesAreNotAskedForAndOthersAre) {
  // A project with its four files and a presentation, all registered.
  const fs::path cells = MakeProject("cells");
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
  WriteFileBytes(ServerFile("addresses.json"), "[]");
  Start(3);
  ASSERT_TRUE(Finish());

  const std::vector<std::set<std::string>> lists = DownloadLists();
  ASSERT_EQ(lists.size(), 1u);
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

}  // namespace
