// The PNG reader against Pillow and ImageMagick: fixtures written at test
// time by scripts/png_fixtures.py, every plane compared byte for byte with
// an independent decoding.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/voxels/readers/planes/pngreader.h"
#include "foundation/voxels/readers/readeropening.h"
#include "packedrows.h"
#include "platform/messagebox.h"
#include "scriptfixturefolder.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

// Opens fixture files through OpenPNGs and checks planes, sizes, sample types and log lines. A
// single ScriptFixtureFolder, reached through a static pointer, is shared by all tests of the
// suite, and its manifest lists the cases, the series and the damaged files. Planes fetched with
// ReadPlane are flattened by PackedRows and compared with raw files, while two tests look at
// single samples to pin down byte order and the unpacking of bits. Refusals are checked through
// the empty raster together with the captured log, and BoxRecorder answers the assertion's message
// box so that the test can go on.
class PNGReaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_folder = new ScriptFixtureFolder("png_fixtures.py"); }
  static void TearDownTestSuite() {
    delete s_folder;
    s_folder = nullptr;
  }
  // If the script's fixtures are not ready, the fatal failure stops each test before its body uses
  // the folder.
  void SetUp() override { ASSERT_TRUE(s_folder->Ready()); }

  static std::string Path(const std::string& name) { return s_folder->Path(name); }
  static const Json::Value& Manifest() { return s_folder->Manifest(); }
  static std::vector<std::string> Series() {
    std::vector<std::string> files;
    for (const auto& name : Manifest()["series"]) files.push_back(Path(name.asString()));
    return files;
  }

  static ScriptFixtureFolder* s_folder;
};

ScriptFixtureFolder* PNGReaderTest::s_folder = nullptr;

// The block must be exactly one whole plane, so its width and height come from the reader. For a
// reader whose first file failed this makes a request of 0 x 0 x 1.
Raster ReadPlane(IReader& reader, int z) {
  const glm::ivec3 size = reader.GetSize();
  return reader.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(size.x, size.y, 1), 0);
}

// Records the message boxes shown while it lives and answers "Continue" (the
// last button), which leaves the assertion site armed.
class BoxRecorder {
 public:
  BoxRecorder() {
    // The handler holds this object's address, so a recorder must stay where it was made until its
    // destructor has put the earlier handler back.
    m_saved = Platform::SetMessageBoxHandler([this](const Platform::MessageBoxRequest& request) {
      m_boxes.push_back(request);
      // Calling back() on an empty list is undefined, hence the fallback answer for a box without
      // buttons.
      return request.buttons.empty() ? Platform::k_answerOk : request.buttons.back().id;
    });
  }
  // Recorders that overlap must end in the reverse order of their making, or an outdated handler
  // would be put back.
  ~BoxRecorder() { Platform::SetMessageBoxHandler(m_saved); }
  const std::vector<Platform::MessageBoxRequest>& Boxes() const { return m_boxes; }

 private:
  Platform::MessageBoxHandler m_saved;
  std::vector<Platform::MessageBoxRequest> m_boxes;
};

TEST_F(PNGReaderTest, EveryPlaneEqualsTheIndependentDecoding) {
  ASSERT_GT(Manifest()["cases"].size(), 20u);
  for (const auto& entry : Manifest()["cases"]) {
    SCOPED_TRACE(entry["name"].asString());
    DataProvider provider = OpenPNGs({Path(entry["file"].asString())});
    const glm::ivec3 size(entry["size"][0].asInt(), entry["size"][1].asInt(), 1);
    EXPECT_EQ(provider.GetSize(), size);
    EXPECT_EQ(provider.GetFrameCount(), 1);
    EXPECT_FALSE(provider.HasSupportOfArbitraryReads());
    // The manifest stores the number behind the enum value, so the script and ProjectIO's data
    // types must keep the same numbering.
    EXPECT_EQ(static_cast<int>(provider.GetDataType()), entry["dataType"].asInt());
    EXPECT_EQ(static_cast<int>(provider.GetChannelsCount()), entry["channels"].asInt());
    const Raster plane = ReadPlane(provider, 0);
    ASSERT_TRUE(plane.Valid());
    EXPECT_EQ(plane.GetSize(), size);
    EXPECT_EQ(plane.GetDataType(),
              ProjectIO::DataTypeAndChannelToRasterType(provider.GetDataType(), provider.GetChannelsCount()));
    // Compared as hex, which keeps a mismatch readable in the test output.
    EXPECT_EQ(TestSupport::BytesToHex(PackedRows(plane)),
              TestSupport::BytesToHex(TestSupport::ReadFileBytes(Path(entry["expected"].asString()))));
  }
}

TEST_F(PNGReaderTest, SixteenBitSampleStoredAs12_34ReadsAs0x1234) {
  DataProvider provider = OpenPNGs({Path("grey16_1234.png")});
  const Raster plane = ReadPlane(provider, 0);
  ASSERT_TRUE(plane.Valid());
  ASSERT_EQ(plane.GetDataType(), Raster::R16);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      std::uint16_t sample = 0;
      // PNG stores 16-bit samples high byte first, so on a little-endian machine bytes left in
      // file order would read as 0x3412. Sample x starts at byte 2 * x, and memcpy reads it
      // without relying on alignment.
      std::memcpy(&sample, plane.GetScanLinePtr(y, 0) + 2 * x, 2);
      EXPECT_EQ(sample, 0x1234) << x << "," << y;
    }
  }
}

TEST_F(PNGReaderTest, OneBitGreyOfWidthTenGivesTenBytesOf0Or255PerRow) {
  DataProvider provider = OpenPNGs({Path("pil_grey1.png")});
  const Raster plane = ReadPlane(provider, 0);
  ASSERT_TRUE(plane.Valid());
  // Ten bytes mean one per pixel and no padding, which is also what the index y * 10 + x into the
  // expected file relies on.
  ASSERT_EQ(plane.GetScanLineSize(), 10u);
  const std::string expected = TestSupport::ReadFileBytes(Path("pil_grey1.raw"));
  int ones = 0;
  for (int y = 0; y < 5; ++y) {
    const std::uint8_t* row = plane.GetScanLinePtr(y, 0);
    for (int x = 0; x < 10; ++x) {
      EXPECT_TRUE(row[x] == 0 || row[x] == 255) << x << "," << y;
      // The comparison adds 1 for each white pixel.
      ones += row[x] == 255;
    }
    // The two pixels in the row's second byte.
    EXPECT_EQ(row[8], static_cast<std::uint8_t>(expected[y * 10 + 8]));
    // The expected bytes are char, which may be signed: 255 would then read as -1 and differ from
    // the row's 255 without the cast.
    EXPECT_EQ(row[9], static_cast<std::uint8_t>(expected[y * 10 + 9]));
  }
  // Of the 5 x 10 = 50 pixels some must be white and some black; otherwise a plane of one value
  // could pass the range check above.
  EXPECT_GT(ones, 0);
  EXPECT_LT(ones, 50);
}

TEST_F(PNGReaderTest, SeriesPlanesFollowTheListAndWrap) {
  DataProvider provider = OpenPNGs(Series());
  ASSERT_EQ(provider.GetSize(), glm::ivec3(10, 8, 3));
  EXPECT_EQ(provider.GetFrameCount(), 1);
  // z, file expected
  const int cases[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {5, 2}, {7, 1}, {-1, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0]);
    const Raster plane = ReadPlane(provider, c[0]);
    ASSERT_TRUE(plane.Valid());
    EXPECT_TRUE(PackedRows(plane) ==
                TestSupport::ReadFileBytes(Path("series_" + std::to_string(c[1]) + ".raw")));
  }
}

TEST_F(PNGReaderTest, LaterFileThatDiffersFromTheFirstGivesEmptyPlaneAndLogLine) {
  struct Case {
    const char* first;
    const char* later;
    const char* difference;
  };
  // What is compared comes from the file's header and not from the decoded raster. In PNG, colour
  // type 0 is greyscale and 2 is truecolour, and a palette file of 4 bits is refused behind one of
  // 8 bits.
  const Case cases[] = {
      {"series_0.png", "wider.png", "width 12 instead of 10"},
      {"series_0.png", "taller.png", "height 9 instead of 8"},
      {"series_0.png", "deeper.png", "bit depth 16 instead of 8"},
      {"series_0.png", "coloured.png", "colour type 2 instead of 0"},
      // A smaller later file is refused as well: it would leave stale rows.
      {"wider.png", "series_0.png", "width 10 instead of 12"},
      {"pil_palette8.png", "pil_palette4.png", "bit depth 4 instead of 8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.later);
    // Plane 2 is the first file once more; it must still decode after plane 1 has been refused.
    DataProvider provider = OpenPNGs({Path(c.first), Path(c.later), Path(c.first)});
    TestSupport::LogCapture log;
    EXPECT_FALSE(ReadPlane(provider, 1).Valid());
    EXPECT_TRUE(log.Has("E: PNG file " + Path(c.later) + " does not match the first file of the series: " +
                        c.difference))
        << log.Text();
    EXPECT_TRUE(log.Has("File:foundation\\voxels\\pngreader")) << log.Text();
    EXPECT_TRUE(ReadPlane(provider, 2).Valid());
  }
}

// A first file that differs from most of the series (its height damaged,
// say) makes every healthy file after it disagree with it: the line names
// the first file then. Files of a third kind, or that cannot be read, count
// for neither side, and a tie keeps the blame on the later file.
TEST_F(PNGReaderTest, FirstFileThatDiffersFromMostOfTheSeriesIsTheOneNamed) {
  struct Case {
    std::vector<const char*> files;
    bool firstIsNamed;
  };
  // Every list entry has a vote, even when the same path is repeated. In the second case
  // series_0.png has two votes against one for taller.png, while wider.png and absent.png have
  // none, so the first file is named. The fourth case ties at 2 to 2 in mixed order and names the
  // later file; the fifth is 3 to 2 and names the first.
  const Case cases[] = {
      {{"taller.png", "series_0.png", "series_0.png", "series_0.png"}, true},
      {{"taller.png", "series_0.png", "wider.png", "absent.png", "series_0.png"}, true},
      {{"taller.png", "series_0.png"}, false},
      {{"taller.png", "series_0.png", "taller.png", "series_0.png"}, false},
      {{"taller.png", "taller.png", "series_0.png", "series_0.png", "series_0.png"}, true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> paths;
    for (const char* name : c.files) paths.push_back(Path(name));
    SCOPED_TRACE(::testing::PrintToString(paths));
    DataProvider provider = OpenPNGs(paths);
    // The last file is a series_0.png in each case, of height 8 against the first file's 9.
    const std::size_t later = c.files.size() - 1;
    TestSupport::LogCapture log;
    EXPECT_FALSE(ReadPlane(provider, static_cast<int>(later)).Valid());
    if (c.firstIsNamed) {
      EXPECT_TRUE(log.Has("E: PNG file " + paths[0] +
                          ", the first of the series, does not match most of its other files: height 9 instead of 8"))
          << log.Text();
    } else {
      EXPECT_TRUE(log.Has("E: PNG file " + paths[later] +
                          " does not match the first file of the series: height 8 instead of 9"))
          << log.Text();
    }
  }
}

TEST_F(PNGReaderTest, MissingOrDamagedLaterFileGivesEmptyPlaneAndLogLine) {
  // The missing file is added by hand, because the manifest's list names files that do exist but
  // are damaged.
  std::vector<std::string> names = {"absent.png"};
  for (const auto& name : Manifest()["damaged"]) names.push_back(name.asString());
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    DataProvider provider = OpenPNGs({Path("series_0.png"), Path(name)});
    TestSupport::LogCapture log;
    EXPECT_FALSE(ReadPlane(provider, 1).Valid());
    // Two names have a reason of their own; any other file the script adds to its damaged list
    // must fail in decoding.
    const std::string reason = name == "absent.png"       ? " cannot be opened"
                               : name == "lying_size.png" ? " claims more pixels than the file can hold"
                                                          : " could not be decoded";
    // The reason is not followed by a line feed here, so further text from the decoder may stand
    // behind it.
    EXPECT_TRUE(log.Has("E: PNG file " + Path(name) + reason)) << log.Text();
    EXPECT_TRUE(ReadPlane(provider, 0).Valid());
  }
}

TEST_F(PNGReaderTest, UnreadableFirstFileOrEmptyListLeavesAnEmptyReader) {
  const std::vector<std::vector<std::string>> lists = {
      {Path("absent.png"), Path("series_0.png")}, {Path("garbage.png")}, {Path("lying_size.png")}, {}};
  for (const auto& files : lists) {
    SCOPED_TRACE(files.size());
    // Capture starts before opening, since that is when the unreadable first file is reported.
    TestSupport::LogCapture log;
    DataProvider provider = OpenPNGs(files);
    EXPECT_TRUE(log.Has("E: ")) << log.Text();
    // The depth is the length of the list even when nothing could be read, so code that tests for
    // an empty reader has to look at width, height or the channel count.
    EXPECT_EQ(provider.GetSize(), glm::ivec3(0, 0, static_cast<int>(files.size())));
    EXPECT_EQ(static_cast<int>(provider.GetChannelsCount()), 0);
    EXPECT_FALSE(ReadPlane(provider, 0).Valid());
  }
}

TEST_F(PNGReaderTest, BlockThatIsNotAWholePlaneGivesEmptyRasterAndAssertionReport) {
  DataProvider provider = OpenPNGs(Series());
  // Against planes of 10 x 8 the requests are, in turn, shifted by a column, shifted by a row, two
  // planes deep, a column too narrow and a row too tall.
  const struct {
    glm::ivec3 position;
    glm::ivec3 size;
  } requests[] = {
      {{1, 0, 0}, {9, 8, 1}}, {{0, 1, 0}, {10, 7, 1}}, {{0, 0, 0}, {10, 8, 2}},
      {{0, 0, 0}, {9, 8, 1}}, {{0, 0, 0}, {10, 9, 1}},
  };
  for (const auto& request : requests) {
    // A new recorder for each request, so the expected count is 1 every time and the earlier
    // handler returns in between.
    BoxRecorder boxes;
    TestSupport::LogCapture log;
    EXPECT_FALSE(provider.ReadBlock(request.position, request.size, 0).Valid());
    EXPECT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_TRUE(log.Has("false")) << log.Text();
    EXPECT_TRUE(log.Has("Reading arbitrary block from a sequence of pngs is not supported")) << log.Text();
  }
}

}  // namespace
