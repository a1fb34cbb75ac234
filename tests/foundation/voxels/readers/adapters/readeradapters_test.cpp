/*
 * Checks the adapters that combine, extract, invert, convert and rescale the voxel blocks of other
 * readers. The numeric tests collect OracleCase records and hand them to CheckAgainstNumpy, which
 * writes the source blocks to disk, runs a Python script over them and compares its results with
 * the adapters' blocks. That relies on a source giving the same samples each time it is read, as
 * the adapter reads it again after the script has run. The remaining tests work in process and pin
 * which descriptions pass through, the order of source reads, reader ownership, copying, and the
 * outcome for mismatched, failing or absent sources.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <tuple>

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include "foundation/voxels/readers/adapters/channelcombiner.h"
#include "foundation/voxels/readers/adapters/channelextracter.h"
#include "foundation/voxels/readers/adapters/colorinverse.h"
#include "foundation/voxels/readers/emptyreader.h"
#include "foundation/voxels/readers/adapters/lineartransform.h"
#include "foundation/voxels/readers/adapters/readeradapters.h"
#include "foundation/voxels/readers/adapters/sampletypeconverters.h"
#include "patternreader.h"
#include "platform/messagebox.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

using VoxelTests::PackedBytes;
using VoxelTests::PatternReader;
using VoxelTests::ReadRequest;

// Fixes the headless answer for one scope. The destructor clears it, so an ASSERT that returns
// early from a test can't leave it set for the next one. It goes back to no answer rather than to
// an earlier one, so two of these should not overlap.
class HeadlessContinue {
 public:
  HeadlessContinue() { Platform::SetHeadlessAnswer(2); }
  ~HeadlessContinue() { Platform::SetHeadlessAnswer(std::nullopt); }
};

// Builds a provider over a pattern reader named "p" plus the seed, which is how the read-order
// test tells its sources apart. Readers given the same log vector append to one list, so the order
// of reads across readers can be seen.
DataProvider Pattern(ProjectIO::DataType type, ProjectIO::Channels channels, std::uint64_t seed,
                     glm::ivec3 size = {16, 16, 8}, int frames = 3,
                     std::shared_ptr<std::vector<ReadRequest>> log = nullptr) {
  return DataProvider(std::make_shared<PatternReader>("p" + std::to_string(seed), type, channels, size, frames, seed,
                                                      std::move(log)));
}

// The digit is the sample width in bytes. Whatever is not listed falls through to f2, which is how
// half floats get their name.
std::string NumpyType(ProjectIO::DataType type) {
  switch (type) {
    case ProjectIO::UINT8: return "u1";
    case ProjectIO::UINT16: return "u2";
    case ProjectIO::UINT32: return "u4";
    case ProjectIO::FLOAT: return "f4";
    default: return "f2";
  }
}

// One adapter with the sources it was built from, listed in the order the adapter received them.
// Position, size and frame apply to sources and adapter alike, so both sides cover the same
// region. The defaults start off the origin, use three different extents and skip frame 0, so
// swapped axes or an ignored offset or frame would show up.
struct OracleCase {
  std::string name;
  std::string op;  // as the oracle script reads it
  DataProvider adapter;
  std::vector<DataProvider> sources;
  glm::ivec3 position{2, 1, 1};
  glm::ivec3 size{5, 3, 2};
  int frame = 1;
};

// Writes each case's source blocks, lets the numpy script compute the
// expected blocks, and compares the adapters' blocks with them byte for byte.
void CheckAgainstNumpy(const std::vector<OracleCase>& cases) {
  // The ASSERT macros below leave this function but not the test that called it, and they need a
  // void return type. A caller that adds steps after this call can't assume that the comparison
  // ran to its end.
  TestSupport::TempDir dir;
  // Case names double as folder names, so they must be unique within one call; a repeated name
  // would overwrite the earlier case's files.
  for (const OracleCase& c : cases) {
    const auto folder = dir / c.name;
    std::filesystem::create_directories(folder);
    // The stream is local to the iteration, so case.txt is flushed and closed before the script
    // starts. Moving it out of the loop would risk the script seeing a partial file.
    std::ofstream description(folder / "case.txt");
    description << "op " << c.op << "\n";
    for (std::size_t i = 0; i < c.sources.size(); ++i) {
      DataProvider source = c.sources[i];
      const Raster block = source.ReadBlock(c.position, c.size, c.frame);
      ASSERT_TRUE(block.Valid()) << c.name;
      const std::string file = "src" + std::to_string(i) + ".bin";
      TestSupport::WriteFileBytes(folder / file, PackedBytes(block));
      description << "src " << NumpyType(source.GetDataType()) << " " << source.GetChannelsCount() << " " << c.size.x
                  << " " << c.size.y << " " << c.size.z << " " << file << "\n";
    }
  }
  const std::string command = std::string(VOXMIRA_PYTHON) + " " +
                              TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/adapter_oracle.py") +
                              " " + TestSupport::ShellQuote(dir.Path().string());
  // One run of the script covers all the case folders, so Python starts once per call. If it
  // fails, no expected files can be relied on, so the function stops here.
  ASSERT_EQ(TestSupport::RunCommand(command), 0) << command;

  for (const OracleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto folder = dir / c.name;
    std::istringstream description(TestSupport::ReadFileBytes(folder / "expected.txt"));
    std::string dtype;
    // If expected.txt is empty, dtype stays empty and channels ends as 0, so the expectations
    // below fail instead of passing by chance.
    int channels = 0;
    description >> dtype >> channels;

    DataProvider adapter = c.adapter;
    EXPECT_EQ(NumpyType(adapter.GetDataType()), dtype);
    EXPECT_EQ(static_cast<int>(adapter.GetChannelsCount()), channels);

    const Raster block = adapter.ReadBlock(c.position, c.size, c.frame);
    ASSERT_TRUE(block.Valid());
    EXPECT_EQ(block.GetSize(), c.size);
    // The type an adapter announces and the type of the block it delivers are separate answers.
    // Both are held against the script's, since an adapter could convert the samples and still
    // announce the source's type.
    ProjectIO::DataType blockType;
    ProjectIO::Channels blockChannels;
    ProjectIO::RasterTypeToDataTypeAndChannel(block.GetDataType(), blockType, blockChannels);
    EXPECT_EQ(NumpyType(blockType), dtype);
    EXPECT_EQ(static_cast<int>(blockChannels), channels);

    const std::string expected = TestSupport::ReadFileBytes(folder / "expected.bin");
    const std::string actual = PackedBytes(block);
    // The sizes must agree before std::mismatch runs: its three-iterator form walks the length of
    // actual and would read past the end of a shorter expected.
    ASSERT_EQ(actual.size(), expected.size());
    const auto mismatch = std::mismatch(actual.begin(), actual.end(), expected.begin());
    // Reports the position of the first difference rather than printing two binary blocks.
    EXPECT_TRUE(mismatch.first == actual.end())
        << "first differing byte " << (mismatch.first - actual.begin()) << " of " << actual.size();
  }
}

TEST(ReaderAdapters, CombinersMatchNumpyConcatenation) {
  using namespace ProjectIO;
  std::vector<OracleCase> cases;
  {
    auto a = Pattern(UINT8, SingleChannel, 1), b = Pattern(UINT8, SingleChannel, 2);
    cases.push_back({"combine2_u8", "combine", Combine2(a, b), {a, b}});
  }
  {
    auto a = Pattern(FLOAT, SingleChannel, 3), b = Pattern(FLOAT, SingleChannel, 4);
    // Reads the whole volume of the first frame, so both the first and the last voxel on each axis
    // are compared.
    cases.push_back({"combine2_f32", "combine", Combine2(a, b), {a, b}, {0, 0, 0}, {16, 16, 8}, 0});
  }
  {
    // The first source has two channels, so the result must have 2 + 1 + 1 = 4. Counting sources
    // instead of channels would give 3.
    auto a = Pattern(UINT16, TwoChannels, 5), b = Pattern(UINT16, SingleChannel, 6), c = Pattern(UINT16, SingleChannel, 7);
    cases.push_back({"combine3_u16", "combine", Combine3(a, b, c), {a, b, c}});
  }
  {
    auto a = Pattern(UINT8, SingleChannel, 8), b = Pattern(UINT8, SingleChannel, 9),
         c = Pattern(UINT8, SingleChannel, 10), d = Pattern(UINT8, SingleChannel, 11);
    // This region touches the far end of the volume: planes 5 to 7 of 8, in the last of the three
    // frames.
    cases.push_back({"combine4_u8", "combine", Combine4(a, b, c, d), {a, b, c, d}, {3, 0, 5}, {7, 5, 3}, 2});
  }
  {
    auto a = Pattern(UINT32, SingleChannel, 12), b = Pattern(UINT32, SingleChannel, 13),
         c = Pattern(UINT32, SingleChannel, 14), d = Pattern(UINT32, SingleChannel, 15);
    cases.push_back({"combine4_u32", "combine", Combine4(a, b, c, d), {a, b, c, d}});
  }
  CheckAgainstNumpy(cases);
}

TEST(ReaderAdapters, ExtractInvertAndConversionsMatchNumpy) {
  using namespace ProjectIO;
  std::vector<OracleCase> cases;
  // The braces stop after the source, so these cases keep the default position, size and frame of
  // OracleCase.
  const auto add = [&](const std::string& name, const std::string& op, DataProvider adapter, DataProvider source) {
    cases.push_back({name, op, adapter, {source}});
  };
  std::uint64_t seed = 100;
  // Raising the seed on each call gives each source its own samples, so a block taken from the
  // wrong source would not match.
  const auto p = [&](DataType type, Channels channels) { return Pattern(type, channels, ++seed); };

  {
    auto s = p(UINT16, ThreeChannels);
    add("extract1_rgb16", "extract 1", ExtractChannel(s, 1), s);
  }
  {
    // Channel numbers start at 0, so 3 picks the last of the four.
    auto s = p(UINT8, FourChannels);
    add("extract3_rgba8", "extract 3", ExtractChannel(s, 3), s);
  }
  {
    auto s = p(FLOAT, TwoChannels);
    add("extract0_rgf", "extract 0", ExtractChannel(s, 0), s);
  }
  // Each row goes through all four operations, so converting to the type a source already has is
  // covered too, as with rgb8 to 8 bits or rf to float. The tag keeps the case names unique.
  for (const auto& [type, channels, tag] : std::vector<std::tuple<DataType, Channels, std::string>>{
           {UINT8, ThreeChannels, "rgb8"}, {UINT16, SingleChannel, "r16"}, {UINT16, TwoChannels, "rg16"},
           {UINT32, SingleChannel, "r32"}, {FLOAT, SingleChannel, "rf"}, {FLOAT, FourChannels, "rgbaf"}}) {
    auto s = p(type, channels);
    add("invert_" + tag, "invert", Invert(s), s);
    add("to8_" + tag, "to8", ConvertTo8Bit(s), s);
    add("to16_" + tag, "to16", ConvertTo16Bit(s), s);
    add("tofloat_" + tag, "tofloat", ConvertToFloat(s), s);
  }
  CheckAgainstNumpy(cases);
}

TEST(ReaderAdapters, LinearTransformMatchesNumpyInSinglePrecision) {
  using namespace ProjectIO;
  struct Case {
    DataType type;
    Channels channels;
    float a;
    float b;
    std::string tag;
  };
  // Several rows can push results out of the sample range. The first takes a sample of 200 to 2 *
  // 200 + 10 = 410, above 255; the second takes samples under 5 below zero; rg8_neg gives 300 for
  // a sample of 0. The script and the adapter must therefore agree on clamping and rounding as
  // well as on the product.
  const Case table[] = {
      {UINT8, SingleChannel, 2.0f, 10.0f, "r8_2_10"},     {UINT16, SingleChannel, 1.0f, -5.0f, "r16_1_m5"},
      {UINT32, SingleChannel, -1.0f, 0.0f, "r32_m1_0"},   {FLOAT, SingleChannel, 0.5f, 0.25f, "rf_half"},
      {UINT16, ThreeChannels, 3.7f, -100.0f, "rgb16_3.7"}, {UINT8, TwoChannels, -0.3f, 300.0f, "rg8_neg"},
      {UINT32, TwoChannels, 0.001f, 7.5f, "rg32_small"},
  };
  std::vector<OracleCase> cases;
  std::uint64_t seed = 200;
  for (const Case& c : table) {
    auto s = Pattern(c.type, c.channels, ++seed);
    char op[96];
    // Nine significant digits are enough to restore a float exactly, so the script can work with
    // the same factor and offset as the adapter.
    std::snprintf(op, sizeof op, "linear %.9g %.9g", c.a, c.b);
    cases.push_back({"linear_" + c.tag, op, ApplyTransform(s, c.a, c.b), {s}});
  }
  CheckAgainstNumpy(cases);
}

// A source with answers of its own in every slot.
class DescribedSource : public PatternReader {
 public:
  DescribedSource() : PatternReader("described", ProjectIO::UINT16, ProjectIO::ThreeChannels, {9, 8, 7}, 4, 77) {}
  Raster ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame, int level) override {
    // Nothing else writes lastLevel, so if it still holds -1 after a read, this four-argument form
    // was not used.
    lastLevel = level;
    return PatternReader::ReadBlock(position, size, frame);
  }
  using PatternReader::ReadBlock;
  bool HasSupportOfArbitraryReads() const override { return false; }
  // This and several answers below differ on purpose from what the test expects of an adapter,
  // here 0.5, 0.5, 2 against 1, 1, 1. A forwarded answer therefore can't pass for a base one.
  glm::vec3 GetVoxelDimensions() override { return {0.5f, 0.5f, 2.0f}; }
  int GetResolutionLayersCount() const override { return 4; }
  float GetSampleMagnitude() const override { return 2.0f; }
  std::vector<std::string> GetChannelNames() override { return {"DAPI", "GFP", "RFP"}; }
  int GetVolumeCount() const override { return 3; }
  glm::mat4 GetNIfTIAffine() override { return glm::mat4(3.0f); }
  glm::vec4 GetDCMBiasAndScale() override { return {-1024, 1, 0, 0}; }
  std::vector<VolumeInfo> GetVolumeInfo() const override { return {{"a", "", "", "1", "1"}}; }
  std::string GetWindowString() const override { return "400"; }
  std::string GetContrastString() const override { return "40"; }
  std::string GetVoxelUnit() const override { return "\xB5m"; }
  OpticalModel GetDefaultOpticalModel() const override { return ABSORPTION; }

  int lastLevel = -1;
};

TEST(ReaderAdapters, DescribeTheVolumeAsTheSourceButKeepTheBaseAnswersForTheRest) {
  HeadlessContinue headless;
  auto source = std::make_shared<DescribedSource>();
  // Selects channels on the source so that the empty selection expected of the adapter further
  // down means something.
  source->SetIncludedChannels({0, 2});
  ColorInverse adapter(source);
  IReader& reader = adapter;

  // This first group must come from the source. A new IReader method has to be placed in one of
  // the two groups, since an adapter that does not forward it silently gives the base answer.
  EXPECT_EQ(reader.GetSize(), glm::ivec3(9, 8, 7));
  EXPECT_EQ(reader.GetFrameCount(), 4);
  EXPECT_EQ(reader.GetDataType(), ProjectIO::UINT16);
  EXPECT_EQ(reader.GetChannelsCount(), ProjectIO::ThreeChannels);
  EXPECT_FALSE(reader.HasSupportOfArbitraryReads());
  EXPECT_EQ(reader.GetNIfTIAffine(), glm::mat4(3.0f));
  EXPECT_EQ(reader.GetDCMBiasAndScale(), glm::vec4(-1024, 1, 0, 0));
  EXPECT_EQ(reader.GetWindowString(), "400");
  EXPECT_EQ(reader.GetContrastString(), "40");
  EXPECT_EQ(reader.GetDefaultOpticalModel(), IReader::ABSORPTION);

  // From here on the base class answers, although the source has values of its own. The channel
  // names, for instance, are numbered from the channel count instead of being DAPI, GFP and RFP.
  EXPECT_EQ(reader.GetVoxelDimensions(), glm::vec3(1, 1, 1));
  EXPECT_EQ(reader.GetVoxelUnit(), "");
  EXPECT_EQ(reader.GetResolutionLayersCount(), 1);
  EXPECT_EQ(reader.GetVolumeCount(), 1);
  EXPECT_TRUE(reader.GetVolumeInfo().empty());
  EXPECT_EQ(reader.GetChannelNames(), (std::vector<std::string>{"Channel 1", "Channel 2", "Channel 3"}));
  EXPECT_TRUE(reader.GetIncludedChannels().empty());
  // Three channels of two bytes each.
  EXPECT_EQ(reader.GetBytesPerVoxel(), 6u);
  TestSupport::LogCapture log;
  // The capture has to exist before this call, because the message is logged while the magnitude
  // is being asked for.
  EXPECT_EQ(reader.GetSampleMagnitude(), 0.0f);
  EXPECT_TRUE(log.Has("Sampling not supported for this reader."));

  // A provider over the adapter forwards to the adapter's answers.
  const DataProvider provider = Invert(DataProvider(source));
  EXPECT_EQ(provider.GetVoxelDimensions(), glm::vec3(1, 1, 1));
  EXPECT_EQ(provider.GetVoxelUnit(), "");
}

TEST(ReaderAdapters, TheLevelFormReadsTheSourceAtFullResolution) {
  auto source = std::make_shared<DescribedSource>();
  LinearTransform adapter(source, 1.0f, 0.0f);
  // Calling through IReader finds the four-argument overload whatever the adapter class itself
  // declares. Level 2 is requested, yet the source should see a plain read.
  const Raster block = static_cast<IReader&>(adapter).ReadBlock({0, 0, 0}, {2, 2, 1}, 0, 2);
  EXPECT_TRUE(block.Valid());
  EXPECT_EQ(source->lastLevel, -1) << "the source must be read with the three-argument form";
  ASSERT_EQ(source->Log().size(), 1u);
}

TEST(ReaderAdapters, AdaptersReplaceOnlyTheirOwnAnswers) {
  using namespace ProjectIO;
  auto rgb16 = Pattern(UINT16, ThreeChannels, 1);
  EXPECT_EQ(ExtractChannel(rgb16, 2).GetChannelsCount(), SingleChannel);
  EXPECT_EQ(ExtractChannel(rgb16, 2).GetDataType(), UINT16);
  EXPECT_EQ(ConvertTo8Bit(rgb16).GetDataType(), UINT8);
  EXPECT_EQ(ConvertTo8Bit(rgb16).GetChannelsCount(), ThreeChannels);
  EXPECT_EQ(ConvertTo8Bit(rgb16).GetBytesPerVoxel(), 3u);
  EXPECT_EQ(ConvertTo16Bit(Pattern(FLOAT, SingleChannel, 2)).GetDataType(), UINT16);
  EXPECT_EQ(ConvertToFloat(rgb16).GetDataType(), FLOAT);
  // Three channels of four bytes, where the 16-bit source has 3 * 2 = 6. The size follows the
  // adapter's type and not the source's.
  EXPECT_EQ(ConvertToFloat(rgb16).GetBytesPerVoxel(), 12u);
  EXPECT_EQ(Invert(rgb16).GetDataType(), UINT16);
  EXPECT_EQ(ApplyTransform(rgb16, 2, 1).GetChannelsCount(), ThreeChannels);
  EXPECT_EQ(ApplyTransform(rgb16, 2, 1).GetDataType(), UINT16);
}

TEST(ReaderAdapters, ACombinerIsDescribedByItsFirstSourceWithTheChannelsSummed) {
  using namespace ProjectIO;
  // The three sources differ in size and frame count, so each answer shows which source it came
  // from. The block read below stays inside the smallest of them.
  auto first = Pattern(UINT16, TwoChannels, 1, {5, 5, 5}, 2);
  auto second = Pattern(UINT16, SingleChannel, 2, {3, 3, 3}, 7);
  auto third = Pattern(UINT16, SingleChannel, 3, {4, 4, 4}, 9);
  DataProvider combined = Combine3(first, second, third);
  EXPECT_EQ(combined.GetSize(), glm::ivec3(5, 5, 5));
  EXPECT_EQ(combined.GetFrameCount(), 2);
  EXPECT_EQ(combined.GetDataType(), UINT16);
  EXPECT_EQ(combined.GetChannelsCount(), FourChannels);
  // 2 + 1 + 1 channels of two bytes each.
  EXPECT_EQ(combined.GetBytesPerVoxel(), 8u);
  EXPECT_EQ(combined.ReadBlock({0, 0, 0}, {2, 2, 2}, 0).GetDataType(), Raster::RGBA16);
  // With the arguments swapped, the smaller source comes first and its size is the one reported.
  EXPECT_EQ(Combine2(second, first).GetSize(), glm::ivec3(3, 3, 3));
  EXPECT_EQ(Combine4(third, second, second, second).GetChannelsCount(), FourChannels);
}

TEST(ReaderAdapters, CombinersReadEverySourceWithTheSameRequestLastSourceFirst) {
  using namespace ProjectIO;
  auto log = std::make_shared<std::vector<ReadRequest>>();
  std::vector<DataProvider> sources;
  for (int i = 0; i < 4; ++i) sources.push_back(Pattern(UINT8, SingleChannel, 10 + i, {8, 8, 8}, 2, log));
  // Checks the logged requests, returns the reader names in the order they were read and empties
  // the log. Without the clear, the next combiner's list would begin with the previous one's
  // reads.
  const auto names = [&] {
    std::vector<std::string> result;
    for (const ReadRequest& r : *log) {
      EXPECT_EQ(r.position, glm::ivec3(1, 2, 3));
      EXPECT_EQ(r.size, glm::ivec3(3, 2, 1));
      EXPECT_EQ(r.frame, 1);
      result.push_back(r.reader);
    }
    log->clear();
    return result;
  };
  // The block itself is dropped; what matters is the trace it leaves in the shared log. The seeds
  // 10 to 13 make the names p10 to p13.
  Combine2(sources[0], sources[1]).ReadBlock({1, 2, 3}, {3, 2, 1}, 1);
  EXPECT_EQ(names(), (std::vector<std::string>{"p11", "p10"}));
  Combine3(sources[0], sources[1], sources[2]).ReadBlock({1, 2, 3}, {3, 2, 1}, 1);
  EXPECT_EQ(names(), (std::vector<std::string>{"p12", "p11", "p10"}));
  Combine4(sources[0], sources[1], sources[2], sources[3]).ReadBlock({1, 2, 3}, {3, 2, 1}, 1);
  EXPECT_EQ(names(), (std::vector<std::string>{"p13", "p12", "p11", "p10"}));
}

// The bytes must match exactly, so inverting may not lose anything at any of the three integer
// widths. Floating point sources are left out of this promise.
TEST(ReaderAdapters, InvertingTwiceGivesBackIntegerBlocks) {
  using namespace ProjectIO;
  for (const DataType type : {UINT8, UINT16, UINT32}) {
    auto source = Pattern(type, TwoChannels, 40 + type);
    DataProvider twice = Invert(Invert(source));
    const Raster expected = source.ReadBlock({1, 1, 1}, {7, 3, 2}, 2);
    const Raster actual = twice.ReadBlock({1, 1, 1}, {7, 3, 2}, 2);
    EXPECT_EQ(PackedBytes(actual), PackedBytes(expected)) << type;
  }
}

TEST(ReaderAdapters, NestedAdaptersComposeTheirOperations) {
  using namespace ProjectIO;
  auto a = Pattern(UINT16, SingleChannel, 50);
  auto b = Pattern(UINT16, TwoChannels, 51);
  // The second channel of (a, b0, b1) is b0.
  DataProvider picked = ExtractChannel(Combine2(a, b), 1);
  EXPECT_EQ(PackedBytes(picked.ReadBlock({0, 0, 0}, {5, 4, 3}, 0)),
            PackedBytes(ExtractChannel(b, 0).ReadBlock({0, 0, 0}, {5, 4, 3}, 0)));
  // Converting after a transform sees the transformed samples.
  DataProvider chain = ConvertTo8Bit(ApplyTransform(a, 0.0f, 4660.0f));  // every sample 0x1234
  // The factor 0 wipes out the pattern and leaves the offset 4660 = 0x1234 in each sample, of
  // which the 8-bit conversion keeps the high byte, 0x12. In the other order 4660 would not fit
  // the 8-bit samples, so the result also proves the nesting order.
  const Raster block = chain.ReadBlock({0, 0, 0}, {3, 1, 1}, 0);
  ASSERT_TRUE(block.Valid());
  EXPECT_EQ(block.GetData()[0], 0x12);
  EXPECT_EQ(block.GetData()[2], 0x12);
}

TEST(ReaderAdapters, TheDocumentedExamplesHold) {
  using namespace ProjectIO;
  // ApplyTransform(p, 2, 10) gives 255 where the source holds 200: an all-zero
  // source shifted to 200 first.
  DataProvider zeros = OpenEmptyReader({4, 4, 4}, SingleChannel, UINT8);
  // The inner transform gives 1 * 0 + 200 = 200 and the outer one 2 * 200 + 10 = 410, which is
  // held at 255 instead of wrapping round to 154.
  const Raster saturated = ApplyTransform(ApplyTransform(zeros, 1, 200), 2, 10).ReadBlock({0, 0, 0}, {1, 1, 1}, 0);
  EXPECT_EQ(saturated.GetData()[0], 255);
  // Combine2 of two UINT8 channels gives RG8, first source's sample first.
  auto a = Pattern(UINT8, SingleChannel, 60);
  auto b = Pattern(UINT8, SingleChannel, 61);
  DataProvider rg = Combine2(a, b);
  EXPECT_EQ(rg.GetBytesPerVoxel(), 2u);
  const Raster pair = rg.ReadBlock({3, 3, 3}, {1, 1, 1}, 0);
  EXPECT_EQ(pair.GetDataType(), Raster::RG8);
  // The block is a single voxel, so bytes 0 and 1 are its two channels.
  EXPECT_EQ(pair.GetData()[0], a.ReadBlock({3, 3, 3}, {1, 1, 1}, 0).GetData()[0]);
  EXPECT_EQ(pair.GetData()[1], b.ReadBlock({3, 3, 3}, {1, 1, 1}, 0).GetData()[0]);
}

TEST(ReaderAdapters, FreeFunctionsShareTheReadersAndLeaveTheProvidersAlone) {
  auto reader = std::make_shared<PatternReader>("s", ProjectIO::UINT8, ProjectIO::ThreeChannels,
                                                glm::ivec3(4, 4, 4), 1, 1);
  DataProvider provider(reader);
  // The baseline is taken once the provider holds the reader, so the adapter made next must
  // account for exactly one more reference.
  const long before = reader.use_count();
  DataProvider inverted = Invert(provider);
  EXPECT_EQ(reader.use_count(), before + 1);
  EXPECT_EQ(provider.GetReader(), reader);
  EXPECT_EQ(provider.GetChannelsCount(), ProjectIO::ThreeChannels);
  DataProvider extracted = ExtractChannel(inverted, 0);
  EXPECT_EQ(inverted.GetChannelsCount(), ProjectIO::ThreeChannels);
  EXPECT_EQ(extracted.GetChannelsCount(), ProjectIO::SingleChannel);

  // A weak pointer watches the reader without keeping it alive. The owners are then dropped one by
  // one until only extracted is left, which reaches the reader through the inverting adapter it
  // wraps.
  std::weak_ptr<IReader> watch = reader;
  reader.reset();
  provider = DataProvider();
  inverted = DataProvider();
  EXPECT_FALSE(watch.expired()) << "the nested adapter still holds the source";
  extracted = DataProvider();
  EXPECT_TRUE(watch.expired());
}

TEST(ReaderAdapters, ACopiedAdapterStartsWithoutAChannelSelectionWhileAssignmentCarriesIt) {
  auto source = std::make_shared<PatternReader>("s", ProjectIO::UINT8, ProjectIO::TwoChannels, glm::ivec3(4), 1, 1);
  auto other = std::make_shared<PatternReader>("t", ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(4), 1, 2);

  ChannelCombiner2 combiner(source, other);
  combiner.SetIncludedChannels({1, 2});
  // The copy constructor drops the selection but keeps the sources, as the count of 2 + 1 = 3
  // channels shows.
  ChannelCombiner2 copied(combiner);
  EXPECT_TRUE(copied.GetIncludedChannels().empty());
  EXPECT_EQ(copied.GetChannelsCount(), ProjectIO::ThreeChannels);

  // Starts with 1 + 1 = 2 channels, so a count of 3 afterwards shows that the assignment replaced
  // the sources as well as the selection.
  ChannelCombiner2 assigned(other, other);
  assigned = combiner;
  EXPECT_EQ(assigned.GetIncludedChannels(), (std::vector<int>{1, 2}));
  EXPECT_EQ(assigned.GetChannelsCount(), ProjectIO::ThreeChannels);

  ChannelCombiner2 moved(std::move(copied));
  EXPECT_TRUE(moved.GetIncludedChannels().empty());
  EXPECT_EQ(moved.GetChannelsCount(), ProjectIO::ThreeChannels);

  ChannelCombiner2 moveAssigned(other, other);
  // Move assignment carries the selection just as copy assignment does. The object moved from is
  // not used again.
  moveAssigned = std::move(assigned);
  EXPECT_EQ(moveAssigned.GetIncludedChannels(), (std::vector<int>{1, 2}));

  ChannelExtracter extracter(source, 1);
  extracter.SetIncludedChannels({0});
  ChannelExtracter extracterCopy(extracter);
  EXPECT_TRUE(extracterCopy.GetIncludedChannels().empty());
  LinearTransform transform(source, 2.0f, 3.0f);
  LinearTransform transformCopy(transform);
  const Raster a = transform.ReadBlock({0, 0, 0}, {2, 2, 2}, 0);
  const Raster b = transformCopy.ReadBlock({0, 0, 0}, {2, 2, 2}, 0);
  EXPECT_EQ(PackedBytes(a), PackedBytes(b)) << "the factor and offset travel with the copy";
  // The temporary copy must still extract channel 1; only the selection is lost in copying, not
  // the channel number.
  EXPECT_EQ(PackedBytes(ChannelExtracter(extracter).ReadBlock({0, 0, 0}, {2, 2, 2}, 0)),
            PackedBytes(extracter.ReadBlock({0, 0, 0}, {2, 2, 2}, 0)));
}

TEST(ReaderAdapters, MismatchedSourcesAreReportedByTheRasterOperationsWhenABlockIsRead) {
  using namespace ProjectIO;
  HeadlessContinue headless;
  TestSupport::LogCapture log;

  DataProvider types = Combine2(Pattern(UINT8, SingleChannel, 1), Pattern(UINT16, SingleChannel, 2));
  EXPECT_EQ(types.GetChannelsCount(), TwoChannels);  // built without a check
  EXPECT_TRUE(log.Text().empty());
  // Building the combiner logged nothing; the differing types are first noticed when the blocks
  // are joined, so the read has to happen before the log is checked.
  types.ReadBlock({0, 0, 0}, {3, 3, 3}, 0);
  EXPECT_TRUE(log.Has("Different datatypes!")) << log.Text();

  // Emptied before each new situation, so that a message left by an earlier one can't satisfy the
  // next check.
  log.Clear();
  DataProvider many = Combine3(Pattern(UINT8, TwoChannels, 1), Pattern(UINT8, TwoChannels, 2),
                               Pattern(UINT8, SingleChannel, 3));
  EXPECT_EQ(static_cast<int>(many.GetChannelsCount()), 5);
  EXPECT_EQ(many.GetBytesPerVoxel(), 0u);  // no raster type has five channels
  many.ReadBlock({0, 0, 0}, {3, 3, 3}, 0);
  EXPECT_TRUE(log.Has("Too many channels. 4 is maximum!")) << log.Text();

  log.Clear();
  // Valid channels of this source are 0 to 2, so these are the first one past the end, one well
  // past it and a negative one. The log is checked once after the loop, which shows that at least
  // one of them was reported.
  for (const int channel : {3, 7, -1}) {
    ExtractChannel(Pattern(UINT16, ThreeChannels, 4), channel).ReadBlock({0, 0, 0}, {3, 3, 3}, 0);
  }
  EXPECT_TRUE(log.Has("Wrong channel to extract")) << log.Text();

  log.Clear();
  // Half floats have no inversion: the read gives an invalid raster together with a message.
  const Raster half = Invert(Pattern(HALF_FLOAT, SingleChannel, 5)).ReadBlock({0, 0, 0}, {3, 3, 3}, 0);
  EXPECT_FALSE(half.Valid());
  EXPECT_TRUE(log.Has("Data type not supported")) << log.Text();
}

// A source whose reads fail.
class FailingSource : public PatternReader {
 public:
  FailingSource() : PatternReader("failing", ProjectIO::UINT8, ProjectIO::SingleChannel, {4, 4, 4}, 1, 1) {}
  using PatternReader::ReadBlock;
  // An empty raster stands for a failed read. Size, type and channel count still come from
  // PatternReader, so adapters can be built over this source as usual and the failure appears when
  // a block is read.
  Raster ReadBlock(glm::ivec3, glm::ivec3, int) override { return Raster(); }
};

TEST(ReaderAdapters, AnInvalidSourceBlockGivesNoVoxels) {
  HeadlessContinue headless;
  TestSupport::LogCapture log;
  DataProvider failing(std::make_shared<FailingSource>());
  for (DataProvider adapter : {Invert(failing), ConvertTo8Bit(failing), ConvertTo16Bit(failing),
                               ConvertToFloat(failing), ApplyTransform(failing, 2, 1), ExtractChannel(failing, 0)}) {
    const Raster block = adapter.ReadBlock({0, 0, 0}, {2, 2, 2}, 0);
    EXPECT_FALSE(block.Valid());
  }
  // One failed source is enough to spoil the combination, even though the other delivers its
  // block.
  const Raster combined = Combine2(failing, Pattern(ProjectIO::UINT8, ProjectIO::SingleChannel, 3))
                              .ReadBlock({0, 0, 0}, {2, 2, 2}, 0);
  EXPECT_FALSE(combined.Valid());
}

TEST(ReaderAdapters, AnAdapterOverAProviderWithoutAReaderReportsInsteadOfCrashing) {
  HeadlessContinue headless;
  TestSupport::LogCapture log;
  const DataProvider none;
  const DataProvider real = Pattern(ProjectIO::UINT8, ProjectIO::SingleChannel, 1);
  // The combiners are given the missing reader in different places, last, first and last again, so
  // the check can't depend on the first source alone.
  for (DataProvider adapter : {Invert(none), ConvertTo8Bit(none), ConvertTo16Bit(none), ConvertToFloat(none),
                               ApplyTransform(none, 2, 1), ExtractChannel(none, 0), Combine2(real, none),
                               Combine3(none, real, real), Combine4(real, real, real, none)}) {
    // The provider counts as valid because it does hold a reader, namely the adapter; what is
    // missing is the source behind it.
    ASSERT_TRUE(adapter.Valid());
    EXPECT_FALSE(adapter.ReadBlock({0, 0, 0}, {2, 2, 2}, 0).Valid());
    // The answers are thrown away; these calls only have to return. A method that newly forwards
    // to the source belongs in this list.
    adapter.GetSize();
    adapter.GetFrameCount();
    adapter.GetDataType();
    adapter.GetChannelsCount();
    adapter.HasSupportOfArbitraryReads();
    adapter.GetNIfTIAffine();
    adapter.GetDCMBiasAndScale();
    adapter.GetWindowString();
    adapter.GetContrastString();
    adapter.GetDefaultOpticalModel();
    adapter.GetChannelNames();
  }
  EXPECT_TRUE(log.Has("This reader adapter has no source reader.")) << log.Text();
  // The missing source adds no channels, so the sum is 1 + 0.
  EXPECT_EQ(Combine2(real, none).GetChannelsCount(), ProjectIO::SingleChannel);
}

}  // namespace
