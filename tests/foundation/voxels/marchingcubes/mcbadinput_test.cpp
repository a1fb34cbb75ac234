// Bad input for mesh creation, meant for the ASan and UBSan build: random
// label volumes with random ranges, merges of empty slots, smoothing with
// isolated vertices and simplification of random triangle soups. Nothing
// reads past an array and no output position is NaN.
#include <cmath>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "foundation/meshset/meshdata.h"
#include "foundation/voxels/marchingcubes/marchingcubes.h"
#include "foundation/voxels/marchingcubes/meshcomponents.h"
#include "foundation/voxels/marchingcubes/quadricsimplifier.h"
#include "foundation/voxels/raster/raster.h"

namespace {

bool AllFinite(const MeshData& mesh) {
  for (std::uint64_t i = 0; i < mesh.vertexCount; ++i) {
    const glm::vec4& v = mesh.vertices[i];
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return false;
  }
  return true;
}

// A mesh with no triangles passes without its index array being touched, so a null `indices` is
// fine when triangleCount is 0. With vertexCount 0, a single triangle is enough to fail.
bool IndicesWithin(const MeshData& mesh) {
  for (std::uint64_t i = 0; i < 3 * mesh.triangleCount; ++i) {
    if (mesh.indices[i] >= mesh.vertexCount) return false;
  }
  return true;
}

}  // namespace

TEST(MarchingCubesBadInput, RandomLabelVolumesAndRanges) {
  // The seed is fixed, so the round number in a failure's trace leads to the same draws when the
  // same build is run again.
  std::mt19937 random(17);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    // Each axis has 1 to 7 voxels. With only one voxel an axis holds no cube at all, so every
    // range that is not empty must be refused there.
    const glm::ivec3 size(1 + static_cast<int>(random() % 7), 1 + static_cast<int>(random() % 7),
                          1 + static_cast<int>(random() % 7));
    Raster raster = Raster::ConstructEmpty(Raster::R16, size);
    for (int z = 0; z < size.z; ++z)
      for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x) {
          // About a quarter of the voxels take the low 16 bits of a full draw, and the rest are 0
          // to 3. Labels 1 to 3 therefore get plenty of surface, while 17 and 0xFFFF turn up
          // rarely or not at all.
          const std::uint16_t value = static_cast<std::uint16_t>(random() % 4 == 0 ? random() : random() % 4);
          std::memcpy(raster.GetScanLinePtr(y, z) + 2 * x, &value, 2);
        }
    MarchRange range;
    for (int a = 0; a < 3; ++a) {
      // Starts run from -2 to 7 and ends from -1 to 8, so ranges may begin before the raster, end
      // past it or be reversed. The cast comes before the subtraction, which would otherwise wrap
      // in unsigned arithmetic.
      range.first[a] = static_cast<int>(random() % 10) - 2;
      range.end[a] = static_cast<int>(random() % 10) - 1;
    }
    const glm::ivec3 origin(static_cast<int>(random() % 5));
    const glm::ivec3 level = origin + size + static_cast<int>(random() % 3);
    const std::vector<std::uint16_t> labels{0, 1, 2, 3, 17, 0xFFFF};
    RasterResults results(true);
    const bool accepted = MarchLabelRaster(raster, range, labels, origin, level, results, round % 2 == 1);
    bool inside = true;
    // A cube at voxel i also needs voxel i + 1, so the exclusive end may be at most size - 1. With
    // 5 voxels the last cube is 3, over voxels 3 and 4, and the largest end is 4.
    for (int a = 0; a < 3; ++a) inside = inside && range.first[a] >= 0 && range.end[a] <= size[a] - 1;
    bool empty = false;
    // One axis without cubes empties the whole range, and an empty range is accepted even when its
    // limits lie outside the raster, such as first 7 and end 3 on an axis of 2 voxels.
    for (int a = 0; a < 3; ++a) empty = empty || range.first[a] >= range.end[a];
    EXPECT_EQ(accepted, inside || empty);
    RasterResults classified;
    EXPECT_EQ(MarchClassifiedRaster(raster, range, origin, level, classified, static_cast<std::uint32_t>(round % 3)),
              empty || (inside && round % 3 < 2));
    for (const std::uint16_t label : labels) {
      // This runs whether or not the march was accepted, so a refused march must also leave
      // results that merge into a consistent mesh.
      const auto mesh = MergeRasterResults(results, true, label);
      EXPECT_TRUE(IndicesWithin(*mesh));
      EXPECT_TRUE(AllFinite(*mesh));
      // Smoothing works in place: the finite check is repeated on the moved positions, and the
      // split below sees the smoothed mesh. The simplified mesh starts again from `results`.
      SmoothMeshData(*mesh, 2);
      EXPECT_TRUE(AllFinite(*mesh));
      for (const auto& part : SplitMeshComponents(*mesh)) EXPECT_TRUE(IndicesWithin(*part));
      const auto simplified = MergeAndSimplifyRasterResults(results, label, true);
      EXPECT_TRUE(IndicesWithin(*simplified));
      EXPECT_TRUE(AllFinite(*simplified));
    }
  }
}

TEST(MarchingCubesBadInput, EmptySlotsAndLabelsWithoutSlots) {
  RasterResults plain;
  EXPECT_EQ(plain.GetSlotCount(), 1u);
  // Slots are counted from label 1. One slot takes label 1 only, so 2 is refused, and 65535 slots
  // take 1 to 65535. Label 0 has no slot in either kind.
  EXPECT_FALSE(plain.Add(2, {}, {}));
  EXPECT_FALSE(plain.Add(0, {}, {}));
  RasterResults labels(true);
  EXPECT_EQ(labels.GetSlotCount(), 65535u);
  EXPECT_TRUE(labels.Add(65535, {}, {}));
  EXPECT_FALSE(labels.Add(0, {}, {}));
  for (const std::uint16_t label : {0, 1, 2, 65535}) {
    for (const bool components : {false, true}) {
      // Four ways to have nothing: label 0 has no slot, 1 was never added, 2 lies beyond the
      // single slot of `plain`, and 65535 was added empty. Each must give an empty mesh and not
      // null, as the result is dereferenced.
      const auto mesh = MergeRasterResults(label == 2 ? plain : labels, components, label);
      EXPECT_EQ(mesh->vertexCount, 0u);
      EXPECT_EQ(mesh->triangleCount, 0u);
      EXPECT_EQ(mesh->componentCount, 0u);
      EXPECT_EQ(MergeAndSimplifyRasterResults(labels, label, components)->triangleCount, 0u);
    }
  }
  // A triangle naming a key that no vertex map holds gives no mesh.
  RasterResults broken;
  // Add accepts the triangle although key 6 has no vertex. The gap has to be noticed by the merge.
  ASSERT_TRUE(broken.Add(1, {{3, glm::vec3(1.0f)}}, {{3, 3, 6}}));
  EXPECT_EQ(MergeRasterResults(broken, true, 1)->triangleCount, 0u);
}

TEST(MarchingCubesBadInput, RandomTriangleSoupsSimplifyWithoutNaN) {
  std::mt19937 random(23);
  std::uniform_real_distribution<float> coordinate(-2.0f, 2.0f);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    const std::uint64_t vertices = 3 + random() % 40;
    const std::uint64_t triangles = random() % 120;
    MeshData mesh;
    mesh.vertexCount = vertices;
    for (std::uint64_t i = 0; i < vertices; ++i) {
      // Few distinct places, so that points coincide and edges vanish.
      const float snap = round % 2 ? 1.0f : 0.0f;
      glm::vec3 p(coordinate(random), coordinate(random), coordinate(random));
      if (snap > 0.0f) p = glm::round(p);
      mesh.vertices.emplace_back(p, 0.0f);
    }
    mesh.triangleCount = triangles;
    mesh.indices = std::make_unique<std::uint64_t[]>(3 * triangles);
    // An index may repeat within a triangle and some vertices may stay unused, but all are below
    // the vertex count, which Load requires.
    for (std::uint64_t i = 0; i < 3 * triangles; ++i) mesh.indices[i] = random() % vertices;
    // Duplicates of earlier triangles.
    for (std::uint64_t t = 1; t < triangles; t += 7) {
      for (int c = 0; c < 3; ++c) mesh.indices[3 * t + c] = mesh.indices[3 * (t - 1) + c];
    }
    ASSERT_TRUE(SmoothMeshData(mesh, 1));
    EXPECT_TRUE(AllFinite(mesh));
    QuadricSimplifier simplifier;
    ASSERT_TRUE(simplifier.Load(mesh));
    simplifier.Simplify(static_cast<std::int32_t>(triangles / 3), 7.0, false);
    simplifier.CopyToMeshData(mesh);
    EXPECT_TRUE(AllFinite(mesh));
    EXPECT_TRUE(IndicesWithin(mesh));
    // Labels have to be made anew after the copy and before the split. An unlabelled mesh splits
    // into no parts, and the loop would then check nothing.
    ASSERT_TRUE(LabelMeshComponents(mesh));
    for (const auto& part : SplitMeshComponents(mesh)) EXPECT_TRUE(IndicesWithin(*part));
  }
  // A soup that names a vertex it does not hold is refused.
  MeshData bad;
  bad.vertexCount = 2;
  bad.vertices.assign(2, glm::vec4(0.0f));
  bad.triangleCount = 1;
  bad.indices = std::make_unique<std::uint64_t[]>(3);
  // make_unique zeroes the array, so the triangle is (0, 0, 5) and only its last corner is out of
  // range.
  bad.indices[2] = 5;
  QuadricSimplifier simplifier;
  EXPECT_FALSE(simplifier.Load(bad));
}
