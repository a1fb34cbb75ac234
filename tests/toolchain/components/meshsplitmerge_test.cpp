// Cutting surfaces by planes and merging them, on CPU arrays: the cuts
// checked by scripts/meshsplit_oracle.py against numpy and VTK
// (vtkMassProperties, vtkClipPolyData), the index widths at the 16-bit
// limit, refused surfaces and planes, merges with and without own
// placements, and the part names.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include "foundation/meshset/surfacemesh.h"
#include "support/scriptoracle.h"
#include "support/testfiles.h"
#include "toolchain/components/meshcorrectortool/meshsplitmerge.h"

namespace {

using namespace MeshCorrector;

// Positions and triangles of a generated surface.
struct Shape {
  std::vector<glm::vec3> points;
  // Three indices into points for a triangle, one triangle after another, in the order that gives
  // its winding.
  std::vector<std::uint32_t> triangles;
};

// The icosahedron subdivided `levels` times onto the unit sphere; closed.
Shape Icosphere(int levels) {
  // The golden ratio, about 1.618. The twelve corners below have the coordinates 1, t and 0 in
  // turn with their signs, and lie about 1.902 from the origin until they are normalized.
  const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
  Shape shape;
  shape.points = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                  {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
  shape.triangles = {0, 11, 5, 0, 5, 1, 0, 1, 7, 0, 7, 10, 0, 10, 11, 1, 5, 9, 5, 11, 4, 11, 10, 2, 10, 7, 6, 7, 1, 8,
                     3, 9, 4, 3, 4, 2, 3, 2, 6, 3, 6, 8, 3, 8, 9, 4, 9, 5, 2, 4, 11, 6, 2, 10, 8, 6, 7, 9, 8, 1};
  for (auto& p : shape.points) p = glm::normalize(p);
  for (int level = 0; level < levels; ++level) {
    // Kept for one level only. An edge belongs to two triangles, and both must get the same middle
    // vertex; a second copy would open a seam and the sphere would no longer be closed.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> middles;
    auto middle = [&](std::uint32_t a, std::uint32_t b) {
      // Two neighbours run along their common edge in opposite directions, so the pair is sorted:
      // (5, 2) and (2, 5) find the same entry.
      const auto key = std::make_pair(std::min(a, b), std::max(a, b));
      auto found = middles.find(key);
      if (found != middles.end()) return found->second;
      // Normalizing the sum gives the direction of the midpoint, so there is no need to halve it
      // first. The new vertex is appended, and its index is therefore the size less one.
      shape.points.push_back(glm::normalize(shape.points[a] + shape.points[b]));
      const auto index = static_cast<std::uint32_t>(shape.points.size() - 1);
      middles.emplace(key, index);
      return index;
    };
    std::vector<std::uint32_t> finer;
    for (std::size_t i = 0; i < shape.triangles.size(); i += 3) {
      const std::uint32_t a = shape.triangles[i], b = shape.triangles[i + 1], c = shape.triangles[i + 2];
      const std::uint32_t ab = middle(a, b), bc = middle(b, c), ca = middle(c, a);
      // Three corner triangles and the one in the centre, wound like their parent. A level makes
      // four triangles of one: three levels turn 20 into 1,280, and the vertices grow from 12
      // through 42 and 162 to 642.
      finer.insert(finer.end(), {a, ab, ca, b, bc, ab, c, ca, bc, ab, bc, ca});
    }
    // Replaced only after the loop, which still reads the coarser triangles.
    shape.triangles = std::move(finer);
  }
  return shape;
}

// An open grid of n x n vertices over [0, 1]^2 at z = 0.05 x y.
Shape Grid(std::uint32_t n) {
  Shape shape;
  for (std::uint32_t j = 0; j < n; ++j) {
    for (std::uint32_t i = 0; i < n; ++i) {
      const float x = static_cast<float>(i) / static_cast<float>(n - 1);
      const float y = static_cast<float>(j) / static_cast<float>(n - 1);
      shape.points.emplace_back(x, y, 0.05f * x * y);
    }
  }
  // Written as j + 1 < n because n - 1 would wrap around for an unsigned n of zero.
  for (std::uint32_t j = 0; j + 1 < n; ++j) {
    for (std::uint32_t i = 0; i + 1 < n; ++i) {
      const std::uint32_t a = j * n + i;
      // Both triangles share the diagonal from a to a + n + 1 and run counterclockwise seen from
      // +z. For n = 21 the first cell gives 0, 1, 22 and 0, 22, 21.
      shape.triangles.insert(shape.triangles.end(), {a, a + 1, a + n + 1, a, a + n + 1, a + n});
    }
  }
  return shape;
}

// A closed torus of radii 1 and 0.3.
Shape Torus(std::uint32_t around, std::uint32_t tube) {
  Shape shape;
  const float pi = 3.14159265358979f;
  for (std::uint32_t i = 0; i < around; ++i) {
    for (std::uint32_t j = 0; j < tube; ++j) {
      const float u = 2.0f * pi * static_cast<float>(i) / static_cast<float>(around);
      const float v = 2.0f * pi * static_cast<float>(j) / static_cast<float>(tube);
      shape.points.emplace_back((1.0f + 0.3f * std::cos(v)) * std::cos(u), (1.0f + 0.3f * std::cos(v)) * std::sin(u),
                                0.3f * std::sin(v));
    }
  }
  for (std::uint32_t i = 0; i < around; ++i) {
    for (std::uint32_t j = 0; j < tube; ++j) {
      const std::uint32_t a = i * tube + j, b = ((i + 1) % around) * tube + j;
      // With 12 steps around the tube, j = 11 is followed by 0, so the last strip uses the
      // vertices of the first again.
      const std::uint32_t c = ((i + 1) % around) * tube + (j + 1) % tube, d = i * tube + (j + 1) % tube;
      shape.triangles.insert(shape.triangles.end(), {a, b, c, a, c, d});
    }
  }
  return shape;
}

// Copies the bits instead of converting a number, so the four bytes can be read back unchanged
// from the float array.
float WordOf(const std::uint8_t bytes[4]) {
  float word;
  std::memcpy(&word, bytes, 4);
  return word;
}

// A surface of the shape with `stride` floats per vertex: word 3 a distinct
// value per vertex; with stride 7, word 4 colour bytes and a layer byte,
// words 5 and 6 texture coordinates.
std::shared_ptr<SurfaceMesh> MakeSurface(const Shape& shape, std::int32_t stride, bool wide,
                                         const std::string& name = "surface.obj") {
  auto mesh = std::make_shared<SurfaceMesh>(name);
  std::vector<float> vertices;
  // The low bound starts far above the points and the high bound far below them, so the first
  // point replaces both. With no points the box stays inverted, as the tests expect of an empty
  // part.
  glm::vec3 low(1e12f), high(-1e24f);
  for (std::size_t v = 0; v < shape.points.size(); ++v) {
    const glm::vec3 p = shape.points[v];
    low = glm::min(low, p);
    high = glm::max(high, p);
    vertices.insert(vertices.end(), {p.x, p.y, p.z, 1000.0f + static_cast<float>(v)});
    if (stride >= 5) {
      // The casts keep the lowest eight bits, so the colours repeat in a long surface: vertex 40
      // gives 280, 520 and 1160, stored as 24, 8 and 136. The last byte runs from 0 to 4.
      const std::uint8_t colour[4] = {static_cast<std::uint8_t>(v * 7), static_cast<std::uint8_t>(v * 13),
                                      static_cast<std::uint8_t>(v * 29), static_cast<std::uint8_t>(v % 5)};
      vertices.push_back(WordOf(colour));
    }
    // Linear in the position, so a value interpolated along an edge agrees with the formula at the
    // cut point. With stride 7, word 5 is 2x + 5 and word 6 is 2y + 6; with stride 4 the loop does
    // nothing.
    for (std::int32_t k = 5; k < stride; ++k) vertices.push_back(p[k - 5] * 2.0f + static_cast<float>(k));
  }
  mesh->SetVertices(std::move(vertices), stride);
  if (wide) {
    mesh->SetIndices32(std::vector<std::uint32_t>(shape.triangles));
  } else {
    // Narrows without a check, so a shape passed with wide false must have no index above 65,535.
    mesh->SetIndices16(std::vector<std::uint16_t>(shape.triangles.begin(), shape.triangles.end()));
  }
  mesh->SetBoundingBox(low, high);
  return mesh;
}

// The 32-bit array is read whenever there is no 16-bit one, so tests can compare indices without
// knowing the width; one of the two must be set.
std::uint32_t IndexOf(const SurfaceMesh& mesh, std::size_t i) {
  return mesh.GetIndices16() ? mesh.GetIndices16()[i] : mesh.GetIndices32()[i];
}

// Writes the surface's arrays for the oracle.
void WriteArrays(const SurfaceMesh& mesh, const std::filesystem::path& prefix) {
  // The count is widened before the multiplication, so the product is formed in std::size_t and
  // not in 32 bits.
  const std::size_t floats = static_cast<std::size_t>(mesh.GetVertexCount()) * mesh.GetStride();
  TestSupport::WriteFileBytes(prefix.string() + ".f32",
                              std::string(reinterpret_cast<const char*>(mesh.GetVertices()), floats * 4));
  // Written as 32-bit values whatever the surface holds, so the .u32 files have a single format.
  std::vector<std::uint32_t> indices(static_cast<std::size_t>(mesh.GetIndexCount()));
  for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = IndexOf(mesh, i);
  TestSupport::WriteFileBytes(prefix.string() + ".u32",
                              std::string(reinterpret_cast<const char*>(indices.data()), indices.size() * 4));
}

// One row of the table below. The plane's normal need not have length 1, and the side it points to
// is the positive one: a sphere lying wholly above a plane with an upward normal goes to the
// positive part.
struct SplitCase {
  std::string name;
  std::string shape;  // "sphere", "grid", "torus"
  std::int32_t stride;
  bool wide;
  CutPlane plane;
};

Shape ShapeNamed(const std::string& name) {
  if (name == "sphere") return Icosphere(3);
  if (name == "grid") return Grid(21);
  // Any name other than the two above gives the torus, so a misspelt name in the table is not
  // reported.
  return Torus(32, 12);
}

TEST(MeshSplitTest, CutsMatchNumpyAndVtkOverEveryKindOfPlane) {
  // The positions in this table matter: rows 7 and 8, the planes beside a surface, are picked out
  // by number at the end of the test.
  const std::vector<SplitCase> cases = {
      {"sphere, axis-aligned, 16-bit, stride 4", "sphere", 4, false, {{0, 0.1f, 0}, {0, 1, 0}}},
      {"sphere, oblique, 32-bit, stride 7", "sphere", 7, true, {{0.1f, -0.2f, 0.05f}, {0.3f, 0.8f, -0.5f}}},
      {"sphere, through vertices, 16-bit, stride 7", "sphere", 7, false, {{0, 0, 0}, {0, 0, 1}}},
      {"grid, through vertices, 32-bit, stride 4", "grid", 4, true, {{0.5f, 0, 0}, {1, 0, 0}}},
      {"grid, oblique, 16-bit, stride 7", "grid", 7, false, {{0.4f, 0.4f, 0}, {1, 2, 0.5f}}},
      {"torus, oblique, 32-bit, stride 7", "torus", 7, true, {{0.2f, 0.1f, 0}, {1, 0.4f, 0.3f}}},
      {"torus, through the hole, 16-bit, stride 4", "torus", 4, false, {{0, 0, 0.1f}, {0, 0, -1}}},
      {"sphere, beside on the positive side", "sphere", 4, false, {{0, -3, 0}, {0, 1, 0}}},
      {"torus, beside on the negative side", "torus", 7, true, {{0, 0, 5}, {0, 0, 1}}},
  };
  TestSupport::TempDir dir;
  Json::Value request(Json::arrayValue);
  std::vector<std::array<std::shared_ptr<SurfaceMesh>, 3>> meshes;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const SplitCase& c = cases[i];
    auto source = MakeSurface(ShapeNamed(c.shape), c.stride, c.wide);
    // The placement must reach both parts unchanged. It is not passed to the oracle, so the cut is
    // judged in the coordinates of the arrays, before any placement.
    source->SetTransform(glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3)));
    auto positive = std::make_shared<SurfaceMesh>("p");
    auto negative = std::make_shared<SurfaceMesh>("n");
    std::string error;
    ASSERT_TRUE(SplitMeshByPlane(c.plane, *source, *positive, *negative, error)) << c.name << ": " << error;
    for (const auto* part : {positive.get(), negative.get()}) {
      EXPECT_EQ(part->GetStride(), c.stride) << c.name;
      EXPECT_EQ(part->GetTransform(), source->GetTransform()) << c.name;
      // Holds for 32-bit sources too: the width follows from the size of the part and not from the
      // source.
      EXPECT_NE(part->GetIndices16(), nullptr) << c.name << ": a small part keeps 16-bit indices";
    }
    const std::string stem = std::to_string(i);
    // Prefixes, not whole file names: case 0 writes 0s, 0p and 0n, each with the endings .f32 and
    // .u32.
    WriteArrays(*source, dir / (stem + "s"));
    WriteArrays(*positive, dir / (stem + "p"));
    WriteArrays(*negative, dir / (stem + "n"));
    Json::Value entry(Json::objectValue);
    entry["name"] = c.name;
    entry["stride"] = c.stride;
    // The grid has a border and encloses no volume, unlike the sphere and the torus.
    entry["closed"] = c.shape != "grid";
    // Six numbers in a fixed order, the point and then the normal; a changed order here would
    // describe another plane.
    for (float value : {c.plane.point.x, c.plane.point.y, c.plane.point.z, c.plane.normal.x, c.plane.normal.y,
                        c.plane.normal.z}) {
      entry["plane"].append(value);
    }
    entry["source"] = (dir / (stem + "s")).string();
    entry["positive"] = (dir / (stem + "p")).string();
    entry["negative"] = (dir / (stem + "n")).string();
    request.append(entry);
    // Holds the surfaces beyond this loop, since rows 7 and 8 are looked at again after the oracle
    // has answered.
    meshes.push_back({source, positive, negative});
  }
  // One run answers for the whole table. The answers are matched to the cases by position, so
  // their number is asserted before cases[i] is read.
  const Json::Value answers = TestSupport::RunCaseOracle("meshsplit_oracle.py", request);
  ASSERT_EQ(answers.size(), cases.size());
  for (Json::ArrayIndex i = 0; i < answers.size(); ++i) {
    std::string problems;
    for (const auto& problem : answers[i]["problems"]) problems += "\n  " + problem.asString();
    EXPECT_TRUE(answers[i]["problems"].empty()) << cases[i].name << ":" << problems;
  }
  // A plane beside the surface: one part is the source, the other empty.
  for (std::size_t i : {std::size_t{7}, std::size_t{8}}) {
    const auto& [source, positive, negative] = meshes[i];
    // Row 7 has its plane at y = -3 below the sphere with the normal upwards, so the whole surface
    // is positive; row 8 has it at z = 5 above the torus, so the whole is negative.
    const SurfaceMesh& whole = i == 7 ? *positive : *negative;
    const SurfaceMesh& empty = i == 7 ? *negative : *positive;
    EXPECT_EQ(whole.GetVertexCount(), source->GetVertexCount()) << cases[i].name;
    EXPECT_EQ(whole.GetIndexCount(), source->GetIndexCount()) << cases[i].name;
    EXPECT_EQ(empty.GetVertexCount(), 0) << cases[i].name;
    EXPECT_EQ(empty.GetIndexCount(), 0) << cases[i].name;
    // An empty part has an inverted box, low above high. Taking the minimum and maximum with a
    // real box then gives that box, so an empty part adds nothing to joined bounds.
    EXPECT_EQ(empty.GetBoundingBox().first, glm::vec3(1e12f)) << cases[i].name;
    EXPECT_EQ(empty.GetBoundingBox().second, glm::vec3(-1e24f)) << cases[i].name;
    EXPECT_EQ(whole.GetBoundingBox(), source->GetBoundingBox()) << cases[i].name;
  }
}

TEST(MeshSplitTest, OneTriangleCutsIntoTwoNearAndOneFarWithItsWinding) {
  // Vertex 2 alone above y = 0; vertex 0 on the plane goes to the negative part.
  Shape shape;
  shape.points = {{0, 0, 0}, {2, -1, 0}, {1, 1, 0}};
  shape.triangles = {0, 1, 2};
  auto source = MakeSurface(shape, 4, false);
  SurfaceMesh positive("p"), negative("n");
  std::string error;
  ASSERT_TRUE(SplitMeshByPlane({{0, 0, 0}, {0, 1, 0}}, *source, positive, negative, error)) << error;
  // The side with two vertices is a quadrilateral and becomes two triangles, the side with the
  // lone vertex is one: six and three indices.
  ASSERT_EQ(negative.GetIndexCount(), 6);
  ASSERT_EQ(positive.GetIndexCount(), 3);
  // Negative: vertices 0 and 1, then the cut vertices of edges (0, 2) and (1, 2).
  ASSERT_EQ(negative.GetVertexCount(), 4);
  ASSERT_EQ(positive.GetVertexCount(), 3);
  // In the negative part, 2 is the cut on edge (0, 2) and 3 the cut on edge (1, 2). The triangle
  // 2, 1, 3 runs counterclockwise like the source; 0, 1, 2 has no area, because the cut 2 lies on
  // vertex 0.
  const std::vector<std::uint32_t> near = {0, 1, 2, 2, 1, 3};
  // The lone vertex is number 0 of its part and comes last, after the two cut vertices, which
  // keeps the winding of the source.
  const std::vector<std::uint32_t> far = {1, 2, 0};
  for (std::size_t i = 0; i < near.size(); ++i) EXPECT_EQ(IndexOf(negative, i), near[i]);
  for (std::size_t i = 0; i < far.size(); ++i) EXPECT_EQ(IndexOf(positive, i), far[i]);
  // Edge (0, 2) is cut at vertex 0 itself; edge (1, 2) at (1.5, 0).
  const float* cut = negative.GetVertices() + 2 * 4;
  EXPECT_EQ(glm::vec3(cut[0], cut[1], cut[2]), glm::vec3(0, 0, 0));
  EXPECT_EQ(cut[3], 1000.0f);
  // Edge (1, 2) runs from (2, -1) to (1, 1) and crosses y = 0 halfway, at x = 1.5.
  EXPECT_FLOAT_EQ(cut[4], 1.5f);
  EXPECT_FLOAT_EQ(cut[5], 0.0f);
  EXPECT_EQ(cut[7], 1001.0f) << "the fourth value comes from the edge's near vertex";
}

TEST(MeshSplitTest, PartsTakeWideIndicesOnlyPastTheShortLimit) {
  // A plane that misses a strip copies it whole: 65,535 vertices stay
  // 16-bit, 65,536 take 32-bit.
  for (std::uint32_t count : {65535u, 65536u}) {
    Shape strip;
    // A zigzag of two columns: x alternates between 0 and 1, and the integer division raises y
    // after two vertices. The points are (0, 0), (1, 0), (0, 1), (1, 1) and so on.
    for (std::uint32_t v = 0; v < count; ++v) strip.points.emplace_back(static_cast<float>(v % 2), v / 2, 0.0f);
    for (std::uint32_t v = 0; v + 2 < count; ++v) strip.triangles.insert(strip.triangles.end(), {v, v + 1, v + 2});
    auto source = MakeSurface(strip, 4, true);
    SurfaceMesh positive("p"), negative("n");
    std::string error;
    // The strip lies at z = 0 under a plane at z = 1 whose normal points up, so it goes whole to
    // the negative part with its vertex numbers unchanged.
    ASSERT_TRUE(SplitMeshByPlane({{0, 0, 1}, {0, 0, 1}}, *source, positive, negative, error)) << error;
    ASSERT_EQ(negative.GetVertexCount(), static_cast<std::int32_t>(count));
    // The limit is on the number of vertices. With 65,536 of them the highest index, 65,535, would
    // still fit into 16 bits, yet the part is wide.
    EXPECT_EQ(negative.GetIndices16() != nullptr, count <= 65535) << count;
    EXPECT_EQ(negative.GetIndices32() != nullptr, count > 65535) << count;
    // Samples about twenty of some 196,600 indices. The step leaves a remainder of 1 when divided
    // by 3, so the samples move through the three corners of a triangle.
    for (std::size_t i = 0; i < strip.triangles.size(); i += 9973) {
      EXPECT_EQ(IndexOf(negative, i), strip.triangles[i]);
    }
  }
}

TEST(MeshSplitTest, RefusesDamagedSurfacesAndPlanesWithoutDirection) {
  Shape tri;
  tri.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  tri.triangles = {0, 1, 2};
  // The surface is built by a function when its case runs, so a damaged one is not shared between
  // cases. The lambdas refer to tri and nan, which must outlive the loop below.
  struct Case {
    std::string name;
    std::function<std::shared_ptr<SurfaceMesh>()> make;
    CutPlane plane;
    std::string reason;
  };
  const CutPlane good{{0.2f, 0, 0}, {1, 0, 0}};
  const float nan = std::nanf("");
  const std::vector<Case> cases = {
      {"index past the vertices",
       [&] {
         auto m = MakeSurface(tri, 4, false, "bad.obj");
         // Three vertices allow the indices 0 to 2, so 3 is the smallest index that must be
         // refused.
         m->SetIndices16({0, 1, 3});
         return m;
       },
       good, "index 2 is 3, past its 3 vertices"},
      {"indices not whole triangles",
       [&] {
         auto m = MakeSurface(tri, 4, true, "bad.obj");
         // The four indices all name existing vertices, so only the count can be the reason for
         // the refusal.
         m->SetIndices32({0, 1, 2, 0});
         return m;
       },
       good, "4 indices are not whole triangles"},
      {"position not a number",
       [&] {
         Shape s = tri;
         // The damage is done to a copy, because the other cases use tri after this.
         s.points[1].y = nan;
         return MakeSurface(s, 4, false, "bad.obj");
       },
       good, "vertex 1 has a position that is not a number"},
      {"stride below 4",
       [&] {
         auto m = std::make_shared<SurfaceMesh>("bad.obj");
         // Nine floats at stride 3 are three sound positions with sound indices, which leaves the
         // stride as the only fault.
         m->SetVertices({0, 0, 0, 1, 0, 0, 0, 1, 0}, 3);
         m->SetIndices16({0, 1, 2});
         return m;
       },
       good, "its vertices have 3 floats each, fewer than 4"},
      {"no vertices", [&] { return std::make_shared<SurfaceMesh>("bad.obj"); }, good, "it has no vertices"},
      {"zero normal", [&] { return MakeSurface(tri, 4, false, "bad.obj"); }, CutPlane{{0, 0, 0}, {0, 0, 0}},
       "the cut plane has no direction"},
      {"normal not a number", [&] { return MakeSurface(tri, 4, false, "bad.obj"); },
       CutPlane{{0, 0, 0}, {nan, 1, 0}}, "the cut plane has no direction"},
      {"point not a number", [&] { return MakeSurface(tri, 4, false, "bad.obj"); },
       CutPlane{{INFINITY, 0, 0}, {0, 1, 0}}, "the cut plane has no direction"},
  };
  for (const Case& c : cases) {
    auto source = c.make();
    SurfaceMesh positive("p"), negative("n");
    std::string error;
    EXPECT_FALSE(SplitMeshByPlane(c.plane, *source, positive, negative, error)) << c.name;
    // The surface is named even where the plane is at fault, so the message can be understood
    // alone.
    EXPECT_NE(error.find("Surface \"bad.obj\": "), std::string::npos) << c.name << ": " << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << c.name;
    EXPECT_EQ(positive.GetVertexCount() + negative.GetVertexCount(), 0) << c.name << ": parts left as they were";
  }
}

TEST(MeshSplitTest, ZeroAreaTrianglesAreCutWithoutHarm) {
  // A part of an earlier cut can hold triangles of no area (a cut at a
  // vertex): cutting it again must work.
  Shape flat;
  flat.points = {{0, 0, 0}, {0, 0, 0}, {1, 1, 0}, {2, -1, 0}};
  flat.triangles = {0, 1, 2, 0, 2, 3};
  auto source = MakeSurface(flat, 4, false);
  SurfaceMesh positive("p"), negative("n");
  std::string error;
  // Vertices 0 and 1 coincide, so the first triangle has no area. Vertex 2, at y = 1, is alone
  // above the plane at y = 0.5 in both triangles.
  ASSERT_TRUE(SplitMeshByPlane({{0, 0.5f, 0}, {0, 1, 0}}, *source, positive, negative, error)) << error;
  for (const SurfaceMesh* part : {&positive, &negative}) {
    for (std::int32_t v = 0; v < part->GetVertexCount(); ++v) {
      for (int k = 0; k < 3; ++k) EXPECT_TRUE(std::isfinite(part->GetVertices()[v * 4 + k]));
    }
  }
  // Both triangles are cut, and each gives one triangle to the side of its lone vertex and two to
  // the other: 2 x 3 and 4 x 3 indices.
  EXPECT_EQ(positive.GetIndexCount(), 6);
  EXPECT_EQ(negative.GetIndexCount(), 12);
}

TEST(RotateLoneVertexLastTest, EverySideTableRow) {
  // A flag is true for a vertex on the positive side, and lonePositive is the flag of the vertex
  // that stands alone. For true, false, false that is vertex 10, which moves to the end: 11, 12,
  // 10.
  struct Row {
    std::array<bool, 3> flags;
    std::array<std::uint32_t, 3> after;
    bool lonePositive;
  };
  // Six of the eight combinations; with three equal flags no vertex is alone. The results are
  // rotations and never swaps, because a swap would reverse the winding.
  const std::vector<Row> rows = {
      {{true, true, false}, {10, 11, 12}, false}, {{true, false, false}, {11, 12, 10}, true},
      {{true, false, true}, {12, 10, 11}, false}, {{false, false, true}, {10, 11, 12}, true},
      {{false, true, false}, {12, 10, 11}, true}, {{false, true, true}, {11, 12, 10}, false},
  };
  for (const Row& row : rows) {
    std::array<std::uint32_t, 3> triangle{10, 11, 12};
    EXPECT_EQ(RotateLoneVertexLast(row.flags, triangle), row.lonePositive);
    EXPECT_EQ(triangle, row.after);
  }
}

TEST(MeshMergeTest, TwoShortSurfacesPastTheLimitGiveWideIndicesWithTheOffset) {
  const Shape grid = Grid(200);  // 40,000 vertices
  auto a = MakeSurface(grid, 4, false, "a.obj");
  auto b = MakeSurface(grid, 7, false, "b.obj");
  // b's positions moved in its own array so that the bounds tell A and B apart.
  float* bv = b->GetVerticesForWriting();
  // Writing into the array moves the vertices only, so the bounds are set by hand on the next
  // line; the merged box checked further down has to span both.
  for (std::int32_t v = 0; v < b->GetVertexCount(); ++v) bv[v * 7] += 5.0f;
  b->SetBoundingBox({5, 0, 0}, {6, 1, 0.05f});
  SurfaceMesh merged("a_m.obj");
  std::string error;
  ASSERT_TRUE(MergeMeshes(merged, *a, *b, glm::mat4(1.0f), error)) << error;
  ASSERT_EQ(merged.GetVertexCount(), 80000);
  ASSERT_EQ(merged.GetIndexCount(), a->GetIndexCount() + b->GetIndexCount());
  ASSERT_NE(merged.GetIndices32(), nullptr);
  EXPECT_EQ(merged.GetIndices16(), nullptr);
  // The inputs have strides 4 and 7; the merged surface has 4, so words 4 to 6 of B are dropped.
  EXPECT_EQ(merged.GetStride(), 4);
  const std::size_t nA = static_cast<std::size_t>(a->GetIndexCount());
  for (std::size_t i = 0; i < nA; ++i) ASSERT_EQ(merged.GetIndices32()[i], a->GetIndices16()[i]);
  for (std::size_t i = 0; i < static_cast<std::size_t>(b->GetIndexCount()); ++i) {
    // B's vertices follow the 40,000 of A, so its indices are raised by that number. The sum can
    // reach 79,999, which 16 bits cannot hold.
    ASSERT_EQ(merged.GetIndices32()[nA + i], b->GetIndices16()[i] + 40000u);
  }
  // Vertices: A's four floats, then the first four of each of B's seven.
  EXPECT_EQ(std::memcmp(merged.GetVertices(), a->GetVertices(), 4 * 40000 * sizeof(float)), 0);
  for (std::int32_t v = 0; v < 40000; v += 997) {
    // 16 bytes are the four floats kept of a vertex; B is read in steps of 7 floats and the result
    // in steps of 4.
    EXPECT_EQ(std::memcmp(merged.GetVertices() + 4 * (40000 + v), b->GetVertices() + 7 * v, 16), 0) << v;
  }
  EXPECT_EQ(merged.GetBoundingBox().first, glm::vec3(0, 0, 0));
  EXPECT_EQ(merged.GetBoundingBox().second, glm::vec3(6, 1, 0.05f));
  EXPECT_EQ(merged.GetTransform(), glm::mat4(1.0f));
  // The collider answers for both inputs.
  EXPECT_NEAR(merged.IntersectRay({0.5f, 0.5f, 2}, {0, 0, -1}), 2.0f - 0.05f * 0.25f, 1e-4);
  // x = 5.5 is B's own 0.5 after the move by 5, so the distance is the same; x = 3 below falls
  // into the gap between 1 and 5 and hits nothing.
  EXPECT_NEAR(merged.IntersectRay({5.5f, 0.5f, 2}, {0, 0, -1}), 2.0f - 0.05f * 0.25f, 1e-4);
  EXPECT_EQ(merged.IntersectRay({3, 0.5f, 2}, {0, 0, -1}), SurfaceMesh::k_noHit);
}

TEST(MeshMergeTest, SmallShortSurfacesStayShortAndWideFirstStaysWide) {
  const Shape grid = Grid(10);
  auto shortA = MakeSurface(grid, 4, false);
  auto shortB = MakeSurface(grid, 4, false);
  SurfaceMesh small("m");
  std::string error;
  ASSERT_TRUE(MergeMeshes(small, *shortA, *shortB, glm::mat4(1.0f), error)) << error;
  ASSERT_NE(small.GetIndices16(), nullptr);
  // A has 10 x 10 vertices, so the first index of B is raised by 100; the 200 vertices together
  // are far below the 16-bit limit.
  EXPECT_EQ(small.GetIndices16()[shortA->GetIndexCount()], shortB->GetIndices16()[0] + 100);

  auto wide = MakeSurface(grid, 4, true);
  SurfaceMesh mixed("m");
  ASSERT_TRUE(MergeMeshes(mixed, *wide, *shortB, glm::mat4(1.0f), error)) << error;
  // 200 vertices would fit into 16 bits, but a 32-bit first input keeps the result wide.
  ASSERT_NE(mixed.GetIndices32(), nullptr);
  for (std::int32_t i = 0; i < wide->GetIndexCount(); ++i) ASSERT_EQ(mixed.GetIndices32()[i], wide->GetIndices32()[i]);
  // Index 5 is the last corner of B's first cell, vertex 10, and becomes 110.
  EXPECT_EQ(mixed.GetIndices32()[wide->GetIndexCount() + 5], shortB->GetIndices16()[5] + 100u);
}

TEST(MeshMergeTest, AnInputsOwnPlacementIsBakedSoNothingMoves) {
  Shape tri;
  tri.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  tri.triangles = {0, 1, 2};
  auto a = MakeSurface(tri, 4, false, "a.obj");
  auto b = MakeSurface(tri, 4, false, "b.obj");
  // Normal word of b's vertices: +z.
  const std::int8_t up[4] = {0, 0, 127, 3};
  // Overwrites the fourth word, so its bytes now hold a normal of signed components, 127 standing
  // for 1, and the layer byte 3.
  for (std::int32_t v = 0; v < 3; ++v) std::memcpy(b->GetVerticesForWriting() + 4 * v + 3, up, 4);
  // The surface mover turned b by 90 degrees about x around the project's
  // centre; the project's centring matrix Z moves its centre to the origin.
  const glm::mat4 z = glm::translate(glm::mat4(1.0f), glm::vec3(-10, -20, -30));
  // Read from right to left: a shift by 2 along z, into the centred frame, the turn, and back out
  // of it. Changing the order would turn b about another point.
  const glm::mat4 m =
      glm::inverse(z) * glm::rotate(glm::mat4(1.0f), glm::radians(90.0f), glm::vec3(1, 0, 0)) * z *
      glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 2));
  b->SetTransform(m);
  SurfaceMesh merged("a_m.obj");
  std::string error;
  ASSERT_TRUE(MergeMeshes(merged, *a, *b, z, error)) << error;
  // Every vertex stays where the user saw it: world = P S M Z v before,
  // P S I Z v' after, so Z v' = M Z v.
  for (std::int32_t v = 0; v < 3; ++v) {
    const float* before = b->GetVertices() + 4 * v;
    const float* after = merged.GetVertices() + 4 * (3 + v);
    // For vertex 0, z gives (-10, -20, -30) and m takes that to (-10, 78, -10). The merged vertex
    // must therefore be (0, 98, 20), which z moves to the same place.
    const glm::vec4 want = m * z * glm::vec4(before[0], before[1], before[2], 1);
    const glm::vec4 got = z * glm::vec4(after[0], after[1], after[2], 1);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 1e-4) << v << " " << k;
    std::int8_t normal[4];
    std::memcpy(normal, after + 3, 4);
    EXPECT_EQ(normal[0], 0);
    // A turn by 90 degrees about x takes +z to -y. The shifts must not enter here, since a normal
    // is a direction.
    EXPECT_EQ(normal[1], -127) << "the normal turns with the surface";
    EXPECT_EQ(normal[2], 0);
    EXPECT_EQ(normal[3], 3) << "the layer byte is kept";
  }
  // A without a placement of its own is copied byte for byte.
  EXPECT_EQ(std::memcmp(merged.GetVertices(), a->GetVertices(), 12 * sizeof(float)), 0);
  // The bounds are those of the vertices as merged.
  const auto [low, high] = merged.GetBoundingBox();
  // Worked out again from the six merged vertices, since the box b had before its placement was
  // baked in no longer fits. The comparison is exact because both sides take minima and maxima of
  // the same floats.
  glm::vec3 wantLow(1e12f), wantHigh(-1e24f);
  for (std::int32_t v = 0; v < 6; ++v) {
    const float* p = merged.GetVertices() + 4 * v;
    wantLow = glm::min(wantLow, glm::vec3(p[0], p[1], p[2]));
    wantHigh = glm::max(wantHigh, glm::vec3(p[0], p[1], p[2]));
  }
  EXPECT_EQ(low, wantLow);
  EXPECT_EQ(high, wantHigh);
}

TEST(MeshMergeTest, RefusesDamagedInputsAndCountsPastTheFields) {
  Shape tri;
  tri.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  tri.triangles = {0, 1, 2};
  auto good = MakeSurface(tri, 4, false, "good.obj");
  auto bad = MakeSurface(tri, 4, false, "bad.obj");
  // Only the second input is damaged, so this shows that B is checked as well and that the message
  // names it and not A.
  bad->SetIndices16({0, 1, 7});
  SurfaceMesh merged("m");
  std::string error;
  EXPECT_FALSE(MergeMeshes(merged, *good, *bad, glm::mat4(1.0f), error));
  EXPECT_NE(error.find("Surface \"bad.obj\": index 2 is 7"), std::string::npos) << error;
  EXPECT_EQ(merged.GetVertexCount(), 0);
  // 2,147,483,647 is the largest signed 32-bit value and still allowed; one more is refused. The
  // counts are passed as 64-bit numbers, because a sum cut to 32 bits could look small:
  // 4,294,967,296 would become 0.
  EXPECT_EQ(CheckMergedCounts(2147483647LL, 3), "");
  EXPECT_NE(CheckMergedCounts(2147483648LL, 3).find("2147483648 vertices"), std::string::npos);
  EXPECT_NE(CheckMergedCounts(4294967296LL, 3).find("more than a surface holds"), std::string::npos);
  // 2,147,483,649 is divisible by 3, so it is refused for its size and not as a partial triangle.
  EXPECT_NE(CheckMergedCounts(3, 2147483649LL).find("2147483649 indices"), std::string::npos);
}

TEST(MeshPartNameTest, StemAndExtensionAsBoostFilesystemVersion3) {
  struct Row {
    std::string name, stem, extension, positive;
  };
  // The extension starts at the last dot, even if that is the first character: .hidden is all
  // extension here, where std::filesystem takes it as a stem. The name .. has no extension, and a
  // path ending in a slash has the file name of a single dot.
  const std::vector<Row> rows = {
      {"skull.obj", "skull", ".obj", "skull_p.obj"},
      {"dir/a.b.obj", "a.b", ".obj", "a.b_p.obj"},
      {"noext", "noext", "", "noext_p"},
      {".hidden", "", ".hidden", "_p.hidden"},
      {"two..dots", "two.", ".dots", "two._p.dots"},
      {"trailing.", "trailing", ".", "trailing_p."},
      {"a/b/", ".", "", "._p"},
      {"..", "..", "", ".._p"},
      {"", "", "", "_p"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(MeshNameStem(row.name), row.stem) << row.name;
    EXPECT_EQ(MeshNameExtension(row.name), row.extension) << row.name;
    EXPECT_EQ(MeshPartName(row.name, "_p"), row.positive) << row.name;
  }
  // The suffix is put in as passed, so the same function names the negative part and the merged
  // surface.
  EXPECT_EQ(MeshPartName("skull.obj", "_n"), "skull_n.obj");
  EXPECT_EQ(MeshPartName("skull.obj", "_m"), "skull_m.obj");
}

}  // namespace
