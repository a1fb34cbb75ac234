// Dataset uploads against a loopback relay server and storage
// (scripts/loopback_roost.py), checked by Python's zipfile, base64, urllib
// and PIL (scripts/upload_oracle.py): the archive, the bytes and headers of
// every PUT, the upload-address requests and the link the host gets back.
// After every call the project's folder and the product's local folder are
// as they were, and no upload address reaches a log line or a stream.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <json/value.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dataroost/dataroostrelay.h"
#include "misc/base64.h"
#include "online/userauthenticator.h"
#include "online/webservice.h"
#include "roommanager/roommanager.h"
#include "support/childprocess.h"
#include "support/dataroostrelayprobe.h"
#include "support/fdcapture.h"
#include "support/logcapture.h"
#include "support/messageboxrecorder.h"
#include "support/recordingcallback.h"
#include "support/scriptoracle.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "support/userauthenticatorprobe.h"
#include "support/watchdog.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::PortServer;
using TestSupport::ReadFileBytes;
using TestSupport::TempDir;
using TestSupport::WriteFileBytes;

// Links are compared as text beginning with this address, while the upload traffic goes to the
// loopback server that Fresh() puts in the API address setting. The two differ, so a link built
// from the wrong setting shows up at once.
constexpr const char* k_web = "http://roost.example.org/site";
// The server is handed this text through its folder, and the secrets test later searches the log
// and both output streams for the same text.
constexpr const char* k_signature = "Sig-7f3a9c-grants-writing";
const std::string k_failure = DataRoostRelay::k_failureText;

// One home, relay and web service for the whole program: the service keeps
// the settings it was started with.
struct World {
  // Members are destroyed in reverse order, so the server object, declared last, goes before the
  // folder it was given.
  TempDir home;
  TempDir roostFolder;
  std::unique_ptr<PortServer> roost;

  World() {
    // The home is redirected before the web service starts and before a test touches the relay.
    // LocalFolder() is derived from the same directory, so the two have to agree. The last
    // argument replaces a value the environment may already hold.
    setenv("VOXMIRA_HOME_ROOT", home.Path().c_str(), 1);
    // This file is in place before the server process is started, so there is no moment when the
    // server runs without it.
    WriteFileBytes(roostFolder / "signature", k_signature);
    roost = std::make_unique<PortServer>(
        std::vector<std::string>{VOXMIRA_PYTHON, std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/loopback_roost.py",
                                 roostFolder.Path().string(), "60"},
        PortServer::Ending{.grace = std::chrono::seconds(5), .endSignal = SIGKILL});
    WebUtils::Service::GetInstance().Init(3, WebUtils::ConnectionSettings(5, 20));
  }
};

World& TheWorld() {
  // The static is built on the first call, which comes from SetUp(), and then serves every test in
  // the program. Anything one test leaves in the server's folder is therefore visible to the next
  // until Fresh() removes it.
  static World world;
  return world;
}

// What a folder holds, without the folder's own time (which moves when a
// temporary comes and goes).
TestSupport::FolderState Entries(const fs::path& folder) {
  TestSupport::FolderState state = TestSupport::ReadFolderState(folder);
  state.erase(".");
  return state;
}

// Base64's alphabet includes "/", so a field encoded here may itself contain the separator of the
// link. Tests therefore compare whole links or count fields from the end.
std::string B64(const std::string& text) { return Base64Encode(text.data(), static_cast<unsigned int>(text.size())); }

using TestSupport::FdCapture;

// Each test has its own relay, room, authenticator and projects folder, but shares the server, the
// home and the web service. A typical test calls Fresh(), writes its files, takes folder
// snapshots, calls HandleUpload(), and then compares the link, the server's record and the
// snapshots.
class DataRoostRelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp() keeps the test body from running, so no upload is tried against a
    // server without a port. TearDown() still runs then, and resetting the empty watchdog pointer
    // does nothing.
    ASSERT_NE(TheWorld().roost->Port(), 0) << "the loopback relay did not start";
    // One watchdog spans the whole test, so the 50 seconds cover all cases of a table together and
    // not each upload. A test that gains many cases has to fit in the same time.
    m_watchdog = std::make_unique<TestSupport::Watchdog>(std::chrono::seconds(50), "a dataset upload");
    Fresh();
    // One recorder takes all three roles, so opening, moving and closing the bar land in a single
    // list in the order they happened. ExpectOneProgressBar() depends on that order.
    m_room.SetProgressBarCallback(&m_progress);
    m_room.SetUpdateProgressBarCallback(&m_progress);
    m_room.SetCloseProgressBarCallback(&m_progress);
    m_relay.SetRoomManager(&m_room, &m_users);
    // The folder has to exist before the first snapshot, so that Entries() has something to read
    // before and after the call.
    fs::create_directories(LocalFolder());
  }
  void TearDown() override { m_watchdog.reset(); }

  // The server as it started, both addresses set, no progress seen: for
  // each case of a table.
  void Fresh() {
    // The server keeps running between tests, so its state is reset through the files in its
    // folder. A leftover record would spoil the line counts, and a leftover answer or status would
    // steer the next upload.
    const fs::path folder = TheWorld().roostFolder.Path();
    std::error_code ignored;
    for (const char* name : {"record.jsonl", "answer.json", "put_status"}) fs::remove(folder / name, ignored);
    fs::remove_all(folder / "objects", ignored);
    m_progress.calls.clear();
    // Both addresses are written again each time because some tests blank or replace them. A test
    // that wants another value must set it after Fresh(), never before.
    m_settings.SetString(DataRoostRelay::k_webAddressSetting, k_web);
    m_settings.SetString(DataRoostRelay::k_apiAddressSetting, Origin() + "/api");
  }

  static std::string Origin() { return TheWorld().roost->Address(); }
  static fs::path RoostFolder() { return TheWorld().roostFolder.Path(); }
  static fs::path LocalFolder() { return TheWorld().home.Path() / ".local/share/Voxmira"; }

  // The body is passed as a string and not as JSON, so a test can also serve text that is no JSON
  // at all. A null type becomes a JSON null in the rule.
  void Answer(int status, const std::string& body, const char* type = "application/json") {
    Json::Value rule(Json::objectValue);
    rule["status"] = status;
    rule["body"] = body;
    rule["type"] = type == nullptr ? Json::Value() : Json::Value(type);
    WriteFileBytes(RoostFolder() / "answer.json", TestSupport::CompactJson(rule));
  }

  // The project "name" in a folder of its own: the volume file under another
  // name on disk, and the metadata files asked for.
  fs::path Project(const std::string& name, bool vxm, bool bak) {
    // The name on disk differs from the name in the archive: "Brain1-on-disk.vxg" has to be stored
    // as "Brain1.vxg". An archive that simply took over the disk name would not match the expected
    // entries.
    const fs::path volume = m_projects / (name + "-on-disk.vxg");
    // Each file has its own length and seed, so an archive entry filled from the wrong file cannot
    // pass for the right one.
    WriteFileBytes(volume, TestSupport::PseudoRandomBytes(300000, 11));
    if (vxm) WriteFileBytes(m_projects / (name + ".vxm"), TestSupport::PseudoRandomBytes(70000, 12));
    if (bak) WriteFileBytes(m_projects / (name + ".bak"), TestSupport::PseudoRandomBytes(50000, 13));
    return volume;
  }

  Json::Value Check(const Json::Value& request, const char* command = "upload") {
    // The check is not fatal: the verdict is returned even when the oracle objects, and callers
    // that index into it assert the size first. A verdict without "ok" reads as null, which counts
    // as false.
    Json::Value verdict = TestSupport::RunScriptOracle("upload_oracle.py", command, request);
    EXPECT_TRUE(verdict["ok"].asBool()) << TestSupport::CompactJson(verdict);
    return verdict;
  }

  // The thumbnail and file arguments are expected outcomes ("none", "uploaded" or "failed"), not
  // paths. The paths to compare with travel in the uploads list.
  Json::Value UploadCheck(const std::string& link, const std::string& kind, const std::string& name,
                          const std::string& notes, const char* thumbnail, const char* file,
                          const Json::Value& uploads) {
    Json::Value request(Json::objectValue);
    request["folder"] = RoostFolder().string();
    request["origin"] = Origin();
    request["uploads"] = uploads;
    request["link"] = link;
    request["web"] = k_web;
    request["kind"] = kind;
    request["notes"] = notes;
    request["name"] = name;
    request["thumbnail"] = thumbnail;
    request["file"] = file;
    return Check(request);
  }

  // An empty source becomes null, for uploads that have no file left to compare with, such as an
  // archive made during the call or a thumbnail given as Base64. The fails flag marks a transfer
  // that the storage is expected to turn down.
  static Json::Value Upload(const std::string& kind, const std::string& source, bool put = true, bool fails = false) {
    Json::Value upload(Json::objectValue);
    upload["kind"] = kind;
    upload["source"] = source.empty() ? Json::Value() : Json::Value(source);
    upload["put"] = put;
    upload["fails"] = fails;
    return upload;
  }

  static Json::Value List(std::initializer_list<Json::Value> items) {
    Json::Value list(Json::arrayValue);
    for (const Json::Value& item : items) list.append(item);
    return list;
  }

  std::vector<std::string> ProgressCalls() const { return m_progress.calls; }

  // The bar was opened with the title and closed; every update lies in
  // [0, 100).
  void ExpectOneProgressBar() {
    const std::vector<std::string>& calls = m_progress.calls;
    // This has to be fatal, since front() and back() of an empty list are undefined. An opening
    // and a closing call are the least a bar can leave, and updates between them are optional.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.front(), std::string("string ") + DataRoostRelay::k_progressTitle);
    EXPECT_EQ(calls.back(), "void");
    for (std::size_t i = 1; i + 1 < calls.size(); ++i) {
      // Only the entries between the first and the last are examined. For "float 35" the six
      // characters of the prefix are dropped and "35" is read as 35.0; the prefix is asserted
      // first because stod() throws on text without a number.
      ASSERT_EQ(calls[i].rfind("float ", 0), 0u) << calls[i];
      const double percent = std::stod(calls[i].substr(6));
      EXPECT_GE(percent, 0.0);
      EXPECT_LT(percent, 100.0);
    }
  }

  TestSupport::SettingsScope m_settings;
  TempDir m_projectsDir;
  // This is initialised from the member above it, so the two must keep their order.
  fs::path m_projects = m_projectsDir.Path();
  TestSupport::RecordingCallback m_progress;
  RoomManager m_room;
  UserAuthenticator m_users;
  // The relay is given the addresses of the room and the authenticator. Being declared after them,
  // it is destroyed before them.
  DataRoostRelay m_relay;
  std::unique_ptr<TestSupport::Watchdog> m_watchdog;
};

// ---------------------------------------------------------------------------
// Projects: a stored archive of the volume and its metadata.

TEST_F(DataRoostRelayTest, AProjectGoesUpAsAStoredArchiveOfItsVolumeAndMetadata) {
  struct Case {
    const char* what;
    bool vxm, bak;
    const char* second;  // the archive's second entry, or null
  };
  // When both metadata files exist, the archive is expected to hold the .vxm and not the .bak. The
  // backup goes in only when there is no .vxm, and with neither file the volume is the sole entry.
  const Case cases[] = {
      {"metadata", true, true, ".vxm"},
      {"only the backup", false, true, ".bak"},
      {"neither", false, false, nullptr},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    // The projects folder is not emptied between cases, so each case needs a name of its own.
    // Otherwise the metadata written for the first case would be found again by the later ones.
    const std::string name = "Brain" + std::to_string(++number);
    const fs::path volume = Project(name, c.vxm, c.bak);
    const TestSupport::FolderState projectBefore = Entries(m_projects);
    const TestSupport::FolderState localBefore = Entries(LocalFolder());
    TestSupport::LogCapture log;

    // The fourth argument says whether the thumbnail is a path instead of Base64 text, and the
    // fifth asks for the project to be packed into an archive.
    const std::string link = m_relay.HandleUpload("projects", name, "", false, true, volume.string(), "Notes");

    // The archive is made, uploaded and removed within the call: the oracle
    // sees it only as the object the storage kept.
    const std::string archiveName = name + "_ForUpload.zip";
    Json::Value uploads = List({Upload("projects", "")});
    const Json::Value verdict = UploadCheck(link, "projects", name, "Notes", "none", "uploaded", uploads);
    ASSERT_EQ(verdict["objects"].size(), 1u);
    // Each expected entry pairs the name inside the archive with the file on disk that holds its
    // bytes.
    Json::Value entries = List({List({name + ".vxg", volume.string()})});
    if (c.second != nullptr) entries.append(List({name + c.second, (m_projects / (name + c.second)).string()}));
    Json::Value archive(Json::objectValue);
    archive["archive"] = verdict["objects"][0u];
    archive["entries"] = entries;
    Check(archive, "archive");
    // The request named the archive and its exact size.
    EXPECT_NE(ReadFileBytes(RoostFolder() / "record.jsonl")
                  .find("/api/getUrlUpload/projects/" + archiveName + "/" +
                        std::to_string(fs::file_size(verdict["objects"][0u].asString())) + "/"),
              std::string::npos);
    EXPECT_EQ(Entries(m_projects), projectBefore);
    EXPECT_EQ(Entries(LocalFolder()), localBefore);
    ExpectOneProgressBar();
    EXPECT_EQ(log.Count("E: "), 0u) << log.Text();
  }
}

// ---------------------------------------------------------------------------
// Files uploaded as they are.

TEST_F(DataRoostRelayTest, AFileGoesUpByteForByteAndOnlyTheRelaysOwnFilesAreDeleted) {
  // A user's own archive in a folder whose name holds "ForUpload" stays.
  fs::create_directories(m_projects / "MyForUpload");
  // The second file ends in "_ForUpload.zip" just like the archives the relay makes, so its name
  // alone does not tell it apart. It is uploaded with the archive argument off, and it has to
  // survive the call.
  const fs::path files[] = {m_projects / "Lecture one.vxp", m_projects / "MyForUpload" / "Lecture_ForUpload.zip"};
  int seed = 20;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    Fresh();
    WriteFileBytes(file, TestSupport::PseudoRandomBytes(2u << 20, ++seed));
    const TestSupport::FolderState before = Entries(m_projects);
    TestSupport::LogCapture log;

    const std::string link = m_relay.HandleUpload("presentations", "Lecture", "", false, false, file.string(), "");

    UploadCheck(link, "presentations", "Lecture", "", "none", "uploaded", List({Upload("presentations", file.string())}));
    EXPECT_EQ(Entries(m_projects), before);
    const bool zip = file.extension() == ".zip";
    // The refusal to delete is logged for the .zip alone; the other file is not expected to raise
    // the question.
    EXPECT_EQ(log.Count("We won't delete something we didn't create"), zip ? 1u : 0u) << log.Text();
    ExpectOneProgressBar();
  }
}

TEST_F(DataRoostRelayTest, AnEmptyPathUploadsNothingAndLeavesTheAddressEmpty) {
  TestSupport::LogCapture log;
  const std::string link = m_relay.HandleUpload("presentations", "Nothing", "", false, false, "", "");
  // The address field is empty, which gives the two slashes in a row, while a missing thumbnail
  // and missing notes have words of their own. The plural kind "presentations" becomes
  // "presentation" in the link.
  EXPECT_EQ(link, std::string(k_web) + "/upload/presentation//noThumbnail/noNotes/" + B64("Nothing"));
  EXPECT_EQ(log.Count("presentations was empty, returning an empty string"), 1u) << log.Text();
  EXPECT_FALSE(fs::exists(RoostFolder() / "record.jsonl"));
  EXPECT_TRUE(ProgressCalls().empty());
}

// ---------------------------------------------------------------------------
// The link's fields.

TEST_F(DataRoostRelayTest, TheLinkCarriesTheKindAddressesNotesAndName) {
  const std::string png = TestSupport::RunScriptOracle("upload_oracle.py", "makepng",
                                                       [] {
                                                         Json::Value size(Json::objectValue);
                                                         size["width"] = 5;
                                                         size["height"] = 3;
                                                         return size;
                                                       }())["base64"]
                              .asString();
  ASSERT_FALSE(png.empty());
  const fs::path hostThumbnail = m_projects / "cover.png";
  // The file holds the same picture as the Base64 text, so a single size check of 5 by 3 serves
  // both ways of passing a thumbnail.
  WriteFileBytes(hostThumbnail, Base64Decode(png));
  // The text has 699 + 2 + 4 = 705 bytes. A cut at exactly 700 would keep the first byte of the
  // two-byte character without its second, which is not valid UTF-8.
  const std::string utf8Cut = std::string(699, 'a') + "\xC3\xA9" + "tail";  // é straddles byte 700
  struct Case {
    const char* what;
    std::string notes;
    enum { None, Base64, HostFile } thumbnail;
  };
  const Case cases[] = {
      {"no notes, no thumbnail", "", Case::None},
      {"700 bytes of notes", std::string(700, 'n'), Case::None},
      {"701 bytes of notes", std::string(700, 'n') + "X", Case::None},
      {"a character across the cut", utf8Cut, Case::None},
      {"a thumbnail in Base64", "Short notes \xE2\x9C\x93", Case::Base64},
      {"a thumbnail file of the host", "", Case::HostFile},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    const fs::path talk = m_projects / ("talk" + std::to_string(++number) + ".vxp");
    WriteFileBytes(talk, TestSupport::PseudoRandomBytes(4000, number));
    const TestSupport::FolderState before = Entries(m_projects);
    const TestSupport::FolderState localBefore = Entries(LocalFolder());
    const std::string name = "Talk " + std::to_string(number);
    const std::string thumbnail =
        c.thumbnail == Case::Base64 ? png : c.thumbnail == Case::HostFile ? hostThumbnail.string() : "";

    const std::string link = m_relay.HandleUpload("presentations", name, thumbnail, c.thumbnail == Case::HostFile,
                                                  false, talk.string(), c.notes);

    // The order matters: the thumbnail goes up before the presentation, so the first stored object
    // is the picture, and that is the one handed to the PNG check below.
    Json::Value uploads(Json::arrayValue);
    if (c.thumbnail == Case::Base64) uploads.append(Upload("thumbnails", ""));
    if (c.thumbnail == Case::HostFile) uploads.append(Upload("thumbnails", hostThumbnail.string()));
    uploads.append(Upload("presentations", talk.string()));
    const Json::Value verdict = UploadCheck(link, "presentations", name, c.notes,
                                            c.thumbnail == Case::None ? "none" : "uploaded", "uploaded", uploads);
    if (c.thumbnail != Case::None) {
      ASSERT_EQ(verdict["objects"].size(), 2u);
      Json::Value file(Json::objectValue);
      file["file"] = verdict["objects"][0u];
      const Json::Value picture = Check(file, "png");
      EXPECT_EQ(picture["size"][0u].asInt(), 5);
      EXPECT_EQ(picture["size"][1u].asInt(), 3);
    }
    // The segments after the web address, where Base64 holds no "/".
    if (c.thumbnail == Case::None && c.notes.size() == 700) {
      const std::string rest = link.substr(std::string(k_web).size() + 1);
      std::vector<std::string> segments;
      for (std::size_t at = 0; at <= rest.size();) {
        // At the last segment find() returns npos, which min() turns into the end of the text. For
        // "a/b" the pieces are "a" (0 to 1) and "b" (2 to 3); the position then becomes 4, past
        // the size of 3, and the loop ends.
        const std::size_t end = std::min(rest.find('/', at), rest.size());
        segments.push_back(rest.substr(at, end - at));
        at = end + 1;
      }
      // The encoded upload address may contain "/" and spread over several segments, so six is a
      // minimum. The fields after it are therefore indexed from the end.
      ASSERT_GE(segments.size(), 6u);
      EXPECT_EQ(segments[0], "upload");
      EXPECT_EQ(segments[1], "presentation");
      EXPECT_EQ(segments[segments.size() - 3], "noThumbnail");
      EXPECT_EQ(segments[segments.size() - 2], B64(c.notes));
      EXPECT_EQ(segments.back(), B64(name));
    }
    EXPECT_EQ(Entries(m_projects), before);
    EXPECT_EQ(Entries(LocalFolder()), localBefore);
  }
}

// ---------------------------------------------------------------------------
// The progress bar.

TEST_F(DataRoostRelayTest, TheProgressBarMovesOnEveryHundredAndFirstReport) {
  DataRoostRelayProbe probe(m_relay);
  // Reports 1..100 count; the 101st moves the bar, and so on. A report
  // without totals counts but moves nothing.
  for (int i = 0; i < 303; ++i) EXPECT_EQ(probe.Report(1000, 250 + i), 0);
  // These reports have a total of zero, so no percentage can be formed from them. Being 101 in
  // number, they also carry the counter through one full round and back to zero, which the last
  // check reads.
  for (int i = 0; i < 101; ++i) probe.Report(0, 0);
  // The bar moves at reports 101, 202 and 303, where i is 100, 201 and 302. The amounts are then
  // 350, 451 and 552 of 1000, hence 35, 45.1 and 55.2.
  EXPECT_EQ(ProgressCalls(), (std::vector<std::string>{"float 35", "float 45.1", "float 55.2"}));
  EXPECT_EQ(probe.CallCount(), 0);
}

TEST_F(DataRoostRelayTest, TheProgressBarOpensAndClosesAroundAFailedTransfer) {
  // Only the storage is told to fail. The request for an upload address still succeeds, so the PUT
  // is made and the bar has opened by the time the transfer fails.
  WriteFileBytes(RoostFolder() / "put_status", "503");
  const fs::path file = m_projects / "deck.vxp";
  WriteFileBytes(file, TestSupport::PseudoRandomBytes(3u << 20, 5));
  TestSupport::LogCapture log;
  const std::string link = m_relay.HandleUpload("presentations", "Deck", "", false, false, file.string(), "");
  UploadCheck(link, "presentations", "Deck", "", "none", "failed",
              List({Upload("presentations", file.string(), true, true)}));
  ExpectOneProgressBar();
  EXPECT_EQ(log.Count("E: "), 1u) << log.Text();
  EXPECT_TRUE(log.Has("\"" + file.string() + "\" has failed: the storage answered 503")) << log.Text();
}

// ---------------------------------------------------------------------------
// Sizes past 32 bits.

TEST_F(DataRoostRelayTest, AFileOfThreeGibibytesIsAnnouncedWithItsWholeSize) {
  const fs::path big = m_projects / "big.vxp";
  {
    std::FILE* file = std::fopen(big.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // 3 GiB is 3221225472 bytes, beyond the signed 32-bit maximum of 2147483647, so a size
    // squeezed into an int would come out wrong in the request or the header. The literal is long
    // long because shifting a plain 3 this far would overflow int.
    ASSERT_EQ(ftruncate(fileno(file), 3ll << 30), 0);  // sparse: no disk taken
    std::fclose(file);
  }
  // The storage refuses from the headers alone, so no byte is sent.
  Answer(200, R"({"url": "{storage}/refuse/big?X-Amz-Signature=abc"})");
  TestSupport::LogCapture log;
  const std::string link = m_relay.HandleUpload("presentations", "Big", "", false, false, big.string(), "");
  EXPECT_EQ(link, std::string(k_web) + "/upload/presentation/" + B64(k_failure) + "/noThumbnail/noNotes/" + B64("Big"));
  const std::vector<std::string> lines = TestSupport::NonEmptyLines(ReadFileBytes(RoostFolder() / "record.jsonl"));
  // The first line is the request for the address and the second the PUT; both have to carry the
  // full size.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("/api/getUrlUpload/presentations/big.vxp/3221225472/"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(R"(["Content-Length", "3221225472"])"), std::string::npos) << lines[1];
  EXPECT_TRUE(log.Has("the storage answered 413")) << log.Text();
}

// ---------------------------------------------------------------------------
// The site's address.

TEST_F(DataRoostRelayTest, TheSiteAddressCarriesTheLoginOnlyOverHttps) {
  UserAuthenticatorProbe users(m_users);
  struct Case {
    const char* what;
    const char* web;
    const char* token;
    std::string address;
    int warnings;
  };
  // The https case also shows that the trailing slash of the setting is not doubled and that "+"
  // and "@" in the login are escaped as %2B and %40. Over plain http the address comes back
  // unchanged with one warning, and an empty address gives an empty result without a warning.
  const Case cases[] = {
      {"nobody logged in", "http://roost.example.org", "", "http://roost.example.org", 0},
      {"https", "https://roost.example.org/", "tok-123",
       "https://roost.example.org/explore/tok-123/ada%2Bdata%40example.org/", 0},
      {"plain http", "http://roost.example.org", "tok-123", "http://roost.example.org", 1},
      {"no address", "", "tok-123", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_settings.SetString(DataRoostRelay::k_webAddressSetting, c.web);
    users.SetSession(c.token, "ada+data@example.org");
    TestSupport::LogCapture log;
    EXPECT_EQ(m_relay.DataRoostAddress(), c.address);
    EXPECT_EQ(log.Count("W: "), static_cast<std::size_t>(c.warnings)) << log.Text();
    EXPECT_EQ(log.Text().find("tok-123"), std::string::npos) << log.Text();
    if (std::string(c.web).empty()) {
      EXPECT_TRUE(log.Has("\"dataRoostWebAddress\" is empty")) << log.Text();
    }
  }
  users.SetSession("", "");
}

TEST_F(DataRoostRelayTest, AnEmptyAddressSettingRefusesTheUploadAndNamesIt) {
  const fs::path volume = Project("Empty", true, false);
  for (const char* setting : {DataRoostRelay::k_apiAddressSetting, DataRoostRelay::k_webAddressSetting}) {
    SCOPED_TRACE(setting);
    Fresh();
    // Fresh() has just set both addresses, so exactly one is missing in each round and the log
    // line has to name that one.
    m_settings.SetString(setting, "");
    const TestSupport::FolderState before = Entries(m_projects);
    const TestSupport::FolderState localBefore = Entries(LocalFolder());
    TestSupport::LogCapture log;
    // A missing setting gives an empty link, unlike a failed transfer, which still gives a link
    // with the failure text in it.
    EXPECT_EQ(m_relay.HandleUpload("projects", "Empty", "", false, true, volume.string(), ""), "");
    EXPECT_EQ(log.Count("E: "), 1u) << log.Text();
    EXPECT_TRUE(log.Has(std::string("\"") + setting + "\" is empty")) << log.Text();
    EXPECT_FALSE(fs::exists(RoostFolder() / "record.jsonl"));
    EXPECT_EQ(Entries(m_projects), before);
    EXPECT_EQ(Entries(LocalFolder()), localBefore);
  }
}

// ---------------------------------------------------------------------------
// Bad input: the failure text in the address's place, one reason line, and
// nothing touched outside the call's own temporaries.

TEST_F(DataRoostRelayTest, BadAnswersAndBadInputGiveTheFailureTextAndOneReason) {
  TempDir elsewhere;
  // The "file:" case points the upload here. The path must still not exist afterwards, which shows
  // that the transfer did not write to the local disk.
  const fs::path target = elsewhere / "written-by-the-upload";
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string name;
    std::string thumbnail;
    bool zip;
    const char* reason;
    const char* thumbnailState;  // "none" or "failed"
    bool asksAddress;            // an upload-address request is made
    bool puts;                   // and a PUT reaches the storage
  };
  const std::vector<Case> cases = {
      {"an answer that is not JSON", [&] { Answer(200, "<html>upload here</html>", "text/html"); }, "Plain", "", false,
       "is not a JSON object", "none", true, false},
      {"an answer without \"url\"", [&] { Answer(200, R"({"address": "{storage}/bucket/x"})"); }, "Plain", "", false,
       "holds no upload address", "none", true, false},
      {"an answer past its bound",
       [&] { Answer(200, R"({"url": "{storage}/bucket/x?X-Amz-Signature=s", "pad": ")" + std::string(2u << 20, 'p') + "\"}"); },
       "Plain", "", false, "no answer was read from the relay's server: the reply's body passed its limit", "none", true,
       false},
      {"a refusal of the relay", [&] { Answer(503, R"({"url": "{storage}/bucket/x?X-Amz-Signature=s"})"); }, "Plain",
       "", false, "the relay's server answered 503", "none", true, false},
      {"a file: address", [&] { Answer(200, R"({"url": "file://)" + target.string() + R"(?X-Amz-Signature=s"})"); },
       "Plain", "", false, "the transfer to the storage failed", "none", true, false},
      {"an ftp: address", [&] { Answer(200, R"({"url": "ftp://127.0.0.1:1/x?X-Amz-Signature=s"})"); }, "Plain", "",
       false, "the transfer to the storage failed", "none", true, false},
      {"a thumbnail of broken Base64", [] {}, "Plain", "iVBORw0K*&^%", false, "is not Base64", "failed", true, true},
      {"a project folder without its volume", [] {}, "Lost", "", true, "the project file cannot be read", "none",
       false, false},
      {"a name that climbs out of the folder", [] {}, "../Escape", "", true, "not one plain file name", "none", false,
       false},
      {"a name with a folder in it", [] {}, "sub/Name", "", true, "not one plain file name", "none", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    // The case's answer is arranged after Fresh(), which would otherwise delete it again.
    c.arrange();
    const fs::path plain = m_projects / "plain.vxp";
    WriteFileBytes(plain, TestSupport::PseudoRandomBytes(9000, 3));
    if (c.zip) WriteFileBytes(m_projects / "Lost.vxm", "metadata without a volume");
    // No volume is written under this path, so "Lost" fails on the missing file. The two cases
    // with a bad name use the same path, yet expect the complaint about the name, so the name has
    // to be judged before the volume is read.
    const std::string filePath = c.zip ? (m_projects / "Lost.vxg").string() : plain.string();
    const TestSupport::FolderState before = Entries(m_projects);
    const TestSupport::FolderState localBefore = Entries(LocalFolder());
    const TestSupport::FolderState elsewhereBefore = Entries(elsewhere.Path());
    TestSupport::MessageBoxRecorder boxes;
    TestSupport::LogCapture log;
    std::string link;
    std::string streams;
    {
      // Capturing descriptors 1 and 2 also catches output that bypasses the C++ streams. The block
      // ends before the checks, so their own messages are not swallowed.
      FdCapture out(1), error(2);
      link = m_relay.HandleUpload("presentations", c.name, c.thumbnail, false, c.zip, filePath, "");
      streams = out.Text() + error.Text();
    }
    // The item itself fails, except where only its thumbnail was bad.
    const bool itemFails = std::string(c.thumbnailState) == "none";
    const std::string thumbnailField = std::string(c.thumbnailState) == "failed" ? B64(k_failure) : "noThumbnail";
    const std::string fileField = itemFails ? B64(k_failure) : "";
    if (itemFails) {
      EXPECT_EQ(link, std::string(k_web) + "/upload/presentation/" + fileField + "/" + thumbnailField + "/noNotes/" +
                          B64(c.name));
    } else {
      // A bad thumbnail does not stop the presentation itself. The broken text is never sent, so
      // the list holds the presentation's upload alone.
      UploadCheck(link, "presentations", c.name, "", c.thumbnailState, "uploaded",
                  List({Upload("presentations", plain.string())}));
    }
    EXPECT_EQ(log.Count("E: "), 1u) << log.Text();
    EXPECT_TRUE(log.Has(c.reason)) << log.Text();
    const bool unreadableProject = c.name == "Lost";
    // The assertion report names the check and says why.
    const auto reports = std::count_if(boxes.Texts().begin(), boxes.Texts().end(), [](const std::string& text) {
      return text.rfind("The Upload has failed due to the project files not zipping correctly.", 0) == 0 &&
             text.find("projFile.Valid()") != std::string::npos;
    });
    EXPECT_EQ(reports, unreadableProject ? 1 : 0) << ::testing::PrintToString(boxes.Texts());
    const std::vector<std::string> lines =
        fs::exists(RoostFolder() / "record.jsonl")
            ? TestSupport::NonEmptyLines(ReadFileBytes(RoostFolder() / "record.jsonl"))
            : std::vector<std::string>{};
    // The thumbnail case gives 1 + 1 = 2 lines, a bad answer or address gives 1, and the cases
    // refused before any request give 0, where the record file may not exist at all.
    EXPECT_EQ(lines.size(), (c.asksAddress ? 1u : 0u) + (c.puts ? 1u : 0u));
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(Entries(m_projects), before);
    EXPECT_EQ(Entries(LocalFolder()), localBefore);
    EXPECT_EQ(Entries(elsewhere.Path()), elsewhereBefore);
    EXPECT_EQ((log.Text() + streams).find("X-Amz-Signature"), std::string::npos) << log.Text() << streams;
    std::error_code ignored;
    fs::remove(m_projects / "Lost.vxm", ignored);
  }
}

// ---------------------------------------------------------------------------
// Secrets.

TEST_F(DataRoostRelayTest, TheSignedUploadAddressReachesNoLogAndNoStream) {
  const fs::path file = m_projects / "secret.vxp";
  WriteFileBytes(file, TestSupport::PseudoRandomBytes(1u << 20, 9));
  TestSupport::LogCapture log;
  std::string streams;
  std::string link;
  {
    FdCapture out(1), error(2);
    link = m_relay.HandleUpload("presentations", "Secret", "", false, false, file.string(), "");
    streams = out.Text() + error.Text();
  }
  UploadCheck(link, "presentations", "Secret", "", "none", "uploaded", List({Upload("presentations", file.string())}));
  // This shows that the transfer did write to the log, so the search that follows does not succeed
  // merely because the log is empty.
  EXPECT_TRUE(log.Has("Speed: ")) << log.Text();
  EXPECT_EQ((log.Text() + streams).find(k_signature), std::string::npos) << log.Text() << streams;
  EXPECT_EQ(link.find(B64(k_signature)), std::string::npos);
}

}  // namespace
