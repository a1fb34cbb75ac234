// The two publishing clients against loopback sites: what goes over the
// wire is what the loopback servers recorded, submissions are compared with
// the JSON Python's json module writes, thumbnails with Python's base64 and
// downloaded files with Python's hashlib over the bytes the server sent.
// Every test is bounded to 60 s.
#include <gtest/gtest.h>
#include <json/value.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "online/presentationsdatasupplier.h"
#include "online/viewdatasupplier.h"
#include "support/logcapture.h"
#include "support/messageboxrecorder.h"
#include "support/publishingsites.h"
#include "support/scriptoracle.h"
#include "support/testfiles.h"
#include "support/watchdog.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::BackendRule;
using TestSupport::LoginBackend;

// What tells the two clients apart in these tests.
template <class Supplier>
struct Kind;

// The primary template is declared without a definition, so a client type with no specialisation
// here fails to compile instead of running with wrong paths.
template <>
struct Kind<PresentationsDataSupplier> {
  // Name of the site setting. One test empties it and expects the log to quote this name.
  static constexpr const char* k_setting = "presentationSiteAddress";
  // Used both whole, as the address a submission is posted to, and as a prefix: deleting entry 9
  // must go to "/presentation/9".
  static constexpr const char* k_record = "/presentation/";
  static constexpr const char* k_publish = "/publishPresentation/";
  static constexpr const char* k_unpublish = "/unpublishPresentation/";
  static constexpr const char* k_submitted = "Your presentation has been submitted for review.";
  // The two clients name their download method differently; this gives the typed tests one name to
  // call.
  static bool Download(PresentationsDataSupplier& supplier, const std::string& address, const std::string& to) {
    return supplier.DownloadPresentation(address, to);
  }
  // Reduces the record to its id. The empty-setting test reads an id of 0 as "nothing was read".
  static std::int32_t ReadId(PresentationsDataSupplier& supplier, std::int32_t id) {
    return supplier.GetPresentation(id).id;
  }
};

// Must offer the same member names as the specialisation above, since each test body is compiled
// once per client and reaches them through K.
template <>
struct Kind<ViewDataSupplier> {
  static constexpr const char* k_setting = "backendAddress";
  static constexpr const char* k_record = "/project/";
  static constexpr const char* k_publish = "/publishProject/";
  static constexpr const char* k_unpublish = "/unpublishProject/";
  static constexpr const char* k_submitted = "Your project has been submitted for review.";
  static bool Download(ViewDataSupplier& supplier, const std::string& address, const std::string& to) {
    return supplier.DownloadProject(address, to);
  }
  static std::int32_t ReadId(ViewDataSupplier& supplier, std::int32_t id) { return supplier.GetViewProject(id).id; }
};

// Runs one command of the oracle script and picks a single text out of its reply. With jsoncpp a
// member that is null or absent reads as an empty string.
std::string Oracle(const std::string& command, const Json::Value& request, const char* member) {
  return TestSupport::RunScriptOracle("publishing_oracle.py", command, request)[member].asString();
}

// The expected hash of a served body, worked out by the script from the length alone, so the test
// needs no copy of the bytes.
std::string PatternSha(std::uint64_t bytes) {
  Json::Value request(Json::objectValue);
  // The cast selects exactly one of Json::Value's integer constructors; without it the call can be
  // ambiguous where std::uint64_t is another type than Json::UInt64.
  request["bytes"] = static_cast<Json::UInt64>(bytes);
  return Oracle("pattern", request, "hex");
}

// Only the path is handed over and the script reads the file itself, so the file must be
// completely written before this is called.
std::string FileSha(const fs::path& file) {
  Json::Value request(Json::objectValue);
  request["file"] = file.string();
  return Oracle("sha256", request, "hex");
}

// Names directly inside the folder, without descending. A directory iterator promises no order, so
// they are sorted to compare equal to a fixed list.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Member order matters: the watchdog is built first and destroyed last, so its limit also covers
// starting and stopping the sites, and the client goes away before the sites it talks to.
template <class Supplier>
class PublishingClient : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test runs against sites that
  // did not start.
  void SetUp() override { ASSERT_TRUE(m_sites.Started()); }

  TestSupport::Watchdog m_watchdog{std::chrono::seconds(60), "a publishing test"};
  TestSupport::PublishingSites m_sites;
  Supplier m_supplier;
  using K = Kind<Supplier>;
};

using Suppliers = ::testing::Types<PresentationsDataSupplier, ViewDataSupplier>;
// Runs each test below once per client. The fixture is a dependent base there, which is why the
// bodies write this-> and declare K again.
TYPED_TEST_SUITE(PublishingClient, Suppliers);

// ---------------------------------------------------------------------------
// Submissions

TYPED_TEST(PublishingClient, ASubmissionCarriesTheProbedSizeAsCompactSortedJson) {
  using K = Kind<TypeParam>;
  this->m_sites.Site().SetRules({{.prefix = K::k_record, .status = 201, .body = "{}"}});
  // 2,500,000 bytes, announced, in small pieces far apart: a probe that
  // read the body would still be reading when the test ends.
  const std::string hyperlink = this->m_sites.Data().Url("/trickle?bytes=2500000&chunk=65536&ms=200");
  // Has to exist before CreateEntry runs, as the confirmation is shown during that call.
  TestSupport::MessageBoxRecorder boxes;
  // The accented letter is given as its two UTF-8 bytes. Together with the quotes, the backslash
  // in the title and the line break in the description it exercises the JSON escaping.
  const std::string author = "Ad\xc3\xa9la \"Q\" Lovelace";
  ASSERT_TRUE(this->m_supplier.CreateEntry(hyperlink, "Zebrafish \\ brain", author, "Line one\nline two",
                                           "ada@example.org", "http://thumbs.example/1.png"));

  // The order of these assignments has no effect, because jsoncpp keeps object members sorted by
  // key. The size is not among them: the script derives it from "bytes".
  Json::Value fields(Json::objectValue);
  fields["hyperlink"] = hyperlink;
  fields["title"] = "Zebrafish \\ brain";
  fields["author"] = author;
  fields["description"] = "Line one\nline two";
  fields["contact"] = "ada@example.org";
  fields["thumbnailUrl"] = "http://thumbs.example/1.png";
  Json::Value request(Json::objectValue);
  request["fields"] = fields;
  request["bytes"] = 2500000;
  const std::string expected = Oracle("submission", request, "body");
  // Pins the size format by itself: 2,500,000 bytes are 2.5 million, written as a text with six
  // decimals. The full comparison below then cannot agree on a body without it.
  ASSERT_NE(expected.find("\"dataSize\":\"2.500000\""), std::string::npos) << expected;

  const std::vector<Json::Value> posted = this->m_sites.Site().Requests();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0]["method"].asString(), "POST");
  EXPECT_EQ(posted[0]["path"].asString(), K::k_record);
  // Compared as text, not as parsed JSON, so key order, spacing and escapes all count.
  EXPECT_EQ(LoginBackend::Body(posted[0]), expected);
  // Unlike deleting and publishing, a submission carries no authorization header, not even an
  // empty bearer token.
  EXPECT_FALSE(LoginBackend::Header(posted[0], "Authorization"));
  EXPECT_FALSE(LoginBackend::Header(posted[0], "token-authorization"));
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{std::string(K::k_submitted) + "\n"});

  // The probe asked for the hyperlink as given and went away once the size
  // was known.
  const std::vector<std::string> probed = this->m_sites.Data().RequestPaths();
  ASSERT_EQ(probed.size(), 1u);
  EXPECT_EQ(probed[0], "GET /trickle?bytes=2500000&chunk=65536&ms=200");
  std::optional<Json::Value> closed;
  // The server records the early close in its own time, so this polls for up to 100 x 50 ms = 5 s.
  // Sending the whole body takes 39 pieces of 65,536 bytes with 200 ms between them, about 7.6 s.
  for (int i = 0; i < 100 && !closed; ++i) {
    for (const Json::Value& record : this->m_sites.Data().Records())
      if (record["event"].asString() == "closed-early") closed = record;
    if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(closed) << "the probe's connection stayed open";
  EXPECT_LT((*closed)["sent"].asInt64(), 2500000);
}

TYPED_TEST(PublishingClient, ARefusedSubmissionShowsNoConfirmation) {
  using K = Kind<TypeParam>;
  this->m_sites.Site().SetRules({{.prefix = K::k_record, .status = 500, .body = "down"}});
  TestSupport::MessageBoxRecorder boxes;
  // The link is good and announces 1000 bytes, so the refusal can only come from the site's 500.
  EXPECT_FALSE(this->m_supplier.CreateEntry(this->m_sites.Data().Url("/large?bytes=1000"), "t", "a", "d", "c", "u"));
  // Exactly one request: a refused submission is not tried again.
  EXPECT_EQ(this->m_sites.SitePaths(), std::vector<std::string>{std::string("POST ") + K::k_record});
  EXPECT_TRUE(boxes.Texts().empty());
}

TYPED_TEST(PublishingClient, ALinkThatAnnouncesNoSizeIsNotSubmitted) {
  struct Case {
    const char* name;
    std::string hyperlink;
    // What the data host saw; empty when nothing reached it.
    std::string request;
  };
  const std::vector<Case> cases = {
      {"chunked, no length", this->m_sites.Data().Url("/chunked?bytes=300000"), "GET /chunked?bytes=300000"},
      {"empty body", this->m_sites.Data().Url("/large?bytes=0"), "GET /large?bytes=0"},
      {"missing", this->m_sites.Data().Url("/missing"), "GET /missing"},
      // Used as given: libcurl refuses an address with a blank, so nothing
      // is sent, neither escaped nor not.
      {"with a space", this->m_sites.Data().Url("/large/my data?bytes=2500000"), ""},
      {"not an address", "no address at all", ""},
  };
  // The site would accept any path, so a refusal in the loop is the client's own decision.
  this->m_sites.Site().SetRules({{.prefix = "/", .status = 201, .body = "{}"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestSupport::MessageBoxRecorder boxes;
    // The data host's record grows over all the cases, so each case is judged by what it adds to
    // this count.
    const std::size_t before = this->m_sites.Data().RequestPaths().size();
    EXPECT_FALSE(this->m_supplier.CreateEntry(c.hyperlink, "t", "a", "d", "c", "u"));
    ASSERT_EQ(boxes.Texts().size(), 1u);
    // Searching backwards from position 0 can match only at the very start, so this is a "begins
    // with" check; the rest of the message is left open.
    EXPECT_EQ(boxes.Texts()[0].rfind("No data was found at the link provided. ", 0), 0u) << boxes.Texts()[0];
    const std::vector<std::string> seen = this->m_sites.Data().RequestPaths();
    if (c.request.empty()) {
      EXPECT_EQ(seen.size(), before);
    } else {
      // Fatal, so that back() is not reached on an empty list.
      ASSERT_EQ(seen.size(), before + 1);
      EXPECT_EQ(seen.back(), c.request);
    }
  }
  EXPECT_TRUE(this->m_sites.Site().Requests().empty());
}

TYPED_TEST(PublishingClient, AnEmptySiteSettingRefusesEveryCallThatNeedsIt) {
  using K = Kind<TypeParam>;
  // Emptied before any call is made, while the loopback sites themselves keep running; the checks
  // at the end can thus show that nobody contacted them.
  this->m_sites.Settings().SetString(K::k_setting, "");
  TestSupport::MessageBoxRecorder boxes;
  const std::string quoted = std::string("\"") + K::k_setting + "\"";
  // Each call is reduced to a bool that is false on refusal, so one loop can check them all. The
  // lambdas capture by reference and must not outlive this test.
  const std::vector<std::pair<const char*, std::function<bool()>>> calls = {
      {"create", [&] { return this->m_supplier.CreateEntry(this->m_sites.Data().Url("/large?bytes=9"), "t", "a", "d", "c", "u"); }},
      {"delete", [&] { return this->m_supplier.DeleteEntry(3); }},
      {"publish", [&] { return this->m_supplier.SetPublished(3, true); }},
      {"read", [&] { return K::ReadId(this->m_supplier, 3) != 0; }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    // A new capture per call, so the count of one applies to that call alone.
    TestSupport::LogCapture log;
    EXPECT_FALSE(call());
    EXPECT_EQ(log.Count(quoted), 1u) << log.Text();
  }
  EXPECT_TRUE(this->m_sites.Site().Requests().empty());
  // Creating an entry does not even probe its link: the missing setting stops it earlier.
  EXPECT_TRUE(this->m_sites.Data().RequestPaths().empty());
  EXPECT_TRUE(boxes.Texts().empty());
}

// ---------------------------------------------------------------------------
// Changes

TYPED_TEST(PublishingClient, DeletingSendsAnEmptyBearerToken) {
  using K = Kind<TypeParam>;
  this->m_sites.Site().SetRules({{.prefix = std::string(K::k_record) + "9", .status = 204, .body = ""},
                                 {.prefix = std::string(K::k_record) + "-4", .status = 403, .body = "no"}});
  EXPECT_TRUE(this->m_supplier.DeleteEntry(9));
  // A negative id is sent as it stands; it is the server's 403 that makes the call fail.
  EXPECT_FALSE(this->m_supplier.DeleteEntry(-4));
  const std::vector<Json::Value> seen = this->m_sites.Site().Requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0]["method"].asString(), "DELETE");
  EXPECT_EQ(seen[0]["path"].asString(), std::string(K::k_record) + "9");
  EXPECT_EQ(seen[1]["path"].asString(), std::string(K::k_record) + "-4");
  for (const Json::Value& request : seen) {
    // The header must be present and end in the blank with no token after it. An absent header
    // would give an empty optional and fail the comparison.
    EXPECT_EQ(LoginBackend::Header(request, "Authorization"), std::optional<std::string>("Bearer "));
    EXPECT_FALSE(LoginBackend::Header(request, "token-authorization"));
    EXPECT_EQ(LoginBackend::Body(request), "");
  }
}

TYPED_TEST(PublishingClient, PublishingPostsAnEmptyBodyToItsOperation) {
  using K = Kind<TypeParam>;
  // The catch-all "/" matches the path for id 8 as well. The third call fails as expected only
  // because the narrower rule, listed first, wins.
  this->m_sites.Site().SetRules({{.prefix = std::string(K::k_unpublish) + "8", .status = 500, .body = "down"},
                                 {.prefix = "/", .status = 200, .body = "{}"}});
  EXPECT_TRUE(this->m_supplier.SetPublished(7, false));
  EXPECT_TRUE(this->m_supplier.SetPublished(7, true));
  EXPECT_FALSE(this->m_supplier.SetPublished(8, false));
  const std::vector<Json::Value> seen = this->m_sites.Site().Requests();
  ASSERT_EQ(seen.size(), 3u);
  // In the order of the calls above: false selects the unpublish address, true the publish one.
  const std::vector<std::string> paths = {std::string(K::k_unpublish) + "7", std::string(K::k_publish) + "7",
                                          std::string(K::k_unpublish) + "8"};
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i]["method"].asString(), "POST");
    EXPECT_EQ(seen[i]["path"].asString(), paths[i]);
    EXPECT_EQ(LoginBackend::Body(seen[i]), "");
    EXPECT_EQ(LoginBackend::Header(seen[i], "Authorization"), std::optional<std::string>("Bearer "));
  }
}

TYPED_TEST(PublishingClient, AThumbnailIsPythonsBase64OfTheServedBytes) {
  // Every byte value, then bytes that look like broken Base64: both are
  // bytes to carry, not text to read.
  std::string image;
  for (int i = 0; i < 256; ++i) image.push_back(static_cast<char>(i));
  image += "QUJD*=x==\n\r";
  // A fixed seed: the standard defines this generator's sequence, so the image is the same on
  // every run.
  std::mt19937 random(7);
  // 256 + 11 + 4001 = 4268 bytes, which leaves 2 over after division by 3, so the expected text
  // ends in one "=" and the padding is tested too.
  for (int i = 0; i < 4001; ++i) image.push_back(static_cast<char>(random() & 255));
  this->m_sites.Site().SetRuleWithBodyFile("/thumbs/", "image/png", image);
  TestSupport::TempDir folder;
  // The oracle gets the image through a file because a JSON text cannot carry arbitrary bytes.
  TestSupport::WriteFileBytes(folder / "image.bin", image);
  Json::Value request(Json::objectValue);
  request["file"] = (folder / "image.bin").string();
  const std::string expected = Oracle("base64", request, "text");

  const std::string origin = this->m_sites.Site().Origin();
  // Blanks in a thumbnail address are escaped to %20, whereas a submission's hyperlink is used
  // exactly as given.
  EXPECT_EQ(this->m_supplier.GetThumbnail(origin + "/thumbs/my small pic.png"), expected);
  const std::vector<std::string> seen = this->m_sites.SitePaths();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "GET /thumbs/my%20small%20pic.png");

  // An error status and an empty body both yield an empty text, so the caller cannot tell them
  // apart.
  EXPECT_EQ(this->m_supplier.GetThumbnail(this->m_sites.Data().Url("/reply?status=500&body=oops")), "");
  EXPECT_EQ(this->m_supplier.GetThumbnail(this->m_sites.Data().Url("/large?bytes=0")), "");
}

// ---------------------------------------------------------------------------
// Downloads

TYPED_TEST(PublishingClient, ADownloadArrivesWholeUnderItsNameAndNothingElse) {
  using K = Kind<TypeParam>;
  TestSupport::TempDir folder;
  const fs::path target = folder / "data set.vxp";
  // The destination already exists, so the download has to replace it, not merely create it.
  TestSupport::WriteFileBytes(target, "an older version");
  const std::string address = this->m_sites.Data().Url("/large/my project.vxp?bytes=300001");
  EXPECT_EQ(this->m_supplier.GetDownloadPercentage(), 0);
  ASSERT_TRUE(K::Download(this->m_supplier, address, target.string()));
  // Back to 0 after success too; 100 is visible only while the call is still running.
  EXPECT_EQ(this->m_supplier.GetDownloadPercentage(), 0);
  EXPECT_EQ(FileSha(target), PatternSha(300001));
  // Nothing but the target may remain, so any partial file must be gone by the time the call
  // returns.
  EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"data set.vxp"});
  EXPECT_EQ(this->m_sites.Data().RequestPaths(),
            std::vector<std::string>{"GET /large/my%20project.vxp?bytes=300001"});
}

TYPED_TEST(PublishingClient, AFailedDownloadLeavesTheDestinationAsItWas) {
  using K = Kind<TypeParam>;
  struct Case {
    const char* name;
    std::string address;
  };
  // Two of these break off after part of the body has arrived, 200,000 and 100,000 of 400,000
  // announced bytes; such a fragment must never replace the existing file.
  const std::vector<Case> cases = {
      {"server error", this->m_sites.Data().Url("/reply?status=500&body=no%20file")},
      {"reset halfway", this->m_sites.Data().Url("/reset?announce=400000&send=200000")},
      {"cut short", this->m_sites.Data().Url("/lie?announce=400000&send=100000")},
      {"no server", "http://127.0.0.1:1/file.vxp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestSupport::TempDir folder;
    const fs::path target = folder / "kept.vxp";
    TestSupport::WriteFileBytes(target, "the user's own bytes\n");
    // The folder itself changes (a partial file came and went): what is in
    // it, each file's bytes and time, may not.
    TestSupport::FolderState before = TestSupport::ReadFolderState(folder.Path());
    // Drops the entry for the folder itself from both states, leaving only its contents to
    // compare.
    before.erase(".");
    TestSupport::LogCapture log;
    EXPECT_FALSE(K::Download(this->m_supplier, c.address, target.string()));
    TestSupport::FolderState after = TestSupport::ReadFolderState(folder.Path());
    after.erase(".");
    EXPECT_EQ(after, before);
    EXPECT_EQ(this->m_supplier.GetDownloadPercentage(), 0);
    // The failure is logged once, with the destination in quotes.
    EXPECT_EQ(log.Count("\"" + target.string() + "\""), 1u) << log.Text();
  }
}

TYPED_TEST(PublishingClient, ADestinationThatCannotBeWrittenIsNamed) {
  using K = Kind<TypeParam>;
  TestSupport::TempDir folder;
  fs::create_directory(folder / "a folder");
  struct Case {
    const char* name;
    fs::path destination;
    std::string named;
  };
  // For a missing folder the log must name that folder, not the file wanted in it; for a
  // destination that is a folder, the destination itself.
  const std::vector<Case> cases = {
      {"missing folder", folder / "no such folder" / "file.vxp", (folder / "no such folder").string()},
      {"a folder", folder / "a folder", (folder / "a folder").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestSupport::LogCapture log;
    EXPECT_FALSE(K::Download(this->m_supplier, this->m_sites.Data().Url("/large?bytes=10"), c.destination.string()));
    EXPECT_EQ(log.Count("\"" + c.named + "\""), 1u) << log.Text();
  }
  // The missing folder was not created on the way.
  EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"a folder"});
  EXPECT_TRUE(fs::is_empty(folder / "a folder"));
  // Nothing was asked for.
  EXPECT_TRUE(this->m_sites.Data().RequestPaths().empty());
}

TYPED_TEST(PublishingClient, ThePercentageRisesWhileADownloadRunsAndIsZeroOtherwise) {
  using K = Kind<TypeParam>;
  TestSupport::TempDir folder;
  // Half the body, a pause, all but the last 0.1 % (which rounds to 100), a
  // pause, the rest: each share is held long enough to be seen.
  const std::string address = this->m_sites.Data().Url("/steps?bytes=1000000&at=500000,999000&ms=400");
  EXPECT_EQ(this->m_supplier.GetDownloadPercentage(), 0);
  std::atomic<bool> running{true};
  // Written only by the sampler thread and read here only after join, so it needs no lock.
  std::vector<int> seen;
  std::thread sampler([&] {
    while (running.load()) {
      const int now = this->m_supplier.GetDownloadPercentage();
      // Keeps changes only: a share held for 400 ms and sampled about every 2 ms appears once,
      // giving for example 0, 50, 100, 0.
      if (seen.empty() || seen.back() != now) seen.push_back(now);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  // Stored and asserted after the join: a fatal assertion at this point would leave the function
  // with the thread still joinable, and its destructor would end the program.
  const bool written = K::Download(this->m_supplier, address, (folder / "steps.bin").string());
  running.store(false);
  sampler.join();
  ASSERT_TRUE(written);
  EXPECT_EQ(this->m_supplier.GetDownloadPercentage(), 0);
  // Rising through the half to 100 (the sampler may start after the first
  // step), then back to 0 once the call ended.
  EXPECT_TRUE(std::find(seen.begin(), seen.end(), 50) != seen.end()) << ::testing::PrintToString(seen);
  // The first 100 splits the samples: those before it must not fall, those after it must all be 0.
  // If it is the last sample, the second range is empty and passes.
  const auto top = std::find(seen.begin(), seen.end(), 100);
  ASSERT_TRUE(top != seen.end()) << ::testing::PrintToString(seen);
  EXPECT_TRUE(std::is_sorted(seen.begin(), top)) << ::testing::PrintToString(seen);
  EXPECT_TRUE(std::all_of(top + 1, seen.end(), [](int value) { return value == 0; }))
      << ::testing::PrintToString(seen);
  EXPECT_EQ(FileSha(folder / "steps.bin"), PatternSha(1000000));
}

}  // namespace
