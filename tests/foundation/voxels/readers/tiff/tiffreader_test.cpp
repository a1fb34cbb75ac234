// The TIFF reader against tifffile: fixtures written by tifffile and tiffcp
// at test time, every delivered plane compared with tifffile's decoding.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "foundation/voxels/readers/readeropening.h"
#include "foundation/voxels/readers/readerrefusal.h"
#include "foundation/voxels/readers/tiff/tiffreader.h"
#include "platform/messagebox.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "tifffixtures.h"

namespace {

using TIFFFixtures::PackedRows;

// One fixture folder serves the whole suite, so a test must leave its files as they are; the tests
// that cut or remove a file do so on a copy in a TempDir of their own.
class TIFFReaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_folder = new TIFFFixtures::Folder("fixtures"); }
  static void TearDownTestSuite() {
    delete s_folder;
    s_folder = nullptr;
  }
  // A fatal failure here makes gtest skip the test body, so a folder that could not be prepared
  // shows as that and not as a row of failed opens.
  void SetUp() override { ASSERT_TRUE(s_folder->Ready()); }

  static std::string Path(const std::string& name) { return s_folder->Path(name); }
  static const Json::Value& Manifest() { return s_folder->Manifest(); }

  static TIFFFixtures::Folder* s_folder;
};

TIFFFixtures::Folder* TIFFReaderTest::s_folder = nullptr;

// Records the message boxes shown while it lives; each is answered with
// its last button, as a run without a screen would.
class BoxRecorder {
 public:
  // The handler captures this recorder's address, so the recorder has to stay where it was built
  // until its destructor puts the saved handler back. Nested recorders must end in reverse order
  // for the same reason.
  BoxRecorder() {
    m_saved = Platform::SetMessageBoxHandler([this](const Platform::MessageBoxRequest& request) {
      m_boxes.push_back(request);
      // A request may come without buttons, and back() on an empty vector is undefined, hence the
      // fixed answer for that case.
      return request.buttons.empty() ? Platform::k_answerOk : request.buttons.back().id;
    });
  }
  ~BoxRecorder() { Platform::SetMessageBoxHandler(m_saved); }
  const std::vector<Platform::MessageBoxRequest>& Boxes() const { return m_boxes; }

 private:
  Platform::MessageBoxHandler m_saved;
  std::vector<Platform::MessageBoxRequest> m_boxes;
};

// Opens one manifest case the way its entry asks: "file" takes the first path alone, anything else
// passes the whole list with the stackPerFile flag. An optional "included" list is applied after
// opening, so the channel count the manifest expects is the one after that selection.
DataProvider OpenCase(const Json::Value& entry, const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& file : entry["files"]) files.push_back(folder + "/" + file.asString());
  DataProvider provider = entry["open"].asString() == "file" ? OpenTIFF(files.front())
                                                             : OpenTIFFs(files, entry["stackPerFile"].asBool());
  if (entry.isMember("included")) {
    std::vector<int> included;
    for (const auto& channel : entry["included"]) included.push_back(channel.asInt());
    provider.SetIncludedChannels(included);
  }
  return provider;
}

// Asks for the one shape the reader accepts: the full width and height from the origin, one plane
// deep. It takes a DataProvider as well as the bare reader, and passes z and frame on unchecked,
// so that tests can ask for planes that do not exist.
Raster ReadPlane(IReader& provider, int z, int frame) {
  const glm::ivec3 size = provider.GetSize();
  return provider.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(size.x, size.y, 1), frame);
}

TEST_F(TIFFReaderTest, EveryPlaneEqualsTifffilesDecoding) {
  const std::string folder = Path("");
  // Without a lower bound, an empty or shortened manifest would let the loop below pass without
  // comparing anything.
  ASSERT_GT(Manifest()["cases"].size(), 30u);
  for (const auto& entry : Manifest()["cases"]) {
    SCOPED_TRACE(entry["name"].asString());
    DataProvider provider = OpenCase(entry, folder);
    const glm::ivec3 expectedSize(entry["size"][0].asInt(), entry["size"][1].asInt(), entry["size"][2].asInt());
    const int frames = entry["frames"].asInt();
    EXPECT_EQ(provider.GetSize(), expectedSize);
    EXPECT_EQ(provider.GetFrameCount(), frames);
    // The manifest stores the data type and the channel count as the integer values of the enums,
    // so renumbering an enum means changing the fixture script as well.
    EXPECT_EQ(static_cast<int>(provider.GetDataType()), entry["dataType"].asInt());
    EXPECT_EQ(static_cast<int>(provider.GetChannelsCount()), entry["channels"].asInt());
    EXPECT_FALSE(provider.HasSupportOfArbitraryReads());
    if (entry.isMember("voxel")) {
      const glm::vec3 voxel = static_cast<const DataProvider&>(provider).GetVoxelDimensions();
      for (int axis = 0; axis < 3; ++axis) {
        // The tolerance is relative: an expected 0.25 allows 2.5e-6. Very small voxel sizes are
        // thus tested as strictly as large ones, and an expected 0 would allow no difference at
        // all.
        EXPECT_NEAR(voxel[axis], entry["voxel"][axis].asFloat(), 1e-5f * entry["voxel"][axis].asFloat()) << axis;
      }
      // JSON holds text as UTF-8; the reader's micrometre is the single byte 0xB5.
      std::string unit = entry["unit"].asString();
      // The "m" is not a hexadecimal digit, so the escape ends after B5 and the letter stays a
      // character of its own.
      if (unit == "\xC2\xB5m") unit = "\xB5m";
      EXPECT_EQ(provider.GetVoxelUnit(), unit);
    }

    const std::string expected = TestSupport::ReadFileBytes(Path(entry["expected"].asString()));
    // The raw file holds the planes back to back without row padding, so its length gives the
    // plane size: 360 bytes for 2 frames of 3 planes make 60 bytes a plane. Frames and depth must
    // not be 0 here.
    const std::size_t planeBytes = expected.size() / static_cast<std::size_t>(frames * expectedSize.z);
    for (int frame = 0; frame < frames; ++frame) {
      for (int z = 0; z < expectedSize.z; ++z) {
        const Raster plane = ReadPlane(provider, z, frame);
        ASSERT_TRUE(plane.Valid()) << "frame " << frame << " plane " << z;
        EXPECT_EQ(plane.GetSize(), glm::ivec3(expectedSize.x, expectedSize.y, 1));
        EXPECT_EQ(plane.GetDataType(), ProjectIO::DataTypeAndChannelToRasterType(provider.GetDataType(),
                                                                                 provider.GetChannelsCount()));
        // Planes are stored frame by frame. With 3 planes a frame and 60 bytes a plane, plane 2 of
        // frame 1 starts at (1 * 3 + 2) * 60 = 300. The cast comes first so that the product is
        // computed in size_t.
        const std::size_t at = (static_cast<std::size_t>(frame) * expectedSize.z + z) * planeBytes;
        // Comparing inside ASSERT_TRUE, not with ASSERT_EQ, keeps a mismatch from printing two
        // whole planes of binary data; the message names the plane instead.
        ASSERT_TRUE(PackedRows(plane) == expected.substr(at, planeBytes)) << "frame " << frame << " plane " << z;
      }
    }
  }
}

TEST_F(TIFFReaderTest, ResolutionTagsGiveVoxelSizeAndUnit) {
  struct Case {
    const char* file;
    glm::vec3 voxel;
    const char* unit;
  };
  // A TIFF file gives resolution for x and y alone. The last row, where the two differ, shows that
  // the depth of a voxel takes the x value: 0.25, 0.125, 0.25. Without a usable unit the numbers
  // are kept and the unit is empty.
  const Case cases[] = {
      {"res_none.tif", {1, 1, 1}, ""},
      {"res_unit3_only.tif", {1, 1, 1}, "cm"},
      {"res_half_per_cm.tif", {2, 2, 2}, "cm"},
      {"res_200cm.tif", {2, 2, 2}, "m"},
      {"res_nm.tif", {1, 1, 1}, "nm"},
      {"res_unit1.tif", {0.25f, 0.25f, 0.25f}, ""},
      {"res_no_unit.tif", {0.25f, 0.125f, 0.25f}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TIFFReader reader;
    reader.OpenFile(Path(c.file));
    const glm::vec3 voxel = reader.GetVoxelDimensions();
    for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(voxel[axis], c.voxel[axis], 1e-5f * c.voxel[axis]);
    EXPECT_EQ(reader.GetVoxelUnit(), c.unit);
  }
}

TEST_F(TIFFReaderTest, TiledFileShowsNotificationAndHasNoSize) {
  // The recorder must be in place before the open, because the box is shown while the file is
  // being opened.
  BoxRecorder boxes;
  TestSupport::LogCapture log;
  DataProvider provider = OpenTIFF(Path("tiled.tif"));
  // This has to be an ASSERT: the lines below index the first box.
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].title, "Notification");
  // rfind with position 0 can match at the very start only, so this tests a prefix and leaves the
  // reader free to add text after it.
  EXPECT_EQ(boxes.Boxes()[0].text.rfind(
                "Tile-mode TIFF files are not yet supported. Please try again with a strip-mode TIFF.", 0),
            0u);
  // A tiled file does not raise an exception: the provider comes back with size 0 in each
  // direction, and even a read that fits this size gives an empty raster.
  EXPECT_EQ(provider.GetSize(), glm::ivec3(0, 0, 0));
  EXPECT_FALSE(provider.ReadBlock(glm::ivec3(0), glm::ivec3(0, 0, 1), 0).Valid());
}

TEST_F(TIFFReaderTest, UnsupportedFilesRaiseWrongFormatWithTheReason) {
  struct Case {
    const char* file;
    const char* message;
  };
  const Case cases[] = {
      {"float64.tif", "Does not support 64 bits per sample"},
      {"bits4.tif", "Does not support 4 bits per sample"},
      {"separate.tif", "Sorry, can not handle separated mode"},
      {"cmyk.tif", "Sorry, can not handle separated mode"},
      {"cielab.tif", "Does not support 8 PHOTOMETRIC"},
      {"nophotometric_2.tif", "Missing PHOTOMETRIC tag and does not support 2 color channels"},
      {"huge_plane.tif", "Image size exceeds what the file holds"},
      {"huge_width.tif", "Image size exceeds what the file holds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Both ways of opening have to refuse the file with the same text. Listing the file twice
    // makes a series whose first file is already the unsupported one.
    for (const bool series : {false, true}) {
      TIFFReader reader;
      try {
        if (series) {
          reader.OpenFiles({Path(c.file), Path(c.file)}, false);
        } else {
          reader.OpenFile(Path(c.file));
        }
        ADD_FAILURE() << "opened";
      } catch (const TIFFReader::TIFFException<4>& error) {
        // The text is compared in full, numbers from the tags included, so a reworded message in
        // the reader has to be changed here too.
        EXPECT_EQ(error.GetMessage(), c.message);
        // A handler of std::exception shows the same reason.
        EXPECT_STREQ(static_cast<const std::exception&>(error).what(), c.message);
      }
    }
  }
}

// A stack cut short keeps the pages before the cut readable; opening it as
// a stack of those pages alone would convert a part as if it were all.
TEST_F(TIFFReaderTest, StackCutShortIsRefusedNotShortened) {
  TestSupport::TempDir dir;
  const auto cut = dir / "cut.tif";
  const std::string bytes = TestSupport::ReadFileBytes(Path("pages200.tif"));
  // Half of the file still has its header and its early pages, which is what makes a shortened
  // stack look plausible.
  TestSupport::WriteFileBytes(cut, bytes.substr(0, bytes.size() / 2));
  TIFFReader reader;
  try {
    reader.OpenFile(cut.string());
    ADD_FAILURE() << "opened with " << reader.GetSize().z << " pages";
  } catch (const std::exception& error) {
    EXPECT_NE(std::string(error.what()).find("cut short"), std::string::npos) << error.what();
  }
}

// Chains of pages that break off, lead back to an earlier page or into the
// pixels (classic and BigTIFF): libtiff counts the pages it reaches, with a
// warning at most, and tifffile complains about each. A link of 0 ends a
// chain properly, whatever the number of pages before it.
TEST_F(TIFFReaderTest, BrokenChainOfPagesIsRefusedAndAProperEndIsNot) {
  // The exact count catches a fixture that the script no longer writes; the loop alone would not
  // notice it.
  ASSERT_EQ(Manifest()["chains"].size(), 12u);
  for (const auto& entry : Manifest()["chains"]) {
    SCOPED_TRACE(entry["file"].asString());
    TestSupport::LogCapture log;
    TIFFReader reader;
    // A null page count marks a chain that must be refused when opened. A number marks a chain
    // that ends properly, and is the depth the stack must have.
    if (entry["pages"].isNull()) {
      try {
        reader.OpenFile(Path(entry["file"].asString()));
        ADD_FAILURE() << "opened with " << reader.GetSize().z << " pages";
      } catch (const TIFFReader::TIFFException<4>& error) {
        // The match stops at "after " because what follows depends on the fixture.
        EXPECT_NE(error.GetMessage().find("the chain of pages is damaged or cut short after "), std::string::npos)
            << error.GetMessage();
      }
      continue;
    }
    reader.OpenFile(Path(entry["file"].asString()));
    EXPECT_EQ(reader.GetSize(), glm::ivec3(32, 40, entry["pages"].asInt()));
    // Index 4 is the fifth page, so each properly ended chain needs at least five pages. Reading
    // it shows that pages well past the first can be reached, not just counted.
    EXPECT_TRUE(reader.ReadBlock(glm::ivec3(0, 0, 4), glm::ivec3(32, 40, 1), 0).Valid());
  }
}

// Reads every plane of a file with one damaged page and of its undamaged
// original: the damaged page is a failed read, whose noted reason is
// returned; every other plane equals the original's.
std::string FailedReadOfThePage(const std::string& damagedPath, const std::string& soundPath, int page) {
  TIFFReader damaged;
  damaged.OpenFile(damagedPath);
  TIFFReader sound;
  sound.OpenFile(soundPath);
  const glm::ivec3 size = sound.GetSize();
  EXPECT_EQ(damaged.GetSize(), size);
  std::string reason;
  for (int z = 0; z < size.z; ++z) {
    BoxRecorder boxes;
    TestSupport::LogCapture log;
    // Clearing before each read ties the reason to this plane; otherwise one noted for an earlier
    // plane could pass for the damaged page's.
    ReaderRefusal::Clear();
    const Raster plane = damaged.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(size.x, size.y, 1), 0);
    const Raster expected = sound.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(size.x, size.y, 1), 0);
    EXPECT_TRUE(expected.Valid()) << z;
    if (z != page) {
      // The && keeps PackedRows from being called on an empty raster.
      EXPECT_TRUE(plane.Valid() && PackedRows(plane) == PackedRows(expected)) << z;
      continue;
    }
    EXPECT_FALSE(plane.Valid());
    // The reason is fetched after the sound file's read, so it has to outlast a successful read by
    // another reader. It is copied here because the next turn of the loop clears it.
    reason = ReaderRefusal::Reason();
  }
  return reason;
}

// One flipped byte in a deflate strip that still inflates to a full strip:
// libtiff stops inflating there and never tests the check value, so the
// plane would hold other voxels. Without a predictor, with one and with
// big-endian samples, the plane is a failed read whose reason names the file
// and the strip; the other planes equal the undamaged file's.
TEST_F(TIFFReaderTest, DamagedDeflateStripIsAFailedReadNamingTheFile) {
  ASSERT_EQ(Manifest()["deflate"].size(), 3u);
  for (const auto& entry : Manifest()["deflate"]) {
    SCOPED_TRACE(entry["file"].asString());
    const std::string path = Path(entry["file"].asString());
    const std::string reason = FailedReadOfThePage(path, Path(entry["sound"].asString()), entry["page"].asInt());
    EXPECT_NE(reason.find(path), std::string::npos) << reason;
    // asString also turns a JSON number into text, so the strip may be stored as a number in the
    // manifest.
    EXPECT_NE(reason.find("the deflate data of strip " + entry["strip"].asString() + " is damaged"), std::string::npos)
        << reason;
  }
}

// One damaged page of a stack (tifffile or PIL refuses each): a tag whose
// values run past the end of the file makes the file refused when opened;
// other damage makes that page a failed read whose reason names the file,
// the page and what is wrong, libtiff's own complaints included. The other
// pages equal the undamaged file's.
TEST_F(TIFFReaderTest, DamagedPageIsRefusedNamingTheFileAndThePage) {
  ASSERT_EQ(Manifest()["pages"].size(), 7u);
  for (const auto& entry : Manifest()["pages"]) {
    SCOPED_TRACE(entry["file"].asString());
    const std::string path = Path(entry["file"].asString());
    // Shared by both outcomes below: each listed word must occur in the exception's message or in
    // the noted reason, in any order.
    const auto expectWords = [&](const std::string& text) {
      for (const auto& word : entry["words"]) EXPECT_NE(text.find(word.asString()), std::string::npos) << text;
    };
    TestSupport::LogCapture log;
    // True means that the damage is found while opening and the file is refused as a whole.
    // Otherwise the file opens and the one page fails when it is read.
    if (entry["open"].asBool()) {
      TIFFReader damaged;
      try {
        damaged.OpenFile(path);
        ADD_FAILURE() << "opened";
      } catch (const TIFFReader::TIFFException<4>& error) {
        expectWords(error.GetMessage());
      }
      continue;
    }
    const std::string reason = FailedReadOfThePage(path, Path(entry["sound"].asString()), entry["page"].asInt());
    EXPECT_NE(reason.find(path + " cannot be read: "), std::string::npos) << reason;
    expectWords(reason);
  }
}

// The first page's photometric interpretation is checked when the file is
// opened: RGB on one sample is refused, a fourth sample not declared extra
// is read (below).
TEST_F(TIFFReaderTest, RGBWithOneSampleIsRefusedWhenOpened) {
  TIFFReader reader;
  try {
    reader.OpenFile(Path("rgb1sample.tif"));
    ADD_FAILURE() << "opened";
  } catch (const TIFFReader::TIFFException<4>& error) {
    EXPECT_EQ(error.GetMessage(), "PhotometricInterpretation (262) is RGB, but a pixel has 1 color sample(s)");
  }
}

// The check value is looked for at the end of the strip's bytes; a strip
// that has padding after its stream is sound all the same.
TEST_F(TIFFReaderTest, DeflateStripWithPaddingAfterItsStreamReads) {
  TIFFReader reader;
  reader.OpenFile(Path("damaged/deflate_padded.tif"));
  ASSERT_EQ(reader.GetSize(), glm::ivec3(64, 8, 1));
  const Raster plane = reader.ReadBlock(glm::ivec3(0), glm::ivec3(64, 8, 1), 0);
  ASSERT_TRUE(plane.Valid());
  // The file has a single plane, so the whole raw file is the expected result and no slice is
  // needed.
  EXPECT_TRUE(PackedRows(plane) == TestSupport::ReadFileBytes(Path("damaged/deflate_padded.raw")));
}

TEST_F(TIFFReaderTest, MissingFileRaisesCannotOpen) {
  // The three ways are a missing single file, a series whose first file is missing although the
  // second exists, and an empty list. The empty list raises the same exception as a missing file.
  for (int way = 0; way < 3; ++way) {
    SCOPED_TRACE(way);
    try {
      if (way == 0) OpenTIFF(Path("absent.tif"));
      if (way == 1) OpenTIFFs({Path("absent.tif"), Path("plane_00.tif")}, false);
      if (way == 2) OpenTIFFs({}, false);
      ADD_FAILURE() << "opened";
    } catch (const TIFFReader::TIFFException<0>& error) {
      EXPECT_EQ(error.GetMessage(), "TIFFReader error");
      EXPECT_STREQ(error.what(), "TIFFReader error");
    }
  }
}

TEST_F(TIFFReaderTest, FileRemovedAfterOpeningRaisesCannotOpenFromTheRead) {
  TestSupport::TempDir dir;
  const auto copy = dir / "copy.tif";
  TestSupport::WriteFileBytes(copy, TestSupport::ReadFileBytes(Path("plain16.tif")));
  DataProvider provider = OpenTIFF(copy.string());
  // Nothing may be read between opening and removing. Opening keeps no handle, but a read leaves
  // one in the reader's pool, and on Linux an open handle still reaches a removed file, so the
  // read below would succeed.
  std::filesystem::remove(copy);
  EXPECT_THROW(ReadPlane(provider, 0, 0), TIFFReader::TIFFException<0>);
}

TEST_F(TIFFReaderTest, BlockThatIsNotAWholePlaneGivesEmptyRasterAndReport) {
  DataProvider provider = OpenTIFF(Path("plain16.tif"));
  const glm::ivec3 size = provider.GetSize();
  const struct {
    glm::ivec3 position;
    glm::ivec3 size;
  } requests[] = {
      {{1, 0, 0}, {size.x - 1, size.y, 1}},
      {{0, 1, 0}, {size.x, size.y - 1, 1}},
      {{0, 0, 0}, {size.x, size.y, 2}},
      {{0, 0, 0}, {size.x - 1, size.y, 1}},
      {{0, 0, 0}, {size.x, size.y + 1, 1}},
  };
  // The first two requests start one pixel in and are one pixel smaller, so they stay inside the
  // image: they are refused for not being a whole plane, not for crossing an edge. The others are
  // too deep, too narrow and too tall.
  for (const auto& request : requests) {
    TestSupport::LogCapture log;
    EXPECT_FALSE(provider.ReadBlock(request.position, request.size, 0).Valid());
    EXPECT_TRUE(log.Has("Reading arbitrary block from tiff not supported")) << log.Text();
  }
}

TEST_F(TIFFReaderTest, InconsistentFileOfASeriesGivesEmptyPlane) {
  const std::vector<std::string> files = {Path("mixed_0.tif"), Path("mixed_1.tif"), Path("mixed_2.tif")};
  DataProvider provider = OpenTIFFs(files, false);
  // The depth counts the files of the list, the one that does not fit included; the mismatch comes
  // out when that file is read.
  EXPECT_EQ(provider.GetSize(), glm::ivec3(5, 6, 3));
  TestSupport::LogCapture log;
  // The fitting files are read first, so that the log can be shown to hold no complaint before the
  // bad file is touched.
  EXPECT_TRUE(ReadPlane(provider, 0, 0).Valid());
  EXPECT_TRUE(ReadPlane(provider, 2, 0).Valid());
  EXPECT_FALSE(log.Has("inconsistent"));
  EXPECT_FALSE(ReadPlane(provider, 1, 0).Valid());
  EXPECT_TRUE(log.Has("TIFF file " + files[1] + " is inconsistent")) << log.Text();
  // This is the text of a condition in the reader's code as it appears in the log, so renaming
  // either variable there breaks this line.
  EXPECT_TRUE(log.Has("r.first == m_tiff")) << log.Text();
  // The other files still read after the bad one.
  EXPECT_TRUE(ReadPlane(provider, 2, 0).Valid());
}

TEST_F(TIFFReaderTest, PageOfAnotherSizeInAStackGivesEmptyPlane) {
  DataProvider provider = OpenTIFF(Path("odd_page.tif"));
  EXPECT_EQ(provider.GetSize(), glm::ivec3(5, 6, 4));
  const std::string expected = TestSupport::ReadFileBytes(Path("odd_page.raw"));
  const std::size_t planeBytes = 5 * 6 * 2;
  // The raw file leaves out the odd page: three planes of 5 * 6 pixels at 2 bytes, 180 bytes for a
  // stack of four pages.
  ASSERT_EQ(expected.size(), 3 * planeBytes);
  int good = 0;
  for (int z = 0; z < 4; ++z) {
    TestSupport::LogCapture log;
    const Raster plane = ReadPlane(provider, z, 0);
    if (z == 2) {
      EXPECT_FALSE(plane.Valid());
      EXPECT_TRUE(log.Has("Error while reading tiff, wrong format: ")) << log.Text();
      EXPECT_TRUE(log.Has("does not match the first page")) << log.Text();
      continue;
    }
    ASSERT_TRUE(plane.Valid()) << z;
    // The counter advances on readable planes alone, because the raw file skips page 2: plane 3 is
    // compared with the bytes from 2 * 60 = 120. EXPECT_TRUE evaluates its condition once, so the
    // increment inside it is sound.
    EXPECT_TRUE(PackedRows(plane) == expected.substr(good++ * planeBytes, planeBytes)) << z;
  }
}

TEST_F(TIFFReaderTest, PlaneIndexWrapsAroundThePlaneFiles) {
  std::vector<std::string> files;
  for (int i = 0; i < 10; ++i) files.push_back(Path("plane_0" + std::to_string(i) + ".tif"));
  DataProvider provider = OpenTIFFs(files, false);
  ASSERT_EQ(provider.GetSize().z, 10);
  // With ten files, index 12 comes round to 12 - 10 = 2 and 19 to 9. This holds for a series with
  // one plane per file; a multi-page stack refuses such an index, as the next test shows.
  EXPECT_TRUE(PackedRows(ReadPlane(provider, 12, 0)) == PackedRows(ReadPlane(provider, 2, 0)));
  EXPECT_TRUE(PackedRows(ReadPlane(provider, 19, 0)) == PackedRows(ReadPlane(provider, 9, 0)));
}

TEST_F(TIFFReaderTest, PlanesAndFramesOutsideTheStackGiveEmptyRasters) {
  DataProvider provider = OpenTIFF(Path("plain16.tif"));
  const int depth = provider.GetSize().z;
  TestSupport::LogCapture log;
  // The first index past the end and the last before the start are tried for planes and then for
  // frames. Each must leave one report, four in total, and the last plane must still read, which
  // pins the limit exactly.
  EXPECT_FALSE(ReadPlane(provider, depth, 0).Valid());
  EXPECT_FALSE(ReadPlane(provider, -1, 0).Valid());
  EXPECT_FALSE(ReadPlane(provider, 0, 1).Valid());
  EXPECT_FALSE(ReadPlane(provider, 0, -1).Valid());
  EXPECT_EQ(log.Count("is outside the TIFF series"), 4u) << log.Text();
  EXPECT_TRUE(ReadPlane(provider, depth - 1, 0).Valid());
}

TEST_F(TIFFReaderTest, StripBeyondTheEndOfTheFileGivesEmptyPlane) {
  // A strip that lies outside the file does not stop the open; it shows when the plane that needs
  // it is read.
  DataProvider provider = OpenTIFF(Path("strip_beyond_end.tif"));
  TestSupport::LogCapture log;
  EXPECT_FALSE(ReadPlane(provider, 0, 0).Valid());
  EXPECT_TRUE(log.Has("E: Could not decode strip 0 of page 0 of ")) << log.Text();
}

TEST_F(TIFFReaderTest, BlackAndWhiteWithTwoSamplesWarnsAndReads) {
  // The capture starts before the open because the warning is expected before any plane has been
  // read.
  TestSupport::LogCapture log;
  DataProvider provider = OpenTIFF(Path("gray2samples.tif"));
  EXPECT_TRUE(log.Has("W: Image is black and white, but number of samples is not one: 2")) << log.Text();
  EXPECT_TRUE(ReadPlane(provider, 0, 0).Valid());
}

TEST_F(TIFFReaderTest, RGBWithAFourthSampleNotDeclaredExtraWarnsAndReads) {
  TestSupport::LogCapture log;
  DataProvider provider = OpenTIFF(Path("rgb4samples.tif"));
  // The text is matched letter for letter as the reader logs it.
  EXPECT_TRUE(log.Has("W: Wrong number of channels fro RGB: 4")) << log.Text();
  EXPECT_EQ(provider.GetChannelsCount(), ProjectIO::FourChannels);
}

TEST_F(TIFFReaderTest, IncludedChannelOutsideTheFileGivesEmptyPlane) {
  for (const char* file : {"rgb300dpi.tif", "hyperstack.tif"}) {
    SCOPED_TRACE(file);
    DataProvider provider = OpenTIFF(Path(file));
    // Channels count from 0, and setting the list is not where a bad one is reported: the capture
    // begins afterwards, so the report comes from the read. One bad entry empties the whole plane,
    // although channel 0 exists.
    provider.SetIncludedChannels({0, 3});
    TestSupport::LogCapture log;
    EXPECT_FALSE(ReadPlane(provider, 0, 0).Valid());
    EXPECT_TRUE(log.Has("Included channel 3 is not a channel of the file")) << log.Text();
  }
}

TEST_F(TIFFReaderTest, ChannelNamesFollowTheChannelCount) {
  DataProvider provider = OpenTIFF(Path("hyperstack.tif"));
  EXPECT_EQ(provider.GetChannelNames(), (std::vector<std::string>{"Channel 1", "Channel 2"}));
  provider.SetIncludedChannels({1});
  // Names are numbered by place in the selection, not by channel of the file: the file's second
  // channel, selected alone, is called "Channel 1". GetIncludedChannels still gives its index in
  // the file, 1.
  EXPECT_EQ(provider.GetChannelNames(), (std::vector<std::string>{"Channel 1"}));
  EXPECT_EQ(provider.GetIncludedChannels(), (std::vector<int>{1}));
}

TEST_F(TIFFReaderTest, OpenTIFFsWithOneMultiPageFileReadsItsPages) {
  // For a list of one file the flag changes nothing: its 200 pages are planes of one frame either
  // way.
  for (const bool stackPerFile : {false, true}) {
    DataProvider provider = OpenTIFFs({Path("pages200.tif")}, stackPerFile);
    EXPECT_EQ(provider.GetSize().z, 200);
    EXPECT_EQ(provider.GetFrameCount(), 1);
  }
  // One one-page file: a stack of one plane, one frame.
  DataProvider single = OpenTIFFs({Path("plane_00.tif")}, false);
  EXPECT_EQ(single.GetSize().z, 1);
  EXPECT_EQ(single.GetFrameCount(), 1);
  // The unnamed provider lives until the end of the full expression, which keeps its reader alive
  // for the read. The pixels must be the same through OpenTIFFs and OpenTIFF.
  EXPECT_TRUE(PackedRows(ReadPlane(single, 0, 0)) == PackedRows(ReadPlane(*OpenTIFF(Path("plane_00.tif")).GetReader(), 0, 0)));
}

TEST_F(TIFFReaderTest, ProviderCopiesShareOneReaderDestroyedOnce) {
  // A weak pointer watches the reader without owning it, so it cannot itself delay the destruction
  // being tested.
  std::weak_ptr<IReader> watch;
  {
    DataProvider provider = OpenTIFF(Path("rgb300dpi.tif"));
    watch = provider.GetReader();
    DataProvider copy = provider;
    EXPECT_EQ(copy.GetReader(), provider.GetReader());
    copy.SetIncludedChannels({1});
    // The selection made through the copy shows in the first provider, since both refer to one
    // reader. Code that needs its own channel selection has to open the file again.
    EXPECT_EQ(provider.GetChannelsCount(), ProjectIO::SingleChannel);
    EXPECT_FALSE(watch.expired());
  }
  // Expiry right after the scope shows that the two providers were the last owners and nothing
  // else still holds the reader.
  EXPECT_TRUE(watch.expired());
}

}  // namespace
