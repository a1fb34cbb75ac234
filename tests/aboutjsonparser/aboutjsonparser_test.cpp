// The About page's licence list: reading licenses.json from the resources,
// its three log messages, malformed files, and the shipped list itself,
// checked against Python's JSON reader and against what the engine links.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "aboutjsonparser.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/nativefile.h"
#include "vfframework/vffilesystem/resourcearchive.h"
#include "vfframework/vffilesystem/zipreader.h"

using TestSupport::TempDir;

namespace {

// The resources are exactly the given folders and archives while it lives.
class ResourcesScope {
 public:
  // The whole state is copied into m_saved before the body replaces the two lists, so the
  // destructor puts back everything the state holds. Scopes must end in reverse order of their
  // creation, as block scope ensures.
  ResourcesScope(std::vector<VF::Path> searchPaths, std::vector<VF::ZipReaderPtr> archives = {})
      : m_saved(VF::FileSystem::GetState()) {
    VF::FileSystem::GetState().searchPaths = std::move(searchPaths);
    VF::FileSystem::GetState().archives = std::move(archives);
  }
  ~ResourcesScope() { VF::FileSystem::GetState() = m_saved; }

 private:
  VF::FileSystem::State m_saved;
};

class AboutParserTest : public ::testing::Test {
 protected:
  AboutParserTest() : m_resources({m_dir.Path()}) {}
  void WriteLicenses(const std::string& text) { TestSupport::WriteFileBytes(m_dir / "licenses.json", text); }

  // The folder must be declared before m_resources: its path is needed to build the scope, and
  // reverse destruction restores the old search paths before the folder object goes.
  TempDir m_dir;
  ResourcesScope m_resources;
  AboutJSONParser m_parser;
};

using Entry = AboutJSONParser::AboutLicenseEntry;

// One line per entry in list order, with tabs between the fields, so an empty field stays visible:
// Beta without a website becomes "Beta\tBSD-2-clause\t\n".
std::string Describe(const AboutLicenseList& list) {
  std::string text;
  for (const Entry& e : list) text += e.name + "\t" + e.license + "\t" + e.website + "\n";
  return text;
}

const char* const k_twoEntries = R"({
  "version": "3", "revisionDate": "2024-01-01",
  "VoxmiraLibs": [
    {"name": "Alpha", "license": "MIT", "website": "https://alpha.example"},
    {"name": "Beta", "license": "BSD-2-clause"}
  ]
})";

}  // namespace

TEST_F(AboutParserTest, EntriesKeepFileOrderAndAMissingWebsiteIsEmpty) {
  WriteLicenses(k_twoEntries);
  TestSupport::LogCapture log;
  m_parser.ParseAboutInfo();
  EXPECT_EQ(Describe(m_parser.GetLicenseList()), "Alpha\tMIT\thttps://alpha.example\nBeta\tBSD-2-clause\t\n");
  // The whole log is compared, so one extra message, for instance about the missing website, would
  // fail here.
  EXPECT_EQ(log.Text(), "I: Reading Licenses JSON file: licenses.json\n");

  const Entry beta = m_parser.GetLicenseEntry("Beta");
  EXPECT_EQ(beta.name, "Beta");
  EXPECT_EQ(beta.license, "BSD-2-clause");
  EXPECT_EQ(beta.website, "");
  // Lookup is by the exact name: another case, a prefix, a trailing blank and the empty string all
  // find nothing, which shows as an entry with three empty fields.
  for (const char* absent : {"Gamma", "beta", "Bet", "Beta ", ""}) {
    const Entry none = m_parser.GetLicenseEntry(absent);
    EXPECT_EQ(none.name + none.license + none.website, "") << absent;
  }
}

TEST_F(AboutParserTest, ParsingTwiceDoesNotDuplicateTheEntries) {
  WriteLicenses(k_twoEntries);
  m_parser.ParseAboutInfo();
  m_parser.ParseAboutInfo();
  // The second parse has to replace the list; appending would give 4.
  EXPECT_EQ(m_parser.GetLicenseList().size(), 2u);
}

TEST_F(AboutParserTest, TheFirstEntryOfARepeatedNameWins) {
  WriteLicenses(R"({"VoxmiraLibs": [{"name": "A", "license": "first"}, {"name": "A", "license": "second"}]})");
  m_parser.ParseAboutInfo();
  EXPECT_EQ(m_parser.GetLicenseEntry("A").license, "first");
}

TEST_F(AboutParserTest, AMissingFileWarnsWithTheSourceTrailerAndEmptiesTheList) {
  // The list is filled first, so its being empty later proves that the failed parse cleared it.
  WriteLicenses(k_twoEntries);
  m_parser.ParseAboutInfo();
  ASSERT_EQ(m_parser.GetLicenseList().size(), 2u);
  std::filesystem::remove(m_dir / "licenses.json");

  TestSupport::LogCapture log;
  m_parser.ParseAboutInfo();
  EXPECT_TRUE(m_parser.GetLicenseList().empty());
  const std::string& text = log.Text();
  // Only this start is fixed text. The trailer's source path and line number vary with the build
  // and with edits, so just their markers are looked for.
  const std::string head =
      "I: Reading Licenses JSON file: licenses.json\nW: Missing About JSON file: licenses.json\nFile:";
  ASSERT_EQ(text.substr(0, head.size()), head) << text;
  EXPECT_NE(text.find("aboutjsonparser"), std::string::npos) << text;
  EXPECT_NE(text.find("\nline:"), std::string::npos) << text;
}

TEST_F(AboutParserTest, TextThatIsNotJsonWarnsWithTheReadersMessagesAndEmptiesTheList) {
  WriteLicenses(k_twoEntries);
  m_parser.ParseAboutInfo();
  // In order: no text, an unclosed array, a trailing comma and bare words. Only the first of them
  // meets a filled list; the later ones start from the list it emptied.
  const char* const broken[] = {
      "",
      "{\"VoxmiraLibs\": [",
      "{\"VoxmiraLibs\": [{\"name\": \"A\",}]}",
      "not json at all",
  };
  for (const char* text : broken) {
    WriteLicenses(text);
    TestSupport::LogCapture log;
    m_parser.ParseAboutInfo();
    EXPECT_TRUE(m_parser.GetLicenseList().empty()) << text;
    EXPECT_EQ(log.Count("W: Failed to parse licenses.json: "), 1u) << text << "\n" << log.Text();
    // EXPECT_EQ lets the test run on after a failure, so this guard avoids a second, misleading
    // failure when the warning itself is absent.
    if (log.Count("W: Failed to parse licenses.json: ") == 1) {
      // The reader's formatted messages name the place of the error.
      EXPECT_TRUE(log.Has("* Line ")) << log.Text();
    }
    EXPECT_TRUE(log.Has("File:")) << text;
  }
}

TEST_F(AboutParserTest, NestingBeyondTheReadersLimitIsAParseFailureNotAThrow) {
  // The brackets balance, so the text is well-formed JSON and depth alone makes the reader give
  // up.
  WriteLicenses(std::string(5000, '[') + std::string(5000, ']'));
  TestSupport::LogCapture log;
  EXPECT_NO_THROW(m_parser.ParseAboutInfo());
  EXPECT_TRUE(m_parser.GetLicenseList().empty());
  EXPECT_EQ(log.Count("W: Failed to parse licenses.json: "), 1u) << log.Text();
}

TEST_F(AboutParserTest, AMissingListGivesAnEmptyListWithoutAMessage) {
  // An absent key, a null and an object in place of the array are all silent. The object has a
  // "name" of its own, which must not be taken for an entry.
  for (const char* text : {R"({"version": "1"})", R"({"VoxmiraLibs": null})", R"({"VoxmiraLibs": {"name": "A"}})"}) {
    WriteLicenses(text);
    TestSupport::LogCapture log;
    m_parser.ParseAboutInfo();
    EXPECT_TRUE(m_parser.GetLicenseList().empty()) << text;
    EXPECT_EQ(log.Text(), "I: Reading Licenses JSON file: licenses.json\n") << text;
  }
}

TEST_F(AboutParserTest, MalformedRootsAndEntriesAreRefusedWithoutThrowing) {
  // `entries` is the expected text from Describe(), and `warnings` is the number of "W: " messages
  // in the log.
  struct Case {
    const char* text;
    const char* entries;
    std::size_t warnings;
  };
  // A root that is not an object costs one warning. Inside the list each bad item is dropped with
  // its own warning and the rest stay: of 1, A, "B" and null only A remains, with 3 warnings. A
  // null field reads as empty without a warning, while a number, array or object in a text field
  // drops its entry. Unknown keys are ignored.
  const Case cases[] = {
      {R"([{"name": "A"}])", "", 1},
      {R"("text")", "", 1},
      {R"(7)", "", 1},
      {R"({"VoxmiraLibs": [1, {"name": "A"}, "B", null]})", "A\t\t\n", 3},
      {R"({"VoxmiraLibs": [{"name": 5}, {"name": "C", "license": null, "website": "w"}]})", "C\t\tw\n", 1},
      {R"({"VoxmiraLibs": [{"name": "D", "license": ["x"]}, {"name": "E", "website": {}}]})", "", 2},
      {R"({"VoxmiraLibs": [{"name": "F", "extra": 1, "version": "2.0"}]})", "F\t\t\n", 0},
  };
  // One parser reads all the rows, so each result must also be free of the previous row's entries.
  for (const Case& c : cases) {
    WriteLicenses(c.text);
    TestSupport::LogCapture log;
    EXPECT_NO_THROW(m_parser.ParseAboutInfo()) << c.text;
    EXPECT_EQ(Describe(m_parser.GetLicenseList()), c.entries) << c.text;
    EXPECT_EQ(log.Count("W: "), c.warnings) << c.text << "\n" << log.Text();
  }
}

TEST_F(AboutParserTest, TextIsReadAsUtf8BytesUnchanged) {
  // The name holds é as two raw UTF-8 bytes and the license holds it as a JSON escape; both must
  // come out as C3 A9. A hex escape in C++ takes in every hex digit that follows, so a letter such
  // as "e" straight after \xA9 would change the byte.
  WriteLicenses("{\"VoxmiraLibs\": [{\"name\": \"Caf\xC3\xA9\", \"license\": \"\\u00e9\"}]}");
  m_parser.ParseAboutInfo();
  ASSERT_EQ(m_parser.GetLicenseList().size(), 1u);
  EXPECT_EQ(m_parser.GetLicenseList()[0].name, "Caf\xC3\xA9");
  EXPECT_EQ(m_parser.GetLicenseList()[0].license, "\xC3\xA9");
}

namespace {

// The script must print exactly the format of Describe(), since the two are compared as whole
// strings. EXPECT is used because a fatal ASSERT cannot stand in a function that returns a value.
std::string PythonListing(const std::string& file) {
  std::string output;
  const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + VOXMIRA_TEST_SCRIPTS_DIR +
                                                 "/list_licenses.py " + TestSupport::ShellQuote(file),
                                             &output);
  EXPECT_EQ(status, 0) << output;
  return output;
}

}  // namespace

TEST(ShippedLicenseList, ReadsFromTheResourcesFolderAsPythonReadsIt) {
  ResourcesScope resources({VF::Path(VOXMIRA_RESOURCES_DIR)});
  AboutJSONParser parser;
  TestSupport::LogCapture log;
  parser.ParseAboutInfo();
  // Checked apart from the comparison, since an entry refused by the parser would leave a warning
  // that names the cause.
  EXPECT_FALSE(log.Has("W: ")) << log.Text();
  EXPECT_EQ(Describe(parser.GetLicenseList()), PythonListing(std::string(VOXMIRA_RESOURCES_DIR) + "/licenses.json"));
  for (const Entry& e : parser.GetLicenseList()) {
    // The parser accepts empty fields, but the shipped list has to fill all three.
    EXPECT_FALSE(e.name.empty() || e.license.empty() || e.website.empty()) << e.name;
  }
}

TEST(ShippedLicenseList, ReadsFromTheBuildsResourceArchive) {
  VF::FileHandle archive(new VF::NativeFile(VOXMIRA_DATA_VF, VF::IFile::FILE_READ), VOXMIRA_DATA_VF);
  // This stops the test before a reader is built on an archive that did not open.
  ASSERT_TRUE(archive.Valid()) << VOXMIRA_DATA_VF;
  const std::string key = VF::GetResourceArchiveKey();
  // There are no search paths, so the list can come only from the archive.
  ResourcesScope resources({}, {std::make_shared<VF::ZipReader>(archive, key.c_str())});
  AboutJSONParser parser;
  parser.ParseAboutInfo();
  // The expected text is read from the resources folder, so an archive built from an older list
  // fails here.
  EXPECT_EQ(Describe(parser.GetLicenseList()), PythonListing(std::string(VOXMIRA_RESOURCES_DIR) + "/licenses.json"));
}

TEST(ShippedLicenseList, NamesEveryLibraryTheEngineUsesAtItsInstalledVersion) {
  std::string output;
  // The comparison is done in the script and reported by its exit status. Its error stream is
  // merged into the output, so a failure shows the script's own explanation.
  const int status = TestSupport::RunCommand(
      std::string(VOXMIRA_PYTHON) + " " + VOXMIRA_TEST_SCRIPTS_DIR + "/check_licenses.py " +
          TestSupport::ShellQuote(VOXMIRA_ENGINE_LIBRARY) + " " +
          TestSupport::ShellQuote(std::string(VOXMIRA_RESOURCES_DIR) + "/licenses.json") + " " +
          TestSupport::ShellQuote(VOXMIRA_SOURCES_DIR) + " 2>&1",
      &output);
  EXPECT_EQ(status, 0) << output;
}
