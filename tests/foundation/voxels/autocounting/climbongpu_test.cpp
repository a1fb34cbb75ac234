// The GPU climber ("Climber.cs") on real distance maps against the CPU
// climber on the same rasters, both merged, and against the centres of the
// spheres the maps were made from; maps whose peaks stay below 128; tiles
// thinner than the climbers' spacing.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "countingfiltertestkit.h"
#include "foundation/voxels/autoannotation/autocounting/climber.h"
#include "foundation/voxels/autoannotation/autocounting/distancefield.h"
#include "foundation/voxels/octree/bricktexture.h"
#include "foundation/voxels/raster/raster.h"

namespace {

using namespace CountingFilterTests;

std::string Text(const glm::vec3& p) {
  return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ", " + std::to_string(p.z) + ")";
}

// Whether every point of `from` has one of `to` within `reach` on each
// axis; the first that has none is named.
::testing::AssertionResult EachHasANeighbour(const std::vector<glm::vec3>& from, const std::vector<glm::vec3>& to,
                                             const glm::vec3& reach) {
  for (const glm::vec3& p : from) {
    bool found = false;
    for (const glm::vec3& q : to) {
      const glm::vec3 d = glm::abs(p - q);
      found = found || (d.x <= reach.x + 1e-4f && d.y <= reach.y + 1e-4f && d.z <= reach.z + 1e-4f);
    }
    if (!found) return ::testing::AssertionFailure() << Text(p) << " has no partner within " << Text(reach);
  }
  return ::testing::AssertionSuccess();
}

class ClimbOnGpuTest : public CountingGlTest {
 protected:
  void SetUp() override {
    CountingGlTest::SetUp();
    m_savedChannel = ConfigManager::GetIntVariable("autoCountChn");
    ConfigManager::SetIntVariable("autoCountChn", 0);
  }
  void TearDown() override {
    ConfigManager::SetIntVariable("autoCountChn", m_savedChannel);
    CountingGlTest::TearDown();
  }

  struct Map {
    std::shared_ptr<BrickTexture> texture;
    std::shared_ptr<Raster> raster;
  };

  static Map Upload(const Raster& raster) {
    Map map{std::make_shared<BrickTexture>(), std::make_shared<Raster>(raster)};
    map.texture->CreatePlaceholder();
    map.texture->Upload(raster);
    return map;
  }

  // Merged GPU points of a map, checked for GL errors.
  static std::vector<glm::vec3> ClimbGpu(const Map& map, const glm::vec3& voxelSize, const glm::vec3& kernel,
                                         const glm::vec3& centre, const glm::vec3& scale) {
    Climber climber(voxelSize, kernel);
    climber.SetInput(map.texture, map.raster, centre, scale);
    std::vector<glm::vec3> points = climber.ClimbOnGPU();
    const GLenum error = glGetError();
    EXPECT_EQ(error, static_cast<GLenum>(GL_NO_ERROR)) << GlErrorText(error);
    return points;
  }

  // The CPU climber's points of the same map, merged the same way on a
  // climber of their own.
  static std::vector<glm::vec3> ClimbCpu(const Map& map, const glm::vec3& voxelSize, const glm::vec3& kernel,
                                         const glm::vec3& centre, const glm::vec3& scale) {
    Climber climber(voxelSize, kernel);
    return climber.FilterPoints(climber.ClimbOnCPU(*map.raster, centre, scale));
  }

 private:
  int m_savedChannel = 0;
};

struct SphereTile {
  const char* name;
  glm::ivec3 size;
  glm::vec3 voxelSize;
  glm::vec3 scale;
  glm::vec3 kernel;
  glm::vec3 centre;
  float radius;
  std::vector<glm::ivec3> spheres;
};

// Spheres on voxel centres, far enough apart (more than two object sizes)
// that merging keeps them apart; tile sizes are multiples of the spacing,
// so that both climbers start on the same grid.
const SphereTile k_tiles[] = {
    {"unit voxels, spacing 10", {60, 40, 40}, {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, {10.0f, 10.0f, 10.0f},
     {0.0f, 0.0f, 0.0f}, 4.0f, {{10, 10, 10}, {40, 12, 20}, {15, 30, 28}, {48, 32, 8}}},
    {"scale 2, (0.5, 0.5, 1) voxels", {40, 40, 20}, {0.5f, 0.5f, 1.0f}, {2.0f, 2.0f, 2.0f}, {10.0f, 10.0f, 10.0f},
     {3.0f, -2.0f, 7.0f}, 3.0f, {{8, 8, 6}, {30, 10, 12}, {12, 30, 14}, {32, 32, 5}}},
    {"(1, 1, 2) voxels, spacing 6", {36, 36, 24}, {1.0f, 1.0f, 2.0f}, {1.0f, 1.0f, 1.0f}, {6.0f, 6.0f, 6.0f},
     {-5.0f, 4.0f, 0.0f}, 3.0f, {{8, 8, 6}, {26, 10, 14}, {10, 28, 16}, {27, 27, 5}}},
};

Raster SpheresImage(const SphereTile& tile) {
  Raster image = Raster::ConstructEmpty(Raster::R8, tile.size);
  for (int z = 0; z < tile.size.z; ++z)
    for (int y = 0; y < tile.size.y; ++y) {
      std::uint8_t* row = image.GetScanLinePtr(y, z);
      for (int x = 0; x < tile.size.x; ++x)
        for (const glm::ivec3& c : tile.spheres)
          if (glm::length(glm::vec3(x, y, z) - glm::vec3(c)) <= tile.radius) row[x] = 200;
    }
  return image;
}

TEST_F(ClimbOnGpuTest, FindsTheCpuClimbersPointsOnDistanceMaps) {
  for (const SphereTile& tile : k_tiles) {
    SCOPED_TRACE(tile.name);
    // The map as a tile gets it: the distance field of the thresholded
    // image, on the GPU and on the CPU.
    const Raster image = SpheresImage(tile);
    Map map = Upload(image);
    DistanceField field(tile.voxelSize, 0.3f);
    field.SetInputTexture(map.texture);
    field.SetInputRaster(map.raster);
    std::shared_ptr<Raster> result;
    field.Apply(result);
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    const std::vector<glm::vec3> gpu = ClimbGpu(map, tile.voxelSize, tile.kernel, tile.centre, tile.scale);
    const std::vector<glm::vec3> cpu = ClimbCpu(map, tile.voxelSize, tile.kernel, tile.centre, tile.scale);
    const glm::vec3 voxel = tile.voxelSize * tile.scale;
    EXPECT_TRUE(EachHasANeighbour(gpu, cpu, voxel)) << "a GPU point the CPU climber did not find";
    EXPECT_TRUE(EachHasANeighbour(cpu, gpu, voxel)) << "a CPU point the GPU climber did not find";

    // One point on each sphere's centre voxel: GPU positions count whole
    // voxels from the tile's middle voxel, with no half voxel added.
    std::vector<glm::vec3> centres;
    const glm::ivec3 half = tile.size / 2;
    for (const glm::ivec3& c : tile.spheres) centres.push_back(glm::vec3(c - half) * voxel + tile.centre);
    EXPECT_EQ(gpu.size(), tile.spheres.size());
    EXPECT_TRUE(EachHasANeighbour(centres, gpu, 0.25f * voxel)) << "a sphere without a point";
    EXPECT_TRUE(EachHasANeighbour(gpu, centres, 0.25f * voxel)) << "a point away from every sphere";
  }
}

// Cones whose tips reach `peak`: 127 is still background for a climber, 128
// is an object. The climbers settle on the tips either way; only the flag
// keeps the 127 ones out.
TEST_F(ClimbOnGpuTest, PeaksBelow128GiveNoPoint) {
  const glm::ivec3 n(40, 40, 20);
  const glm::ivec3 tips[] = {{10, 10, 10}, {30, 28, 10}};
  for (const auto& [peak, points] : {std::pair<int, std::size_t>{127, 0}, {128, 2}}) {
    SCOPED_TRACE(peak);
    Raster cones = Raster::ConstructEmpty(Raster::R8, n);
    for (int z = 0; z < n.z; ++z)
      for (int y = 0; y < n.y; ++y) {
        std::uint8_t* row = cones.GetScanLinePtr(y, z);
        for (int x = 0; x < n.x; ++x) {
          int value = 0;
          for (const glm::ivec3& t : tips)
            value = std::max(value, peak - 3 * static_cast<int>(std::lround(glm::length(glm::vec3(x, y, z) -
                                                                                        glm::vec3(t)))));
          row[x] = static_cast<std::uint8_t>(value);
        }
      }
    const Map map = Upload(cones);
    const glm::vec3 unit(1.0f);
    const std::vector<glm::vec3> gpu = ClimbGpu(map, unit, glm::vec3(10.0f), glm::vec3(0.0f), unit);
    EXPECT_EQ(gpu.size(), points);
    EXPECT_EQ(ClimbCpu(map, unit, glm::vec3(10.0f), glm::vec3(0.0f), unit).size(), points);
    if (points > 0) {
      EXPECT_TRUE(EachHasANeighbour(gpu, {glm::vec3(-10, -10, 0), glm::vec3(10, 8, 0)}, unit));
    }
  }
}

// Fewer voxels than the spacing on one axis start no GPU climber there:
// no point, and nothing left wrong in GL, although the CPU climber finds
// the object.
TEST_F(ClimbOnGpuTest, ATileThinnerThanTheSpacingGivesNoPoint) {
  for (const glm::ivec3& n : {glm::ivec3(40, 40, 4), glm::ivec3(8, 40, 40), glm::ivec3(9, 9, 9)}) {
    SCOPED_TRACE(testing::Message() << n.x << "x" << n.y << "x" << n.z);
    Raster map = Raster::ConstructEmpty(Raster::R8, n);
    const glm::ivec3 tip = n / 2;
    map.GetScanLinePtr(tip.y, tip.z)[tip.x] = 200;
    const Map uploaded = Upload(map);
    const glm::vec3 unit(1.0f);
    Climber climber(unit, glm::vec3(10.0f));
    climber.SetInput(uploaded.texture, uploaded.raster, glm::vec3(0.0f), unit);
    EXPECT_TRUE(climber.ClimbOnGPU().empty());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_FLOAT_EQ(climber.GetProgress(), 1.0f) << "the empty list is merged all the same";
    EXPECT_EQ(ClimbCpu(uploaded, unit, glm::vec3(10.0f), glm::vec3(0.0f), unit).size(), 1u);
  }
}

}  // namespace
