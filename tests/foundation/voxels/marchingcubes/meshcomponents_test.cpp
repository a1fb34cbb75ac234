// Connected components of created meshes: two balls against scipy.ndimage
// and a numpy split (scripts/mc_oracle.py), the kept rule at its limits and
// parts that touch at one vertex.
#include <gtest/gtest.h>

#include "foundation/meshset/meshdata.h"
#include "foundation/voxels/marchingcubes/marchingcubes.h"
#include "foundation/voxels/marchingcubes/meshcomponents.h"
#include "mctestkit.h"
#include "support/testfiles.h"

using namespace McTestKit;

namespace {

// Strips of triangles (i, i + 1, i + 2) over runs of vertices, with extra
// copies of a run's first triangle to reach a triangle count.
struct Strip {
  std::uint64_t vertices;
  std::uint64_t triangles;
};

MeshData Strips(const std::vector<Strip>& strips) {
  MeshData mesh;
  std::vector<std::uint64_t> indices;
  std::uint64_t base = 0;
  for (const Strip& s : strips) {
    for (std::uint64_t t = 0; t < s.triangles; ++t) {
      const std::uint64_t i = t < s.vertices - 2 ? t : 0;
      indices.insert(indices.end(), {base + i, base + i + 1, base + i + 2});
    }
    for (std::uint64_t v = 0; v < s.vertices; ++v) {
      mesh.vertices.emplace_back(static_cast<float>(base + v), static_cast<float>(v % 2), 0.0f, 0.0f);
    }
    base += s.vertices;
  }
  mesh.vertexCount = base;
  mesh.triangleCount = indices.size() / 3;
  mesh.indices = std::make_unique<std::uint64_t[]>(indices.size());
  std::copy(indices.begin(), indices.end(), mesh.indices.get());
  return mesh;
}

}  // namespace

TEST(MeshComponents, TwoBallsSplitAsScipyLabelsThem) {
  TestSupport::TempDir folder;
  ASSERT_EQ(RunOracle("make-volumes " + TestSupport::ShellQuote(folder.Path().string())), "ok");
  const Volume volume = LoadVolume(folder.Path(), "twoballs");
  const auto mesh = MarchWhole(ToRaster(volume), true);
  ASSERT_TRUE(mesh);
  ASSERT_EQ(mesh->componentCount, 2u);
  // Each part is the mesh of its ball marched alone.
  const glm::ivec3 half(volume.size.x / 2, volume.size.y, volume.size.z);
  const auto parts = SplitMeshComponents(*mesh);
  ASSERT_EQ(parts.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    Volume alone = volume;
    for (std::size_t v = 0; v < alone.bytes.size(); ++v) {
      const int x = static_cast<int>(v % static_cast<std::size_t>(volume.size.x));
      if ((x < half.x) != (i == 0)) alone.bytes[v] = 0;
    }
    const auto own = MarchWhole(ToRaster(alone));
    EXPECT_EQ(TriangleMultiset(*parts[static_cast<std::size_t>(i)]), TriangleMultiset(*own));
    EXPECT_EQ(mesh->componentVertexCounts[static_cast<std::size_t>(i)], own->vertexCount);
    EXPECT_EQ(mesh->componentTriangleCounts[static_cast<std::size_t>(i)], own->triangleCount);
    const MeshData& part = *parts[static_cast<std::size_t>(i)];
    SaveMesh(folder.Path(), "twoballs_part" + std::to_string(i), part, false);
    const float bounds[6] = {part.boundsMin.x, part.boundsMin.y, part.boundsMin.z,
                             part.boundsMax.x, part.boundsMax.y, part.boundsMax.z};
    SaveArray(folder.Path(), "twoballs_part" + std::to_string(i) + "_bounds", bounds, sizeof bounds, {2, 3}, "<f4");
  }
  SaveMesh(folder.Path(), "twoballs", *mesh, false);
  EXPECT_EQ(RunOracle("check-components " + TestSupport::ShellQuote(folder.Path().string())), "ok");
}

TEST(MeshComponents, KeptWithAtLeastAHundredVerticesAndTriangles) {
  struct Case {
    const char* name;
    Strip strip;
    bool kept;
  };
  const Case cases[] = {
      {"100 vertices, 100 triangles", {100, 100}, true},
      {"101 vertices, 99 triangles", {101, 99}, false},
      {"99 vertices, 100 triangles", {99, 100}, false},
      {"300 vertices, 298 triangles", {300, 298}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A small part ahead of it, dropped, so the kept one is not the first.
    MeshData mesh = Strips({{5, 3}, c.strip});
    ASSERT_TRUE(LabelMeshComponents(mesh));
    ASSERT_EQ(mesh.componentCount, c.kept ? 1u : 0u);
    const auto parts = SplitMeshComponents(mesh);
    ASSERT_EQ(parts.size(), mesh.componentCount);
    if (!c.kept) continue;
    EXPECT_EQ(mesh.componentVertexCounts[0], c.strip.vertices);
    EXPECT_EQ(mesh.componentTriangleCounts[0], c.strip.triangles);
    EXPECT_EQ(parts[0]->vertexCount, c.strip.vertices);
    EXPECT_EQ(parts[0]->triangleCount, c.strip.triangles);
    // Renumbered from 0 by first use; the box holds exactly its vertices.
    EXPECT_EQ(parts[0]->indices[0], 0u);
    EXPECT_EQ(parts[0]->vertices[0].x, 5.0f);
    EXPECT_EQ(parts[0]->boundsMin, glm::vec3(5.0f, 0.0f, 0.0f));
    EXPECT_EQ(parts[0]->boundsMax, glm::vec3(static_cast<float>(4 + c.strip.vertices), 1.0f, 0.0f));
  }
}

TEST(MeshComponents, PartsTouchingAtOneVertexAreOne) {
  MeshData mesh = Strips({{60, 58}, {60, 58}});
  // The second strip's first triangle takes the first strip's last vertex.
  mesh.indices[3 * 58] = 59;
  ASSERT_TRUE(LabelMeshComponents(mesh));
  ASSERT_EQ(mesh.componentCount, 1u);
  EXPECT_EQ(mesh.componentTriangleCounts[0], 116u);
  EXPECT_EQ(mesh.componentVertexCounts[0], 119u) << "vertex 60 is used by no triangle any more";
}

TEST(MeshComponents, InconsistentMeshesAreRefused) {
  MeshData mesh = Strips({{100, 100}});
  EXPECT_TRUE(SplitMeshComponents(mesh).empty()) << "not labelled";
  mesh.indices[7] = 100;
  EXPECT_FALSE(LabelMeshComponents(mesh));
  EXPECT_EQ(mesh.componentCount, 0u);
}
