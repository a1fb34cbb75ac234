// The quadric simplifier against a Python port of it
// (scripts/simplifier_port.py) on marching-cubes meshes, and the rules a
// person relies on: borders stay, triangles do not turn over, degenerate
// triangles leave no NaN, small meshes end.
#include <cmath>
#include <random>
#include <sstream>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "foundation/meshset/meshdata.h"
#include "foundation/voxels/marchingcubes/marchingcubes.h"
#include "foundation/voxels/marchingcubes/meshcomponents.h"
#include "foundation/voxels/marchingcubes/quadricsimplifier.h"
#include "mctestkit.h"
#include "support/testfiles.h"

using namespace McTestKit;

namespace {

std::string RunPort(const std::string& arguments) {
  std::string output;
  const int status = TestSupport::RunCommand(
      std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(VOXMIRA_SIMPLIFIER_PORT) + " " + arguments +
          " 2>&1",
      &output);
  return status == 0 ? std::string("ok") : "exit " + std::to_string(status) + ":\n" + output;
}

// Indices are not checked against the positions, and w is 0 for every vertex.
MeshData MakeMesh(const std::vector<glm::vec3>& positions, const std::vector<std::uint64_t>& indices) {
  MeshData mesh;
  mesh.vertexCount = positions.size();
  for (const glm::vec3& p : positions) mesh.vertices.emplace_back(p, 0.0f);
  mesh.triangleCount = indices.size() / 3;
  mesh.indices = std::make_unique<std::uint64_t[]>(indices.size());
  std::copy(indices.begin(), indices.end(), mesh.indices.get());
  return mesh;
}

bool AllFinite(const MeshData& mesh) {
  for (std::uint64_t i = 0; i < mesh.vertexCount; ++i) {
    const glm::vec4& v = mesh.vertices[i];
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return false;
  }
  return true;
}

// Appends zero-area triangles: one naming a vertex twice, one over a new
// vertex at the same place as an old one, one over three collinear points.
void AddDegenerateTriangles(MeshData& mesh) {
  // The index array cannot grow in place, so it is copied out, extended and replaced. The mesh
  // must already have a triangle, since its first edge supplies a and b.
  std::vector<std::uint64_t> indices(mesh.indices.get(), mesh.indices.get() + 3 * mesh.triangleCount);
  const std::uint64_t a = indices[0], b = indices[1];
  const std::uint64_t n = mesh.vertexCount;
  // These are copies because push_back may move the vertex storage and leave references dangling.
  const glm::vec4 pa = mesh.vertices[a], pb = mesh.vertices[b];
  mesh.vertices.push_back(pa);
  mesh.vertices.push_back(glm::mix(pa, pb, 0.5f));
  mesh.vertexCount += 2;
  // n is the count before the two additions, so n names the copy of a and n + 1 the midpoint
  // between a and b.
  indices.insert(indices.end(), {a, a, b, a, n, b, a, n + 1, b});
  mesh.triangleCount = indices.size() / 3;
  mesh.indices = std::make_unique<std::uint64_t[]>(indices.size());
  std::copy(indices.begin(), indices.end(), mesh.indices.get());
}

}  // namespace

TEST(QuadricSimplifier, MarchingCubesMeshesSimplifyAsThePortDoes) {
  TestSupport::TempDir folder;
  ASSERT_EQ(RunOracle("make-volumes " + TestSupport::ShellQuote(folder.Path().string())), "ok");
  struct Case {
    const char* name;
    const char* volume;
    bool degenerate;
  };
  for (const Case& c : {Case{"ball", "ball", false}, Case{"blob", "blob", false},
                        Case{"ball_degenerate", "ball", true}}) {
    SCOPED_TRACE(c.name);
    auto mesh = MarchWhole(ToRaster(LoadVolume(folder.Path(), c.volume)));
    ASSERT_TRUE(mesh);
    if (c.degenerate) AddDegenerateTriangles(*mesh);
    // The input has to be saved now, because CopyToMeshData later overwrites this mesh. Our result
    // goes out under another name, so both stay in the folder.
    SaveMesh(folder.Path(), c.name, *mesh, false);
    const std::int32_t target = static_cast<std::int32_t>(mesh->triangleCount) / 3;
    QuadricSimplifier simplifier;
    ASSERT_TRUE(simplifier.Load(*mesh));
    simplifier.Simplify(target, 7.0, false);
    // Every surviving triangle's normal stays within about 78 degrees of the
    // normal it had before any collapse.
    for (const SimplifierTriangle& t : simplifier.GetTriangles()) {
      // A zero normal marks a triangle that had no area to begin with, so there is no direction to
      // compare with.
      if (t.n == glm::vec3(0.0f)) continue;
      const auto& v = simplifier.GetVertices();
      const glm::vec3 p0 = v[static_cast<std::size_t>(t.v[0])].p;
      const glm::vec3 n = glm::normalize(
          glm::cross(v[static_cast<std::size_t>(t.v[1])].p - p0, v[static_cast<std::size_t>(t.v[2])].p - p0));
      // The cosine of 78.5 degrees is about 0.2, and 1e-4 leaves room for float rounding. A
      // triangle that had a normal but has since shrunk to no area gives NaN here, which fails the
      // comparison too.
      EXPECT_GE(glm::dot(n, t.n), 0.2f - 1e-4f);
    }
    simplifier.CopyToMeshData(*mesh);
    EXPECT_TRUE(AllFinite(*mesh));
    EXPECT_LE(mesh->triangleCount, static_cast<std::uint64_t>(target) + 2);
    SaveMesh(folder.Path(), std::string(c.name) + "_ours", *mesh, false);
    const std::string where = TestSupport::ShellQuote(folder.Path().string()) + " " + c.name;
    ASSERT_EQ(RunPort("simplify " + where + " " + std::to_string(target) + " 7"), "ok");
    EXPECT_EQ(RunPort("check " + where), "ok");
  }
}

TEST(QuadricSimplifier, ThresholdsForAggressivenessSeven) {
  // The values follow 1e-9 * (pass + 3)^7. Pass 0 gives 3^7 = 2187, so 2.187e-06, and pass 5 gives
  // 8^7 = 2097152, so 0.002097152.
  const std::pair<int, double> table[] = {{0, 2.187e-06},       {1, 1.6384e-05},         {5, 0.002097152},
                                          {10, 0.062748517},    {20, 3.404825447},       {50, 1174.711139837},
                                          {99, 114868.566764928}};
  for (const auto& [pass, threshold] : table) {
    // The tolerance is relative because the thresholds span more than ten orders of magnitude. A
    // fixed one would be too loose for the first passes or too tight for the last.
    EXPECT_NEAR(QuadricSimplifier::Threshold(pass, 7.0), threshold, threshold * 1e-9) << pass;
  }
}

TEST(QuadricSimplifier, VerboseReportsEveryFifthPassFromTheFirst) {
  // A flat 5 x 5 grid of quads: every collapse costs nothing.
  std::vector<glm::vec3> positions;
  std::vector<std::uint64_t> indices;
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) positions.emplace_back(x, y, 0);
  for (std::uint64_t y = 0; y < 5; ++y)
    for (std::uint64_t x = 0; x < 5; ++x) {
      // Rows hold 6 vertices, so the quad at x = 1, y = 2 starts at 13 and gives (13, 14, 20) and
      // (13, 20, 19). The 25 quads make the 50 triangles expected in the first report.
      const std::uint64_t i = y * 6 + x;
      indices.insert(indices.end(), {i, i + 1, i + 7, i, i + 7, i + 6});
    }
  MeshData mesh = MakeMesh(positions, indices);
  QuadricSimplifier simplifier;
  ASSERT_TRUE(simplifier.Load(mesh));
  testing::internal::CaptureStdout();
  simplifier.Simplify(0, 7.0, true);
  const std::string output = testing::internal::GetCapturedStdout();
  // rfind from position 0 can match only at the very start, which makes it a prefix test. The same
  // is done for each line below.
  EXPECT_EQ(output.rfind("iteration 0 - triangles 50 threshold 2.187e-06\n", 0), 0u) << output;
  std::istringstream lines(output);
  int count = 0;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(line.rfind("iteration " + std::to_string(5 * count) + " - triangles ", 0), 0u) << line;
    ++count;
  }
  // Reports for passes 0, 5 and so on up to 95 make 20 lines, so this limits a run to 100 passes.
  EXPECT_LE(count, 20);
}

TEST(QuadricSimplifier, BorderVerticesNeverCollapseWithInteriorOnes) {
  // A flat fan: the centre is interior, the ring its open border. Only ring
  // edges may collapse, so the centre stays in every surviving triangle.
  std::vector<glm::vec3> positions{{0, 0, 0}};
  std::vector<std::uint64_t> indices;
  const int ring = 12;
  for (int i = 0; i < ring; ++i) {
    const float a = 6.2831853f * static_cast<float>(i) / ring;
    positions.emplace_back(std::cos(a), std::sin(a), 0.0f);
    // The modulo closes the ring: the last triangle, i = 11, is (0, 12, 1). Without it the fan
    // would have a gap and the centre would lie on the border itself.
    indices.insert(indices.end(),
                   {0u, static_cast<std::uint64_t>(1 + i), static_cast<std::uint64_t>(1 + (i + 1) % ring)});
  }
  MeshData mesh = MakeMesh(positions, indices);
  QuadricSimplifier simplifier;
  ASSERT_TRUE(simplifier.Load(mesh));
  simplifier.Simplify(0, 7.0, false);
  // A target of 0 asks for as many collapses as the rules allow. If no triangle were left, the
  // loop below would pass without checking anything.
  ASSERT_GT(simplifier.GetTriangles().size(), 0u);
  for (const SimplifierTriangle& t : simplifier.GetTriangles()) {
    int centres = 0;
    // The centre is recognised by its position, not its index. The exact comparison works because
    // it starts at the origin and must not be moved by any collapse.
    for (const int v : t.v) centres += simplifier.GetVertices()[static_cast<std::size_t>(v)].p == glm::vec3(0.0f);
    EXPECT_EQ(centres, 1);
  }
}

TEST(QuadricSimplifier, SmallMeshesEnd) {
  struct Case {
    const char* name;
    std::vector<glm::vec3> positions;
    std::vector<std::uint64_t> indices;
  };
  const Case cases[] = {
      {"no triangles", {{0, 0, 0}, {1, 0, 0}}, {}},
      {"one triangle", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}},
      {"two triangles", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MeshData mesh = MakeMesh(c.positions, c.indices);
    QuadricSimplifier simplifier;
    ASSERT_TRUE(simplifier.Load(mesh));
    testing::internal::CaptureStdout();
    // The division gives a target of 0 in every case. The mesh without triangles is already there,
    // so it must print nothing, while the other two have to stop by themselves within the 20
    // reports of 100 passes.
    simplifier.Simplify(static_cast<std::int32_t>(mesh.triangleCount) / 3, 7.0, true);
    const std::string output = testing::internal::GetCapturedStdout();
    if (c.indices.empty()) {
      EXPECT_EQ(output, "") << "no pass runs";
    }
    EXPECT_LE(std::count(output.begin(), output.end(), '\n'), 20);
    simplifier.CopyToMeshData(mesh);
    EXPECT_TRUE(AllFinite(mesh));
    if (c.indices.empty()) {
      EXPECT_EQ(mesh.vertexCount, 0u) << "compaction keeps no unused vertex";
    }
  }
}

TEST(QuadricSimplifier, ZeroAreaTrianglesAddNoPlaneAndCollapseNothingIntoNaN) {
  // Triangles 0 and 2 have area. Triangle 1 lies along the x axis through 0, 1 and 2, and triangle
  // 3 names vertex 1 twice.
  MeshData mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {0, 0, 1}},
                           {0, 1, 2, 0, 1, 3, 0, 2, 4, 1, 1, 2});
  QuadricSimplifier simplifier;
  ASSERT_TRUE(simplifier.Load(mesh));
  // The rebuild of pass 0 is called by itself so that normals, quadrics and edge errors can be
  // checked before Simplify changes them. The checks by number rely on the triangles still being
  // in the order they were loaded.
  simplifier.RebuildReferences(0);
  EXPECT_EQ(simplifier.GetTriangles()[1].n, glm::vec3(0.0f)) << "collinear";
  EXPECT_EQ(simplifier.GetTriangles()[3].n, glm::vec3(0.0f)) << "a vertex twice";
  for (const SimplifierVertex& v : simplifier.GetVertices()) {
    for (const double q : v.q.m) EXPECT_TRUE(std::isfinite(q));
  }
  for (const SimplifierTriangle& t : simplifier.GetTriangles()) {
    // Quadric entries must be finite, but an edge error only has to be a number or infinity. NaN
    // would make every comparison with a threshold false.
    for (const double e : t.err) EXPECT_FALSE(std::isnan(e));
  }
  simplifier.Simplify(0, 7.0, false);
  simplifier.CopyToMeshData(mesh);
  EXPECT_TRUE(AllFinite(mesh));
}

TEST(QuadricSimplifier, MergeAndSimplifyWeldsSimplifiesAndLabels) {
  TestSupport::TempDir folder;
  ASSERT_EQ(RunOracle("make-volumes " + TestSupport::ShellQuote(folder.Path().string())), "ok");
  const Raster raster = ToRaster(LoadVolume(folder.Path(), "twoballs"));
  RasterResults results;
  ASSERT_TRUE(MarchClassifiedRaster(raster, {glm::ivec3(0), raster.GetSize() - 1}, glm::ivec3(0), raster.GetSize(),
                                    results, 0));
  const auto welded = MergeRasterResults(results, false, 1);
  // These are the steps expected of MergeAndSimplifyRasterResults, done by hand: weld, simplify to
  // a third with aggressiveness 7, copy back. Positions are compared exactly, so a different
  // target or aggressiveness on one side would fail the test.
  QuadricSimplifier simplifier;
  ASSERT_TRUE(simplifier.Load(*welded));
  simplifier.Simplify(static_cast<std::int32_t>(welded->triangleCount) / 3, 7.0, false);
  simplifier.CopyToMeshData(*welded);
  // This reads the same `results` as the merge above, so the first merge must leave them intact.
  const auto mesh = MergeAndSimplifyRasterResults(results, 1, true);
  ASSERT_EQ(mesh->triangleCount, welded->triangleCount);
  EXPECT_EQ(TriangleMultiset(*mesh), TriangleMultiset(*welded));
  ASSERT_TRUE(mesh->triangleComponents);
  EXPECT_EQ(mesh->componentCount, 2u) << "each ball keeps more than 99 vertices and triangles";
  std::uint64_t triangles = 0;
  for (const std::uint64_t count : mesh->componentTriangleCounts) triangles += count;
  // Components under 100 vertices or triangles are not counted, so equal totals show that every
  // simplified triangle belongs to one of the two balls and no fragment was left out.
  EXPECT_EQ(triangles, mesh->triangleCount);
}
