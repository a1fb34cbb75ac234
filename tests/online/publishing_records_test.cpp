// Records of the two publishing clients read from a loopback site's replies
// (scripts/loopback_backend.py): one table of replies and the record each
// must give, well-formed or not. Replies of the wrong shape must read as
// absent members or no record, with a reason in the log, never end the
// process. Every test is bounded to 60 s.
#include <gtest/gtest.h>
#include <json/value.h>
#include <json/writer.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "online/presentationsdatasupplier.h"
#include "online/viewdatasupplier.h"
#include "support/logcapture.h"
#include "support/publishingsites.h"
#include "support/watchdog.h"

namespace {

using TestSupport::BackendRule;

std::string Text(const Json::Value& value) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, value);
}

Json::Value FullRecord() {
  Json::Value record(Json::objectValue);
  record["id"] = 41;
  record["title"] = "Mouse cortex, \xc3\xa9tage 3";
  record["author"] = "Ada Lovelace";
  record["date_submitted"] = "2026-11-30T08:15:00.123Z";
  record["description"] = "Cleared with CUBIC.\nImaged at 4x.";
  record["hyperlink"] = "https://data.example/mouse cortex.vxp";
  record["thumbnailUrl"] = "https://data.example/mouse.png";
  record["is_active"] = true;
  record["dataSize"] = "12.5";
  record["contact"] = "not a field of the record";
  return record;
}

Json::Value With(const char* key, const Json::Value& value) {
  Json::Value record = FullRecord();
  record[key] = value;
  return record;
}

Json::Value Without(const char* key) {
  Json::Value record = FullRecord();
  record.removeMember(key);
  return record;
}

struct Expected {
  std::int32_t id = 0;
  std::string title;
  std::string author;
  std::string date;
  std::string description;
  std::string hyperlink;
  std::string thumbnail;
  bool published = false;
  float size = 0.0f;
};

Expected Full() {
  const Json::Value record = FullRecord();
  return {41,
          record["title"].asString(),
          record["author"].asString(),
          record["date_submitted"].asString(),
          record["description"].asString(),
          record["hyperlink"].asString(),
          record["thumbnailUrl"].asString(),
          true,
          12.5f};
}

Expected Changed(std::function<void(Expected&)> change) {
  Expected expected = Full();
  change(expected);
  return expected;
}

struct Case {
  const char* name;
  int status;
  std::string type;
  std::string body;
  Expected expected;
  // A text the log must hold once (the reason), or empty for none.
  std::string reason;
};

std::vector<Case> Cases() {
  const Expected none;
  const std::string tenMiB(10u << 20, 'x');
  return {
      {"full", 200, "application/json", Text(FullRecord()), Full(), ""},
      {"any content type", 200, "text/html", Text(FullRecord()), Full(), ""},
      {"empty size", 200, "application/json", Text(With("dataSize", "")), Changed([](Expected& e) { e.size = 0; }), ""},
      {"missing size", 200, "application/json", Text(Without("dataSize")), Changed([](Expected& e) { e.size = 0; }), ""},
      {"exponent size", 200, "application/json", Text(With("dataSize", "2.5e3")),
       Changed([](Expected& e) { e.size = 2500.0f; }), ""},
      {"size not a number", 200, "application/json", Text(With("dataSize", "12.5 MB")),
       Changed([](Expected& e) { e.size = 0; }), "\"dataSize\""},
      {"size beyond float", 200, "application/json", Text(With("dataSize", "1e300")),
       Changed([](Expected& e) { e.size = 0; }), "\"dataSize\""},
      {"size a number", 200, "application/json", Text(With("dataSize", 12.5)),
       Changed([](Expected& e) { e.size = 0; }), "\"dataSize\""},
      {"missing texts", 200, "application/json", Text(Without("title")), Changed([](Expected& e) { e.title = ""; }), ""},
      {"title a number", 200, "application/json", Text(With("title", 5)), Changed([](Expected& e) { e.title = ""; }),
       "\"title\""},
      {"hyperlink an object", 200, "application/json", Text(With("hyperlink", Json::Value(Json::objectValue))),
       Changed([](Expected& e) { e.hyperlink = ""; }), "\"hyperlink\""},
      {"ten MiB description", 200, "application/json", Text(With("description", tenMiB)),
       Changed([](Expected& e) { e.description = ""; }), "\"description\""},
      {"id as text", 200, "application/json", Text(With("id", "41")), Changed([](Expected& e) { e.id = 0; }), "\"id\""},
      {"id beyond int32", 200, "application/json", Text(With("id", Json::Int64(2147483648LL))),
       Changed([](Expected& e) { e.id = 0; }), "\"id\""},
      {"id fractional", 200, "application/json", Text(With("id", 4.5)), Changed([](Expected& e) { e.id = 0; }), "\"id\""},
      {"negative id", 200, "application/json", Text(With("id", -41)), Changed([](Expected& e) { e.id = -41; }), ""},
      {"inactive", 200, "application/json", Text(With("is_active", false)), none, ""},
      {"activity missing", 200, "application/json", Text(Without("is_active")), none, ""},
      {"activity as text", 200, "application/json", Text(With("is_active", "true")), none, "\"is_active\""},
      {"activity as number", 200, "application/json", Text(With("is_active", 1)), none, "\"is_active\""},
      {"not found", 404, "application/json", Text(FullRecord()), none, ""},
      {"created, not 200", 201, "application/json", Text(FullRecord()), none, ""},
      {"not JSON", 200, "application/json", "{\"id\": 41, \"is_active\": tru", none, "not a JSON object"},
      {"an array", 200, "application/json", "[1, 2]", none, "not a JSON object"},
      {"empty body", 200, "", "", none, "not a JSON object"},
      {"nested too deep", 200, "application/json", std::string(100000, '[') + std::string(100000, ']'), none,
       "not a JSON object"},
  };
}

class PublishedRecords : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_sites.Started()); }
  // Serves each case under `prefix` and lets `check` read record 41 and
  // compare it; the reason, when the case has one, is logged once.
  void CheckEveryCase(const char* prefix, const std::function<void(const Expected&)>& check) {
    for (const Case& c : Cases()) {
      SCOPED_TRACE(c.name);
      m_sites.Site().SetRules({BackendRule{.prefix = prefix, .status = c.status, .type = c.type, .body = c.body}});
      m_sites.Site().ClearRequests();
      TestSupport::LogCapture log;
      check(c.expected);
      if (!c.reason.empty()) EXPECT_EQ(log.Count(c.reason), 1u) << log.Text();
      EXPECT_EQ(m_sites.SitePaths(), std::vector<std::string>{std::string("GET ") + prefix + "41"});
    }
  }

  TestSupport::Watchdog m_watchdog{std::chrono::seconds(60), "a record test"};
  TestSupport::PublishingSites m_sites;
};

TEST_F(PublishedRecords, PresentationsAreFilledByTheirKeys) {
  PresentationsDataSupplier supplier;
  CheckEveryCase("/presentation/", [&supplier](const Expected& expected) {
    const PresentationEntry entry = supplier.GetPresentation(41);
    EXPECT_EQ(entry.id, expected.id);
    EXPECT_EQ(entry.title, expected.title);
    EXPECT_EQ(entry.author, expected.author);
    EXPECT_EQ(entry.creationDateString, expected.date);
    EXPECT_EQ(entry.description, expected.description);
    EXPECT_EQ(entry.dataURL, expected.hyperlink);
    EXPECT_EQ(entry.thumbnailURL, expected.thumbnail);
    EXPECT_EQ(entry.published, expected.published);
    EXPECT_EQ(entry.dataSizeMB, expected.size);
  });
}

TEST_F(PublishedRecords, ProjectsAreFilledByTheirKeys) {
  ViewDataSupplier supplier;
  CheckEveryCase("/project/", [&supplier](const Expected& expected) {
    const ViewProject project = supplier.GetViewProject(41);
    EXPECT_EQ(project.id, expected.id);
    EXPECT_EQ(project.projectName, expected.title);
    EXPECT_EQ(project.citation, expected.description);
    EXPECT_EQ(project.dataURL, expected.hyperlink);
    EXPECT_EQ(project.thumbnailURL, expected.thumbnail);
    EXPECT_EQ(project.thumbnailData, "");
    EXPECT_EQ(project.published, expected.published);
    EXPECT_EQ(project.dataSizeMB, expected.size);
  });
}

TEST_F(PublishedRecords, ANegativeIdIsWrittenWithItsSign) {
  m_sites.Site().SetRules({BackendRule{.prefix = "/", .status = 404, .body = "none"}});
  EXPECT_EQ(PresentationsDataSupplier().GetPresentation(-3).id, 0);
  EXPECT_EQ(ViewDataSupplier().GetViewProject(-2147483647 - 1).id, 0);
  EXPECT_EQ(m_sites.SitePaths(), (std::vector<std::string>{"GET /presentation/-3", "GET /project/-2147483648"}));
}

}  // namespace
