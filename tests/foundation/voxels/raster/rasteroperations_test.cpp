/*
 * Checks the voxel operations of a raster, from conversion, rescaling and resampling to cropping,
 * combining and placing, and the half-float conversion beneath them. Small sources are built from
 * listed sample values, run through one operation and read back sample by sample; tests concerned
 * with strides and padding compare whole buffers. Operations that return a raster leave their
 * source alone, while the placing ones write into the raster they are called on. A refused
 * operation gives an invalid raster or leaves the target untouched, and logs a message that the
 * tests look for. The half-float conversion is compared bit for bit with a table written by the
 * oracle command.
 */
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/voxels/raster/halffloat.h"
#include "foundation/voxels/raster/raster.h"
#include "platform/messagebox.h"
#include "rastertestutil.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

using RasterTests::Bytes;
using RasterTests::GetSample;
using RasterTests::MakeRaster;

// Lives in the unnamed namespace, so it does not clash with a class of the same name in another
// test file. It has to be constructed before the first refused call, and its destructor clears the
// answer for the tests that follow.
class HeadlessContinue {
 public:
  HeadlessContinue() { Platform::SetHeadlessAnswer(2); }
  ~HeadlessContinue() { Platform::SetHeadlessAnswer(std::nullopt); }
};

constexpr double k_nan = std::numeric_limits<double>::quiet_NaN();
constexpr double k_inf = std::numeric_limits<double>::infinity();

// Counts up from start in steps of one: Iota(8, 1) gives 1 to 8.
std::vector<double> Iota(int count, double start = 0) {
  std::vector<double> values;
  for (int i = 0; i < count; ++i) values.push_back(start + i);
  return values;
}

// value (x, y, z) = x + 4y + 16z on a 4 x 4 x 4 raster.
std::vector<double> Cube4() { return Iota(64); }

// One operation with its input and its expected result. Samples are doubles because a double holds
// every 32-bit integer exactly, so one element type serves all the raster types.
struct NumericCase {
  const char* name;
  Raster::DataType sourceType;
  glm::ivec3 sourceSize;
  std::vector<double> source;
  std::function<Raster(const Raster&)> operation;
  Raster::DataType resultType;
  glm::ivec3 resultSize;
  // An empty list means that the result must have no data at all, as when a single voxel is
  // down-sampled.
  std::vector<double> expected;
  // Zero demands an exact match. Only a float mean, whose terms have no exact binary form, needs
  // some room.
  double tolerance = 0;
};

// Each operation on a few voxels, with the values worked out by hand.
TEST(RasterOperations, NumericCases) {
  // Some values traced: ConvertToR16Bit turns 200 into 200 x 256 = 51200 where ConvertTo16Bit
  // leaves 200. 100 x 1.5 + 0.7 = 150.7 is cut to 150. The mean of 1 to 8 is 4.5 and rounds to 5.
  // On 3 x 3 x 3 only the first 2 x 2 x 2 block counts: 52 / 8 = 6.5 gives 7. With an x edge,
  // column 2 alone gives 40 + 2 = 42, where columns 2 and 3 would give 42.5 and round to 43.
  // Resizing 2 to 5 samples at 0.2, 0.6, 1.0, 1.4 and 1.8, hence 7, 7, 9, 9, 9.
  const std::vector<NumericCase> cases = {
      {"ConvertTo16Bit keeps 8-bit values", Raster::R8, {1, 1, 1}, {200},
       [](const Raster& r) { return r.ConvertTo16Bit(); }, Raster::R16, {1, 1, 1}, {200}},
      {"ConvertToR16Bit scales 8-bit values", Raster::R8, {1, 1, 1}, {200},
       [](const Raster& r) { return r.ConvertToR16Bit(0); }, Raster::R16, {1, 1, 1}, {51200}},
      {"ConvertToR16Bit picks a channel", Raster::RGB32, {2, 1, 1}, {1, 0x12345678, 3, 4, 0xFFFF0000u, 6},
       [](const Raster& r) { return r.ConvertToR16Bit(1); }, Raster::R16, {2, 1, 1}, {0x1234, 0xFFFF}},
      {"ConvertTo8Bit of 16 bits keeps the high byte", Raster::R16, {1, 1, 1}, {0x1234},
       [](const Raster& r) { return r.ConvertTo8Bit(); }, Raster::R8, {1, 1, 1}, {0x12}},
      {"ConvertTo8Bit of 32 bits keeps the top byte", Raster::R32, {1, 1, 1}, {2147483653.0},
       [](const Raster& r) { return r.ConvertTo8Bit(); }, Raster::R8, {1, 1, 1}, {128}},
      {"ConvertTo16Bit of 32 bits keeps the high half", Raster::RG32, {1, 1, 1}, {0xABCD1234u, 7},
       [](const Raster& r) { return r.ConvertTo16Bit(); }, Raster::RG16, {1, 1, 1}, {0xABCD, 0}},
      {"ConvertToFloat of 255", Raster::R8, {1, 1, 1}, {255},
       [](const Raster& r) { return r.ConvertToFloat(); }, Raster::RF, {1, 1, 1}, {1.0}},
      {"ConvertToFloat of 65535", Raster::R16, {1, 1, 1}, {65535},
       [](const Raster& r) { return r.ConvertToFloat(); }, Raster::RF, {1, 1, 1}, {1.0}},
      {"ConvertToFloat of 4294967295", Raster::R32, {1, 1, 1}, {4294967295.0},
       [](const Raster& r) { return r.ConvertToFloat(); }, Raster::RF, {1, 1, 1}, {1.0}},
      {"ConvertTo8Bit of floats", Raster::RF, {2, 1, 1}, {0.5, 1.0},
       [](const Raster& r) { return r.ConvertTo8Bit(); }, Raster::R8, {2, 1, 1}, {127, 255}},
      {"ConvertTo16Bit of floats", Raster::RGF, {1, 1, 1}, {0.5, 1.0},
       [](const Raster& r) { return r.ConvertTo16Bit(); }, Raster::RG16, {1, 1, 1}, {32767, 65535}},
      {"ExtractChannel takes the third samples", Raster::RGB16, {2, 1, 1}, {1, 2, 3, 4, 5, 6},
       [](const Raster& r) { return r.ExtractChannel(2); }, Raster::R16, {2, 1, 1}, {3, 6}},
      {"Inverse of 16 bits", Raster::R16, {1, 1, 1}, {1000},
       [](const Raster& r) { return r.Inverse(); }, Raster::R16, {1, 1, 1}, {64535}},
      {"Inverse of 8 and 32 bits", Raster::R32, {1, 1, 1}, {5},
       [](const Raster& r) { return r.Inverse(); }, Raster::R32, {1, 1, 1}, {4294967290.0}},
      {"Inverse of floats", Raster::RF, {1, 1, 1}, {0.25},
       [](const Raster& r) { return r.Inverse(); }, Raster::RF, {1, 1, 1}, {0.75}},
      {"LinearTransform clamps 8 bits high", Raster::R8, {1, 1, 1}, {200},
       [](const Raster& r) { return r.LinearTransform(2, 10); }, Raster::R8, {1, 1, 1}, {255}},
      {"LinearTransform clamps 8 bits low", Raster::R8, {1, 1, 1}, {3},
       [](const Raster& r) { return r.LinearTransform(1, -5); }, Raster::R8, {1, 1, 1}, {0}},
      {"LinearTransform keeps the low 32 bits", Raster::R32, {1, 1, 1}, {10},
       [](const Raster& r) { return r.LinearTransform(-1, 0); }, Raster::R32, {1, 1, 1}, {4294967286.0}},
      {"LinearTransform of 16 bits", Raster::R16, {2, 1, 1}, {100, 60000},
       [](const Raster& r) { return r.LinearTransform(1.5f, 0.7f); }, Raster::R16, {2, 1, 1}, {150, 65535}},
      {"LinearTransform of floats", Raster::RF, {1, 1, 1}, {0.5},
       [](const Raster& r) { return r.LinearTransform(3, -1); }, Raster::RF, {1, 1, 1}, {0.5}},
      {"DownSample2X rounds the mean half up", Raster::R8, {2, 2, 2}, Iota(8, 1),
       [](const Raster& r) { return r.DownSample2X(); }, Raster::R8, {1, 1, 1}, {5}},
      {"DownSample2X of 3 x 3 x 3", Raster::R16, {3, 3, 3}, Iota(27),
       [](const Raster& r) { return r.DownSample2X(); }, Raster::R16, {1, 1, 1}, {7}},
      {"DownSample2X of one voxel", Raster::R8, {1, 1, 1}, {9},
       [](const Raster& r) { return r.DownSample2X(); }, Raster::R8, {0, 0, 0}, {}},
      {"DownSample2X majority", Raster::R16, {2, 2, 2}, {5, 9, 9, 5, 1, 2, 3, 4},
       [](const Raster& r) { return r.DownSample2X({0, 0, 0}, true); }, Raster::R16, {1, 1, 1}, {9}},
      {"DownSample2X majority tie goes to the first to reach the count", Raster::R16, {2, 2, 2},
       {1, 2, 3, 2, 3, 1, 4, 5}, [](const Raster& r) { return r.DownSample2X({0, 0, 0}, true); }, Raster::R16,
       {1, 1, 1}, {2}},
      // Float means stay unrounded (0.3, not 0.0).
      {"DownSample2X of floats keeps the mean", Raster::RF, {2, 2, 2}, {0.2, 0.4, 0.2, 0.4, 0.2, 0.4, 0.2, 0.4},
       [](const Raster& r) { return r.DownSample2X(); }, Raster::RF, {1, 1, 1}, {0.3}, 1e-6},
      // Source x + 16y + 64z on 4 x 2 x 2: x = 1 averages only column 2.
      {"DownSample2X edge uses the even column", Raster::R8, {4, 2, 2},
       {0, 1, 2, 3, 16, 17, 18, 19, 64, 65, 66, 67, 80, 81, 82, 83},
       [](const Raster& r) { return r.DownSample2X({1, 0, 0}); }, Raster::R8, {2, 1, 1}, {41, 42}},
      {"Resize takes the centre voxels", Raster::R8, {4, 4, 4}, Cube4(),
       [](const Raster& r) { return r.Resize({2, 2, 2}); }, Raster::R8, {2, 2, 2},
       {1 + 4 + 16, 3 + 4 + 16, 1 + 12 + 16, 3 + 12 + 16, 1 + 4 + 48, 3 + 4 + 48, 1 + 12 + 48, 3 + 12 + 48}},
      {"Resize up repeats voxels", Raster::R16, {2, 1, 1}, {7, 9},
       [](const Raster& r) { return r.Resize({5, 1, 1}); }, Raster::R16, {5, 1, 1}, {7, 7, 9, 9, 9}},
      {"Crop of a box", Raster::R8, {4, 4, 4}, Cube4(),
       [](const Raster& r) { return r.Crop({1, 2, 3}, {2, 1, 1}); }, Raster::R8, {2, 1, 1}, {1 + 8 + 48, 2 + 8 + 48}},
      {"MirrorY reverses rows", Raster::RGB8, {1, 3, 1}, {1, 2, 3, 4, 5, 6, 7, 8, 9},
       [](const Raster& r) { return r.MirrorY(); }, Raster::RGB8, {1, 3, 1}, {7, 8, 9, 4, 5, 6, 1, 2, 3}},
  };
  for (const NumericCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Raster source = MakeRaster(c.sourceType, c.sourceSize, c.source);
    // Taken before the operation runs. Buffers are shared between copies, so an operation working
    // in place by mistake would show up as a change in the source.
    const std::string before = Bytes(source);
    const Raster result = c.operation(source);
    EXPECT_EQ(Bytes(source), before);
    EXPECT_EQ(result.GetDataType(), c.resultType);
    EXPECT_EQ(result.GetSize(), c.resultSize);
    // Ties the presence of data to the expected list, so a refused operation cannot pass for one
    // that yields an empty raster.
    EXPECT_EQ(result.GetDataSize() != 0, !c.expected.empty());
    if (!c.expected.empty()) {
      EXPECT_TRUE(result.Valid());
      // The result must own a separate buffer, even where the operation leaves the values as they
      // were.
      EXPECT_NE(result.GetData(), source.GetData());
    }
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_NEAR(GetSample(result, i), c.expected[i], c.tolerance) << "sample " << i;
    }
  }
}

TEST(RasterOperations, ConversionResultsArePaddedRasters) {
  // The row stride changes with the voxel size: five R16 voxels take 10 bytes padded to 12, five
  // R8 voxels take 5 padded to 8. The result therefore has 8 x 3 x 2 = 48 bytes, not half of the
  // source's 72.
  const Raster r16 = Raster::ConstructEmpty(Raster::R16, {5, 3, 2});
  const Raster r8 = r16.ConvertTo8Bit();
  EXPECT_EQ(r8.GetDataSize(), 48u);
  EXPECT_TRUE(r8.Valid());
}

// Values far outside the target range have a defined result: the 8 and
// 16-bit conversions keep the low bits of the truncated value (NaN and
// values beyond 32 bits count as -2^31, whose low bits are 0), and the
// clamping rescale saturates instead.
TEST(RasterOperations, OutOfRangeFloatsConvertToDefinedValues) {
  const std::vector<double> samples = {k_nan, k_inf, -k_inf, 1e10, -1e10, 2.0, -0.5, 1e-30};
  const Raster source = MakeRaster(Raster::RF, {8, 1, 1}, samples);

  const Raster to8 = source.ConvertTo8Bit();
  // 2.0 x 255 = 510 is 0x1FE, whose low byte is 254. -0.5 x 255 = -127.5 is cut to -127, which is
  // 129 as an unsigned byte. The tiny last sample is cut to 0.
  const std::vector<double> expected8 = {0, 0, 0, 0, 0, 254, 129, 0};
  for (std::size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(GetSample(to8, i), expected8[i]) << i;

  const Raster to16 = source.ConvertTo16Bit();
  // The same rule with 65535: 131070 is 0x1FFFE and keeps 65534, while -32767.5 is cut to -32767
  // and becomes 32769.
  const std::vector<double> expected16 = {0, 0, 0, 0, 0, 65534, 32769, 0};
  for (std::size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(GetSample(to16, i), expected16[i]) << i;

  const Raster r8 = MakeRaster(Raster::R8, {3, 1, 1}, {0, 1, 255});
  // The rescale clamps where the conversions above wrap: any positive sample times 1e30 goes to
  // the maximum, and a negative factor gives 0. A NaN factor gives 0 as well.
  const Raster huge = r8.LinearTransform(1e30f, 0);
  EXPECT_EQ(GetSample(huge, 0), 0);  // 0 x 1e30
  EXPECT_EQ(GetSample(huge, 1), 255);
  EXPECT_EQ(GetSample(huge, 2), 255);
  const Raster hugeNegative = r8.LinearTransform(-1e30f, 0);
  EXPECT_EQ(GetSample(hugeNegative, 2), 0);
  const Raster notANumber = r8.LinearTransform(std::nanf(""), 0);
  EXPECT_EQ(GetSample(notANumber, 2), 0);

  const Raster r16 = MakeRaster(Raster::R16, {2, 1, 1}, {1, 65535});
  EXPECT_EQ(GetSample(r16.LinearTransform(1e20f, 0), 0), 65535);
  EXPECT_EQ(GetSample(r16.LinearTransform(-1e20f, 0), 1), 0);

  // 32-bit samples are the exception among the integer types: they do not saturate. A product far
  // out of range gives 0, and 1 x 1 - 2 = -1 keeps its low 32 bits, 4294967295.
  const Raster r32 = MakeRaster(Raster::R32, {2, 1, 1}, {1, 4294967295.0});
  const Raster r32huge = r32.LinearTransform(1e30f, 0);
  EXPECT_EQ(GetSample(r32huge, 0), 0);
  EXPECT_EQ(GetSample(r32huge, 1), 0);
  EXPECT_EQ(GetSample(r32.LinearTransform(std::nanf(""), 0), 0), 0);
  EXPECT_EQ(GetSample(r32.LinearTransform(1, -2), 0), 4294967295.0);
}

TEST(RasterOperations, HalfFloatsAreRefusedByConversionsWithAReport) {
  HeadlessContinue answer;
  const Raster half = Raster::ConstructEmpty(Raster::RHF, {3, 2, 1});
  const Raster rgbHalf = Raster::ConstructEmpty(Raster::RGBHF, {3, 2, 1});
  // The calls are stored and not run here, so that each one can execute under a log of its own.
  // They refer to the two rasters by reference, which have to outlive the list.
  const std::vector<std::function<Raster()>> operations = {
      [&] { return half.ConvertTo8Bit(); },        [&] { return half.ConvertTo16Bit(); },
      [&] { return half.ConvertToFloat(); },       [&] { return rgbHalf.ConvertToR16Bit(0); },
      [&] { return half.Inverse(); },              [&] { return half.LinearTransform(2, 1); },
  };
  for (std::size_t i = 0; i < operations.size(); ++i) {
    // A new capture for every operation, so a message logged by one cannot satisfy the check for
    // the next.
    TestSupport::LogCapture log;
    const Raster result = operations[i]();
    EXPECT_FALSE(result.Valid()) << i;
    EXPECT_EQ(result.GetDataSize(), 0u) << i;
    EXPECT_TRUE(log.Has("Data type not supported") || log.Has("Wrong data type for conversion.")) << i << log.Text();
  }
  TestSupport::LogCapture log;
  // A half-float raster already has one 16-bit channel, so it draws the redundancy notice first
  // and is then refused for its sample type. Both messages are expected from this single call.
  EXPECT_FALSE(half.ConvertToR16Bit(0).Valid());
  EXPECT_TRUE(log.Has("This conversion is redundant.")) << log.Text();
  EXPECT_TRUE(log.Has("Wrong data type for conversion.")) << log.Text();
  // Drops the notice logged by the half-float call, which would otherwise satisfy the next check
  // whatever the R16 call did.
  log.Clear();
  const Raster r16 = MakeRaster(Raster::R16, {2, 1, 1}, {3, 4});
  // For R16 the redundancy is only reported: the call still returns a raster with the same bytes.
  const Raster copy = r16.ConvertToR16Bit(0);
  EXPECT_TRUE(log.Has("This conversion is redundant.")) << log.Text();
  EXPECT_EQ(Bytes(copy), Bytes(r16));
}

TEST(RasterOperations, BadChannelIndicesGiveAnEmptyRaster) {
  HeadlessContinue answer;
  TestSupport::LogCapture log;
  const Raster rgb = Raster::ConstructEmpty(Raster::RGB8, {2, 2, 1});
  // Valid channels of an RGB raster are 0 to 2, so 3 and -1 are the nearest indices outside at
  // either end.
  EXPECT_FALSE(rgb.ExtractChannel(3).Valid());
  EXPECT_FALSE(rgb.ExtractChannel(-1).Valid());
  EXPECT_FALSE(rgb.ConvertToR16Bit(3).Valid());
  EXPECT_FALSE(rgb.ConvertToR16Bit(-1).Valid());
  EXPECT_TRUE(log.Has("Wrong channel to extract")) << log.Text();
}

TEST(RasterOperations, CombineInterleavesChannelsInArgumentOrder) {
  HeadlessContinue answer;
  const Raster a = MakeRaster(Raster::R8, {2, 1, 1}, {1, 2});
  const Raster b = MakeRaster(Raster::RG8, {2, 1, 1}, {10, 11, 20, 21});
  // One channel and two channels add up to three. For each voxel the samples of a come first and
  // those of b after them: 1, 10, 11 and then 2, 20, 21.
  const Raster ab = Raster::Combine(a, b);
  EXPECT_EQ(ab.GetDataType(), Raster::RGB8);
  const std::vector<double> expected = {1, 10, 11, 2, 20, 21};
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(GetSample(ab, i), expected[i]);

  const Raster c = MakeRaster(Raster::R16, {1, 1, 1}, {1});
  const Raster d = MakeRaster(Raster::R16, {1, 1, 1}, {2});
  const Raster e = MakeRaster(Raster::R16, {1, 1, 1}, {3});
  const Raster f = MakeRaster(Raster::R16, {1, 1, 1}, {4});
  // Four single channels are the most that fit. The three-argument call below covers the overload
  // in between.
  const Raster cdef = Raster::Combine(c, d, e, f);
  EXPECT_EQ(cdef.GetDataType(), Raster::RGBA16);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(GetSample(cdef, static_cast<std::size_t>(i)), i + 1);
  EXPECT_EQ(Raster::Combine(c, d, e).GetDataType(), Raster::RGB16);

  // A combination that must be refused, with the message it has to log.
  struct Bad {
    std::function<Raster()> combine;
    const char* message;
  };
  const Raster wide = Raster::ConstructEmpty(Raster::R8, {3, 1, 1});
  const Raster rgba = Raster::ConstructEmpty(Raster::RGBA8, {2, 1, 1});
  // The channel limit applies to the sum: 2 + 4 = 6 in the third row and 1 + 1 + 1 + 2 = 5 in the
  // last. In the first row a and c differ in size as well as in type, and the row asks for the
  // type message.
  const Bad bad[] = {
      {[&] { return Raster::Combine(a, c); }, "Different datatypes!"},
      {[&] { return Raster::Combine(a, wide); }, "Different size!"},
      {[&] { return Raster::Combine(b, rgba); }, "Too many channels. 4 is maximum!"},
      {[&] { return Raster::Combine(a, a, a, b); }, "Too many channels. 4 is maximum!"},
  };
  for (const Bad& row : bad) {
    TestSupport::LogCapture log;
    EXPECT_FALSE(row.combine().Valid()) << row.message;
    EXPECT_TRUE(log.Has(row.message)) << log.Text();
  }
}

TEST(RasterOperations, CropOfTheWholeRasterIsACopyAndOutOfBoundsIsEmpty) {
  HeadlessContinue answer;
  Raster source = Raster::ConstructEmpty(Raster::RGB16, {5, 3, 2});
  // Fills padding as well as voxels: a row has 30 voxel bytes and 2 of padding. The comparison
  // below thus requires a crop of the whole raster to keep the padding too.
  for (std::size_t i = 0; i < source.GetDataSize(); ++i) source.GetData()[i] = static_cast<std::uint8_t>(i * 7);
  const Raster whole = source.Crop({0, 0, 0}, source.GetSize());
  EXPECT_EQ(Bytes(whole), Bytes(source));
  EXPECT_NE(whole.GetData(), source.GetData());

  TestSupport::LogCapture log;
  // The second argument is a size, so starting at 1 with a width of 5 ends at 6 in a raster of
  // width 5. The box is refused, not trimmed.
  EXPECT_FALSE(source.Crop({1, 0, 0}, {5, 3, 2}).Valid());
  EXPECT_FALSE(source.Crop({-1, 0, 0}, {2, 2, 2}).Valid());
  EXPECT_EQ(log.Count("W: Can not crop, out of bounds!"), 2u) << log.Text();
}

TEST(RasterOperations, MirrorTwiceGivesBackTheVoxels) {
  Raster source = Raster::ConstructEmpty(Raster::RGB8, {5, 4, 3});
  for (std::size_t i = 0; i < source.GetDataSize(); ++i) source.GetData()[i] = static_cast<std::uint8_t>(i * 13);
  // Padding is filled too, so two mirrorings must also bring every padding byte back. The next
  // check is needed because a MirrorY that did nothing would pass this one.
  EXPECT_EQ(Bytes(source.MirrorY().MirrorY()), Bytes(source));
  EXPECT_NE(Bytes(source.MirrorY()), Bytes(source));
}

// Rows of different padding: a 5-voxel RGB8 source (16-byte rows) placed
// into a 7-voxel RGB8 raster (24-byte rows). Each row lands at its own
// stride; padding and the voxels around the box stay as they were.
TEST(RasterOperations, PlaceStepsEachRasterByItsOwnRowStride) {
  HeadlessContinue answer;
  Raster source = Raster::ConstructEmpty(Raster::RGB8, {5, 2, 2});
  for (int z = 0; z < 2; ++z) {
    for (int y = 0; y < 2; ++y) {
      // Gives every voxel byte of the source its own value from 1 to 60. A byte that lands in the
      // wrong place is recognised by its value, and none equals the padding marker or the target's
      // fill.
      for (int i = 0; i < 15; ++i) source.GetScanLinePtr(y, z)[i] = static_cast<std::uint8_t>(1 + i + 15 * y + 30 * z);
      source.GetScanLinePtr(y, z)[15] = 0xEE;  // padding, never copied
    }
  }
  Raster target = Raster::ConstructEmpty(Raster::RGB8, {7, 4, 3});
  // The fill covers the target's padding, so a write past the end of a row would be noticed.
  std::memset(target.GetData(), 0xCC, target.GetDataSize());
  target.Place(source, {2, 1, 1});
  for (int z = 0; z < 3; ++z) {
    for (int y = 0; y < 4; ++y) {
      const std::uint8_t* row = target.GetScanLinePtr(y, z);
      for (int i = 0; i < 24; ++i) {
        // Two voxels in from the left are 6 bytes, and five voxels of 3 bytes reach up to byte 21.
        // That is also where the target's voxels end, so bytes 21 to 23 are padding and must keep
        // the fill.
        const bool inside = z >= 1 && y >= 1 && y <= 2 && i >= 6 && i < 21;
        const int expected = inside ? 1 + (i - 6) + 15 * (y - 1) + 30 * (z - 1) : 0xCC;
        ASSERT_EQ(row[i], expected) << "z " << z << " y " << y << " byte " << i;
      }
    }
  }

  // Whole-raster placement copies the buffer.
  Raster same = Raster::ConstructEmpty(Raster::RGB8, {5, 2, 2});
  // Type and size are the same here, so the buffers correspond byte for byte. Unlike in the
  // partial placement above, the source's padding marker is expected in the result.
  same.Place(source, {0, 0, 0});
  EXPECT_EQ(Bytes(same), Bytes(source));

  // Refused placements write nothing.
  const std::string before = Bytes(target);
  TestSupport::LogCapture log;
  // 3 + 5 = 8 exceeds the target's width of 7. The last of the three calls fits in size and is
  // refused for its type alone.
  target.Place(source, {3, 0, 0});
  target.Place(source, {-1, 0, 0});
  target.Place(Raster::ConstructEmpty(Raster::RGB16, {1, 1, 1}), {0, 0, 0});
  EXPECT_EQ(Bytes(target), before);
  EXPECT_TRUE(log.Has("Can not place, out of bounds!")) << log.Text();
  EXPECT_TRUE(log.Has("Different datatypes!")) << log.Text();
}

TEST(RasterOperations, PlaceUpSampledRepeatsVoxelsAndClipsAtTheBounds) {
  const Raster source = MakeRaster(Raster::R16, {2, 2, 2}, Iota(8, 1));
  Raster target = Raster::ConstructEmpty(Raster::R16, {3, 3, 3});
  // Doubling 2 x 2 x 2 gives a 4 x 4 x 4 block, of which the target holds 3 x 3 x 3. The surplus
  // is cut off, whereas Place refuses a box that does not fit.
  target.PlaceUpSampled(source, {2, 2, 2}, {0, 0, 0});
  for (int z = 0; z < 3; ++z) {
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 3; ++x) {
        // Integer division finds the source voxel, whose value is 1 + x + 2y + 4z. Target voxel
        // (2, 1, 0) falls in source voxel (1, 0, 0) and must read 2.
        const double expected = 1 + (x / 2) + 2 * (y / 2) + 4 * (z / 2);
        EXPECT_EQ(GetSample(target, static_cast<std::size_t>(x + 3 * y + 9 * z)), expected) << x << y << z;
      }
    }
  }
  // Clipped without a report, with an offset.
  Raster offset = Raster::ConstructEmpty(Raster::R16, {3, 1, 1});
  // The first voxel, tripled, would cover x = 1 to 3, and x = 3 lies outside. The second would
  // start at x = 4, so the value 6 never appears.
  offset.PlaceUpSampled(MakeRaster(Raster::R16, {2, 1, 1}, {5, 6}), {3, 1, 1}, {1, 0, 0});
  EXPECT_EQ(GetSample(offset, 0), 0);
  EXPECT_EQ(GetSample(offset, 1), 5);
  EXPECT_EQ(GetSample(offset, 2), 5);
}

TEST(RasterOperations, PlaceResizedSamplesVoxelCentresIntoTheBox) {
  const Raster source = MakeRaster(Raster::R8, {4, 4, 4}, Cube4());
  Raster target = Raster::ConstructEmpty(Raster::R8, {4, 3, 3});
  // The first triple is the corner of the box, the second its size. Box index i samples the source
  // at (i + 0.5) x 4 / 2, so 0 takes voxel 1 and 1 takes voxel 3 on each axis.
  target.PlaceResized(source, {1, 1, 1}, {2, 2, 2});
  // The target's first voxel lies outside the box and stays zero.
  EXPECT_EQ(GetSample(target, 0), 0);
  // Box voxel (0, 0, 0) at (1, 1, 1) takes source (1, 1, 1).
  EXPECT_EQ(GetSample(target, 1 + 4 * 1 + 12 * 1), 1 + 4 + 16);
  // Box voxel (1, 1, 1) at (2, 2, 2) takes source (3, 3, 3).
  EXPECT_EQ(GetSample(target, 2 + 4 * 2 + 12 * 2), 63);
}

// Majority compares whole voxels: 1-byte labels are not counted in pairs,
// 4-byte labels not by their low half, colours not by their first two bytes.
TEST(RasterOperations, MajorityComparesWholeVoxels) {
  // Label 1 occurs four times and label 7 three times, although 7 comes first and fills the first
  // pair.
  const Raster r8 = MakeRaster(Raster::R8, {2, 2, 2}, {7, 7, 7, 1, 1, 1, 1, 2});
  EXPECT_EQ(GetSample(r8.DownSample2X({0, 0, 0}, true), 0), 1);

  // Six of the voxels share the low half 0x0005, but as whole values 0x00020005 leads with three,
  // ahead of 9 with two.
  const Raster r32 = MakeRaster(Raster::R32, {2, 2, 2},
                                {0x00010005u, 0x00020005u, 0x00030005u, 0x00020005u, 0x00040005u, 0x00020005u, 9, 9});
  EXPECT_EQ(GetSample(r32.DownSample2X({0, 0, 0}, true), 0), 0x00020005u);

  // RGBA8 voxels that agree in R and G but not in B.
  const Raster rgba = MakeRaster(Raster::RGBA8, {2, 2, 2},
                                 {1, 2, 3, 4, 1, 2, 9, 4, 1, 2, 9, 4, 5, 5, 5, 5, 1, 2, 3, 4, 1, 2, 9, 4, 0, 0, 0, 0, 1, 1, 1, 1});
  // The colour (1, 2, 9, 4) occurs three times and (1, 2, 3, 4) twice, while a count on the first
  // two bytes would merge them. The winner is returned as a whole voxel, not chosen channel by
  // channel.
  const Raster down = rgba.DownSample2X({0, 0, 0}, true);
  const std::vector<double> expected = {1, 2, 9, 4};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(GetSample(down, i), expected[i]);
}

TEST(RasterOperations, HalfFloatDownSamplingAveragesAndRoundsToTheNearestHalf) {
  // Halves: 1.0 = 0x3C00, 2.0 = 0x4000, 0.1 ~ 0x2E66, 65504 = 0x7BFF.
  const Raster ones = MakeRaster(Raster::RHF, {2, 2, 2}, std::vector<double>(8, 0x3C00));
  // Samples of half rasters are passed in and read back as bit patterns, not as the numbers they
  // encode. Averaging the patterns as integers would happen to give the right answer here, so this
  // case alone proves little.
  EXPECT_EQ(GetSample(ones.DownSample2X(), 0), 0x3C00);
  const Raster mixed = MakeRaster(Raster::RHF, {2, 2, 2}, {0x3C00, 0x4000, 0x3C00, 0x4000, 0x3C00, 0x4000, 0x3C00, 0x4000});
  EXPECT_EQ(GetSample(mixed.DownSample2X(), 0), 0x3E00);  // 1.5
  const Raster tenths = MakeRaster(Raster::RGHF, {2, 2, 2}, {0x2E66, 0x7BFF, 0x2E66, 0x7BFF, 0x2E66, 0x7BFF, 0x2E66, 0x7BFF,
                                                             0x2E66, 0x7BFF, 0x2E66, 0x7BFF, 0x2E66, 0x7BFF, 0x2E66, 0x7BFF});
  // The two channels are averaged separately. Eight times 65504 is 524032, far above the largest
  // half, yet the mean has to come back exactly.
  const Raster down = tenths.DownSample2X();
  EXPECT_EQ(GetSample(down, 0), 0x2E66);
  EXPECT_EQ(GetSample(down, 1), 0x7BFF);  // no overflow: the sum is kept in single precision
}

// The software half conversion against numpy: every half to float, and a
// large set of floats (specials, random bit patterns, the half range and the
// subnormal range) to half.
TEST(HalfFloat, MatchesNumpyInBothDirections) {
  TestSupport::TempDir dir;
  const std::string table = (dir / "half.bin").string();
  ASSERT_EQ(TestSupport::RunCommand(RasterTests::OracleCommand("halftable " + TestSupport::ShellQuote(table))), 0);
  const std::string bytes = TestSupport::ReadFileBytes(table);
  // The table starts with 65536 floats of 4 bytes, followed by a 4-byte count. Checking the length
  // first keeps the reads below within the string.
  ASSERT_GE(bytes.size(), 65536u * 4 + 4);

  // The position in the table is the half's bit pattern, so no separate key is stored.
  for (std::uint32_t h = 0; h < 65536; ++h) {
    std::uint32_t expected;
    std::memcpy(&expected, bytes.data() + h * 4, 4);
    const float value = HalfFloat::ToFloat(static_cast<std::uint16_t>(h));
    std::uint32_t got;
    // Compares bit patterns and not values, so that 0 and -0 count as different.
    std::memcpy(&got, &value, 4);
    // The payload of a NaN may differ between the two conversions. Only the exponent, all ones, is
    // compared.
    if (std::isnan(value)) {
      EXPECT_EQ(got & 0x7F800000u, 0x7F800000u);
      EXPECT_EQ(expected & 0x7F800000u, 0x7F800000u);
    } else {
      // Stops at the first difference, since a fault in the conversion could otherwise report tens
      // of thousands of values.
      ASSERT_EQ(got, expected) << "half " << h;
    }
  }
  std::uint32_t count;
  std::memcpy(&count, bytes.data() + 65536 * 4, 4);
  // After the count come that many 4-byte floats and then as many 2-byte halves, 6 bytes per pair.
  // An exact match shows that the file was written in full and that the count was read from the
  // right place.
  ASSERT_EQ(bytes.size(), 65536u * 4 + 4 + count * 6u);
  const char* floats = bytes.data() + 65536 * 4 + 4;
  // The halves follow all the floats as a block of their own, so entry i is found at different
  // strides in the two blocks.
  const char* halves = floats + count * 4;
  for (std::uint32_t i = 0; i < count; ++i) {
    float value;
    // The block is raw bytes from a string, so values are copied out instead of being read through
    // a cast pointer.
    std::memcpy(&value, floats + i * 4, 4);
    std::uint16_t expected;
    std::memcpy(&expected, halves + i * 2, 2);
    const std::uint16_t got = HalfFloat::FromFloat(value);
    if (std::isnan(value)) {
      EXPECT_EQ(got & 0x7C00u, 0x7C00u);
      // A zero mantissa under a full exponent would be infinity, 0x7C00. At least one mantissa bit
      // must therefore be set for a NaN to stay a NaN.
      EXPECT_NE(got & 0x03FFu, 0u);
    } else {
      ASSERT_EQ(got, expected) << "float " << value;
    }
  }
}

}  // namespace

