// The mesh data of mesh creation against numpy models
// (scripts/surface_oracle.py): packed normals byte for byte, the transform
// with and without growing the box, and the vertex normals of both index
// widths.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "foundation/meshset/meshdata.h"
#include "foundation/meshset/vertexnormals.h"
#include "support/testfiles.h"
#include "surfaceoracle.h"

namespace {

std::string RunOracle(const std::string& arguments) { return SurfaceOracle::Run(arguments); }
using SurfaceOracle::Append;

// The mesh depends on the seed alone, so a failing case can be run again. `vertices` must be at
// least 1, because the unsigned `vertices - 1` would wrap round at 0. Corners are drawn
// independently, so a triangle may repeat a vertex and have no area.
MeshData RandomMesh(std::uint64_t vertices, std::uint64_t triangles, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> coordinate(-10.0f, 10.0f);
  std::uniform_int_distribution<std::uint64_t> vertex(0, vertices - 1);
  MeshData mesh;
  mesh.vertexCount = vertices;
  for (std::uint64_t i = 0; i < vertices; ++i) {
    // C++ leaves the order of the three draws open, so compilers may swap coordinates. The tests
    // pass on the actual vertices, so no result depends on it.
    mesh.vertices.emplace_back(coordinate(random), coordinate(random), coordinate(random), 0.0f);
  }
  mesh.triangleCount = triangles;
  mesh.indices.reset(new std::uint64_t[3 * triangles]);
  for (std::uint64_t i = 0; i < 3 * triangles; ++i) mesh.indices[i] = vertex(random);
  return mesh;
}

std::array<std::uint8_t, 4> PackedBytes(const MeshData& mesh, std::size_t vertex) {
  std::array<std::uint8_t, 4> bytes{};
  // The packed normal lies in the bits of the float w. Copying them avoids reading them as a
  // number, and gives the bytes in memory order.
  std::memcpy(bytes.data(), &mesh.vertices[vertex].w, 4);
  return bytes;
}

class MeshDataTest : public ::testing::Test {
 protected:
  TestSupport::TempDir m_dir;
};

TEST_F(MeshDataTest, PackedNormalsOfRandomMeshesEqualNumpy) {
  struct Case {
    std::uint64_t vertices, triangles;
    unsigned seed;
  };
  // More vertices than the triangles use leave some alone (0, 0, 0).
  for (const Case& c : {Case{3, 1, 1}, Case{50, 80, 2}, Case{300, 200, 3}, Case{400, 900, 4}}) {
    SCOPED_TRACE(c.seed);
    MeshData mesh = RandomMesh(c.vertices, c.triangles, c.seed);
    std::string file;
    Append(file, mesh.vertexCount);
    Append(file, mesh.triangleCount);
    // The input must be written before ComputePackedNormals, which overwrites w. The count is in
    // floats, four to a vertex.
    Append(file, &mesh.vertices[0].x, 4 * mesh.vertices.size());
    Append(file, mesh.indices.get(), 3 * mesh.triangleCount);
    mesh.ComputePackedNormals();
    for (const glm::vec4& v : mesh.vertices) Append(file, &v.w, 1);
    const auto path = m_dir.Path() / "normals.bin";
    TestSupport::WriteFileBytes(path, file);
    EXPECT_EQ(RunOracle("normals " + TestSupport::ShellQuote(path.string())), "ok");
  }
}

TEST_F(MeshDataTest, AxisNormalsAndDegenerateVerticesPack) {
  struct Case {
    glm::vec3 a, b, c;
    std::array<std::uint8_t, 4> expected;
  };
  const std::array<std::uint8_t, 4> zero{0, 0, 0, 0};
  // The winding decides the sign: (1,0,0) x (0,1,0) points to +z and packs as 0x7F = 127, and
  // swapping the last two corners gives -z, 0x81 = -127 as a signed byte.
  for (const Case& c : {Case{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0x00, 0x00, 0x7F, 0x00}},
                        Case{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0x00, 0x00, 0x81, 0x00}},
                        // Zero area: collinear and repeated corners.
                        Case{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, zero}, Case{{5, 5, 5}, {5, 5, 5}, {5, 5, 5}, zero}}) {
    MeshData mesh;
    mesh.vertexCount = 3;
    // A w that is not zero at the start proves that the zero normals are written, not just left
    // over.
    for (const glm::vec3& p : {c.a, c.b, c.c}) mesh.vertices.emplace_back(p, 1234.5f);
    mesh.triangleCount = 1;
    mesh.indices.reset(new std::uint64_t[3]{0, 1, 2});
    mesh.ComputePackedNormals();
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(PackedBytes(mesh, i), c.expected) << i;
  }
}

TEST_F(MeshDataTest, TransformEqualsNumpyWithItsBounds) {
  const glm::mat4 rotation = glm::rotate(glm::mat4(1.0f), 0.7f, glm::vec3(0.3f, 0.5f, 0.8f));
  // Read from the right: a point is scaled, then moved, then rotated. The scale differs by axis.
  const glm::mat4 general = glm::scale(glm::translate(rotation, glm::vec3(1, -2, 3)), glm::vec3(2, 0.5f, 3));
  struct Case {
    glm::mat4 matrix;
    bool grow;
    std::uint64_t vertices;
  };
  for (const Case& c : {Case{general, true, 40}, Case{general, false, 40}, Case{rotation, true, 1}}) {
    MeshData mesh = RandomMesh(c.vertices, 1, 7);
    // All four floats of a vertex are sent, so a w other than 0 or 1 exposes a transform that
    // wrongly uses or alters it.
    for (auto& v : mesh.vertices) v.w = 3.5f;
    // A box grown before keeps what it held.
    mesh.boundsMin = glm::vec3(-1.0f, 50.0f, 0.0f);
    // With `general` a vertex ends at most about 39.7 from the origin (sqrt(21² + 7² + 33²)), so
    // none reaches y = 50. A growing box must therefore keep its upper y of 60 and lower only the
    // other end.
    mesh.boundsMax = glm::vec3(1.0f, 60.0f, 0.0f);
    std::string file;
    Append(file, mesh.vertexCount);
    Append(file, &mesh.vertices[0].x, 4 * mesh.vertices.size());
    Append(file, &c.matrix[0][0], 16);
    Append(file, &mesh.boundsMin.x, 3);
    Append(file, &mesh.boundsMax.x, 3);
    Append(file, static_cast<std::uint8_t>(c.grow));
    mesh.Transform(c.matrix, c.grow);
    // The results follow the inputs in the same file, so the model can work out its own answer and
    // compare.
    Append(file, &mesh.vertices[0].x, 4 * mesh.vertices.size());
    Append(file, &mesh.boundsMin.x, 3);
    Append(file, &mesh.boundsMax.x, 3);
    const auto path = m_dir.Path() / "transform.bin";
    TestSupport::WriteFileBytes(path, file);
    EXPECT_EQ(RunOracle("transform " + TestSupport::ShellQuote(path.string())), "ok");
  }
}

TEST_F(MeshDataTest, NewBoxIsEmptyAndOnePointMakesBothCorners) {
  MeshData mesh;
  EXPECT_EQ(mesh.boundsMin, glm::vec3(1e12f));
  EXPECT_EQ(mesh.boundsMax, glm::vec3(-1e24f));
  EXPECT_GT(mesh.boundsMin.x, mesh.boundsMax.x);
  // With no vertices there is nothing to grow by, so the box must stay inverted.
  mesh.Transform(glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3)), true);
  EXPECT_EQ(mesh.boundsMin, glm::vec3(1e12f));
  EXPECT_EQ(mesh.boundsMax, glm::vec3(-1e24f));
  mesh.vertexCount = 1;
  mesh.vertices.emplace_back(4.0f, 5.0f, 6.0f, 0.0f);
  mesh.Transform(glm::mat4(1.0f), true);
  EXPECT_EQ(mesh.boundsMin, glm::vec3(4, 5, 6));
  EXPECT_EQ(mesh.boundsMax, glm::vec3(4, 5, 6));
}

TEST_F(MeshDataTest, VertexNormalsAlikeForBothIndexWidths) {
  // A fan round vertex 0 and a vertex no triangle uses.
  const std::vector<float> positions = {0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 9, 9, 9};
  const std::vector<std::uint16_t> short16 = {0, 1, 2, 0, 3, 1};
  const std::vector<std::uint32_t> long32(short16.begin(), short16.end());
  // The filler of 7 shows that old contents are overwritten, even for vertex 4, which must end as
  // zero.
  std::vector<float> a(15, 7.0f), b(15, 7.0f);
  ComputeVertexNormals(positions.data(), a.data(), short16.data(), 2, 5);
  ComputeVertexNormals(positions.data(), b.data(), long32.data(), 2, 5);
  EXPECT_EQ(a, b);
  // (p1 - p0) x (p2 - p0): (2,0,0) x (0,3,0) = (0,0,6); (0,0,4) x (2,0,0) = (0,8,0).
  const std::vector<float> expected = {0, 8, 6, 0, 8, 6, 0, 0, 6, 0, 8, 0, 0, 0, 0};
  // The sums are not normalised: vertices 0 and 1 lie in both triangles and get (0,0,6) + (0,8,0)
  // = (0,8,6). Small whole numbers make the exact comparison sound.
  EXPECT_EQ(a, expected);
}

}  // namespace
