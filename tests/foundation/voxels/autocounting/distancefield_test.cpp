// The counting tile's distance map on a real GL context against
// scipy.ndimage.distance_transform_edt through the mapping of
// docs/autocounting.md (scripts/autocounting_filters_oracle.py), with unit
// and anisotropic voxels; tiles without background or without objects; the
// jump strides; a single voxel that makes no jump pass.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "countingfiltertestkit.h"
#include "foundation/voxels/autoannotation/autocounting/distancefield.h"
#include "foundation/voxels/octree/bricktexture.h"
#include "foundation/voxels/raster/raster.h"

namespace {

using namespace CountingFilterTests;

int ObjectFloor(float threshold) { return std::max(1, static_cast<int>(255.0f * threshold + 0.5f)); }

// Spheres of several sizes; object voxels take any value from the object
// floor up, background voxels any value below it, so that only the floor
// decides which is which.
Raster Spheres(const glm::ivec3& n, float threshold, unsigned seed) {
  Raster image = Raster::ConstructEmpty(Raster::R8, n);
  std::mt19937 random(seed);
  const int floor = ObjectFloor(threshold);
  std::uniform_int_distribution<int> inside(floor, 255);
  std::uniform_int_distribution<int> outside(0, floor - 1);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<std::pair<glm::vec3, float>> spheres;
  for (int s = 0; s < 14; ++s)
    spheres.emplace_back(glm::vec3(unit(random), unit(random), unit(random)) * glm::vec3(n),
                         2.0f + 10.0f * unit(random));
  for (int z = 0; z < n.z; ++z)
    for (int y = 0; y < n.y; ++y) {
      std::uint8_t* row = image.GetScanLinePtr(y, z);
      for (int x = 0; x < n.x; ++x) {
        bool object = false;
        for (const auto& [centre, radius] : spheres)
          object = object || glm::length(glm::vec3(x, y, z) - centre) <= radius;
        row[x] = static_cast<std::uint8_t>(object ? inside(random) : outside(random));
      }
    }
  return image;
}

// Object everywhere but the plane x = 0: distances grow along x up to the
// far end, past what the map can hold.
Raster Slab(const glm::ivec3& n) {
  Raster image = Raster::ConstructEmpty(Raster::R8, n);
  for (int z = 0; z < n.z; ++z)
    for (int y = 0; y < n.y; ++y) {
      std::uint8_t* row = image.GetScanLinePtr(y, z);
      for (int x = 1; x < n.x; ++x) row[x] = 200;
    }
  return image;
}

Raster Filled(const glm::ivec3& n, std::uint8_t value) {
  Raster image = Raster::ConstructEmpty(Raster::R8, n);
  for (int z = 0; z < n.z; ++z)
    for (int y = 0; y < n.y; ++y) {
      std::uint8_t* row = image.GetScanLinePtr(y, z);
      for (int x = 0; x < n.x; ++x) row[x] = value;
    }
  return image;
}

class DistanceFieldTest : public CountingGlTest {
 protected:
  // The map of `image` on the GPU; the result must be the input raster
  // itself and the input texture must hold the same map.
  std::shared_ptr<Raster> Map(const Raster& image, const glm::vec3& voxelSize, float threshold) {
    auto texture = std::make_shared<BrickTexture>();
    texture->CreatePlaceholder();
    texture->Upload(image);
    EXPECT_FALSE(texture->IsRefused());
    // A copy of a raster shares its bytes: the filter must not write
    // through to the caller's image.
    auto raster = std::make_shared<Raster>(Raster::ConstructEmpty(image));
    std::memcpy(raster->GetData(), image.GetData(), image.GetDataSize());
    DistanceField field(voxelSize, threshold);
    field.SetInputTexture(texture);
    field.SetInputRaster(raster);
    std::shared_ptr<Raster> result;
    field.Apply(result);
    const GLenum error = glGetError();
    EXPECT_EQ(error, static_cast<GLenum>(GL_NO_ERROR)) << GlErrorText(error);
    EXPECT_EQ(result.get(), raster.get()) << "the map is not the input raster";
    if (result == nullptr) return result;
    EXPECT_EQ(result->GetSize(), image.GetSize());
    EXPECT_EQ(UnpaddedBytes(ReadTexture8(*texture, image.GetSize())), UnpaddedBytes(*result))
        << "the input texture holds another map than the one read back";
    return result;
  }
};

TEST_F(DistanceFieldTest, MapsMatchTheExactDistanceTransform) {
  struct Case {
    const char* name;
    Raster image;
    glm::vec3 voxelSize;
    float threshold;
  };
  const Case cases[] = {
      {"spheres, unit voxels", Spheres({64, 48, 40}, 0.3f, 7), {1.0f, 1.0f, 1.0f}, 0.3f},
      // Sizes that are not multiples of 4: the last group on each axis is
      // partly outside, and the rows of the raster are padded.
      {"spheres, (0.5, 0.5, 2) voxels", Spheres({61, 45, 33}, 0.25f, 8), {0.5f, 0.5f, 2.0f}, 0.25f},
      {"spheres, (1, 3, 1.5) voxels", Spheres({40, 36, 52}, 0.6f, 9), {1.0f, 3.0f, 1.5f}, 0.6f},
      {"long slab, saturating", Slab({128, 16, 8}), {2.0f, 2.0f, 0.5f}, 0.3f},
  };
  Json::Value models(Json::arrayValue);
  std::vector<std::shared_ptr<Raster>> maps;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string input = PathOf("image" + std::to_string(i) + ".raw");
    WriteUnpadded(c.image, input);
    maps.push_back(Map(c.image, c.voxelSize, c.threshold));
    ASSERT_TRUE(maps.back() != nullptr);
    Json::Value entry;
    entry["image"] = input;
    entry["size"] = Triple(c.image.GetSize());
    entry["voxelSize"] = Triple(c.voxelSize);
    entry["threshold"] = static_cast<double>(c.threshold);
    entry["out"] = PathOf("map" + std::to_string(i) + ".raw");
    models.append(entry);
  }
  const std::vector<Json::Value> found = RunOracle("distance", models, PathOf("distance.json"));
  ASSERT_EQ(found.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const glm::ivec3 n = cases[i].image.GetSize();
    const int voxels = n.x * n.y * n.z;
    EXPECT_GT(found[i]["objects"].asInt(), voxels / 10) << "too few object voxels to tell";
    EXPECT_LT(found[i]["objects"].asInt(), voxels) << "no background to measure from";
    const Agreement agreement = Compare(*maps[i], ReadAll(models[static_cast<int>(i)]["out"].asString()));
    EXPECT_GE(agreement.Share(), 0.99) << agreement.firstOff << ", largest difference " << agreement.largest;
    // Jump flooding misses the nearest site of only a few voxels: a
    // systematic one-level slip (rounding, say) is a fault all the same.
    EXPECT_GE(agreement.EqualShare(), 0.95);
  }
  // The slab's far half is further away than the map can tell.
  EXPECT_GT(found[3]["saturated"].asInt(), 128 * 16 * 8 / 2);
}

// Nothing to measure from, or nothing to measure: 255 and 0 everywhere.
TEST_F(DistanceFieldTest, TilesWithoutBackgroundOrWithoutObjects) {
  struct Case {
    const char* name;
    glm::ivec3 size;
    std::uint8_t value;
    std::uint8_t map;
  };
  const Case cases[] = {
      {"all object", {16, 16, 16}, 255, 255},
      {"all object, odd sizes", {13, 6, 21}, 90, 255},
      {"all background", {16, 16, 16}, 0, 0},
      // Just below the floor of threshold 0.3 (77).
      {"all background, near the floor", {13, 6, 21}, 76, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<Raster> map = Map(Filled(c.size, c.value), glm::vec3(1.0f, 1.0f, 2.0f), 0.3f);
    ASSERT_TRUE(map != nullptr);
    EXPECT_EQ(UnpaddedBytes(*map), std::string(static_cast<std::size_t>(c.size.x) * c.size.y * c.size.z,
                                               static_cast<char>(c.map)));
  }
}

TEST_F(DistanceFieldTest, JumpStridesHalveRoundedUpToOne) {
  using Strides = std::vector<glm::ivec3>;
  struct Case {
    glm::ivec3 size;
    Strides strides;
  };
  const Case cases[] = {
      {{64, 64, 64}, {{32, 32, 32}, {16, 16, 16}, {8, 8, 8}, {4, 4, 4}, {2, 2, 2}, {1, 1, 1}}},
      {{1, 1, 1}, {}},
      {{1, 1, 2}, {{1, 1, 1}}},
      {{61, 45, 33}, {{31, 23, 17}, {16, 12, 9}, {8, 6, 5}, {4, 3, 3}, {2, 2, 2}, {1, 1, 1}}},
      {{256, 256, 4}, {{128, 128, 2}, {64, 64, 1}, {32, 32, 1}, {16, 16, 1}, {8, 8, 1}, {4, 4, 1}, {2, 2, 1},
                       {1, 1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size.x << "x" << c.size.y << "x" << c.size.z);
    EXPECT_EQ(DistanceField::JumpStrides(c.size), c.strides);
  }
}

// No jump pass: the post-process reads the pre-processed state, in which
// an object voxel knows no site (255) and a background voxel is its own
// (0).
TEST_F(DistanceFieldTest, ASingleVoxelMakesNoJumpPass) {
  for (const auto& [value, map] : {std::pair<std::uint8_t, std::uint8_t>{200, 255}, {77, 255}, {76, 0}, {0, 0}}) {
    SCOPED_TRACE(static_cast<int>(value));
    std::shared_ptr<Raster> result = Map(Filled(glm::ivec3(1), value), glm::vec3(1.0f), 0.3f);
    ASSERT_TRUE(result != nullptr);
    EXPECT_EQ(result->GetScanLinePtr(0, 0)[0], map);
  }
}

// A 256 x 256 x 4 tile, the widest a tile gets: every voxel of it is
// written in each pass (the raster's own values would show through).
TEST_F(DistanceFieldTest, AWideFlatTileIsMappedEverywhere) {
  const glm::ivec3 n(256, 256, 4);
  const Raster image = Spheres(n, 0.3f, 10);
  WriteUnpadded(image, PathOf("wide.raw"));
  std::shared_ptr<Raster> map = Map(image, glm::vec3(1.0f), 0.3f);
  ASSERT_TRUE(map != nullptr);
  Json::Value entry;
  entry["image"] = PathOf("wide.raw");
  entry["size"] = Triple(n);
  entry["voxelSize"] = Triple(glm::vec3(1.0f));
  entry["threshold"] = 0.3;
  entry["out"] = PathOf("wide_map.raw");
  Json::Value cases(Json::arrayValue);
  cases.append(entry);
  RunOracle("distance", cases, PathOf("wide.json"));
  const Agreement agreement = Compare(*map, ReadAll(PathOf("wide_map.raw")));
  EXPECT_GE(agreement.Share(), 0.999) << agreement.firstOff;
}

}  // namespace
