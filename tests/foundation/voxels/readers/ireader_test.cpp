/*
 * Pins down what IReader answers for a reader that implements only the required operations, and
 * how DataProvider passes calls on to the reader it shares. MinimalReader exposes the base
 * behaviour, while DistinctReader returns values the base would not give, so a call that was not
 * forwarded shows up as a wrong value. The provider tests follow a call from the provider to the
 * reader and then look at the reader's public fields or the first byte of the block. Unsupported
 * calls and providers without a reader raise reports, so those tests install HeadlessContinue
 * before the first such call and read the reports from a LogCapture.
 */
#include <climits>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include "foundation/voxels/readers/dataprovider.h"
#include "foundation/voxels/readers/ireader.h"
#include "platform/messagebox.h"
#include "support/logcapture.h"

namespace {

// Only the required operations.
class MinimalReader : public IReader {
 public:
  MinimalReader(ProjectIO::DataType type, ProjectIO::Channels channels) : m_type(type), m_channels(channels) {}
  using IReader::ReadBlock;
  // Declaring one ReadBlock hides the inherited overloads of that name; the using line above keeps
  // the form with a level callable on this class as well.
  Raster ReadBlock(glm::ivec3, glm::ivec3 size, int) override {
    return Raster::ConstructEmpty(ProjectIO::DataTypeAndChannelToRasterType(m_type, m_channels), size);
  }
  glm::ivec3 GetSize() const override { return {7, 8, 9}; }
  int GetFrameCount() const override { return 2; }
  ProjectIO::DataType GetDataType() const override { return m_type; }
  ProjectIO::Channels GetChannelsCount() const override { return m_channels; }
  bool HasSupportOfArbitraryReads() const override { return false; }

 private:
  ProjectIO::DataType m_type;
  ProjectIO::Channels m_channels;
};

// Answers every operation with a value of its own, so that forwarding can be
// told from the base behaviour. Blocks carry the level they were read from
// in their first byte.
class DistinctReader : public IReader {
 public:
  Raster ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame, int level) override {
    lastLevel = level;
    Raster r = Raster::ConstructEmpty(Raster::R8, size);
    // Level 2 gives 102, which cannot be confused with the 42 of the form without a level. The
    // write needs a block of at least one voxel.
    r.GetData()[0] = static_cast<std::uint8_t>(100 + level);
    lastPosition = position;
    lastFrame = frame;
    return r;
  }
  Raster ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) override {
    // The value -1 records that the form without a level was called, while the initial -2 means
    // that no read has happened yet.
    lastLevel = -1;
    Raster r = Raster::ConstructEmpty(Raster::R8, size);
    r.GetData()[0] = 42;
    lastPosition = position;
    lastFrame = frame;
    return r;
  }
  glm::ivec3 GetSize() const override { return {11, 12, 13}; }
  int GetFrameCount() const override { return 5; }
  // Neither this answer nor the next one equals the base answers (0, 0, 0) and (1, 1, 1), so the
  // tests can tell whether a provider forwarded the question or kept the base behaviour.
  glm::vec3 GetVoxelDimensions(std::string) override { return {7, 7, 7}; }
  glm::vec3 GetVoxelDimensions() override { return {0.5f, 0.5f, 2.0f}; }
  ProjectIO::DataType GetDataType() const override { return ProjectIO::UINT16; }
  ProjectIO::Channels GetChannelsCount() const override { return ProjectIO::ThreeChannels; }
  bool HasSupportOfArbitraryReads() const override { return true; }
  // Deliberately out of step with the type and channel count, which would give 3 x 2 = 6 bytes. A
  // provider that computed the size itself instead of asking would be noticed.
  std::size_t GetBytesPerVoxel() const override { return 1234; }
  std::size_t GetDataSizeForBlock(glm::ivec3 size) const override { return 1000 + size.x; }
  int GetResolutionLayersCount() const override { return 4; }
  float GetSampleMagnitude() const override { return m_magnitude; }
  void SetSampleMagnitude(float magnitude) override { m_magnitude = magnitude; }
  void SetStitchMode(bool stitch) override { stitchMode = stitch; }
  std::vector<std::string> GetChannelNames() override { return {"DAPI", "GFP", "RFP"}; }
  int GetVolumeCount() const override { return 3; }
  glm::mat4 GetNIfTIAffine() override { return glm::mat4(2.0f); }
  glm::vec4 GetDCMBiasAndScale() override { return {-1024, 1, 0, 0}; }
  std::vector<VolumeInfo> GetVolumeInfo() const override { return {{"a", "b", "c", "1", "2x2x2"}}; }
  void SetSelectedVolume(int volume) override { selectedVolume = volume; }
  std::string GetWindowString() const override { return "400"; }
  std::string GetContrastString() const override { return "40"; }
  // The object is not an HDF5Reader, so this pointer serves only for comparing addresses and must
  // never be dereferenced.
  HDF5Reader* GetNativeHDF5Reader() override { return reinterpret_cast<HDF5Reader*>(this); }
  // The unit is the single byte 0xB5 followed by the letter m. The hex escape ends there because m
  // is not a hex digit; a following letter from a to f would be swallowed by it.
  std::string GetVoxelUnit() const override { return "\xB5m"; }
  OpticalModel GetDefaultOpticalModel() const override { return MIP; }

  int lastLevel = -2;
  glm::ivec3 lastPosition{0};
  int lastFrame = -1;
  bool stitchMode = false;
  int selectedVolume = 0;

 private:
  float m_magnitude = 3.0f;
};

// Failed checks answer "Continue" without a screen.
class HeadlessContinue {
 public:
  HeadlessContinue() { Platform::SetHeadlessAnswer(2); }
  // The answer is cleared, not put back to an earlier one, so an inner instance would end the
  // effect of an outer one. Use one per test.
  ~HeadlessContinue() { Platform::SetHeadlessAnswer(std::nullopt); }
};

TEST(IReader, AReaderWithOnlyTheRequiredOperationsAnswersTheBaseValues) {
  MinimalReader reader(ProjectIO::UINT8, ProjectIO::ThreeChannels);
  EXPECT_EQ(reader.GetResolutionLayersCount(), 1);
  EXPECT_EQ(reader.GetVolumeCount(), 1);
  EXPECT_EQ(reader.GetVoxelDimensions(), glm::vec3(1, 1, 1));
  // Asking with a unit gives zeros in the base class, while asking without one gives unit voxels.
  // The two overloads are not interchangeable.
  EXPECT_EQ(reader.GetVoxelDimensions("\xB5m"), glm::vec3(0, 0, 0));
  EXPECT_EQ(reader.GetVoxelUnit(), "");
  EXPECT_EQ(reader.GetDefaultOpticalModel(), IReader::DEFAULT);
  EXPECT_EQ(reader.GetChannelNames(), (std::vector<std::string>{"Channel 1", "Channel 2", "Channel 3"}));
  EXPECT_TRUE(reader.GetIncludedChannels().empty());
  EXPECT_EQ(reader.GetNIfTIAffine(), glm::mat4(0.0f));
  EXPECT_EQ(reader.GetDCMBiasAndScale(), glm::vec4(0.0f));
  EXPECT_TRUE(reader.GetVolumeInfo().empty());
  EXPECT_EQ(reader.GetWindowString(), "");
  EXPECT_EQ(reader.GetContrastString(), "");
  EXPECT_EQ(reader.GetNativeHDF5Reader(), nullptr);
  EXPECT_EQ(reader.GetBytesPerVoxel(), 3u);
  reader.SetSelectedVolume(5);  // nothing to select
  EXPECT_EQ(reader.GetVolumeCount(), 1);
}

TEST(IReader, ChannelNamesFollowTheChannelCount) {
  EXPECT_EQ(MinimalReader(ProjectIO::FLOAT, ProjectIO::SingleChannel).GetChannelNames(),
            std::vector<std::string>{"Channel 1"});
  EXPECT_EQ(MinimalReader(ProjectIO::UINT16, ProjectIO::FourChannels).GetChannelNames().back(), "Channel 4");
}

TEST(IReader, IncludedChannelsAreKeptAsGiven) {
  MinimalReader reader(ProjectIO::UINT8, ProjectIO::FourChannels);
  // Given in descending order, so that sorting the list on the way in would be noticed.
  reader.SetIncludedChannels({3, 1});
  EXPECT_EQ(reader.GetIncludedChannels(), (std::vector<int>{3, 1}));
  reader.SetIncludedChannels({});
  EXPECT_TRUE(reader.GetIncludedChannels().empty());
}

TEST(IReader, TheLevelFormOfReadBlockIgnoresTheLevel) {
  MinimalReader reader(ProjectIO::UINT16, ProjectIO::TwoChannels);
  IReader& asReader = reader;
  // Level 3 does not exist for a reader with a single layer, yet the block is valid and has the
  // asked size, because the base class hands the request to the form without a level.
  const Raster block = asReader.ReadBlock({0, 0, 0}, {3, 2, 1}, 0, 3);
  EXPECT_TRUE(block.Valid());
  EXPECT_EQ(block.GetDataType(), Raster::RG16);
  EXPECT_EQ(block.GetSize(), glm::ivec3(3, 2, 1));
}

TEST(IReader, BytesPerVoxelFollowTheTypeAndChannelCount) {
  struct Case {
    ProjectIO::DataType type;
    ProjectIO::Channels channels;
    std::size_t bytes;
  };
  // The bytes per sample are 1, 2, 4, 4 and 2 for UINT8, UINT16, UINT32, FLOAT and HALF_FLOAT,
  // multiplied by the channel count: three half floats take 6 bytes.
  const Case cases[] = {
      {ProjectIO::UINT8, ProjectIO::SingleChannel, 1},  {ProjectIO::UINT8, ProjectIO::FourChannels, 4},
      {ProjectIO::UINT16, ProjectIO::TwoChannels, 4},   {ProjectIO::UINT16, ProjectIO::ThreeChannels, 6},
      {ProjectIO::UINT32, ProjectIO::ThreeChannels, 12}, {ProjectIO::FLOAT, ProjectIO::FourChannels, 16},
      {ProjectIO::HALF_FLOAT, ProjectIO::ThreeChannels, 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MinimalReader(c.type, c.channels).GetBytesPerVoxel(), c.bytes) << c.type << " x" << c.channels;
  }
}

TEST(IReader, DataSizeForBlockRoundsTheRowVoxelCountUpToFour) {
  struct Case {
    ProjectIO::DataType type;
    ProjectIO::Channels channels;
    glm::ivec3 size;
    std::size_t bytes;
  };
  // The size is bytes per voxel times the width rounded up to a multiple of four, times height and
  // depth. The rounding counts voxels, not bytes: three floats become four, so 16 bytes. A zero or
  // negative extent on any axis gives 0, and it does so even when the other two are INT_MAX.
  const Case cases[] = {
      {ProjectIO::UINT16, ProjectIO::TwoChannels, {5, 2, 3}, 192},  // 4 x 8 x 2 x 3
      {ProjectIO::UINT8, ProjectIO::SingleChannel, {1, 1, 1}, 4},
      {ProjectIO::UINT8, ProjectIO::ThreeChannels, {4, 2, 1}, 24},
      {ProjectIO::FLOAT, ProjectIO::SingleChannel, {3, 1, 1}, 16},  // the raster holds only 12
      {ProjectIO::UINT8, ProjectIO::SingleChannel, {0, 5, 5}, 0},
      {ProjectIO::UINT8, ProjectIO::SingleChannel, {4, 0, 5}, 0},
      {ProjectIO::UINT8, ProjectIO::SingleChannel, {-4, 5, 5}, 0},
      {ProjectIO::UINT8, ProjectIO::SingleChannel, {4, 5, -1}, 0},
      {ProjectIO::UINT8, ProjectIO::SingleChannel, {INT_MAX, INT_MAX, 0}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MinimalReader(c.type, c.channels).GetDataSizeForBlock(c.size), c.bytes)
        << c.size.x << "," << c.size.y << "," << c.size.z;
  }
}

TEST(IReader, DataSizeForAHugeBlockSaturatesInsteadOfWrapping) {
  MinimalReader reader(ProjectIO::FLOAT, ProjectIO::FourChannels);
  // The width INT_MAX rounds up to 2^31, which no longer fits a 32-bit int, so the rounding has to
  // happen in a wider type. The full product is near 2^97 and is held at the largest size_t.
  EXPECT_EQ(reader.GetDataSizeForBlock({INT_MAX, INT_MAX, INT_MAX}), std::numeric_limits<std::size_t>::max());
  // Below the limit it is still exact: 16 x 2^31 x 2^26 x 2 = 2^62.
  EXPECT_EQ(reader.GetDataSizeForBlock({INT_MAX, 1 << 26, 2}), std::size_t{1} << 62);
  // 2^4 x 2^31 x 2^26 x 2^3 is exactly 2^64, the first power of two past a 64-bit size_t. Wrapping
  // would turn it into 0, which a caller would take for an empty block.
  EXPECT_EQ(reader.GetDataSizeForBlock({INT_MAX, 1 << 26, 8}), std::numeric_limits<std::size_t>::max());
}

TEST(IReader, SamplingAndStitchModeAreReportedAsUnsupported) {
  HeadlessContinue headless;
  MinimalReader reader(ProjectIO::UINT8, ProjectIO::SingleChannel);
  TestSupport::LogCapture log;
  const std::string sampling = "Sampling not supported for this reader.";
  EXPECT_EQ(reader.GetSampleMagnitude(), 0.0f);
  // The log holds each report's message line, and the headless box logs it again.
  const std::size_t perReport = log.Count(sampling);
  EXPECT_GE(perReport, 1u);
  EXPECT_TRUE(log.Has("): false")) << log.Text();
  reader.SetSampleMagnitude(2.0f);
  EXPECT_EQ(log.Count(sampling), 2 * perReport);
  // This getter reports again, which is why the next line expects three reports and not two.
  EXPECT_EQ(reader.GetSampleMagnitude(), 0.0f);  // nothing was stored
  EXPECT_EQ(log.Count(sampling), 3 * perReport);
  reader.SetStitchMode(true);
  EXPECT_EQ(log.Count("Stitch mode is not supported for this reader."), perReport);
}

TEST(DataProvider, DefaultProviderHasNoReader) {
  const DataProvider provider;
  EXPECT_FALSE(provider.Valid());
  EXPECT_EQ(provider.GetReader(), nullptr);
  EXPECT_TRUE(DataProvider(std::make_shared<MinimalReader>(ProjectIO::UINT8, ProjectIO::SingleChannel)).Valid());
}

TEST(DataProvider, AskingAProviderWithoutAReaderIsReportedAndAnsweredAsAnEmptyVolume) {
  HeadlessContinue headless;
  TestSupport::LogCapture log;
  DataProvider provider;
  const DataProvider& asConst = provider;
  EXPECT_FALSE(provider.ReadBlock({0, 0, 0}, {2, 2, 2}, 0).Valid());
  EXPECT_FALSE(provider.ReadBlockAtResolution({0, 0, 0}, {2, 2, 2}, 0, 1).Valid());
  EXPECT_EQ(provider.GetSize(), glm::ivec3(0));
  EXPECT_EQ(provider.GetFrameCount(), 0);
  EXPECT_EQ(provider.GetBytesPerVoxel(), 0u);
  EXPECT_EQ(provider.GetDataSizeForBlock({4, 4, 4}), 0u);
  EXPECT_TRUE(provider.GetChannelNames().empty());
  // The one geometric answer that is not zero: without a reader the voxel dimensions are still 1,
  // so dividing by them stays defined.
  EXPECT_EQ(asConst.GetVoxelDimensions(), glm::vec3(1, 1, 1));
  // The setters have nowhere to put their value and drop it after the report, as the empty list on
  // the next line shows.
  provider.SetIncludedChannels({1});
  EXPECT_TRUE(provider.GetIncludedChannels().empty());
  provider.SetSampleMagnitude(1.0f);
  provider.SetStitchMode(true);
  provider.SetSelectedVolume(1);
  EXPECT_EQ(provider.GetNativeHDF5Reader(), nullptr);
  EXPECT_TRUE(log.Has("This DataProvider holds no reader.")) << log.Text();
  EXPECT_TRUE(log.Has("m_reader != nullptr")) << log.Text();
}

TEST(DataProvider, ForwardsEveryOperationButTheThreeBaseOnes) {
  auto reader = std::make_shared<DistinctReader>();
  DataProvider provider(reader);
  // The calls go through the interface because that is how code that knows only IReader reaches a
  // provider; calling on the DataProvider itself could pick its own overloads instead of the
  // virtual ones.
  IReader& asReader = provider;

  EXPECT_EQ(asReader.GetSize(), glm::ivec3(11, 12, 13));
  EXPECT_EQ(asReader.GetFrameCount(), 5);
  EXPECT_EQ(asReader.GetDataType(), ProjectIO::UINT16);
  EXPECT_EQ(asReader.GetChannelsCount(), ProjectIO::ThreeChannels);
  EXPECT_TRUE(asReader.HasSupportOfArbitraryReads());
  EXPECT_EQ(asReader.GetBytesPerVoxel(), 1234u);
  // 1000 + 6 from the reader. Computed by the base rule from these values it would be 1234 x 8 =
  // 9872 or, with 6 bytes per voxel, 48.
  EXPECT_EQ(asReader.GetDataSizeForBlock({6, 1, 1}), 1006u);
  EXPECT_EQ(asReader.GetResolutionLayersCount(), 4);
  EXPECT_EQ(asReader.GetSampleMagnitude(), 3.0f);
  asReader.SetSampleMagnitude(0.25f);
  // Read from the reader itself, not back through the provider, so a value kept only in the
  // provider would fail.
  EXPECT_EQ(reader->GetSampleMagnitude(), 0.25f);
  asReader.SetStitchMode(true);
  EXPECT_TRUE(reader->stitchMode);
  EXPECT_EQ(asReader.GetChannelNames(), (std::vector<std::string>{"DAPI", "GFP", "RFP"}));
  EXPECT_EQ(asReader.GetVolumeCount(), 3);
  EXPECT_EQ(asReader.GetNIfTIAffine(), glm::mat4(2.0f));
  EXPECT_EQ(asReader.GetDCMBiasAndScale(), glm::vec4(-1024, 1, 0, 0));
  ASSERT_EQ(asReader.GetVolumeInfo().size(), 1u);
  EXPECT_EQ(asReader.GetVolumeInfo()[0].dimensions, "2x2x2");
  asReader.SetSelectedVolume(2);
  EXPECT_EQ(reader->selectedVolume, 2);
  EXPECT_EQ(asReader.GetWindowString(), "400");
  EXPECT_EQ(asReader.GetContrastString(), "40");
  EXPECT_EQ(asReader.GetNativeHDF5Reader(), reinterpret_cast<HDF5Reader*>(reader.get()));
  EXPECT_EQ(asReader.GetVoxelUnit(), "\xB5m");
  EXPECT_EQ(asReader.GetDefaultOpticalModel(), IReader::MIP);

  const Raster block = asReader.ReadBlock({1, 2, 3}, {2, 2, 2}, 4);
  EXPECT_EQ(block.GetData()[0], 42);
  EXPECT_EQ(reader->lastPosition, glm::ivec3(1, 2, 3));
  EXPECT_EQ(reader->lastFrame, 4);

  // The three that keep the base behaviour.
  EXPECT_EQ(asReader.GetVoxelDimensions("\xB5m"), glm::vec3(0, 0, 0));
  // The reader would have said (0.5, 0.5, 2) here and (7, 7, 7) above. The third operation that is
  // not forwarded is ReadBlock with a level, covered by the ReadBlockAtResolution test.
  EXPECT_EQ(asReader.GetVoxelDimensions(), glm::vec3(1, 1, 1));
}

TEST(DataProvider, ConstVoxelDimensionsForwardWhileTheReaderSlotGivesUnitVoxels) {
  DataProvider provider(std::make_shared<DistinctReader>());
  const DataProvider& asConst = provider;
  IReader& asReader = provider;
  EXPECT_EQ(asConst.GetVoxelDimensions(), glm::vec3(0.5f, 0.5f, 2.0f));
  // The same object gives two answers depending on how it is asked, so code that needs the real
  // spacing has to hold a DataProvider and use the const form.
  EXPECT_EQ(asReader.GetVoxelDimensions(), glm::vec3(1, 1, 1));
}

TEST(DataProvider, ReadBlockAtResolutionReachesTheLevelWhileTheReaderSlotReadsLevelZero) {
  auto reader = std::make_shared<DistinctReader>();
  DataProvider provider(reader);

  // The way to a finer or coarser level through a provider: the level arrives at the reader
  // unchanged, and the first byte 100 + 2 confirms which overload produced the block.
  const Raster level2 = provider.ReadBlockAtResolution({4, 0, 0}, {2, 1, 1}, 1, 2);
  EXPECT_EQ(reader->lastLevel, 2);
  EXPECT_EQ(level2.GetData()[0], 102);
  EXPECT_EQ(reader->lastPosition, glm::ivec3(4, 0, 0));
  EXPECT_EQ(reader->lastFrame, 1);

  IReader& asReader = provider;
  // Same arguments as above, but through the interface the level 2 is dropped and the level-0 form
  // serves the read without any error. Code holding only an IReader& to a provider cannot reach
  // other levels this way.
  const Raster level0 = asReader.ReadBlock({4, 0, 0}, {2, 1, 1}, 1, 2);
  EXPECT_EQ(reader->lastLevel, -1) << "the three-argument form must have served it";
  EXPECT_EQ(level0.GetData()[0], 42);
}

TEST(DataProvider, CopiesShareOneReader) {
  auto reader = std::make_shared<MinimalReader>(ProjectIO::UINT8, ProjectIO::FourChannels);
  DataProvider first(reader);
  DataProvider copy(first);
  DataProvider assigned;
  assigned = first;
  EXPECT_EQ(copy.GetReader(), reader);
  EXPECT_EQ(assigned.GetReader(), reader);
  // The four owners are the local pointer and the three providers; a provider that cloned its
  // reader would lower the count.
  EXPECT_EQ(reader.use_count(), 4);

  // Since the reader is shared, a selection made through one copy changes what all of them read.
  // Code that needs its own selection needs its own reader.
  copy.SetIncludedChannels({0, 2});
  EXPECT_EQ(first.GetIncludedChannels(), (std::vector<int>{0, 2}));
  EXPECT_EQ(assigned.GetIncludedChannels(), (std::vector<int>{0, 2}));
  // The provider's own list is not where the selection lives.
  EXPECT_EQ(static_cast<const IReader&>(first).GetIncludedChannels(), (std::vector<int>{0, 2}));
}

TEST(DataProvider, DroppingTheLastProviderReleasesTheReader) {
  auto reader = std::make_shared<MinimalReader>(ProjectIO::UINT8, ProjectIO::SingleChannel);
  std::weak_ptr<IReader> watch = reader;
  {
    // Moving the pointer leaves the providers as the only owners. With a copy, the local variable
    // would keep the reader alive past the scope and the last check would fail. The weak pointer
    // watches without adding an owner.
    DataProvider provider(std::move(reader));
    DataProvider copy = provider;
    EXPECT_FALSE(watch.expired());
  }
  EXPECT_TRUE(watch.expired());
}

TEST(DataProvider, ABaseReaderBehindAProviderStillReportsUnsupportedSampling) {
  HeadlessContinue headless;
  DataProvider provider(std::make_shared<MinimalReader>(ProjectIO::UINT8, ProjectIO::SingleChannel));
  TestSupport::LogCapture log;
  // The provider forwards the call and the reader's base class makes the report, so having a
  // reader does not by itself mean that sampling is available.
  EXPECT_EQ(provider.GetSampleMagnitude(), 0.0f);
  EXPECT_TRUE(log.Has("Sampling not supported for this reader.")) << log.Text();
}

}  // namespace
