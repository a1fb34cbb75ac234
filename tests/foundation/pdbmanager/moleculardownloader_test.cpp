// The structure downloader against a loopback stand-in of the archive
// (scripts/structure_archive.py, on Python's http.server), with the
// archive's address set to it: which files are asked for and in what order,
// what is left in the Documents and ProgramData folders, the notifications,
// the states and percentages another thread reads, cancels, and refused
// identifiers and answers. A cache file must hold exactly the record that
// the reader of its file gives.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "foundation/pdbmanager/mmcifparser.h"
#include "foundation/pdbmanager/moleculardownloader.h"
#include "foundation/pdbmanager/pdbparser.h"
#include "foundation/pdbmanager/pdbstructure.h"
#include "online/webservice.h"
#include "support/childprocess.h"
#include "support/jsontext.h"
#include "support/logcapture.h"
#include "support/messageboxrecorder.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/memorystream.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::ShellQuote;

const std::string k_biopython = "/usr/share/doc/python-biopython-doc/Tests/PDB/";
const std::string k_pymol = "/usr/share/pymol/test/dat/";

// The record a reader makes of `path`, as WriteStructure writes it.
std::string ParsedRecord(StructureParser& reader, const fs::path& path) {
  const PDBStructure* structure = reader.Parse(path.string());
  EXPECT_NE(structure, nullptr) << path;
  if (structure == nullptr) return {};
  auto* memory = new VF::MemoryFileAppenable();
  VF::FileHandle out(memory, VF::Path());
  WriteStructure(out, *structure);
  return std::string(memory->GetPointerConst(), memory->GetSize());
}

class MolecularDownloaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WebUtils::ConnectionSettings settings;
    // A stalled transfer ends by the service's inactivity limit.
    settings.m_timeout = 2;
    WebUtils::Service::GetInstance().Init(2, settings);
  }

  void SetUp() override {
    setenv("VOXMIRA_HOME_ROOT", (m_dir.Path() / "home").c_str(), 1);
    m_documents = VF::FileSystem::GetAbsolutePath("x", VF::Location::Documents).parent_path();
    m_programData = VF::FileSystem::GetAbsolutePath("x", VF::Location::ProgramData).parent_path();
    fs::create_directories(m_documents);
    fs::create_directories(m_programData);
    m_cif = Place(k_biopython + "1A8O.cif.gz");
    m_pdb = Place(k_biopython + "1A8O.pdb.gz");
  }
  void TearDown() override { m_server.reset(); }

  fs::path Place(const std::string& source, const std::string& as = "") {
    const bool gzipped = source.size() > 3 && source.compare(source.size() - 3, 3, ".gz") == 0;
    const fs::path name =
        as.empty() ? fs::path(gzipped ? source.substr(0, source.size() - 3) : source).filename() : fs::path(as);
    const fs::path target = m_dir / "fixtures" / name;
    fs::create_directories(target.parent_path());
    const std::string command =
        (gzipped ? "gzip -dc " : "cat ") + ShellQuote(source) + " > " + ShellQuote(target.string());
    EXPECT_EQ(TestSupport::RunCommand(command), 0) << command;
    return target;
  }

  // Starts the archive with `scenario` and points the setting at it.
  void Serve(const Json::Value& scenario) {
    m_server.reset();
    const fs::path file = m_dir / "scenario.json";
    TestSupport::WriteFileBytes(file, TestSupport::CompactJson(scenario));
    m_record = m_dir / ("record" + std::to_string(m_servers++) + ".jsonl");
    m_server = std::make_unique<TestSupport::PortServer>(
        std::vector<std::string>{VOXMIRA_PYTHON, std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/structure_archive.py",
                                 file.string(), m_record.string(), "120"},
        TestSupport::PortServer::Ending{.grace = std::chrono::seconds(5), .endSignal = SIGKILL});
    ASSERT_NE(m_server->Port(), 0);
    m_settings.SetString("structureArchiveAddress", m_server->Address() + "/download/");
  }

  // The paths asked for so far, in order.
  std::vector<std::string> Requests() const {
    std::vector<std::string> paths;
    if (!fs::exists(m_record)) return paths;
    for (const std::string& line : TestSupport::NonEmptyLines(TestSupport::ReadFileBytes(m_record))) {
      const Json::Value value = TestSupport::ParseJson(line);
      if (value.isMember("method")) paths.push_back(value["method"].asString() + " " + value["path"].asString());
    }
    return paths;
  }

  // Every file name in the two folders.
  std::set<std::string> Left() const {
    std::set<std::string> names;
    for (const fs::path& folder : {m_documents, m_programData})
      for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
  }

  TestSupport::TempDir m_dir;
  fs::path m_documents;
  fs::path m_programData;
  fs::path m_cif;
  fs::path m_pdb;
  fs::path m_record;
  int m_servers = 0;
  std::unique_ptr<TestSupport::PortServer> m_server;
  TestSupport::SettingsScope m_settings;
};

// One archive, one row per way it answers.
TEST_F(MolecularDownloaderTest, DownloadsAsTheArchiveAnswers) {
  Json::Value scenario;
  scenario["1A8O.cif"]["file"] = m_cif.string();
  scenario["1ABC.pdb"]["file"] = m_pdb.string();
  scenario["5ERR.pdb"]["status"] = 500;
  scenario["5ERR.pdb"]["body"] = "internal error";
  scenario["6HTM.cif"]["html"] = true;
  scenario["7LIE.pdb"]["lie"]["file"] = m_pdb.string();
  scenario["7LIE.pdb"]["lie"]["send"] = 100;
  scenario["8BIG.pdb"]["announce"] = static_cast<Json::UInt64>(3ull << 30);
  scenario["9FIL.pdb"]["redirect"] = "file:///etc/passwd";
  scenario["9FTP.pdb"]["redirect"] = "ftp://127.0.0.1/9FTP.pdb";
  // A first piece, then nothing for longer than the service's inactivity
  // limit (2 s here).
  scenario["4STL.pdb"]["trickle"]["file"] = m_pdb.string();
  scenario["4STL.pdb"]["trickle"]["chunk"] = 4096;
  scenario["4STL.pdb"]["trickle"]["ms"] = 6000;
  Serve(scenario);
  // What a user had before: an older download and an older cache.
  TestSupport::WriteFileBytes(m_documents / "5ERR.pdb", "older download");
  TestSupport::WriteFileBytes(m_documents / "6HTM.pdb", "older pdb");
  TestSupport::WriteFileBytes(m_programData / "6HTM.bin", "older cache");

  struct Row {
    std::string id;
    bool ok;
    std::vector<std::string> asked;
    // The start of the one notification, empty for none.
    std::string notification;
    std::string file;     // left in Documents, with the reply's bytes
    std::string reader;   // "pdb" or "cif": the cache is that reader's record
  };
  const std::vector<Row> rows = {
      {"1A8O", true, {"GET /download/1A8O.pdb", "GET /download/1A8O.cif"}, "", "1A8O.cif", "cif"},
      {"1ABC", true, {"GET /download/1ABC.pdb"}, "", "1ABC.pdb", "pdb"},
      {"5ERR", false, {"GET /download/5ERR.pdb"}, "Failed to download 5ERR Response: 500", "", ""},
      {"6HTM", false, {"GET /download/6HTM.pdb", "GET /download/6HTM.cif"}, "Error parsing \"", "", ""},
      {"7LIE", false, {"GET /download/7LIE.pdb"}, "Failed to download 7LIE Response: 0\n", "", ""},
      {"8BIG", false, {"GET /download/8BIG.pdb"}, "Failed to download 8BIG Response: 0\n", "", ""},
      {"4STL", false, {"GET /download/4STL.pdb"}, "Failed to download 4STL Response: 0\n", "", ""},
      {"9FIL", false, {"GET /download/9FIL.pdb"}, "Failed to download 9FIL Response: ", "", ""},
      {"9FTP", false, {"GET /download/9FTP.pdb"}, "Failed to download 9FTP Response: ", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    const std::set<std::string> before = Left();
    const std::size_t asked = Requests().size();
    TestSupport::MessageBoxRecorder boxes;
    MolecularDownloader downloader;
    EXPECT_EQ(downloader.DownloadPDB(row.id), row.ok);
    EXPECT_EQ(downloader.GetState(), row.ok ? 3 : 4);
    const std::vector<std::string> all = Requests();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(asked), all.end()), row.asked);
    if (row.notification.empty()) {
      EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts().front();
    } else {
      ASSERT_EQ(boxes.Texts().size(), 1u);
      EXPECT_EQ(boxes.Texts()[0].substr(0, row.notification.size()), row.notification) << boxes.Texts()[0];
    }
    std::set<std::string> added;
    for (const std::string& name : Left())
      if (before.count(name) == 0) added.insert(name);
    if (row.ok) {
      EXPECT_EQ(added, (std::set<std::string>{row.file, row.id + ".bin"}));
      const fs::path source = row.reader == "cif" ? m_cif : m_pdb;
      EXPECT_EQ(TestSupport::ReadFileBytes(m_documents / row.file), TestSupport::ReadFileBytes(source));
      std::unique_ptr<StructureParser> reader;
      if (row.reader == "cif")
        reader = std::make_unique<MMCIFParser>();
      else
        reader = std::make_unique<PDBParser>();
      EXPECT_EQ(TestSupport::ReadFileBytes(m_programData / (row.id + ".bin")), ParsedRecord(*reader, source));
    } else {
      EXPECT_TRUE(added.empty()) << *added.begin();
    }
  }
  // Older files of a failed identifier stay as they were.
  EXPECT_EQ(TestSupport::ReadFileBytes(m_documents / "5ERR.pdb"), "older download");
  EXPECT_EQ(TestSupport::ReadFileBytes(m_documents / "6HTM.pdb"), "older pdb");
  EXPECT_EQ(TestSupport::ReadFileBytes(m_programData / "6HTM.bin"), "older cache");
}

// What is not an archive identifier is refused before anything is asked or
// written, with a notification.
TEST_F(MolecularDownloaderTest, IdentifiersThatAreNotTheArchivesAreRefused) {
  Json::Value scenario(Json::objectValue);
  Serve(scenario);
  const std::vector<std::string> refused = {
      "", "1AB", "1ABCD", std::string(70, 'A'), "1A/B", "1A\\B", "..AB", "1..A", std::string("1A\0B", 4),
      "pdb_0001a8o", "pdb_00001a8o/", "pdb/00001a8o",
  };
  for (const std::string& id : refused) {
    SCOPED_TRACE(id);
    const std::set<std::string> before = Left();
    TestSupport::MessageBoxRecorder boxes;
    MolecularDownloader downloader;
    EXPECT_FALSE(downloader.DownloadPDB(id));
    EXPECT_EQ(downloader.GetState(), 4);
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_NE(boxes.Texts()[0].find("is not a structure identifier of the archive"), std::string::npos);
    EXPECT_EQ(Left(), before);
  }
  EXPECT_TRUE(Requests().empty());
  // The longer form is the archive's: asked for, not found.
  TestSupport::MessageBoxRecorder boxes;
  MolecularDownloader downloader;
  EXPECT_FALSE(downloader.DownloadPDB("pdb_00001a8o"));
  EXPECT_EQ(Requests(), (std::vector<std::string>{"GET /download/pdb_00001a8o.pdb", "GET /download/pdb_00001a8o.cif"}));
  ASSERT_EQ(boxes.Texts().size(), 1u);
  // The box ends its text with a line feed, as every notification does.
  EXPECT_EQ(boxes.Texts()[0], "Failed to download pdb_00001a8o Response: 404\n");
}

// A cancel in the middle of a slow transfer: 5 at once, then the call
// returns false in state 4 and leaves nothing.
TEST_F(MolecularDownloaderTest, CancelDuringASlowTransfer) {
  Json::Value scenario;
  scenario["2SLO.pdb"]["trickle"]["file"] = m_pdb.string();
  scenario["2SLO.pdb"]["trickle"]["chunk"] = 2048;
  scenario["2SLO.pdb"]["trickle"]["ms"] = 200;
  Serve(scenario);
  const std::set<std::string> before = Left();
  MolecularDownloader downloader;
  std::atomic<int> result{-1};
  std::thread download([&] { result.store(downloader.DownloadPDB("2SLO") ? 1 : 0); });
  while (downloader.GetDownloadPercentage() == 0 && result.load() < 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(downloader.GetState(), 1);
  TestSupport::MessageBoxRecorder boxes;
  downloader.Cancel();
  const int right = downloader.GetState();
  download.join();
  EXPECT_TRUE(right == 5 || right == 4) << right;
  EXPECT_EQ(result.load(), 0);
  EXPECT_EQ(downloader.GetState(), 4);
  EXPECT_EQ(Left(), before);
}

// The download percentage follows the transfer and ends at 100; the
// parsing percentage is the reader's.
TEST_F(MolecularDownloaderTest, PercentagesFollowTheTransferAndTheReader) {
  Json::Value scenario;
  scenario["3PCT.pdb"]["trickle"]["file"] = m_pdb.string();
  scenario["3PCT.pdb"]["trickle"]["chunk"] = 16384;
  scenario["3PCT.pdb"]["trickle"]["ms"] = 30;
  Serve(scenario);
  MolecularDownloader downloader;
  EXPECT_EQ(downloader.GetParsingPercentage(), 0);
  EXPECT_EQ(downloader.GetDownloadPercentage(), 0);
  std::atomic<bool> done{false};
  std::vector<int> seen;
  std::thread poll([&] {
    while (!done.load()) {
      seen.push_back(downloader.GetDownloadPercentage());
      (void)downloader.GetParsingPercentage();
      (void)downloader.GetState();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  EXPECT_TRUE(downloader.DownloadPDB("3PCT"));
  done.store(true);
  poll.join();
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](int p) { return p > 0 && p < 100; }));
  EXPECT_EQ(downloader.GetDownloadPercentage(), 100);
  EXPECT_EQ(downloader.GetParsingPercentage(), 100);
}

// Cancel on an idle downloader shows 5; the next download starts afresh.
TEST_F(MolecularDownloaderTest, CancelWhenIdleAndTheNextDownloadResets) {
  Json::Value scenario;
  scenario["1A8O.cif"]["file"] = m_cif.string();
  Serve(scenario);
  MolecularDownloader downloader;
  downloader.Cancel();
  EXPECT_EQ(downloader.GetState(), 5);
  EXPECT_TRUE(downloader.DownloadPDB("1A8O"));
  EXPECT_EQ(downloader.GetState(), 3);
}

// Local files: the extension names the reader, exactly as written.
TEST_F(MolecularDownloaderTest, LocalFilesByTheirExtension) {
  const fs::path tiny = Place(k_pymol + "tiny.pdb");
  PDBParser reference;
  const std::string record = ParsedRecord(reference, tiny);
  for (const std::string name : {"1ent.ent", "2brk.brk", "3pdb.pdb"}) {
    SCOPED_TRACE(name);
    const fs::path copy = Place(tiny.string(), name);
    MolecularDownloader downloader;
    EXPECT_TRUE(downloader.LoadPDB(copy.string()));
    EXPECT_EQ(downloader.GetState(), 3);
    const std::string cache = fs::path(name).stem().string();
    std::string upper = cache;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(TestSupport::ReadFileBytes(m_programData / (upper + ".bin")), record);
  }
  const std::set<std::string> before = Left();
  for (const std::string name : {"X.PDB", "x.txt", "x.cif.gz", "noextension"}) {
    SCOPED_TRACE(name);
    const fs::path copy = Place(tiny.string(), name);
    MolecularDownloader downloader;
    EXPECT_FALSE(downloader.LoadPDB(copy.string()));
    EXPECT_EQ(downloader.GetState(), 4);
    EXPECT_EQ(downloader.GetParsingPercentage(), 0);
  }
  EXPECT_EQ(Left(), before);
  // The parsing percentage stays the last reader's.
  MolecularDownloader downloader;
  ASSERT_TRUE(downloader.LoadPDB(tiny.string()));
  EXPECT_EQ(downloader.GetParsingPercentage(), 100);
}

// A cache file that cannot be created fails the load with a line naming it.
TEST_F(MolecularDownloaderTest, ACacheFileThatCannotBeWrittenFailsTheLoad) {
  const fs::path tiny = Place(k_pymol + "tiny.pdb");
  fs::create_directories(m_programData / "TINY.bin.part");
  TestSupport::LogCapture log;
  MolecularDownloader downloader;
  EXPECT_FALSE(downloader.LoadPDB(tiny.string()));
  EXPECT_EQ(downloader.GetState(), 4);
  EXPECT_TRUE(log.Has("The structure cache file " + (m_programData / "TINY.bin").string() + " of " + tiny.string() +
                      " is not written"))
      << log.Text();
  EXPECT_FALSE(fs::exists(m_programData / "TINY.bin"));
}

// A cancel while a large file parses: 5, then false in state 4 and no
// cache file.
TEST_F(MolecularDownloaderTest, CancelWhileALargeFileParses) {
  std::string text;
  char line[128];
  for (int i = 0; i < 200000; ++i) {
    std::snprintf(line, sizeof line, "ATOM  %5d  CA  ALA A%4d    %8.3f%8.3f%8.3f  1.00  0.00           C  \n",
                  i % 100000, i / 4 % 10000, 0.001 * i, 1.0, -1.0);
    text += line;
  }
  const fs::path big = m_dir / "big.pdb";
  TestSupport::WriteFileBytes(big, text);
  MolecularDownloader downloader;
  std::atomic<int> result{-1};
  std::thread load([&] { result.store(downloader.LoadPDB(big.string()) ? 1 : 0); });
  while (downloader.GetParsingPercentage() == 0 && result.load() < 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_LT(result.load(), 0) << "the parse ended before it could be cancelled";
  downloader.Cancel();
  const int right = downloader.GetState();
  load.join();
  EXPECT_TRUE(right == 5 || right == 4) << right;
  EXPECT_EQ(result.load(), 0);
  EXPECT_EQ(downloader.GetState(), 4);
  EXPECT_FALSE(fs::exists(m_programData / "BIG.bin"));
  EXPECT_FALSE(fs::exists(m_programData / "BIG.bin.part"));
}

}  // namespace
