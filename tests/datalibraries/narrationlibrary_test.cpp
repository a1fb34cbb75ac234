// The narration library on disk: trees and indexes written and read by
// Python (scripts/narration_library_oracle.py, narration files through
// tests/narration/scripts/narration_file.py), the rebuild from the folder
// tree, the queries and format checks, thumbnails read and spliced, the
// file operations read back from the saved index, refusals that must change
// nothing, damaged indexes that must survive every later change, and cut or
// lying narrations.
#include <algorithm>
#include <functional>
#include <map>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "narration/narrationfile.h"
#include "narrationlibraryfixture.h"
#include "support/logcapture.h"
#include "support/recordingcallback.h"

namespace {

using namespace NarrationLibraryTesting;
using Strings = std::vector<std::string>;

// A narration as the engine reads it from the bytes Python wrote.
NarrationFile ReadNarration(const std::string& bytes) {
  // An exception thrown by Read is not caught here and ends the calling test.
  NarrationFile narration;
  narration.Read(MemoryOf(bytes));
  return narration;
}

// A small recording through the first form of CreateNarrationFile.
VF::Path Record(NarrationLibrary& library, std::string& name) {
  // The arguments give build 7, a duration of 3, one project, no supplementary files, an empty
  // preview, the audio bytes and neither seek entries nor thumbnails. The name goes in by
  // reference because the library writes back the one it settled on: with Tour and Tour2 taken,
  // "Tour" comes back as "Tour3".
  return library.CreateNarrationFile(7, name, Growable("packets"), 3, {"Heart"}, {}, MemoryOf(std::string()),
                                     MemoryOf("audio"), {}, {});
}

// For callers that don't need the chosen name. The local copy has to stay a non-const std::string:
// that makes the call below pick the overload with the non-const reference, whereas a const string
// would select this same function again and recurse without end.
VF::Path Record(NarrationLibrary& library, const std::string& wanted) {
  std::string name = wanted;
  return Record(library, name);
}

// Asks for both signs of emptiness, so a raster that is merely invalid but still carries data does
// not count as empty.
bool IsEmptyRaster(const Raster& raster) { return !raster.Valid() && raster.GetDataSize() == 0; }

// ---------------------------------------------------------------------------
// Loading, rebuilding and the queries.

struct LoadCase {
  const char* name;
  // Handed to Tree. An entry ending in a slash makes a folder, and PATH=content makes a file whose
  // content is named by a spec such as v5, text: or hex:.
  Strings tree;
  Strings index;         // PATH:INDEX entries; none: no index file unless rawIndex
  const char* rawIndex;  // the index file's exact text, or nullptr
  // Runs right after the first ReloadLibrary. It may change the disk and reload again, but
  // whatever it does must leave the log empty, because the loop checks that afterwards for each
  // case.
  std::function<void(NarrationLibraryTest&, NarrationLibrary&)> check;
};

// The cases fall into two groups. Without an index file the reload builds the lists from the
// folder tree and saves them; with one, the lists come from the index, even where the disk holds
// more or fewer files.
TEST_F(NarrationLibraryTest, LoadEdgeCases) {
  const std::vector<LoadCase> cases = {
      {"no index and no library folder", {}, {}, nullptr,
       [](NarrationLibraryTest& t, NarrationLibrary& library) {
         // A reload that finds no index writes one. With nothing to list the saved text is null
         // rather than an empty array, and the file is created although there is no library folder
         // to scan.
         EXPECT_EQ(ReadFileBytes(t.Index()), "null\n");
         EXPECT_TRUE(library.GetFiles().empty());
         EXPECT_TRUE(library.GetFolders().empty());
         EXPECT_FALSE(library.DoOldFormatNarrationsExist());
       }},
      {"no index and an empty library folder", {"narration/"}, {}, nullptr,
       [](NarrationLibraryTest& t, NarrationLibrary& library) {
         EXPECT_EQ(ReadFileBytes(t.Index()), "null\n");
         EXPECT_TRUE(library.GetFiles().empty());
         EXPECT_TRUE(library.GetFolders().empty());
       }},
      {"the rebuild numbers a folder in listing order",
       {"narration/Tours/", "narration/Tours/b.vxn=v5", "narration/Tours/a.vxn=v5"}, {}, nullptr,
       [](NarrationLibraryTest& t, NarrationLibrary& library) {
         // Directory iteration has no fixed order, so the test asks ListedAt for the position of
         // each file instead of assuming a is 0 and b is 1. Tours can be written as 0 because it
         // is alone at the top level; each folder counts its own children from 0.
         EXPECT_EQ(t.IndexText(), "narration/Tours:0 narration/Tours/a.vxn:" + t.ListedAt("narration/Tours", "a.vxn") +
                                      " narration/Tours/b.vxn:" + t.ListedAt("narration/Tours", "b.vxn"));
         EXPECT_EQ(t.Form(), "ok");
         EXPECT_EQ(Texts(library.GetFolders()), Strings{"narration/Tours"});
         // Path order after the reload, whatever the listing order was.
         EXPECT_EQ(Texts(library.GetFiles()), (Strings{"narration/Tours/a.vxn", "narration/Tours/b.vxn"}));
         EXPECT_EQ(library.GetIndexByPath("narration/Tours"), 0);
       }},
      {"a file of another kind becomes a folder after the reload",
       {"narration/notes.txt=text:not a narration", "narration/a.vxn=v5"}, {}, nullptr,
       [](NarrationLibraryTest& t, NarrationLibrary& library) {
         // An index entry holds a number and a path but no kind, so after the reload the kind
         // follows from the name. notes.txt has neither narration extension and is therefore
         // listed as a folder, although it is a regular file on disk.
         EXPECT_EQ(t.IndexText(), "narration/a.vxn:" + t.ListedAt("narration", "a.vxn") +
                                      " narration/notes.txt:" + t.ListedAt("narration", "notes.txt"));
         EXPECT_EQ(Texts(library.GetFolders()), Strings{"narration/notes.txt"});
         EXPECT_EQ(Texts(library.GetFiles()), Strings{"narration/a.vxn"});
       }},
      {"an upper-case extension is a file but never version-checked", {"narration/Heart.VXN=v4"}, {}, nullptr,
       [](NarrationLibraryTest&, NarrationLibrary& library) {
         // Two different rules meet here. The listing accepts the extension in upper case, and the
         // version reads as 4 when asked for directly, yet the search for old formats passes the
         // file over.
         EXPECT_EQ(Texts(library.GetFiles()), Strings{"narration/Heart.VXN"});
         EXPECT_EQ(library.GetNarrationFormatVersion("narration/Heart.VXN"), 4);
         EXPECT_FALSE(library.DoOldFormatNarrationsExist());
       }},
      {"a registered version-4 narration is an old format",
       {"narration/New.vxn=v5", "narration/Old.vxn=v4", "narration/module.vxa=text:no header"}, {}, nullptr,
       [](NarrationLibraryTest&, NarrationLibrary& library) {
         // The order of the index does not matter: one registered version-4 narration is enough,
         // even beside a version-5 one and a learning module whose content is not a narration
         // header.
         EXPECT_EQ(library.GetNarrationFormatVersion("narration/Old.vxn"), 4);
         EXPECT_EQ(library.GetNarrationFormatVersion("narration/New.vxn"), 5);
         EXPECT_TRUE(library.DoOldFormatNarrationsExist());
       }},
      {"only new formats", {"narration/New.vxn=v5", "narration/Sub/", "narration/Sub/Deep.vxn=v5"}, {}, nullptr,
       [](NarrationLibraryTest&, NarrationLibrary& library) { EXPECT_FALSE(library.DoOldFormatNarrationsExist()); }},
      {"a 5-byte or missing file has no version",
       {"narration/Short.vxn=hex:0400000000"}, {"narration/Gone.vxn:1", "narration/Short.vxn:0"}, nullptr,
       [](NarrationLibraryTest&, NarrationLibrary& library) {
         // The first four bytes would spell version 4, but a header needs six bytes, so the answer
         // is the unknown version. That value is 32767, above the current version 5, which keeps
         // short and missing files from counting as old formats.
         EXPECT_EQ(library.GetNarrationFormatVersion("narration/Short.vxn"), NarrationLibrary::k_unknownFormatVersion);
         EXPECT_EQ(library.GetNarrationFormatVersion("narration/Gone.vxn"), 32767);
         EXPECT_FALSE(library.DoOldFormatNarrationsExist());
       }},
      {"six bytes are a header", {"narration/Six.vxn=hex:030000000000"}, {"narration/Six.vxn:0"}, nullptr,
       [](NarrationLibraryTest&, NarrationLibrary& library) {
         // The smallest input that has a version: the first four bytes, 03 00 00 00 in
         // little-endian order, give 3. One byte less and the answer would be the unknown version,
         // as in the case before.
         EXPECT_EQ(library.GetNarrationFormatVersion("narration/Six.vxn"), 3);
         EXPECT_TRUE(library.DoOldFormatNarrationsExist());
       }},
      {"an unknown path is entered with 0 and written by the next save", {"narration/a.vxn=v5"},
       {"narration/a.vxn:3"}, nullptr,
       [](NarrationLibraryTest& t, NarrationLibrary& library) {
         // This query has a side effect: it enters the unknown path with index 0 in memory. The
         // file still shows a.vxn alone until UpdateIndex saves, and then Ghost.vxn is written
         // too. UpdateIndex takes the new index first and the old one second, so (4, 3) moves
         // a.vxn from 3 to 4.
         EXPECT_EQ(library.GetIndexByPath("narration/Ghost.vxn"), 0);
         EXPECT_EQ(library.GetIndexByPath("narration/a.vxn"), 3);
         EXPECT_EQ(t.IndexText(), "narration/a.vxn:3");
         library.UpdateIndex(4, 3, "narration/a.vxn");
         EXPECT_EQ(t.IndexText(), "narration/Ghost.vxn:0 narration/a.vxn:4");
       }},
      {"an entry deleted by hand keeps its value and is written back", {"narration/a.vxn=v5"},
       {"narration/a.vxn:0", "narration/b.vxn:5"}, nullptr,
       [](NarrationLibraryTest& t, NarrationLibrary& library) {
         // Both paths are listed although b.vxn was not put on disk, since loading does not check
         // that an indexed file exists.
         EXPECT_EQ(Texts(library.GetFiles()), (Strings{"narration/a.vxn", "narration/b.vxn"}));
         t.PutIndex({"narration/a.vxn:0"});
         library.ReloadLibrary();
         EXPECT_EQ(Texts(library.GetFiles()), Strings{"narration/a.vxn"});
         // The reload replaces the lists but leaves the numbers already in memory. b.vxn is gone
         // from GetFiles, yet its 5 is still known and this save writes it out again. Callers must
         // not take a reload for a full reset.
         library.UpdateIndex(2, 0, "narration/a.vxn");
         EXPECT_EQ(t.IndexText(), "narration/a.vxn:2 narration/b.vxn:5");
       }},
      {"\"{}\" loads as an empty library", {"narration/a.vxn=v5"}, {}, "{}",
       [](NarrationLibraryTest& t, NarrationLibrary& library) {
         // An empty object is accepted as an empty library, while an object with members counts as
         // damaged. Because an index file exists there is no rebuild: a.vxn stays unlisted, the
         // text is left as it is and no damaged copy is made.
         EXPECT_TRUE(library.GetFiles().empty());
         EXPECT_TRUE(library.GetFolders().empty());
         EXPECT_EQ(ReadFileBytes(t.Index()), "{}");
         EXPECT_TRUE(t.DamagedCopies().empty());
       }},
      {"the lists follow the file's order", {}, {"narration/b.vxn:0", "narration/F:1", "narration/a.vxa:2"}, nullptr,
       [](NarrationLibraryTest&, NarrationLibrary& library) {
         // The tree is empty, so this also shows that the lists need no files on disk. The numbers
         // 0, 1 and 2 play no part in the order here; each list keeps the sequence of its entries
         // in the index file.
         EXPECT_EQ(Texts(library.GetFiles()), (Strings{"narration/b.vxn", "narration/a.vxa"}));
         EXPECT_EQ(Texts(library.GetFolders()), Strings{"narration/F"});
       }},
      {"a narration and a learning module of one stem", {}, {"narration/Heart.vxn:0", "narration/Tours/Heart.vxa:0"},
       nullptr,
       [](NarrationLibraryTest&, NarrationLibrary& library) {
         // GetFileNames drops the extension and keeps duplicates, so its results can't be used to
         // find a file. The lookups compare the whole file name, extension and case included:
         // "Heart" and "heart.vxn" find nothing, and neither does a name with a folder in front.
         EXPECT_EQ(library.GetFileNames(), (Strings{"Heart", "Heart"}));
         EXPECT_EQ(library.GetPathFromFilename("Heart.vxa").generic_string(), "narration/Tours/Heart.vxa");
         EXPECT_TRUE(library.HasFile("Heart.vxn"));
         EXPECT_TRUE(library.HasCollision("Heart.vxa"));
         EXPECT_FALSE(library.HasFile("Heart"));
         EXPECT_FALSE(library.HasCollision("heart.vxn"));
         EXPECT_TRUE(library.GetPathFromFilename("Tours/Heart.vxa").empty());
       }},
      {"an index copied from Windows is split at its backslashes", {"narration/Tours/", "narration/Tours/a.vxn=v5"}, {},
       "[{\"index\": 0, \"path\": \"narration\\\\Tours\"}, {\"index\": 1, \"path\": \"narration\\\\Tours\\\\a.vxn\"}]",
       [](NarrationLibraryTest& t, NarrationLibrary& library) {
         // The C++ literal turns four backslashes into two, and JSON turns those two into one, so
         // the stored path is narration\Tours with a single separator. The library answers with
         // forward slashes and writes them at the next save.
         EXPECT_EQ(Texts(library.GetFolders()), Strings{"narration/Tours"});
         EXPECT_EQ(Texts(library.GetFiles()), Strings{"narration/Tours/a.vxn"});
         EXPECT_EQ(library.GetIndexByPath("narration/Tours/a.vxn"), 1);
         library.UpdateIndex(0, 1, "narration/Tours/a.vxn");
         EXPECT_EQ(t.IndexText(), "narration/Tours:0 narration/Tours/a.vxn:0");
         EXPECT_EQ(t.Form(), "ok");
       }},
      {"files put in by other means stay unlisted until rebuilt", {"narration/a.vxn=v5"}, {"narration/a.vxn:0"},
       nullptr,
       [](NarrationLibraryTest& t, NarrationLibrary& library) {
         // b.vxn arrives after the load. A reload with an index present does not look at the
         // folder, so b.vxn appears once the index is deleted and the next reload has to rebuild
         // from the tree.
         t.Tree({"narration/b.vxn=v5"});
         library.ReloadLibrary();
         EXPECT_EQ(Texts(library.GetFiles()), Strings{"narration/a.vxn"});
         std::filesystem::remove(t.Index());
         library.ReloadLibrary();
         EXPECT_EQ(Texts(library.GetFiles()), (Strings{"narration/a.vxn", "narration/b.vxn"}));
       }},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The home folder is shared by the cases, so a leftover index would keep a case that expects a
    // rebuild from getting one.
    ClearHome();
    Tree(c.tree);
    if (!c.index.empty()) PutIndex(c.index);
    // A raw text is written last and would replace an index given as entries. The test against
    // nullptr rather than emptiness lets a case choose an empty text too.
    if (c.rawIndex != nullptr) PutIndexText(c.rawIndex);
    // Capturing starts before the library is constructed, so a line logged by the constructor
    // would fail the case as well.
    TestSupport::LogCapture log;
    NarrationLibrary library;
    library.ReloadLibrary();
    c.check(*this, library);
    EXPECT_EQ(log.Text(), "");
  }
}

// ---------------------------------------------------------------------------
// Thumbnails.

struct ThumbnailCase {
  // A number after the i asks for seek entries: v5i3 is a version-5 narration with three of them.
  // nopreview:5 is a version-5 narration without a preview picture.
  const char* content;  // the oracle's content spec
  bool hasPreview;
};

// The preview is checked for each format version from 1 to 5, with and without seek entries behind
// it, and against Python's decoding of the same file rather than a stored picture. A narration
// without a preview is a normal case: the raster is empty and nothing is logged.
TEST_F(NarrationLibraryTest, GetThumbnailImageAnswersThePreviewPythonWrote) {
  const ThumbnailCase cases[] = {
      {"v1", true}, {"v2", true}, {"v3", true}, {"v4", true}, {"v5", true}, {"v3i1", true}, {"v4i2", true},
      {"v5i3", true}, {"nopreview:5", false}, {"nopreview:1", false},
  };
  for (const ThumbnailCase& c : cases) {
    SCOPED_TRACE(c.content);
    Tree({std::string("narration/Thumb.vxn=") + c.content});
    TestSupport::LogCapture log;
    NarrationLibrary library;
    // The library was not reloaded, so a thumbnail is read straight from the path and does not
    // depend on the narration being registered.
    const Raster raster = library.GetThumbnailImage("narration/Thumb.vxn");
    if (c.hasPreview) {
      EXPECT_TRUE(raster.Valid());
      EXPECT_EQ(RasterText(raster), DumpField(Abs("narration/Thumb.vxn"), "previewraster"));
    } else {
      EXPECT_TRUE(IsEmptyRaster(raster));
    }
    EXPECT_EQ(log.Text(), "");
  }
}

TEST_F(NarrationLibraryTest, APreviewRunningPastTheFileIsLoggedAndIgnored) {
  Tree({"narration/Tours/Bad.vxn=lie:previewpast:5"});
  TestSupport::LogCapture log;
  NarrationLibrary library;
  EXPECT_TRUE(IsEmptyRaster(library.GetThumbnailImage("narration/Tours/Bad.vxn")));
  const Strings lines = Messages(log.Text());
  // An ASSERT, because the checks below read lines[0] and must not run on an empty list.
  ASSERT_EQ(lines.size(), 1u) << log.Text();
  std::smatch match;
  ASSERT_TRUE(std::regex_match(lines[0], match,
                               std::regex("E: Ignoring the thumbnail for narration scene \"([^\"]*)\" because its file "
                                          "is corrupt: (.+)")))
      << lines[0];
  // Pins just the end of the logged scene name, which leaves open how much of the folder path
  // stands before it. The regular expression has already required a reason of at least one
  // character after the colon.
  EXPECT_TRUE(match[1].str().ends_with("Bad.vxn")) << lines[0];
}

// The file after SetThumbnailImage against Python's splice of the file
// before it.
class NarrationLibrarySpliceTest : public NarrationLibraryTest {
 protected:
  // Takes the old content as bytes because the file on disk has already been overwritten when this
  // is called. The script gets the raster as its data type number, its three dimensions and a file
  // of bare voxels, and writes its own version of the spliced narration for a byte comparison.
  std::string Splice(const std::string& before, const Raster& raster) {
    const fs::path in = Outside("before.vxn");
    const fs::path out = Outside("spliced.vxn");
    const fs::path pixels = Outside("pixels.raw");
    WriteFileBytes(in, before);
    WriteFileBytes(pixels, VoxelBytes(raster));
    const glm::ivec3 size = raster.GetSize();
    EXPECT_EQ(Oracle("splice " + Q(in) + " " + Q(out) + " " + std::to_string(static_cast<int>(raster.GetDataType())) +
                     " " + std::to_string(size.x) + " " + std::to_string(size.y) + " " + std::to_string(size.z) +
                     " " + Q(pixels)),
              "ok");
    return ReadFileBytes(out);
  }
};

TEST_F(NarrationLibrarySpliceTest, SetThumbnailImageEqualsThePythonSplice) {
  // The index tail of v4i2 and v5i3 is opaque to the engine and must come
  // back byte for byte; rasterbig's only fault is its preview, which the new
  // one replaces.
  const char* const contents[] = {"v1", "v2", "v3", "v4", "v5", "v3i1", "v4i2", "v5i3", "nopreview:5",
                                  "lie:rasterbig:5"};
  const Raster raster = PatternRaster(Raster::RGB16, {3, 2, 1}, 11);
  Tree({"narration/Other.vxn=v5"});
  // Gives the library a complete index up front, so the reload in the loop has nothing to rebuild
  // or save. Any change to the index file after this point must then come from SetThumbnailImage,
  // which has no reason to touch it.
  PutIndex({"narration/Other.vxn:0", "narration/Sub:1", "narration/Sub/Shot.vxn:0"});
  const std::string indexBytes = ReadFileBytes(Index());
  const std::string indexIdentity = Identity(Index());
  for (const char* content : contents) {
    SCOPED_TRACE(content);
    // Writes the narration anew for each content, otherwise the second splice would start from the
    // result of the first.
    Tree({std::string("narration/Sub/Shot.vxn=") + content});
    const fs::path file = Abs("narration/Sub/Shot.vxn");
    const std::string before = ReadFileBytes(file);
    TestSupport::LogCapture log;
    NarrationLibrary library;
    library.ReloadLibrary();
    library.SetThumbnailImage("narration/Sub/Shot.vxn", raster);
    // This compares the whole file, which also covers the parts around the preview. The two checks
    // after it read the picture back once through Python and once through the library, so a
    // mistake shared by writer and reader would still show.
    EXPECT_EQ(Hex(ReadFileBytes(file)), Hex(Splice(before, raster)));
    EXPECT_EQ(DumpField(file, "previewraster"), RasterText(raster));
    EXPECT_EQ(RasterText(library.GetThumbnailImage("narration/Sub/Shot.vxn")), RasterText(raster));
    // The new content is written under this temporary name beside the narration. Finding it here
    // would mean that the last step, putting it in the narration's place, did not happen.
    EXPECT_FALSE(fs::exists(file.string() + ".writing"));
    // The identity is compared beside the bytes because a save that happened to write the same
    // text would pass the byte check alone.
    EXPECT_EQ(Identity(Index()), indexIdentity);
    EXPECT_EQ(ReadFileBytes(Index()), indexBytes);
    EXPECT_EQ(log.Text(), "");
  }
}

TEST_F(NarrationLibraryTest, AFailedThumbnailWriteKeepsTheFileAndNamesIt) {
  // The folder Tour.vxn.writing sits where the temporary file has to go, so the write fails before
  // the narration itself is touched. This forces the error without depending on file permissions.
  Tree({"narration/Tour.vxn=v5i2", "narration/Tour.vxn.writing/"});
  const fs::path file = Abs("narration/Tour.vxn");
  const std::string before = ReadFileBytes(file);
  const std::string identity = Identity(file);
  NarrationLibrary library;
  library.ReloadLibrary();
  // Read after the reload, because no index was put in place and the reload has just created it by
  // rebuilding.
  const std::string indexBefore = ReadFileBytes(Index());
  try {
    // A failed write is reported by an exception that names the narration. This differs from a
    // path outside the library, where the same call logs one line and returns.
    library.SetThumbnailImage("narration/Tour.vxn", PatternRaster(Raster::R8, {4, 4, 1}, 2));
    ADD_FAILURE() << "written";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("narration/Tour.vxn"), std::string::npos) << error.what();
  }
  EXPECT_EQ(ReadFileBytes(file), before);
  EXPECT_EQ(Identity(file), identity);
  EXPECT_EQ(ReadFileBytes(Index()), indexBefore);
  // The obstacle must survive as well: making room by deleting whatever holds the temporary name
  // would destroy something the library did not create.
  EXPECT_TRUE(fs::is_directory(file.string() + ".writing"));
}

// ---------------------------------------------------------------------------
// Created narrations, read by the Python reader.

TEST_F(NarrationLibraryTest, ACreatedNarrationReadsBackInPython) {
  // The recording and the audio differ in length, so a writer that exchanged the two streams could
  // not produce the expected dump.
  const std::string recording = TestSupport::PseudoRandomBytes(5000, 1);
  const std::string audio = TestSupport::PseudoRandomBytes(3001, 2);
  const Raster preview = PatternRaster(Raster::RGBA8, {5, 3, 1}, 3);
  std::map<double, Raster> thumbnails;
  // The later time is inserted first on purpose. The map sorts by its key, so the file must list
  // 0.5 before 3.0, as the expected dump does.
  thumbnails[3.0] = PatternRaster(Raster::RG8, {3, 3, 1}, 4);
  thumbnails[0.5] = PatternRaster(Raster::R16, {1, 2, 1}, 5);
  const fs::path audioFile = Outside("audio.raw");
  WriteFileBytes(audioFile, audio);
  const Strings projects = {"Heart", "Brain scan \xc3\xbc"};

  TestSupport::RecordingCallback saved;
  TestSupport::RecordingCallback unused;
  TestSupport::RecordingCallback deleted;
  NarrationLibrary library;
  library.ReloadLibrary();
  // Two different save callbacks are registered. Creating a narration must call the one that takes
  // the path as a string and leave the other alone, which is checked below by the second recorder
  // staying empty.
  library.SetNarrationStrSavedCallback(&saved);
  library.SetNarrationSavedCallback(&unused);
  library.SetNarrationVRDeleteCallback(&deleted);
  std::string name = "Tour";
  // The audio comes from a real file here, where the other tests use memory. It is closed and
  // deleted before the narration is examined, so the created file must hold its own copy of the
  // bytes.
  VF::FileHandle audioTrack = VF::FileSystem::OpenFile(audioFile, VF::IFile::FILE_READ, VF::Location::WorkingDir);
  ASSERT_TRUE(audioTrack.Valid());
  const VF::Path path = library.CreateNarrationFile(4321, name, Growable(recording), 61, projects, {"a.pdf"},
                                                    MemoryOf(StreamForm(preview)), audioTrack, {}, thumbnails);
  audioTrack.Close();
  fs::remove(audioFile);

  EXPECT_EQ(path.generic_string(), "narration/Tour.vxn");
  EXPECT_EQ(name, "Tour");
  EXPECT_EQ(saved.calls, Strings{"string narration/Tour.vxn"});
  EXPECT_TRUE(unused.calls.empty());
  EXPECT_TRUE(deleted.calls.empty());
  // Calls the delete callback once, then shows that a null pointer unregisters it: the second call
  // must be harmless and leave the record at one entry.
  library.NarrationDeletedFromVR();
  EXPECT_EQ(deleted.calls, Strings{"void"});
  library.SetNarrationVRDeleteCallback(nullptr);
  library.NarrationDeletedFromVR();
  EXPECT_EQ(deleted.calls, Strings{"void"});
  // The dump lists the fields in a fixed order, with text and bytes as hex so that the space and
  // the non-ASCII letter in the second project name can't be confused. No seek entries were
  // passed, hence "index 0".
  std::string expected = "version 5\nbuild 4321\nprojects 2 " + Hex(projects[0]) + " " + Hex(projects[1]) +
                         "\nsupplementary 1 " + Hex("a.pdf") + "\nduration 61\nrecording " + Hex(recording) +
                         "\npreview " + Hex(StreamForm(preview)) + "\npreviewraster " + RasterText(preview) +
                         "\naudio " + Hex(audio) + "\nindex 0\nthumbnails 2\n";
  // Times are printed as the eight bytes of a double in little-endian order. 0.5 is
  // 3FE0000000000000 and so appears as 000000000000e03f; 3.0 is 4008000000000000 and appears as
  // 0000000000000840.
  expected += "thumb 000000000000e03f " + RasterText(thumbnails[0.5]) + "\n";
  expected += "thumb 0000000000000840 " + RasterText(thumbnails[3.0]);
  EXPECT_EQ(Dump(Abs("narration/Tour.vxn")), expected);
  EXPECT_EQ(IndexText(), "narration/Tour.vxn:0");
  EXPECT_EQ(Form(), "ok");
  EXPECT_EQ(Texts(library.GetFiles()), Strings{"narration/Tour.vxn"});
}

TEST_F(NarrationLibraryTest, TheSecondFormWritesTheNarrationUnchanged) {
  Tree({"narration/a.vxn=v5"});
  const fs::path source = Outside("indexed.vxn");
  // Built outside the library, so the reload below does not register the source and the new copy
  // is the only narration added.
  ASSERT_EQ(Oracle("tree " + Q(m_dir.Path()) + " indexed.vxn=v4i2"), "ok");
  const std::string bytes = ReadFileBytes(source);
  TestSupport::RecordingCallback saved;
  NarrationLibrary library;
  library.ReloadLibrary();
  library.SetNarrationStrSavedCallback(&saved);
  // A finished narration is stored as it is. The source is version 4 with two seek entries and
  // comes out byte for byte the same, without being raised to version 5. The name a is taken, so
  // it becomes a2; the new file enters at index 0 and pushes a from 0 to 1.
  const VF::Path path = library.CreateNarrationFile(ReadNarration(bytes), "a");
  EXPECT_EQ(path.generic_string(), "narration/a2.vxn");
  EXPECT_EQ(ReadFileBytes(Abs("narration/a2.vxn")), bytes);
  EXPECT_EQ(saved.calls, Strings{"string narration/a2.vxn"});
  EXPECT_EQ(IndexText(), "narration/a.vxn:1 narration/a2.vxn:0");
}

TEST_F(NarrationLibraryTest, ANarrationTheWriterRefusesRegistersNothing) {
  // The temporary file's place is taken by a folder: both forms of the
  // writer throw and nothing of the library changes.
  Tree({"narration/a.vxn=v5", "narration/New.vxn.writing/"});
  NarrationLibrary library;
  // The state to compare with is taken after this reload, because the reload itself writes an
  // index for the tree.
  library.ReloadLibrary();
  const TestSupport::FolderState before = HomeState();
  const std::string indexBefore = IndexText();
  const Strings filesBefore = Texts(library.GetFiles());
  NarrationFile narration = ReadNarration(ReadFileBytes(Abs("narration/a.vxn")));
  // Adds a seek entry that the source does not have, so the failing write is also tried with a
  // narration that carries a seek index.
  narration.narrationIndex[1.5].fileOffset = 3;
  // A write that fails throws, whereas a name the library refuses gives an empty path and a log
  // line. Callers have to deal with both outcomes.
  EXPECT_THROW(library.CreateNarrationFile(narration, "New"), std::runtime_error);
  std::map<double, NarrationFile::NarrationIndexEntry> seekIndex;
  seekIndex[0.5].fileOffset = 1;
  std::string name = "New";
  EXPECT_THROW(library.CreateNarrationFile(1, name, Growable("x"), 1, {}, {}, MemoryOf(std::string()),
                                           MemoryOf(std::string()), seekIndex, {}),
               std::runtime_error);
  EXPECT_TRUE(HomeState() == before);
  EXPECT_EQ(Texts(library.GetFiles()), filesBefore);
  EXPECT_EQ(IndexText(), indexBefore);
}

TEST_F(NarrationLibraryTest, ACreatedNarrationKeepsItsSeekEntries) {
  Tree({"narration/a.vxn=v5i3"});
  NarrationLibrary library;
  library.ReloadLibrary();
  const NarrationFile source = ReadNarration(ReadFileBytes(Abs("narration/a.vxn")));
  // The loop below walks two maps side by side and tests the end of just one. Both sizes are
  // asserted first so that the second iterator can't run past its end.
  ASSERT_EQ(source.narrationIndex.size(), 3u);
  const VF::Path path = library.CreateNarrationFile(source, "Copy");
  // Equal bytes prove that the writer kept the entries. The file is then read again through the
  // engine, which shows that the copied entries also come back with the same times, offsets and
  // numbers of drawing nodes.
  EXPECT_EQ(ReadFileBytes(Abs(path.generic_string())), ReadFileBytes(Abs("narration/a.vxn")));
  const NarrationFile copy = ReadNarration(ReadFileBytes(Abs(path.generic_string())));
  ASSERT_EQ(copy.narrationIndex.size(), 3u);
  auto entry = source.narrationIndex.begin();
  for (const auto& [time, read] : copy.narrationIndex) {
    EXPECT_EQ(time, entry->first);
    EXPECT_EQ(read.fileOffset, entry->second.fileOffset);
    EXPECT_EQ(read.drawingNodes.size(), entry->second.drawingNodes.size());
    ++entry;
  }
}

// ---------------------------------------------------------------------------
// The file operations, read back from the saved index.

struct OperationCase {
  const char* name;
  Strings tree;
  Strings index;  // PATH:INDEX entries; none: rebuilt from the tree
  std::function<void(NarrationLibraryTest&, NarrationLibrary&)> act;
  // Compared with the saved index after the action. An empty string skips the comparison, which
  // suits the cases that start from a rebuild, where the numbers depend on the directory listing.
  std::string expectedIndex;
  // Runs after the index comparison, on the same library the action used, so it sees the lists in
  // memory as well as the files on disk.
  std::function<void(NarrationLibraryTest&, NarrationLibrary&)> check;
};

TEST_F(NarrationLibraryTest, FileOperationEdgeCases) {
  const auto nothing = [](NarrationLibraryTest&, NarrationLibrary&) {};
  const std::string sixSiblings =
      "narration/F:0 narration/F/e0.vxn:0 narration/F/e1.vxn:1 narration/F/e2.vxn:2 narration/F/e3.vxn:3 "
      "narration/F/e4.vxn:4 narration/F/e5.vxn:5";
  const Strings sixTree = {"narration/F/",          "narration/F/e0.vxn=v5", "narration/F/e1.vxn=v5",
                           "narration/F/e2.vxn=v5", "narration/F/e3.vxn=v5", "narration/F/e4.vxn=v5",
                           "narration/F/e5.vxn=v5"};
  const Strings sixIndex = {"narration/F:0",        "narration/F/e0.vxn:0", "narration/F/e1.vxn:1",
                            "narration/F/e2.vxn:2", "narration/F/e3.vxn:3", "narration/F/e4.vxn:4",
                            "narration/F/e5.vxn:5"};
  // Shared by the cases through capture by reference: an action stores the identity of the index
  // file here and the check of the same case compares it. Both variables must therefore outlive
  // the table of cases.
  std::string identity;
  TestSupport::RecordingCallback saved;

  const std::vector<OperationCase> cases = {
      {"a free name after Tour and Tour2", {"narration/Tour.vxn=v5", "narration/Tour2.vxn=v5"}, {},
       [&](NarrationLibraryTest&, NarrationLibrary& library) {
         // The recorder is shared by the whole table, so old calls are dropped before this case
         // counts its own.
         saved.calls.clear();
         library.SetNarrationStrSavedCallback(&saved);
         std::string name = "Tour";
         // The search for a free name counts upwards from 2: Tour and Tour2 exist, so Tour3 is
         // used, both for the file and for the name handed back.
         EXPECT_EQ(Record(library, name).generic_string(), "narration/Tour3.vxn");
         EXPECT_EQ(name, "Tour3");
         EXPECT_EQ(saved.calls, Strings{"string narration/Tour3.vxn"});
       },
       "", [](NarrationLibraryTest& t, NarrationLibrary& library) {
         // Looks for the one entry instead of comparing the whole index, since the numbers of Tour
         // and Tour2 come from the directory listing of the rebuild.
         EXPECT_NE(t.IndexText().find("narration/Tour3.vxn:0"), std::string::npos) << t.IndexText();
         EXPECT_EQ(t.DumpField(t.Abs("narration/Tour3.vxn"), "version"), "5");
         EXPECT_TRUE(library.HasFile("Tour3.vxn"));
       }},
      {"a name taken in a sub-folder", {"narration/Sub/", "narration/Sub/Tour.vxn=v5"}, {},
       [](NarrationLibraryTest&, NarrationLibrary& library) {
         // Names have to be unique across the whole library, not just within one folder. Lookups
         // such as GetPathFromFilename go by file name alone, so a second Tour.vxn at the top
         // level could not be told from Sub/Tour.vxn.
         EXPECT_EQ(Record(library, "Tour").generic_string(), "narration/Tour2.vxn");
       },
       "", [](NarrationLibraryTest& t, NarrationLibrary&) {
         EXPECT_TRUE(fs::is_regular_file(t.Abs("narration/Tour2.vxn")));
         EXPECT_FALSE(fs::exists(t.Abs("narration/Tour.vxn")));
       }},
      {"a name lying unregistered in the library folder", {"narration/a.vxn=v5"}, {"narration/a.vxn:0"},
       [](NarrationLibraryTest& t, NarrationLibrary& library) {
         // The file appears after the load, so the index knows nothing of it. The choice of a name
         // must look at the disk too, or the new narration would overwrite this one; its version
         // is still 3 afterwards.
         t.Tree({"narration/Tour.vxn=v3"});
         EXPECT_EQ(Record(library, "Tour").generic_string(), "narration/Tour2.vxn");
       },
       "", [](NarrationLibraryTest& t, NarrationLibrary&) {
         EXPECT_EQ(t.DumpField(t.Abs("narration/Tour.vxn"), "version"), "3");
         EXPECT_EQ(t.DumpField(t.Abs("narration/Tour2.vxn"), "version"), "5");
       }},
      {"a new narration heads the top level",
       {"narration/A/", "narration/A/x.vxn=v5", "narration/A/y.vxn=v5", "narration/b.vxn=v5", "narration/c.vxn=v5"},
       {"narration/A:0", "narration/A/x.vxn:1", "narration/A/y.vxn:0", "narration/b.vxn:1", "narration/c.vxn:2"},
       [](NarrationLibraryTest&, NarrationLibrary& library) { Record(library, "New"); },
       "narration/A:1 narration/A/x.vxn:1 narration/A/y.vxn:0 narration/New.vxn:0 narration/b.vxn:2 "
       "narration/c.vxn:3",
       [](NarrationLibraryTest&, NarrationLibrary& library) {
         // Reloaded from the saved index: path order.
         EXPECT_EQ(Texts(library.GetFiles()),
                   (Strings{"narration/A/x.vxn", "narration/A/y.vxn", "narration/New.vxn", "narration/b.vxn",
                            "narration/c.vxn"}));
       }},
      {"UpdateIndex(2, 5) pushes 2 to 4 down", sixTree, sixIndex,
       [](NarrationLibraryTest&, NarrationLibrary& library) { library.UpdateIndex(2, 5, "narration/F/e5.vxn"); },
       "narration/F:0 narration/F/e0.vxn:0 narration/F/e1.vxn:1 narration/F/e2.vxn:3 narration/F/e3.vxn:4 "
       "narration/F/e4.vxn:5 narration/F/e5.vxn:2",
       nothing},
      {"UpdateIndex(5, 2) pulls 3 to 5 up", sixTree, sixIndex,
       [](NarrationLibraryTest&, NarrationLibrary& library) { library.UpdateIndex(5, 2, "narration/F/e2.vxn"); },
       "narration/F:0 narration/F/e0.vxn:0 narration/F/e1.vxn:1 narration/F/e2.vxn:5 narration/F/e3.vxn:2 "
       "narration/F/e4.vxn:3 narration/F/e5.vxn:4",
       nothing},
      {"UpdateIndex(3, 3) saves nothing", sixTree, sixIndex,
       [&](NarrationLibraryTest& t, NarrationLibrary& library) {
         // A save that wrote the same text could not be seen in the index text, so the identity of
         // the file is kept and compared in the check.
         identity = t.Identity(t.Index());
         library.UpdateIndex(3, 3, "narration/F/e3.vxn");
       },
       sixSiblings, [&](NarrationLibraryTest& t, NarrationLibrary&) { EXPECT_EQ(t.Identity(t.Index()), identity); }},
      {"RemoveFile of a folder",
       {"narration/A/", "narration/A/B/", "narration/A/B/x.vxn=v5", "narration/A/y.vxn=v5", "narration/c.vxn=v5",
        "narration/d.vxn=v5"},
       {"narration/A:1", "narration/A/B:0", "narration/A/B/x.vxn:0", "narration/A/y.vxn:1", "narration/c.vxn:0",
        "narration/d.vxn:2"},
       [](NarrationLibraryTest&, NarrationLibrary& library) { EXPECT_TRUE(library.RemoveFile("narration/A")); },
       "narration/c.vxn:0 narration/d.vxn:1",
       [](NarrationLibraryTest& t, NarrationLibrary& library) {
         EXPECT_TRUE(library.GetFolders().empty());
         EXPECT_EQ(Texts(library.GetFiles()), (Strings{"narration/c.vxn", "narration/d.vxn"}));
         EXPECT_FALSE(fs::exists(t.Abs("narration/A")));
         EXPECT_TRUE(fs::is_regular_file(t.Abs("narration/c.vxn")));
       }},
      {"RemoveFile of a file closes the gap",
       {"narration/a.vxn=v5", "narration/b.vxn=v5", "narration/c.vxn=v5"},
       {"narration/a.vxn:0", "narration/b.vxn:1", "narration/c.vxn:2"},
       [](NarrationLibraryTest&, NarrationLibrary& library) {
         // Removing the same file again returns false. Unlike a path outside the library this is
         // not worth a log line, since the loop requires an empty log.
         EXPECT_TRUE(library.RemoveFile("narration/b.vxn"));
         EXPECT_FALSE(library.RemoveFile("narration/b.vxn"));
       },
       "narration/a.vxn:0 narration/c.vxn:1",
       [](NarrationLibraryTest& t, NarrationLibrary& library) {
         EXPECT_EQ(Texts(library.GetFiles()), (Strings{"narration/a.vxn", "narration/c.vxn"}));
         EXPECT_FALSE(fs::exists(t.Abs("narration/b.vxn")));
       }},
      {"RenameFile of a folder",
       {"narration/A/", "narration/A/x.vxn=v5", "narration/A/S/", "narration/A/S/y.vxn=v5", "narration/z.vxn=v5"},
       {"narration/A:1", "narration/A/S:0", "narration/A/S/y.vxn:0", "narration/A/x.vxn:1", "narration/z.vxn:0"},
       [](NarrationLibraryTest&, NarrationLibrary& library) { library.RenameFile("narration/A", "narration/B"); },
       "narration/B:1 narration/B/S:0 narration/B/S/y.vxn:0 narration/B/x.vxn:1 narration/z.vxn:0",
       [](NarrationLibraryTest& t, NarrationLibrary& library) {
         Strings files = Texts(library.GetFiles());
         ASSERT_EQ(files.size(), 3u);
         EXPECT_EQ(files[0], "narration/z.vxn");
         // z was not renamed and stays in front. The renamed files follow it in an order the test
         // leaves open, so that part alone is sorted before the comparison.
         std::sort(files.begin() + 1, files.end());
         EXPECT_EQ(files, (Strings{"narration/z.vxn", "narration/B/S/y.vxn", "narration/B/x.vxn"}));
         Strings folders = Texts(library.GetFolders());
         std::sort(folders.begin(), folders.end());
         EXPECT_EQ(folders, (Strings{"narration/B", "narration/B/S"}));
         EXPECT_TRUE(fs::is_regular_file(t.Abs("narration/B/S/y.vxn")));
         EXPECT_FALSE(fs::exists(t.Abs("narration/A")));
       }},
      {"RenameFile of a folder without its own index",
       {"narration/A/", "narration/A/x.vxn=v5"}, {"narration/A/x.vxn:4"},
       [](NarrationLibraryTest&, NarrationLibrary& library) { library.RenameFile("narration/A", "narration/B"); },
       "narration/B:0 narration/B/x.vxn:4", nothing},
      {"RenameFile of a file into a sub-folder",
       {"narration/a.vxn=v5", "narration/S/"}, {"narration/S:0", "narration/a.vxn:1"},
       [](NarrationLibraryTest&, NarrationLibrary& library) {
         // The old number travels with the file: it stays 1 although S has no other entry.
         // Renaming changes paths and does not renumber, which is left to MoveFilePath.
         library.RenameFile("narration/a.vxn", "narration/S/a.vxn");
       },
       "narration/S:0 narration/S/a.vxn:1",
       [](NarrationLibraryTest& t, NarrationLibrary& library) {
         EXPECT_EQ(Texts(library.GetFiles()), Strings{"narration/S/a.vxn"});
         EXPECT_TRUE(fs::is_regular_file(t.Abs("narration/S/a.vxn")));
         EXPECT_FALSE(fs::exists(t.Abs("narration/a.vxn")));
       }},
      {"MoveFilePath(a, b, 0) after RenameFile(a, b)",
       {"narration/F/", "narration/F/p.vxn=v5", "narration/F/q.vxn=v5", "narration/F/r.vxn=v5", "narration/G/",
        "narration/G/s.vxn=v5", "narration/G/t.vxn=v5"},
       {"narration/F:0", "narration/F/p.vxn:0", "narration/F/q.vxn:1", "narration/F/r.vxn:2", "narration/G:1",
        "narration/G/s.vxn:0", "narration/G/t.vxn:1"},
       [](NarrationLibraryTest&, NarrationLibrary& library) {
         // Moving between folders takes both calls in this order. The rename moves the file and
         // carries q's index 1 into G; MoveFilePath then closes the gap in F, where r goes from 2
         // to 1, and places q at 0 in G, where s becomes 1 and t becomes 2. MoveFilePath is
         // refused when the new path has no index yet.
         library.RenameFile("narration/F/q.vxn", "narration/G/q.vxn");
         library.MoveFilePath("narration/F/q.vxn", "narration/G/q.vxn", 0);
       },
       "narration/F:0 narration/F/p.vxn:0 narration/F/r.vxn:1 narration/G:1 narration/G/q.vxn:0 "
       "narration/G/s.vxn:1 narration/G/t.vxn:2",
       nothing},
      {"ImportFile twice", {"narration/a.vxn=v5"}, {"narration/a.vxn:0"},
       [](NarrationLibraryTest& t, NarrationLibrary& library) {
         ASSERT_EQ(Oracle("tree " + Q(t.Outside("src")) + " Ext.vxn=v2"), "ok");
         // The imported file is appended: one item exists, so Ext gets index 1. The second import
         // finds two items and gives it 2. The numbers are kept by path, so the index still holds
         // one entry for Ext, while the list in memory gains a second one.
         library.ImportFile(t.Outside("src/Ext.vxn"), "");
         EXPECT_EQ(t.IndexText(), "narration/Ext.vxn:1 narration/a.vxn:0");
         library.ImportFile(t.Outside("src/Ext.vxn"), "");
       },
       "narration/Ext.vxn:2 narration/a.vxn:0",
       [](NarrationLibraryTest& t, NarrationLibrary& library) {
         EXPECT_EQ(Texts(library.GetFiles()), (Strings{"narration/a.vxn", "narration/Ext.vxn", "narration/Ext.vxn"}));
         EXPECT_EQ(ReadFileBytes(t.Abs("narration/Ext.vxn")), ReadFileBytes(t.Outside("src/Ext.vxn")));
       }},
      {"ImportFile with a prefix", {"narration/a.vxn=v5", "narration/Sub/"}, {"narration/Sub:1", "narration/a.vxn:0"},
       [](NarrationLibraryTest& t, NarrationLibrary& library) {
         ASSERT_EQ(Oracle("tree " + Q(t.Outside("src")) + " Ext.vxn=v2"), "ok");
         // The prefix is put directly in front of the file name, so "Sub/Old " chooses the folder
         // and also starts the new name, giving Sub/Old Ext.vxn. The index is 2, the number of
         // entries already present, although Sub itself is empty.
         library.ImportFile(t.Outside("src/Ext.vxn"), "Sub/Old ");
       },
       "narration/Sub:1 narration/Sub/Old Ext.vxn:2 narration/a.vxn:0",
       [](NarrationLibraryTest& t, NarrationLibrary&) {
         EXPECT_EQ(ReadFileBytes(t.Abs("narration/Sub/Old Ext.vxn")), ReadFileBytes(t.Outside("src/Ext.vxn")));
       }},
      {"CreateFolder twice", {"narration/a.vxn=v5"}, {"narration/a.vxn:0"},
       [](NarrationLibraryTest& t, NarrationLibrary& library) {
         // CreateFolder takes an absolute path, while most other calls take one relative to the
         // base folder. Creating the folder again is accepted without a log line and follows the
         // pattern of the repeated import: a new number and a second place in the list.
         library.CreateFolder(t.Abs("narration/New"));
         EXPECT_EQ(t.IndexText(), "narration/New:1 narration/a.vxn:0");
         library.CreateFolder(t.Abs("narration/New"));
       },
       "narration/New:2 narration/a.vxn:0",
       [](NarrationLibraryTest& t, NarrationLibrary& library) {
         EXPECT_EQ(Texts(library.GetFolders()), (Strings{"narration/New", "narration/New"}));
         EXPECT_TRUE(fs::is_directory(t.Abs("narration/New")));
       }},
      {"CreateFolder in a sub-folder", {"narration/S/", "narration/S/x.vxn=v5"}, {"narration/S:0", "narration/S/x.vxn:0"},
       [](NarrationLibraryTest& t, NarrationLibrary& library) { library.CreateFolder(t.Abs("narration/S/T")); },
       "narration/S:0 narration/S/T:1 narration/S/x.vxn:0", nothing},
      {"UpdateNarrationFile keeps the name and folder",
       {"narration/S/", "narration/S/Tour.vxn=v4", "narration/a.vxn=v5", "narration/b.vxn=v5"},
       {"narration/S:0", "narration/S/Tour.vxn:0", "narration/a.vxn:1", "narration/b.vxn:2"},
       [](NarrationLibraryTest& t, NarrationLibrary& library) {
         ASSERT_EQ(Oracle("tree " + Q(t.Outside("src")) + " new.vxn=v5i2"), "ok");
         // The narration is found by its bare name, wherever it lies. The new content replaces
         // S/Tour.vxn in place, turning a version-4 file into a version-5 one, and nothing is
         // created at the top level. Its entry is renewed, which puts it at the end of the file
         // list.
         library.UpdateNarrationFile(ReadNarration(ReadFileBytes(t.Outside("src/new.vxn"))), "Tour");
       },
       "narration/S:0 narration/S/Tour.vxn:2 narration/a.vxn:1 narration/b.vxn:2",
       [](NarrationLibraryTest& t, NarrationLibrary& library) {
         EXPECT_EQ(ReadFileBytes(t.Abs("narration/S/Tour.vxn")), ReadFileBytes(t.Outside("src/new.vxn")));
         EXPECT_EQ(Texts(library.GetFiles()), (Strings{"narration/a.vxn", "narration/b.vxn", "narration/S/Tour.vxn"}));
         EXPECT_FALSE(fs::exists(t.Abs("narration/Tour.vxn")));
       }},
      {"AddLearningModuleFile", {"narration/a.vxn=v5", "narration/b.vxn=v5"}, {"narration/a.vxn:0", "narration/b.vxn:1"},
       [](NarrationLibraryTest& t, NarrationLibrary& library) {
         // The module is put on disk after the load, so it is unknown to the library until the
         // next call registers it; no reload is needed for HasFile to find it.
         t.Tree({"narration/m.vxa=text:module"});
         library.AddLearningModuleFile("narration/m.vxa");
       },
       "narration/a.vxn:0 narration/b.vxn:1 narration/m.vxa:3",
       [](NarrationLibraryTest&, NarrationLibrary& library) { EXPECT_TRUE(library.HasFile("m.vxa")); }},
      {"ExportNarration copies the bytes", {"narration/S/", "narration/S/a.vxn=v4i2"}, {},
       [&](NarrationLibraryTest& t, NarrationLibrary& library) {
         // The identity is taken after the rebuild has saved its index, so the check can show that
         // exporting does not save again. The export is a plain copy, seek entries and version 4
         // included.
         identity = t.Identity(t.Index());
         library.ExportNarration("narration/S/a.vxn", t.Outside("exported.vxn"));
       },
       "narration/S:0 narration/S/a.vxn:0",
       [&](NarrationLibraryTest& t, NarrationLibrary&) {
         EXPECT_EQ(ReadFileBytes(t.Outside("exported.vxn")), ReadFileBytes(t.Abs("narration/S/a.vxn")));
         EXPECT_EQ(t.Identity(t.Index()), identity);
       }},
  };
  for (const OperationCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClearHome();
    Tree(c.tree);
    if (!c.index.empty()) PutIndex(c.index);
    NarrationLibrary library;
    library.ReloadLibrary();
    // Taken after the reload, so a save made by a rebuild belongs to the starting state. The
    // format check further down runs only if the action itself caused another save.
    const std::string loaded = Identity(Index());
    TestSupport::LogCapture log;
    c.act(*this, library);
    if (!c.expectedIndex.empty()) {
      EXPECT_EQ(IndexText(), c.expectedIndex);
    }
    // What the library wrote (not what Python put there) is in its form.
    if (Identity(Index()) != loaded) {
      EXPECT_EQ(Form(), "ok");
    }
    c.check(*this, library);
    EXPECT_EQ(log.Text(), "");
    // These paths are outside the home folder that each case clears, so they are removed here. The
    // error code forms are used because most cases leave nothing to remove, and that must not
    // throw.
    std::error_code error;
    fs::remove_all(Outside("src"), error);
    fs::remove(Outside("exported.vxn"), error);
  }
}

TEST_F(NarrationLibraryTest, AFailedUpdateKeepsTheOldFileAndItsEntry) {
  // The folder Tour.vxn.writing blocks the temporary file of the update.
  Tree({"narration/S/", "narration/S/Tour.vxn=v4", "narration/a.vxn=v5", "narration/S/Tour.vxn.writing/"});
  PutIndex({"narration/S:1", "narration/S/Tour.vxn:0", "narration/a.vxn:0"});
  NarrationLibrary library;
  library.ReloadLibrary();
  const std::string before = ReadFileBytes(Abs("narration/S/Tour.vxn"));
  const std::string index = ReadFileBytes(Index());
  NarrationFile narration = ReadNarration(ReadFileBytes(Abs("narration/a.vxn")));
  // The old narration and its entry may be given up once the new content is written, not before.
  // An update that removed them first would lose the narration here, because the write fails.
  EXPECT_THROW(library.UpdateNarrationFile(narration, "Tour"), std::runtime_error);
  EXPECT_EQ(ReadFileBytes(Abs("narration/S/Tour.vxn")), before);
  EXPECT_EQ(ReadFileBytes(Index()), index);
  // The order counts too: a successful update moves Tour to the end of the list, so finding it in
  // front shows that the entry was not taken out and put back.
  EXPECT_EQ(Texts(library.GetFiles()), (Strings{"narration/S/Tour.vxn", "narration/a.vxn"}));
  EXPECT_EQ(library.GetIndexByPath("narration/S/Tour.vxn"), 0);
}

// ---------------------------------------------------------------------------
// Refusals: one log line with the reason, nothing on disk or in the index
// changes.

struct RefusalCase {
  const char* name;
  // Performs one refused call and may check its return value. The loop compares the files, the
  // index and the log before and after it, so an action doesn't have to.
  std::function<void(NarrationLibraryTest&, NarrationLibrary&)> act;
};

TEST_F(NarrationLibraryTest, RefusalsChangeNothing) {
  const Raster raster = PatternRaster(Raster::R8, {2, 2, 1}, 9);
  // Returns a closure that holds its own copy of the path. The argument is gone by the time the
  // table runs, so capturing it by reference would leave it dangling.
  const auto removeRefused = [](const std::string& path) {
    return [path](NarrationLibraryTest&, NarrationLibrary& library) { EXPECT_FALSE(library.RemoveFile(path)); };
  };
  const auto renameRefused = [](const std::string& from, const std::string& to) {
    return [from, to](NarrationLibraryTest&, NarrationLibrary& library) { library.RenameFile(from, to); };
  };
  const auto createRefused = [](const std::string& wanted) {
    return [wanted](NarrationLibraryTest&, NarrationLibrary& library) {
      std::string name = wanted;
      // A refused name gives an empty path instead of an exception.
      EXPECT_TRUE(Record(library, name).empty());
    };
  };
  // Takes a function because the folder is worked out from the fixture, which is handed over when
  // the case runs.
  const auto folderRefused = [](std::function<fs::path(NarrationLibraryTest&)> folder) {
    return [folder](NarrationLibraryTest& t, NarrationLibrary& library) { library.CreateFolder(folder(t)); };
  };
  const auto importRefused = [](const std::string& prefix) {
    return [prefix](NarrationLibraryTest& t, NarrationLibrary& library) {
      library.ImportFile(t.Outside("src/Ext.vxn"), prefix);
    };
  };
  const std::vector<RefusalCase> cases = {
      {"RemoveFile of the library folder", removeRefused("narration")},
      {"RemoveFile of the library folder with a separator", removeRefused("narration/")},
      {"RemoveFile of ../victim", removeRefused("../victim")},
      {"RemoveFile of narration/../../victim", removeRefused("narration/../../victim")},
      {"RemoveFile of an absolute folder",
       [](NarrationLibraryTest& t, NarrationLibrary& library) {
         // The victim folder exists, so a true result or a changed disk would mean that the
         // absolute path had been followed.
         EXPECT_FALSE(library.RemoveFile(t.Base().parent_path() / "victim"));
       }},
      {"RenameFile of the library folder", renameRefused("narration", "narration2")},
      {"RenameFile out of the library", renameRefused("narration/b.vxn", "../victim/b.vxn")},
      {"RenameFile to an absolute path",
       [](NarrationLibraryTest& t, NarrationLibrary& library) {
         library.RenameFile("narration/b.vxn", t.Outside("b.vxn"));
       }},
      {"RenameFile into the library from outside", renameRefused("../victim/keep.txt", "narration/keep.txt")},
      {"RenameFile onto a file on disk", renameRefused("narration/b.vxn", "narration/Tours/a.vxn")},
      {"RenameFile onto a registered path", renameRefused("narration/b.vxn", "narration/Ghost.vxn")},
      {"RenameFile that the disk refuses", renameRefused("narration/Ghost.vxn", "narration/Ghost2.vxn")},
      {"RenameFile into a missing folder", renameRefused("narration/b.vxn", "narration/NoFolder/b.vxn")},
      {"CreateNarrationFile named \"\"", createRefused("")},
      {"CreateNarrationFile named .", createRefused(".")},
      {"CreateNarrationFile named ..", createRefused("..")},
      {"CreateNarrationFile named ../evil", createRefused("../evil")},
      {"CreateNarrationFile named Tours/evil", createRefused("Tours/evil")},
      {"CreateNarrationFile named with a backslash", createRefused("a\\b")},
      {"CreateNarrationFile of a whole narration named ../evil",
       [](NarrationLibraryTest& t, NarrationLibrary& library) {
         // The whole-narration form applies the same name check as the form that takes the
         // streams. The narration itself is a good one, so the name is the sole ground for the
         // refusal.
         EXPECT_TRUE(library.CreateNarrationFile(ReadNarration(ReadFileBytes(t.Abs("narration/b.vxn"))), "../evil")
                         .empty());
       }},
      {"ImportFile with the prefix ../", importRefused("../")},
      {"ImportFile with the prefix Tours/../../", importRefused("Tours/../../")},
      {"ImportFile with an absolute prefix",
       [](NarrationLibraryTest& t, NarrationLibrary& library) {
         // The trailing slash matters, because the prefix is joined to the file name without a
         // separator of its own.
         library.ImportFile(t.Outside("src/Ext.vxn"), t.Outside("elsewhere").string() + "/");
       }},
      {"ImportFile whose copy does not arrive",
       [](NarrationLibraryTest& t, NarrationLibrary& library) { library.ImportFile(t.Outside("src/None.vxn"), ""); }},
      {"CreateFolder of the base folder", folderRefused([](NarrationLibraryTest& t) { return t.Base(); })},
      {"CreateFolder of the library folder", folderRefused([](NarrationLibraryTest& t) { return t.Narration(); })},
      {"CreateFolder outside", folderRefused([](NarrationLibraryTest& t) { return t.Outside("elsewhere"); })},
      {"CreateFolder next to the library",
       folderRefused([](NarrationLibraryTest& t) { return t.Base() / "narration2"; })},
      {"CreateFolder through ..", folderRefused([](NarrationLibraryTest& t) { return t.Narration() / ".." / "Sneaky"; })},
      {"CreateFolder of a relative path", folderRefused([](NarrationLibraryTest&) { return fs::path("narration/Rel"); })},
      {"CreateFolder whose parent is missing",
       folderRefused([](NarrationLibraryTest& t) { return t.Narration() / "Missing" / "New"; })},
      {"UpdateNarrationFile of an unknown name",
       [](NarrationLibraryTest& t, NarrationLibrary& library) {
         library.UpdateNarrationFile(ReadNarration(ReadFileBytes(t.Abs("narration/b.vxn"))), "Nobody");
       }},
      {"MoveFilePath to a path without an index",
       [](NarrationLibraryTest&, NarrationLibrary& library) {
         library.MoveFilePath("narration/b.vxn", "narration/Tours/zzz.vxn", 0);
       }},
      {"MoveFilePath from outside",
       [](NarrationLibraryTest&, NarrationLibrary& library) {
         library.MoveFilePath("../victim/keep.txt", "narration/b.vxn", 0);
       }},
      {"UpdateIndex of the library folder",
       [](NarrationLibraryTest&, NarrationLibrary& library) { library.UpdateIndex(1, 0, "narration"); }},
      {"UpdateIndex of a path outside",
       [](NarrationLibraryTest&, NarrationLibrary& library) { library.UpdateIndex(1, 0, "../victim/keep.txt"); }},
      {"AddLearningModuleFile outside",
       [](NarrationLibraryTest&, NarrationLibrary& library) { library.AddLearningModuleFile("../victim/m.vxa"); }},
      {"AddLearningModuleFile of the library folder",
       [](NarrationLibraryTest&, NarrationLibrary& library) { library.AddLearningModuleFile("narration"); }},
      {"ExportNarration from outside",
       [](NarrationLibraryTest& t, NarrationLibrary& library) {
         library.ExportNarration("../victim/v5.vxn", t.Outside("out.vxn"));
         EXPECT_FALSE(fs::exists(t.Outside("out.vxn")));
       }},
      {"ExportNarration whose copy does not arrive",
       [](NarrationLibraryTest& t, NarrationLibrary& library) {
         // The target lies below Ext.vxn, which is a file and not a folder, so the copy can't be
         // made although the source is valid.
         library.ExportNarration("narration/b.vxn", t.Outside("src/Ext.vxn") / "out.vxn");
       }},
      {"GetIndexByPath outside",
       [](NarrationLibraryTest&, NarrationLibrary& library) {
         // The answer is 0, as for an unknown path inside the library, but here a line is logged
         // and the path is not entered into the index.
         EXPECT_EQ(library.GetIndexByPath("../victim"), 0);
       }},
      {"GetNarrationFormatVersion outside",
       [](NarrationLibraryTest&, NarrationLibrary& library) {
         // The file exists and is a version-4 narration, so the unknown version shows that it was
         // not read.
         EXPECT_EQ(library.GetNarrationFormatVersion("../victim/v4.vxn"), 32767);
       }},
      {"GetThumbnailImage outside",
       [](NarrationLibraryTest&, NarrationLibrary& library) {
         EXPECT_TRUE(IsEmptyRaster(library.GetThumbnailImage("../victim/v4.vxn")));
       }},
      {"SetThumbnailImage outside",
       [&](NarrationLibraryTest&, NarrationLibrary& library) {
         // Must not throw. The exception is kept for narrations inside the library that can't be
         // read or written.
         EXPECT_NO_THROW(library.SetThumbnailImage("../victim/v4.vxn", raster));
       }},
  };
  // Every case starts from a copy of one home, made once.
  Tree({"narration/Tours/", "narration/Tours/a.vxn=v5", "narration/b.vxn=v5", "narration/c.vxa=text:module",
        "../victim/v4.vxn=v4", "../victim/keep.txt=text:keep"});
  // Ghost.vxn is registered but has no file. It serves two cases: renaming onto a path that is
  // taken in the index alone, and renaming something the disk can't find.
  PutIndex({"narration/Ghost.vxn:3", "narration/Tours:0", "narration/Tours/a.vxn:0", "narration/b.vxn:1",
            "narration/c.vxa:2"});
  ASSERT_EQ(Oracle("tree " + Q(Outside("src")) + " Ext.vxn=v5"), "ok");
  const fs::path pristine = Outside("pristine");
  // Copying a finished tree spares a run of the Python script for each case and gives each one the
  // same starting bytes.
  fs::copy(Home(), pristine, fs::copy_options::recursive);
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClearHome();
    fs::copy(pristine, Home(), fs::copy_options::recursive);
    NarrationLibrary library;
    library.ReloadLibrary();
    const Strings files = Texts(library.GetFiles());
    const Strings folders = Texts(library.GetFolders());
    const TestSupport::FolderState before = HomeState();
    // The second snapshot covers the test's own directory, so a call that escapes the library and
    // creates or changes something there is noticed too.
    const TestSupport::FolderState outsideBefore = TestSupport::ReadFolderState(m_dir.Path());
    TestSupport::LogCapture log;
    c.act(*this, library);
    // Exactly one line: a silent refusal fails, and so does one reported at two levels.
    EXPECT_EQ(Messages(log.Text()).size(), 1u) << log.Text();
    EXPECT_TRUE(HomeState() == before);
    EXPECT_TRUE(TestSupport::ReadFolderState(m_dir.Path()) == outsideBefore);
    EXPECT_EQ(Texts(library.GetFiles()), files);
    EXPECT_EQ(Texts(library.GetFolders()), folders);
    // Nothing was entered in memory either: the next save writes only
    // this move (c.vxa moves up into b's place).
    library.UpdateIndex(7, 1, "narration/b.vxn");
    EXPECT_EQ(IndexText(), "narration/Ghost.vxn:3 narration/Tours:0 narration/Tours/a.vxn:0 narration/b.vxn:7 "
                           "narration/c.vxa:1");
  }
}

// Looking a path up reads; it never creates the folders of the path (the
// file layer would for a path opened under a per-user location).
TEST_F(NarrationLibraryTest, LookupsNeverCreateFolders) {
  Tree({"narration/a.vxn=v5"});
  // The first entry names a file in a folder that does not exist, so the lookups below are tried
  // on a registered path with a missing parent as well as on paths that are not registered.
  PutIndex({"narration/Nowhere/x.vxn:0", "narration/a.vxn:0"});
  NarrationLibrary library;
  library.ReloadLibrary();
  const TestSupport::FolderState before = HomeState();
  for (const char* path : {"narration/Nowhere/x.vxn", "narration/Folderish", "narration/Nowhere/Deeper"}) {
    SCOPED_TRACE(path);
    // A missing file is an ordinary answer and not an error: the version is unknown, the thumbnail
    // is empty and setting one does nothing and does not throw.
    EXPECT_EQ(library.GetNarrationFormatVersion(path), 32767);
    EXPECT_TRUE(IsEmptyRaster(library.GetThumbnailImage(path)));
    EXPECT_NO_THROW(library.SetThumbnailImage(path, PatternRaster(Raster::R8, {1, 1, 1}, 1)));
  }
  EXPECT_FALSE(library.DoOldFormatNarrationsExist());
  EXPECT_TRUE(HomeState() == before);
  EXPECT_FALSE(fs::exists(Abs("narration/Nowhere")));
  EXPECT_FALSE(fs::exists(Abs("narration/Folderish")));
}

// ---------------------------------------------------------------------------
// Damaged indexes.

struct DamagedCase {
  const char* name;
  // The exact text of the index file, which the test later expects to find unchanged both in the
  // file and in its copy.
  const char* text;
};

// An index is accepted or rejected as a whole. Many of these texts begin with a good entry for
// a.vxn, which the library did not have before, so a loader that kept the good entries and skipped
// the bad one would show up in the lists.
TEST_F(NarrationLibraryTest, DamagedIndexesAreKeptAndNeverSavedOver) {
  const DamagedCase cases[] = {
      {"cut JSON", "[{\"index\": 0, \"path\": \"narration/a.vxn\"}"},
      {"a text root", "\"narration/a.vxn\""},
      {"a number root", "7"},
      {"an object root with members", "{\"index\": 0, \"path\": \"narration/a.vxn\"}"},
      {"an element that is a number", "[{\"index\": 0, \"path\": \"narration/a.vxn\"}, 1]"},
      {"an element that is text", "[{\"index\": 0, \"path\": \"narration/a.vxn\"}, \"narration/b.vxn\"]"},
      {"an index that is text", "[{\"index\": 0, \"path\": \"narration/a.vxn\"}, {\"index\": \"1\", \"path\": "
                                "\"narration/b.vxn\"}]"},
      {"an index with a fraction", "[{\"index\": 0, \"path\": \"narration/a.vxn\"}, {\"index\": 1.5, \"path\": "
                                   "\"narration/b.vxn\"}]"},
      {"a path that is a number", "[{\"index\": 0, \"path\": \"narration/a.vxn\"}, {\"index\": 1, \"path\": 5}]"},
      {"a path ../x", "[{\"index\": 0, \"path\": \"narration/a.vxn\"}, {\"index\": 1, \"path\": \"../x\"}]"},
      {"a path /etc", "[{\"index\": 0, \"path\": \"narration/a.vxn\"}, {\"index\": 1, \"path\": \"/etc\"}]"},
      {"a path narration/../x",
       "[{\"index\": 0, \"path\": \"narration/a.vxn\"}, {\"index\": 1, \"path\": \"narration/../x\"}]"},
      {"a path out by backslashes",
       "[{\"index\": 0, \"path\": \"narration/a.vxn\"}, {\"index\": 1, \"path\": \"narration\\\\..\\\\..\\\\x\"}]"},
      {"a path in another folder",
       "[{\"index\": 0, \"path\": \"narration/a.vxn\"}, {\"index\": 1, \"path\": \"other/x.vxn\"}]"},
  };
  // The copy is named after the index with a date and time to the second appended.
  const std::regex copyName(std::string(k_indexName) + "\\.damaged-\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}");
  for (const DamagedCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClearHome();
    Tree({"narration/F/", "narration/F/x.vxn=v5", "narration/b.vxn=v5"});
    PutIndex({"narration/F:0", "narration/F/x.vxn:0", "narration/b.vxn:1"});
    NarrationLibrary library;
    // A good index is loaded first, so there are lists that the failed reload must leave standing.
    library.ReloadLibrary();
    const Strings files = Texts(library.GetFiles());
    const Strings folders = Texts(library.GetFolders());

    PutIndexText(c.text);
    const std::string identity = Identity(Index());
    // Checked after the reload, after each refused save and after a second library has read the
    // file. The identity would give away a rewrite with the same text.
    const auto unchanged = [&] {
      EXPECT_EQ(ReadFileBytes(Index()), c.text);
      EXPECT_EQ(Identity(Index()), identity);
    };
    TestSupport::LogCapture log;
    library.ReloadLibrary();
    const Strings lines = Messages(log.Text());
    ASSERT_EQ(lines.size(), 1u) << log.Text();
    const std::string start = "W: Failed to parse narration library: " + Index().string() + ": ";
    // rfind with position 0 looks at the start of the string alone, so this is a prefix test. The
    // next check then requires a reason after the prefix.
    EXPECT_EQ(lines[0].rfind(start, 0), 0u) << lines[0];
    EXPECT_GT(lines[0].size(), start.size());
    EXPECT_EQ(Texts(library.GetFiles()), files);
    EXPECT_EQ(Texts(library.GetFolders()), folders);
    unchanged();
    const std::vector<fs::path> copies = DamagedCopies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(std::regex_match(copies[0].filename().string(), copyName)) << copies[0];
    EXPECT_EQ(ReadFileBytes(copies[0]), c.text);

    // Every save is refused with one error line; the file stays as found.
    const std::vector<std::pair<const char*, std::function<void()>>> saves = {
        {"UpdateIndex", [&] { library.UpdateIndex(5, 1, "narration/b.vxn"); }},
        {"AddLearningModuleFile", [&] { library.AddLearningModuleFile("narration/m.vxa"); }},
        {"UpdateIndex after GetIndexByPath",
         [&] {
           // The query enters the new path in memory without touching the file. The refusal
           // therefore has to come with the save that follows, which must log one line like the
           // others.
           library.GetIndexByPath("narration/New.vxn");
           library.UpdateIndex(0, 1, "narration/b.vxn");
         }},
    };
    for (const auto& [what, save] : saves) {
      SCOPED_TRACE(what);
      // Each save is counted by itself, so the lines of the previous one are dropped first.
      log.Clear();
      save();
      const Strings errors = Messages(log.Text());
      ASSERT_EQ(errors.size(), 1u) << log.Text();
      // The failed load was a warning; a save that is refused is an error, because the user's
      // change is not kept.
      EXPECT_EQ(errors[0].rfind("E: ", 0), 0u) << errors[0];
      EXPECT_NE(errors[0].find(Index().string()), std::string::npos) << errors[0];
      unchanged();
    }

    // A library that had loaded nothing registers nothing of it; the same
    // bytes make no second copy.
    NarrationLibrary fresh;
    fresh.ReloadLibrary();
    // The folder does contain narrations, but a damaged index must not set off the rebuild that a
    // missing one does, since the rebuild ends with a save over the file.
    EXPECT_TRUE(fresh.GetFiles().empty());
    EXPECT_TRUE(fresh.GetFolders().empty());
    EXPECT_EQ(DamagedCopies().size(), 1u);
    unchanged();

    // Repaired by hand, it loads and saves again.
    PutIndex({"narration/b.vxn:0"});
    log.Clear();
    // A successful load lifts the refusal, so the same library object can save again without being
    // constructed anew.
    library.ReloadLibrary();
    EXPECT_EQ(Texts(library.GetFiles()), Strings{"narration/b.vxn"});
    library.UpdateIndex(2, 0, "narration/b.vxn");
    EXPECT_EQ(log.Text(), "");
    // Searches for one entry instead of comparing the whole text, because numbers loaded before
    // the damage stay in memory and can be written back with it.
    EXPECT_NE(IndexText().find("narration/b.vxn:2"), std::string::npos) << IndexText();
    EXPECT_EQ(Form(), "ok");
  }
}

// ---------------------------------------------------------------------------
// Cut and lying narrations: no crash, no allocation of a lied size, the file
// as it was.

class NarrationLibraryBadInputTest : public NarrationLibraryTest {
 protected:
  // The thumbnail is empty with one line, the version is what the header
  // says (or unknown when the header is short), and a new thumbnail is
  // refused with the file left as it was.
  // Returns what went wrong, empty when nothing did.
  std::string Probe(NarrationLibrary& library, const std::string& bytes, int version) {
    const fs::path file = Abs("narration/Bad.vxn");
    WriteFileBytes(file, bytes);
    std::string problems;
    TestSupport::LogCapture log;
    if (!IsEmptyRaster(library.GetThumbnailImage("narration/Bad.vxn"))) problems += " a thumbnail was read;";
    const Strings lines = Messages(log.Text());
    // The log must hold exactly one line at this point; it is read before the version and the new
    // thumbnail are tried, so their lines are not counted here.
    if (lines.size() != 1 || lines[0].rfind("E: Ignoring the thumbnail for narration scene \"", 0) != 0) {
      problems += " logged [" + log.Text() + "];";
    }
    // The version depends on the header alone. A file cut after six bytes still reports its
    // version, although nothing else in it can be read.
    const int expectedVersion = bytes.size() < 6 ? 32767 : version;
    const int read = library.GetNarrationFormatVersion("narration/Bad.vxn");
    if (read != expectedVersion) problems += " version " + std::to_string(read) + ";";
    try {
      // The narration must be readable before a new preview can be put into it, so this has to
      // throw. Just runtime_error is caught: another type, such as a failed allocation, would
      // escape and fail the test.
      library.SetThumbnailImage("narration/Bad.vxn", PatternRaster(Raster::R8, {2, 1, 1}, 1));
      problems += " SetThumbnailImage did not throw;";
    } catch (const std::runtime_error&) {
    }
    // Compared even after the expected exception, since a writer could throw with the file already
    // half replaced.
    if (ReadFileBytes(file) != bytes) problems += " the file changed;";
    return problems;
  }
};

TEST_F(NarrationLibraryBadInputTest, EvenlySpacedCutsOfEveryVersion) {
  NarrationLibrary library;
  library.ReloadLibrary();
  for (int version : {1, 2, 4, 5}) {
    SCOPED_TRACE(version);
    Tree({"narration/Whole.vxn=v" + std::to_string(version)});
    const std::string whole = ReadFileBytes(Abs("narration/Whole.vxn"));
    // Makes sure that there is a real narration to cut; an empty or tiny file would make the loop
    // pass without testing much.
    ASSERT_GT(whole.size(), 300u);
    Strings failures;
    constexpr std::size_t k_cuts = 1000;
    for (std::size_t k = 0; k < k_cuts; ++k) {
      // Runs from 0 up to just below the full size, because k stops at 999 and the complete file
      // is therefore not among the cuts. For a file of up to 1000 bytes each shorter length occurs
      // at least once; a file of 5000 bytes is cut at every fifth.
      const std::size_t length = k * whole.size() / k_cuts;
      const std::string problems = Probe(library, whole.substr(0, length), version);
      if (!problems.empty()) failures.push_back(std::to_string(length) + ":" + problems);
    }
    // GoogleTest evaluates the streamed message only when the check fails, so front() is not
    // called on an empty list.
    EXPECT_TRUE(failures.empty()) << failures.size() << " cuts, the first: " << failures.front();
  }
}

struct LieCase {
  // Joined with the version into the content spec, for example lie:thumbcount:4.
  const char* kind;
  int version;
};

TEST_F(NarrationLibraryBadInputTest, LyingSizesAreRefusedBeforeAllocating) {
  const LieCase cases[] = {
      {"buffer63", 1},   {"buffer63", 5},   {"strcount", 2},   {"strcount", 5},    {"strlen", 4},
      {"negcount", 1},   {"negcount", 4},   {"previewpast", 1}, {"previewpast", 5}, {"thumbcount", 4},
      {"thumbcount", 5}, {"thumbraster", 4}, {"thumbraster", 5},
  };
  NarrationLibrary library;
  library.ReloadLibrary();
  for (const LieCase& c : cases) {
    // The spec also serves as the trace text, so a failure names the kind of lie and the version.
    const std::string spec = std::string("lie:") + c.kind + ":" + std::to_string(c.version);
    SCOPED_TRACE(spec);
    Tree({"narration/Lie.vxn=" + spec});
    // Python's reader refuses it too.
    EXPECT_EQ(Dump(Abs("narration/Lie.vxn")).rfind("exit 1: error: ", 0), 0u);
    // Probe writes the bytes to Bad.vxn, so the file made by Python stays as it was. The header
    // tells the truth in these cases, and the version must still be read correctly.
    EXPECT_EQ(Probe(library, ReadFileBytes(Abs("narration/Lie.vxn")), c.version), "");
  }
  // A preview raster that claims more than its buffer: only the thumbnail
  // is refused; the file itself reads.
  Tree({"narration/Big.vxn=lie:rasterbig:5"});
  // This file doesn't go through Probe, which demands that setting a thumbnail throws. Here it
  // would succeed, because the new preview replaces the one part that is wrong.
  TestSupport::LogCapture log;
  EXPECT_TRUE(IsEmptyRaster(library.GetThumbnailImage("narration/Big.vxn")));
  EXPECT_EQ(LineStarting(log.Text(), "E: Ignoring the thumbnail for narration scene \"").empty(), false) << log.Text();
  // The version is still answered, so a bad preview does not make the narration count as unknown.
  EXPECT_EQ(library.GetNarrationFormatVersion("narration/Big.vxn"), 5);
}

}  // namespace
