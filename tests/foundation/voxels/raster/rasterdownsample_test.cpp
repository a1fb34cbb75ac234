// Down-sampling of random rasters against a numpy reference computed by
// the oracle script from the same buffer.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "foundation/voxels/raster/raster.h"
#include "rastertestutil.h"
#include "support/testfiles.h"

namespace {

// One job given both to DownSample2X and to the oracle. The fields are passed on unchanged to
// each, so a difference in the output comes from the computation.
struct OracleCase {
  const char* name;
  Raster::DataType type;
  glm::ivec3 size;
  glm::ivec3 edge;
  bool majority;
  // Labels for masks: a few values, so that ties are common; 0 means
  // random bytes.
  int labels;
};

// Builds the input for one case. The float tests below rely on the order of the type values: RF to
// RGBAF are neighbours and the half types come after them. Label rasters keep zeroed padding, the
// others have random padding.
Raster RandomSource(const OracleCase& c, std::uint64_t seed) {
  Raster raster = Raster::ConstructEmpty(c.type, c.size);
  std::string bytes = TestSupport::PseudoRandomBytes(raster.GetDataSize(), seed);
  if (c.labels != 0) {
    // Whole voxels drawn from a small set of label voxels.
    const std::size_t b = raster.GetBytesPerVoxel();
    const std::string palette = TestSupport::PseudoRandomBytes(b * static_cast<std::size_t>(c.labels), seed + 1);
    for (int z = 0; z < c.size.z; ++z) {
      for (int y = 0; y < c.size.y; ++y) {
        for (int x = 0; x < c.size.x; ++x) {
          const std::size_t voxel = (static_cast<std::size_t>(z) * c.size.y + y) * c.size.x + x;
          // The cast to an unsigned byte matters: where char is signed, a negative value would
          // turn into a huge index and point outside the palette.
          const std::size_t pick = static_cast<std::uint8_t>(bytes[voxel % bytes.size()]) % c.labels;
          std::memcpy(raster.GetScanLinePtr(y, z) + static_cast<std::size_t>(x) * b, palette.data() + pick * b, b);
        }
      }
    }
    return raster;
  }
  if (c.type >= Raster::RF && c.type <= Raster::RGBAF) {
    // Floats in [0, 1), where rounded means would be all zeros and ones.
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
      // Keeps the top 24 bits and divides by 2^24. A float holds 24 bits exactly, so the largest
      // result is 16777215 / 16777216 and 1.0 is never reached.
      std::uint32_t bits;
      std::memcpy(&bits, bytes.data() + i, 4);
      const float value = static_cast<float>(bits >> 8) / 16777216.0f;
      std::memcpy(bytes.data() + i, &value, 4);
    }
  }
  // On a little-endian host, byte i + 1 holds the sign and the exponent. The mask 0xBB clears the
  // highest and lowest exponent bits, so the exponent is at most 14: no infinities or NaNs, and
  // magnitudes below 1.
  if (c.type >= Raster::RHF) {
    // Finite halves of both signs (exponent below 31).
    for (std::size_t i = 0; i + 2 <= bytes.size(); i += 2) bytes[i + 1] = static_cast<char>(bytes[i + 1] & 0xBB);
  }
  std::memcpy(raster.GetData(), bytes.data(), bytes.size());
  return raster;
}

TEST(RasterDownSample, AgreesWithNumpy) {
  const OracleCase cases[] = {
      {"uint8 64^3 mean", Raster::R8, {64, 64, 64}, {0, 0, 0}, false, 0},
      {"uint16 64^3 mean", Raster::R16, {64, 64, 64}, {0, 0, 0}, false, 0},
      {"uint32 64^3 mean", Raster::R32, {64, 64, 64}, {0, 0, 0}, false, 0},
      {"uint8 64^3 mask majority", Raster::R8, {64, 64, 64}, {0, 0, 0}, true, 3},
      {"uint16 64^3 mask majority", Raster::R16, {64, 64, 64}, {0, 0, 0}, true, 4},
      {"uint32 64^3 mask majority", Raster::R32, {64, 64, 64}, {0, 0, 0}, true, 3},
      {"rgb8 odd sizes mean", Raster::RGB8, {13, 11, 9}, {0, 0, 0}, false, 0},
      {"rgba16 with edges", Raster::RGBA16, {10, 12, 6}, {1, 2, 1}, false, 0},
      {"rgb8 mask majority with edges", Raster::RGB8, {15, 10, 8}, {2, 0, 1}, true, 5},
      {"float mean", Raster::RF, {16, 14, 12}, {0, 0, 0}, false, 0},
      {"rgb float mean with edge", Raster::RGBF, {9, 8, 8}, {0, 1, 0}, false, 0},
      {"half mean", Raster::RHF, {18, 16, 10}, {0, 0, 0}, false, 0},
      {"rgb half mean", Raster::RGBHF, {7, 6, 6}, {1, 0, 0}, false, 0},
      {"rgba32 mean", Raster::RGBA32, {6, 6, 6}, {0, 0, 0}, false, 0},
  };
  TestSupport::TempDir dir;
  // Each case gets its own seed, so inputs differ between cases but are the same in every run.
  std::uint64_t seed = 100;
  for (const OracleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Raster source = RandomSource(c, seed++);
    const std::string in = (dir / "in.bin").string();
    const std::string out = (dir / "out.bin").string();
    TestSupport::WriteFileBytes(in, RasterTests::Bytes(source));
    char arguments[512];
    // The order of the numbers has to match what the oracle script parses. The quoted path strings
    // are temporaries that live until the call ends, long enough for their c_str pointers.
    std::snprintf(arguments, sizeof arguments, "downsample %s %s %d %d %d %d %d %d %d %s",
                  TestSupport::ShellQuote(in).c_str(), TestSupport::ShellQuote(out).c_str(), static_cast<int>(c.type),
                  c.size.x, c.size.y, c.size.z, c.edge.x, c.edge.y, c.edge.z, c.majority ? "majority" : "mean");
    std::string output;
    ASSERT_EQ(TestSupport::RunCommand(RasterTests::OracleCommand(arguments), &output), 0) << output;

    const Raster result = source.DownSample2X(c.edge, c.majority);
    // Integer division drops an odd remainder: 13 x 11 x 9 becomes 6 x 5 x 4.
    EXPECT_EQ(result.GetSize(), c.size / 2);
    EXPECT_EQ(result.GetDataType(), c.type);
    const std::string expected = TestSupport::ReadFileBytes(out);
    const std::string got = RasterTests::Bytes(result);
    // Has to stop the test on a mismatch, since the loop below indexes both strings with one
    // length.
    ASSERT_EQ(got.size(), expected.size());
    std::size_t mismatches = 0;
    // The length itself stands for no difference found yet. Counting mismatches and reporting the
    // first offset keeps a wrong result from printing a line for every byte.
    std::size_t first = got.size();
    for (std::size_t i = 0; i < got.size(); ++i) {
      if (got[i] != expected[i]) {
        ++mismatches;
        if (first == got.size()) first = i;
      }
    }
    EXPECT_EQ(mismatches, 0u) << "first differing byte " << first;
  }
}

}  // namespace
