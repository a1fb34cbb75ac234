// The counting tile's smoothing on a real GL context: regions of every
// channel of 8- and 16-bit three-channel bricks, thresholded and smoothed,
// against scipy.ndimage (scripts/autocounting_filters_oracle.py, the model
// of docs/autocounting.md); the kernel taps per level; the dispatch of a
// 256 x 256 x 4 region.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "countingfiltertestkit.h"
#include "foundation/voxels/autoannotation/autocounting/countingpasses.h"
#include "foundation/voxels/autoannotation/autocounting/separableconv.h"
#include "foundation/voxels/octree/bricktexture.h"
#include "foundation/voxels/raster/raster.h"

namespace {

using namespace CountingFilterTests;

constexpr int k_brickEdge = 32;

// Three channels that the threshold and the smoothing both change: soft
// spheres, noise, and a ramp with sharp steps. 16-bit samples carry the
// same picture scaled up, plus low bits of their own.
Raster ThreeChannelBrick(bool sixteenBits) {
  const glm::ivec3 n(k_brickEdge);
  Raster brick = Raster::ConstructEmpty(sixteenBits ? Raster::RGB16 : Raster::RGB8, n);
  std::mt19937 random(sixteenBits ? 1616 : 88);
  std::uniform_int_distribution<int> noise(0, 255);
  const glm::vec3 centres[] = {{6.5f, 8.0f, 9.0f}, {22.0f, 20.5f, 12.0f}, {14.0f, 26.0f, 25.0f}, {29.0f, 29.0f, 30.0f}};
  const float radii[] = {6.0f, 8.0f, 5.0f, 7.0f};
  for (int z = 0; z < n.z; ++z)
    for (int y = 0; y < n.y; ++y) {
      std::uint8_t* row = brick.GetScanLinePtr(y, z);
      for (int x = 0; x < n.x; ++x) {
        float sphere = 0.0f;
        for (int b = 0; b < 4; ++b) {
          const float d = glm::length(glm::vec3(x, y, z) - centres[b]);
          sphere = std::max(sphere, 1.0f - d / radii[b]);
        }
        const int values[3] = {static_cast<int>(255.0f * sphere), noise(random), (x * 9 + y * 5 + z * 3) % 256};
        for (int c = 0; c < 3; ++c) {
          if (sixteenBits) {
            const auto sample = static_cast<std::uint16_t>(values[c] * 256 + noise(random));
            std::memcpy(row + (static_cast<std::size_t>(x) * 3 + c) * 2, &sample, 2);
          } else {
            row[static_cast<std::size_t>(x) * 3 + c] = static_cast<std::uint8_t>(values[c]);
          }
        }
      }
    }
  return brick;
}

struct Region {
  const char* name;
  glm::ivec3 offset;
  glm::ivec3 size;
  glm::vec3 kernel;
  glm::vec3 scale;
  float threshold;
};

// Thresholds sit half-way between two 8-bit levels (and two 16-bit ones),
// so no sample lies on one.
const Region k_regions[] = {
    {"whole brick, 5 taps", {0, 0, 0}, {32, 32, 32}, {5.0f, 5.0f, 5.0f}, {1.0f, 1.0f, 1.0f}, 0.3f},
    // Along x the taps beyond the region are the brick's own voxels.
    {"inner region, 11 taps", {4, 8, 12}, {16, 12, 8}, {10.0f, 10.0f, 10.0f}, {1.0f, 1.0f, 1.0f}, 0.1f},
    // 20 + 16 = 36 and 28 + 8 = 36: the region's own voxels past the edge
    // read the edge voxel.
    {"past the far edge", {20, 24, 28}, {16, 12, 8}, {6.0f, 4.0f, 2.0f}, {1.0f, 1.0f, 1.0f}, 0.3f},
    // 10 voxels at scale 4 are 3 taps; (10, 10, 0.5) at (4, 2, 1) are 3, 5
    // and 1.
    {"scale 4", {8, 0, 4}, {24, 32, 28}, {10.0f, 10.0f, 10.0f}, {4.0f, 4.0f, 4.0f}, 0.55f},
    {"mixed scales", {0, 4, 0}, {32, 20, 32}, {10.0f, 10.0f, 0.5f}, {4.0f, 2.0f, 1.0f}, 0.1f},
};

class SeparableConvTest : public CountingGlTest {
 protected:
  // Applies the filter to one region; the output texture must hold what
  // came back.
  std::shared_ptr<Raster> Smooth(BrickTexture& input, int channel, const Region& region) {
    auto output = std::make_shared<BrickTexture>();
    output->CreatePlaceholder();
    SeparableConv conv(glm::vec3(1.0f), region.threshold);
    conv.SetKernelSize(region.kernel);
    conv.SetChannel(channel);
    conv.SetRegion(region.offset, region.size, region.scale);
    conv.SetInputTexture(&input);
    conv.SetOutputTexture(output);
    std::shared_ptr<Raster> result;
    conv.Apply(result);
    const GLenum error = glGetError();
    EXPECT_EQ(error, static_cast<GLenum>(GL_NO_ERROR)) << GlErrorText(error);
    EXPECT_TRUE(result != nullptr);
    if (result == nullptr) return result;
    EXPECT_EQ(result->GetDataType(), Raster::R8);
    EXPECT_EQ(result->GetSize(), region.size);
    EXPECT_EQ(output->GetSize(), region.size);
    EXPECT_EQ(UnpaddedBytes(ReadTexture8(*output, region.size)), UnpaddedBytes(*result))
        << "the output texture holds another image than the one read back";
    return result;
  }
};

TEST_F(SeparableConvTest, ProgramsBuild) {
  for (const char* file : {"SeparableConv.cs", "ProcessDF.cs", "DistanceField.cs", "Climber.cs"})
    EXPECT_TRUE(CountingPasses::Program(file)->IsLinked()) << file;
}

TEST_F(SeparableConvTest, EveryChannelOfThreeChannelBricksMatchesScipy) {
  struct Applied {
    std::string what;
    std::shared_ptr<Raster> image;
    std::string expected;
  };
  std::vector<Applied> applied;
  Json::Value cases(Json::arrayValue);
  for (const bool sixteenBits : {false, true}) {
    const Raster brick = ThreeChannelBrick(sixteenBits);
    const std::string brickPath = PathOf(sixteenBits ? "brick16.raw" : "brick8.raw");
    WriteUnpadded(brick, brickPath);
    BrickTexture input;
    input.CreatePlaceholder();
    input.Upload(brick);
    ASSERT_FALSE(input.IsRefused());
    for (int channel = 0; channel < 3; ++channel)
      for (const Region& region : k_regions) {
        const std::string what = std::string(sixteenBits ? "16-bit" : "8-bit") + " channel " +
                                 std::to_string(channel) + ", " + region.name;
        SCOPED_TRACE(what);
        std::shared_ptr<Raster> image = Smooth(input, channel, region);
        ASSERT_TRUE(image != nullptr);
        Json::Value entry;
        entry["brick"] = brickPath;
        entry["bits"] = sixteenBits ? 16 : 8;
        entry["channels"] = 3;
        entry["brickSize"] = Triple(glm::ivec3(k_brickEdge));
        entry["channel"] = channel;
        entry["offset"] = Triple(region.offset);
        entry["size"] = Triple(region.size);
        entry["kernel"] = Triple(region.kernel);
        entry["scale"] = Triple(region.scale);
        entry["threshold"] = static_cast<double>(region.threshold);
        entry["out"] = PathOf("expected" + std::to_string(applied.size()) + ".raw");
        cases.append(entry);
        applied.push_back({what, image, entry["out"].asString()});
      }
  }
  const std::vector<Json::Value> models = RunOracle("smooth", cases, PathOf("smooth.json"));
  ASSERT_EQ(models.size(), applied.size());
  for (std::size_t i = 0; i < applied.size(); ++i) {
    SCOPED_TRACE(applied[i].what);
    // A model of all zeros or one flat value would prove nothing.
    EXPECT_GT(models[i]["distinct"].asInt(), 8) << "the fixture is too plain here";
    const Agreement agreement = Compare(*applied[i].image, ReadAll(applied[i].expected));
    EXPECT_GE(agreement.Share(), 0.999) << agreement.firstOff << ", largest difference " << agreement.largest;
    // Float sums may land a mean on the other side of a half level now and
    // then, not on most voxels.
    EXPECT_GE(agreement.EqualShare(), 0.95);
  }
}

TEST_F(SeparableConvTest, KernelTapsAreTheObjectSizeAtTheLevelMadeOdd) {
  struct Case {
    glm::vec3 kernel;
    glm::vec3 scale;
    glm::ivec3 taps;
  };
  const Case cases[] = {
      {{10.0f, 10.0f, 10.0f}, {1.0f, 1.0f, 1.0f}, {11, 11, 11}},
      {{10.0f, 10.0f, 10.0f}, {4.0f, 4.0f, 4.0f}, {3, 3, 3}},
      // One voxel or less, at any scale.
      {{1.0f, 0.5f, 0.0f}, {1.0f, 1.0f, 1.0f}, {1, 1, 1}},
      {{1.0f, 2.0f, 3.0f}, {2.0f, 4.0f, 8.0f}, {1, 1, 1}},
      // Odd quotients stay; truncation before the rounding to odd.
      {{9.0f, 7.9f, 12.0f}, {1.0f, 1.0f, 4.0f}, {9, 7, 3}},
      {{10.0f, 10.0f, 10.0f}, {2.0f, 8.0f, 16.0f}, {5, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kernel " << c.kernel.x << "," << c.kernel.y << "," << c.kernel.z << " scale "
                                    << c.scale.x << "," << c.scale.y << "," << c.scale.z);
    EXPECT_EQ(SeparableConv::KernelTaps(c.kernel, c.scale), c.taps);
  }
}

TEST_F(SeparableConvTest, GroupsCoverEveryVoxel) {
  struct Case {
    glm::ivec3 size;
    glm::ivec3 groups;
  };
  const Case cases[] = {
      {{256, 256, 4}, {64, 64, 1}}, {{1, 1, 1}, {1, 1, 1}}, {{5, 8, 9}, {2, 2, 3}}, {{128, 3, 0}, {32, 1, 0}}};
  for (const Case& c : cases) EXPECT_EQ(CountingPasses::GroupsFor(c.size), c.groups);
}

// A region of 256 x 256 x 4 whose every sample passes the threshold: a
// voxel the dispatch left out would read back as 0.
TEST_F(SeparableConvTest, AWideFlatRegionIsWrittenEverywhere) {
  const glm::ivec3 n(256, 256, 4);
  Raster brick = Raster::ConstructEmpty(Raster::R8, n);
  std::mt19937 random(256);
  std::uniform_int_distribution<int> value(90, 255);
  for (int z = 0; z < n.z; ++z)
    for (int y = 0; y < n.y; ++y) {
      std::uint8_t* row = brick.GetScanLinePtr(y, z);
      for (int x = 0; x < n.x; ++x) row[x] = static_cast<std::uint8_t>(value(random));
    }
  WriteUnpadded(brick, PathOf("wide.raw"));
  BrickTexture input;
  input.CreatePlaceholder();
  input.Upload(brick);
  const Region region{"wide", {0, 0, 0}, n, {5.0f, 3.0f, 3.0f}, {1.0f, 1.0f, 1.0f}, 0.3f};
  std::shared_ptr<Raster> image = Smooth(input, 0, region);
  ASSERT_TRUE(image != nullptr);
  Json::Value entry;
  entry["brick"] = PathOf("wide.raw");
  entry["bits"] = 8;
  entry["channels"] = 1;
  entry["brickSize"] = Triple(n);
  entry["channel"] = 0;
  entry["offset"] = Triple(glm::ivec3(0));
  entry["size"] = Triple(n);
  entry["kernel"] = Triple(region.kernel);
  entry["scale"] = Triple(region.scale);
  entry["threshold"] = 0.3;
  entry["out"] = PathOf("wide_expected.raw");
  Json::Value cases(Json::arrayValue);
  cases.append(entry);
  RunOracle("smooth", cases, PathOf("wide.json"));
  const Agreement agreement = Compare(*image, ReadAll(PathOf("wide_expected.raw")));
  EXPECT_EQ(agreement.withinOne, agreement.voxels) << agreement.firstOff;
  EXPECT_EQ(agreement.voxels, 256u * 256u * 4u);
}

// Without an input or an output texture there is nothing to read: the
// result is a zeroed image of the region's size and GL is left clean.
TEST_F(SeparableConvTest, MissingTexturesGiveAZeroImage) {
  SeparableConv conv(glm::vec3(1.0f), 0.3f);
  conv.SetRegion(glm::ivec3(0), glm::ivec3(8, 4, 4), glm::vec3(1.0f));
  conv.SetKernelSize(glm::vec3(3.0f));
  std::shared_ptr<Raster> result;
  conv.Apply(result);
  ASSERT_TRUE(result != nullptr);
  EXPECT_EQ(result->GetSize(), glm::ivec3(8, 4, 4));
  EXPECT_EQ(UnpaddedBytes(*result), std::string(8 * 4 * 4, '\0'));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
