// The ND2 reader driven through the fake vendor library that the tests build
// (tests/platform/fakend2library.cpp): attributes, loop order, channels and
// calibration as the library serves them, and every image byte checked
// against the library's pattern for the sequence index the read must ask.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/voxels/readers/nd2/nd2reader.h"
#include "foundation/voxels/readers/readeropening.h"
#include "platform/fakend2control.h"
#include "platform/fakend2pattern.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

using FakeNd2::Loop;

// Each test describes a file with File(), opens it with the reader and compares the result with
// what the fake library is known to serve for that description.
class Nd2ReaderTest : public ::testing::Test {
 protected:
  // Runs once before the first test, so that the fake library is already chosen when the first
  // reader opens a file.
  static void SetUpTestSuite() { FakeNd2::UseLibrary(FAKE_ND2_LIBRARY); }

  // A description file in the test's folder.
  std::string File(const std::string& name, const std::string& attributes, const std::string& metadata = {},
                   const std::vector<Loop>& loops = {}, long long failFrom = -1) {
    // Tests that loop over cases pass the same name each time, so a case's file takes the place of
    // the one before it. With the default failFrom of -1 no image is made to fail.
    const auto path = m_folder / name;
    FakeNd2::WriteFile(path, attributes, metadata, loops, failFrom);
    return path.string();
  }

  // Opens a file first, so that the library is loaded before a test
  // watches the log or the counters.
  void LoadLibrary() {
    Nd2Reader reader;
    reader.OpenFile(File("load.nd2", FakeNd2::Attributes(1, 1, 8, 1)));
    ASSERT_TRUE(reader.LastOpenFileSucceeded()) << "the fake library did not load";
  }

  // GoogleTest builds a new fixture object for each test, so tests never share a folder even where
  // they use the same file names.
  TestSupport::TempDir m_folder;
};

// The byte at `offset` of the fake library's picture of image `sequence`.
std::uint8_t PictureByte(unsigned sequence, std::size_t offset, int width, int bits, int components) {
  // Bits round up to whole bytes (12 bits take two, 4 bits take one) and rows round up to a
  // multiple of four. For 5 voxels of 8 bits and one component, a row has 5 data bytes in 8:
  // offset 9 is column 1 of row 1, while offset 6 is padding.
  const std::size_t dataBytes = static_cast<std::size_t>(width) * ((bits + 7) / 8) * components;
  const std::size_t widthBytes = (dataBytes + 3) & ~static_cast<std::size_t>(3);
  const std::size_t column = offset % widthBytes;
  return column < dataBytes ? FakeNd2::PatternByte(sequence, static_cast<int>(offset / widthBytes), column)
                            : FakeNd2::k_paddingByte;
}

// Checks every delivered byte of the box against the pictures of the given
// sequence indices (one per plane of the box). Rows of the picture are read
// at the stride of the delivered type, as the reader does.
void ExpectBoxFromImages(const Raster& box, glm::ivec3 position, const std::vector<unsigned>& sequences, int width,
                         int bits, int components) {
  // The ASSERT macros return from the function they stand in, so this helper has to return void,
  // and it stops at the first wrong byte instead of reporting each one.
  ASSERT_TRUE(box.Valid());
  ASSERT_EQ(static_cast<std::size_t>(box.GetSize().z), sequences.size());
  const std::size_t voxelBytes = box.GetBytesPerVoxel();
  // This stride can differ from the picture's own. With five 8-bit components and a width of 5,
  // the picture's rows take 28 bytes, but the delivered one-byte voxels step by 8, so delivered
  // row 1 comes from column 8 of picture row 0.
  const std::size_t stride = (static_cast<std::size_t>(width) * voxelBytes + 3) & ~static_cast<std::size_t>(3);
  for (int z = 0; z < box.GetSize().z; ++z) {
    for (int y = 0; y < box.GetSize().y; ++y) {
      const std::uint8_t* row = box.GetScanLinePtr(y, z);
      for (std::size_t b = 0; b < static_cast<std::size_t>(box.GetSize().x) * voxelBytes; ++b) {
        // position.z plays no part here, because the sequence list already names the image of each
        // plane.
        const std::size_t offset = (position.y + y) * stride + position.x * voxelBytes + b;
        ASSERT_EQ(row[b], PictureByte(sequences[z], offset, width, bits, components))
            << "plane " << z << " row " << y << " byte " << b;
      }
    }
  }
}

TEST_F(Nd2ReaderTest, MapsFramesAndPlanesOntoSequenceIndicesByLoopOrder) {
  struct Case {
    const char* name;
    std::vector<Loop> loops;
    int depth;
    int frames;
    int frame;
    int plane;
    unsigned sequence;
  };
  // The loop listed last runs fastest. With time outside, frame 2 and plane 3 give 2 * 20 + 3 =
  // 43; with Z outside they give 3 * 5 + 2 = 17. In the last case the XY and NETime loops add
  // neither frames nor an offset to the index.
  const Case cases[] = {
      {"time loop, then Z", {{"TimeLoop", 5}, {"ZStackLoop", 20}}, 20, 5, 2, 3, 43},
      {"Z loop, then time", {{"ZStackLoop", 20}, {"TimeLoop", 5}}, 20, 5, 2, 3, 17},
      {"no loops", {}, 1, 1, 0, 0, 0},
      {"time only", {{"TimeLoop", 4}}, 1, 4, 3, 0, 3},
      {"Z only", {{"ZStackLoop", 6}}, 6, 1, 0, 5, 5},
      {"other loops are ignored", {{"XYPosLoop", 3}, {"ZStackLoop", 4}, {"NETimeLoop", 9}}, 4, 1, 0, 2, 2},
  };
  FakeNd2::Counters counters(FAKE_ND2_LIBRARY);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Nd2Reader reader;
    reader.OpenFile(File("loops.nd2", FakeNd2::Attributes(6, 4, 8, 1), {}, c.loops));
    ASSERT_TRUE(reader.LastOpenFileSucceeded());
    EXPECT_EQ(reader.GetSize(), glm::ivec3(6, 4, c.depth));
    EXPECT_EQ(reader.GetFrameCount(), c.frames);
    const Raster plane = reader.ReadBlock(glm::ivec3(0, 0, c.plane), glm::ivec3(6, 4, 1), c.frame);
    ExpectBoxFromImages(plane, glm::ivec3(0), {c.sequence}, 6, 8, 1);
    // The index the library was asked for is checked as well, so the case does not rest on the
    // picture bytes alone.
    EXPECT_EQ(counters.LastSequenceIndex(), c.sequence);
  }
}

TEST_F(Nd2ReaderTest, ReadsABoxPlaneByPlaneFromItsPosition) {
  Nd2Reader reader;
  reader.OpenFile(File("box.nd2", FakeNd2::Attributes(7, 5, 16, 2), {}, {{"TimeLoop", 3}, {"ZStackLoop", 6}}));
  // The box starts off the origin on all three axes and ends at the last plane (3 + 3 = 6). A
  // voxel takes 4 bytes and a row 28, so the first delivered byte lies at 1 * 28 + 2 * 4 = 36,
  // which is column 8 of picture row 1.
  const glm::ivec3 position(2, 1, 3);
  const Raster box = reader.ReadBlock(position, glm::ivec3(4, 3, 3), 1);
  EXPECT_EQ(box.GetDataType(), Raster::RG16);
  // Frame 1 of six planes: images 9, 10 and 11 hold planes 3 to 5.
  ExpectBoxFromImages(box, position, {9, 10, 11}, 7, 16, 2);
}

TEST_F(Nd2ReaderTest, DeliversTypesAndChannelsFromTheAttributes) {
  struct Case {
    int bits;
    int components;
    ProjectIO::DataType type;
    ProjectIO::Channels channels;
    Raster::DataType rasterType;
  };
  // Twelve bits are delivered as UINT16, and component counts without a matching channel type,
  // here 0 and 5, fall back to a single channel.
  const Case cases[] = {
      {8, 1, ProjectIO::UINT8, ProjectIO::SingleChannel, Raster::R8},
      {8, 3, ProjectIO::UINT8, ProjectIO::ThreeChannels, Raster::RGB8},
      {16, 1, ProjectIO::UINT16, ProjectIO::SingleChannel, Raster::R16},
      {16, 4, ProjectIO::UINT16, ProjectIO::FourChannels, Raster::RGBA16},
      {32, 1, ProjectIO::FLOAT, ProjectIO::SingleChannel, Raster::RF},
      {32, 2, ProjectIO::FLOAT, ProjectIO::TwoChannels, Raster::RGF},
      {12, 1, ProjectIO::UINT16, ProjectIO::SingleChannel, Raster::R16},
      // Five components are delivered as one channel, taken from the
      // picture's bytes at the one-channel stride.
      {8, 5, ProjectIO::UINT8, ProjectIO::SingleChannel, Raster::R8},
      {8, 0, ProjectIO::UINT8, ProjectIO::SingleChannel, Raster::R8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.components) + " components");
    // An odd width, so that rows of one-byte voxels carry padding.
    Nd2Reader reader;
    reader.OpenFile(File("types.nd2", FakeNd2::Attributes(5, 3, c.bits, c.components)));
    EXPECT_EQ(reader.GetDataType(), c.type);
    EXPECT_EQ(reader.GetChannelsCount(), c.channels);
    EXPECT_FALSE(reader.HasSupportOfArbitraryReads());
    const Raster plane = reader.ReadBlock(glm::ivec3(0), glm::ivec3(5, 3, 1), 0);
    EXPECT_EQ(plane.GetDataType(), c.rasterType);
    // With no components a picture row is 0 bytes long, and PictureByte would divide by zero, so
    // only the types are checked for that case.
    if (c.components > 0) ExpectBoxFromImages(plane, glm::ivec3(0), {0}, 5, c.bits, c.components);
  }
}

TEST_F(Nd2ReaderTest, APictureSmallerThanTheDeliveredRowsIsNotReadPast) {
  // Four bits in memory are delivered as UINT16: rows of two bytes a voxel
  // from a picture of one byte a voxel.
  LoadLibrary();
  Nd2Reader reader;
  // By the row rule of PictureByte the picture has 4 rows of 12 bytes, 48 in all. Delivered rows
  // of 9 two-byte voxels need 20 bytes each, 80 in all, so the picture covers only two of them and
  // the read must be refused.
  reader.OpenFile(File("nibbles.nd2", FakeNd2::Attributes(9, 4, 4, 1)));
  EXPECT_EQ(reader.GetDataType(), ProjectIO::UINT16);
  TestSupport::LogCapture log;
  EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0), glm::ivec3(9, 4, 1), 0).Valid());
  EXPECT_TRUE(log.Has("fewer than 4 rows")) << log.Text();
}

TEST_F(Nd2ReaderTest, TakesTheVoxelSizeFromTheFirstChannelsCalibration) {
  struct Case {
    const char* metadata;
    glm::vec3 voxelSize;
  };
  const glm::vec3 unchanged(1.0f, 1.0f, 1.0f);
  // The calibration counts only as a whole: one entry that is no number, or a list of two, leaves
  // all three axes at 1. The channels must be an array, and the 9s of the second channel must not
  // show up.
  const Case cases[] = {
      {R"({"channels": [{"volume": {"axesCalibration": [0.5, 0.25, 2.0]}}, )"
       R"({"volume": {"axesCalibration": [9, 9, 9]}}]})",
       {0.5f, 0.25f, 2.0f}},
      {R"({"channels": /* comments are allowed */ [{"volume": {"axesCalibration": [1, 3, 0.125]}}]})",
       {1.0f, 3.0f, 0.125f}},
      {"", unchanged},
      {R"({"channels": [{"volume": {}}]})", unchanged},
      {R"({"channels": []})", unchanged},
      {R"({"channels": {"volume": {"axesCalibration": [2, 2, 2]}}})", unchanged},
      {R"({"channels": [{"volume": {"axesCalibration": ["a", 2, 2]}}]})", unchanged},
      {R"({"channels": [{"volume": {"axesCalibration": [2, 2]}}]})", unchanged},
      {R"({"channels": [{"volume": [1, 2, 3]}]})", unchanged},
      {"not JSON at all", unchanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.metadata);
    Nd2Reader reader;
    reader.OpenFile(File("calibration.nd2", FakeNd2::Attributes(2, 2, 8, 1), c.metadata));
    // Metadata that cannot be used does not make the open fail; it only leaves the voxel size at
    // its default.
    ASSERT_TRUE(reader.LastOpenFileSucceeded());
    // Exact comparison works because the values in the table, such as 0.125 and 3, are exactly
    // representable as floats.
    EXPECT_EQ(reader.GetVoxelDimensions(), c.voxelSize);
  }
}

TEST_F(Nd2ReaderTest, ReadsMissingOrMalformedAttributesAsZero) {
  // Strings, negative numbers, values beyond the range of int, booleans and null all count as 0,
  // as does a missing key or a document that is no object.
  const char* attributes[] = {
      R"({"widthPx": "64", "heightPx": -4, "bitsPerComponentInMemory": 1e20, "componentCount": true})",
      R"({"widthPx": 1e10, "heightPx": null})",
      "[1, 2, 3]",
      "{}",
      "this is no JSON",
  };
  for (const char* text : attributes) {
    SCOPED_TRACE(text);
    Nd2Reader reader;
    reader.OpenFile(File("odd.nd2", text));
    ASSERT_TRUE(reader.LastOpenFileSucceeded());
    // The depth is 1 and not 0, since a file without a Z loop has one plane. Zero bits and zero
    // components then give UINT16 and a single channel.
    EXPECT_EQ(reader.GetSize(), glm::ivec3(0, 0, 1));
    EXPECT_EQ(reader.GetDataType(), ProjectIO::UINT16);
    EXPECT_EQ(reader.GetChannelsCount(), ProjectIO::SingleChannel);
  }
}

TEST_F(Nd2ReaderTest, AFileTheLibraryCannotOpenLeavesAnEmptyReaderAndLogsNothing) {
  LoadLibrary();
  // This file exists but has no attributes, so it fails in the library at a later point than the
  // missing one. Both must leave the reader in the same state.
  TestSupport::WriteFileBytes(m_folder / "noattributes.nd2", "metadata={}\n");
  for (const std::string& path : {(m_folder / "missing.nd2").string(), (m_folder / "noattributes.nd2").string()}) {
    SCOPED_TRACE(path);
    TestSupport::LogCapture log;
    Nd2Reader reader;
    reader.OpenFile(path);
    EXPECT_FALSE(reader.LastOpenFileSucceeded());
    EXPECT_EQ(reader.GetSize(), glm::ivec3(0, 0, 0));
    // The frame count stays 1 although the size is zero, so it does not tell whether a file is
    // open.
    EXPECT_EQ(reader.GetFrameCount(), 1);
    EXPECT_EQ(reader.GetVoxelDimensions(), glm::vec3(1.0f, 1.0f, 1.0f));
    EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0), glm::ivec3(1, 1, 1), 0).Valid());
    EXPECT_EQ(log.Text(), "");
  }
}

TEST_F(Nd2ReaderTest, ReopeningDescribesTheNewFileOnlyAndReleasesEverything) {
  LoadLibrary();
  FakeNd2::Counters counters(FAKE_ND2_LIBRARY);
  {
    // The inner scope destroys the reader before the last three checks, which therefore cover what
    // its destructor releases.
    Nd2Reader reader;
    reader.OpenFile(File("first.nd2", FakeNd2::Attributes(4, 4, 8, 1),
                         R"({"channels": [{"volume": {"axesCalibration": [0.5, 0.5, 3]}}]})",
                         {{"ZStackLoop", 6}, {"TimeLoop", 5}}));
    EXPECT_EQ(reader.GetFrameCount(), 5);
    EXPECT_EQ(counters.OpenFiles(), 1);

    // The second file has no loops and no calibration: nothing of the first
    // may remain, or frame 0 plane 0 would still be read correctly but
    // frames 1 to 4 would be offered.
    reader.OpenFile(File("second.nd2", FakeNd2::Attributes(3, 2, 8, 1)));
    // Still one open file: the reader has closed the first before or while taking the second.
    EXPECT_EQ(counters.OpenFiles(), 1);
    EXPECT_EQ(reader.GetSize(), glm::ivec3(3, 2, 1));
    EXPECT_EQ(reader.GetFrameCount(), 1);
    EXPECT_EQ(reader.GetVoxelDimensions(), glm::vec3(1.0f, 1.0f, 1.0f));
    ExpectBoxFromImages(reader.ReadBlock(glm::ivec3(0), glm::ivec3(3, 2, 1), 0), glm::ivec3(0), {0}, 3, 8, 1);

    reader.OpenFile((m_folder / "missing.nd2").string());
    EXPECT_FALSE(reader.LastOpenFileSucceeded());
    // A failed open also closes the file held before it, so the reader does not go on serving the
    // old volume.
    EXPECT_EQ(counters.OpenFiles(), 0);
    EXPECT_EQ(reader.GetSize(), glm::ivec3(0, 0, 0));

    // A failed open must not spoil the reader for the next file.
    reader.OpenFile(File("third.nd2", FakeNd2::Attributes(3, 2, 8, 1)));
    EXPECT_EQ(counters.OpenFiles(), 1);
  }
  EXPECT_EQ(counters.OpenFiles(), 0);
  EXPECT_EQ(counters.LiveStrings(), 0);
  EXPECT_EQ(counters.LivePictures(), 0);
}

TEST_F(Nd2ReaderTest, RefusesBoxesOutsideTheVolume) {
  Nd2Reader reader;
  reader.OpenFile(File("bounds.nd2", FakeNd2::Attributes(8, 6, 8, 1), {}, {{"TimeLoop", 2}, {"ZStackLoop", 3}}));
  struct Case {
    glm::ivec3 position;
    glm::ivec3 size;
    int frame;
  };
  // The volume is 8 x 6 x 3 voxels with 2 frames. Most cases are one step outside on one axis; {0,
  // 0, 2} with two planes starts inside but would end at plane 4 of 3. A box of zero width is
  // refused too, and frame 2 is the first past the end.
  const Case cases[] = {
      {{-1, 0, 0}, {8, 6, 1}, 0}, {{0, -1, 0}, {8, 6, 1}, 0}, {{0, 0, -1}, {8, 6, 1}, 0},
      {{1, 0, 0}, {8, 6, 1}, 0},  {{0, 1, 0}, {8, 6, 1}, 0},  {{0, 0, 3}, {8, 6, 1}, 0},
      {{0, 0, 2}, {8, 6, 2}, 0},  {{0, 0, 0}, {0, 6, 1}, 0},  {{0, 0, 0}, {8, 6, 1}, -1},
      {{0, 0, 0}, {8, 6, 1}, 2},
  };
  FakeNd2::Counters counters(FAKE_ND2_LIBRARY);
  const int readsBefore = counters.ImageReads();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "position " << c.position.x << "," << c.position.y << "," << c.position.z
                                      << " size " << c.size.x << "," << c.size.y << "," << c.size.z << " frame "
                                      << c.frame);
    TestSupport::LogCapture log;
    EXPECT_FALSE(reader.ReadBlock(c.position, c.size, c.frame).Valid());
    EXPECT_TRUE(log.Has("outside the volume")) << log.Text();
  }
  // The bounds are checked before the library is asked, so no refused box costs an image read. The
  // count is compared before the valid read below, which would raise it.
  EXPECT_EQ(counters.ImageReads(), readsBefore);
  // The last plane of the last frame is inside.
  EXPECT_TRUE(reader.ReadBlock(glm::ivec3(0, 0, 2), glm::ivec3(8, 6, 1), 1).Valid());
}

TEST_F(Nd2ReaderTest, AnImageTheLibraryCannotDeliverGivesAnEmptyRaster) {
  LoadLibrary();
  FakeNd2::Counters counters(FAKE_ND2_LIBRARY);
  Nd2Reader reader;
  // Of the five images, 0 to 2 can be read, and those from index 3 on fail.
  reader.OpenFile(File("failing.nd2", FakeNd2::Attributes(4, 4, 8, 1), {}, {{"ZStackLoop", 5}}, /*failFrom=*/3));
  EXPECT_TRUE(reader.ReadBlock(glm::ivec3(0, 0, 2), glm::ivec3(4, 4, 1), 0).Valid());
  TestSupport::LogCapture log;
  EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0, 0, 3), glm::ivec3(4, 4, 1), 0).Valid());
  // Planes 1 and 2 of this box are readable and plane 3 is not. The result must be empty as a
  // whole, not a box filled in part.
  EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0, 0, 1), glm::ivec3(4, 4, 3), 0).Valid());
  // Exactly one line for each of the two failed reads.
  EXPECT_EQ(log.Count("cannot be read"), 2u) << log.Text();
  // Pictures obtained before the failure have to be released on the failing path as well.
  EXPECT_EQ(counters.LivePictures(), 0);
}

TEST_F(Nd2ReaderTest, OpenNd2ReturnsAProviderOverTheReaderWhetherOrNotItOpened) {
  DataProvider opened = OpenNd2(File("opened.nd2", FakeNd2::Attributes(6, 2, 16, 1), {}, {{"TimeLoop", 2}}));
  ASSERT_TRUE(opened.Valid());
  EXPECT_EQ(opened.GetSize(), glm::ivec3(6, 2, 1));
  EXPECT_EQ(opened.GetFrameCount(), 2);
  EXPECT_EQ(opened.GetDataType(), ProjectIO::UINT16);
  // There is no Z loop, so the frame number is the sequence index itself and frame 1 is image 1.
  ExpectBoxFromImages(opened.ReadBlock(glm::ivec3(0), glm::ivec3(6, 2, 1), 1), glm::ivec3(0), {1}, 6, 16, 1);

  DataProvider failed = OpenNd2((m_folder / "missing.nd2").string());
  ASSERT_TRUE(failed.Valid());
  // Valid() is true after a failed open too, so whether the file opened has to be asked of the
  // reader behind the provider.
  auto reader = std::dynamic_pointer_cast<Nd2Reader>(failed.GetReader());
  ASSERT_NE(reader, nullptr);
  EXPECT_FALSE(reader->LastOpenFileSucceeded());
  EXPECT_EQ(failed.GetSize(), glm::ivec3(0, 0, 0));
}

}  // namespace
