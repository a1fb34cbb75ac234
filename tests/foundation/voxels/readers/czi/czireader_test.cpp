// The CZI reader against files of our own Python writer (written from the
// format's layout tables, checked by reading its output back): every plane
// of every frame and channel equals the planes numpy places from the
// writer's arrays.
#include "foundation/voxels/readers/czi/czireader.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "foundation/voxels/readers/readeropening.h"
#include "foundation/voxels/readers/readerrefusal.h"
#include "packedrows.h"
#include "readerplanes.h"
#include "scriptfixturefolder.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

struct CZIReaderFixtures {
  static constexpr const char* name = "czi_fixtures.py";
};

class CZIReaderTest : public ScriptFixtureSuite<CZIReaderFixtures> {};

TEST_F(CZIReaderTest, EveryPlaneOfEveryFrameAndChannelEqualsTheWrittenArrays) {
  ASSERT_GE(Manifest()["cases"].size(), 12u);
  for (const auto& entry : Manifest()["cases"]) {
    SCOPED_TRACE(entry["name"].asString());
    TestSupport::LogCapture log;
    testing::internal::CaptureStdout();
    auto reader = std::make_shared<CZIReader>();
    const bool opened = reader->OpenFile(Path(entry["file"].asString()));
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(opened) << log.Text();
    for (const auto& warning : entry["warnings"]) {
      EXPECT_NE(out.find(warning.asString() + "\n"), std::string::npos) << warning.asString() << "\n" << out;
    }
    if (entry["warnings"].empty()) {
      EXPECT_EQ(out, "");
    }
    DataProvider provider(reader);
    EXPECT_EQ(provider.GetSize(),
              glm::ivec3(entry["size"][0].asInt(), entry["size"][1].asInt(), entry["size"][2].asInt()));
    EXPECT_EQ(provider.GetFrameCount(), entry["frames"].asInt());
    EXPECT_EQ(provider.GetDataType(), static_cast<ProjectIO::DataType>(entry["dataType"].asInt()));
    EXPECT_EQ(provider.GetChannelsCount(), entry["channels"].asInt());
    EXPECT_FALSE(provider.HasSupportOfArbitraryReads());
    EXPECT_EQ(provider.GetVoxelUnit(), "");
    const glm::vec3 voxel = reader->GetVoxelDimensions();
    for (int axis = 0; axis < 3; ++axis) EXPECT_FLOAT_EQ(voxel[axis], entry["voxel"][axis].asFloat()) << axis;
    std::vector<std::string> names;
    for (const auto& name : entry["channelNames"]) names.push_back(name.asString());
    EXPECT_EQ(reader->GetChannelNames(), names);
    EXPECT_EQ(AllPlanes(*reader), TestSupport::ReadFileBytes(Path(entry["planes"].asString())));
  }
}

TEST_F(CZIReaderTest, ChannelsBeyondFourAreLeftOutAndTwoChannelsInterleave) {
  CZIReader six;
  ASSERT_TRUE(six.OpenFile(Path("six_channels.czi")));
  EXPECT_EQ(six.GetIncludedChannels(), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(six.GetChannelsCount(), 4);
  const Raster four = six.ReadBlock(glm::ivec3(0), glm::ivec3(6, 4, 1), 0);
  EXPECT_EQ(four.GetDataType(), Raster::RGBA8);

  CZIReader two;
  ASSERT_TRUE(two.OpenFile(Path("two_channels.czi")));
  const Raster both = two.ReadBlock(glm::ivec3(0, 0, 1), glm::ivec3(9, 5, 1), 0);
  EXPECT_EQ(both.GetDataType(), Raster::RG16);
  // One channel alone gives that channel's samples, the second of each pair.
  two.SetIncludedChannels({1});
  const Raster second = two.ReadBlock(glm::ivec3(0, 0, 1), glm::ivec3(9, 5, 1), 0);
  ASSERT_EQ(second.GetDataType(), Raster::R16);
  const std::string pairs = PackedRows(both);
  std::string seconds;
  for (std::size_t i = 2; i < pairs.size(); i += 4) seconds += pairs.substr(i, 2);
  EXPECT_EQ(PackedRows(second), seconds);
}

TEST_F(CZIReaderTest, NegativeStartsAreCountedFromTheSmallestStart) {
  CZIReader reader;
  ASSERT_TRUE(reader.OpenFile(Path("negative_starts.czi")));
  EXPECT_EQ(reader.GetSize(), glm::ivec3(4096, 5, 1));
  // Column 2048 of the volume is x 0 of the file: the second tile's first
  // column, where the first tile (x -2048 to -1) has ended.
  const std::string planes = TestSupport::ReadFileBytes(Path("negative_starts.planes"));
  const Raster block = reader.ReadBlock(glm::ivec3(2047, 0, 0), glm::ivec3(3, 5, 1), 0);
  ASSERT_TRUE(block.Valid());
  for (int y = 0; y < 5; ++y) {
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.GetScanLinePtr(y, 0)), 3),
              planes.substr(static_cast<std::size_t>(y) * 4096 + 2047, 3))
        << y;
  }
}

TEST_F(CZIReaderTest, CompressedAndPyramidSubBlocksArePassedOverWithOneWarning) {
  TestSupport::LogCapture log;
  CZIReader reader;
  ASSERT_TRUE(reader.OpenFile(Path("skipped_subblocks.czi")));
  EXPECT_EQ(log.Count("compressed or pyramid sub-blocks"), 1u) << log.Text();
  EXPECT_TRUE(log.Has("W: WARNING: 2 compressed or pyramid sub-blocks")) << log.Text();
}

// The damage the fuzzing found, each refused with the sub-block it lies in:
// a sub-block of a wrong data size was left out (its plane lost), a start
// far outside the image grew it (8 planes to 23,553), and a sub-block taken
// for compressed or a pyramid level lost the voxels only it held.
TEST_F(CZIReaderTest, DamagedSubBlocksAreRefusedNamingTheSubBlockAndItsStart) {
  const std::pair<const char*, const char*> cases[] = {
      {"missized_subblock.czi", "sub-block 3 at "},
      {"z_far_outside.czi", "sub-block 7 starts at Z 23552: the sub-blocks span 23553 voxels along Z, more than the "
                            "8 of the metadata's SizeZ"},
      {"x_outside.czi", "sub-block 2 starts at X 40"},
      {"channel_outside.czi", "sub-block 0 starts at C 3 with size 1, outside the 2 channels of the metadata"},
      {"frame_outside.czi", "sub-block 0 starts at T 2 with size 1, outside the 2 frames of the metadata"},
      {"compressed_plane.czi", "sub-block 1 is compressed (1) or of a pyramid level (0) and holds voxels no "
                               "uncompressed full-size sub-block holds"},
      {"half_pyramid.czi", "sub-block 1 is compressed (0) or of a pyramid level (0)"},
      {"off_grid.czi", "sub-block 0 at "},
      // Pixels taken past the segment's used bytes, or from its metadata.
      {"metadata_past_used.czi", "sub-block 3 at "},
      {"metadata_size_zero.czi", "sub-block 3 at "},
      // A start moved onto another plane, and a frame the metadata counts
      // that no sub-block holds: zero planes, not the file's.
      {"plane_moved.czi", "plane 3 of channel 0, frame 0 has no sub-block"},
      {"frame_missing.czi", "plane 0 of channel 0, frame 1 has no sub-block"},
      // Read as hexadecimal, 16 channels: two of them made up.
      {"hex_channels.czi", "the metadata's SizeC text \"0x10\" is not a whole number"},
  };
  for (const auto& [file, reason] : cases) {
    SCOPED_TRACE(file);
    TestSupport::LogCapture log;
    ReaderRefusal::Clear();
    const std::string path = Path(file);
    CZIReader reader;
    EXPECT_FALSE(reader.OpenFile(path));
    EXPECT_EQ(ReaderRefusal::Reason().find("CZI file " + path + ": " + reason), 0u) << ReaderRefusal::Reason();
    EXPECT_EQ(reader.GetSize(), glm::ivec3(0));
  }
}

TEST_F(CZIReaderTest, RefusedFilesWarnAnswerFalseAndReportSizeZero) {
  ASSERT_GE(Manifest()["refused"].size(), 8u);
  std::vector<std::string> names;
  for (const auto& entry : Manifest()["refused"]) {
    SCOPED_TRACE(entry["name"].asString());
    TestSupport::LogCapture log;
    ReaderRefusal::Clear();
    const std::string path = Path(entry["file"].asString());
    auto reader = std::make_shared<CZIReader>();
    EXPECT_FALSE(reader->OpenFile(path));
    EXPECT_TRUE(log.Has(entry["warning"].asString())) << log.Text();
    EXPECT_TRUE(log.Has("File:foundation\\voxels\\czireader\nline:")) << log.Text();
    EXPECT_NE(ReaderRefusal::Reason().find("CZI file " + path + ": "), std::string::npos) << ReaderRefusal::Reason();
    EXPECT_EQ(reader->GetSize(), glm::ivec3(0));
    EXPECT_EQ(reader->GetFrameCount(), 0);
    EXPECT_EQ(reader->GetChannelsCount(), 0);
    EXPECT_EQ(reader->GetDataType(), ProjectIO::UINT8);
    EXPECT_FALSE(reader->ReadBlock(glm::ivec3(0), glm::ivec3(4, 4, 1), 0).Valid());
    // The opening function hands the refused reader back all the same.
    DataProvider provider = OpenCZI(path);
    EXPECT_TRUE(provider.Valid());
    EXPECT_EQ(provider.GetSize(), glm::ivec3(0));
  }
  TestSupport::LogCapture log;
  CZIReader missing;
  EXPECT_FALSE(missing.OpenFile(Path("missing.czi")));
  EXPECT_EQ(missing.GetSize(), glm::ivec3(0));
}

TEST_F(CZIReaderTest, ASecondOpeningDescribesTheSecondFileAlone) {
  CZIReader reader;
  ASSERT_TRUE(reader.OpenFile(Path("six_channels.czi")));
  ASSERT_TRUE(reader.OpenFile(Path("gray16.czi")));
  EXPECT_EQ(reader.GetChannelsCount(), 1);
  EXPECT_TRUE(reader.GetChannelNames().empty());
  EXPECT_EQ(AllPlanes(reader), TestSupport::ReadFileBytes(Path("gray16.planes")));
  TestSupport::LogCapture log;
  EXPECT_FALSE(reader.OpenFile(Path("colour.czi")));
  EXPECT_EQ(reader.GetSize(), glm::ivec3(0));
  EXPECT_EQ(reader.GetChannelsCount(), 0);
}

}  // namespace
