/*
 * Checks the reader that has a shape but no samples: what it was built with comes back from its
 * getters, and a read gives a valid, zero-filled raster of the asked size. Some tests go through
 * the DataProvider that OpenEmptyReader returns, others build an EmptyReader directly, so both
 * ways in are covered. The raster's type follows from the data type and channel count, while
 * position and frame have no effect on the result. AllZero is the shared check of the contents.
 */
#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

#include "foundation/voxels/readers/emptyreader.h"

namespace {

bool AllZero(const Raster& raster) {
  const std::uint8_t* data = raster.GetData();
  // An empty raster would pass too, since all_of is true for an empty range; the tests therefore
  // check Valid() alongside it.
  return std::all_of(data, data + raster.GetDataSize(), [](std::uint8_t b) { return b == 0; });
}

TEST(EmptyReader, OpenedWithAShapeDescribesItAndReadsZeros) {
  DataProvider provider = OpenEmptyReader({64, 64, 10}, ProjectIO::TwoChannels, ProjectIO::UINT16, 3);
  ASSERT_TRUE(provider.Valid());
  EXPECT_EQ(provider.GetSize(), glm::ivec3(64, 64, 10));
  EXPECT_EQ(provider.GetFrameCount(), 3);
  EXPECT_EQ(provider.GetDataType(), ProjectIO::UINT16);
  EXPECT_EQ(provider.GetChannelsCount(), ProjectIO::TwoChannels);
  EXPECT_EQ(provider.GetBytesPerVoxel(), 4u);
  EXPECT_TRUE(provider.HasSupportOfArbitraryReads());

  const Raster block = provider.ReadBlock({10, 0, 0}, {8, 8, 2}, 2);
  ASSERT_TRUE(block.Valid());
  EXPECT_EQ(block.GetDataType(), Raster::RG16);
  EXPECT_EQ(block.GetSize(), glm::ivec3(8, 8, 2));
  // Two channels of two bytes make 4 bytes per voxel, so 8 x 4 bytes a row, 8 rows and 2 slices
  // give 512 bytes.
  EXPECT_EQ(block.GetDataSize(), 8u * 4 * 8 * 2);
  EXPECT_TRUE(AllZero(block));
}

TEST(EmptyReader, DefaultIsAnEmptyOneChannelByteVolumeOfOneFrame) {
  DataProvider provider = OpenEmptyReader();
  EXPECT_EQ(provider.GetSize(), glm::ivec3(0, 0, 0));
  EXPECT_EQ(provider.GetChannelsCount(), ProjectIO::SingleChannel);
  EXPECT_EQ(provider.GetDataType(), ProjectIO::UINT8);
  EXPECT_EQ(provider.GetFrameCount(), 1);

  EmptyReader reader;
  EXPECT_EQ(reader.GetSize(), glm::ivec3(0, 0, 0));
  EXPECT_EQ(reader.GetFrameCount(), 1);
}

TEST(EmptyReader, TheFrameCountDefaultsToOne) {
  EXPECT_EQ(OpenEmptyReader({2, 2, 2}, ProjectIO::SingleChannel, ProjectIO::FLOAT).GetFrameCount(), 1);
}

TEST(EmptyReader, AcceptsAnyBoxAndFrameAlsoOutsideItsShape) {
  EmptyReader reader({4, 4, 4}, ProjectIO::ThreeChannels, ProjectIO::UINT8, 1);
  struct Case {
    glm::ivec3 position;
    glm::ivec3 size;
    int frame;
  };
  // The reader has one frame and is 4 voxels wide each way. The first box lies wholly outside with
  // frame 99, the second covers more than the volume with frame -1, and the third starts inside
  // but ends at x = 8 and z = 5. None is clipped.
  const Case cases[] = {
      {{1000, -5, 3}, {3, 2, 1}, 99},
      {{0, 0, 0}, {9, 9, 9}, -1},
      {{3, 3, 3}, {5, 1, 2}, 0},
  };
  for (const Case& c : cases) {
    const Raster block = reader.ReadBlock(c.position, c.size, c.frame);
    ASSERT_TRUE(block.Valid());
    EXPECT_EQ(block.GetDataType(), Raster::RGB8);
    EXPECT_EQ(block.GetSize(), c.size);
    EXPECT_TRUE(AllZero(block));
  }
}

TEST(EmptyReader, EveryTypeAndChannelCountGivesItsRasterType) {
  struct Case {
    ProjectIO::DataType type;
    ProjectIO::Channels channels;
    Raster::DataType raster;
  };
  const Case cases[] = {
      {ProjectIO::UINT8, ProjectIO::FourChannels, Raster::RGBA8}, {ProjectIO::UINT32, ProjectIO::SingleChannel, Raster::R32},
      {ProjectIO::FLOAT, ProjectIO::ThreeChannels, Raster::RGBF}, {ProjectIO::HALF_FLOAT, ProjectIO::TwoChannels, Raster::RGHF},
  };
  for (const Case& c : cases) {
    EmptyReader reader({2, 2, 2}, c.channels, c.type, 1);
    const Raster block = reader.ReadBlock({0, 0, 0}, {3, 1, 1}, 0);
    EXPECT_EQ(block.GetDataType(), c.raster);
    EXPECT_TRUE(block.Valid());
    EXPECT_TRUE(AllZero(block));
  }
}

TEST(EmptyReader, KeepsTheBaseAnswersForEverythingElse) {
  EmptyReader reader({5, 6, 7}, ProjectIO::TwoChannels, ProjectIO::UINT8, 2);
  EXPECT_EQ(reader.GetResolutionLayersCount(), 1);
  EXPECT_EQ(reader.GetVoxelDimensions(), glm::vec3(1, 1, 1));
  EXPECT_EQ(reader.GetVoxelUnit(), "");
  EXPECT_EQ(reader.GetChannelNames(), (std::vector<std::string>{"Channel 1", "Channel 2"}));
  // The row's voxel count is rounded up to a multiple of four before multiplying: 5 becomes 8, so
  // 2 x 8 x 6 x 7 = 672 bytes.
  EXPECT_EQ(reader.GetDataSizeForBlock({5, 6, 7}), 2u * 8 * 6 * 7);
  // The level form reads a level-0 box of the asked size.
  EXPECT_EQ(static_cast<IReader&>(reader).ReadBlock({0, 0, 0}, {2, 2, 1}, 0, 3).GetSize(), glm::ivec3(2, 2, 1));
}

TEST(EmptyReader, CopiesCarryTheShapeAndTheChannelSelection) {
  EmptyReader reader({5, 6, 7}, ProjectIO::FourChannels, ProjectIO::UINT32, 4);
  reader.SetIncludedChannels({1, 3});
  const EmptyReader copy(reader);
  EXPECT_EQ(copy.GetSize(), glm::ivec3(5, 6, 7));
  EXPECT_EQ(copy.GetChannelsCount(), ProjectIO::FourChannels);
  EXPECT_EQ(copy.GetDataType(), ProjectIO::UINT32);
  EXPECT_EQ(copy.GetFrameCount(), 4);
  EXPECT_EQ(copy.GetIncludedChannels(), (std::vector<int>{1, 3}));

  EmptyReader assigned;
  // The target starts as the default reader with one frame and no selection, so the 4 and {1, 3}
  // below can only come from the assignment.
  assigned = reader;
  EXPECT_EQ(assigned.GetFrameCount(), 4);
  EXPECT_EQ(assigned.GetIncludedChannels(), (std::vector<int>{1, 3}));
}

}  // namespace
