// The presentation library on disk: presentations of every format version
// written, enciphered and read back by Python (scripts/presentation_oracle.py
// over tests/narration/scripts/presentation_file.py and the independent
// keystream), the index read with the json module, cached thumbnails
// decoded by PIL, packages made with zipfile; the folder and file
// operations, refusals that must change nothing, damaged indexes that must
// survive every later change, the exact texts of every report, and lying or
// damaged input. No line of any test's log may hold the key.
#include <chrono>
#include <ctime>
#include <functional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "datalibraries/volumelibrary.h"
#include "statesync/statebuffer.h"
#include "presentationlibraryfixture.h"
#include "projectfileio/projectfolderfixture.h"
#include "support/volumelibrarysupport.h"

namespace {

using namespace PresentationLibraryTesting;
using Format = PresentationFile::SupplementaryFileFormat;

// Keeps list order and repeats, so two entries of one name give two texts. The repeated creation
// test relies on this when it expects Cells.vxp twice.
std::vector<std::string> Names(const PresentationLibrary& library) {
  std::vector<std::string> names;
  for (const auto& entry : library.GetEntries()) names.push_back(entry.fileName);
  return names;
}

// "name@parent" per entry, in order.
std::vector<std::string> Places(const PresentationLibrary& library) {
  // An entry at the top level has an empty parentPath and so ends in a bare "@": "top.vxp@" beside
  // "x.vxp@Bio/Cells". The same form is used for the starting places of the operation cases, which
  // split it at the "@" again.
  std::vector<std::string> places;
  for (const auto& entry : library.GetEntries()) places.push_back(entry.fileName + "@" + entry.parentPath.string());
  return places;
}

// The texts come in the library's own order with repeats kept, because the tests compare them with
// the order in which the saved index lists its folders.
std::vector<std::string> FolderTexts(const PresentationLibrary& library) {
  std::vector<std::string> texts;
  for (const VF::Path& folder : library.GetFolders()) texts.push_back(folder.string());
  return texts;
}

// The file name that UpdatePresentationFile finds from the title Python
// writes.
std::string TitledName(int version) { return "Cells & \xc3\xa9tudes " + std::to_string(version) + ".vxp"; }

// Puts a backslash before each character that means something to an ECMAScript regex; in the
// replacement text "$&" stands for the matched character. "p.vxp" becomes "p\.vxp". Without it a
// dot in an expected message would match any character, brackets would form groups, and the
// backslash inside a trailer such as "File:datalibraries\libraryfile" would be read as an escape.
std::string RegexEscaped(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

// The log holds exactly `message` at level prefix `level` ("E: "), followed
// by the error trailer when `trailer`.
::testing::AssertionResult LoggedExactly(const std::string& log, const std::string& level, const std::string& message,
                                         bool trailer = true) {
  // The line number in the trailer is matched as digits, so moving code in the library does not
  // break the tests. With `trailer` false, the message and its line break must be the whole log:
  // "I: Encrypted the presentation p.vxp.\n" passes, and the same text with a trailer after it
  // fails.
  const std::string pattern = RegexEscaped(level + message) + "\n" +
                              (trailer ? RegexEscaped(k_trailerSource) + "[0-9]+\n" : std::string());
  // regex_match has to consume the entire log, unlike regex_search, so a second report before or
  // after the expected one is a failure as well.
  if (std::regex_match(log, std::regex(pattern))) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the log is [" << log << "], expected [" << level << message << "]"
                                       << (trailer ? " and its trailer" : "");
}

// The log holds one line that starts with `start` and has the trailer of
// `source`.
::testing::AssertionResult LoggedOneStarting(const std::string& log, const std::string& start,
                                             const std::string& source = k_trailerSource) {
  // "[^\n]*" takes the open end of the message, usually the reason, but cannot cross a line break.
  // Together with regex_match this allows one report and its trailer and nothing more. `source` is
  // a parameter because the damaged-index warning carries the trailer of another source file.
  const std::string pattern = RegexEscaped(start) + "[^\n]*\n" + RegexEscaped(source) + "[0-9]+\n";
  if (std::regex_match(log, std::regex(pattern))) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the log is [" << log << "], expected one line starting [" << start << "]";
}

// ---------------------------------------------------------------------------
// The index and the first start.

TEST_F(PresentationLibraryTest, TheFirstStartListsTheTopLevelWithThumbnailsPILDecodesUpright) {
  // No index is put here, so ReloadLibrary has to build one from the files it finds in the library
  // folder.
  Write(Folder() / "a.vxp", 5);
  Write(Folder() / "b.vxp", 3);
  // No preview: listed without a thumbnail. A sub-folder holds no
  // presentations of the top level.
  Write(Folder() / "n.vxp", 1);
  Write(Folder() / "Sub" / "c.vxp", 5);
  PresentationLibrary library;
  library.ReloadLibrary();
  EXPECT_EQ(LogText(), "");
  const std::string index = IndexText();
  EXPECT_EQ(Field(index, "version"), "2.0");
  // A rebuilt index has no Folders key at all, which the oracle prints as "absent". After a save
  // by the library the key exists with an empty list, and the oracle prints "-" instead.
  EXPECT_EQ(Field(index, "folders"), "absent");
  // The expected places are gathered in the order of the index, because a directory listing has no
  // fixed order. The set of names is checked separately on a sorted copy, and the library's own
  // list is then compared with the unsorted one.
  std::vector<std::string> expected;
  for (const std::string& line : TestSupport::NonEmptyLines(index)) {
    if (line.rfind("entry ", 0) != 0) continue;
    // "entry " is six characters long, so the name starts at 6 and runs to the next space. In
    // "entry a.vxp absent png 2x2 RGBA" that space is at 11, and 11 - 6 = 5 characters give
    // "a.vxp".
    const std::string name = line.substr(6, line.find(' ', 6) - 6);
    expected.push_back(name + "@");
    if (name == "n.vxp") {
      // The words after the name are the parent path and the thumbnail. Both keys are missing for
      // a presentation without a preview, which differs from "- empty", the form of an entry that
      // the library has saved with empty texts.
      EXPECT_EQ(line, "entry n.vxp absent absent");
    } else {
      EXPECT_EQ(line, "entry " + name + " absent png 2x2 RGBA");
      EXPECT_EQ(Oracle("thumbnail " + Q(Index()) + " " + name + " " + Q(Folder() / name)), "ok") << name;
    }
  }
  std::vector<std::string> sorted = expected;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (Strings{"a.vxp@", "b.vxp@", "n.vxp@"}));
  // Loaded in the index's order, at the top level, with no folders.
  EXPECT_EQ(Places(library), expected);
  EXPECT_TRUE(library.GetFolders().empty());
  EXPECT_FALSE(library.HasFile("c.vxp"));
  // Any of the three files may come first, so the expectation follows the order found: the first
  // entry lacks a thumbnail exactly when it is n.vxp.
  EXPECT_EQ(library.GetEntries()[0].thumbnailString.empty(), expected[0] == "n.vxp@");
}

// Compares the index byte for byte at three stages: rebuilt from an empty folder, saved with
// nothing in it, and saved with folders and one moved entry. A change of indentation, key order or
// the spacing inside brackets fails here even though the JSON would still mean the same.
TEST_F(PresentationLibraryTest, TheIndexIsWrittenInTheStyledForm) {
  PresentationLibrary library;
  library.ReloadLibrary();
  // Nothing to list: the rebuilt index.
  EXPECT_EQ(ReadFileBytes(Index()), "{\n   \"Presentations\" : null,\n   \"Version\" : \"2.0\"\n}\n");
  EXPECT_TRUE(library.GetEntries().empty());
  // An explicit save turns the null of the rebuilt index into an empty list and adds the Folders
  // key, so the two empty forms are not the same bytes.
  library.SaveLibrary();
  EXPECT_EQ(ReadFileBytes(Index()), "{\n   \"Folders\" : [],\n   \"Presentations\" : [],\n   \"Version\" : \"2.0\"\n}\n");
  library.CreateFolder("Bio");
  library.CreateFolder("Bio/Cells");
  // The file name is the title with ".vxp" added and the new entry starts at the top level, which
  // is why a move to Bio/Cells follows. Both folders were created by calls of their own, since
  // creating a nested folder does not list its parent.
  library.CreatePresentationFile("Talk", "Ada", "About", 3, {}, {}, {}, {}, {});
  library.ChangeFileLocation("Talk.vxp", "Bio/Cells");
  EXPECT_EQ(ReadFileBytes(Index()),
            "{\n   \"Folders\" : [ \"Bio\", \"Bio/Cells\" ],\n   \"Presentations\" : [\n      {\n"
            "         \"FileName\" : \"Talk.vxp\",\n         \"ParentPath\" : \"Bio/Cells\",\n"
            "         \"Thumbnail\" : \"\"\n      }\n   ],\n   \"Version\" : \"2.0\"\n}\n");
  EXPECT_EQ(Form(), "ok");
  // No file of the index's name with ".tmp" added may remain once the saves are done.
  EXPECT_FALSE(fs::exists(Index().string() + ".tmp"));
  EXPECT_EQ(LogText(), "");
}

// One index text and what must hold after it has loaded. `check` also gets the fixture, so that a
// case can save and then look at the index on disk. The loop inspects the log after `check`, which
// makes both the load and anything `check` does answerable for a stray report.
struct LoadCase {
  const char* name;
  const char* index;
  std::function<void(PresentationLibraryTest&, PresentationLibrary&)> check;
};

// Indexes that are unusual but valid, so each must load without a report and without a damaged
// copy beside it. DamagedIndexesAreKeptAndNeverSavedOver holds the counterpart; a text moved from
// one table to the other would change what the library promises for it.
TEST_F(PresentationLibraryTest, LoadEdgeCases) {
  const std::vector<LoadCase> cases = {
      {"a 1.0 index ignores ParentPath and Folders",
       R"({"Version": "1.0", "Folders": ["Bio", "../x"], "Presentations": [
           {"FileName": "a.vxp", "ParentPath": "Bio", "Thumbnail": ""},
           {"FileName": "b.vxp", "ParentPath": "../x"}]})",
       [](PresentationLibraryTest&, PresentationLibrary& library) {
         // "../x" as a folder or ParentPath makes a 2.0 index count as damaged, yet here it does
         // no harm: at version 1.0 both keys are left unread and the two entries land at the top
         // level.
         EXPECT_EQ(Places(library), (Strings{"a.vxp@", "b.vxp@"}));
         EXPECT_TRUE(library.GetFolders().empty());
         EXPECT_EQ(library.GetPathFromFilename("a.vxp").string(), "presentation/a.vxp");
       }},
      {"anything up to 1.0 has no folders",
       R"({"Version": "0.5", "Folders": ["Bio"], "Presentations": [{"FileName": "a.vxp", "ParentPath": "Bio"}]})",
       [](PresentationLibraryTest&, PresentationLibrary& library) {
         // The version is compared as a number, so 0.5 falls under the same rule as 1.0 and "Bio"
         // is dropped from the entry and from the folder list.
         EXPECT_EQ(Places(library), Strings{"a.vxp@"});
         EXPECT_TRUE(library.GetFolders().empty());
       }},
      {"an object without Thumbnail is saved back with an empty one",
       R"({"Version": "2.0", "Folders": [], "Presentations": [{"FileName": "a.vxp", "ParentPath": ""}]})",
       [](PresentationLibraryTest& t, PresentationLibrary& library) {
         // An assertion rather than an expectation, because the next line takes element 0 and must
         // not run on an empty list.
         ASSERT_EQ(library.GetEntries().size(), 1u);
         EXPECT_EQ(library.GetEntries()[0].thumbnailString, "");
         // The saved entry reads "- empty": the parent is an empty text and the missing Thumbnail
         // has become an empty one.
         library.SaveLibrary();
         EXPECT_EQ(t.IndexText(), "version 2.0\nfolders -\nentry a.vxp - empty");
         EXPECT_EQ(t.Form(), "ok");
       }},
      {"Presentations null and no Folders", R"({"Version": "2.0", "Presentations": null})",
       [](PresentationLibraryTest&, PresentationLibrary& library) {
         EXPECT_TRUE(library.GetEntries().empty());
         EXPECT_TRUE(library.GetFolders().empty());
         // The top level is a folder even when none is listed.
         EXPECT_TRUE(library.HasFolder(""));
         EXPECT_FALSE(library.HasFolder("Bio"));
       }},
      {"paths copied from Windows are split at their backslashes",
       R"({"Version": "2.0", "Folders": ["Bio", "Bio\\Cells"],
           "Presentations": [{"FileName": "x.vxp", "ParentPath": "Bio\\Cells"}]})",
       [](PresentationLibraryTest&, PresentationLibrary& library) {
         // The JSON text "Bio\\Cells" holds one backslash. On Linux that is an ordinary character
         // of a file name, so without the split the folder would be one level with a backslash in
         // its name and "Bio/Cells" would not be found.
         EXPECT_EQ(FolderTexts(library), (Strings{"Bio", "Bio/Cells"}));
         EXPECT_TRUE(library.HasFolder("Bio/Cells"));
         EXPECT_EQ(library.GetPathFromFilename("x.vxp").string(), "presentation/Bio/Cells/x.vxp");
       }},
      {"lookups take the first entry of a name, byte for byte",
       R"({"Version": "2.0", "Folders": ["Bio", "Life"], "Presentations": [
           {"FileName": "Cells.vxp", "ParentPath": "Bio"}, {"FileName": "Cells.vxp", "ParentPath": "Life"}]})",
       [](PresentationLibraryTest&, PresentationLibrary& library) {
         // Both entries have the same name, and the answer is the folder of the first one listed.
         // The lines after it pin that case and extension count: "cells.vxp" and "Cells" give an
         // empty path.
         EXPECT_EQ(library.GetPathFromFilename("Cells.vxp").string(), "presentation/Bio/Cells.vxp");
         EXPECT_TRUE(library.GetPathFromFilename("cells.vxp").empty());
         EXPECT_TRUE(library.GetPathFromFilename("Cells").empty());
         EXPECT_TRUE(library.HasFile("Cells.vxp"));
         EXPECT_FALSE(library.HasFile("CELLS.vxp"));
       }},
  };
  // Each case gets an empty home, an empty log and a library of its own, so an index or damaged
  // copy left by one case cannot satisfy or spoil the next.
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClearHome();
    ClearLog();
    PutIndexText(c.index);
    PresentationLibrary library;
    library.ReloadLibrary();
    c.check(*this, library);
    EXPECT_EQ(LogText(), "");
    EXPECT_TRUE(DamagedCopies().empty());
  }
}

// ---------------------------------------------------------------------------
// Folders and files moved, renamed and removed, read back from the index
// and the disk.

struct OperationCase {
  const char* name;
  // Runs on a library that has just loaded the common starting index. It receives the fixture as
  // well, for cases that must change the disk behind the library's back or look at the log
  // halfway.
  std::function<void(PresentationLibraryTest&, PresentationLibrary&)> act;
  Strings folders;  // the saved index's folders
  Strings places;   // the saved index's "name@parent" in order
  Strings present;  // library paths that must be files or folders after it
  Strings absent;   // library paths that must be gone
};

// Every case starts from the same five files and four folders and states the complete result, not
// just the difference. "Biology" begins with the letters of "Bio" without lying inside it, so a
// comparison by text prefix instead of by path component would drag it along in the remove and
// rename cases.
TEST_F(PresentationLibraryTest, FolderAndFileOperationEdgeCases) {
  const Strings folders = {"Bio", "Bio/Cells", "Bio/Cells/Old", "Biology"};
  const Strings places = {"top.vxp@", "x.vxp@Bio/Cells", "y.vxp@Bio/Cells/Old", "z.vxp@Biology", "w.vxp@Bio"};
  const std::vector<OperationCase> cases = {
      {"CreateFolder twice lists it twice, its parents created unlisted",
       [](PresentationLibraryTest&, PresentationLibrary& library) {
         // "New" is made on disk as the parent of "New/Deep" but is not listed, and the second
         // call adds a second "New/Deep" to the list. The expected folders therefore end in the
         // same text twice.
         library.CreateFolder("New/Deep");
         library.CreateFolder("New/Deep");
       },
       {"Bio", "Bio/Cells", "Bio/Cells/Old", "Biology", "New/Deep", "New/Deep"}, places,
       {"presentation/New/Deep"}, {}},
      {"RemoveFolder Bio leaves Biology",
       [](PresentationLibraryTest&, PresentationLibrary& library) { library.RemoveFolder("Bio"); },
       {"Biology"}, {"top.vxp@", "z.vxp@Biology"}, {"presentation/Biology/z.vxp", "presentation/top.vxp"},
       {"presentation/Bio"}},
      {"RemoveFolder of an unlisted folder does nothing",
       [](PresentationLibraryTest&, PresentationLibrary& library) { library.RemoveFolder("Bi"); }, folders, places,
       {"presentation/Bio/w.vxp"}, {}},
      {"RenameFolder Bio to Life renames it on disk too",
       [](PresentationLibraryTest& t, PresentationLibrary& library) {
         // The second argument is a new name, not a path. The rename reaches everything below the
         // folder: "Bio/Cells/Old" becomes "Life/Cells/Old", and each entry's parent changes with
         // it while the order of the lists stays.
         library.RenameFolder("Bio", "Life");
         EXPECT_EQ(library.GetPathFromFilename("x.vxp").string(), "presentation/Life/Cells/x.vxp");
         // Still read where the index now says it is.
         EXPECT_EQ(library.GetPresentationFile("x.vxp").header.title, "Cells & \xc3\xa9tudes 5");
         EXPECT_EQ(t.LogText(), "");
       },
       {"Life", "Life/Cells", "Life/Cells/Old", "Biology"},
       {"top.vxp@", "x.vxp@Life/Cells", "y.vxp@Life/Cells/Old", "z.vxp@Biology", "w.vxp@Life"},
       {"presentation/Life/Cells/x.vxp", "presentation/Life/Cells/Old/y.vxp", "presentation/Biology/z.vxp"},
       {"presentation/Bio"}},
      {"RenameFolder of a folder that is only listed renames the index alone",
       [](PresentationLibraryTest& t, PresentationLibrary& library) {
         // Deletes the folder on disk first, so that it exists in the index alone. The rename must
         // then succeed in the index without creating either folder on disk, which the list of
         // absent paths checks.
         fs::remove_all(t.Abs("presentation/Biology"));
         library.RenameFolder("Biology", "Botany");
       },
       {"Bio", "Bio/Cells", "Bio/Cells/Old", "Botany"},
       {"top.vxp@", "x.vxp@Bio/Cells", "y.vxp@Bio/Cells/Old", "z.vxp@Botany", "w.vxp@Bio"}, {},
       {"presentation/Botany", "presentation/Biology"}},
      {"ChangeFolderLocation Bio/Cells to Archive lists, creates and moves the tree",
       [](PresentationLibraryTest&, PresentationLibrary& library) {
         // The second argument is the new parent, so Bio/Cells becomes Archive/Cells. The moved
         // folders keep their places in the list, and Archive, which was not listed before, is
         // appended at the end.
         library.ChangeFolderLocation("Bio/Cells", "Archive");
       },
       {"Bio", "Archive/Cells", "Archive/Cells/Old", "Biology", "Archive"},
       {"top.vxp@", "x.vxp@Archive/Cells", "y.vxp@Archive/Cells/Old", "z.vxp@Biology", "w.vxp@Bio"},
       {"presentation/Archive/Cells/x.vxp", "presentation/Archive/Cells/Old/y.vxp", "presentation/Bio/w.vxp"},
       {"presentation/Bio/Cells"}},
      {"ChangeFolderLocation to the top level",
       [](PresentationLibraryTest&, PresentationLibrary& library) { library.ChangeFolderLocation("Bio/Cells", ""); },
       {"Bio", "Cells", "Cells/Old", "Biology"},
       {"top.vxp@", "x.vxp@Cells", "y.vxp@Cells/Old", "z.vxp@Biology", "w.vxp@Bio"},
       {"presentation/Cells/Old/y.vxp"}, {"presentation/Bio/Cells"}},
      {"ChangeFileLocation into a new folder",
       [](PresentationLibraryTest&, PresentationLibrary& library) { library.ChangeFileLocation("top.vxp", "Talks"); },
       {"Bio", "Bio/Cells", "Bio/Cells/Old", "Biology", "Talks"},
       {"top.vxp@Talks", "x.vxp@Bio/Cells", "y.vxp@Bio/Cells/Old", "z.vxp@Biology", "w.vxp@Bio"},
       {"presentation/Talks/top.vxp"}, {"presentation/top.vxp"}},
      {"ChangeFileLocation to the top level",
       [](PresentationLibraryTest&, PresentationLibrary& library) { library.ChangeFileLocation("y.vxp", ""); },
       folders, {"top.vxp@", "x.vxp@Bio/Cells", "y.vxp@", "z.vxp@Biology", "w.vxp@Bio"}, {"presentation/y.vxp"},
       {"presentation/Bio/Cells/Old/y.vxp"}},
      {"RemoveFile of an unlisted name deletes it and saves",
       [](PresentationLibraryTest& t, PresentationLibrary& library) {
         // The file lies in the library but no entry names it. The folders and entries stay as
         // they were, so a changed identity of the index is what shows that the removal saved it
         // all the same.
         t.Write(t.Abs("presentation/Bio/stray.vxp"), 5);
         const std::string before = t.Identity(t.Index());
         library.RemoveFile("presentation/Bio/stray.vxp");
         EXPECT_NE(t.Identity(t.Index()), before);
       },
       folders, places, {}, {"presentation/Bio/stray.vxp"}},
      {"RemoveFile unlists the first entry of the name, whatever its folder",
       [](PresentationLibraryTest&, PresentationLibrary& library) { library.RemoveFile("presentation/Biology/x.vxp"); },
       folders, {"top.vxp@", "y.vxp@Bio/Cells/Old", "z.vxp@Biology", "w.vxp@Bio"}, {"presentation/Bio/Cells/x.vxp"},
       {}},
  };
  for (const OperationCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClearHome();
    ClearLog();
    // Makes the files that the index will list. "x.vxp@Bio/Cells" gives the name before the "@"
    // and the parent after it; for "top.vxp@" the parent is empty, and joining an empty path
    // leaves the file directly in the library folder.
    for (const std::string& place : places) {
      const std::string name = place.substr(0, place.find('@'));
      const std::string parent = place.substr(place.find('@') + 1);
      Write(Folder() / parent / name, 5);
    }
    std::vector<Strings> entries;
    for (const std::string& place : places) {
      entries.push_back({place.substr(0, place.find('@')), place.substr(place.find('@') + 1)});
    }
    PutIndex(folders, entries);
    // Taken before the load, so that the comparison after the operation tells whether the library
    // has written the index. The check of its form applies to a saved index, since this one was
    // written by the fixture.
    const std::string written = ReadFileBytes(Index());
    PresentationLibrary library;
    library.ReloadLibrary();
    c.act(*this, library);
    EXPECT_EQ(LogText(), "");
    // What the library saved is in its own form; what it did not save is
    // as it was.
    if (ReadFileBytes(Index()) != written) {
      EXPECT_EQ(Form(), "ok");
    }
    // Rebuilds the oracle's printout from the case: "-" for no folders, otherwise the folders
    // joined by "|", as in "folders Bio|Biology". Each place adds a line such as "entry x.vxp
    // Life/Cells empty", with "-" for an empty parent.
    std::string expected = "version 2.0\nfolders " + (c.folders.empty() ? std::string("-") : std::string());
    for (std::size_t i = 0; i < c.folders.size(); ++i) expected += (i ? "|" : "") + c.folders[i];
    for (const std::string& place : c.places) {
      const std::string parent = place.substr(place.find('@') + 1);
      expected += "\nentry " + place.substr(0, place.find('@')) + " " + (parent.empty() ? "-" : parent) + " empty";
    }
    // The index on disk and the lists in memory are compared separately. An operation that changes
    // the lists but forgets to save, or saves something other than it holds, fails one of these
    // checks and passes the other.
    EXPECT_EQ(IndexText(), expected);
    EXPECT_EQ(Places(library), c.places);
    EXPECT_EQ(FolderTexts(library), c.folders);
    for (const std::string& path : c.present) EXPECT_TRUE(fs::exists(Abs(path))) << path;
    for (const std::string& path : c.absent) EXPECT_FALSE(fs::exists(Abs(path))) << path;
  }
}

// No key is set here although the file is enciphered: export is a copy of the stored bytes and
// neither needs the key nor deciphers. The source is the library path that GetPathFromFilename
// gives, while the destination lies outside the library.
TEST_F(PresentationLibraryTest, ExportCopiesTheFileAsStored) {
  WriteEnciphered(Folder() / "Bio" / "e.vxp", 4);
  PutIndex({"Bio"}, {{"e.vxp", "Bio"}});
  PresentationLibrary library;
  library.ReloadLibrary();
  library.ExportPresentation(library.GetPathFromFilename("e.vxp"), Outside("out.vxp"));
  EXPECT_EQ(ReadFileBytes(Outside("out.vxp")), ReadFileBytes(Folder() / "Bio" / "e.vxp"));
  EXPECT_EQ(LogText(), "");
}

// ---------------------------------------------------------------------------
// Refusals: one line with its reason, nothing changed on disk or in memory.

struct RefusalCase {
  const char* name;
  // Must provoke exactly one refusal. Calls with a return value check it inside, because the loop
  // sees just the log, the disk and the two lists.
  std::function<void(PresentationLibraryTest&, PresentationLibrary&)> act;
  const char* start;  // how the logged line starts
};

// Each case gives the part of the line after the common opening, up to the colon or including the
// reason where that is fixed. "move x.vxp: it is already there" thus pins the reason too, while
// "create the folder ../x: " leaves its wording open.
TEST_F(PresentationLibraryTest, RefusalsLogOneLineAndChangeNothing) {
  const std::string refuse = "E: The presentation library does not ";
  // An ordinary 2 x 2 picture, so the refusal in the thumbnail case can come from the path alone.
  // The lambda of that case holds it by reference, so it has to outlive the table.
  const Raster raster = Raster::ConstructEmpty(Raster::RGB8, {2, 2, 1});
  const std::vector<RefusalCase> cases = {
      {"CreateFolder through ..", [](auto&, PresentationLibrary& l) { l.CreateFolder("../x"); },
       "create the folder ../x: "},
      {"CreateFolder absolute", [](auto&, PresentationLibrary& l) { l.CreateFolder("/etc"); },
       "create the folder /etc: "},
      {"CreateFolder of the top level", [](auto&, PresentationLibrary& l) { l.CreateFolder(""); },
       "create the folder : "},
      {"CreateFolder that cannot be made", [](auto&, PresentationLibrary& l) { l.CreateFolder("a.vxp/Sub"); },
       "create the folder a.vxp/Sub: "},
      {"RenameFolder onto a folder on disk", [](auto&, PresentationLibrary& l) { l.RenameFolder("Bio", "Disk"); },
       "rename the folder Bio: "},
      {"RenameFolder onto a listed folder", [](auto&, PresentationLibrary& l) { l.RenameFolder("Bio", "Listed"); },
       "rename the folder Bio: "},
      {"RenameFolder to a path", [](auto&, PresentationLibrary& l) { l.RenameFolder("Bio", "a/b"); },
       "rename the folder Bio: "},
      {"RenameFolder to ..", [](auto&, PresentationLibrary& l) { l.RenameFolder("Bio", ".."); },
       "rename the folder Bio: "},
      {"RenameFolder to nothing", [](auto&, PresentationLibrary& l) { l.RenameFolder("Bio", ""); },
       "rename the folder Bio: "},
      {"RenameFolder of a folder outside", [](auto&, PresentationLibrary& l) { l.RenameFolder("../victim", "x"); },
       "rename the folder ../victim: "},
      {"ChangeFolderLocation where it is", [](auto&, PresentationLibrary& l) { l.ChangeFolderLocation("Bio/Cells", "Bio"); },
       "move the folder Bio/Cells: it is already there"},
      {"ChangeFolderLocation into itself", [](auto&, PresentationLibrary& l) { l.ChangeFolderLocation("Bio", "Bio"); },
       "move the folder Bio: it cannot be moved into its own tree"},
      {"ChangeFolderLocation into its own tree",
       [](auto&, PresentationLibrary& l) { l.ChangeFolderLocation("Bio", "Bio/Cells"); },
       "move the folder Bio: it cannot be moved into its own tree"},
      {"ChangeFolderLocation onto an existing folder",
       [](auto&, PresentationLibrary& l) { l.ChangeFolderLocation("Bio/Cells", "Disk"); },
       "move the folder Bio/Cells: the move would replace Disk/Cells"},
      {"ChangeFolderLocation out of the library",
       [](auto&, PresentationLibrary& l) { l.ChangeFolderLocation("Bio", "../victim"); }, "move the folder Bio: "},
      {"ChangeFileLocation where it is", [](auto&, PresentationLibrary& l) { l.ChangeFileLocation("x.vxp", "Bio/Cells"); },
       "move x.vxp: it is already there"},
      {"ChangeFileLocation onto an existing file",
       [](auto&, PresentationLibrary& l) { l.ChangeFileLocation("x.vxp", "Disk"); },
       "move x.vxp: the move would replace presentation/Disk/x.vxp"},
      {"ChangeFileLocation out of the library",
       [](auto&, PresentationLibrary& l) { l.ChangeFileLocation("x.vxp", "../victim"); }, "move x.vxp: "},
      {"RemoveFile outside", [](auto&, PresentationLibrary& l) { l.RemoveFile("../victim/keep.vxp"); },
       "remove ../victim/keep.vxp: "},
      {"RemoveFile through ..", [](auto&, PresentationLibrary& l) { l.RemoveFile("presentation/../victim/keep.vxp"); },
       "remove presentation/../victim/keep.vxp: "},
      {"RemoveFile of the library folder", [](auto&, PresentationLibrary& l) { l.RemoveFile("presentation"); },
       "remove presentation: "},
      {"ExportPresentation from outside",
       [](PresentationLibraryTest& t, PresentationLibrary& l) {
         // The destination is a usable path, which leaves the source as the reason for the
         // refusal.
         l.ExportPresentation("../victim/keep.vxp", t.Outside("out.vxp"));
       },
       "export ../victim/keep.vxp: "},
      {"ExportPresentation of no file",
       [](PresentationLibraryTest& t, PresentationLibrary& l) {
         l.ExportPresentation("presentation/ghost.vxp", t.Outside("out.vxp"));
       },
       "export presentation/ghost.vxp: "},
      {"CreatePresentationFile of a path",
       [](auto&, PresentationLibrary& l) {
         EXPECT_TRUE(l.CreatePresentationFile("../victim/evil", "A", "D", 1, {}, {}, {}, {}, {}).empty());
       },
       "create the presentation ../victim/evil: "},
      {"CreatePresentationFile of a name with a slash",
       [](auto&, PresentationLibrary& l) { EXPECT_TRUE(l.CreatePresentationFile("a/b", "", "", 1, {}, {}, {}, {}, {}).empty()); },
       "create the presentation a/b: "},
      {"CreatePresentationFile of no title",
       [](auto&, PresentationLibrary& l) { EXPECT_TRUE(l.CreatePresentationFile("", "", "", 1, {}, {}, {}, {}, {}).empty()); },
       "create the presentation : "},
      {"UpdatePresentationFile of a path",
       [](auto&, PresentationLibrary& l) {
         // Starts from a presentation that reads well and changes the title alone, because
         // UpdatePresentationFile derives the file to write from the title. A title holding a path
         // would otherwise choose a file outside the library folder.
         PresentationFile p = l.GetPresentationFile("x.vxp");
         p.header.title = "../victim/keep";
         l.UpdatePresentationFile(p);
       },
       "update the presentation ../victim/keep: "},
      {"GetThumbnailImage outside",
       [](auto&, PresentationLibrary& l) { EXPECT_TRUE(IsEmptyRaster(l.GetThumbnailImage("../victim/keep.vxp"))); },
       "read the thumbnail of ../victim/keep.vxp: "},
      {"SetThumbnailImage outside",
       [&](auto&, PresentationLibrary& l) { l.SetThumbnailImage("../victim/keep.vxp", raster); },
       "replace the thumbnail of ../victim/keep.vxp: "},
  };
  // Every case starts from a copy of one home, made once.
  Write(Folder() / "Bio" / "Cells" / "x.vxp", 5);
  // The obstacles behind the cases: Disk exists on disk but is not listed, and it already holds an
  // x.vxp and a Cells folder that a move would replace. Listed is the reverse, named in the index
  // without a folder on disk. a.vxp is a file, so no folder can be made below it.
  Write(Folder() / "Disk" / "x.vxp", 5);
  Write(Folder() / "Disk" / "Cells" / "q.vxp", 5);
  Write(Folder() / "a.vxp", 5);
  // The target of the paths that lead out. Taken from the base folder, "../victim/keep.vxp" names
  // this real file, so a refusal cannot be explained by the file being missing, and a deletion or
  // overwrite would show.
  Write(Base().parent_path() / "victim" / "keep.vxp", 5);
  PutIndex({"Bio", "Bio/Cells", "Listed"}, {{"x.vxp", "Bio/Cells"}, {"a.vxp", ""}});
  KeepHome();
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    RestoreHome();
    PresentationLibrary library;
    library.ReloadLibrary();
    // The lists and the state of the disk are recorded after the load, so anything the load itself
    // does is not held against the call under test. The log is cleared last for the same reason.
    const Strings places = Places(library);
    const Strings folders = FolderTexts(library);
    const TestSupport::FolderState before = TestState();
    ClearLog();
    c.act(*this, library);
    // One report is demanded, so a refusal that is logged both by an outer call and by a helper
    // below it fails here even when its text is right.
    EXPECT_TRUE(LoggedOneStarting(LogText(), refuse + c.start));
    EXPECT_TRUE(TestState() == before);
    EXPECT_EQ(Places(library), places);
    EXPECT_EQ(FolderTexts(library), folders);
  }
}

// ---------------------------------------------------------------------------
// Damaged indexes: kept as found, copied once, never saved over.

struct DamagedCase {
  const char* name;
  const char* text;
};

// Each damaged text goes through the same life: a library that had loaded a good index reloads the
// damaged one, tries to save, is joined by a second library reading the same bytes, and at last
// reloads a repaired index. The damaged file must come through every step but the last untouched.
TEST_F(PresentationLibraryTest, DamagedIndexesAreKeptAndNeverSavedOver) {
  const DamagedCase cases[] = {
      {"cut JSON", R"({"Version": "2.0", "Presentations": [{"FileName": "a.vxp")"},
      {"an array root", R"([{"FileName": "a.vxp"}])"},
      {"a text root", R"("a.vxp")"},
      {"no Version", R"({"Presentations": []})"},
      {"a Version that is a number", R"({"Version": 2.0, "Presentations": []})"},
      {"a Version that is no number", R"({"Version": "two", "Presentations": []})"},
      {"a Version with a tail", R"({"Version": "2.0x", "Presentations": []})"},
      {"a Version out of range", R"({"Version": "1e99", "Presentations": []})"},
      {"Presentations an object", R"({"Version": "2.0", "Presentations": {"FileName": "a.vxp"}})"},
      {"an element that is text", R"({"Version": "2.0", "Presentations": ["a.vxp"]})"},
      {"a FileName that is a path", R"({"Version": "2.0", "Presentations": [{"FileName": "../a.vxp"}]})"},
      {"a FileName with a slash", R"({"Version": "2.0", "Presentations": [{"FileName": "Bio/a.vxp"}]})"},
      {"a FileName that is a number", R"({"Version": "2.0", "Presentations": [{"FileName": 5}]})"},
      {"a ParentPath ../x", R"({"Version": "2.0", "Presentations": [{"FileName": "a.vxp", "ParentPath": "../x"}]})"},
      {"a ParentPath /etc", R"({"Version": "2.0", "Presentations": [{"FileName": "a.vxp", "ParentPath": "/etc"}]})"},
      {"a ParentPath out by backslashes",
       R"({"Version": "2.0", "Presentations": [{"FileName": "a.vxp", "ParentPath": "Bio\\..\\..\\x"}]})"},
      {"Folders an object", R"({"Version": "2.0", "Presentations": [], "Folders": {"a": "Bio"}})"},
      {"a folder ../x", R"({"Version": "2.0", "Presentations": [], "Folders": ["Bio", "../x"]})"},
      {"a folder that is a number", R"({"Version": "2.0", "Presentations": [], "Folders": [7]})"},
  };
  // The copy is named after the index with ".damaged-" and a stamp of four, two and two digits, an
  // underscore and three pairs of two digits. The pattern fixes the shape and leaves the moment
  // open.
  const std::regex copyName(std::string(k_indexName) + "\\.damaged-\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}");
  for (const DamagedCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClearHome();
    // The library first loads a good index, so that the damaged reload has entries to drop. A
    // fresh library would have an empty list whether or not the failed load cleared it.
    Write(Folder() / "Bio" / "x.vxp", 5);
    PutIndex({"Bio"}, {{"x.vxp", "Bio"}});
    PresentationLibrary library;
    library.ReloadLibrary();
    ASSERT_EQ(Places(library), Strings{"x.vxp@Bio"});

    PutIndexText(c.text);
    const std::string identity = Identity(Index());
    // The bytes alone would not reveal a file that was replaced by an equal one, so the identity
    // is compared as well. It was taken after the damaged text had been written and holds until
    // the index is repaired.
    const auto unchanged = [&] {
      EXPECT_EQ(ReadFileBytes(Index()), c.text);
      EXPECT_EQ(Identity(Index()), identity);
    };
    ClearLog();
    library.ReloadLibrary();
    EXPECT_TRUE(LoggedOneStarting(LogText(), "W: Failed to parse presentation library: " + Index().string() + ": ",
                                  "File:datalibraries\\libraryfile\nline:"));
    // A failed load empties the entries but leaves the folders of the previous load in memory, so
    // Bio is still listed. Code that reads the library after a failed load therefore has to expect
    // folders without entries.
    EXPECT_TRUE(library.GetEntries().empty());
    EXPECT_EQ(FolderTexts(library), Strings{"Bio"});
    unchanged();
    // One byte copy beside it, named with the date.
    ASSERT_EQ(DamagedCopies().size(), 1u);
    const fs::path copy = DamagedCopies().front();
    EXPECT_TRUE(std::regex_match(copy.filename().string(), copyName)) << copy;
    EXPECT_EQ(ReadFileBytes(copy), c.text);

    // Every save is refused with one error line naming the index.
    const std::vector<std::pair<const char*, std::function<void()>>> saves = {
        {"SaveLibrary", [&] { library.SaveLibrary(); }},
        {"CreateFolder", [&] { library.CreateFolder("New"); }},
        {"RemoveFile", [&] { library.RemoveFile("presentation/none.vxp"); }},
    };
    // SaveLibrary is called directly, and the other two reach a save at the end of an operation.
    // All of them must end in the same refusal.
    for (const auto& [what, save] : saves) {
      SCOPED_TRACE(what);
      ClearLog();
      save();
      // LogLines leaves the trailers out, so one element means one report. It has to name the
      // index with its full path, followed by the reason.
      const Strings errors = LogLines();
      ASSERT_EQ(errors.size(), 1u) << LogText();
      EXPECT_EQ(errors[0].rfind("E: The presentation library " + Index().string() + " is not saved: ", 0), 0u)
          << errors[0];
      unchanged();
    }
    // A second load of the same bytes makes no second copy.
    PresentationLibrary fresh;
    // The second library has no memory of the first, so the existing copy must be recognised on
    // disk. Without that, every start on a damaged index would add another copy.
    fresh.ReloadLibrary();
    EXPECT_TRUE(fresh.GetEntries().empty());
    EXPECT_EQ(DamagedCopies().size(), 1u);
    unchanged();

    // Repaired by hand, it loads and saves again.
    PutIndex({"Bio"}, {{"x.vxp", "Bio"}});
    ClearLog();
    // A good reload lifts the block on saving within the same library object; no restart is
    // needed.
    library.ReloadLibrary();
    EXPECT_EQ(Places(library), Strings{"x.vxp@Bio"});
    library.CreateFolder("Later");
    EXPECT_EQ(LogText(), "");
    // The folder "New" that was asked for while saving was refused does not appear: the reload
    // took its list from the repaired index, and the next save writes that list with "Later"
    // added.
    EXPECT_EQ(Field(IndexText(), "folders"), "Bio|Later");
    ClearLog();
  }
}

// ---------------------------------------------------------------------------
// Enciphering.

class PresentationCipherTest : public PresentationLibraryTest {
 protected:
  // A listed plain presentation p.vxp of the version, and a copy of it
  // outside for the oracle.
  PresentationLibrary& ListPlain(int version, const std::string& options = std::string(),
                                 const std::string& name = "p.vxp") {
    // The home is emptied first, so a test may call this once per version or case. The copy is
    // made before any library touches the file and may replace that of an earlier call; it stays
    // plain when p.vxp is enciphered or damaged later.
    ClearHome();
    Write(Folder() / name, version, options);
    fs::copy_file(Folder() / name, Outside("plain.vxp"), fs::copy_options::overwrite_existing);
    PutIndex({}, {{name, ""}});
    // Replaces the library of the previous call, so a reference returned earlier dangles from here
    // on. The key is gone too, and each test sets it again after listing.
    m_library = std::make_unique<PresentationLibrary>();
    m_library->ReloadLibrary();
    return *m_library;
  }
  std::unique_ptr<PresentationLibrary> m_library;
};

// For each version the first call must give the bytes that Python gives for the same plain file
// and key. The second call must recognise the mark in the header: applying a keystream twice would
// restore the plain text.
TEST_F(PresentationCipherTest, EncipheringMatchesPythonsKeystreamAndASecondTimeChangesNothing) {
  for (int version = 0; version <= 5; ++version) {
    SCOPED_TRACE(version);
    PresentationLibrary& library = ListPlain(version);
    EXPECT_EQ(library.GetEncryptionKey(), "");
    library.SetEncryptionKey(k_key);
    EXPECT_EQ(library.GetEncryptionKey(), k_key);
    // Enciphering changes the presentation alone; the index is compared before and after to show
    // that nothing in it is saved for this.
    const std::string index = ReadFileBytes(Index());
    ClearLog();
    EXPECT_TRUE(library.EncryptPresentationFile("p.vxp"));
    EXPECT_TRUE(LoggedExactly(LogText(), "I: ", "Encrypted the presentation p.vxp.", false));
    EXPECT_EQ(Oracle("enciphered " + Q(Outside("plain.vxp")) + " " + Q(Folder() / "p.vxp") + " " + KeyHex()), "ok");
    // The ".writing" file beside the presentation takes the new bytes before they replace the old,
    // and it must be gone after a success.
    EXPECT_FALSE(fs::exists(Folder() / "p.vxp.writing"));
    EXPECT_EQ(ReadFileBytes(Index()), index);

    // Identity and bytes are both compared, so a refusal that rewrote the file with equal content
    // would still be noticed.
    const std::string identity = Identity(Folder() / "p.vxp");
    const std::string bytes = ReadFileBytes(Folder() / "p.vxp");
    ClearLog();
    EXPECT_FALSE(library.EncryptPresentationFile("p.vxp"));
    EXPECT_TRUE(LoggedExactly(LogText(), "E: ", "Presentation p.vxp is already encrypted."));
    EXPECT_EQ(Identity(Folder() / "p.vxp"), identity);
    EXPECT_EQ(ReadFileBytes(Folder() / "p.vxp"), bytes);
  }
}

// The path variant works on a file that no library lists and answers through its return value
// alone. A missing key, a file already enciphered and a missing file all give false, and the log
// must still be empty at the end.
TEST_F(PresentationCipherTest, EncipheringByPathMatchesPythonWithoutAWord) {
  PresentationLibrary& library = ListPlain(5);
  const fs::path file = Outside("loose.vxp");
  Write(file, 2);
  EXPECT_FALSE(library.EncryptPresentationFileByPath(file.string()));
  library.SetEncryptionKey(k_key);
  // A second file of the same version serves as the plain reference, since loose.vxp itself is
  // changed in place by the next call.
  Write(Outside("loose-plain.vxp"), 2);
  EXPECT_TRUE(library.EncryptPresentationFileByPath(file.string()));
  EXPECT_EQ(Oracle("enciphered " + Q(Outside("loose-plain.vxp")) + " " + Q(file) + " " + KeyHex()), "ok");
  const std::string bytes = ReadFileBytes(file);
  EXPECT_FALSE(library.EncryptPresentationFileByPath(file.string()));
  EXPECT_FALSE(library.EncryptPresentationFileByPath(Outside("none.vxp").string()));
  EXPECT_EQ(ReadFileBytes(file), bytes);
  EXPECT_EQ(LogText(), "");
}

struct EncryptRefusal {
  const char* name;
  const char* fileName;
  // Whether a key is set before the call. The key decides between some of the messages, but an
  // unlisted name gives the same message either way.
  bool withKey;
  const char* message;  // exact, or the start of it when `exact` is false
  bool exact;
};

// Fixes which refusal wins when several apply, as well as the texts. Every refusal must leave the
// home unchanged.
TEST_F(PresentationCipherTest, EncryptPresentationFileRefusalsAndTheirTexts) {
  const EncryptRefusal cases[] = {
      {"an unlisted name with a key", "ghost.vxp", true, "Could not find VXP with name ghost.vxp in library.", true},
      // The missing name is reported before the missing key.
      {"an unlisted name without a key", "ghost.vxp", false, "Could not find VXP with name ghost.vxp in library.",
       true},
      {"a listed name whose file is gone", "gone.vxp", true, "Failed to open selected VXP with name gone.vxp.", true},
      {"no key", "p.vxp", false, "Cannot encrypt presentation; no encryption key available.", true},
      {"a header cut short", "short.vxp", true,
       "Failed to open the presentation \"short.vxp\" because its file is corrupt: ", false},
  };
  for (const EncryptRefusal& c : cases) {
    SCOPED_TRACE(c.name);
    ClearHome();
    Write(Folder() / "p.vxp", 5);
    Write(Outside("whole.vxp"), 5);
    // The first 40 bytes of a whole presentation: more than the 22 of the smallest header, yet the
    // text fields of this one are cut off. The refusal thus comes from reading the header and not
    // from a check of the size.
    WriteFileBytes(Folder() / "short.vxp", ReadFileBytes(Outside("whole.vxp")).substr(0, 40));
    // gone.vxp is listed without a file being written for it, which separates "not in the library"
    // from "listed but cannot be opened".
    PutIndex({}, {{"p.vxp", ""}, {"gone.vxp", ""}, {"short.vxp", ""}});
    PresentationLibrary library;
    library.ReloadLibrary();
    if (c.withKey) library.SetEncryptionKey(k_key);
    const TestSupport::FolderState before = HomeState();
    ClearLog();
    EXPECT_FALSE(library.EncryptPresentationFile(c.fileName));
    if (c.exact) {
      EXPECT_TRUE(LoggedExactly(LogText(), "E: ", c.message));
    } else {
      EXPECT_TRUE(LoggedOneStarting(LogText(), std::string("E: ") + c.message));
    }
    EXPECT_TRUE(HomeState() == before);
  }
}

// Runs the three operations that rewrite a presentation against a replacement that cannot be
// written, and checks after each that the old file is whole. Enciphering and the thumbnail report
// through the log, whereas UpdatePresentationFile throws.
TEST_F(PresentationCipherTest, AFailedReplaceKeepsTheFileWhole) {
  // The name must be the one made from the title in the file, because UpdatePresentationFile looks
  // the presentation up by its title.
  const std::string name = TitledName(4);
  const fs::path file = Folder() / name;
  PresentationLibrary& library = ListPlain(4, "", name);
  library.SetEncryptionKey(k_key);
  // A folder stands where the temporary file would be created, so opening that file for writing
  // fails. Unlike a removed write permission, this also stops a process running as root.
  fs::create_directories(file.string() + ".writing");
  const std::string bytes = ReadFileBytes(file);
  const std::string identity = Identity(file);
  ClearLog();
  EXPECT_FALSE(library.EncryptPresentationFile(name));
  EXPECT_EQ(LogLines().size(), 1u) << LogText();
  // The success line may be logged once the replacement has worked, not before, so it must be
  // missing here.
  EXPECT_EQ(LogText().find("Encrypted the presentation"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(file), bytes);
  EXPECT_EQ(Identity(file), identity);

  ClearLog();
  library.SetThumbnailImage("presentation/" + name, Raster::ConstructEmpty(Raster::RGB8, {3, 3, 1}));
  EXPECT_EQ(LogLines().size(), 1u) << LogText();
  EXPECT_EQ(ReadFileBytes(file), bytes);

  PresentationFile presentation = library.GetPresentationFile(name);
  presentation.header.author = "Someone else";
  try {
    library.UpdatePresentationFile(presentation);
    ADD_FAILURE() << "written";
  } catch (const std::runtime_error& error) {
    // The error has to name the presentation, since the caller gets an exception and no other hint
    // of which file could not be written.
    EXPECT_NE(std::string(error.what()).find(file.string()), std::string::npos) << error.what();
  }
  EXPECT_EQ(ReadFileBytes(file), bytes);
  EXPECT_EQ(Identity(file), identity);
  // The obstacle is still a folder at the end: cleaning up after the failure must not remove
  // something that the library did not create.
  EXPECT_TRUE(fs::is_directory(file.string() + ".writing"));
  ClearLog();
}

// ---------------------------------------------------------------------------
// Thumbnails.

TEST_F(PresentationCipherTest, GetThumbnailImageGivesThePreviewPythonWrotePlainOrDeciphered) {
  // Version 1 is left out because Python writes no preview for it. The index rows carry no cached
  // picture, so each thumbnail is read from the file itself.
  for (int version : {0, 2, 3, 4, 5}) {
    SCOPED_TRACE(version);
    ClearHome();
    Write(Folder() / "plain.vxp", version);
    WriteEnciphered(Folder() / "Bio" / "secret.vxp", version);
    PutIndex({"Bio"}, {{"plain.vxp", ""}, {"secret.vxp", "Bio"}});
    const std::string preview = Field(Dump(Folder() / "plain.vxp"), "preview");
    // Makes sure that Python's two files hold the same preview before the library is judged, so
    // that one expected text serves for the plain and the enciphered file.
    ASSERT_EQ(Field(Dump(Folder() / "Bio" / "secret.vxp", k_key), "preview"), preview);
    PresentationLibrary library;
    library.ReloadLibrary();
    ClearLog();
    EXPECT_EQ(Hex(Serialised(library.GetThumbnailImage("presentation/plain.vxp"))), preview);
    EXPECT_TRUE(IsEmptyRaster(library.GetThumbnailImage("presentation/Bio/secret.vxp")));
    // This message names the presentation without its extension, "secret", while
    // GetPresentationFile reports "secret.vxp" for the same condition. The empty picture for the
    // locked file adds no second line.
    EXPECT_TRUE(LoggedExactly(LogText(), "E: ", "Cannot open encrypted presentation secret without key."));
    library.SetEncryptionKey(k_key);
    ClearLog();
    EXPECT_EQ(Hex(Serialised(library.GetThumbnailImage("presentation/Bio/secret.vxp"))), preview);
    EXPECT_EQ(LogText(), "");
  }
}

TEST_F(PresentationCipherTest, ACachedThumbnailIsDecodedUprightFromItsPNG) {
  struct Case {
    int width, height;
    const char* mode;
  };
  // Colour and grey pictures, with and without alpha, all come back as RGB8. The sizes include odd
  // widths and a single column, where an error in row length or row order changes the result.
  const Case cases[] = {{3, 2, "RGB"}, {5, 4, "RGBA"}, {1, 7, "L"}, {6, 5, "LA"}, {64, 33, "RGB"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ClearHome();
    ClearLog();
    // The last argument is a seed made from the size, 3 * 10 + 2 = 32 for the first case. The
    // answer is the PNG in Base64, a space, and the pixels expected from the library in hex, so
    // the line is split at its first space.
    const std::string line = Oracle("png " + std::to_string(c.width) + " " + std::to_string(c.height) + " " +
                                    c.mode + " " + std::to_string(c.width * 10 + c.height));
    const std::string base64 = line.substr(0, line.find(' '));
    const std::string pixels = line.substr(line.find(' ') + 1);
    // The file need not exist: the cache answers.
    PutIndex({"Bio"}, {{"c.vxp", "Bio", base64}});
    PresentationLibrary library;
    library.ReloadLibrary();
    // The cache is found by the file name, whatever folder is asked.
    for (const char* path : {"presentation/Bio/c.vxp", "presentation/Other/c.vxp"}) {
      // The second path names a folder that the entry is not in and still gives the picture, since
      // the file name alone selects the cached thumbnail.
      const Raster raster = library.GetThumbnailImage(path);
      EXPECT_EQ(raster.GetDataType(), Raster::RGB8);
      EXPECT_EQ(raster.GetSize(), glm::ivec3(c.width, c.height, 1));
      EXPECT_EQ(VoxelHex(raster), pixels);
    }
    EXPECT_EQ(LogText(), "");
  }
}

// The preview in the file and the cached thumbnail in the index are two separate copies.
// SetThumbnailImage writes the first, and GetThumbnailImage prefers the second, so after the
// change it still gives the old picture.
TEST_F(PresentationCipherTest, SetThumbnailImageChangesTheFilesPreviewWhileTheCacheStillAnswers) {
  PresentationLibrary& library = ListPlain(5);
  const std::string line = Oracle("png 4 3 RGB 9");
  PutIndex({}, {{"p.vxp", "", line.substr(0, line.find(' '))}});
  library.ReloadLibrary();
  Raster image = Raster::ConstructEmpty(Raster::RGBA8, {3, 2, 1});
  // Fills the 3 x 2 x 4 = 24 bytes with 1, 8, 15 and so on up to 162, all different, so that a
  // swapped row or channel changes the hex text.
  for (std::size_t i = 0; i < image.GetDataSize(); ++i) image.GetData()[i] = static_cast<std::uint8_t>(7 * i + 1);
  const std::string before = Dump(Folder() / "p.vxp");
  library.SetThumbnailImage("presentation/p.vxp", image);
  const std::string after = Dump(Folder() / "p.vxp");
  // The preview is the raster's stream form, so the oracle must print exactly what serialising the
  // picture gives. The next check cuts the preview line out of both dumps and compares the rest.
  EXPECT_EQ(Field(after, "preview"), Hex(Serialised(image)));
  // Everything else is as it was.
  EXPECT_EQ(std::regex_replace(after, std::regex("\npreview [^\n]*"), ""),
            std::regex_replace(before, std::regex("\npreview [^\n]*"), ""));
  // The pixels are those of the cached PNG, not of the picture just set.
  EXPECT_EQ(VoxelHex(library.GetThumbnailImage("presentation/p.vxp")), line.substr(line.find(' ') + 1));
  EXPECT_EQ(LogText(), "");

  // An enciphered file is refused and left as it is.
  library.SetEncryptionKey(k_key);
  ASSERT_TRUE(library.EncryptPresentationFile("p.vxp"));
  const std::string bytes = ReadFileBytes(Folder() / "p.vxp");
  ClearLog();
  library.SetThumbnailImage("presentation/p.vxp", image);
  EXPECT_TRUE(LoggedExactly(LogText(), "E: ", "Cannot change thumbnail of encrypted project."));
  EXPECT_EQ(ReadFileBytes(Folder() / "p.vxp"), bytes);

  // A damaged file is refused and left as it is.
  WriteFileBytes(Folder() / "p.vxp", ReadFileBytes(Outside("plain.vxp")).substr(0, 300));
  ClearLog();
  library.SetThumbnailImage("presentation/p.vxp", image);
  EXPECT_TRUE(LoggedOneStarting(
      LogText(), "E: Unable to set the thumbnail for presentation \"p.vxp\" because the presentation file is corrupt: "));
  // plain.vxp was copied before the preview changed, so its first 300 bytes are what was put in
  // place of the presentation and must still be there.
  EXPECT_EQ(ReadFileBytes(Folder() / "p.vxp"), ReadFileBytes(Outside("plain.vxp")).substr(0, 300));
}

TEST_F(PresentationCipherTest, UndecodableCachedThumbnailsFallBackToTheFilesPreview) {
  // PIL's PNG of 64 x 33 RGB noise in Base64, its second half cut off.
  const auto CutPng = [] {
    // Base64 works in groups of four characters, so half the length is rounded down to a multiple
    // of four: 1004 gives 502 and then 500. The text then still decodes, and the damage met is the
    // missing picture data, not bad Base64.
    const std::string line = Oracle("png 64 33 RGB 7");
    const std::string base64 = line.substr(0, line.find(' '));
    return base64.substr(0, base64.size() / 2 / 4 * 4);
  };
  struct Case {
    const char* name;
    std::string text;
    const char* says;
  };
  // The last column is the part of the warning that gives the reason. The two oversized pictures
  // are reported by their declared size, whereas the 300 x 300 one made by the same oracle command
  // gets as far as decoding, so the size is checked before the pixels.
  const std::vector<Case> cases = {
      {"Base64 garbage", "!!!*** not base64 ***", "it is not a PNG picture"},
      {"Base64 of text", "aGVsbG8gd29ybGQ=", "it is not a PNG picture"},
      {"a PNG declaring 60000 x 60000", Oracle("bigpng 60000 60000"), "60000 x 60000"},
      {"a PNG declaring 16385 x 1", Oracle("bigpng 16385 1"), "16385 x 1"},
      {"a PNG whose pixels are missing", Oracle("bigpng 300 300"), "its PNG does not decode"},
      // A picture cut in its data says so.
      {"a PNG cut in its data", CutPng(), "its PNG does not decode (the picture ends before its data)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PresentationLibrary& library = ListPlain(5);
    PutIndex({}, {{"p.vxp", "", c.text}});
    library.ReloadLibrary();
    const std::string index = ReadFileBytes(Index());
    ClearLog();
    const Raster raster = library.GetThumbnailImage("presentation/p.vxp");
    // An unusable cached picture costs a warning and nothing else: the thumbnail comes from the
    // preview in the file, and the index keeps the bad text instead of being rewritten.
    EXPECT_EQ(Hex(Serialised(raster)), Field(Dump(Folder() / "p.vxp"), "preview"));
    const Strings lines = LogLines();
    ASSERT_EQ(lines.size(), 1u) << LogText();
    EXPECT_EQ(lines[0].rfind("W: The cached thumbnail of the presentation p.vxp is not used: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
    EXPECT_EQ(ReadFileBytes(Index()), index);
  }
}

// The damage sits inside the preview, while the presentation around it is well formed. The file as
// a whole is therefore parsed without trouble, and the fault appears when the preview is turned
// into a raster.
TEST_F(PresentationCipherTest, ADamagedRasterInThePreviewGivesAnEmptyThumbnailAndOneLine) {
  PresentationLibrary& library = ListPlain(5);
  PresentationFile presentation = library.GetPresentationFile("p.vxp");
  // A raster that claims 1000 x 1000 RGBA voxels in a buffer of 24 bytes.
  const std::int32_t lying[6] = {9, 1000, 1000, 1, 0, 0};
  presentation.preview = MemoryOf(std::string(reinterpret_cast<const char*>(lying), sizeof lying));
  // Written straight to disk from the altered object, bypassing the library. The claimed voxels
  // would take 1000 * 1000 * 4 = 4,000,000 bytes, and the preview holds 24 bytes in all.
  WriteFileBytes(Folder() / "p.vxp", Serialised(presentation));
  ClearLog();
  EXPECT_TRUE(IsEmptyRaster(library.GetThumbnailImage("presentation/p.vxp")));
  EXPECT_TRUE(LoggedOneStarting(LogText(),
                                "E: Ignoring the thumbnail for presentation \"p.vxp\" because its file is corrupt: "));
  // The rebuild lists it without a thumbnail.
  fs::remove(Index());
  ClearLog();
  // With the index gone, the reload goes through the files and meets the same preview. The
  // presentation must still be listed, and the single report shows that one bad preview does not
  // end the rebuild.
  library.ReloadLibrary();
  EXPECT_EQ(IndexText(), "version 2.0\nfolders absent\nentry p.vxp absent absent");
  EXPECT_EQ(LogLines().size(), 1u) << LogText();
  ClearLog();
}

// ---------------------------------------------------------------------------
// Presentation files.

TEST_F(PresentationLibraryTest, CreatePresentationFileWritesVersionFiveDatedNowAndAppendsEachTime) {
  // No index exists yet, so the list is empty and the entry checked below is the one created here.
  PresentationLibrary library;
  library.ReloadLibrary();
  std::vector<PresentationFile::NarrationProject> projects(1);
  projects[0].name = "Heart";
  projects[0].hash = "ab12";
  projects[0].url = "https://example.org/heart.vxg";
  std::vector<PresentationFile::SupplementaryFile> files(1);
  files[0].name = "slides.pdf";
  files[0].format = Format::PDF;
  files[0].file.Write("pdf!", 4);
  // Taken just before the call, to be compared with the date that the library puts into the
  // header.
  const auto created = std::chrono::system_clock::now();
  const VF::Path path = library.CreatePresentationFile("Cells", "Dr. Ada", "About cells", 4321, projects, files, {},
                                                       {}, {});
  EXPECT_EQ(path.string(), "presentation/Cells.vxp");
  const std::string dump = Dump(Folder() / "Cells.vxp");
  EXPECT_EQ(Field(dump, "version"), "5");
  EXPECT_EQ(Field(dump, "build"), "4321");
  EXPECT_EQ(Field(dump, "title"), Hex("Cells"));
  EXPECT_EQ(Field(dump, "author"), Hex("Dr. Ada"));
  EXPECT_EQ(Field(dump, "tags"), "0");
  EXPECT_EQ(Field(dump, "preview"), "-");
  EXPECT_EQ(Field(dump, "project"), Hex("Heart") + " " + Hex("ab12") + " " + Hex("https://example.org/heart.vxg"));
  // A supplementary file is printed as its name, its format as a number, and its content; the 2 is
  // what PDF is stored as. The order of that enumeration is therefore part of the file format.
  EXPECT_EQ(Field(dump, "file"), Hex("slides.pdf") + " 2 " + Hex("pdf!"));
  const std::string dateHex = Field(dump, "date");
  const std::string date = TestSupport::HexToBytes(dateHex);
  // The date is kept as text in UTC with a trailing Z. It is asserted first, because the parsing
  // below relies on this shape.
  ASSERT_TRUE(std::regex_match(date, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"))) << date;
  std::tm parts{};
  ASSERT_NE(strptime(date.c_str(), "%Y-%m-%dT%H:%M:%SZ", &parts), nullptr);
  // timegm reads the parts as UTC, in line with the Z. mktime would take them as local time and
  // shift the result by the zone of the machine.
  const auto stamped = std::chrono::system_clock::from_time_t(timegm(&parts));
  // The stamp has whole seconds and can lie slightly before `created`, hence the absolute
  // difference. A minute leaves room for a slow machine and still catches a date in local time.
  EXPECT_LT(std::chrono::abs(stamped - created), std::chrono::minutes(1)) << date;
  EXPECT_EQ(IndexText(), "version 2.0\nfolders -\nentry Cells.vxp - empty");

  const std::string first = ReadFileBytes(Folder() / "Cells.vxp");
  // A second creation with the same title replaces the file but adds another entry, so the list
  // holds the name twice while one file exists. Callers that want a single entry have to check for
  // the name first.
  library.CreatePresentationFile("Cells", "Other", "", 1, {}, {}, {}, {}, {});
  EXPECT_EQ(Field(Dump(Folder() / "Cells.vxp"), "author"), Hex("Other"));
  EXPECT_EQ(IndexText(), "version 2.0\nfolders -\nentry Cells.vxp - empty\nentry Cells.vxp - empty");
  EXPECT_EQ(Names(library), (Strings{"Cells.vxp", "Cells.vxp"}));
  EXPECT_EQ(LogText(), "");
}

// Reads each version plain and enciphered and compares by way of Python: the object is serialised
// again and the dump of that must equal the dump of the source. A field lost or misread by the
// library would be missing from its own output.
TEST_F(PresentationCipherTest, GetPresentationFileReadsEveryVersionPlainOrDeciphered) {
  for (int version = 0; version <= 5; ++version) {
    SCOPED_TRACE(version);
    ClearHome();
    Write(Folder() / "Bio" / "plain.vxp", version);
    WriteEnciphered(Folder() / "secret.vxp", version);
    // What a deciphered stream holds: the marked word over the plain body.
    Write(Outside("marked.vxp"), version, "--word " + std::to_string(0x8000 | version));
    PutIndex({"Bio"}, {{"plain.vxp", "Bio"}, {"secret.vxp", ""}});
    PresentationLibrary library;
    library.ReloadLibrary();
    library.SetEncryptionKey(k_key);
    ClearLog();
    const PresentationFile plain = library.GetPresentationFile("plain.vxp");
    EXPECT_FALSE(plain.header.IsEncrypted());
    EXPECT_EQ(DumpOf(Serialised(plain)), Dump(Folder() / "Bio" / "plain.vxp"));
    const PresentationFile secret = library.GetPresentationFile("secret.vxp");
    // A deciphered presentation still carries the mark of encipherment in its header, so its
    // version word is 0x8000 | version, 0x8005 for version 5. That is why it is compared with the
    // marked file and not with the plain one.
    EXPECT_TRUE(secret.header.IsEncrypted());
    EXPECT_EQ(DumpOf(Serialised(secret)), Dump(Outside("marked.vxp")));
    EXPECT_EQ(LogText(), "");

    // Without the key: the header only, and one line.
    library.SetEncryptionKey("");
    const PresentationFile locked = library.GetPresentationFile("secret.vxp");
    EXPECT_TRUE(LoggedExactly(LogText(), "E: ", "Cannot open encrypted presentation secret.vxp without key."));
    // The title can be read without the key because the header is stored in the clear. What
    // follows it stays empty, so a caller has to look at IsEncrypted before taking the missing
    // tags and projects as the real content.
    EXPECT_EQ(locked.header.title, plain.header.title);
    EXPECT_EQ(locked.header.formatVersion, static_cast<std::uint16_t>(0x8000 | version));
    EXPECT_TRUE(locked.tags.empty());
    EXPECT_TRUE(locked.projects.empty());
    ClearLog();
  }
}

// Separates three conditions. An unlisted name and a listed name without a file both give a
// default presentation and an invalid handle in silence; a damaged file is reported and gives the
// part read before the damage.
TEST_F(PresentationCipherTest, UnreadablePresentationsAreDefaultsOrReported) {
  PresentationLibrary& library = ListPlain(5);
  PutIndex({}, {{"p.vxp", ""}, {"gone.vxp", ""}});
  library.ReloadLibrary();
  ClearLog();
  for (const char* name : {"ghost.vxp", "gone.vxp"}) {
    const PresentationFile presentation = library.GetPresentationFile(name);
    EXPECT_EQ(presentation.header.formatVersion, 0) << name;
    EXPECT_EQ(presentation.header.title, "") << name;
    EXPECT_FALSE(library.GetPresentationFileHandle(name).Valid()) << name;
  }
  EXPECT_EQ(LogText(), "");
  // 500 bytes are enough for the whole header but not for the whole file, so the title is there
  // although the read fails.
  WriteFileBytes(Folder() / "p.vxp", ReadFileBytes(Outside("plain.vxp")).substr(0, 500));
  const PresentationFile cut = library.GetPresentationFile("p.vxp");
  EXPECT_TRUE(LoggedOneStarting(LogText(), "E: Failed to open the presentation \"p.vxp\" because its file is corrupt: "));
  // What was read before the damage is kept.
  EXPECT_EQ(cut.header.title, "Cells & \xc3\xa9tudes 5");
  ClearLog();
}

TEST_F(PresentationCipherTest, NarrationsWithSeekEntriesAndModulesGoThroughByteForByte) {
  const struct {
    // Each row is one shape of file: how many seek entries the second narration has and how the
    // learning modules should come back. "--modules 2" expects no parsed module but a kept tail,
    // whereas "--modules 1" expects one parsed module and no tail.
    int version;
    const char* options;
    std::size_t seekEntries;
    std::size_t modules;  // read whole; -1: kept as stored bytes (exercises)
  } cases[] = {{5, "--seek 2", 2, 0},
               {4, "--seek 3", 3, 0},
               {5, "--modules 2", 0, std::size_t(-1)},
               {3, "--modules 1", 0, 1},
               {5, "--seek 1 --modules 1", 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    // The file is named after its title, so that the updates below find it.
    const std::string name = TitledName(c.version);
    const fs::path file = Folder() / name;
    PresentationLibrary& library = ListPlain(c.version, c.options, name);
    const std::string bytes = ReadFileBytes(file);
    const PresentationFile presentation = library.GetPresentationFile(name);
    // Serialising what was read must give the same bytes, including the parts that the library
    // does not interpret. Otherwise opening and saving a presentation would lose them.
    EXPECT_EQ(Serialised(presentation), bytes);
    // The seek entries are read into the second narration's index, each
    // snapshot naming its project.
    ASSERT_EQ(presentation.narrations.size(), 2u);
    EXPECT_EQ(presentation.narrations[1].narrationIndex.size(), c.seekEntries);
    for (const auto& [time, entry] : presentation.narrations[1].narrationIndex) {
      std::string project;
      // Each seek entry holds a snapshot of the state, and the opened project is one section of
      // it. Reading that section shows that the snapshot was really parsed and not merely counted.
      entry.state.GetStateBuffer().Get(StateSync::StateBuffer::k_openedProjectSection, project);
      EXPECT_TRUE(project == "Heart" || project == "Lung") << project;
    }
    if (c.modules == std::size_t(-1)) {
      EXPECT_FALSE(presentation.unparsedLearningModuleTail.empty());
      EXPECT_TRUE(presentation.learningModules.empty());
    } else {
      EXPECT_TRUE(presentation.unparsedLearningModuleTail.empty());
      EXPECT_EQ(presentation.learningModules.size(), c.modules);
    }
    // Saving an unchanged presentation leaves the file byte for byte the same and logs nothing.
    library.UpdatePresentationFile(presentation);
    EXPECT_EQ(ReadFileBytes(file), bytes);
    EXPECT_EQ(LogText(), "");

    // Enciphered: read with the key, written back plain, with a warning.
    library.SetEncryptionKey(k_key);
    ASSERT_TRUE(library.EncryptPresentationFile(name));
    ClearLog();
    // Reading with the key and writing back leaves a plain file: an update does not encipher
    // again. The warning is the sign of that, and the mark is cleared too, since the bytes equal
    // the original plain file.
    library.UpdatePresentationFile(library.GetPresentationFile(name));
    const Strings lines = LogLines();
    ASSERT_EQ(lines.size(), 1u) << LogText();
    EXPECT_EQ(lines[0].rfind("W: The presentation " + name + " is written unenciphered", 0), 0u) << lines[0];
    EXPECT_EQ(ReadFileBytes(file), bytes);
    ClearLog();
  }
}

// The handle gives the file as stored, before and after enciphering. The key is set, yet the bytes
// are not deciphered, so a reader of the handle has to do that itself.
TEST_F(PresentationCipherTest, GetPresentationFileHandleGivesTheStoredBytes) {
  PresentationLibrary& library = ListPlain(5);
  EXPECT_EQ(library.GetPresentationFileHandle("p.vxp").ReadWhole(), ReadFileBytes(Folder() / "p.vxp"));
  library.SetEncryptionKey(k_key);
  ASSERT_TRUE(library.EncryptPresentationFile("p.vxp"));
  const VF::FileHandle handle = library.GetPresentationFileHandle("p.vxp");
  ASSERT_TRUE(handle.Valid());
  EXPECT_EQ(handle.ReadWhole(), ReadFileBytes(Folder() / "p.vxp"));
  EXPECT_NE(handle.ReadWhole(), ReadFileBytes(Outside("plain.vxp")));
  ClearLog();
}

// The title selects the file, so changing it does not rename the presentation: "Ghost" leads to
// Ghost.vxp, which is not listed. The update is refused and p.vxp stays as it was.
TEST_F(PresentationCipherTest, UpdatingAnUnlistedTitleWritesNothing) {
  PresentationLibrary& library = ListPlain(5);
  PresentationFile presentation = library.GetPresentationFile("p.vxp");
  presentation.header.title = "Ghost";
  const TestSupport::FolderState before = HomeState();
  ClearLog();
  library.UpdatePresentationFile(presentation);
  EXPECT_TRUE(LoggedExactly(LogText(), "E: ", "Attempted to update presentation that does not exist: Ghost.vxp"));
  EXPECT_TRUE(HomeState() == before);
  ClearLog();
}

// The last extension decides, without regard to case. ".jpeg" is not known although ".jpg" is, a
// dot in a folder name does not count, and ".png" alone is a name without an extension. The
// library is not loaded, as the answer depends on the path alone.
TEST_F(PresentationLibraryTest, GetFileFormatByExtension) {
  const std::pair<const char*, Format> cases[] = {
      {"slide.png", Format::PNG},    {"photo.JPG", Format::JPEG},     {"photo.jpeg", Format::Unknown},
      {"photo", Format::Unknown},    {"card.vxc", Format::VXC},       {"doc.Pdf", Format::PDF},
      {"clip.mp4", Format::MP4},     {"a/b.c/clip", Format::Unknown}, {".png", Format::Unknown},
      {"x.png.txt", Format::Unknown},
  };
  PresentationLibrary library;
  for (const auto& [path, format] : cases) EXPECT_EQ(library.GetFileFormat(path), format) << path;
}

struct OldFormatCase {
  const char* name;
  // What to put on disk, as a name without extension and a kind. "b=e3" is b.vxp of version 3
  // enciphered, "a=cut:8" the first 8 bytes of a plain file, and "a=gone" an entry without a file.
  Strings files;  // NAME=VERSION (plain), NAME=eVERSION (enciphered), NAME=cut:N, NAME=bad
  bool old;
  const char* logged;  // the skipped file's name, or nullptr
};

// A plain file below version 5 counts as old. Enciphered ones do not, whatever their version, and
// a file that cannot be checked is passed over without ending the search, so a bad first file does
// not hide an old second one.
TEST_F(PresentationCipherTest, DoOldFormatPresentationsExistCases) {
  const OldFormatCase cases[] = {
      {"only version 5 and enciphered", {"a=5", "b=e3", "c=e0"}, false, nullptr},
      {"one version 3", {"a=5", "b=3", "c=5"}, true, nullptr},
      {"version 0", {"a=0"}, true, nullptr},
      {"an 8-byte file is skipped quietly", {"a=cut:8", "b=5"}, false, nullptr},
      {"a missing file is skipped quietly", {"a=gone", "b=4"}, true, nullptr},
      {"an unreadable header is skipped with a line", {"a=bad", "b=5"}, false, "a.vxp"},
      {"and the next file is still checked", {"a=bad", "b=2"}, true, "a.vxp"},
  };
  for (const OldFormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClearHome();
    std::vector<Strings> entries;
    for (const std::string& spec : c.files) {
      const std::string name = spec.substr(0, spec.find('=')) + ".vxp";
      const std::string what = spec.substr(spec.find('=') + 1);
      const fs::path file = Folder() / "F" / name;
      // The entry is added before the kind is looked at, so that a missing file is still listed.
      entries.push_back({name, "F"});
      if (what == "gone") continue;
      if (what == "bad") {
        // 40 bytes whose title claims more than the file holds.
        Write(file, 5, "--lie title");
        WriteFileBytes(file, ReadFileBytes(file).substr(0, 40));
      } else if (what.rfind("cut:", 0) == 0) {
        Write(file, 3);
        // "cut:8" leaves 8 bytes. That is below the 22 of the smallest header, and such a file is
        // skipped without a line, unlike the 40 bytes of the bad header.
        WriteFileBytes(file, ReadFileBytes(file).substr(0, std::stoul(what.substr(4))));
      } else if (what[0] == 'e') {
        WriteEnciphered(file, std::stoi(what.substr(1)));
      } else {
        Write(file, std::stoi(what));
      }
    }
    PutIndex({"F"}, entries);
    PresentationLibrary library;
    library.ReloadLibrary();
    ClearLog();
    // The log was cleared after the load, so what is found here comes from the check itself.
    EXPECT_EQ(library.DoOldFormatPresentationsExist(), c.old);
    if (c.logged == nullptr) {
      EXPECT_EQ(LogText(), "");
    } else {
      EXPECT_TRUE(LoggedExactly(LogText(), "E: ",
                                std::string("Skipping version check for corrupted presentation file: ") + c.logged +
                                    "."));
    }
  }
}

// ---------------------------------------------------------------------------
// Imports.

TEST_F(PresentationLibraryTest, ASinglePresentationIsImportedOnce) {
  // The source lies in a folder of its own outside the library, and the import copies it to the
  // top level under the same name.
  const fs::path talk = Outside("D/talk.vxp");
  Write(talk, 5);
  PresentationLibrary library;
  library.ReloadLibrary();
  EXPECT_EQ(library.ImportPresentation(talk), "Presentation was successfully added.");
  EXPECT_EQ(ReadFileBytes(Folder() / "talk.vxp"), ReadFileBytes(talk));
  // Unlike a created presentation, whose entry has an empty thumbnail, an imported one gets its
  // preview cached in the index at once.
  EXPECT_EQ(IndexText(), "version 2.0\nfolders -\nentry talk.vxp - png 2x2 RGBA");
  EXPECT_EQ(Oracle("thumbnail " + Q(Index()) + " talk.vxp " + Q(talk)), "ok");
  EXPECT_EQ(Form(), "ok");

  // A changed source is not copied again.
  Write(talk, 3);
  const TestSupport::FolderState before = HomeState();
  // The file name alone decides that the presentation is known. The source now has another
  // version, and still nothing is copied and the index is not saved.
  EXPECT_EQ(library.ImportPresentation(talk.string()), "Presentation already exists.");
  EXPECT_TRUE(HomeState() == before);
  EXPECT_FALSE(library.ImportVXPIfNotImported(talk));
  EXPECT_TRUE(HomeState() == before);
  EXPECT_EQ(LogText(), "");
}

// ImportFile copies without asking whether the name is listed, and the copy goes to the top level
// while the entry keeps pointing to Bio. The versions 2 and 5 tell the two files apart, and the
// cached thumbnail stays that of the entry.
TEST_F(PresentationLibraryTest, ImportFileOfAListedNameCopiesAgainAndKeepsTheEntry) {
  Write(Folder() / "Bio" / "talk.vxp", 5);
  PutIndex({"Bio"}, {{"talk.vxp", "Bio", "cached"}});
  const fs::path talk = Outside("talk.vxp");
  Write(talk, 2);
  PresentationLibrary library;
  library.ReloadLibrary();
  library.ImportFile(talk);
  EXPECT_EQ(ReadFileBytes(Folder() / "talk.vxp"), ReadFileBytes(talk));
  EXPECT_EQ(Places(library), Strings{"talk.vxp@Bio"});
  EXPECT_EQ(library.GetEntries()[0].thumbnailString, "cached");
  EXPECT_EQ(Field(Dump(Folder() / "Bio" / "talk.vxp"), "version"), "5");
  EXPECT_EQ(Form(), "ok");
  EXPECT_EQ(LogText(), "");
}

// Two groups of refusals: things not taken for a presentation, which are answered without a line
// in the log, and files with the right extension whose copy fails, which are both answered and
// logged.
TEST_F(PresentationLibraryTest, WhatIsNoPresentationIsRefusedAndAFailedCopyListsNothing) {
  // Good content under a wrong name. The extension is compared with its case, so talk.VXP is
  // refused although it holds a valid presentation.
  Write(Outside("talk.VXP"), 5);
  Write(Outside("talk"), 5);
  WriteFileBytes(Outside("notes.zip"), "this is not an archive");
  WriteFileBytes(Outside("empty.vxz"), "");
  fs::create_directories(Outside("folder.vxp"));
  PresentationLibrary library;
  library.ReloadLibrary();
  const TestSupport::FolderState before = TestState();
  for (const char* name : {"talk.VXP", "talk", "notes.zip", "empty.vxz", "missing.vxz", "p.vxg"}) {
    EXPECT_EQ(library.ImportPresentation(Outside(name)), "File type is not a presentation") << name;
  }
  EXPECT_TRUE(TestState() == before);
  EXPECT_EQ(LogText(), "");

  // A copy that cannot be made is reported, not listed.
  for (const char* name : {"missing.vxp", "folder.vxp"}) {
    SCOPED_TRACE(name);
    ClearLog();
    // The answer given to the caller and the line in the log must be the same text.
    const std::string answer = library.ImportPresentation(Outside(name));
    EXPECT_EQ(answer.rfind("Presentation could not be added: ", 0), 0u) << answer;
    EXPECT_TRUE(LoggedExactly(LogText(), "E: ", answer));
    ClearLog();
    // ImportFile is checked through the log, which has to hold the same kind of report as for
    // ImportPresentation. Neither call may leave an entry or a partial file.
    library.ImportFile(Outside(name));
    EXPECT_TRUE(LoggedOneStarting(LogText(), "E: Presentation could not be added: "));
    EXPECT_TRUE(library.GetEntries().empty());
    EXPECT_TRUE(TestState() == before);
  }
  ClearLog();
}

// A package of the presentations and the project it shows, and a volume
// library that another part of the engine holds open meanwhile.
class PresentationPackageTest : public PresentationLibraryTest {
 protected:
  // A converted project "p" (its volume and archive files) in `folder`.
  void MakeProject(const fs::path& folder) {
    const fs::path scratch = Outside("scratch");
    fs::create_directories(scratch);
    {
      // The inner scope closes the project before its files are copied, so nothing still held by
      // the object can be missing from them. The project is one block large, which is enough for a
      // volume and its archive.
      ProjectIO::Project project = ProjectIO::CreateProject(scratch, "p");
      ProjectFolderTesting::WriteBlocks(project, 1);
      project.FinilizeConversion();
      // A failed assertion returns from this helper and not from the test that called it; the
      // copying below is then skipped.
      ASSERT_EQ(project.GetStatus(), ProjectIO::PS_CONVERSION_DONE);
    }
    fs::create_directories(folder);
    for (const char* extension : {".vxg", ".vxm"}) {
      fs::copy_file(scratch / "p" / (std::string("p") + extension), folder / (std::string("p") + extension));
    }
  }

  // D/talk.vxz with a.vxp, p.vxg (and its archive), notes.txt and
  // sub/b.vxp (after the entry of its folder); `options` for the oracle's
  // zip command.
  fs::path MakePackage(const std::string& options = std::string(), const std::string& name = "talk.vxz") {
    const fs::path members = Outside("members");
    Write(members / "a.vxp", 5);
    Write(members / "b.vxp", 4);
    WriteFileBytes(members / "notes.txt", "notes");
    // The project is made once and used for every later package of the same test. copy_file throws
    // when its target exists, so making it twice into the same folder would fail.
    if (!fs::exists(members / "p.vxg")) MakeProject(members);
    const fs::path package = Outside("D") / name;
    fs::create_directories(package.parent_path());
    // Each argument gives the name inside the package and the file to take it from; "sub/=" stands
    // for a bare folder entry. `options` comes before them and lets the oracle cut or falsify the
    // archive.
    EXPECT_EQ(Oracle("zip " + Q(package) + " " + options + " a.vxp=" + Q(members / "a.vxp") + " p.vxg=" +
                     Q(members / "p.vxg") + " p.vxm=" + Q(members / "p.vxm") + " notes.txt=" +
                     Q(members / "notes.txt") + " sub/= sub/b.vxp=" + Q(members / "b.vxp")),
              "ok");
    return package;
  }
};

// Follows one package through three places: the files extracted beside it, the presentation copied
// into the library and listed, and the project entered in the volume index.
TEST_F(PresentationPackageTest, APackageImportsItsTopLevelPresentationsAndRegistersItsProject) {
  const fs::path package = MakePackage();
  const fs::path volumeIndex = VolumeLibrary().GetFilePath();
  // The engine's own volume library, loaded before the import.
  VolumeLibrary core;
  // `core` stands for a volume library that is already open and knows nothing of the project when
  // the import starts.
  TestSupport::EmptyVolumeLibrary(core);
  PresentationLibrary library;
  library.ReloadLibrary();
  ClearLog();
  EXPECT_EQ(library.ImportPresentation(package), "Presentation successfully added.");
  // The package D/talk.vxz is extracted into D/talk, a folder with its name and no extension.
  const fs::path talk = Outside("D/talk");
  for (const char* member : {"a.vxp", "p.vxg", "notes.txt", "sub/b.vxp"}) {
    EXPECT_TRUE(fs::is_regular_file(talk / member)) << member;
  }
  // sub/b.vxp is extracted with everything else but is not imported, as it does not lie at the top
  // level of the package.
  EXPECT_EQ(Names(library), Strings{"a.vxp"});
  EXPECT_EQ(ReadFileBytes(Folder() / "a.vxp"), ReadFileBytes(talk / "a.vxp"));
  EXPECT_FALSE(fs::exists(Folder() / "b.vxp"));
  EXPECT_EQ(IndexText(), "version 2.0\nfolders -\nentry a.vxp - png 2x2 RGBA");
  // The project is not copied into the library. The volume index points into the extracted folder,
  // so deleting that folder would break the project.
  EXPECT_EQ(Oracle("project " + Q(volumeIndex) + " p"), (talk / "p.vxg").string());

  // The engine's volume library keeps p through its own next save.
  TestSupport::PutLibraryEntry(core, "mine", "/elsewhere/mine.vxg", "", true);
  // `core` was loaded before p was registered. Its save of "mine" must not write back the older
  // list and so drop p.
  EXPECT_EQ(Oracle("project " + Q(volumeIndex) + " p"), (talk / "p.vxg").string());
  EXPECT_EQ(Oracle("project " + Q(volumeIndex) + " mine"), "/elsewhere/mine.vxg");
  EXPECT_TRUE(core.HasEntry("p"));
  EXPECT_EQ(LogText(), "");

  // Again: extracted again, nothing new listed.
  const std::string index = ReadFileBytes(Index());
  // The archive is extracted over the existing folder, but the presentation is already listed, so
  // the answer changes and the index keeps its bytes.
  EXPECT_EQ(library.ImportPresentation(package), "Presentation already exists.");
  EXPECT_EQ(ReadFileBytes(Index()), index);
  EXPECT_EQ(Names(library), Strings{"a.vxp"});
  ClearLog();
}

// An import is all or nothing. Whatever the archive yields before its damage is met, no
// presentation may be listed or copied and no project may be entered in the volume index.
TEST_F(PresentationPackageTest, ACutOrLyingPackageImportsNothing) {
  const fs::path whole = MakePackage("", "whole.zip");
  const std::size_t size = ReadFileBytes(whole).size();
  // Half of a package loses part of its members. Losing the last 10 bytes leaves the members whole
  // but breaks the record at the end of a zip file, which is 22 bytes long or more. "--lie" keeps
  // the length and falsifies what the archive says.
  const std::vector<std::string> variants = {"--cut " + std::to_string(size / 2), "--cut " + std::to_string(size - 10),
                                             "--lie"};
  for (const std::string& options : variants) {
    SCOPED_TRACE(options);
    ClearHome();
    std::error_code error;
    // Files extracted for the previous variant would otherwise still be there. The overload with
    // an error code is used because the folder may not exist.
    fs::remove_all(Outside("D/talk"), error);
    const fs::path package = MakePackage(options);
    PresentationLibrary library;
    library.ReloadLibrary();
    const std::string index = ReadFileBytes(Index());
    ClearLog();
    const std::string answer = library.ImportPresentation(package);
    // Refused whole: never a success for a package that did not arrive.
    EXPECT_TRUE(answer == "File type is not a presentation" ||
                answer.rfind("Presentation could not be added: ", 0) == 0)
        << answer << "; logged [" << LogText() << "]";
    EXPECT_TRUE(library.GetEntries().empty());
    EXPECT_EQ(ReadFileBytes(Index()), index);
    EXPECT_FALSE(fs::exists(Folder() / "a.vxp"));
    EXPECT_EQ(Oracle("project " + Q(VolumeLibrary().GetFilePath()) + " p"), "missing");
    ClearLog();
  }
}

// ---------------------------------------------------------------------------
// Lying and damaged presentations.

TEST_F(PresentationCipherTest, LyingCountsAreRefusedBeforeAllocating) {
  // Each lie leaves the file unreadable to Python too.
  const char* const lies[] = {"title", "tags",  "preview",    "projects", "files", "format",
                              "file",  "narrations", "recording", "thumbnails", "order", "itemtype"};
  for (const char* lie : lies) {
    SCOPED_TRACE(lie);
    PresentationLibrary& library = ListPlain(5, std::string("--lie ") + lie);
    // Python has to refuse the file too, which shows that the lie really damaged it and that the
    // library's refusal is not mere strictness.
    EXPECT_EQ(Dump(Folder() / "p.vxp").rfind("exit 1: error: ", 0), 0u);
    const TestSupport::FolderState before = HomeState();
    ClearLog();
    library.GetPresentationFile("p.vxp");
    EXPECT_TRUE(LoggedOneStarting(LogText(),
                                  "E: Failed to open the presentation \"p.vxp\" because its file is corrupt: "));
    ClearLog();
    const Raster thumbnail = library.GetThumbnailImage("presentation/p.vxp");
    // Only a lie up to the preview spoils the thumbnail.
    const bool early = std::string(lie) == "title" || std::string(lie) == "tags" || std::string(lie) == "preview";
    if (early) {
      EXPECT_TRUE(IsEmptyRaster(thumbnail));
      EXPECT_TRUE(LoggedOneStarting(LogText(),
                                    "E: Ignoring the thumbnail for presentation \"p.vxp\" because its file is corrupt: "));
    } else {
      EXPECT_TRUE(thumbnail.Valid());
      EXPECT_EQ(LogText(), "");
    }
    ClearLog();
    // The file is of version 5, so the answer is false for every lie. The title is the one field
    // among them that lies in the header, so it alone makes the version check log a line.
    EXPECT_EQ(library.DoOldFormatPresentationsExist(), false);
    EXPECT_EQ(LogLines().size(), std::string(lie) == "title" ? 1u : 0u) << LogText();
    ClearLog();
    // Replacing the preview needs the whole presentation, so each lie is met here, even one far
    // behind the preview that left the thumbnail readable.
    library.SetThumbnailImage("presentation/p.vxp", Raster::ConstructEmpty(Raster::R8, {1, 1, 1}));
    EXPECT_EQ(LogLines().size(), 1u) << LogText();
    EXPECT_TRUE(HomeState() == before);
    ClearLog();
  }
}

// A wrong key is not recognised as such. It deciphers to bytes that do not parse, so the report is
// that of a corrupt file and a caller cannot tell the two apart. Nothing may be written on the
// strength of such a read.
TEST_F(PresentationCipherTest, AWrongKeyReadsAsACorruptFileAndWritesNothing) {
  for (int version : {2, 5}) {
    SCOPED_TRACE(version);
    ClearHome();
    WriteEnciphered(Folder() / "p.vxp", version);
    PutIndex({}, {{"p.vxp", ""}});
    PresentationLibrary library;
    library.ReloadLibrary();
    library.SetEncryptionKey("not the key");
    const TestSupport::FolderState before = HomeState();
    ClearLog();
    library.GetPresentationFile("p.vxp");
    EXPECT_TRUE(LoggedOneStarting(LogText(),
                                  "E: Failed to open the presentation \"p.vxp\" because its file is corrupt: "));
    ClearLog();
    EXPECT_TRUE(IsEmptyRaster(library.GetThumbnailImage("presentation/p.vxp")));
    EXPECT_TRUE(LoggedOneStarting(LogText(),
                                  "E: Ignoring the thumbnail for presentation \"p.vxp\" because its file is corrupt: "));
    EXPECT_TRUE(HomeState() == before);
    ClearLog();
  }
}

TEST_F(PresentationCipherTest, AnEncipheredFileShorterThanAHeader) {
  for (std::size_t length : {0u, 1u, 2u, 10u, 21u}) {
    SCOPED_TRACE(length);
    ClearHome();
    // The two bytes are 0x8005 in little-endian order, the mark of encipherment with version 5,
    // and 20 zeros make up 22 bytes. The lengths tried stop at 21, one short of the smallest
    // header; at 0 and 1 even the version word is incomplete.
    std::string bytes = "\x05\x80" + std::string(20, '\0');
    fs::create_directories(Folder());
    WriteFileBytes(Folder() / "p.vxp", bytes.substr(0, length));
    PutIndex({}, {{"p.vxp", ""}});
    PresentationLibrary library;
    library.ReloadLibrary();
    library.SetEncryptionKey(k_key);
    const TestSupport::FolderState before = HomeState();
    ClearLog();
    EXPECT_TRUE(IsEmptyRaster(library.GetThumbnailImage("presentation/p.vxp")));
    EXPECT_TRUE(LoggedOneStarting(LogText(),
                                  "E: Ignoring the thumbnail for presentation \"p.vxp\" because its file is corrupt: "));
    ClearLog();
    library.GetPresentationFile("p.vxp");
    EXPECT_TRUE(LoggedOneStarting(LogText(),
                                  "E: Failed to open the presentation \"p.vxp\" because its file is corrupt: "));
    ClearLog();
    // The key is set, so the refusal comes from the unreadable header and not from a missing key.
    EXPECT_FALSE(library.EncryptPresentationFile("p.vxp"));
    EXPECT_TRUE(LoggedOneStarting(LogText(),
                                  "E: Failed to open the presentation \"p.vxp\" because its file is corrupt: "));
    ClearLog();
    // The version check passes over files below the smallest header without a line, while the
    // three reads above each report the same file.
    EXPECT_FALSE(library.DoOldFormatPresentationsExist());
    EXPECT_EQ(LogText(), "");
    EXPECT_TRUE(HomeState() == before);
  }
}

}  // namespace
