// Supervoxels from the embedded interpreter: the labels of 8-bit
// three-channel and 16-bit one-channel blocks whose sides are not multiples
// of 4 equal scikit-image's SLIC run by Debian's python3 on the same voxels
// (scripts/slic_oracle.py: the bridging, the scaling by the type's largest
// value, the padding and the 16-bit return), lie inside the mask, are one
// region each and number within a fifth of those asked; refusals give an
// empty raster and one error line naming the reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <json/json.h>

#include "misc/logging.h"
#include "pythonengine/pythonengine.h"
#include "support/logcapture.h"
#include "support/pythonhome.h"
#include "support/rasterbytes.h"
#include "support/slicoracle.h"
#include "support/testfiles.h"

namespace {

using TestSupport::DenseBytes;

// Smooth blobs per channel, at `largest` full scale, over a little noise.
Raster Blobs(Raster::DataType type, int channels, glm::ivec3 size, double largest) {
  Raster raster = Raster::ConstructEmpty(type, size);
  // Bytes per channel value: 3 / 3 = 1 for RGB8 and 2 / 1 = 2 for R16. The writes below handle
  // these two widths only; anything but 1 is stored as two bytes.
  const std::size_t sample = raster.GetBytesPerVoxel() / static_cast<std::size_t>(channels);
  // The seed is fixed and the state runs on through all voxels and channels, so every run gives
  // the same block.
  std::uint32_t noise = 12345u;
  for (int z = 0; z < size.z; ++z)
    for (int y = 0; y < size.y; ++y) {
      std::uint8_t* row = raster.GetScanLinePtr(y, z);
      for (int x = 0; x < size.x; ++x)
        for (int c = 0; c < channels; ++c) {
          // Unsigned arithmetic wraps modulo 2^32, which this generator relies on.
          noise = noise * 1664525u + 1013904223u;
          // The channel index shifts each phase, so the channels differ from one another.
          const double wave = 0.5 + 0.4 * std::sin(0.35 * x + 1.3 * c) * std::cos(0.3 * y - 0.7 * c) *
                                        std::sin(0.4 * z + 0.2 + c);
          // The upper 24 bits give a fraction from 0 to just under 1, so the noise is within 0.01
          // either way. The wave spans 0.1 to 0.9, which keeps 8-bit values within 22 to 232 after
          // the cast truncates.
          const double v = std::clamp(wave + 0.02 * ((noise >> 8) / 16777216.0 - 0.5), 0.0, 1.0) * largest;
          // Channels are interleaved: with three 8-bit channels, x = 2 and c = 1 land on byte 7 of
          // the row.
          std::uint8_t* at = row + (static_cast<std::size_t>(x) * channels + c) * sample;
          if (sample == 1) *at = static_cast<std::uint8_t>(v);
          else {
            const auto w = static_cast<std::uint16_t>(v);
            std::memcpy(at, &w, 2);
          }
        }
    }
  return raster;
}

// An ellipsoid inside the block.
Raster Ellipsoid(glm::ivec3 size) {
  Raster mask = Raster::ConstructEmpty(Raster::R8, size);
  const glm::vec3 centre = glm::vec3(size) * 0.5f;
  // Less than half the side, so a rim stays unselected: for 26 columns the radius is 10.92 and the
  // middle row holds columns 2 to 23.
  const glm::vec3 radius = glm::vec3(size) * 0.42f;
  for (int z = 0; z < size.z; ++z)
    for (int y = 0; y < size.y; ++y)
      for (int x = 0; x < size.x; ++x) {
        // The 0.5 moves from a voxel's corner to its centre, keeping the mask symmetric for even
        // and odd sides.
        const glm::vec3 d = (glm::vec3(x, y, z) + 0.5f - centre) / radius;
        mask.GetScanLinePtr(y, z)[x] = glm::dot(d, d) <= 1.0f ? 1 : 0;
      }
  return mask;
}

class PythonSlicTest : public ::testing::Test {
 protected:
  void SetUp() override { TestSupport::StartTestInterpreter(); }
};

TEST_F(PythonSlicTest, LabelsEqualScikitImagesInsideTheMaskAndPaddedToABrick) {
  // Type, channel count, dtype and largest value describe the same voxels to both sides and must
  // be changed together. The sides leave remainders of 2 or 1 when divided by 4, so every axis
  // needs padding.
  const struct {
    const char* what;
    Raster::DataType type;
    int channels;
    const char* dtype;
    double largest;
    glm::ivec3 size;
    int segments;
    float compactness;
  } cases[] = {
      {"three 8-bit channels", Raster::RGB8, 3, "uint8", 255.0, {26, 22, 18}, 40, 10.0f},
      {"one 16-bit channel", Raster::R16, 1, "uint16", 65535.0, {30, 29, 17}, 60, 100.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Raster image = Blobs(c.type, c.channels, c.size, c.largest);
    const Raster mask = Ellipsoid(c.size);
    // Compactness comes before the segment count here but after it in the oracle call below;
    // swapped numbers would convert silently.
    const Raster labels = SLIC(image, mask, glm::vec3(7.0f), c.compactness, c.segments);
    ASSERT_NE(labels.GetData(), nullptr);
    EXPECT_EQ(labels.GetDataType(), Raster::R16);

    // Must outlive the oracle run, which is handed only the mask's path.
    TestSupport::TempDir dir;
    TestSupport::WriteFileBytes(dir / "mask.raw", DenseBytes(mask));
    Json::Value seeds(Json::objectValue);
    seeds["mask"] = (dir / "mask.raw").string();
    const Json::Value got = TestSupport::RunSlicOracle(DenseBytes(image), c.dtype, c.size, c.channels, labels,
                                                       c.segments, c.compactness, seeds);
    TestSupport::ExpectSlicAgrees(got, c.segments);
  }
}

TEST_F(PythonSlicTest, RefusalsGiveNothingAndOneLineWithTheReason) {
  const glm::ivec3 size(12, 12, 12);
  const Raster image = Blobs(Raster::R8, 1, size, 255.0);
  const Raster mask = Ellipsoid(size);
  // Every ordered comparison with NaN is false, so a plain "at most zero" test would let it
  // through.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The empty block also differs from the mask in size, so its row pins which reason is reported
  // first.
  const struct {
    const char* what;
    Raster image, mask;
    float compactness;
    int segments;
    const char* reason;
  } cases[] = {
      {"no segment", image, mask, 0.1f, 0, "a segment count of 0 is outside 1..65535"},
      {"a negative count", image, mask, 0.1f, -3, "a segment count of -3 is outside 1..65535"},
      {"too many labels asked", image, mask, 0.1f, 65536, "a segment count of 65536 is outside 1..65535"},
      {"compactness 0", image, mask, 0.0f, 10, "is not a positive number"},
      {"negative compactness", image, mask, -1.0f, 10, "is not a positive number"},
      {"compactness NaN", image, mask, nan, 10, "is not a positive number"},
      {"an empty block", Raster(), mask, 0.1f, 10, "the block holds no voxel"},
      {"a mask of another size", image, Ellipsoid({12, 12, 8}), 0.1f, 10, "not an 8-bit raster of the block's size"},
      {"a 16-bit mask", image, Raster::ConstructEmpty(Raster::R16, size), 0.1f, 10, "not an 8-bit raster"},
      {"a mask selecting nothing", image, Raster::ConstructEmpty(Raster::R8, size), 0.1f, 10,
       "ValueError: the mask selects no voxel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Created afresh before each call, so the count below covers one case.
    TestSupport::LogCapture log;
    const Raster labels = SLIC(c.image, c.mask, glm::vec3(0.0f), c.compactness, c.segments);
    EXPECT_EQ(labels.GetData(), nullptr);
    EXPECT_EQ(log.Count("Supervoxels not computed: "), 1u) << log.Text();
    // Matched as a part of the log text, so a row may leave out the offending value.
    EXPECT_TRUE(log.Has(c.reason)) << log.Text();
  }
}

}  // namespace
