// Marching cubes against scikit-image's Lorensen marching cubes, the
// published tables, scipy.ndimage and numpy models (scripts/mc_oracle.py):
// the tables, the cube cases, whole volumes, rasters that weld, labels,
// smoothing and the per-configuration areas.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sstream>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "foundation/meshset/meshdata.h"
#include "foundation/voxels/marchingcubes/marchingcubes.h"
#include "foundation/voxels/marchingcubes/marchingcubestables.h"
#include "mctestkit.h"
#include "support/testfiles.h"

using namespace McTestKit;

namespace {

// The numpy fixtures, made once for the program.
const TestSupport::TempDir& Fixtures() {
  // The lambda runs once, on first use, so each test can run alone or in any order and still finds
  // the volumes. A failed script is reported with EXPECT, since ASSERT cannot be used in a
  // function that returns a value.
  static TestSupport::TempDir* folder = [] {
    auto* made = new TestSupport::TempDir();
    const std::string verdict = RunOracle("make-volumes " + TestSupport::ShellQuote(made->Path().string()));
    EXPECT_EQ(verdict, "ok");
    return made;
  }();
  return *folder;
}

// All voxels are empty except the one at the given place, which is set to 1. A scan line is chosen
// by y and z, then indexed by x.
Raster LoneVoxel(glm::ivec3 size, glm::ivec3 at) {
  Raster raster = Raster::ConstructEmpty(Raster::R8, size);
  raster.GetScanLinePtr(at.y, at.z)[at.x] = 1;
  return raster;
}

}  // namespace

TEST(MarchingCubesTables, BeginAsPublishedAndUseExactlyTheEdgesTheyMark) {
  // The start of the published edge table. Bit e marks edge e: 0x109 for configuration 1 is bits
  // 0, 3 and 8, the three edges that meet at corner 0.
  const std::int32_t firstEdges[10] = {0x0, 0x109, 0x203, 0x30a, 0x406, 0x50f, 0x605, 0x70c, 0x80c, 0x905};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(k_marchingCubesEdgeTable[i], firstEdges[i]) << i;
  const std::vector<std::vector<int>> firstRows = {{}, {0, 8, 3}, {0, 1, 9}, {1, 8, 3, 9, 8, 1}, {1, 2, 10}};
  for (std::size_t r = 0; r < firstRows.size(); ++r) {
    std::vector<int> row;
    // A row ends at its first negative entry; the limit of 16 keeps the loop inside a row that has
    // none.
    for (int i = 0; i < 16 && k_marchingCubesTriangleTable[r][i] >= 0; ++i) {
      row.push_back(k_marchingCubesTriangleTable[r][i]);
    }
    EXPECT_EQ(row, firstRows[r]) << "row " << r;
  }
  // Corner pairs of each edge in our layout, to derive which edges cross.
  const int edgeCorners[12][2] = {{0, 1}, {1, 2}, {3, 2}, {0, 3}, {4, 5}, {5, 6},
                                  {7, 6}, {4, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  // Bit c of a configuration says whether corner c is inside. An edge is crossed when just one of
  // its two corners is, so both tables can be checked without a second copy of them.
  for (int index = 0; index < 256; ++index) {
    int crossed = 0;
    for (int e = 0; e < 12; ++e) {
      if (((index >> edgeCorners[e][0]) & 1) != ((index >> edgeCorners[e][1]) & 1)) crossed |= 1 << e;
    }
    EXPECT_EQ(k_marchingCubesEdgeTable[index], crossed) << index;
    int used = 0;
    int count = 0;
    while (count < 16 && k_marchingCubesTriangleTable[index][count] >= 0) {
      // Collects the edges this row uses as a bit mask while counting its entries.
      used |= 1 << k_marchingCubesTriangleTable[index][count++];
    }
    EXPECT_EQ(count % 3, 0) << index;
    // Equality covers both directions: no triangle uses an edge that is not crossed, and no
    // crossed edge is left without a triangle.
    EXPECT_EQ(used, crossed) << "configuration " << index;
    // The rest of the row must be filled with -1, so that a loop reading three entries at a time
    // meets the end mark.
    for (int i = count; i < 16; ++i) EXPECT_EQ(k_marchingCubesTriangleTable[index][i], -1) << index;
  }
}

TEST(MarchingCubes, CubeCases) {
  struct Case {
    const char* name;
    int index;
    std::size_t triangles;
  };
  for (const Case& c : {Case{"empty", 0, 0}, Case{"full", 255, 0}, Case{"corner 0", 1, 1}}) {
    SCOPED_TRACE(c.name);
    MarchVertexMap map;
    MarchTriangleList triangles;
    const glm::ivec3 cube(3, 4, 5);
    EmitCubeTriangles(map, triangles, c.index, cube, glm::ivec3(10, 10, 10), glm::ivec3(10, 10, 10));
    ASSERT_EQ(triangles.size(), c.triangles);
    // With all corners outside or all inside there is no surface, and the vertex map must stay
    // empty too.
    if (c.index != 1) {
      EXPECT_TRUE(map.empty());
      continue;
    }
    // (e0, e8, e3) at their midpoints, facing +x+y+z (away from corner 0).
    const glm::vec3 expected[3] = {{0.5f, 1.0f, 0.5f}, {0.5f, 0.5f, 1.0f}, {1.0f, 0.5f, 0.5f}};
    // The order is that of row 1 in the triangle table. Corner 0 lies at the voxel's centre, 0.5
    // on each axis; edge 0 runs along y, edge 8 along z and edge 3 along x, which gives the three
    // midpoints above.
    const int edges[3] = {0, 8, 3};
    glm::vec3 corners[3];
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(triangles[0][static_cast<std::size_t>(k)], EdgeVertexKey(cube, edges[k], 10, 10));
      ASSERT_EQ(map.count(triangles[0][static_cast<std::size_t>(k)]), 1u);
      corners[k] = map.at(triangles[0][static_cast<std::size_t>(k)]);
      // Compared exactly, which works because whole numbers plus halves have no rounding error in
      // a float.
      EXPECT_EQ(corners[k], glm::vec3(cube) + expected[k]);
    }
    // The order of the corners decides the direction. Here the two sides are (0, -0.5, 0.5) and
    // (0.5, -0.5, 0), and their cross product is (0.25, 0.25, 0.25). Swapping two corners would
    // turn all three signs.
    const glm::vec3 normal = glm::cross(corners[1] - corners[0], corners[2] - corners[0]);
    EXPECT_GT(normal.x, 0.0f);
    EXPECT_GT(normal.y, 0.0f);
    EXPECT_GT(normal.z, 0.0f);
  }
  // Edges are numbered 0 to 11; for a number on either side of that range the key is -1.
  EXPECT_EQ(EdgeVertexKey(glm::ivec3(0), 12, 4, 4), -1);
  EXPECT_EQ(EdgeVertexKey(glm::ivec3(0), -1, 4, 4), -1);
}

TEST(MarchingCubes, ALoneVoxelGivesEightTrianglesOnSixVerticesHalfAVoxelOut) {
  const auto mesh = MarchWhole(LoneVoxel({6, 5, 7}, {2, 2, 3}));
  ASSERT_TRUE(mesh);
  EXPECT_EQ(mesh->triangleCount, 8u);
  ASSERT_EQ(mesh->vertexCount, 6u);
  // Voxel (2, 2, 3) has its centre half a unit further on each axis. The surface crosses halfway
  // to the next voxel centre, so each vertex is 0.5 away from this point.
  const glm::vec3 centre(2.5f, 2.5f, 3.5f);
  std::set<std::vector<float>> offsets;
  for (const glm::vec4& v : mesh->vertices) {
    const glm::vec3 d = glm::vec3(v) - centre;
    EXPECT_FLOAT_EQ(glm::length(d), 0.5f);
    // Two zero components put the vertex on an axis through the centre. Together with the length
    // of 0.5 and the six different offsets below, only the two directions of each axis remain.
    EXPECT_EQ(std::count(&d.x, &d.x + 3, 0.0f), 2) << "along an axis";
    offsets.insert({d.x, d.y, d.z});
  }
  EXPECT_EQ(offsets.size(), 6u);
}

TEST(MarchingCubes, WholeVolumesMatchScikitImage) {
  for (const char* name : {"ball", "ellipsoid", "noise"}) {
    SCOPED_TRACE(name);
    const Volume volume = LoadVolume(Fixtures().Path(), name);
    // Stops here if the volume was not loaded, before an empty raster could go into the march.
    ASSERT_GT(volume.size.x, 0);
    const auto mesh = MarchWhole(ToRaster(volume));
    ASSERT_TRUE(mesh);
    // Keeps an empty mesh from reaching the comparison.
    ASSERT_GT(mesh->triangleCount, 0u);
    // The oracle reads the mesh from the fixture folder under the volume's name, so it has to be
    // saved before the command runs.
    SaveMesh(Fixtures().Path(), name, *mesh, false);
    EXPECT_EQ(RunOracle("check-skimage " + TestSupport::ShellQuote(Fixtures().Path().string()) + " " + name), "ok");
  }
}

TEST(MarchingCubes, RastersWeldIntoTheWholeVolumesMesh) {
  const Volume volume = LoadVolume(Fixtures().Path(), "noise");
  const Raster whole = ToRaster(volume);
  const auto expected = MarchWhole(whole);
  ASSERT_TRUE(expected);
  // A cube spans two neighbouring voxels on each axis, so n voxels hold n - 1 cubes.
  const glm::ivec3 cubes = volume.size - 1;
  const glm::ivec3 half = cubes / 2;
  struct Split {
    const char* name;
    glm::ivec3 parts;
  };
  for (const Split& split : {Split{"2 x 2 x 2", {2, 2, 2}}, Split{"two along x", {2, 1, 1}}}) {
    SCOPED_TRACE(split.name);
    RasterResults results;
    for (int k = 0; k < split.parts.z; ++k)
      for (int j = 0; j < split.parts.y; ++j)
        for (int i = 0; i < split.parts.x; ++i) {
          const glm::ivec3 part(i, j, k);
          glm::ivec3 first(0), end(0);
          for (int a = 0; a < 3; ++a) {
            // With 9 cubes on an axis split in two, half is 4: the first part covers cubes 0 to 3
            // and the second 4 to 8. The last part ends at the full count, so an odd number loses
            // no cube. An axis that is not split takes them all.
            first[a] = split.parts[a] == 1 ? 0 : part[a] * half[a];
            end[a] = split.parts[a] == 1 || part[a] == 1 ? cubes[a] : half[a];
          }
          // Each raster holds its cubes and the voxel after the last one.
          const Raster raster = whole.Crop(first, end - first + 1);
          // The range counts within the cropped raster, while first and the whole volume's size
          // place it in the full grid. Vertices on a shared face can be matched only if all parts
          // use the same full size.
          ASSERT_TRUE(MarchClassifiedRaster(raster, {glm::ivec3(0), end - first}, first, volume.size, results, 0));
        }
    const auto welded = MergeRasterResults(results, false, 1);
    ASSERT_EQ(welded->vertexCount, expected->vertexCount);
    // The merged vertices must come in the same order as those of the whole volume. The triangles
    // are compared as a multiset, because their order follows the rasters.
    EXPECT_TRUE(std::equal(welded->vertices.begin(), welded->vertices.end(), expected->vertices.begin()));
    EXPECT_EQ(TriangleMultiset(*welded), TriangleMultiset(*expected));
    // One vertex per crossed edge, also on the faces the rasters share.
    std::set<std::vector<float>> positions;
    for (const glm::vec4& v : welded->vertices) positions.insert({v.x, v.y, v.z});
    // If a vertex on a shared face had been kept twice, the set of positions would be smaller than
    // the vertex count.
    EXPECT_EQ(positions.size(), welded->vertexCount);
  }
}

TEST(MarchingCubes, RangesThatMarchNothingOrReachPastTheRaster) {
  const Raster raster = LoneVoxel({6, 5, 7}, {2, 2, 3});
  struct Case {
    const char* name;
    MarchRange range;
    bool accepted;
  };
  // The raster of 6 x 5 x 7 voxels has 5 x 4 x 6 cubes, and the end of a range is exclusive. An
  // end of 6 in x would need a seventh voxel and is refused. An empty or reversed range is valid
  // and marches nothing.
  const Case cases[] = {
      {"empty", {{3, 0, 0}, {3, 4, 6}}, true},
      {"reversed", {{4, 0, 0}, {1, 4, 6}}, true},
      {"up to the last voxel", {{0, 0, 0}, {6, 4, 6}}, false},
      {"past the raster in z", {{0, 0, 0}, {5, 4, 9}}, false},
      {"negative start", {{0, -1, 0}, {5, 4, 6}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RasterResults results;
    EXPECT_EQ(MarchClassifiedRaster(raster, c.range, glm::ivec3(0), raster.GetSize(), results, 0), c.accepted);
    // Zero for the refused ranges as well as for the accepted ones: a refusal must leave no part
    // of a mesh behind.
    EXPECT_EQ(results.GetCount(1), 0);
    RasterResults labels(true);
    // The label march needs 16-bit voxels, so it gets a raster of its own with the same size, and
    // the same ranges must be accepted or refused.
    const Raster wide = Raster::ConstructEmpty(Raster::R16, raster.GetSize());
    EXPECT_EQ(MarchLabelRaster(wide, c.range, {1}, glm::ivec3(0), raster.GetSize(), labels, false), c.accepted);
  }
  RasterResults results;
  // The range is valid here, so the refusal can come only from the last argument: an 8-bit voxel
  // has byte 0 and no byte 1.
  EXPECT_FALSE(MarchClassifiedRaster(raster, {{0, 0, 0}, {5, 4, 6}}, glm::ivec3(0), raster.GetSize(), results, 1))
      << "a channel byte outside the voxel";
  EXPECT_FALSE(MarchLabelRaster(raster, {{0, 0, 0}, {5, 4, 6}}, {1}, glm::ivec3(0), raster.GetSize(), results,
                                false))
      << "labels of an 8-bit raster";
}

TEST(MarchingCubes, LabelsMarchAsTheirOwnClassifiedVolumes) {
  const Volume volume = LoadVolume(Fixtures().Path(), "labels");
  ASSERT_EQ(volume.dtype, "<u2");
  const Raster raster = ToRaster(volume);
  const MarchRange range{glm::ivec3(0), volume.size - 1};
  // Marches all given labels in one pass over the raster; with bits set, each label stands for one
  // bit of the voxel and not for its whole value.
  const auto marchLabels = [&](std::vector<std::uint16_t> labels, bool bits) {
    auto results = std::make_shared<RasterResults>(true);
    EXPECT_TRUE(MarchLabelRaster(raster, range, labels, glm::ivec3(0), volume.size, *results, bits));
    return results;
  };
  // The label 0x8006 is 32774, above the signed 16-bit range, so a comparison that treats voxels
  // as signed would miss it.
  const auto plain = marchLabels({1, 2, 3, 0x8006}, false);
  for (const std::uint32_t label : {1u, 2u, 3u, 0x8006u}) {
    SCOPED_TRACE(label);
    // The reference is a volume holding only this label, marched in the ordinary way; both meshes
    // must have the same triangles.
    const auto expected = MarchWhole(Classify(volume, [label](std::uint32_t v) { return v == label; }));
    const auto mesh = MergeRasterResults(*plain, false, static_cast<std::uint16_t>(label));
    // Without this, a label that does not occur in the volume would pass by comparing two empty
    // meshes.
    ASSERT_GT(expected->triangleCount, 0u);
    EXPECT_EQ(plain->GetCount(static_cast<std::uint16_t>(label)), 1);
    EXPECT_EQ(TriangleMultiset(*mesh), TriangleMultiset(*expected));
  }
  // Bit flags: label 3 tests bit 2, label 16 bit 15; label 17 has no bit,
  // so every voxel is inside and nothing is emitted.
  const auto bits = marchLabels({3, 16, 17}, true);
  for (const std::uint32_t label : {3u, 16u}) {
    SCOPED_TRACE(label);
    // Label n tests bit n - 1: label 3 gives the mask 4, label 16 gives 0x8000. A voxel of 0x8006
    // has both bits set and so belongs to both labels, unlike in the march by value above.
    const std::uint32_t bit = 1u << (label - 1);
    const auto expected = MarchWhole(Classify(volume, [bit](std::uint32_t v) { return (v & bit) == bit; }));
    ASSERT_GT(expected->triangleCount, 0u);
    EXPECT_EQ(TriangleMultiset(*MergeRasterResults(*bits, false, static_cast<std::uint16_t>(label))),
              TriangleMultiset(*expected));
  }
  EXPECT_EQ(bits->GetCount(17), 0);
  // Asking for a label that has no stored raster gives a mesh without triangles, not a null
  // pointer.
  EXPECT_EQ(MergeRasterResults(*bits, false, 17)->triangleCount, 0u);
}

TEST(MarchingCubes, SmoothingFollowsTheTwoBufferModel) {
  const Volume volume = LoadVolume(Fixtures().Path(), "ellipsoid");
  const auto mesh = MarchWhole(ToRaster(volume));
  ASSERT_TRUE(mesh);
  // A vertex no triangle uses keeps its place.
  mesh->vertices.emplace_back(1.0f, 2.0f, 3.0f, 4.0f);
  // The count is held apart from the vector, so both must grow together.
  mesh->vertexCount += 1;
  // The fourth component runs through 0 to 6, so a change to it cannot hide among equal values.
  for (std::size_t i = 0; i < mesh->vertices.size(); ++i) mesh->vertices[i].w = static_cast<float>(i % 7);
  const std::vector<glm::vec4> before = mesh->vertices;
  // Zero steps must succeed and leave each vertex exactly as it was, the fourth component
  // included.
  ASSERT_TRUE(SmoothMeshData(*mesh, 0));
  EXPECT_EQ(mesh->vertices, before);
  SaveMesh(Fixtures().Path(), "smooth_before", *mesh, true);
  // The number of steps must be the same as the 3 passed to the oracle below, which repeats the
  // smoothing on the saved input.
  ASSERT_TRUE(SmoothMeshData(*mesh, 3));
  EXPECT_EQ(mesh->vertices.back(), before.back());
  SaveMesh(Fixtures().Path(), "smooth_after", *mesh, true);
  // Smoothing moves vertices but leaves the triangles alone, so one copy of them serves for both
  // states. The copies and renames give the files the names that the check expects after the
  // prefix "smooth".
  std::filesystem::copy_file(Fixtures() / "smooth_before_triangles.raw", Fixtures() / "smooth_triangles.raw",
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(Fixtures() / "smooth_before_triangles.json", Fixtures() / "smooth_triangles.json",
                             std::filesystem::copy_options::overwrite_existing);
  for (const char* which : {"before", "after"}) {
    std::filesystem::rename(Fixtures() / ("smooth_" + std::string(which) + "_vertices.raw"),
                            Fixtures() / ("smooth_" + std::string(which) + ".raw"));
    std::filesystem::rename(Fixtures() / ("smooth_" + std::string(which) + "_vertices.json"),
                            Fixtures() / ("smooth_" + std::string(which) + ".json"));
  }
  EXPECT_EQ(RunOracle("check-smooth " + TestSupport::ShellQuote(Fixtures().Path().string()) + " smooth 3"), "ok");
  // Neighbour sets: sorted, each once, never the vertex itself.
  const auto neighbours = BuildVertexNeighbours(*mesh);
  ASSERT_EQ(neighbours.size(), mesh->vertexCount);
  for (std::size_t i = 0; i < neighbours.size(); ++i) {
    // Searches for two neighbours in the list where the first is not smaller than the second, such
    // as the pair 5, 5 in 2, 5, 5. Finding none means that the list is strictly rising, so it is
    // sorted and free of duplicates.
    EXPECT_TRUE(std::adjacent_find(neighbours[i].begin(), neighbours[i].end(), std::greater_equal<>()) ==
                neighbours[i].end());
  }
  // The last vertex is the one added by hand, which no triangle uses.
  EXPECT_TRUE(neighbours.back().empty());
}

TEST(MarchingCubes, SmoothingRefusesTrianglesPastTheVertices) {
  MeshData mesh;
  mesh.vertexCount = 3;
  mesh.vertices.assign(3, glm::vec4(1.0f));
  mesh.triangleCount = 1;
  mesh.indices = std::make_unique<std::uint64_t[]>(3);
  mesh.indices[0] = 0;
  mesh.indices[1] = 1;
  // Three vertices allow the indices 0 to 2, so 3 is the first one past the end.
  mesh.indices[2] = 3;
  EXPECT_FALSE(SmoothMeshData(mesh, 2));
  // The refusal must come before any vertex is changed.
  EXPECT_EQ(mesh.vertices, std::vector<glm::vec4>(3, glm::vec4(1.0f)));
}

TEST(MarchingCubes, AreaTableMatchesNumpyOverThePublishedTable) {
  std::string output;
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(VOXMIRA_MC_ORACLE) +
                                        " area-table",
                                    &output),
            0)
      << output;
  // The script prints one line for each cube size, first 1 and then 2, with 256 areas on it; the
  // loop must keep that order.
  std::istringstream lines(output);
  for (const float size : {1.0f, 2.0f}) {
    SCOPED_TRACE(size);
    const std::array<double, 256> table = BuildCubeAreaTable(glm::vec3(size));
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    std::istringstream values(line);
    for (int i = 0; i < 256; ++i) {
      // No area is negative, so the starting value cannot pass for a result.
      double expected = -1;
      ASSERT_TRUE(values >> expected) << i;
      // Compared without a tolerance, so the script has to print enough digits to give back the
      // same double, and the table has to be added up in double precision.
      EXPECT_EQ(table[static_cast<std::size_t>(i)], expected) << "configuration " << i;
    }
    EXPECT_EQ(table[0], 0.0);
    EXPECT_EQ(table[255], 0.0);
    // Worked out by hand: configuration 1 is an equilateral triangle between three edge midpoints
    // with sides of sqrt(2) / 2, so its area is sqrt(3) / 8, about 0.2165. A cube of size 2 has
    // four times that, about 0.866.
    EXPECT_NEAR(table[1], std::sqrt(3.0) / 8 * size * size, 1e-7);
  }
}
