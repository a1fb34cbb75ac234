// The JPEG reader against Pillow (and, for cjpeg's files, djpeg): fixtures
// written at test time by scripts/jpeg_fixtures.py, every plane compared
// byte for byte with Pillow's decoding (for CMYK, with libjpeg's raw
// samples, which the script derives from Pillow's; see there why).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/voxels/readers/planes/jpegreader.h"
#include "foundation/voxels/readers/readeropening.h"
#include "packedrows.h"
#include "platform/messagebox.h"
#include "scriptfixturefolder.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

// Opens fixture files through OpenJPEGs and checks what the reader returns and what it logs. One
// ScriptFixtureFolder, held by a static pointer, serves the whole suite: it is made before the
// first test and deleted after the last, and the manifest it carries supplies the expected sizes,
// channel counts and raw files. Tests turn names into paths with Path, open a list of them as a
// series and fetch single planes with ReadPlane. Where the plane read is under test, the
// LogCapture is made after opening, so that the lines checked belong to the read.
class JPEGReaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_folder = new ScriptFixtureFolder("jpeg_fixtures.py"); }
  static void TearDownTestSuite() {
    delete s_folder;
    // Cleared so that no stale pointer outlives the folder; SetUpTestSuite assigns a new one if
    // the suite is run again in the same process.
    s_folder = nullptr;
  }
  // A fatal failure in SetUp keeps the test body from running, so the tests use Path and Manifest
  // without checking the folder themselves.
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

ScriptFixtureFolder* JPEGReaderTest::s_folder = nullptr;

// What djpeg (libjpeg-turbo's own tool) says first of the file, without its
// program name and line feed.
std::string DjpegMessage(const std::string& path) {
  std::string output;
  // The order of the redirections matters: standard error first goes where standard output points,
  // then standard output alone goes to /dev/null. Reversed, both would be discarded and no message
  // would be left.
  TestSupport::RunCommand("djpeg " + TestSupport::ShellQuote(path) + " 2>&1 >/dev/null", &output);
  const std::string prefix = "djpeg: ";
  if (output.compare(0, prefix.size(), prefix) == 0) output.erase(0, prefix.size());
  // Without a line feed, find gives npos and substr keeps the whole text; empty output stays
  // empty, which callers check for separately.
  output = output.substr(0, output.find('\n'));
  return output;
}

// Asks for the full width and height with depth 1, the one block shape these readers accept. z is
// passed on unchecked, since the wrapping test needs values outside the series.
Raster ReadPlane(IReader& reader, int z) {
  const glm::ivec3 size = reader.GetSize();
  return reader.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(size.x, size.y, 1), 0);
}

TEST_F(JPEGReaderTest, EveryPlaneEqualsPillowsDecoding) {
  // A manifest with no cases would let the loop below pass without testing anything.
  ASSERT_GE(Manifest()["cases"].size(), 11u);
  for (const auto& entry : Manifest()["cases"]) {
    SCOPED_TRACE(entry["name"].asString());
    DataProvider provider = OpenJPEGs({Path(entry["file"].asString())});
    const glm::ivec3 size(entry["size"][0].asInt(), entry["size"][1].asInt(), 1);
    EXPECT_EQ(provider.GetSize(), size);
    EXPECT_EQ(provider.GetFrameCount(), 1);
    EXPECT_FALSE(provider.HasSupportOfArbitraryReads());
    EXPECT_EQ(provider.GetDataType(), ProjectIO::UINT8);
    EXPECT_EQ(static_cast<int>(provider.GetChannelsCount()), entry["channels"].asInt());
    const Raster plane = ReadPlane(provider, 0);
    ASSERT_TRUE(plane.Valid());
    EXPECT_EQ(plane.GetSize(), size);
    EXPECT_EQ(plane.GetDataType(),
              ProjectIO::DataTypeAndChannelToRasterType(ProjectIO::UINT8, provider.GetChannelsCount()));
    // Compared inside EXPECT_TRUE, so a mismatch does not print two whole binary planes.
    EXPECT_TRUE(PackedRows(plane) == TestSupport::ReadFileBytes(Path(entry["expected"].asString())));
  }
}

TEST_F(JPEGReaderTest, ChannelCountsFollowTheColourSpace) {
  // The four CMYK components arrive in a four-channel RGBA8 raster, so here the type tells the
  // channel count and not the meaning of the channels.
  const struct {
    const char* file;
    Raster::DataType type;
  } cases[] = {
      {"cjpeg_grey.jpg", Raster::R8},  {"pil_grey.jpg", Raster::R8},     {"cjpeg_ycbcr.jpg", Raster::RGB8},
      {"cjpeg_rgb.jpg", Raster::RGB8}, {"pil_rgb.jpg", Raster::RGB8},    {"pil_cmyk.jpg", Raster::RGBA8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    DataProvider provider = OpenJPEGs({Path(c.file)});
    EXPECT_EQ(ReadPlane(provider, 0).GetDataType(), c.type);
  }
}

TEST_F(JPEGReaderTest, SeriesPlanesFollowTheListAndWrap) {
  DataProvider provider = OpenJPEGs(Series());
  ASSERT_EQ(provider.GetSize(), glm::ivec3(16, 12, 3));
  EXPECT_EQ(provider.GetFrameCount(), 1);
  // Pairs of requested z and expected file. With three files, 5 gives 5 - 3 = 2 and 7 gives 7 - 6
  // = 1. For -1 the last file is expected, where C++'s plain -1 % 3 would give -1.
  const int cases[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {5, 2}, {7, 1}, {-1, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0]);
    const Raster plane = ReadPlane(provider, c[0]);
    ASSERT_TRUE(plane.Valid());
    EXPECT_TRUE(PackedRows(plane) ==
                TestSupport::ReadFileBytes(Path("series_" + std::to_string(c[1]) + ".raw")));
  }
}

TEST_F(JPEGReaderTest, LaterFileThatDiffersFromTheFirstGivesEmptyPlaneAndLogLine) {
  struct Case {
    const char* first;
    const char* later;
    const char* difference;
  };
  const Case cases[] = {
      {"series_0.jpg", "wider.jpg", "width 24 instead of 16"},
      {"series_0.jpg", "taller.jpg", "height 13 instead of 12"},
      {"series_0.jpg", "grey.jpg", "component count 1 instead of 3"},
      {"series_0.jpg", "cmyk.jpg", "component count 4 instead of 3"},
      {"wider.jpg", "series_0.jpg", "width 16 instead of 24"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.later);
    // The first file is listed again behind the differing one, so that reading plane 2 shows that
    // a refused plane does not spoil the reads after it.
    DataProvider provider = OpenJPEGs({Path(c.first), Path(c.later), Path(c.first)});
    TestSupport::LogCapture log;
    EXPECT_FALSE(ReadPlane(provider, 1).Valid());
    EXPECT_TRUE(log.Has("E: JPEG file " + Path(c.later) + " does not match the first file of the series: " +
                        c.difference))
        << log.Text();
    // The expected source location is a fixed text with backslashes; it is not the path under
    // which the reader's header is included above.
    EXPECT_TRUE(log.Has("File:foundation\\voxels\\jpegreader")) << log.Text();
    EXPECT_TRUE(ReadPlane(provider, 2).Valid());
  }
}

// A first file that differs from most of the series (its frame header's
// height damaged, say) makes every healthy file after it disagree with it:
// the line names the first file then. Files of a third kind, or that cannot
// be read, count for neither side, and a tie keeps the blame on the later
// file.
TEST_F(JPEGReaderTest, FirstFileThatDiffersFromMostOfTheSeriesIsTheOneNamed) {
  struct Case {
    std::vector<const char*> files;
    bool firstIsNamed;
    const char* difference;
  };
  // The vote is between files like the first and files like the one being read. In the second case
  // grey.jpg stands alone against series_0 and series_1, with absent.jpg and cmyk.jpg left out: 1
  // to 2, so the first is named. Two taller files against two of the series tie, and the later
  // file is named; a third series file makes it 2 to 3 and turns the blame round. The difference
  // text swaps its two numbers with the blame.
  const Case cases[] = {
      {{"taller.jpg", "series_0.jpg", "series_1.jpg", "series_2.jpg"}, true, "height 13 instead of 12"},
      {{"grey.jpg", "series_0.jpg", "absent.jpg", "cmyk.jpg", "series_1.jpg"}, true, "component count 1 instead of 3"},
      {{"taller.jpg", "series_0.jpg"}, false, "height 12 instead of 13"},
      {{"taller.jpg", "taller.jpg", "series_0.jpg", "series_1.jpg"}, false, "height 12 instead of 13"},
      {{"taller.jpg", "taller.jpg", "series_0.jpg", "series_1.jpg", "series_2.jpg"}, true, "height 13 instead of 12"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> paths;
    for (const char* name : c.files) paths.push_back(Path(name));
    SCOPED_TRACE(::testing::PrintToString(paths));
    DataProvider provider = OpenJPEGs(paths);
    // The last entry of each list differs from the first, so reading it always triggers the
    // mismatch line.
    const std::size_t later = c.files.size() - 1;
    TestSupport::LogCapture log;
    EXPECT_FALSE(ReadPlane(provider, static_cast<int>(later)).Valid());
    const std::string line = c.firstIsNamed ? "E: JPEG file " + paths[0] +
                                                  ", the first of the series, does not match most of its other files: "
                                            : "E: JPEG file " + paths[later] + " does not match the first file of the series: ";
    EXPECT_TRUE(log.Has(line + c.difference)) << log.Text();
  }
}

TEST_F(JPEGReaderTest, MissingOrBrokenLaterFileGivesEmptyPlaneAndLogLine) {
  // The reasons are std::string because two of them are put together at run time from djpeg's
  // output.
  const struct {
    const char* file;
    std::string reason;
  } cases[] = {
      {"absent.jpg", " cannot be opened"},
      // libjpeg's reason on the same line, as djpeg gives it.
      {"empty.jpg", " could not be decoded: " + DjpegMessage(Path("empty.jpg"))},
      {"garbage.jpg", " could not be decoded: " + DjpegMessage(Path("garbage.jpg"))},
      {"lying_size.jpg", " claims more pixels than the file can hold"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    DataProvider provider = OpenJPEGs({Path("series_0.jpg"), Path(c.file)});
    TestSupport::LogCapture log;
    ::testing::internal::CaptureStderr();
    // A non-fatal check on purpose of order: returning here would leave the capture of standard
    // error running, and googletest allows one such capture at a time.
    EXPECT_FALSE(ReadPlane(provider, 1).Valid());
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(log.Has("E: JPEG file " + Path(c.file) + c.reason + "\n")) << log.Text();
    EXPECT_EQ(log.Count("E: "), 1u) << log.Text();
    // Nothing of libjpeg's own on standard error beside the log line.
    EXPECT_EQ(printed, "");
    EXPECT_TRUE(ReadPlane(provider, 0).Valid());
  }
  // Had djpeg said nothing, the expected lines above would hold no reason at all; these two checks
  // rule that out.
  EXPECT_NE(DjpegMessage(Path("empty.jpg")), "");
  EXPECT_NE(DjpegMessage(Path("garbage.jpg")), "");
}

TEST_F(JPEGReaderTest, FileCutShortIsRefusedWithTheDecodersWarning) {
  // libjpeg completes a cut file with made-up data and only warns: that
  // plane is not what the file holds, so it is refused with the reason.
  DataProvider provider = OpenJPEGs({Path("series_0.jpg"), Path("header_only.jpg")});
  TestSupport::LogCapture log;
  EXPECT_FALSE(ReadPlane(provider, 1).Valid());
  // libjpeg's first warning, as djpeg gives it, not what it traced after.
  const std::string warning = DjpegMessage(Path("header_only.jpg"));
  EXPECT_NE(warning, "");
  EXPECT_TRUE(log.Has("E: JPEG file " + Path("header_only.jpg") + " is damaged: " + warning + "\n")) << log.Text();
  // Emptied so that the last check sees the lines of the next read alone: a warning kept from the
  // damaged file must not be blamed on the intact one.
  log.Clear();
  EXPECT_TRUE(ReadPlane(provider, 0).Valid());
  EXPECT_FALSE(log.Has("damaged")) << log.Text();
}

TEST_F(JPEGReaderTest, UnreadableFirstFileOrEmptyListLeavesAnEmptyReader) {
  // The first list has a readable second file, which shows that the reader does not fall back on
  // it when the first cannot be read.
  const std::vector<std::vector<std::string>> lists = {
      {Path("absent.jpg"), Path("series_0.jpg")}, {Path("garbage.jpg")}, {Path("lying_size.jpg")}, {}};
  for (const auto& files : lists) {
    SCOPED_TRACE(files.size());
    // Made before opening, unlike in the tests of later files, because here the error is logged
    // while the reader is being opened.
    TestSupport::LogCapture log;
    DataProvider provider = OpenJPEGs(files);
    EXPECT_TRUE(log.Has("E: ")) << log.Text();
    // Width and height are 0, but the depth still counts the listed files: (0, 0, 2) for the first
    // list and (0, 0, 0) for the empty one.
    EXPECT_EQ(provider.GetSize(), glm::ivec3(0, 0, static_cast<int>(files.size())));
    EXPECT_EQ(static_cast<int>(provider.GetChannelsCount()), 0);
    EXPECT_FALSE(ReadPlane(provider, 0).Valid());
  }
}

TEST_F(JPEGReaderTest, BlockThatIsNotAWholePlaneGivesEmptyRasterAndAssertionReport) {
  DataProvider provider = OpenJPEGs(Series());
  // The series is 16 x 12 x 3. The first two requests start at 1 but stay inside the plane, the
  // third spans two planes, the fourth is one column short and the last one row too tall.
  const struct {
    glm::ivec3 position;
    glm::ivec3 size;
  } requests[] = {
      {{1, 0, 0}, {15, 12, 1}}, {{0, 1, 0}, {16, 11, 1}}, {{0, 0, 0}, {16, 12, 2}},
      {{0, 0, 0}, {15, 12, 1}}, {{0, 0, 0}, {16, 13, 1}},
  };
  for (const auto& request : requests) {
    int boxes = 0;
    // "Continue", the last button: the site stays armed for the next request.
    const auto saved = Platform::SetMessageBoxHandler([&boxes](const Platform::MessageBoxRequest& box) {
      ++boxes;
      return box.buttons.back().id;
    });
    TestSupport::LogCapture log;
    EXPECT_FALSE(provider.ReadBlock(request.position, request.size, 0).Valid());
    // The handler refers to the local counter, so the saved one must be back before this iteration
    // ends.
    Platform::SetMessageBoxHandler(saved);
    EXPECT_EQ(boxes, 1);
    // The text of the failed assertion's condition, logged beside its message.
    EXPECT_TRUE(log.Has("false")) << log.Text();
    EXPECT_TRUE(log.Has("Reading arbitrary block from a sequence of jpegs is not supported")) << log.Text();
  }
}

}  // namespace
