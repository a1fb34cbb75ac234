// The volume library on disk: the index read and written by Python's json
// module (scripts/volume_library_oracle.py), the older layouts it is
// migrated from, the mandatory and signed projects of the project store,
// the folder operations read back from the saved index, a save that cannot
// replace the file, damaged indexes that must survive every later change,
// and two instances (in one process and in two) sharing one index.
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "projectfileio/projecttypes.h"
#include "support/germanlocale.h"
#include "support/logcapture.h"
#include "support/messageboxrecorder.h"
#include "support/recordingcallback.h"
#include "support/volumelibrarysupport.h"
#include "volumelibraryfixture.h"

namespace {

using namespace VolumeLibraryTesting;
using TestSupport::PutLibraryEntry;
using TestSupport::ReadFileBytes;

// The table cases reach the fixture from their own functions.
class VolumeLibraryIndexTest : public VolumeLibraryTest {
 public:
  using VolumeLibraryTest::Form;
  using VolumeLibraryTest::Index;
  using VolumeLibraryTest::Projects;
  using VolumeLibraryTest::Show;
  using VolumeLibraryTest::Sibling;
  using VolumeLibraryTest::WriteFixture;
};

// Keeps the library's own order, so a comparison also checks the sorting: the expected lists are
// in byte order, capitals before small letters, as in M, S, T, a, b.
std::vector<std::string> Names(const VolumeLibrary& library) {
  std::vector<std::string> names;
  for (const Entry& entry : library.GetLibraryEntries()) names.push_back(entry.name);
  return names;
}

// ---------------------------------------------------------------------------
// Loading: first start, the older files, the legacy folder root, signatures,
// and the members read leniently.

struct LoadCase {
  const char* name;
  // Puts the files in place before the case's library is constructed and loaded.
  std::function<void(VolumeLibraryIndexTest&)> prepare;
  // Runs after the load and looks at both sides: the library for what is in memory, Show for what
  // the index file holds.
  std::function<void(VolumeLibraryIndexTest&, VolumeLibrary&)> check;
};

// No case saves by itself. What Show finds in the index was therefore written by ReloadLibrary,
// which has to store the migrated form and not just hold it in memory.
TEST_F(VolumeLibraryIndexTest, LoadEdgeCases) {
  const fs::path signedProject = MakeProject("signedone", true);
  const fs::path plainProject = MakeProject("plainone");
  // If both projects were signed, or neither, the case that resolves signed 2 into 1 and 0 would
  // prove nothing.
  ASSERT_TRUE(ProjectIO::IsProjectSigned(signedProject));
  ASSERT_FALSE(ProjectIO::IsProjectSigned(plainProject));
  // The cases capture this and the project paths by reference, which holds because they run inside
  // this function.
  const std::string oldestBytesPath = "/p/Brain.vxg";

  const std::vector<LoadCase> cases = {
      {"first start",
       [](VolumeLibraryIndexTest& t) {
         // GetFilePath creates the index as the two bytes "{}".
         VolumeLibrary fresh;
         EXPECT_EQ(fs::path(fresh.GetFilePath()), t.Index());
         EXPECT_EQ(ReadFileBytes(t.Index()), "{}");
       },
       [](VolumeLibraryIndexTest& t, VolumeLibrary& library) {
         EXPECT_TRUE(library.GetLibraryEntries().empty());
         // The load alone has turned the two bytes into a full index. Without entries Projects is
         // written as null and Hashes is left out, while both folder lists are written as empty
         // arrays.
         EXPECT_EQ(t.Show("Version"), "\"1.2\"");
         EXPECT_EQ(t.Show("Projects"), "null");
         EXPECT_EQ(t.Show("Folders"), "[]");
         EXPECT_EQ(t.Show("SyncedFolders"), "[]");
         EXPECT_EQ(t.Show("Hashes"), "missing");
       }},
      {"only the oldest file",
       [&](VolumeLibraryIndexTest& t) { t.WriteFixture("oldest " + oldestBytesPath, t.Sibling("ProjectLibrary.json")); },
       [&](VolumeLibraryIndexTest& t, VolumeLibrary& library) {
         EXPECT_EQ(Names(library), std::vector<std::string>{"Brain"});
         EXPECT_EQ(library.GetEntry("Brain").displayPath, "Scans");
         EXPECT_EQ(library.GetEntry("Brain").path, oldestBytesPath);
         EXPECT_EQ(t.Show("Projects Brain displayPath"), "\"Scans\"");
         EXPECT_EQ(t.Show("Version"), "\"1.2\"");
         // The entry is shown in Scans although no list names that folder: migrating an entry does
         // not list its folder.
         EXPECT_EQ(t.Show("Folders"), "[]");
         // Copied, never moved, and left byte for byte.
         const fs::path kept = t.Index().parent_path() / "kept.json";
         // The fixture is written a second time to have the original bytes to compare with. The
         // extra file is removed afterwards so that it does not stay behind for the next case.
         t.WriteFixture("oldest " + oldestBytesPath, kept);
         EXPECT_EQ(Oracle("same " + Q(kept) + " " + Q(t.Sibling("ProjectLibrary.json"))), "ok");
         fs::remove(kept);
       }},
      {"only the previous name",
       [](VolumeLibraryIndexTest& t) { t.WriteFixture("older", t.Sibling("VoxmiraLibrary.json")); },
       [](VolumeLibraryIndexTest& t, VolumeLibrary& library) {
         EXPECT_EQ(Names(library), std::vector<std::string>{"Old"});
         EXPECT_EQ(library.GetFolders(), std::vector<std::string>{"K"});
         EXPECT_EQ(t.Show("Projects Old displayPath"), "\"K\"");
         EXPECT_TRUE(fs::is_regular_file(t.Sibling("VoxmiraLibrary.json")));
       }},
      {"version 1.1 strips the Library root",
       [](VolumeLibraryIndexTest& t) { t.WriteFixture("v1.1"); },
       [](VolumeLibraryIndexTest& t, VolumeLibrary& library) {
         // Stripping turns Library\Scans into Scans. Library itself becomes the empty path, which
         // is the root and no member of the list, and Other has no such prefix and stays.
         EXPECT_EQ(library.GetFolders(), (std::vector<std::string>{"Scans", "Other"}));
         EXPECT_EQ(t.Show("Folders"), "[\"Scans\", \"Other\"]");
         EXPECT_EQ(t.Show("Projects A displayPath"), "\"Scans\"");
         EXPECT_EQ(t.Show("Projects R displayPath"), "\"\"");
       }},
      {"version 1.0 keeps it",
       [](VolumeLibraryIndexTest& t) { t.WriteFixture("v1.0"); },
       [](VolumeLibraryIndexTest& t, VolumeLibrary& library) {
         // The stripping belongs to version 1.1 alone. In 1.0, and in 1.2 below, Library is a
         // folder like any other and must survive the load.
         EXPECT_EQ(library.GetFolders(), (std::vector<std::string>{"Library", "Library\\Scans", "Other"}));
         // One backslash in the path is two in JSON and four in this literal.
         EXPECT_EQ(t.Show("Projects A displayPath"), "\"Library\\\\Scans\"");
         EXPECT_EQ(t.Show("Projects R displayPath"), "\"Library\"");
       }},
      {"version 1.2 keeps it",
       [](VolumeLibraryIndexTest& t) { t.WriteFixture("v1.2"); },
       [](VolumeLibraryIndexTest& t, VolumeLibrary& library) {
         EXPECT_EQ(t.Show("Folders"), "[\"Library\", \"Library\\\\Scans\", \"Other\"]");
         EXPECT_EQ(library.GetEntry("A").displayPath, "Library\\Scans");
       }},
      {"signed 2 resolved from the project",
       [&](VolumeLibraryIndexTest& t) {
         t.WriteFixture("signed " + Q(signedProject) + " " + Q(plainProject) + " " +
                        Q(t.Projects() / "nothing.vxg"));
       },
       [](VolumeLibraryIndexTest& t, VolumeLibrary& library) {
         EXPECT_EQ(library.GetEntry("s1").isSigned, Entry::SIGNED);
         EXPECT_EQ(library.GetEntry("s2").isSigned, Entry::NOT_SIGNED);
         // The third entry's path has no project behind it, so its state cannot be resolved: it
         // stays UNKNOWN and is written back as 2.
         EXPECT_EQ(library.GetEntry("s3").isSigned, Entry::UNKNOWN);
         EXPECT_EQ(t.Show("Projects s1 signed"), "1");
         EXPECT_EQ(t.Show("Projects s2 signed"), "0");
         EXPECT_EQ(t.Show("Projects s3 signed"), "2");
       }},
      {"lenient members, order of lookups, unknown members dropped",
       [](VolumeLibraryIndexTest& t) { t.WriteFixture("plain"); },
       [](VolumeLibraryIndexTest& t, VolumeLibrary& library) {
         const Entry m = library.GetEntry("M");
         EXPECT_TRUE(m.mandatory);
         EXPECT_EQ(m.isSigned, Entry::UNKNOWN);
         EXPECT_TRUE(m.local);
         EXPECT_EQ(library.GetEntry("S").type, Entry::DENSE);
         EXPECT_EQ(library.GetEntry("T").type, Entry::SPARSE);
         EXPECT_EQ(t.Show("Projects S type"), "\"dense\"");
         EXPECT_EQ(t.Show("Projects T type"), "\"sparse\"");
         EXPECT_EQ(t.Show("Extra"), "missing");
         EXPECT_EQ(library.GetEntryFromPath("/same").name, "a");
         EXPECT_TRUE(library.HasProjectFile("/same"));
         // Paths are compared as text: a trailing slash makes another path, and nothing is
         // normalised.
         EXPECT_FALSE(library.HasProjectFile("/same/"));
         // A lookup that finds nothing returns an entry with an empty name, so the name is what
         // tells a miss from a hit.
         EXPECT_EQ(library.GetEntryFromPath("/nowhere").name, "");
         // Both h1 and h2 name a; the first in hash order is returned.
         EXPECT_EQ(library.GetHashByProject("a"), "h1");
         EXPECT_EQ(library.GetHashByProject("nobody"), "");
         EXPECT_EQ(library.GetProjectByHash("h0").name, "b");
         EXPECT_EQ(library.GetProjectByHash("h9").name, "");
         EXPECT_EQ(t.Show("Hashes"), "{\"h0\": \"b\", \"h1\": \"a\", \"h2\": \"a\", \"hz\": \"ghost\"}");
         // The record hz survives the load although ghost is no entry, but looking it up gives the
         // empty entry and not one named ghost.
         EXPECT_EQ(library.GetProjectByHash("hz").name, "");
       }},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases such as "only the oldest file" depend on nothing being left from the case before.
    ClearLibraryFiles();
    c.prepare(*this);
    VolumeLibrary library;
    library.ReloadLibrary();
    EXPECT_EQ(Form(), "ok");
    c.check(*this, library);
  }
}

TEST_F(VolumeLibraryIndexTest, DefaultsAndTypeNames) {
  const Entry entry;
  EXPECT_EQ(entry.type, Entry::DENSE);
  EXPECT_EQ(entry.isSigned, Entry::UNKNOWN);
  EXPECT_TRUE(entry.local);
  EXPECT_FALSE(entry.mandatory);
  EXPECT_EQ(entry.grade, 0);
  EXPECT_EQ(static_cast<int>(Entry::SPARSE), 1);
  // The index stores signed as a number, 1 for SIGNED, so this value shows up in files. The type
  // is stored by its name instead.
  EXPECT_EQ(static_cast<int>(Entry::SIGNED), 1);
  EXPECT_EQ(Entry::GetTypeString(Entry::DENSE), "dense");
  EXPECT_EQ(Entry::GetTypeString(Entry::SPARSE), "sparse");
  // A value outside the enumeration gives an empty text rather than one of the two names.
  EXPECT_EQ(Entry::GetTypeString(static_cast<Entry::Type>(7)), "");
}

// An index holding a fractional number (a member a later writer added),
// loaded with a decimal-comma locale as the global C++ locale: jsoncpp would
// read the number through that locale and refuse the whole index.
TEST_F(VolumeLibraryIndexTest, AnIndexWithAFractionalNumberLoadsUnderADecimalCommaGlobalLocale) {
  // Only zoom is a fractional number here. voxelSize holds its decimal points inside a string and
  // grade is an integer, so neither depends on the decimal sign.
  const std::string index =
      R"({"Version": "1.2", "Folders": ["F"], "SyncedFolders": [], "Hashes": {"h1": "Gehirn"},
 "Projects": {"Gehirn": {"name": "Gehirn", "path": "/daten/gehirn.vxg", "voxelSize": "0.3 0.3 1", "grade": 2,
                         "zoom": 0.75, "mandatory": true}}})";
  TestSupport::WriteFileBytes(Index(), index);
  // The results are carried out of the block, so the checks and the oracle's run come after the
  // locale object is gone.
  bool inEffect = false;
  Entry entry;
  std::string hash;
  {
    TestSupport::GermanLocale locale;
    inEffect = locale.InEffect();
    VolumeLibrary library;
    library.ReloadLibrary();
    entry = library.GetEntry("Gehirn");
    hash = library.GetHashByProject("Gehirn");
  }
  // Without the decimal comma in effect the load would succeed anyway and the test would show
  // nothing.
  ASSERT_TRUE(inEffect) << "the decimal-comma locale is not in effect";
  EXPECT_EQ(entry.name, "Gehirn");
  EXPECT_EQ(entry.path, "/daten/gehirn.vxg");
  EXPECT_EQ(entry.voxelSize, "0.3 0.3 1");
  EXPECT_EQ(entry.grade, 2);
  EXPECT_TRUE(entry.mandatory);
  EXPECT_EQ(hash, "h1");
  EXPECT_EQ(Show("Folders"), "[\"F\"]");
}

// ---------------------------------------------------------------------------
// The written form and UTF-8.

TEST_F(VolumeLibraryIndexTest, WrittenFormHoldsEveryMemberInItsJsonType) {
  VolumeLibrary library;
  library.ReloadLibrary();
  Entry entry;
  // The name holds a two-byte and a three-byte UTF-8 sequence. Written as escapes, they do not
  // depend on the encoding of this source file.
  entry.name = "Gehirn \xC3\x84 \xE8\x84\x91";
  entry.path = "/daten/Gehirn \xC3\x84 \xE8\x84\x91.vxg";
  entry.displayPath = "Ordner \xC3\x84\\Unter";
  entry.notes = "two\nlines \"quoted\" \\ back";
  entry.voxelSize = "0.3 0.3 1";
  entry.thumbnail = "thumb.png";
  entry.creationDate = "2024-05-06 07:08:09";
  entry.dataType = "16-Bit";
  // The type and the four members after it differ from an entry's defaults (dense, unknown, 0, not
  // mandatory, local). A member lost on the way to the file or back would return as its default
  // and fail the comparison.
  entry.type = Entry::SPARSE;
  entry.isSigned = Entry::NOT_SIGNED;
  entry.grade = -7;
  entry.mandatory = true;
  entry.local = false;
  library.PutEntry(entry, "hash \xC3\x84");
  // The second entry leaves the other members at their defaults, so the file also shows local as
  // true and signed as 2. Its empty hash must add no record: Hashes below holds a single one.
  PutLibraryEntry(library, "b", "", "", true);
  library.AddFolder("Ordner \xC3\x84");
  library.AddFolder("S", true);

  EXPECT_EQ(Form(), "ok");
  const std::string key = ShellQuote(entry.name);
  EXPECT_EQ(Show("Projects " + key + " name"), "\"Gehirn \xC3\x84 \xE8\x84\x91\"");
  EXPECT_EQ(Show("Projects " + key + " path"), "\"/daten/Gehirn \xC3\x84 \xE8\x84\x91.vxg\"");
  EXPECT_EQ(Show("Projects " + key + " displayPath"), "\"Ordner \xC3\x84\\\\Unter\"");
  // JSON writes the line break as \n and puts a backslash before each quote and backslash; the C++
  // literal then doubles those backslashes once more.
  EXPECT_EQ(Show("Projects " + key + " notes"), "\"two\\nlines \\\"quoted\\\" \\\\ back\"");
  EXPECT_EQ(Show("Projects " + key + " type"), "\"sparse\"");
  EXPECT_EQ(Show("Projects " + key + " signed"), "0");
  EXPECT_EQ(Show("Projects " + key + " grade"), "-7");
  EXPECT_EQ(Show("Projects " + key + " mandatory"), "true");
  EXPECT_EQ(Show("Projects " + key + " local"), "false");
  EXPECT_EQ(Show("Projects b local"), "true");
  EXPECT_EQ(Show("Projects b signed"), "2");
  EXPECT_EQ(Show("Hashes"), "{\"hash \xC3\x84\": \"Gehirn \xC3\x84 \xE8\x84\x91\"}");
  EXPECT_EQ(Show("Folders"), "[\"Ordner \xC3\x84\"]");
  EXPECT_EQ(Show("SyncedFolders"), "[\"S\"]");

  // Another instance reads every field back unchanged.
  VolumeLibrary again;
  // A new instance has nothing but the file to go by, so this compares the written form and not
  // the first library's memory.
  again.ReloadLibrary();
  const Entry read = again.GetEntry(entry.name);
  EXPECT_EQ(read.path, entry.path);
  EXPECT_EQ(read.displayPath, entry.displayPath);
  EXPECT_EQ(read.notes, entry.notes);
  EXPECT_EQ(read.voxelSize, entry.voxelSize);
  EXPECT_EQ(read.thumbnail, entry.thumbnail);
  EXPECT_EQ(read.creationDate, entry.creationDate);
  EXPECT_EQ(read.dataType, entry.dataType);
  EXPECT_EQ(read.type, Entry::SPARSE);
  EXPECT_EQ(read.isSigned, Entry::NOT_SIGNED);
  EXPECT_EQ(read.grade, -7);
  EXPECT_TRUE(read.mandatory);
  EXPECT_FALSE(read.local);
  EXPECT_EQ(again.GetHashByProject(entry.name), "hash \xC3\x84");

  // Readable by everyone, written only by its owner.
  struct stat status {};
  ASSERT_EQ(::stat(Index().c_str(), &status), 0);
  // Comparing with the whole mask demands the read bit of owner, group and others. A test for
  // nonzero would already pass with the owner's bit alone.
  EXPECT_EQ(status.st_mode & 0444, 0444u) << std::oct << status.st_mode;
  EXPECT_EQ(status.st_mode & 0022, 0u) << std::oct << status.st_mode;
}

TEST_F(VolumeLibraryIndexTest, EscapedUtf8NamesFromPythonComeBackAsUtf8) {
  WriteFixture("utf8");
  VolumeLibrary library;
  library.ReloadLibrary();
  const std::string name = "Gehirn \xC3\x84 \xE8\x84\x91";
  EXPECT_EQ(Names(library), std::vector<std::string>{name});
  EXPECT_EQ(library.GetEntry(name).path, "/d/" + name + ".vxg");
  EXPECT_EQ(library.GetEntry(name).displayPath, name + "\\" + name);
  EXPECT_EQ(library.GetFolders(), std::vector<std::string>{name});
  EXPECT_EQ(library.GetEntryFromPath("/d/" + name + ".vxg").name, name);
  EXPECT_EQ(Show("Projects " + ShellQuote(name) + " path"), "\"/d/" + name + ".vxg\"");
}

// NUL characters inside strings are data like any other: kept through a
// load and a save, and compared byte for byte by the lookups.
TEST_F(VolumeLibraryIndexTest, StringsHoldingNulComeBackWhole) {
  TestSupport::WriteFileBytes(Index(),
                              "{\"Version\": \"1.2\", \"Folders\": [\"F\\u0000G\"], \"Projects\": {\"e\": {\"name\": "
                              "\"e\", \"path\": \"/d/a\\u0000b.vxg\", \"notes\": \"x\\u0000y\"}}}");
  VolumeLibrary library;
  library.ReloadLibrary();
  // The length is needed because a plain literal would end at the NUL: 4 characters before it, the
  // NUL itself and 5 after it make 10.
  const std::string path("/d/a\0b.vxg", 10);
  EXPECT_EQ(library.GetEntry("e").path, path);
  EXPECT_EQ(library.GetEntry("e").notes, std::string("x\0y", 3));
  EXPECT_EQ(library.GetFolders(), std::vector<std::string>{std::string("F\0G", 3)});
  EXPECT_EQ(library.GetEntryFromPath(path).name, "e");
  // A comparison that stopped at the NUL would take the stored path for /d/a and find the entry
  // here.
  EXPECT_EQ(library.GetEntryFromPath("/d/a").name, "");
  EXPECT_FALSE(library.HasProjectFile("/d/a"));
  // What the load saved, as Python reads it.
  EXPECT_EQ(Show("Projects e path"), "\"/d/a\\u0000b.vxg\"");
  EXPECT_EQ(Show("Projects e notes"), "\"x\\u0000y\"");
  EXPECT_EQ(Show("Folders 0"), "\"F\\u0000G\"");
  EXPECT_EQ(Form(), "ok");
}

// ---------------------------------------------------------------------------
// Entries.

TEST_F(VolumeLibraryIndexTest, EntryWithoutNameChangesAndWritesNothing) {
  VolumeLibrary library;
  library.ReloadLibrary();
  const std::string before = ReadFileBytes(Index());
  // Equal bytes alone cannot tell an untouched file from one saved again with the same content, so
  // the file's identity is compared as well.
  const std::string identity = Identity();
  Entry nameless;
  nameless.path = "/x.vxg";
  library.PutEntry(nameless, "somehash");
  EXPECT_TRUE(library.GetLibraryEntries().empty());
  // The hash handed over with the nameless entry must not be kept either, or it would be found
  // under the empty name.
  EXPECT_EQ(library.GetHashByProject(""), "");
  EXPECT_EQ(Identity(), identity);
  EXPECT_EQ(ReadFileBytes(Index()), before);
}

TEST_F(VolumeLibraryIndexTest, PutEntryWithoutSaveWaitsForTheNextSave) {
  VolumeLibrary library;
  library.ReloadLibrary();
  // Without the last argument the helper puts the entry into memory and does not save; the index
  // on disk still has no projects.
  PutLibraryEntry(library, "later", "");
  EXPECT_EQ(Show("Projects"), "null");
  EXPECT_TRUE(library.SaveLibrary());
  EXPECT_EQ(Show("Projects later name"), "\"later\"");
}

TEST_F(VolumeLibraryIndexTest, DeletingAnAbsentNameReportsAndStillSavesAndReloads) {
  // The fixture's hash "hz" names "ghost", which is no entry.
  WriteFixture("plain");
  TestSupport::MessageBoxRecorder boxes;
  VolumeLibrary library;
  library.ReloadLibrary();
  // The deletion can only show that it cleans up the hash record if the record is there after the
  // load.
  ASSERT_EQ(library.GetHashByProject("ghost"), "hz");
  EXPECT_EQ(library.GetProjectByHash("hz").name, "");
  // Capturing starts after the load, so the text holds just what the deletion logs.
  TestSupport::LogCapture log;
  library.DeleteEntry("ghost");
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_NE(boxes.Texts()[0].find("No such entry in the volume library: ghost"), std::string::npos)
      << boxes.Texts()[0];
  EXPECT_TRUE(log.Has("HasEntry(name)")) << log.Text();
  EXPECT_TRUE(log.Has("No such entry in the volume library: ghost")) << log.Text();
  // Saved and reloaded: only the hash record naming it is gone.
  EXPECT_EQ(library.GetHashByProject("ghost"), "");
  EXPECT_EQ(Show("Hashes"), "{\"h0\": \"b\", \"h1\": \"a\", \"h2\": \"a\"}");
  EXPECT_EQ(Names(library), (std::vector<std::string>{"M", "S", "T", "a", "b"}));
}

TEST_F(VolumeLibraryIndexTest, DeleteEntryRemovesTheEntryAndItsFirstHash) {
  WriteFixture("plain");
  VolumeLibrary library;
  library.ReloadLibrary();
  library.DeleteEntry("a");
  EXPECT_FALSE(library.HasEntry("a"));
  EXPECT_EQ(Show("Projects a"), "missing");
  // Only the first hash (in hash order) that names it goes.
  EXPECT_EQ(Show("Hashes"), "{\"h0\": \"b\", \"h2\": \"a\", \"hz\": \"ghost\"}");
  // a had both h1 and h2. With h1 removed, h2 is now the first hash naming it, and this lookup
  // returns it although the entry itself is gone.
  EXPECT_EQ(library.GetHashByProject("a"), "h2");
}

TEST_F(VolumeLibraryIndexTest, ImportRegistersProjectsWhereTheyAre) {
  const fs::path plain = MakeProject("plainone");
  const fs::path signedProject = MakeProject("signedone", true);
  VolumeLibrary library;
  library.ReloadLibrary();
  ASSERT_TRUE(library.ImportProject(plain));
  // The import is called once with a path and once with a string. In both cases the entry takes
  // its name from the file name without .vxg.
  ASSERT_TRUE(library.ImportProject(signedProject.string()));
  const Entry entry = library.GetEntry("plainone");
  // The entry points at the project where it lies; importing copies no volume into a folder of the
  // library.
  EXPECT_EQ(entry.path, plain.string());
  EXPECT_EQ(entry.displayPath, "");
  EXPECT_EQ(entry.isSigned, Entry::NOT_SIGNED);
  EXPECT_EQ(entry.type, Entry::DENSE);
  EXPECT_TRUE(entry.local);
  EXPECT_EQ(library.GetEntry("signedone").isSigned, Entry::SIGNED);
  EXPECT_EQ(Show("Projects plainone signed"), "0");
  EXPECT_EQ(Show("Projects signedone signed"), "1");
  EXPECT_EQ(Show("Projects plainone path"), "\"" + plain.string() + "\"");
  // An import records no hash, so the member is left out of the index altogether.
  EXPECT_EQ(Show("Hashes"), "missing");

  // A second import replaces the entry of that name.
  Entry changed = entry;
  changed.notes = "mine";
  changed.displayPath = "F";
  library.PutEntry(changed);
  ASSERT_TRUE(library.ImportProject(plain));
  // The entry is replaced as a whole, not merged: the note is gone, and the folder F gives way to
  // the root again.
  EXPECT_EQ(library.GetEntry("plainone").notes, "");
  EXPECT_EQ(Show("Projects plainone displayPath"), "\"\"");

  // Something that is no project changes nothing.
  const fs::path text = Projects() / "notaproject.vxg";
  TestSupport::WriteFileBytes(text, "just text");
  const std::string before = ReadFileBytes(Index());
  const std::string identity = Identity();
  // A file that is no project and a path that does not exist are both answered with false, before
  // anything is saved.
  EXPECT_FALSE(library.ImportProject(text));
  EXPECT_FALSE(library.ImportProject(std::string("/does/not/exist.vxg")));
  EXPECT_FALSE(library.HasEntry("notaproject"));
  EXPECT_EQ(Identity(), identity);
  EXPECT_EQ(ReadFileBytes(Index()), before);
  EXPECT_EQ(ReadFileBytes(text), "just text");
}

// ---------------------------------------------------------------------------
// Mandatory projects.

TEST_F(VolumeLibraryIndexTest, MandatoryProjectsEnterSignedAtTheRootWithTheStoresFacts) {
  // The library looks for mandatory projects in this folder beside the index, so it has to be
  // filled before the load.
  const fs::path mandatory = Sibling("mandatory");
  fs::create_directories(mandatory);
  // Installations place signed projects there.
  for (const char* name : {"alpha", "beta"}) {
    // Only alpha is signed. Each project consists of a .vxg and a .vxm file, and both have to be
    // copied for the project to open.
    MakeProject(name, std::string(name) == "alpha");
    for (const char* extension : {".vxg", ".vxm"}) {
      fs::copy_file(ProjectPath(name) / (std::string(name) + extension), mandatory / (std::string(name) + extension));
    }
  }
  // An existing entry of one of the names is left as it was.
  WriteFixture("named beta /elsewhere/beta.vxg mine");

  std::string hash, creation, dataType;
  {
    // The expected facts are read through the project store itself and not through the library
    // under test. The block closes the project before the library loads.
    ProjectIO::Project project = ProjectIO::OpenProject(mandatory / "alpha.vxg");
    ASSERT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
    hash = project.GetProjectHash();
    creation = project.GetProjectCreationTime();
    dataType = ProjectIO::GetDataTypeAsString(project.GetDataType());
  }
  ASSERT_FALSE(hash.empty());
  // The store's hash is a fixed field padded with NUL bytes; the library
  // keeps its text, and a lookup by the padded field finds it too.
  const std::string hashText = hash.substr(0, hash.find('\0'));
  ASSERT_EQ(hashText.size(), 64u);

  VolumeLibrary library;
  library.ReloadLibrary();
  const Entry alpha = library.GetEntry("alpha");
  EXPECT_EQ(alpha.path, (mandatory / "alpha.vxg").string());
  EXPECT_TRUE(alpha.mandatory);
  EXPECT_EQ(alpha.isSigned, Entry::SIGNED);
  EXPECT_EQ(alpha.displayPath, "");
  EXPECT_TRUE(alpha.local);
  EXPECT_EQ(alpha.creationDate, creation);
  EXPECT_EQ(alpha.dataType, dataType);
  EXPECT_EQ(dataType, "16-Bit");
  EXPECT_EQ(library.GetHashByProject("alpha"), hashText);
  EXPECT_EQ(library.GetProjectByHash(hash).name, "alpha");
  EXPECT_EQ(library.GetProjectByHash(hashText).name, "alpha");
  const Entry beta = library.GetEntry("beta");
  // The name decides: beta.vxg lies in the mandatory folder too, but the entry that already has
  // this name keeps its path, its note and its ordinary state.
  EXPECT_FALSE(beta.mandatory);
  EXPECT_EQ(beta.path, "/elsewhere/beta.vxg");
  EXPECT_EQ(beta.notes, "mine");

  EXPECT_EQ(Form(), "ok");
  EXPECT_EQ(Show("Projects alpha mandatory"), "true");
  EXPECT_EQ(Show("Projects alpha signed"), "1");
  EXPECT_EQ(Show("Projects alpha creationDate"), "\"" + creation + "\"");
  const std::string hashes = Oracle("hashes " + Q(Index()));
  // In hex a leftover byte cannot hide. Padding kept in the file would put 00 between the text and
  // the name, and the search would fail.
  EXPECT_NE(hashes.find(ProjectFolderTesting::Hex(hashText) + " alpha"), std::string::npos) << hashes;

  // The hash survives the round trip through the file.
  VolumeLibrary again;
  again.ReloadLibrary();
  EXPECT_EQ(again.GetHashByProject("alpha"), hashText);
  EXPECT_EQ(again.GetProjectByHash(hash).name, "alpha");

  // Deleted, it comes back at once while its file is in the folder.
  library.DeleteEntry("alpha");
  EXPECT_TRUE(library.HasEntry("alpha"));
  EXPECT_TRUE(library.GetEntry("alpha").mandatory);
  EXPECT_EQ(Show("Projects alpha mandatory"), "true");
}

TEST_F(VolumeLibraryIndexTest, MandatoryFileThatIsNoProjectIsListedWithoutFacts) {
  fs::create_directories(Sibling("mandatory"));
  TestSupport::WriteFileBytes(Sibling("mandatory") / "junk.vxg", "not a volume");
  TestSupport::LogCapture log;
  VolumeLibrary library;
  library.ReloadLibrary();
  const Entry junk = library.GetEntry("junk");
  // The file name alone is enough for an entry. What would be read from the project stays empty,
  // and the load goes on with a single warning naming the file.
  EXPECT_TRUE(junk.mandatory);
  EXPECT_EQ(junk.creationDate, "");
  EXPECT_EQ(junk.dataType, "");
  EXPECT_EQ(log.Count("W: "), 1u) << log.Text();
  EXPECT_TRUE(log.Has((Sibling("mandatory") / "junk.vxg").string())) << log.Text();
  EXPECT_EQ(Form(), "ok");
}

// ---------------------------------------------------------------------------
// Citations of older indexes move into their projects.

TEST_F(VolumeLibraryIndexTest, CitationsMoveIntoTheProjectsMetadata) {
  const fs::path one = MakeProject("one");
  const fs::path two = MakeProject("two");
  const fs::path none = Projects() / "gone" / "gone.vxg";
  // The three entries c1, c2 and c3 point at one project each; the third project does not exist.
  WriteFixture("citations " + Q(one) + " " + Q(two) + " " + Q(none));
  TestSupport::LogCapture log;
  {
    // The library is gone before the projects are read below, so what is found there has reached
    // the disk.
    VolumeLibrary library;
    library.ReloadLibrary();
    EXPECT_EQ(Names(library), (std::vector<std::string>{"c1", "c2", "c3"}));
  }
  EXPECT_EQ(Show("Projects c1 citation"), "missing");
  EXPECT_EQ(Show("Projects c2 citation"), "missing");
  // A project that cannot take its citation keeps it in the index, with a
  // warning naming it, for the next load to try again.
  EXPECT_EQ(Show("Projects c3 citation"), "\"Nowhere\"");
  EXPECT_TRUE(log.Has("c3")) << log.Text();
  EXPECT_TRUE(log.Has(none.string())) << log.Text();
  EXPECT_EQ(Form(), "ok");

  EXPECT_EQ(Oracle("citation " + Q(Archive("one")) + " " + ShellQuote("Cite \xC3\x84 one")), "ok");
  EXPECT_EQ(Oracle("citation " + Q(Archive("two")) + " Second"), "ok");
  ProjectIO::Project project = ProjectIO::OpenProject(one);
  ASSERT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
  // The citation is checked twice, by Python in the archive and here through the project store,
  // since the store has to find it under the key its readers use.
  EXPECT_EQ(project.GetDBAccessor().GetValue<std::string>("citation", "none"), "Cite \xC3\x84 one");
}

// ---------------------------------------------------------------------------
// Callbacks.

TEST_F(VolumeLibraryIndexTest, RemoteProjectOpenedReachesTheHostsCallback) {
  VolumeLibrary library;
  library.TriggerRemoteProjectOpenedCallback("before");  // none set: nothing
  TestSupport::RecordingCallback callback;
  library.SetRemoteProjectOpenedCallback(&callback);
  library.TriggerRemoteProjectOpenedCallback("Gehirn \xC3\x84 \xE8\x84\x91");
  EXPECT_EQ(callback.calls, std::vector<std::string>{"string Gehirn \xC3\x84 \xE8\x84\x91"});
  // The library holds a plain pointer to a local object that is destroyed before the library is.
  // Clearing it ends the calls, and the count below stays at 1.
  library.SetRemoteProjectOpenedCallback(nullptr);
  library.TriggerRemoteProjectOpenedCallback("after");
  EXPECT_EQ(callback.calls.size(), 1u);
}

// ---------------------------------------------------------------------------
// Folders, read back from the saved index, over both lists.

struct FolderCase {
  const char* name;
  // The flag chooses the list the operation works on: false for Folders, true for SyncedFolders.
  std::function<void(VolumeLibrary&, bool)> run;
  std::vector<std::string> list;  // the chosen list afterwards
  // Entry name to display path afterwards; "gone" for a removed one. The
  // mandatory entry of A\B differs by list: {folders, synced}.
  std::vector<std::pair<std::string, std::string>> entries;
  std::pair<std::string, std::string> mandatoryInAB;
  // The same pair for the mandatory entry that has no folder; in most cases it stays at the root
  // in both lists.
  std::pair<std::string, std::string> mandatoryAtRoot = {"", ""};
  // Whether the operation has to write the index. A refused or needless change must leave the file
  // alone.
  bool saves = true;
};

// Spells a list the way Python's json module prints it, with a comma and a space between items.
// Only backslashes are escaped, which is enough for the folder names used here: A and A\B give
// ["A", "A\\B"], and no items give [].
std::string JsonList(const std::vector<std::string>& items) {
  std::string text = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::string escaped;
    for (char c : items[i]) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    text += (i ? ", \"" : "\"") + escaped + "\"";
  }
  return text + "]";
}

// Takes the brackets off a list of one: ["A"] has 5 characters, and the 3 from the second on are
// "A" with its quotes.
std::string JsonText(const std::string& text) { return JsonList({text}).substr(1, JsonList({text}).size() - 2); }

TEST_F(VolumeLibraryIndexTest, FolderEdgeCasesOnBothLists) {
  // AB begins with the same letter as A but is no subfolder of it, so a prefix compared without
  // the separator would be caught. Z\C is listed without its parent Z, and K is there for a rename
  // to collide with.
  const std::vector<std::string> fixtureList = {"A", "A\\B", "AB", "K", "Z\\C"};
  const std::vector<std::pair<std::string, std::string>> untouched = {
      {"inA", "A"}, {"inAB_", "A\\B"}, {"inAB", "AB"}, {"inZ", "Z"}, {"inZC", "Z\\C"}, {"root", ""}};
  // Deleting or renaming a folder takes its subfolders along: A to M also turns A\B into M\B.
  // Adding the listed A again drops A and A\B from the list and appends A, with the entries left
  // where they are. Deleting contents spares a mandatory entry on the folder list, where it moves
  // to the root, while on the synced list it is removed like the others.
  const std::vector<FolderCase> cases = {
      {"delete A with its contents",
       [](VolumeLibrary& l, bool synced) { l.DeleteFolder("A", true, synced); },
       {"AB", "K", "Z\\C"},
       {{"inA", "gone"}, {"inAB_", "gone"}, {"inAB", "AB"}, {"inZ", "Z"}, {"root", ""}},
       {"", "gone"}},
      {"delete A without its contents",
       [](VolumeLibrary& l, bool synced) { l.DeleteFolder("A", false, synced); },
       {"AB", "K", "Z\\C"},
       untouched,
       {"A\\B", "A\\B"}},
      {"add a listed folder",
       [](VolumeLibrary& l, bool synced) { l.AddFolder("A", synced); },
       {"AB", "K", "Z\\C", "A"},
       untouched,
       {"A\\B", "A\\B"}},
      {"rename A to M",
       [](VolumeLibrary& l, bool synced) { l.UpdateFolder("A", "M", synced); },
       {"M", "M\\B", "AB", "K", "Z\\C"},
       {{"inA", "M"}, {"inAB_", "M\\B"}, {"inAB", "AB"}, {"inZ", "Z"}, {"root", ""}},
       {"M\\B", "M\\B"}},
      {"rename A to a listed K",
       [](VolumeLibrary& l, bool synced) { l.UpdateFolder("A", "K", synced); },
       fixtureList,
       untouched,
       {"A\\B", "A\\B"},
       {"", ""},
       false},
      {"delete the root with its contents",
       [](VolumeLibrary& l, bool synced) { l.DeleteFolder("", true, synced); },
       fixtureList,
       {{"inA", "A"}, {"inAB_", "A\\B"}, {"inAB", "AB"}, {"root", "gone"}},
       {"A\\B", "A\\B"},
       {"", "gone"}},
      {"rename an unlisted folder",
       [](VolumeLibrary& l, bool synced) { l.UpdateFolder("Z", "Y", synced); },
       {"A", "A\\B", "AB", "K", "Y\\C"},
       {{"inA", "A"}, {"inZ", "Y"}, {"inZC", "Y\\C"}, {"root", ""}},
       {"A\\B", "A\\B"}},
      {"an entry for a new folder lists the folder",
       [](VolumeLibrary& l, bool synced) {
         const Entry made = l.CreateEntryFromPath("/n.vxg", "new", "Q", synced);
         EXPECT_EQ(made.path, "/n.vxg");
         EXPECT_EQ(made.displayPath, "Q");
         // The call lists the folder and returns a filled entry but does not add it to the
         // library; the caller still has to put it.
         EXPECT_FALSE(l.HasEntry("new"));
       },
       {"A", "A\\B", "AB", "K", "Z\\C", "Q"},
       untouched,
       {"A\\B", "A\\B"}},
      {"an entry for a listed folder changes nothing",
       [](VolumeLibrary& l, bool synced) { l.CreateEntryFromPath("/n.vxg", "new", "AB", synced); },
       fixtureList,
       untouched,
       {"A\\B", "A\\B"},
       {"", ""},
       false},
  };
  for (const bool synced : {false, true}) {
    for (const FolderCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (synced ? " (synced list)" : " (folder list)"));
      ClearLibraryFiles();
      // The argument says which list gets the five folders. The other one gets A and Other.
      WriteFixture(std::string("folders ") + (synced ? "1" : "0"));
      VolumeLibrary library;
      library.ReloadLibrary();
      ASSERT_EQ(library.GetFolders(synced), fixtureList);
      // Taken after the load, because loading may itself write the index and that must not count
      // as the operation's save.
      const std::string identity = Identity();
      c.run(library, synced);
      EXPECT_EQ(Identity() != identity, c.saves);
      const char* chosen = synced ? "SyncedFolders" : "Folders";
      const char* other = synced ? "Folders" : "SyncedFolders";
      EXPECT_EQ(library.GetFolders(synced), c.list);
      EXPECT_EQ(Show(chosen), JsonList(c.list));
      // The other list has an A of its own, so an operation that touched both lists or picked the
      // wrong one would change it and fail here.
      EXPECT_EQ(Show(other), "[\"A\", \"Other\"]");
      EXPECT_EQ(library.GetFolders(!synced), (std::vector<std::string>{"A", "Other"}));
      // Checks one entry in memory and in the file, so a change that was made but not saved, or
      // saved but not made, fails.
      auto expectShown = [&](const std::string& name, const std::string& shown) {
        SCOPED_TRACE(name);
        if (shown == "gone") {
          EXPECT_FALSE(library.HasEntry(name));
          EXPECT_EQ(Show("Projects " + name), "missing");
        } else {
          EXPECT_EQ(library.GetEntry(name).displayPath, shown);
          EXPECT_EQ(Show("Projects " + name + " displayPath"), JsonText(shown));
        }
      };
      for (const auto& [name, shown] : c.entries) expectShown(name, shown);
      // The mandatory entries are kept out of the table's entry list because their outcome depends
      // on the list being worked on.
      expectShown("mand", synced ? c.mandatoryInAB.second : c.mandatoryInAB.first);
      expectShown("rootMand", synced ? c.mandatoryAtRoot.second : c.mandatoryAtRoot.first);
      EXPECT_EQ(Form(), "ok");
    }
  }
}

TEST_F(VolumeLibraryIndexTest, FolderChangesWithoutSaveWaitForTheNextSave) {
  VolumeLibrary library;
  library.ReloadLibrary();
  // The last argument of these calls turns the save off; the one before it chooses the list.
  library.AddFolder("A", false, false);
  library.AddFolder("B", true, false);
  EXPECT_EQ(Show("Folders"), "[]");
  // A is removed while its addition is still unsaved, so it must not turn up in the file later.
  library.DeleteFolder("A", true, false, false);
  library.AddFolder("C", false, false);
  EXPECT_EQ(Show("Folders"), "[]");
  EXPECT_TRUE(library.SaveLibrary());
  // One save writes all that was pending: C on the folder list and B on the synced one, with the
  // added and deleted A leaving no trace.
  EXPECT_EQ(Show("Folders"), "[\"C\"]");
  EXPECT_EQ(Show("SyncedFolders"), "[\"B\"]");
}

// ---------------------------------------------------------------------------
// Saving that cannot replace the file.

TEST_F(VolumeLibraryIndexTest, ASaveThatCannotReplaceTheIndexLeavesItWholeAndTheNextSaveWritesIt) {
  WriteFixture("good");
  VolumeLibrary library;
  library.ReloadLibrary();
  const std::string before = ReadFileBytes(Index());
  const fs::path obstacle = fs::path(Index().string() + ".tmp");
  // A save writes to this path before it replaces the index. A directory there cannot be opened as
  // a file, and as it is not empty, it cannot be cleared away by a simple remove either.
  fs::create_directories(obstacle / "inside");

  TestSupport::LogCapture log;
  PutLibraryEntry(library, "new", "", "", true);
  EXPECT_EQ(ReadFileBytes(Index()), before);
  EXPECT_EQ(log.Count("E: "), 1u) << log.Text();
  EXPECT_TRUE(log.Has(Index().string())) << log.Text();
  EXPECT_TRUE(log.Has("directory")) << log.Text();
  // The failed save loses nothing in memory; the entry waits there for the save that succeeds
  // further down.
  EXPECT_TRUE(library.HasEntry("new"));
  EXPECT_TRUE(fs::is_directory(obstacle / "inside"));
  EXPECT_FALSE(library.SaveLibrary());

  fs::remove_all(obstacle);
  EXPECT_TRUE(library.SaveLibrary());
  EXPECT_EQ(Show("Projects new name"), "\"new\"");
  EXPECT_EQ(Show("Projects Kept notes"), "\"repaired\"");
  // A completed save leaves neither its temporary file nor a backup next to the index.
  EXPECT_FALSE(fs::exists(obstacle));
  EXPECT_FALSE(fs::exists(Index().string() + ".bak"));
  EXPECT_EQ(Form(), "ok");
}

// ---------------------------------------------------------------------------
// Damaged indexes.

// The log line that begins with `start`, without its line break.
std::string LineAfter(const std::string& text, const std::string& start) {
  const std::size_t begin = text.find(start);
  // A missing line gives an empty text, so the callers' ends_with checks fail with the log
  // printed. For "W: x\nE: y" and the start "W: " the result is "W: x".
  if (begin == std::string::npos) return std::string();
  const std::size_t end = text.find('\n', begin);
  return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

struct DamagedCase {
  const char* name;
  const char* fixture;     // the oracle's damaged case; empty for the oversized file
  const char* reason;      // a part of the warning that names the reason
};

// Each case goes through the same stages: a failed load that keeps a copy, changes that are all
// refused, a second failed load, and a repaired index that works again. The one library object
// lives through all of them, so whatever it remembers of the failure has to end with the good
// load.
TEST_F(VolumeLibraryIndexTest, DamagedIndexesAreKeptAndNeverSavedOver) {
  const fs::path project = MakeProject("importable");
  const std::vector<DamagedCase> cases = {
      {"cut JSON", "cut", "Line"},
      {"binary garbage", "garbage", "Line"},
      {"a root array", "rootarray", "object"},
      {"Projects an array", "projectsarray", "Projects"},
      {"grade text", "gradex", "grade"},
      {"grade out of range", "gradehuge", "grade"},
      {"signed text", "signedyes", "signed"},
      {"Folders an object", "foldersobject", "Folders"},
      {"200,000 nested arrays", "nested", ""},
      {"a 300 MiB file", "", "314572800"},
  };
  // The copy's name is the index's name with a time added, such as .damaged-2024-05-06_07-08-09.
  // The whole name has to match, so a further suffix would fail.
  const std::regex copyName(std::string(k_indexName) + "\\.damaged-\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}");
  for (const DamagedCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClearLibraryFiles();
    const bool oversized = std::string(c.fixture).empty();
    if (oversized) {
      TestSupport::WriteFileBytes(Index(), "{");
      // 300 << 20 is 314572800, the size the warning has to give as its reason. Growing the file
      // by a resize avoids writing that many bytes.
      fs::resize_file(Index(), 300ull << 20);
    } else {
      WriteFixture(std::string("damaged ") + c.fixture);
    }
    // The large file is not read into memory; for it the identity alone shows that nothing was
    // written.
    const std::string original = oversized ? std::string() : ReadFileBytes(Index());
    const std::string identity = Identity();
    auto unchanged = [&] {
      EXPECT_EQ(Identity(), identity);
      if (!oversized) {
        EXPECT_EQ(ReadFileBytes(Index()), original);
      }
    };

    TestSupport::LogCapture log;
    VolumeLibrary library;
    library.ReloadLibrary();
    // Nothing that was readable before the damage may be taken over: after a failed load the
    // entries and both lists are empty.
    EXPECT_TRUE(library.GetLibraryEntries().empty());
    EXPECT_TRUE(library.GetFolders().empty());
    EXPECT_TRUE(library.GetFolders(true).empty());
    unchanged();
    EXPECT_EQ(log.Count("W: "), 1u) << log.Text();
    EXPECT_EQ(log.Count("Failed to parse volume library"), 1u) << log.Text();
    EXPECT_TRUE(log.Has(Index().string())) << log.Text();
    EXPECT_TRUE(log.Has(c.reason)) << log.Text();
    // The reader's multi-line report is folded: the warning is one line.
    EXPECT_TRUE(LineAfter(log.Text(), "W: ").ends_with("until it loads")) << log.Text();
    const std::vector<fs::path> copies = DamagedCopies();
    // The checks below use the first copy, so the test must stop here if there is none.
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(std::regex_match(copies[0].filename().string(), copyName)) << copies[0];
    EXPECT_TRUE(log.Has(copies[0].string())) << log.Text();
    EXPECT_EQ(Oracle("same " + Q(copies[0]) + " " + Q(Index())), "ok");

    // Every change is refused, one error line each, the file untouched.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"PutEntry", [&] { PutLibraryEntry(library, "lost", "/lost.vxg", "", true); }},
        {"ImportProject", [&] { EXPECT_TRUE(library.ImportProject(project)); }},
        {"AddFolder", [&] { library.AddFolder("F"); }},
        {"DeleteFolder", [&] { library.DeleteFolder("F"); }},
        {"UpdateFolder", [&] { library.UpdateFolder("G", "H"); }},
        {"CreateEntryFromPath", [&] { library.CreateEntryFromPath("/x.vxg", "x", "NewFolder"); }},
        {"SaveLibrary", [&] { EXPECT_FALSE(library.SaveLibrary()); }},
    };
    // ImportProject still returns true here, so its refusal shows in the error line alone, whereas
    // SaveLibrary also returns false.
    for (const auto& [what, change] : changes) {
      SCOPED_TRACE(what);
      // Cleared before each change, so that the count of one belongs to this change and not to an
      // earlier one.
      log.Clear();
      change();
      EXPECT_EQ(log.Count("E: "), 1u) << log.Text();
      EXPECT_TRUE(log.Has(Index().string())) << log.Text();
      EXPECT_TRUE(LineAfter(log.Text(), "E: ").ends_with("until it loads again")) << log.Text();
      unchanged();
    }

    // A second failed load of the same bytes makes no second copy.
    log.Clear();
    // The failure is reported again, but the number of copies stays the same; otherwise each start
    // with a damaged index would add another one.
    library.ReloadLibrary();
    EXPECT_EQ(log.Count("Failed to parse volume library"), 1u) << log.Text();
    EXPECT_EQ(DamagedCopies().size(), copies.size());
    unchanged();

    // Repaired by hand, it loads and saves again.
    fs::remove(Index());
    WriteFixture("good");
    library.ReloadLibrary();
    // Kept is the only entry: the ones put and imported while saving was refused are dropped by
    // this load and do not slip into the repaired index.
    EXPECT_EQ(Names(library), std::vector<std::string>{"Kept"});
    PutLibraryEntry(library, "after", "", "", true);
    EXPECT_EQ(Show("Projects after name"), "\"after\"");
    EXPECT_EQ(Show("Projects Kept notes"), "\"repaired\"");
    EXPECT_EQ(Form(), "ok");
  }
}

// ---------------------------------------------------------------------------
// Two instances of the library on one index.

TEST_F(VolumeLibraryIndexTest, AnotherInstancesImportSurvivesTheFirstInstancesNextSave) {
  const fs::path project = MakeProject("imported");
  VolumeLibrary core;
  core.ReloadLibrary();
  // This entry and its hash exist only in the first instance's memory when the second one loads
  // and saves.
  PutLibraryEntry(core, "deferred", "", "hd");
  {
    VolumeLibrary importer;
    importer.ReloadLibrary();
    // The importer saves without knowing of the deferred entry, and the first instance does not
    // know of the import.
    ASSERT_TRUE(importer.ImportProject(project));
  }
  EXPECT_EQ(Show("Projects imported name"), "\"imported\"");
  // This save has to bring both sides together: the import found in the file, the entry deferred
  // earlier and the new one. Writing just the first instance's memory would drop the import.
  PutLibraryEntry(core, "opened", "", "", true);
  EXPECT_EQ(Show("Projects imported path"), "\"" + project.string() + "\"");
  EXPECT_EQ(Show("Projects opened name"), "\"opened\"");
  EXPECT_EQ(Show("Projects deferred name"), "\"deferred\"");
  EXPECT_EQ(Show("Hashes hd"), "\"deferred\"");
  // The import has entered the first instance's memory too, without a call to ReloadLibrary.
  EXPECT_TRUE(core.HasEntry("imported"));
  EXPECT_EQ(Form(), "ok");
}

TEST_F(VolumeLibraryIndexTest, AnImportInAnotherProcessSurvivesTheFirstInstancesNextSave) {
  const fs::path project = MakeProject("imported");
  VolumeLibrary core;
  core.ReloadLibrary();
  // Saved at once, so the child finds Mine in the index and adds its own folder after it.
  core.AddFolder("Mine");
  const ForkRun child = RunForked(
      [&] {
        VolumeLibrary importer;
        importer.ReloadLibrary();
        // A failed expectation in a forked child would be recorded in the child's memory and lost,
        // so the outcome travels back as the exit code.
        if (!importer.ImportProject(project)) return 3;
        importer.AddFolder("Theirs");
        return 0;
      },
      60);
  ASSERT_TRUE(child.exited && child.code == 0) << child.Describe();
  EXPECT_EQ(Show("Folders"), "[\"Mine\", \"Theirs\"]");
  PutLibraryEntry(core, "opened", "", "", true);
  // The first instance deletes its own folder after the child has saved. Theirs must stay and Mine
  // must not come back from the file.
  core.DeleteFolder("Mine", false);
  EXPECT_EQ(Show("Projects imported signed"), "0");
  EXPECT_EQ(Show("Projects opened name"), "\"opened\"");
  EXPECT_EQ(Show("Folders"), "[\"Theirs\"]");
  // Both entries are in the first instance's memory as well, the child's import among them.
  EXPECT_EQ(Names(core), (std::vector<std::string>{"imported", "opened"}));
}

}  // namespace
