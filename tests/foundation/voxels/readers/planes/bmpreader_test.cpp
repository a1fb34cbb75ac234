// The BMP reader against Pillow: fixtures written by Pillow, ImageMagick and
// a small writer of header forms at test time, every plane compared with
// the mean of red, green and blue of Pillow's decoding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/voxels/readers/planes/bmpimage.h"
#include "foundation/voxels/readers/planes/bmpreader.h"
#include "foundation/voxels/readers/readeropening.h"
#include "packedrows.h"
#include "platform/messagebox.h"
#include "scriptfixturefolder.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

// Checks BMP decoding from the outside: a test names a fixture file, opens it through BMPReader,
// OpenBMPs or BMPImage, and compares the result with figures from the manifest or with the bytes
// of a .grey file. One ScriptFixtureFolder, held in a static pointer, serves the whole suite, so
// the tests share its files and must leave them unchanged. The pointer is valid only between suite
// set-up and tear-down. Whole-plane reads go through ReadPlane, which sizes its request from the
// reader, so a file must be opened before a plane is asked for.
class BMPReaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_folder = new ScriptFixtureFolder("bmp_fixtures.py"); }
  static void TearDownTestSuite() {
    delete s_folder;
    s_folder = nullptr;
  }
  // A fatal failure here makes GoogleTest skip the test body, so no test looks up paths or
  // manifest entries in a folder that is not ready.
  void SetUp() override { ASSERT_TRUE(s_folder->Ready()); }

  static std::string Path(const std::string& name) { return s_folder->Path(name); }
  static const Json::Value& Manifest() { return s_folder->Manifest(); }
  static std::string Grey(const std::string& name) { return TestSupport::ReadFileBytes(Path(name)); }

  static ScriptFixtureFolder* s_folder;
};

ScriptFixtureFolder* BMPReaderTest::s_folder = nullptr;

// Asks for the full width and height the reader reports, because this reader refuses boxes that
// are not one whole plane. The index z is passed on unchecked, which lets tests ask for planes
// beyond either end. After a failed open the size is 0 and the box becomes 0 x 0 x 1.
Raster ReadPlane(IReader& reader, int z) {
  const glm::ivec3 size = reader.GetSize();
  return reader.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(size.x, size.y, 1), 0);
}

TEST_F(BMPReaderTest, EveryFileReadsAsTheMeanOfPillowsRedGreenBlue) {
  // Without this floor an empty manifest would let the loop pass with nothing compared.
  ASSERT_GE(Manifest()["cases"].size(), 20u);
  for (const auto& entry : Manifest()["cases"]) {
    const std::string name = entry["name"].asString();
    SCOPED_TRACE(name);
    DataProvider provider = OpenBMPs({Path(name)});
    EXPECT_EQ(provider.GetSize(), glm::ivec3(entry["width"].asInt(), entry["height"].asInt(), 1));
    EXPECT_EQ(provider.GetChannelsCount(), 1);
    EXPECT_EQ(provider.GetDataType(), ProjectIO::UINT8);
    EXPECT_EQ(provider.GetFrameCount(), 1);
    EXPECT_FALSE(provider.HasSupportOfArbitraryReads());
    const Raster plane = ReadPlane(provider, 0);
    ASSERT_TRUE(plane.Valid());
    EXPECT_EQ(plane.GetDataType(), Raster::R8);
    EXPECT_EQ(PackedRows(plane), Grey(entry["grey"].asString()));
  }
}

TEST_F(BMPReaderTest, PixelsPerMetreGiveTheVoxelSizeAndUnit) {
  ASSERT_GE(Manifest()["resolutions"].size(), 8u);
  for (const auto& entry : Manifest()["resolutions"]) {
    SCOPED_TRACE(entry["name"].asString());
    BMPReader reader;
    reader.OpenFiles({Path(entry["name"].asString())});
    const glm::vec3 voxel = reader.GetVoxelDimensions();
    for (int axis = 0; axis < 3; ++axis) {
      const double expected = entry["voxel"][axis].asDouble();
      // The tolerance is relative, so it suits both small and large voxels: an expected 264.55 may
      // be off by about 0.00026.
      EXPECT_NEAR(voxel[axis], expected, expected * 1e-6) << "axis " << axis;
    }
    const std::string unit = entry["unit"].asString();
    // The manifest spells the unit out, while the reader gives two bytes, 0xB5 and 'm'. That is
    // the Latin-1 micro sign, not its UTF-8 form, so comparing with a UTF-8 literal would fail.
    EXPECT_EQ(reader.GetVoxelUnit(), unit == "micrometre" ? std::string("\xB5m") : unit);
  }
  // The two figures the format is known by.
  BMPReader dpi96;
  dpi96.OpenFiles({Path("res3780.bmp")});
  // 3780 pixels per metre is 1000000 / 3780 = 264.55 micrometres per pixel.
  EXPECT_NEAR(dpi96.GetVoxelDimensions().x, 264.55f, 0.01f);
  EXPECT_EQ(dpi96.GetVoxelUnit(), "\xB5m");
  BMPReader coarse;
  coarse.OpenFiles({Path("res500.bmp")});
  // 500 pixels per metre is 1000 / 500 = 2 mm per pixel. Only x and y follow the resolution; z
  // stays 1.
  EXPECT_EQ(coarse.GetVoxelDimensions(), glm::vec3(2.0f, 2.0f, 1.0f));
  EXPECT_EQ(coarse.GetVoxelUnit(), "mm");
}

TEST_F(BMPReaderTest, GreyIsTheTruncatedMeanOfRedGreenBlue) {
  DataProvider provider = OpenBMPs({Path(Manifest()["edge"].asString())});
  const Raster plane = ReadPlane(provider, 0);
  ASSERT_TRUE(plane.Valid());
  const std::uint8_t* row = plane.GetScanLinePtr(0, 0);
  // 255 / 3 = 85 exactly, whereas (1 + 1 + 0) / 3 = 0.67 below tells truncation from rounding,
  // which would give 1.
  EXPECT_EQ(row[0], 85);   // pure red
  EXPECT_EQ(row[1], 255);  // white
  EXPECT_EQ(row[2], 0);    // (1, 1, 0)
}

TEST_F(BMPReaderTest, ChannelCountIsMinusOneBeforeOpeningAndZeroAfterAFailedOpen) {
  BMPReader fresh;
  EXPECT_EQ(fresh.GetChannelsCount(), -1);
  EXPECT_EQ(fresh.GetVoxelDimensions(), glm::vec3(0.0f));
  EXPECT_EQ(fresh.GetVoxelUnit(), "");

  std::vector<std::string> refused;
  for (const auto& name : Manifest()["broken"]) refused.push_back(name.asString());
  refused.push_back("missing.bmp");
  ASSERT_GE(refused.size(), 9u);
  for (const std::string& name : refused) {
    SCOPED_TRACE(name);
    TestSupport::LogCapture log;
    BMPReader reader;
    // The readable second file shows that the first one decides: a good later file does not rescue
    // the opening.
    reader.OpenFiles({Path(name), Path("series0.bmp")});
    EXPECT_EQ(reader.GetChannelsCount(), 0);
    EXPECT_EQ(reader.GetSize(), glm::ivec3(0, 0, 0));
    EXPECT_TRUE(log.Has("E: Failed to Read BMP")) << log.Text();
    EXPECT_TRUE(log.Has("File:foundation\\voxels\\bmpreader\nline:")) << log.Text();
    EXPECT_FALSE(ReadPlane(reader, 0).Valid());
  }
}

TEST_F(BMPReaderTest, UnreadablePlaneFileGivesAnEmptyPlane) {
  const auto& series = Manifest()["series"];
  for (const auto& name : Manifest()["broken"]) {
    SCOPED_TRACE(name.asString());
    BMPReader reader;
    reader.OpenFiles({Path(series["first"].asString()), Path(name.asString())});
    // The unreadable file still counts as a plane, since the depth is the number of files given.
    // Its failure appears only when that plane is read.
    ASSERT_EQ(reader.GetSize(), glm::ivec3(13, 7, 2));
    EXPECT_TRUE(ReadPlane(reader, 0).Valid());
    EXPECT_FALSE(ReadPlane(reader, 1).Valid());
  }
}

// A plane of another size than the first would be cropped or padded into
// the volume: it is refused, its file and both sizes named, and the planes
// that fit stay readable.
TEST_F(BMPReaderTest, LaterFileOfAnotherSizeIsRefusedNamingBothSizes) {
  const auto& series = Manifest()["series"];
  struct Case {
    const char* later;
    const char* difference;
  };
  // Only the dimensions that differ are named: the "row" file shares the width of 13, so its text
  // speaks of height alone.
  const Case cases[] = {
      {"larger", "width 20 instead of 13, height 10 instead of 7"},
      {"smaller", "width 5 instead of 13, height 5 instead of 7"},
      {"row", "height 1 instead of 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.later);
    const std::string later = Path(series[c.later].asString());
    // The odd file sits in the middle, so a readable plane on each side shows that the refusal
    // affects neither. Two of the three files agree on 13 x 7, which keeps the blame off the
    // first.
    DataProvider provider = OpenBMPs({Path(series["first"].asString()), later, Path(series["second"].asString())});
    ASSERT_EQ(provider.GetSize(), glm::ivec3(13, 7, 3));
    // Capturing starts after the opening, so the line looked for must come from the plane read.
    TestSupport::LogCapture log;
    EXPECT_FALSE(ReadPlane(provider, 1).Valid());
    EXPECT_TRUE(log.Has("E: BMP file " + later + " does not match the first file of the series: " + c.difference))
        << log.Text();
    EXPECT_EQ(PackedRows(ReadPlane(provider, 0)), Grey("series0.grey"));
    EXPECT_EQ(PackedRows(ReadPlane(provider, 2)), Grey("series1.grey"));
  }
}

// A first plane of height 1 would crop every plane to one row: where most
// of the series disagrees with it, the first file is the one named, and no
// plane is read; a tie keeps the blame on the later file.
TEST_F(BMPReaderTest, FirstFileThatDiffersFromMostOfTheSeriesIsTheOneNamed) {
  const auto& series = Manifest()["series"];
  const std::string row = Path(series["row"].asString());
  const std::string first = Path(series["first"].asString());
  const std::string second = Path(series["second"].asString());
  {
    DataProvider provider = OpenBMPs({row, first, second});
    // The size still comes from the first file, hence height 1, although two of the three files
    // are 7 high.
    ASSERT_EQ(provider.GetSize(), glm::ivec3(13, 1, 3));
    TestSupport::LogCapture log;
    // Plane 2 is requested, yet the message names the file of plane 0.
    EXPECT_FALSE(ReadPlane(provider, 2).Valid());
    EXPECT_TRUE(log.Has("E: BMP file " + row +
                        ", the first of the series, does not match most of its other files: height 1 instead of 7"))
        << log.Text();
  }
  {
    // One file against one is the tie, so the later file is named and the heights swap places in
    // the text.
    DataProvider provider = OpenBMPs({row, first});
    TestSupport::LogCapture log;
    EXPECT_FALSE(ReadPlane(provider, 1).Valid());
    EXPECT_TRUE(log.Has("E: BMP file " + first + " does not match the first file of the series: height 7 instead of 1"))
        << log.Text();
  }
}

TEST_F(BMPReaderTest, PlaneIndexWrapsAroundTheFileList) {
  const auto& series = Manifest()["series"];
  BMPReader reader;
  reader.OpenFiles({Path(series["first"].asString()), Path(series["second"].asString())});
  const std::string first = Grey("series0.grey");
  const std::string second = Grey("series1.grey");
  // With two files, index 2 wraps to 0 and index 5 to 1.
  EXPECT_EQ(PackedRows(ReadPlane(reader, 2)), first);
  EXPECT_EQ(PackedRows(ReadPlane(reader, 5)), second);
  // A negative index counts back from the end instead of indexing before
  // the list.
  EXPECT_EQ(PackedRows(ReadPlane(reader, -1)), second);
}

TEST_F(BMPReaderTest, NonPlaneRequestIsReportedAndGivesAnEmptyRaster) {
  std::vector<Platform::MessageBoxRequest> boxes;
  // The handler answers in place of a user and records each request. It holds a reference to the
  // local vector, so the saved handler must be put back before this test returns.
  const auto saved = Platform::SetMessageBoxHandler([&boxes](const Platform::MessageBoxRequest& request) {
    boxes.push_back(request);
    return request.buttons.back().id;  // "Continue"
  });
  TestSupport::LogCapture log;
  BMPReader reader;
  reader.OpenFiles({Path("series0.bmp")});
  // Columns 1 to 12 lie inside the 13-wide image, so this box is refused for not being a whole
  // plane rather than for overrunning. The next one covers the full plane but is two deep.
  EXPECT_FALSE(reader.ReadBlock(glm::ivec3(1, 0, 0), glm::ivec3(12, 7, 1), 0).Valid());
  EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0, 0, 0), glm::ivec3(13, 7, 2), 0).Valid());
  Platform::SetMessageBoxHandler(saved);
  EXPECT_EQ(boxes.size(), 2u);
  EXPECT_TRUE(log.Has("false")) << log.Text();
}

TEST_F(BMPReaderTest, DecoderRaisesOutsideTheImageAndOnUnreadableFiles) {
  BMPImage image;
  EXPECT_EQ(image.Width(), 0);
  EXPECT_THROW(image.GetPixel(0, 0), BMPImage::Error);
  image.ReadFromFile(Path("edge.bmp"));
  EXPECT_EQ(image.Width(), 3);
  EXPECT_EQ(image.Height(), 1);
  EXPECT_EQ(image.GetPixel(0, 0).red, 255);
  // The image is 3 x 1, so x runs from 0 to 2 and y is only 0; these are the nearest positions
  // outside.
  EXPECT_THROW(image.GetPixel(3, 0), BMPImage::Error);
  EXPECT_THROW(image.GetPixel(0, 1), BMPImage::Error);
  EXPECT_THROW(image.GetPixel(-1, 0), BMPImage::Error);
  // Written as try and catch because the message is inspected too; reaching ADD_FAILURE means
  // nothing was thrown.
  try {
    image.ReadFromFile(Path("jpeg_inside.bmp"));
    ADD_FAILURE() << "JPEG-compressed file accepted";
  } catch (const BMPImage::Error& error) {
    EXPECT_NE(std::string(error.what()).find("JPEG or PNG"), std::string::npos) << error.what();
  }
  // A failed read leaves no image behind.
  EXPECT_EQ(image.Width(), 0);
  EXPECT_THROW(image.ReadFromFile(Path("missing.bmp")), BMPImage::Error);
}

}  // namespace
