// Slide-show archives: exports read back with Python's zipfile, an export
// on one home imported on a second, single files copied out unchanged, and
// damaged archives, hostile names and lying indexes (forged with zipfile or
// cut from a real export) that must register nothing outside the new
// folder and never crash.
#include <algorithm>
#include <string>
#include <vector>

#include "support/logcapture.h"
#include "supplementallibraryfixture.h"

namespace {

using namespace SupplementalTesting;

class SupplementalSlideShowTest : public SupplementalLibraryTest {
 public:
  // "supplemental/Show": two slides and a sub-folder holding a card.
  void Show(SupplementalLibrary& library) {
    Tree({"supplemental/Show/", "supplemental/Show/one.png=png:20:10:RGB:1", "supplemental/Show/two.png=png:8:8:L:2",
          "supplemental/Show/Cards/", "supplemental/Show/Cards/card.vxc=bytes:3000:3",
          "supplemental/clip.mp4=bytes:70000:4"});
    library.ReloadLibrary();
    // The reload has to come first, since it registers the paths that are then moved. Places 5 and
    // 9 lie beyond the number of entries in either folder, so an import that numbered the files
    // afresh instead of taking the places from the archive would not arrive at them.
    library.UpdateIndex(5, library.GetIndexByPath(VF::Path("supplemental/Show/one.png")),
                        VF::Path("supplemental/Show/one.png"));
    library.UpdateIndex(9, library.GetIndexByPath(VF::Path("supplemental/Show/Cards/card.vxc")),
                        VF::Path("supplemental/Show/Cards/card.vxc"));
  }
  // at() throws for a path that is not registered, which ends the test. GetIndexByPath would not
  // do here, because it enters an unknown path with place 0 and so changes the map it is asked
  // about.
  int Place(SupplementalLibrary& library, const std::string& path) {
    return library.GetIndexMap().at(VF::Path(path));
  }
};

TEST_F(SupplementalSlideShowTest, ExportWritesTheTreeStoredWithItsIndexLast) {
  SupplementalLibrary library;
  Show(library);
  const TestSupport::FolderState before = HomeState();
  library.ExportSlideShow(VF::Path("supplemental/Show"), Outside("Show"));
  // Collection order: the listing order of each folder, sub-trees after
  // their folder.
  PathList files;
  // The expected order is taken from the file system's own listing, as names come in no fixed
  // order there. Looking one level down is enough because Cards holds a single file and no folder.
  for (const std::string& name : Listing("supplemental/Show")) {
    const std::string entry = "supplemental/Show/" + name;
    if (fs::is_directory(Abs(entry))) {
      for (const std::string& inner : Listing(entry)) files.push_back(VF::Path(entry) / inner);
    } else {
      files.push_back(VF::Path(entry));
    }
  }
  // An entry line is name, compression method and size, with method 0 for data stored
  // uncompressed. The folder entry comes first with size 0; in the index the order is reversed,
  // and "Cards" follows the files.
  std::string expected = "Cards/ 0 0";
  std::string index = "index";
  for (const VF::Path& file : files) {
    const std::string relative = file.generic_string().substr(std::string("supplemental/Show/").size());
    expected += "\n" + relative + " 0 " + std::to_string(fs::file_size(Abs(file.string())));
    index += " " + relative + ":" + std::to_string(Place(library, file.string()));
  }
  index += " Cards:" + std::to_string(Place(library, "supplemental/Show/Cards"));
  const std::string listing = Oracle("zip " + Q(Outside("Show.vxSlides")));
  const std::string indexLine = listing.substr(listing.rfind('\n') + 1);
  EXPECT_EQ(indexLine, index);
  // The listing ends with the index line, and the line before it is the entry of indices.json.
  // That entry's size depends on the places written into it, so the comparison stops after the 15
  // characters of "indices.json 0 ".
  const std::string entries = listing.substr(0, listing.rfind('\n'));
  EXPECT_EQ(entries.substr(0, entries.rfind('\n')), expected);
  EXPECT_EQ(entries.substr(entries.rfind('\n') + 1).substr(0, 15), "indices.json 0 ");
  // Nothing was written into the library.
  EXPECT_EQ(HomeState(), before);
  EXPECT_FALSE(fs::exists(Outside("Show.vxSlides.tmp")));
}

TEST_F(SupplementalSlideShowTest, ASingleFileIsCopiedOutUnchanged) {
  SupplementalLibrary library;
  Show(library);
  library.ExportSlideShow(VF::Path("supplemental/clip.mp4"), Outside("clip-copy.mp4"));
  EXPECT_EQ(ReadFileBytes(Outside("clip-copy.mp4")), ReadFileBytes(Abs("supplemental/clip.mp4")));
  EXPECT_FALSE(fs::exists(Outside("clip-copy.mp4.vxSlides")));
}

TEST_F(SupplementalSlideShowTest, AFolderHoldingItsOwnIndexNameIsRefused) {
  SupplementalLibrary library;
  // An export puts its index at the top of the archive as indices.json, where this file would go
  // too. The export is refused whole, because two entries of one name would leave it open which
  // one an import reads.
  Tree({"supplemental/Mine/", "supplemental/Mine/indices.json=text:the user's own"});
  library.ReloadLibrary();
  TestSupport::LogCapture log;
  library.ExportSlideShow(VF::Path("supplemental/Mine"), Outside("Mine"));
  EXPECT_TRUE(log.Has("the name of the archive's index")) << log.Text();
  EXPECT_FALSE(fs::exists(Outside("Mine.vxSlides")));
  EXPECT_EQ(ReadFileBytes(Abs("supplemental/Mine/indices.json")), "the user's own");
}

TEST_F(SupplementalSlideShowTest, ImportOnASecondHomeKeepsTheIndicesAndPlacesTheFolderLast) {
  SupplementalLibrary first;
  Show(first);
  first.ExportSlideShow(VF::Path("supplemental/Show"), Outside("Trip"));
  // Places and bytes of the first home are collected before UseHome, since Abs refers to the
  // second home from then on.
  const int one = Place(first, "supplemental/Show/one.png");
  const int card = Place(first, "supplemental/Show/Cards/card.vxc");
  const int cards = Place(first, "supplemental/Show/Cards");
  const std::string cardBytes = ReadFileBytes(Abs("supplemental/Show/Cards/card.vxc"));

  UseHome(Outside("second"));
  Tree({"supplemental/old.png=bytes:3:1", "supplemental/Other/"});
  SupplementalLibrary second;
  second.ReloadLibrary();
  // The new folder is named after the archive, "Trip", and not after the exported "Show". It heads
  // the result and what was registered inside follows; that part is sorted before comparing, so
  // its order is left open.
  const PathList result = second.ImportSlideShow(Outside("Trip.vxSlides"));
  ASSERT_FALSE(result.empty());
  EXPECT_EQ(result.front(), VF::Path("supplemental/Trip"));
  Strings registered = Texts(PathList(result.begin() + 1, result.end()));
  std::sort(registered.begin(), registered.end());
  EXPECT_EQ(registered, (Strings{"supplemental/Trip/Cards", "supplemental/Trip/Cards/card.vxc",
                                 "supplemental/Trip/one.png", "supplemental/Trip/two.png"}));
  EXPECT_EQ(Place(second, "supplemental/Trip/one.png"), one);
  EXPECT_EQ(Place(second, "supplemental/Trip/Cards/card.vxc"), card);
  EXPECT_EQ(Place(second, "supplemental/Trip/Cards"), cards);
  // Three entries in "supplemental" now: the new folder is last.
  EXPECT_EQ(Place(second, "supplemental/Trip"), 2);
  EXPECT_FALSE(fs::exists(Abs("supplemental/Trip/indices.json")));
  EXPECT_EQ(ReadFileBytes(Abs("supplemental/Trip/Cards/card.vxc")), cardBytes);
  EXPECT_EQ(IndexText(), MapText(second.GetIndexMap()));
  const Strings folders = Texts(second.GetFolders());
  EXPECT_EQ(std::count(folders.begin(), folders.end(), "supplemental/Trip"), 1);

  // The same archive again: the folder exists, nothing changes.
  const TestSupport::FolderState before = HomeState();
  const auto index = second.GetIndexMap();
  TestSupport::LogCapture log;
  EXPECT_TRUE(second.ImportSlideShow(Outside("Trip.vxSlides")).empty());
  EXPECT_TRUE(log.Has("already has supplemental/Trip")) << log.Text();
  EXPECT_EQ(second.GetIndexMap(), index);
}

TEST_F(SupplementalSlideShowTest, DamagedArchivesRegisterNothing) {
  SupplementalLibrary library;
  Tree({"supplemental/"});
  library.ReloadLibrary();
  WriteFileBytes(Outside("empty.vxSlides"), "");
  WriteFileBytes(Outside("text.vxSlides"), "this is not a zip archive at all");
  WriteFileBytes(Outside("header.vxSlides"), std::string("PK\x03\x04", 4) + std::string(40, '\xff'));
  // The last name is never written, so an archive that does not exist takes the same path as a
  // damaged one: an empty result, a log line naming the file, and no folder named after it.
  for (const char* name : {"empty.vxSlides", "text.vxSlides", "header.vxSlides", "missing.vxSlides"}) {
    SCOPED_TRACE(name);
    const auto index = library.GetIndexMap();
    const std::string before = ReadFileBytes(Index());
    TestSupport::LogCapture log;
    EXPECT_TRUE(library.ImportSlideShow(Outside(name)).empty());
    EXPECT_TRUE(log.Has(Outside(name).string())) << log.Text();
    EXPECT_EQ(library.GetIndexMap(), index);
    EXPECT_TRUE(library.GetFolders().empty());
    EXPECT_EQ(ReadFileBytes(Index()), before);
    EXPECT_FALSE(fs::exists(Abs("supplemental/" + fs::path(name).stem().string())));
  }
}

TEST_F(SupplementalSlideShowTest, HostileIndexElementsAreSkippedEachWithALine) {
  SupplementalLibrary library;
  Tree({"supplemental/"});
  library.ReloadLibrary();
  // Lists nested 200,000 deep would exhaust the call stack of a parser that recurses without a
  // limit. The expected outcome is an ordinary parse failure.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  // Unusable elements stand beside usable ones, which must still register. 4294967296 is 2^32 and
  // would turn into place 0 if cut to 32 bits, so it is refused, while -1 counts as in range. A
  // backslash separates folders, so "Sub\b.png" registers as "Sub/b.png". The last three rows have
  // no usable index and register no element. The rows share one library, and their different names
  // give them separate folders.
  const struct {
    const char* name;
    std::string index;  // "indices.json" of the archive; empty: none
    Strings registered;
    const char* line;
  } cases[] = {
      {"climbing", R"([{"index":1,"path":"../../outside.png"},{"index":2,"path":"a.png"}])", {"a.png"},
       "does not lie inside the archive"},
      {"absolute", R"([{"index":1,"path":"/etc/passwd"},{"index":2,"path":"a.png"}])", {"a.png"},
       "does not lie inside the archive"},
      {"backslashes", R"([{"index":1,"path":"..\\..\\x.png"},{"index":3,"path":"Sub\\b.png"}])", {"Sub/b.png"},
       "does not lie inside the archive"},
      {"wrongtypes", R"([{"index":"1","path":"a.png"},{"index":1,"path":7},5,{"index":1,"path":"Sub"}])", {"Sub"},
       "is not"},
      {"beyondint", R"([{"index":4294967296,"path":"a.png"},{"index":-1,"path":"Sub/b.png"}])", {"Sub/b.png"},
       "not a whole number in range"},
      {"notlisted", R"([{"index":0,"path":"ghost.png"},{"index":0,"path":"a.png"}])", {"a.png"}, "was not extracted"},
      {"deep", deep, {}, "does not parse"},
      {"object", R"({"index":1})", {}, "is not a list"},
      {"noindex", "", {}, "holds no \"indices.json\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path archive = Outside(std::string(c.name) + ".vxSlides");
    const fs::path indexFile = Outside(std::string(c.name) + ".json");
    WriteFileBytes(indexFile, c.index);
    const bool longIndex = c.index.size() > 100000;
    std::string arguments = "mkzip " + Q(archive) + " a.png=bytes:10:1 Sub/b.png=bytes:10:2";
    if (!c.index.empty() && !longIndex) arguments += " " + ShellQuote("indices.json=" + c.index);
    ASSERT_EQ(Oracle(arguments), "ok");
    // Too long for a command line: zipfile adds it from a file.
    if (longIndex) {
      ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " -c " +
                                        ShellQuote("import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'a'); "
                                                   "z.write(sys.argv[2],'indices.json'); z.close()") +
                                        " " + Q(archive) + " " + Q(indexFile)),
                0);
    }
    TestSupport::LogCapture log;
    const PathList result = library.ImportSlideShow(archive);
    // An unusable index does not fail the import: the folder is still made and reported, so the
    // result holds at least that one path, and "deep", "object" and "noindex" give nothing more.
    ASSERT_FALSE(result.empty()) << log.Text();
    const std::string folder = std::string("supplemental/") + c.name;
    EXPECT_EQ(result.front(), VF::Path(folder));
    Strings registered;
    for (std::size_t i = 1; i < result.size(); ++i)
      registered.push_back(result[i].generic_string().substr(folder.size() + 1));
    EXPECT_EQ(registered, c.registered) << log.Text();
    EXPECT_TRUE(log.Has(c.line)) << log.Text();
    for (const auto& [path, place] : library.GetIndexMap())
      EXPECT_EQ(path.generic_string().rfind("supplemental/", 0), 0u) << path;
    EXPECT_FALSE(fs::exists(Abs(folder + "/indices.json")));
    EXPECT_FALSE(fs::exists(Base() / "outside.png"));
    EXPECT_EQ(IndexText(), MapText(library.GetIndexMap()));
  }
}

TEST_F(SupplementalSlideShowTest, CutAndHostileArchivesLeaveNothingOutsideAndNoPartialFiles) {
  SupplementalLibrary first;
  Show(first);
  first.ExportSlideShow(VF::Path("supplemental/Show"), Outside("Full"));
  const std::string bytes = ReadFileBytes(Outside("Full.vxSlides"));
  const std::string cardBytes = ReadFileBytes(Abs("supplemental/Show/Cards/card.vxc"));
  ASSERT_GT(bytes.size(), 1000u);
  // Hostile names and duplicates, forged with zipfile.
  ASSERT_EQ(Oracle("mkzip " + Q(Outside("Hostile.vxSlides")) + " ../../escape.png=x /abs.png=y ok.png=z dup.png=1 " +
                   "dup.png=2 " + ShellQuote(R"(indices.json=[{"index":0,"path":"ok.png"},{"index":1,"path":"dup.png"}])")),
            "ok");

  UseHome(Outside("second"));
  Tree({"supplemental/"});
  SupplementalLibrary library;
  library.ReloadLibrary();
  TestSupport::LogCapture log;
  // Two entries of the name dup.png leave neither on disk, and the index element for it is
  // dropped, while ok.png from the same archive is kept.
  const PathList hostile = library.ImportSlideShow(Outside("Hostile.vxSlides"));
  EXPECT_EQ(Texts(hostile), (Strings{"supplemental/Hostile", "supplemental/Hostile/ok.png"})) << log.Text();
  EXPECT_FALSE(fs::exists(Outside("escape.png")));
  EXPECT_FALSE(fs::exists(Base() / "escape.png"));
  EXPECT_FALSE(fs::exists(Abs("supplemental/Hostile/dup.png")));

  // Every cut of a real export: no crash, nothing outside the new folder,
  // and what is registered lies on disk whole.
  log.Clear();
  // Keeps the number of cuts near a thousand whatever the size: an archive of 3,900 bytes gives
  // step 3 and 1,300 cuts. Length 0 is included and the full length is not.
  const std::size_t step = std::max<std::size_t>(1, bytes.size() / 1000);
  for (std::size_t length = 0; length < bytes.size(); length += step) {
    // A new name per cut is needed because an import is refused when its folder exists, and then
    // later cuts would test nothing.
    const std::string name = "cut" + std::to_string(length);
    WriteFileBytes(Outside(name + ".vxSlides"), bytes.substr(0, length));
    const PathList result = library.ImportSlideShow(Outside(name + ".vxSlides"));
    for (const VF::Path& path : result) {
      ASSERT_EQ(path.generic_string().rfind("supplemental/" + name, 0), 0u) << path;
      ASSERT_TRUE(fs::exists(Abs(path.string()))) << path;
    }
    // A cut may lose the card altogether, which is allowed. What must not happen is a shortened
    // card left under its real name.
    if (fs::is_regular_file(Abs("supplemental/" + name + "/Cards/card.vxc"))) {
      EXPECT_EQ(ReadFileBytes(Abs("supplemental/" + name + "/Cards/card.vxc")), cardBytes);
    }
    fs::remove(Outside(name + ".vxSlides"));
  }
  EXPECT_EQ(IndexText(), MapText(library.GetIndexMap()));
}

}  // namespace
