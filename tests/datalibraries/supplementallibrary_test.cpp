// The supplemental library on disk: trees and indexes written and read by
// Python (scripts/supplemental_oracle.py), the rebuild from the folder tree,
// the formats and queries, the active list against a Python model after
// every operation, the active directory kept in config.xml, slides stored
// upright and shrunk against a numpy model of the nearest sample, other
// files copied byte for byte, the ordering operations, and refusals that
// must change nothing.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/logcapture.h"
#include "supplementallibraryfixture.h"

namespace {

using namespace SupplementalTesting;

using Format = SupplementalLibrary::SupplementalFileFormat;

// What follows the last dot of the last path part decides, in any letter case; no file of these
// names need exist. No dot means a folder, so "supplemental/a.b/slide" is one although its parent
// has a dot. ".png" counts as a PNG, unlike std::filesystem, which sees no extension in it, and
// "trailing." has a dot with nothing after it and is Unknown.
TEST(SupplementalFileFormat, DecidedByTheExtensionAlone) {
  const struct {
    const char* path;
    Format format;
  } cases[] = {
      {"slide.png", SupplementalLibrary::PNG},      {"slide.PNG", SupplementalLibrary::PNG},
      {"slide.Png", SupplementalLibrary::PNG},      {"card.vxc", SupplementalLibrary::VXC},
      {"card.VXC", SupplementalLibrary::VXC},       {"clip.mp4", SupplementalLibrary::MP4},
      {"clip.Mp4", SupplementalLibrary::MP4},       {"photo.jpg", SupplementalLibrary::Unknown},
      {"photo.jpeg", SupplementalLibrary::Unknown}, {"clip.mpeg", SupplementalLibrary::Unknown},
      {"notes.tx", SupplementalLibrary::Unknown},   {"Anatomy", SupplementalLibrary::FOLDER},
      {"supplemental/a/Anatomy", SupplementalLibrary::FOLDER},
      {".", SupplementalLibrary::FOLDER},           {"..", SupplementalLibrary::FOLDER},
      {"a.b", SupplementalLibrary::Unknown},        {"supplemental/a.b/slide", SupplementalLibrary::FOLDER},
      {".png", SupplementalLibrary::PNG},           {"archive.tar.png", SupplementalLibrary::PNG},
      {"trailing.", SupplementalLibrary::Unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(SupplementalLibrary::GetFileFormat(VF::Path(c.path)), c.format);
  }
}

// ---------------------------------------------------------------------------
// Loading, rebuilding and the queries.

struct LoadCase {
  const char* name;
  Strings tree;
  const char* index;  // the index file's exact text, or nullptr for none
  // The active directory as the configuration holds it before the load, relative to the library
  // folder; empty stands for the library folder itself.
  const char* active;
  // The row's own expectations, run after the load and before the checks that the rows share. The
  // library may be changed here, and the shared checks then apply to the changed state.
  std::function<void(SupplementalLibraryTest&, SupplementalLibrary&)> check;
};

TEST_F(SupplementalLibraryTest, LoadEdgeCases) {
  // In the sub-folder row, S holds T at 0, three.mp4 at 1, one.png at 2 and odd.b at 3. T is
  // replaced by its own content at the spot where it stands, so the list begins with T/two.vxc and
  // goes on with three.mp4.
  const std::vector<LoadCase> cases = {
      {"no index and no library folder", {}, nullptr, "",
       [](SupplementalLibraryTest& t, SupplementalLibrary& library) {
         // Even an empty library gets its index file written by the load, and an empty index is
         // saved as the JSON value null.
         EXPECT_EQ(ReadFileBytes(t.Index()), "null\n");
         EXPECT_TRUE(library.GetFiles().empty());
         EXPECT_TRUE(library.GetFolders().empty());
         EXPECT_TRUE(library.GetActiveFilesList().empty());
       }},
      {"no index and an empty library folder", {"supplemental/"}, nullptr, "",
       [](SupplementalLibraryTest& t, SupplementalLibrary& library) {
         EXPECT_EQ(ReadFileBytes(t.Index()), "null\n");
         EXPECT_TRUE(library.GetIndexMap().empty());
       }},
      {"the rebuild numbers a folder in listing order",
       {"supplemental/A/", "supplemental/A/b.png=bytes:10:1", "supplemental/A/a.png=bytes:10:2"}, nullptr, "A",
       [](SupplementalLibraryTest& t, SupplementalLibrary& library) {
         // The places are computed from the real listing instead of being written down, because
         // the order in which a file system lists a.png and b.png is not fixed. The folder itself
         // gets 0 as the sole entry of "supplemental".
         const int a = t.ListedAt("supplemental/A", "a.png");
         const int b = t.ListedAt("supplemental/A", "b.png");
         EXPECT_EQ(t.IndexText(), "supplemental/A:0 supplemental/A/a.png:" + std::to_string(a) +
                                      " supplemental/A/b.png:" + std::to_string(b));
         EXPECT_EQ(Texts(library.GetFolders()), Strings{"supplemental/A"});
         // Listing order: the first listed has place 0 and is shown first.
         const Strings expected = a < b ? Strings{"supplemental/A/a.png", "supplemental/A/b.png"}
                                        : Strings{"supplemental/A/b.png", "supplemental/A/a.png"};
         EXPECT_EQ(Texts(library.GetActiveFilesList()), expected);
       }},
      {"an index of \"{}\" is an empty library", {"supplemental/"}, "{}", "",
       [](SupplementalLibraryTest&, SupplementalLibrary& library) {
         // An object without members passes for an empty index, while one with members, such as
         // {"a":1}, is treated as damaged and refused.
         EXPECT_TRUE(library.GetIndexMap().empty());
         EXPECT_TRUE(library.GetFiles().empty());
       }},
      {"two files of one place: the later listed is shown",
       {"supplemental/x.png=bytes:3:1", "supplemental/y.png=bytes:3:2", "supplemental/z.png=bytes:3:3"},
       R"([{"index":0,"path":"supplemental/x.png"},{"index":0,"path":"supplemental/y.png"},)"
       R"({"index":1,"path":"supplemental/z.png"}])",
       "",
       [](SupplementalLibraryTest& t, SupplementalLibrary& library) {
         const Strings names = t.Listing("supplemental");
         // One place can show one file. x.png and y.png both hold 0, so the one listed later takes
         // the spot from the other, and the active list has two entries for three files.
         const int x = t.ListedAt("supplemental", "x.png"), y = t.ListedAt("supplemental", "y.png");
         (void)names;
         const std::string survivor = x > y ? "supplemental/x.png" : "supplemental/y.png";
         EXPECT_EQ(Texts(library.GetActiveFilesList()), (Strings{survivor, "supplemental/z.png"}));
       }},
      {"sub-folders are expanded in place, depth first",
       {"supplemental/S/", "supplemental/S/one.png=bytes:3:1", "supplemental/S/T/", "supplemental/S/T/two.vxc=bytes:3:2",
        "supplemental/S/three.mp4=bytes:3:3", "supplemental/S/odd.b/", "supplemental/S/odd.b/hidden.png=bytes:3:4"},
       R"([{"index":0,"path":"supplemental/S"},{"index":2,"path":"supplemental/S/one.png"},)"
       R"({"index":0,"path":"supplemental/S/T"},{"index":0,"path":"supplemental/S/T/two.vxc"},)"
       R"({"index":1,"path":"supplemental/S/three.mp4"},{"index":3,"path":"supplemental/S/odd.b"}])",
       "S",
       [](SupplementalLibraryTest&, SupplementalLibrary& library) {
         // A folder whose name holds a '.' is listed as if it were a file.
         EXPECT_EQ(Texts(library.GetActiveFilesList()),
                   (Strings{"supplemental/S/T/two.vxc", "supplemental/S/three.mp4", "supplemental/S/one.png",
                            "supplemental/S/odd.b"}));
       }},
      {"a path the index does not hold has place 0 and is saved with it",
       {"supplemental/a.png=bytes:3:1"}, R"([{"index":4,"path":"supplemental/a.png"}])", "",
       [](SupplementalLibraryTest& t, SupplementalLibrary& library) {
         // The lookup is not free of effects: an unknown path is entered in the map with place 0.
         // Nothing is saved yet; the AddPath that follows writes the map with the new entry in it,
         // and moves a.png from 4 to 0.
         EXPECT_EQ(library.GetIndexByPath(VF::Path("supplemental/new.png")), 0);
         library.AddPath(VF::Path("supplemental/a.png"));
         EXPECT_EQ(t.IndexText(), "supplemental/a.png:0 supplemental/new.png:0");
       }},
      {"HasFile compares stems, GetPath the exact name",
       {"supplemental/slide1.PNG=bytes:3:1", "supplemental/Deck/", "supplemental/Deck/intro.mp4=bytes:3:2"},
       nullptr, "",
       [](SupplementalLibraryTest&, SupplementalLibrary& library) {
         // HasFile ignores the folder part and the letter case of the extension but wants the same
         // format, so "slide1.vxc" is not found beside slide1.PNG. GetPath also compares the case
         // and answers an empty string when nothing matches.
         EXPECT_TRUE(library.HasFile("slide1.png"));
         EXPECT_TRUE(library.HasFile("other/slide1.PNG"));
         EXPECT_EQ(library.GetPath("slide1.png"), "");
         EXPECT_EQ(library.GetPath("slide1.PNG"), "supplemental/slide1.PNG");
         EXPECT_EQ(library.GetPath("intro.mp4"), "supplemental/Deck/intro.mp4");
         EXPECT_FALSE(library.HasFile("slide1.vxc"));
         EXPECT_FALSE(library.HasFile("slide2.png"));
         EXPECT_EQ(library.GetPath("nothing.png"), "");
       }},
      {"an active directory outside the library counts as empty",
       {"supplemental/a.png=bytes:3:1"}, nullptr, "../../etc",
       [](SupplementalLibraryTest&, SupplementalLibrary& library) {
         // The refused value is also cleared in the configuration, so the next start does not meet
         // it again.
         EXPECT_TRUE(library.GetActivePath().empty());
         EXPECT_EQ(Texts(library.GetActiveFilesList()), Strings{"supplemental/a.png"});
         EXPECT_EQ(ConfigManager::GetStringVariable("activeSupplementalDirectory"), "");
       }},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one fixture, so the tree and index of the row before have to go first. The
    // configuration is set anew for each row as well, and before the reload that reads it.
    ClearHome();
    Tree(c.tree);
    if (c.index != nullptr) WriteFileBytes(Index(), c.index);
    ConfigManager::SetStringVariable("activeSupplementalDirectory", c.active);
    SupplementalLibrary library;
    library.ReloadLibrary();
    EXPECT_TRUE(library.GetIsActiveDirectoryDirty());
    c.check(*this, library);
    // A hand-written index stays as written until the library changes.
    if (c.index == nullptr) {
      EXPECT_EQ(IndexText(), MapText(library.GetIndexMap()));
    }
    ExpectActiveModel(library);
  }
}

// A reload replaces the list of files but does not drop places from the map: a.png is gone from
// the files and still holds 1. Moving b.png from 0 to 1 therefore also shifts a.png from 1 to 0,
// and the save writes it back into the index.
TEST_F(SupplementalLibraryTest, ReloadAfterAnEntryLeftTheIndexByHandKeepsItsPlace) {
  Tree({"supplemental/a.png=bytes:3:1", "supplemental/b.png=bytes:3:2"});
  WriteFileBytes(Index(), R"([{"index":1,"path":"supplemental/a.png"},{"index":0,"path":"supplemental/b.png"}])");
  SupplementalLibrary library;
  library.ReloadLibrary();
  WriteFileBytes(Index(), R"([{"index":0,"path":"supplemental/b.png"}])");
  library.ReloadLibrary();
  EXPECT_EQ(Texts(library.GetFiles()[SupplementalLibrary::PNG]), Strings{"supplemental/b.png"});
  EXPECT_EQ(library.GetIndexMap().at(VF::Path("supplemental/a.png")), 1);
  library.UpdateIndex(1, 0, VF::Path("supplemental/b.png"));
  EXPECT_EQ(IndexText(), "supplemental/a.png:0 supplemental/b.png:1");
}

TEST_F(SupplementalLibraryTest, DamagedIndexIsKeptAndNeverSavedOver) {
  // Ways in which an index can be unusable: text that stops early, a place given as a string, a
  // path outside the library, an object with members, a place of 2^32 that does not fit an int,
  // and lists nested 200,000 deep.
  const Strings damaged = {"[{\"index\":0,\"path\":", "[{\"index\":\"zero\",\"path\":\"supplemental/a.png\"}]",
                           "[{\"index\":0,\"path\":\"../outside.png\"}]", "{\"a\":1}",
                           "[{\"index\":4294967296,\"path\":\"supplemental/a.png\"}]",
                           std::string(200000, '[') + std::string(200000, ']')};
  for (const std::string& text : damaged) {
    SCOPED_TRACE(text.substr(0, 60));
    ClearHome();
    Tree({"supplemental/a.png=bytes:3:1"});
    WriteFileBytes(Index(), text);
    TestSupport::LogCapture log;
    SupplementalLibrary library;
    library.ReloadLibrary();
    EXPECT_TRUE(log.Has("supplemental library")) << log.Text();
    EXPECT_TRUE(library.GetIndexMap().empty());
    // A refused load leaves the map empty and does not announce a new active directory, unlike a
    // load that succeeds.
    EXPECT_FALSE(library.GetIsActiveDirectoryDirty());
    // This would normally save the index. After a refused load the map is empty, so a save would
    // replace the user's places with a single entry; the file must keep its damaged text so that
    // it can still be repaired by hand.
    library.AddPath(VF::Path("supplemental/a.png"));
    EXPECT_EQ(ReadFileBytes(Index()), text);
  }
}

TEST_F(SupplementalLibraryTest, ActiveDirectoryIsKeptInTheConfigurationOnlyWhenItChanges) {
  Tree({"supplemental/A/", "supplemental/A/one.png=bytes:3:1", "supplemental/B/", "supplemental/B/two.mp4=bytes:3:2"});
  ConfigManager::SetStringVariable("activeSupplementalDirectory", "");
  SupplementalLibrary library;
  library.ReloadLibrary();
  // The path is relative to the library folder, and "B" is also what the configuration file holds
  // afterwards. It is read back from disk by Python, so a value that stayed in memory would not
  // pass.
  library.SetActiveFilesList(VF::Path("B"));
  EXPECT_EQ(Oracle("config " + Q(ConfigFile()) + " activeSupplementalDirectory"), "B");
  EXPECT_EQ(Texts(library.GetActiveFilesList()), Strings{"supplemental/B/two.mp4"});
  ExpectConsistent(library);

  // A second instance (the next start) restores it, and writes no
  // configuration: config.xml stays the very file it was.
  const std::string before = Identity(ConfigFile());
  SupplementalLibrary next;
  next.ReloadLibrary();
  EXPECT_EQ(next.GetActivePath(), VF::Path("B"));
  EXPECT_EQ(Texts(next.GetActiveFilesList()), Strings{"supplemental/B/two.mp4"});
  EXPECT_EQ(Identity(ConfigFile()), before);
  next.ReloadLibrary();
  EXPECT_EQ(Identity(ConfigFile()), before);
}

// ---------------------------------------------------------------------------
// Adding files.

TEST_F(SupplementalLibraryTest, AddFileStoresSlidesUprightAndShrunkByTheNearestSample) {
  // A longer side above 1080 is brought down to 1080, and the other side is scaled alike and cut
  // to a whole number: 1920 x 1080 gives 1080 * 1080 / 1920 = 607.5, stored as 607. A side never
  // falls below 1, so 1 x 3000 gives 1 x 1080 although 0.36 is the exact width. A picture within
  // the limit, such as 33 x 17, is not enlarged.
  const struct {
    const char* source;
    const char* stored;  // "W H MODE" PIL reads from the stored slide
  } cases[] = {
      {"wide.png=png:1920:1080:RGB:1", "1080 607 RGB"},
      {"photo.png=png:4000:3000:RGB:2", "1080 810 RGB"},
      {"square.png=png:1080:1080:RGB:3", "1080 1080 RGB"},
      {"grey.png=png:33:17:L:4", "33 17 L"},
      {"greyalpha.png=png:1200:31:LA:5", "1080 27 LA"},
      {"alpha.png=png:7:2000:RGBA:6", "3 1080 RGBA"},
      {"deep.png=png:1500:900:I;16:7", "1080 648 I"},
      {"deepcolour.png=png:1300:5:RGB16:8", "1080 4 RGB"},
      {"sliver.png=png:1:3000:L:9", "1 1080 L"},
  };
  Tree({"supplemental/"});
  SupplementalLibrary library;
  library.ReloadLibrary();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const std::string spec = c.source;
    const std::string name = spec.substr(0, spec.find('='));
    OutsideTree({spec});
    // The load and the row before leave the flag set, so it is cleared here to show that this
    // AddFile sets it again.
    library.SetIsActiveDirectoryDirty(false);
    library.AddFile(Outside(name), "");
    const fs::path stored = Abs("supplemental/" + name);
    EXPECT_EQ(Oracle("png " + Q(stored)), c.stored);
    // The size alone would not show a wrong pixel, so the stored slide is also compared with its
    // source, sample by sample.
    EXPECT_EQ(Oracle("nearest " + Q(stored) + " " + Q(Outside(name))), "ok");
    EXPECT_TRUE(library.GetIsActiveDirectoryDirty());
    ExpectConsistent(library);
  }
}

TEST_F(SupplementalLibraryTest, AddFileCopiesOtherFilesByteForByteAndPlacesThemLast) {
  Tree({"supplemental/a.png=bytes:3:1", "supplemental/b.vxc=bytes:3:2", "supplemental/Deck/"});
  OutsideTree({"clip.mp4=bytes:3000000:7", "card.vxc=bytes:5000:8", "notes.txt=text:hello"});
  SupplementalLibrary library;
  library.ReloadLibrary();
  library.AddFile(Outside("clip.mp4"), "");
  // Three entries were there before: the new one has place 3.
  EXPECT_EQ(library.GetIndexMap().at(VF::Path("supplemental/clip.mp4")), 3);
  EXPECT_EQ(ReadFileBytes(Abs("supplemental/clip.mp4")), ReadFileBytes(Outside("clip.mp4")));
  // The prefix is put between the library folder and the file name, so it needs its closing slash.
  // By now "supplemental" holds a.png, b.vxc, Deck and clip.mp4, which is where the 4 below comes
  // from.
  library.AddFile(Outside("card.vxc"), "Deck/");
  // Counted in the library folder even when the prefix names a sub-folder.
  EXPECT_EQ(library.GetIndexMap().at(VF::Path("supplemental/Deck/card.vxc")), 4);
  EXPECT_EQ(ReadFileBytes(Abs("supplemental/Deck/card.vxc")), ReadFileBytes(Outside("card.vxc")));
  library.AddFile(Outside("notes.txt"), "");
  // A format the library does not know is no reason for a refusal: the file is copied and listed
  // under Unknown.
  EXPECT_EQ(Texts(library.GetFiles()[SupplementalLibrary::Unknown]), Strings{"supplemental/notes.txt"});
  EXPECT_EQ(Texts(library.GetFiles()[SupplementalLibrary::MP4]), Strings{"supplemental/clip.mp4"});
  // Adding the same file again replaces it; it is listed once.
  library.AddFile(Outside("clip.mp4"), "");
  EXPECT_EQ(Texts(library.GetFiles()[SupplementalLibrary::MP4]), Strings{"supplemental/clip.mp4"});
  ExpectConsistent(library);
}

TEST_F(SupplementalLibraryTest, RefusedAddsChangeNothing) {
  Tree({"supplemental/a.png=bytes:3:1", "supplemental/Taken.png/"});
  // huge.png declares 100,000 x 100,000 pixels over a few bytes.
  OutsideTree({"broken.png=text:not a picture", "good.png=png:4:4:RGB:1", "Taken.png=png:4:4:RGB:1",
               "huge.png=pngheader:100000:100000"});
  SupplementalLibrary library;
  library.ReloadLibrary();
  const TestSupport::FolderState before = HomeState();
  const auto index = library.GetIndexMap();
  // "Deck/../../" starts inside the library and leaves it further on, so the path has to be judged
  // as a whole and not by its beginning. A missing sub-folder is not created on the way, and
  // Taken.png already exists as a folder, which a file must not replace. The log line has to name
  // the source as well as the reason.
  const struct {
    const char* name;
    VF::Path source;
    std::string prefix;
    const char* reason;
  } cases[] = {
      {"a .png that does not decode", Outside("broken.png"), "", "does not decode as a PNG image"},
      {"a picture larger than its file can hold", Outside("huge.png"), "", "does not decode as a PNG image"},
      {"a prefix that climbs out", Outside("good.png"), "../", "does not lie inside"},
      {"a prefix that climbs out further down", Outside("good.png"), "Deck/../../", "does not lie inside"},
      {"a prefix naming a missing sub-folder", Outside("good.png"), "Missing/", "is not in the library"},
      {"a source that is not there", Outside("none.png"), "", "not a file that can be read"},
      {"a folder in its place", Outside("Taken.png"), "", "a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestSupport::LogCapture log;
    library.AddFile(c.source, c.prefix);
    EXPECT_TRUE(log.Has(c.reason)) << log.Text();
    EXPECT_TRUE(log.Has(c.source.string())) << log.Text();
    EXPECT_EQ(library.GetIndexMap(), index);
    EXPECT_EQ(HomeState(), before);
  }
}

// ---------------------------------------------------------------------------
// Folders, placed files, removing, renaming and reordering.

class SupplementalOrderTest : public SupplementalLibraryTest {
 public:
  // a 0, b 1, c 2, d 3 in "supplemental/F".
  void Abcd(SupplementalLibrary& library) {
    // Writing the index by hand gives the files fixed places; a rebuild would number them in
    // listing order, which differs between file systems. Index and configuration must both be in
    // place before the reload, which reads them.
    Tree({"supplemental/F/", "supplemental/F/a.png=bytes:3:1", "supplemental/F/b.png=bytes:3:2",
          "supplemental/F/c.vxc=bytes:3:3", "supplemental/F/d.mp4=bytes:3:4"});
    WriteFileBytes(Index(), R"([{"index":0,"path":"supplemental/F"},{"index":0,"path":"supplemental/F/a.png"},)"
                            R"({"index":1,"path":"supplemental/F/b.png"},{"index":2,"path":"supplemental/F/c.vxc"},)"
                            R"({"index":3,"path":"supplemental/F/d.mp4"}])");
    ConfigManager::SetStringVariable("activeSupplementalDirectory", "F");
    library.ReloadLibrary();
  }
  // Shows the direct children of F as first letter and place, for example "a0 b1 c2 d3". Files in
  // F therefore need different first letters to be told apart in the result.
  std::string Places(SupplementalLibrary& library) {
    Strings parts;
    for (const auto& [path, index] : library.GetIndexMap()) {
      if (path.parent_path() == VF::Path("supplemental/F"))
        parts.push_back(path.filename().string().substr(0, 1) + std::to_string(index));
    }
    // Sorted by place and, where places are equal, by letter, so files sharing a place come out in
    // a fixed order. The places are compared as numbers; as text, 10 would come before 9.
    std::sort(parts.begin(), parts.end(), [](const std::string& x, const std::string& y) {
      return x.substr(1) != y.substr(1) ? std::stoi(x.substr(1)) < std::stoi(y.substr(1)) : x < y;
    });
    return Joined(parts, " ");
  }
};

TEST_F(SupplementalOrderTest, EachOperationSavesTheIndexAndRebuildsTheActiveList) {
  // UpdateIndex takes the new place first and the old one second. Moving c from 2 to 0 pushes a
  // and b up by one, and moving a from 0 to 2 pulls b and c down. Removing b closes the gap, so c
  // and d drop by one, but e, which shares place 1 with b, stays at 1 because just the higher
  // places move.
  const struct {
    const char* name;
    std::function<void(SupplementalLibrary&)> operation;
    const char* places;
  } cases[] = {
      {"RemoveFile of b", [](SupplementalLibrary& l) { l.RemoveFile(VF::Path("supplemental/F/b.png")); },
       "a0 c1 d2"},
      {"RemoveFile of b keeps a sibling that shares its place", [this](SupplementalLibrary& l) {
         Tree({"supplemental/F/e.png=bytes:3:5"});
         WriteFileBytes(Index(), R"([{"index":0,"path":"supplemental/F"},{"index":0,"path":"supplemental/F/a.png"},)"
                                 R"({"index":1,"path":"supplemental/F/b.png"},{"index":2,"path":"supplemental/F/c.vxc"},)"
                                 R"({"index":3,"path":"supplemental/F/d.mp4"},{"index":1,"path":"supplemental/F/e.png"}])");
         l.ReloadLibrary();
         l.RemoveFile(VF::Path("supplemental/F/b.png"));
       }, "a0 c1 e1 d2"},
      {"UpdateIndex of c from 2 to 0",
       [](SupplementalLibrary& l) { l.UpdateIndex(0, 2, VF::Path("supplemental/F/c.vxc")); }, "c0 a1 b2 d3"},
      {"UpdateIndex of a from 0 to 2",
       [](SupplementalLibrary& l) { l.UpdateIndex(2, 0, VF::Path("supplemental/F/a.png")); }, "b0 c1 a2 d3"},
      {"MoveFilePath of a to 2 in its own folder",
       [](SupplementalLibrary& l) {
         // With the same path as source and destination, MoveFilePath changes the place and
         // nothing else, and ends up where UpdateIndex of a from 0 to 2 does.
         l.MoveFilePath(VF::Path("supplemental/F/a.png"), VF::Path("supplemental/F/a.png"), 2);
       },
       "b0 c1 a2 d3"},
      {"MoveFilePath of c to 0", [](SupplementalLibrary& l) {
         l.MoveFilePath(VF::Path("supplemental/F/c.vxc"), VF::Path("supplemental/F/c.vxc"), 0);
       }, "c0 a1 b2 d3"},
      {"RenameFile of a file keeps its place",
       [](SupplementalLibrary& l) { l.RenameFile(VF::Path("supplemental/F/b.png"), VF::Path("supplemental/F/e.png")); },
       "a0 e1 c2 d3"},
      {"AddPath of a file placed in the library folder", [this](SupplementalLibrary& l) {
         // The place comes from the count in the library folder, not in F. "supplemental" holds F
         // alone, which gives 0, so f.png shares place 0 with a.png and no sibling is moved aside.
         Tree({"supplemental/F/f.png=bytes:3:9"});
         l.AddPath(VF::Path("supplemental/F/f.png"));
       }, "a0 f0 b1 c2 d3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClearHome();
    SupplementalLibrary library;
    Abcd(library);
    library.SetIsActiveDirectoryDirty(false);
    c.operation(library);
    EXPECT_EQ(Places(library), c.places);
    EXPECT_TRUE(library.GetIsActiveDirectoryDirty());
    ExpectConsistent(library);
  }
}

TEST_F(SupplementalOrderTest, UpdateIndexWithEqualIndicesChangesAndSavesNothing) {
  SupplementalLibrary library;
  Abcd(library);
  // Identity is compared instead of the text, because saving the same places again would leave the
  // text equal and the needless write unnoticed.
  const std::string before = Identity(Index());
  library.SetIsActiveDirectoryDirty(false);
  library.UpdateIndex(2, 2, VF::Path("supplemental/F/c.vxc"));
  EXPECT_EQ(Identity(Index()), before);
  EXPECT_FALSE(library.GetIsActiveDirectoryDirty());
  EXPECT_EQ(Places(library), "a0 b1 c2 d3");
}

TEST_F(SupplementalOrderTest, AddFolderAndAddPathTakeTheirPlacesFromTheCount) {
  SupplementalLibrary library;
  Abcd(library);
  Tree({"supplemental/G/", "supplemental/G/x.png=bytes:3:1", "supplemental/G/y.png=bytes:3:2"});
  library.SetIsActiveDirectoryDirty(false);
  const PathList active = library.GetActiveFilesList();
  // AddFolder takes a full path and makes the directory itself. Unlike AddPath it counts in the
  // folder's own parent: G holds x.png and y.png, so New gets 2. The index is saved, but the
  // active list and its flag are left alone.
  library.AddFolder(Abs("supplemental/G/New"));
  EXPECT_TRUE(fs::is_directory(Abs("supplemental/G/New")));
  EXPECT_EQ(library.GetIndexMap().at(VF::Path("supplemental/G/New")), 2);
  EXPECT_FALSE(library.GetIsActiveDirectoryDirty());
  EXPECT_EQ(library.GetActiveFilesList(), active);
  EXPECT_EQ(IndexText(), MapText(library.GetIndexMap()));
  // "supplemental" then holds F, G and top.png: the file takes place 2.
  Tree({"supplemental/top.png=bytes:3:3"});
  library.AddPath(VF::Path("supplemental/top.png"));
  EXPECT_EQ(library.GetIndexMap().at(VF::Path("supplemental/top.png")), 2);
  EXPECT_TRUE(library.GetIsActiveDirectoryDirty());
  ExpectConsistent(library);
}

TEST_F(SupplementalOrderTest, RemovingAFolderUnregistersAndDeletesItsTree) {
  SupplementalLibrary library;
  Tree({"supplemental/Keep/", "supplemental/Keep/k.png=bytes:3:1", "supplemental/Gone/",
        "supplemental/Gone/g.png=bytes:3:2", "supplemental/Gone/Inner/", "supplemental/Gone/Inner/i.vxc=bytes:3:3"});
  library.ReloadLibrary();
  // One call on the folder covers its whole tree, on disk and in the lists, down to Inner/i.vxc.
  library.RemoveFile(VF::Path("supplemental/Gone"));
  EXPECT_FALSE(fs::exists(Abs("supplemental/Gone")));
  EXPECT_EQ(Texts(library.GetFolders()), Strings{"supplemental/Keep"});
  for (const auto& [path, index] : library.GetIndexMap())
    EXPECT_EQ(path.generic_string().find("Gone"), std::string::npos) << path;
  EXPECT_TRUE(library.GetFiles()[SupplementalLibrary::VXC].empty());
  // Holds for either listing order: if Gone had place 0, Keep moves down from 1, and if Keep had
  // 0, it stays there.
  EXPECT_EQ(library.GetIndexMap().at(VF::Path("supplemental/Keep")), 0);
  ExpectConsistent(library);
}

TEST_F(SupplementalOrderTest, RenamingAFolderKeepsEveryIndexUnderTheNewPaths) {
  SupplementalLibrary library;
  Abcd(library);
  Tree({"supplemental/F/Sub/", "supplemental/F/Sub/s.png=bytes:3:7"});
  library.AddPath(VF::Path("supplemental/F/Sub/s.png"));
  // Places 7 and 5 are not what a fresh numbering of these folders would give, so a rename that
  // rebuilt the places instead of carrying them over would fail the comparison.
  library.UpdateIndex(7, 0, VF::Path("supplemental/F/Sub"));
  library.UpdateIndex(5, 0, VF::Path("supplemental/F/Sub/s.png"));
  std::map<std::string, int> expected;
  for (const auto& [path, index] : library.GetIndexMap()) {
    std::string text = path.generic_string();
    // "supplemental/F" is 14 characters, so the rest of "supplemental/F/a.png" is "/a.png" and the
    // result "supplemental/R/a.png". Testing for the slash as well keeps a sibling whose name
    // merely begins with F out of the replacement.
    if (text == "supplemental/F" || text.rfind("supplemental/F/", 0) == 0) text = "supplemental/R" + text.substr(14);
    expected[text] = index;
  }
  library.RenameFile(VF::Path("supplemental/F"), VF::Path("supplemental/R"));
  std::map<std::string, int> got;
  for (const auto& [path, index] : library.GetIndexMap()) got[path.generic_string()] = index;
  // Comparing whole maps also catches an old path that was left behind next to its new one.
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(fs::is_regular_file(Abs("supplemental/R/Sub/s.png")));
  Strings pngs = Texts(library.GetFiles()[SupplementalLibrary::PNG]);
  std::sort(pngs.begin(), pngs.end());
  EXPECT_EQ(pngs, (Strings{"supplemental/R/Sub/s.png", "supplemental/R/a.png", "supplemental/R/b.png"}));
  const Strings folders = Texts(library.GetFolders());
  // A count of exactly one rules out both a folder missing from the list and one entered twice by
  // the rename.
  EXPECT_EQ(std::count(folders.begin(), folders.end(), "supplemental/R"), 1);
  EXPECT_EQ(std::count(folders.begin(), folders.end(), "supplemental/R/Sub"), 1);
  EXPECT_EQ(IndexText(), MapText(library.GetIndexMap()));
}

TEST_F(SupplementalOrderTest, RefusedOperationsChangeNothing) {
  SupplementalLibrary library;
  Abcd(library);
  // Placed after the load, so this file is on disk without being registered. Removing or renaming
  // it must be refused by what the library knows, not by whether the file exists.
  Tree({"supplemental/F/loose.png=bytes:3:8"});
  // Stands outside the library with something to lose. "supplemental/../../victim" begins with the
  // library's name, so a test of the beginning alone would let it through, and a recursive removal
  // would take keep.txt with it.
  fs::create_directories(Outside("victim"));
  WriteFileBytes(Outside("victim/keep.txt"), "keep");
  const struct {
    const char* name;
    std::function<void(SupplementalLibrary&)> operation;
    const char* reason;
  } cases[] = {
      {"removing an unregistered file", [](SupplementalLibrary& l) { l.RemoveFile(VF::Path("supplemental/F/loose.png")); },
       "not registered"},
      {"removing outside the library",
       [](SupplementalLibrary& l) { l.RemoveFile(VF::Path("supplemental/../../victim")); }, "does not lie inside"},
      {"removing an absolute path", [this](SupplementalLibrary& l) { l.RemoveFile(Outside("victim")); },
       "does not lie inside"},
      {"removing the library folder itself", [](SupplementalLibrary& l) { l.RemoveFile(VF::Path("supplemental")); },
       "does not lie inside"},
      {"renaming onto an existing entry",
       [](SupplementalLibrary& l) { l.RenameFile(VF::Path("supplemental/F/a.png"), VF::Path("supplemental/F/b.png")); },
       "would replace"},
      {"renaming an unregistered file",
       [](SupplementalLibrary& l) {
         l.RenameFile(VF::Path("supplemental/F/loose.png"), VF::Path("supplemental/F/z.png"));
       },
       "not registered"},
      {"renaming out of the library",
       [](SupplementalLibrary& l) { l.RenameFile(VF::Path("supplemental/F/a.png"), VF::Path("../a.png")); },
       "does not lie inside"},
      {"moving to an unregistered path",
       [](SupplementalLibrary& l) {
         l.MoveFilePath(VF::Path("supplemental/F/a.png"), VF::Path("supplemental/F/z.png"), 0);
       },
       "not registered"},
      {"a folder outside the base folder", [this](SupplementalLibrary& l) { l.AddFolder(Outside("victim/new")); },
       "does not lie below"},
      {"a folder whose parent is missing",
       [this](SupplementalLibrary& l) { l.AddFolder(Abs("supplemental/Missing/new")); }, "did not create"},
      {"registering a file that is not there",
       [](SupplementalLibrary& l) { l.AddPath(VF::Path("supplemental/none.png")); }, "not a file"},
  };
  // The rows run on one library without a reset. That works because a refusal changes neither the
  // map nor the disk, which is checked after each row.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TestSupport::FolderState before = HomeState();
    const auto index = library.GetIndexMap();
    TestSupport::LogCapture log;
    c.operation(library);
    EXPECT_TRUE(log.Has(c.reason)) << log.Text();
    EXPECT_EQ(library.GetIndexMap(), index);
    EXPECT_EQ(HomeState(), before);
    EXPECT_EQ(ReadFileBytes(Outside("victim/keep.txt")), "keep");
  }
}

}  // namespace

namespace {

using namespace SupplementalTesting;

TEST_F(SupplementalLibraryTest, CutAndLyingPngsStoreNothing) {
  OutsideTree({"whole.png=png:61:47:RGBA:11"});
  const std::string bytes = ReadFileBytes(Outside("whole.png"));
  // The first IDAT chunk's length field, made to claim 2 GiB.
  std::string lying = bytes;
  const std::size_t idat = lying.find("IDAT");
  ASSERT_NE(idat, std::string::npos);
  // A PNG chunk is its length, highest byte first, then its type, so the length is the four bytes
  // before "IDAT".
  lying.replace(idat - 4, 4, std::string("\x7f\xff\xff\xff", 4));
  // The header's width, made to claim 100,000 pixels over the same data.
  std::string wide = bytes;
  // The width follows the 8 signature bytes and the length and type of the header chunk, 4 bytes
  // each, hence offset 16. 00 01 86 a0 is 100,000. The explicit length 4 is needed because the
  // literal begins with a zero byte and would otherwise make an empty string.
  wide.replace(16, 4, std::string("\x00\x01\x86\xa0", 4));

  Tree({"supplemental/"});
  SupplementalLibrary library;
  library.ReloadLibrary();
  TestSupport::LogCapture log;
  std::vector<std::string> sources = {lying, wide};
  const std::size_t step = std::max<std::size_t>(1, bytes.size() / 1000);
  // Cuts run from the empty file towards the full length, which is left out; the step keeps their
  // number near a thousand for larger pictures and is 1 for small ones.
  for (std::size_t length = 0; length < bytes.size(); length += step) sources.push_back(bytes.substr(0, length));
  for (std::size_t i = 0; i < sources.size(); ++i) {
    WriteFileBytes(Outside("slide.png"), sources[i]);
    library.AddFile(Outside("slide.png"), "");
    const fs::path stored = Abs("supplemental/slide.png");
    // Either outcome is allowed for a cut, since one that loses just the end of the file may still
    // decode. File and map must agree, though: a stored slide is complete and registered, and a
    // refused one left no trace in the map.
    if (fs::exists(stored)) {
      // Whatever libpng accepted is stored whole and registered.
      ASSERT_EQ(Oracle("png " + Q(stored)), "61 47 RGBA") << i;
      ASSERT_EQ(library.GetIndexMap().count(VF::Path("supplemental/slide.png")), 1u) << i;
      // Clears the way for the next source; otherwise a refused one would find the slide stored
      // before it and look accepted.
      library.RemoveFile(VF::Path("supplemental/slide.png"));
    } else {
      ASSERT_EQ(library.GetIndexMap().count(VF::Path("supplemental/slide.png")), 0u) << i;
    }
    ASSERT_FALSE(fs::exists(stored));
  }
  // The lying ones at least were refused, each with its reason.
  EXPECT_GE(log.Count("does not decode as a PNG image"), 2u);
  std::error_code error;
  // After the loop the folder must be empty, so a partly written file under some other name would
  // be reported here.
  for (const auto& item : fs::directory_iterator(Abs("supplemental"), error)) ADD_FAILURE() << item.path();
}

}  // namespace
