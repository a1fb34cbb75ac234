// The stored list of DICOM archives: what the setting's text loads as, what
// a save writes (read back by Python's json as an independent reader), and
// that the host hears of the change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "configsettings/configmanager.h"
#include "pacs/dicomquery.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

const char* const k_variable = "dicomServerJsonStr";

// Goes through the stored setting, so a test covers the whole way from the setting's text to the
// list. The setting keeps the text afterwards; no test may count on what another one stored.
std::vector<DicomServerInfo> LoadFrom(const std::string& text) {
  ConfigManager::m_variables.SetString(k_variable, text);
  return DICOMQuery::LoadServers();
}

TEST(DicomServerList, StoredTextsLoadAsTheListTheyHold) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<DicomServerInfo> expected;
    bool warns;
  };
  // `warns` speaks only of the line about elements that are not servers: text that is no JSON, or
  // a top-level null or number, gives an empty list without it. In a server, a number or boolean
  // turns into text (104 becomes "104"), a missing or null member becomes an empty string, and an
  // array or object as a member's value rules out the whole element.
  const Case cases[] = {
      {"empty", "", {}, false},
      {"not JSON", "servers: none", {}, false},
      {"null", "null\n", {}, false},
      {"number at the top", "42", {}, false},
      {"empty array", "[]", {}, false},
      {"port as a number",
       R"([{"aeTitle":"PACS","host":"pacs.example.org","name":"Main","port":104}])",
       {{"Main", "PACS", "pacs.example.org", "104"}},
       false},
      {"missing members and null", R"([{"name":"Only name","host":null}])", {{"Only name", "", "", ""}}, false},
      {"boolean member", R"([{"name":"B","port":true}])", {{"B", "", "", "true"}}, false},
      {"object at the top", R"({"a":{"name":"A","aeTitle":"AE","host":"h","port":"11112"}})",
       {{"A", "AE", "h", "11112"}},
       false},
      {"elements that are not servers are skipped",
       R"([1, "text", {"name":["array"]}, {"name":"Good","aeTitle":"G","host":"g","port":"1"}, {"host":{"a":1}}])",
       {{"Good", "G", "g", "1"}},
       true},
      {"comments are allowed", "// archives\n[{\"name\":\"C\"}]", {{"C", "", "", ""}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestSupport::LogCapture log;
    EXPECT_EQ(LoadFrom(c.text), c.expected);
    EXPECT_EQ(log.Has("are not servers"), c.warns) << log.Text();
    // Four of the five elements in the warning case are skipped, yet a single line reports them
    // together.
    if (c.warns) EXPECT_EQ(log.Count("W: "), 1u) << log.Text();
  }
}

TEST(DicomServerList, AnEmptyListIsStoredAsNullAndALineEnd) {
  int notified = 0;
  ConfigManager::SetVariableChangedCallback([&] { ++notified; });
  DICOMQuery::SaveServers({});
  // The callback refers to the local counter, so it is taken out before the test ends; a later
  // save would otherwise write to a variable that is gone.
  ConfigManager::SetVariableChangedCallback({});
  EXPECT_EQ(ConfigManager::GetStringVariable(k_variable), "null\n");
  EXPECT_EQ(notified, 1);
  EXPECT_TRUE(DICOMQuery::LoadServers().empty());
}

// Every field comes back in order, the host is told once, the saved
// configuration file holds the text, and Python's json reads four string
// members per server, sorted, three spaces deep.
TEST(DicomServerList, ASavedListLoadsBackAndIsStyledJson) {
  // Quotes and a backslash that JSON must escape, a server with nothing filled in, letters outside
  // ASCII, and a port that is no number, which a save must carry through unchanged.
  const std::vector<DicomServerInfo> servers = {
      {"Main archive", "MAINPACS", "pacs.example.org", "104"},
      {"Research \"node\"", "RES\\AE", "10.0.0.7", "11112"},
      {"", "", "", ""},
      {"Überweisung", "ÜAE", "host-ü", "abc"},
  };
  int notified = 0;
  ConfigManager::SetVariableChangedCallback([&] { ++notified; });
  DICOMQuery::SaveServers(servers);
  ConfigManager::SetVariableChangedCallback({});
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(DICOMQuery::LoadServers(), servers);

  const std::string text = ConfigManager::GetStringVariable(k_variable);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  TestSupport::TempDir dir;
  TestSupport::WriteFileBytes(dir / "servers.json", text);
  // json.loads keeps the members in file order, so the key list shows how they were written, which
  // comparing dictionaries would not. A member's line must begin with exactly six spaces: three
  // for the array and three for the object inside it.
  const std::string check = R"(
import json, sys
text = open(sys.argv[1], encoding="utf-8").read()
data = json.loads(text)
expected = json.loads(sys.argv[2])
assert isinstance(data, list) and len(data) == len(expected), data
for got, want in zip(data, expected):
    assert list(got.keys()) == ["aeTitle", "host", "name", "port"], list(got.keys())
    assert all(isinstance(v, str) for v in got.values()), got
    assert got == want, (got, want)
for line in text.splitlines():
    if line.strip().startswith('"'):
        assert line.startswith("      \"") and not line.startswith("       "), repr(line)
print("ok")
)";
  TestSupport::WriteFileBytes(dir / "check.py", check);
  std::string expected = "[";
  for (const DicomServerInfo& s : servers) {
    if (expected.size() > 1) expected += ",";
    expected += "{\"aeTitle\":" + TestSupport::JsonString(s.aeTitle) + ",\"host\":" + TestSupport::JsonString(s.host) +
                ",\"name\":" + TestSupport::JsonString(s.name) + ",\"port\":" + TestSupport::JsonString(s.port) + "}";
  }
  expected += "]";
  std::string output;
  // Error output is merged in, so a failed Python assertion shows up in the comparison below. The
  // exit status needs no check, since "ok" is printed only after the last assertion.
  TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote((dir / "check.py").string()) +
                              " " + TestSupport::ShellQuote((dir / "servers.json").string()) + " " +
                              TestSupport::ShellQuote(expected) + " 2>&1",
                          &output);
  EXPECT_EQ(output, "ok\n");
}

// A megabyte of random bytes in the setting: an empty list, or what the
// reader built of it, never a crash; at most one warning line.
TEST(DicomServerList, RandomBytesLoadWithoutHarm) {
  for (std::uint64_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    TestSupport::LogCapture log;
    const std::vector<DicomServerInfo> servers = LoadFrom(TestSupport::PseudoRandomBytes(1 << 20, seed));
    EXPECT_TRUE(servers.empty());
    EXPECT_LE(log.Count("W: "), 1u) << log.Text().substr(0, 400);
  }
  // Brackets nested past the reader's limit.
  TestSupport::LogCapture log;
  // No bracket is ever closed, so an empty list is the only right answer; an exception or a stack
  // used up by the nesting would fail the test here.
  EXPECT_TRUE(LoadFrom(std::string(100000, '[')).empty());
  EXPECT_LE(log.Count("W: "), 1u);
}

}  // namespace
