// The collider's tree queries against a brute-force oracle: plain loops over
// every triangle in double precision, with the ray, box and sphere
// predicates written a second way (plane crossing with area coordinates,
// a generic projection-interval separating-axis test, point-to-segment
// distances), so that a shared mistake in a formula cannot hide. Random
// queries whose answer the oracle finds too close to call (a ray grazing an
// edge, a box or sphere barely touching) are drawn again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <vector>

#include <glm/glm.hpp>

#include "support/logcapture.h"
#include "vfframework/vfmeshcollider.h"

namespace {

struct D3 {
  double x = 0, y = 0, z = 0;
};
D3 operator-(const D3& a, const D3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 operator+(const D3& a, const D3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
D3 operator*(const D3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double DotD(const D3& a, const D3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3 CrossD(const D3& a, const D3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double LengthD(const D3& a) { return std::sqrt(DotD(a, a)); }
D3 FromGlm(const glm::vec3& v) { return {v.x, v.y, v.z}; }

// Triangles as the test sees them: float arrays handed to the collider,
// read back in double by the oracle.
struct TestMesh {
  std::vector<float> vertices;
  std::vector<uint32_t> indices;

  uint32_t AddVertex(double x, double y, double z) {
    vertices.push_back(float(x));
    vertices.push_back(float(y));
    vertices.push_back(float(z));
    return uint32_t(vertices.size() / 3 - 1);
  }
  void AddTriangle(uint32_t a, uint32_t b, uint32_t c) { indices.insert(indices.end(), {a, b, c}); }
  std::size_t TriangleCount() const { return indices.size() / 3; }
  D3 Corner(std::size_t triangle, int k) const {
    const std::size_t v = indices[triangle * 3 + k] * 3;
    return {vertices[v], vertices[v + 1], vertices[v + 2]};
  }
};

// A lumpy torus (tube radius varies around both circles), closed and not
// convex: rays cross it up to four times and may start inside the tube.
TestMesh MakeTorus(int around, int tube) {
  TestMesh mesh;
  const double pi = 3.14159265358979323846;
  for (int i = 0; i < around; ++i) {
    const double theta = 2 * pi * i / around;
    for (int j = 0; j < tube; ++j) {
      const double phi = 2 * pi * j / tube;
      const double r = 0.4 * (1.0 + 0.15 * std::sin(3 * theta) * std::cos(2 * phi));
      mesh.AddVertex((1.0 + r * std::cos(phi)) * std::cos(theta), (1.0 + r * std::cos(phi)) * std::sin(theta),
                     r * std::sin(phi));
    }
  }
  auto at = [&](int i, int j) { return uint32_t((i % around) * tube + (j % tube)); };
  for (int i = 0; i < around; ++i) {
    for (int j = 0; j < tube; ++j) {
      mesh.AddTriangle(at(i, j), at(i + 1, j), at(i + 1, j + 1));
      mesh.AddTriangle(at(i, j), at(i + 1, j + 1), at(i, j + 1));
    }
  }
  return mesh;
}

// Unconnected triangles of very different sizes and shapes, slivers
// included, overlapping each other.
TestMesh MakeSoup(int count, std::mt19937& rng) {
  TestMesh mesh;
  std::uniform_real_distribution<double> position(-1.5, 1.5);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_real_distribution<double> size(0.01, 0.3);
  for (int i = 0; i < count; ++i) {
    const D3 c{position(rng), position(rng), position(rng)};
    const double s = size(rng);
    const bool sliver = i % 7 == 0;
    const D3 a = c + D3{unit(rng), unit(rng), unit(rng)} * s;
    const D3 b = c + D3{unit(rng), unit(rng), unit(rng)} * s;
    const D3 d = sliver ? a + (b - a) * 0.5 + D3{unit(rng), unit(rng), unit(rng)} * (s * 0.02)
                        : c + D3{unit(rng), unit(rng), unit(rng)} * s;
    mesh.AddTriangle(mesh.AddVertex(a.x, a.y, a.z), mesh.AddVertex(b.x, b.y, b.z), mesh.AddVertex(d.x, d.y, d.z));
  }
  return mesh;
}

// ---- The oracle ---------------------------------------------------------

struct RayAnswer {
  bool ambiguous = false;
  int count = 0;
  double nearest = std::numeric_limits<double>::infinity();
};

// Crosses the triangle's plane, then asks whether the crossing lies inside
// by the signed areas of the three sub-triangles.
RayAnswer OracleRay(const TestMesh& mesh, const D3& origin, const D3& direction) {
  RayAnswer answer;
  for (std::size_t i = 0; i < mesh.TriangleCount(); ++i) {
    const D3 a = mesh.Corner(i, 0), b = mesh.Corner(i, 1), c = mesh.Corner(i, 2);
    const D3 normal = CrossD(b - a, c - a);
    const double area2 = DotD(normal, normal);
    if (area2 == 0) continue;
    const double along = DotD(normal, direction);
    const double cosine = along / (std::sqrt(area2) * LengthD(direction));
    if (along == 0) continue;
    const double t = DotD(normal, a - origin) / along;
    const D3 p = origin + direction * t;
    const double la = DotD(normal, CrossD(c - b, p - b)) / area2;
    const double lb = DotD(normal, CrossD(a - c, p - c)) / area2;
    const double lc = DotD(normal, CrossD(b - a, p - a)) / area2;
    const double margin = std::min({std::fabs(la), std::fabs(lb), std::fabs(lc)});
    const bool inside = la >= 0 && lb >= 0 && lc >= 0;
    // Near an edge, near the origin, or skimming a triangle it (nearly) meets.
    if ((margin < 1e-4 && std::min({la, lb, lc}) > -1e-3 && t > -1e-4) ||
        (inside && std::fabs(t) < 1e-4) || (std::fabs(cosine) < 1e-3 && inside)) {
      answer.ambiguous = true;
    }
    if (inside && t >= 0) {
      ++answer.count;
      answer.nearest = std::min(answer.nearest, t);
    }
  }
  return answer;
}

// Signed gap between triangle and box along the best separating axis: above
// zero they are apart, at or below zero they overlap.
double SeparationD(const D3 (&tri)[3], const D3& lo, const D3& hi) {
  const D3 centre = (lo + hi) * 0.5, half = (hi - lo) * 0.5;
  const D3 edges[3] = {tri[1] - tri[0], tri[2] - tri[1], tri[0] - tri[2]};
  D3 axes[13] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, CrossD(edges[0], edges[1])};
  for (int k = 0; k < 3; ++k)
    for (int e = 0; e < 3; ++e) axes[4 + 3 * k + e] = CrossD(axes[k], edges[e]);
  double best = -std::numeric_limits<double>::infinity();
  for (const D3& axis : axes) {
    const double length = LengthD(axis);
    if (length < 1e-12) continue;
    double triLo = std::numeric_limits<double>::infinity(), triHi = -triLo;
    for (const D3& v : tri) {
      triLo = std::min(triLo, DotD(axis, v));
      triHi = std::max(triHi, DotD(axis, v));
    }
    const double reach = half.x * std::fabs(axis.x) + half.y * std::fabs(axis.y) + half.z * std::fabs(axis.z);
    const double boxLo = DotD(axis, centre) - reach, boxHi = DotD(axis, centre) + reach;
    best = std::max(best, std::max(triLo - boxHi, boxLo - triHi) / length);
  }
  return best;
}

struct FlagAnswer {
  bool ambiguous = false;
  bool value = false;
};

FlagAnswer OracleBoxFree(const TestMesh& mesh, const D3& lo, const D3& hi) {
  FlagAnswer answer{false, true};
  for (std::size_t i = 0; i < mesh.TriangleCount(); ++i) {
    const D3 tri[3] = {mesh.Corner(i, 0), mesh.Corner(i, 1), mesh.Corner(i, 2)};
    // Clearly apart along a coordinate axis: nothing more to ask.
    if (std::min({tri[0].x, tri[1].x, tri[2].x}) > hi.x + 1e-3 || std::max({tri[0].x, tri[1].x, tri[2].x}) < lo.x - 1e-3 ||
        std::min({tri[0].y, tri[1].y, tri[2].y}) > hi.y + 1e-3 || std::max({tri[0].y, tri[1].y, tri[2].y}) < lo.y - 1e-3 ||
        std::min({tri[0].z, tri[1].z, tri[2].z}) > hi.z + 1e-3 || std::max({tri[0].z, tri[1].z, tri[2].z}) < lo.z - 1e-3)
      continue;
    const double gap = SeparationD(tri, lo, hi);
    if (std::fabs(gap) < 1e-5) answer.ambiguous = true;
    if (gap <= 0) answer.value = false;
  }
  return answer;
}

double SegmentDistanceD(const D3& p, const D3& a, const D3& b) {
  const D3 ab = b - a;
  const double s = std::clamp(DotD(p - a, ab) / DotD(ab, ab), 0.0, 1.0);
  return LengthD(p - (a + ab * s));
}

double TriangleDistanceD(const D3& p, const D3& a, const D3& b, const D3& c) {
  const D3 normal = CrossD(b - a, c - a);
  const double area2 = DotD(normal, normal);
  const double height = DotD(normal, p - a) / area2;
  const D3 q = p - normal * height;
  const bool inside = DotD(normal, CrossD(b - a, q - a)) >= 0 && DotD(normal, CrossD(c - b, q - b)) >= 0 &&
                      DotD(normal, CrossD(a - c, q - c)) >= 0;
  if (inside) return std::fabs(height) * std::sqrt(area2);
  return std::min({SegmentDistanceD(p, a, b), SegmentDistanceD(p, b, c), SegmentDistanceD(p, c, a)});
}

FlagAnswer OracleSphere(const TestMesh& mesh, const D3& centre, double radius) {
  double nearest = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < mesh.TriangleCount(); ++i) {
    const D3 a = mesh.Corner(i, 0), b = mesh.Corner(i, 1), c = mesh.Corner(i, 2);
    // The largest coordinate gap to the corners' bounds is a lower bound of
    // the distance: a triangle beyond the nearest so far cannot change it.
    const double gap = std::max({std::min({a.x, b.x, c.x}) - centre.x, centre.x - std::max({a.x, b.x, c.x}),
                                 std::min({a.y, b.y, c.y}) - centre.y, centre.y - std::max({a.y, b.y, c.y}),
                                 std::min({a.z, b.z, c.z}) - centre.z, centre.z - std::max({a.z, b.z, c.z})});
    if (gap > nearest) continue;
    nearest = std::min(nearest, TriangleDistanceD(centre, a, b, c));
  }
  return {std::fabs(nearest - radius) < 1e-5, nearest <= radius};
}

// ---- Random comparisons --------------------------------------------------

constexpr int k_queries = 500;

glm::vec3 RandomUnit(std::mt19937& rng) {
  std::normal_distribution<float> normal;
  glm::vec3 v;
  do {
    v = {normal(rng), normal(rng), normal(rng)};
  } while (glm::length(v) < 1e-3f);
  return glm::normalize(v);
}

// Origins among the triangles, or (fromAfar) on a sphere around them and
// aimed at their middle, so that the search starts outside every box.
void CompareRays(const TestMesh& mesh, const VF::MeshCollider& collider, std::mt19937& rng, int& hits, int& misses,
                 bool fromAfar = false) {
  std::uniform_real_distribution<float> position(-2.0f, 2.0f);
  std::uniform_real_distribution<float> target(-1.0f, 1.0f);
  std::uniform_real_distribution<float> length(0.25f, 3.0f);
  for (int n = 0; n < k_queries; ++n) {
    glm::vec3 origin, direction;
    RayAnswer expected;
    do {
      if (fromAfar) {
        origin = RandomUnit(rng) * 6.0f;
        direction = glm::normalize(glm::vec3(target(rng), target(rng), target(rng)) - origin);
      } else {
        origin = {position(rng), position(rng), position(rng)};
        direction = RandomUnit(rng);
      }
      // Every other ray has a direction of other than unit length: the
      // answer is then the ray parameter, not the distance.
      direction *= n % 2 == 0 ? 1.0f : length(rng);
      expected = OracleRay(mesh, FromGlm(origin), FromGlm(direction));
    } while (expected.ambiguous);
    SCOPED_TRACE(testing::Message() << "ray " << n << " origin " << origin.x << "," << origin.y << "," << origin.z
                                    << " direction " << direction.x << "," << direction.y << "," << direction.z);

    const float preset = -123.5f;
    float distance = preset;
    const bool hit = collider.IntersectRay(origin, direction, distance);
    float countDistance = preset;
    int count = -7;
    const bool countHit = collider.IntersectRayCount(origin, direction, countDistance, count);

    ASSERT_EQ(hit, expected.count > 0);
    ASSERT_EQ(countHit, expected.count > 0);
    if (expected.count > 0) {
      ++hits;
      const double tolerance = 1e-4 * std::max(1.0, expected.nearest);
      EXPECT_NEAR(distance, expected.nearest, tolerance);
      EXPECT_NEAR(countDistance, expected.nearest, tolerance);
      EXPECT_EQ(count, expected.count);
    } else {
      ++misses;
      EXPECT_EQ(distance, preset);
      EXPECT_EQ(countDistance, preset);
      EXPECT_EQ(count, -7);
    }
  }
}

void CompareBoxes(const TestMesh& mesh, const VF::MeshCollider& collider, std::mt19937& rng, int& freeCount,
                  int& touched) {
  std::uniform_real_distribution<float> position(-1.8f, 1.8f);
  std::uniform_real_distribution<float> half(0.005f, 0.6f);
  for (int n = 0; n < k_queries; ++n) {
    glm::vec3 lo, hi;
    FlagAnswer expected;
    do {
      const glm::vec3 centre{position(rng), position(rng), position(rng)};
      const glm::vec3 extent{half(rng), half(rng), half(rng)};
      lo = centre - extent;
      hi = centre + extent;
      expected = OracleBoxFree(mesh, FromGlm(lo), FromGlm(hi));
    } while (expected.ambiguous);
    SCOPED_TRACE(testing::Message() << "box " << n << " lo " << lo.x << "," << lo.y << "," << lo.z << " hi " << hi.x
                                    << "," << hi.y << "," << hi.z);
    ASSERT_EQ(collider.IsBoxFree(lo, hi), expected.value);
    // The corners in any order span the same box.
    EXPECT_EQ(collider.IsBoxFree(hi, lo), expected.value);
    EXPECT_EQ(collider.IsBoxFree({hi.x, lo.y, lo.z}, {lo.x, hi.y, hi.z}), expected.value);
    EXPECT_EQ(collider.IsBoxFree({lo.x, hi.y, hi.z}, {hi.x, lo.y, lo.z}), expected.value);
    ++(expected.value ? freeCount : touched);
  }
}

void CompareSpheres(const TestMesh& mesh, const VF::MeshCollider& collider, std::mt19937& rng, int& contacts,
                    int& clear) {
  std::uniform_real_distribution<float> position(-1.8f, 1.8f);
  std::uniform_real_distribution<float> radiusDist(0.0f, 0.5f);
  for (int n = 0; n < k_queries; ++n) {
    glm::vec3 centre;
    float radius;
    FlagAnswer expected;
    do {
      centre = {position(rng), position(rng), position(rng)};
      radius = radiusDist(rng);
      expected = OracleSphere(mesh, FromGlm(centre), radius);
    } while (expected.ambiguous);
    SCOPED_TRACE(testing::Message() << "sphere " << n << " centre " << centre.x << "," << centre.y << "," << centre.z
                                    << " radius " << radius);
    ASSERT_EQ(collider.IntersectSphere(centre, radius), expected.value);
    ++(expected.value ? contacts : clear);
  }
}

struct RandomMeshCase {
  const char* name;
  bool torus;
};

void PrintTo(const RandomMeshCase& c, std::ostream* out) { *out << c.name; }

class MeshColliderRandom : public testing::TestWithParam<RandomMeshCase> {};

TEST_P(MeshColliderRandom, RaysBoxesAndSpheresAgreeWithBruteForce) {
  std::mt19937 rng(20240523);
  TestMesh mesh = GetParam().torus ? MakeTorus(72, 36) : MakeSoup(1500, rng);
  const TestMesh oracleCopy = mesh;
  VF::MeshCollider collider;
  collider.SetTriangles(mesh.vertices, mesh.indices);

  int hits = 0, misses = 0, freeCount = 0, touched = 0, contacts = 0, clear = 0;
  CompareRays(oracleCopy, collider, rng, hits, misses);
  CompareRays(oracleCopy, collider, rng, hits, misses, true);
  CompareBoxes(oracleCopy, collider, rng, freeCount, touched);
  CompareSpheres(oracleCopy, collider, rng, contacts, clear);
  // Both outcomes of every query were exercised, not just one.
  EXPECT_GT(hits, 50);
  EXPECT_GT(misses, 50);
  EXPECT_GT(freeCount, 20);
  EXPECT_GT(touched, 50);
  EXPECT_GT(contacts, 50);
  EXPECT_GT(clear, 50);
}

INSTANTIATE_TEST_SUITE_P(Meshes, MeshColliderRandom,
                         testing::Values(RandomMeshCase{"ClosedTorus", true}, RandomMeshCase{"TriangleSoup", false}),
                         [](const testing::TestParamInfo<RandomMeshCase>& info) { return info.param.name; });

TEST(MeshCollider, NearestHitAmongLargeOverlappingTrianglesAgreesWithBruteForce) {
  // Big triangles whose boxes overlap everywhere: the search cannot stop at
  // the first box it enters, and the nearest hit often lies in a box
  // entered later.
  std::mt19937 rng(99);
  TestMesh mesh;
  std::uniform_real_distribution<double> corner(-2.0, 2.0);
  for (int i = 0; i < 300; ++i) {
    uint32_t v[3];
    for (uint32_t& k : v) k = mesh.AddVertex(corner(rng), corner(rng), corner(rng));
    mesh.AddTriangle(v[0], v[1], v[2]);
  }
  const TestMesh oracleCopy = mesh;
  VF::MeshCollider collider;
  collider.SetTriangles(mesh.vertices, mesh.indices);
  int hits = 0, misses = 0;
  CompareRays(oracleCopy, collider, rng, hits, misses);
  CompareRays(oracleCopy, collider, rng, hits, misses, true);
  EXPECT_GT(hits, 600);
}

TEST(MeshCollider, RayCountParityTellsInsideFromOutsideOfAClosedMesh) {
  TestMesh mesh = MakeTorus(96, 48);
  const TestMesh oracleCopy = mesh;
  VF::MeshCollider collider;
  collider.SetTriangles(mesh.vertices, mesh.indices);

  std::mt19937 rng(7);
  std::uniform_real_distribution<float> angle(0.0f, 6.2831853f);
  std::uniform_real_distribution<float> offset(-0.15f, 0.15f);
  int checked = 0;
  for (int n = 0; n < 200; ++n) {
    // Inside: near the tube's centre circle. Outside: beyond the torus.
    const bool inside = n % 2 == 0;
    const float a = angle(rng);
    const float ring = inside ? 1.0f + offset(rng) : 2.0f + std::fabs(offset(rng));
    const glm::vec3 origin{ring * std::cos(a), ring * std::sin(a), inside ? offset(rng) : 0.0f};
    const glm::vec3 direction = RandomUnit(rng);
    if (OracleRay(oracleCopy, FromGlm(origin), FromGlm(direction)).ambiguous) continue;
    float distance = std::numeric_limits<float>::max();
    int count = 0;
    const bool hit = collider.IntersectRayCount(origin, direction, distance, count);
    if (inside) {
      ASSERT_TRUE(hit);
      EXPECT_EQ(count % 2, 1) << "count " << count;
    } else if (hit) {
      EXPECT_EQ(count % 2, 0) << "count " << count;
    }
    ++checked;
  }
  EXPECT_GT(checked, 150);
}

// A closed slab whose top and bottom are regular 4 x 4 grids of triangles,
// two per cell with the diagonal of the sheet caster's triangulation.
struct GridSlab {
  std::vector<float> vertices;
  std::vector<std::uint32_t> indices;
};
GridSlab MakeGridSlab() {
  const int n = 5;
  GridSlab slab;
  for (const float y : {1.0f, -1.0f})
    for (int r = 0; r < n; ++r)
      for (int c = 0; c < n; ++c) slab.vertices.insert(slab.vertices.end(), {float(c), y, float(r)});
  const auto tri = [&](int a, int b, int d) {
    slab.indices.insert(slab.indices.end(), {std::uint32_t(a), std::uint32_t(b), std::uint32_t(d)});
  };
  for (const int layer : {0, n * n})
    for (int r = 0; r + 1 < n; ++r)
      for (int c = 0; c < n; ++c) {
        const int a = layer + c + n * r;
        if (c < n - 1) tri(a, a + 1, a + n);
        if (c > 0) tri(a, a + n, a + n - 1);
      }
  const int bottom = n * n;
  const auto wall = [&](int a, int b) {
    tri(a, b, b + bottom);
    tri(a, b + bottom, a + bottom);
  };
  for (int k = 0; k + 1 < n; ++k) {
    wall(k, k + 1);
    wall(n * (n - 1) + k, n * (n - 1) + k + 1);
    wall(n * k, n * (k + 1));
    wall(n * k + n - 1, n * (k + 1) + n - 1);
  }
  return slab;
}

// Through a vertex six triangles meet, through an inner edge two: counted
// per triangle the parity says outside for a point inside; counted once per
// crossing it says inside, as it does between the vertices.
TEST(MeshCollider, DistinctCrossingsCountARayThroughSharedVerticesAndEdgesOnce) {
  GridSlab slab = MakeGridSlab();
  VF::MeshCollider collider;
  collider.SetTriangles(slab.vertices, slab.indices);
  struct Case {
    const char* name;
    glm::vec3 origin;
    glm::vec3 direction;
    int perTriangle;
    int distinct;
  };
  const Case cases[] = {
      {"inside, through a vertex", {2.0f, 0.0f, 2.0f}, {0, -1, 0}, 6, 1},
      {"inside, through an inner edge", {2.5f, 0.0f, 2.0f}, {0, -1, 0}, 2, 1},
      {"inside, through a diagonal", {1.5f, 0.0f, 1.5f}, {0, -1, 0}, 2, 1},
      {"inside, inside a triangle", {2.2f, 0.0f, 2.6f}, {0, -1, 0}, 1, 1},
      {"outside above, through a vertex", {2.0f, 3.0f, 2.0f}, {0, -1, 0}, 12, 2},
      {"inside, slanted through the wall", {3.5f, 0.0f, 2.3f}, {1, -0.1f, 0}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float distance = -1.0f;
    int count = 0;
    ASSERT_TRUE(collider.IntersectRayCount(c.origin, c.direction, distance, count));
    EXPECT_EQ(count, c.perTriangle);
    float nearest = -1.0f;
    int crossings = 0;
    ASSERT_TRUE(collider.IntersectRayCountDistinct(c.origin, c.direction, 1e-4f, nearest, crossings));
    EXPECT_EQ(crossings, c.distinct);
    EXPECT_FLOAT_EQ(nearest, distance);
  }
  float nearest = 0.0f;
  int crossings = 0;
  EXPECT_FALSE(collider.IntersectRayCountDistinct({9.0f, 0.0f, 9.0f}, {0, -1, 0}, 1e-4f, nearest, crossings));
  EXPECT_FALSE(collider.IntersectRayCountDistinct({2.0f, 0.0f, 2.0f}, {0, 0, 0}, 1e-4f, nearest, crossings));
}

TEST(MeshCollider, BoxWhollyInsideAClosedMeshIsFree) {
  TestMesh mesh = MakeTorus(96, 48);
  VF::MeshCollider collider;
  collider.SetTriangles(mesh.vertices, mesh.indices);
  for (int i = 0; i < 16; ++i) {
    const float a = 6.2831853f * float(i) / 16.0f;
    const glm::vec3 centre{std::cos(a), std::sin(a), 0.0f};
    EXPECT_TRUE(collider.IsBoxFree(centre - glm::vec3(0.1f), centre + glm::vec3(0.1f))) << i;
    // The same point's sphere of the same size touches nothing either,
    // while a sphere reaching the wall does.
    EXPECT_FALSE(collider.IntersectSphere(centre, 0.1f)) << i;
    EXPECT_TRUE(collider.IntersectSphere(centre, 0.45f)) << i;
  }
  // A box around the whole torus overlaps it.
  EXPECT_FALSE(collider.IsBoxFree({-2, -2, -1}, {2, 2, 1}));
}

// ---- Fixed cases ---------------------------------------------------------

// The unit cube centred on the origin, twelve triangles, faces split along
// the diagonal where y == z, x == z or x == y.
TestMesh MakeCube() {
  TestMesh mesh;
  for (int i = 0; i < 8; ++i) mesh.AddVertex(i & 1 ? 0.5 : -0.5, i & 2 ? 0.5 : -0.5, i & 4 ? 0.5 : -0.5);
  const uint32_t faces[6][4] = {{0, 2, 6, 4}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 5, 7, 6}};
  for (const auto& f : faces) {
    mesh.AddTriangle(f[0], f[1], f[2]);
    mesh.AddTriangle(f[0], f[2], f[3]);
  }
  return mesh;
}

struct RayCase {
  const char* name;
  glm::vec3 origin;
  glm::vec3 direction;
  bool hit;
  float distance;
  int count;
};

TEST(MeshCollider, RaysAgainstACubeGiveTheNearestWallAndTheCrossings) {
  const RayCase cases[] = {
      {"from inside along +x, parallel to four faces", {0.1f, 0.2f, 0.05f}, {1, 0, 0}, true, 0.4f, 1},
      {"from inside along -z", {0.1f, 0.2f, 0.05f}, {0, 0, -1}, true, 0.55f, 1},
      {"from outside through two faces", {-2.0f, 0.2f, 0.05f}, {1, 0, 0}, true, 1.5f, 2},
      {"a direction of length 2 halves the parameter", {-2.0f, 0.2f, 0.05f}, {2, 0, 0}, true, 0.75f, 2},
      {"pointing away: faces behind the origin do not count", {-2.0f, 0.2f, 0.05f}, {-1, 0, 0}, false, 0, 0},
      {"passing beside the cube, parallel to its faces", {-2.0f, 0.7f, 0.05f}, {1, 0, 0}, false, 0, 0},
      {"zero direction", {0.1f, 0.2f, 0.05f}, {0, 0, 0}, false, 0, 0},
      {"NaN origin", {std::nanf(""), 0, 0}, {1, 0, 0}, false, 0, 0},
      {"infinite direction", {0, 0, 0}, {std::numeric_limits<float>::infinity(), 0, 0}, false, 0, 0},
  };
  TestMesh mesh = MakeCube();
  VF::MeshCollider collider;
  collider.SetTriangles(mesh.vertices, mesh.indices);
  for (const RayCase& c : cases) {
    SCOPED_TRACE(c.name);
    float distance = 99.0f;
    int count = -1;
    EXPECT_EQ(collider.IntersectRay(c.origin, c.direction, distance), c.hit);
    EXPECT_FLOAT_EQ(distance, c.hit ? c.distance : 99.0f);
    distance = 99.0f;
    EXPECT_EQ(collider.IntersectRayCount(c.origin, c.direction, distance, count), c.hit);
    EXPECT_FLOAT_EQ(distance, c.hit ? c.distance : 99.0f);
    EXPECT_EQ(count, c.hit ? c.count : -1);
  }
}

TEST(MeshCollider, ConsecutiveRaysOnOneColliderAreIndependent) {
  TestMesh mesh = MakeCube();
  VF::MeshCollider collider;
  collider.SetTriangles(mesh.vertices, mesh.indices);
  // Near, far, near again: no query sees the previous one's nearest hit.
  const float starts[] = {-0.6f, -5.0f, -0.7f};
  const float expected[] = {0.1f, 4.5f, 0.2f};
  for (int i = 0; i < 3; ++i) {
    float distance = 1000.0f;
    ASSERT_TRUE(collider.IntersectRay({starts[i], 0.2f, 0.05f}, {1, 0, 0}, distance));
    EXPECT_NEAR(distance, expected[i], 1e-6f) << i;
  }
}

TEST(MeshCollider, RayRunningInATrianglesPlaneDoesNotHitIt) {
  TestMesh mesh;
  mesh.AddTriangle(mesh.AddVertex(0, 0, 0), mesh.AddVertex(1, 0, 0), mesh.AddVertex(0, 1, 0));
  VF::MeshCollider collider;
  collider.SetTriangles(mesh.vertices, mesh.indices);
  float distance = 5.0f;
  int count = 3;
  // Through the interior within the plane, and parallel just above it.
  EXPECT_FALSE(collider.IntersectRayCount({-1.0f, 0.25f, 0.0f}, {1, 0, 0}, distance, count));
  EXPECT_FALSE(collider.IntersectRayCount({-1.0f, -1.0f, 0.0f}, {0.6f, 0.8f, 0.0f}, distance, count));
  EXPECT_FALSE(collider.IntersectRayCount({-1.0f, 0.25f, 1e-3f}, {1, 0, 0}, distance, count));
  EXPECT_EQ(distance, 5.0f);
  EXPECT_EQ(count, 3);
  // An origin on the triangle meets it at parameter 0, from either side.
  EXPECT_TRUE(collider.IntersectRayCount({0.25f, 0.25f, 0.0f}, {0, 0, 1}, distance, count));
  EXPECT_EQ(distance, 0.0f);
  EXPECT_EQ(count, 1);
  EXPECT_TRUE(collider.IntersectRay({0.25f, 0.25f, 0.0f}, {0, 0, -1}, distance));
}

TEST(MeshCollider, EmptyColliderAnswersNoContact) {
  std::vector<float> noVertices;
  std::vector<uint32_t> noIndices;
  VF::MeshCollider unset, empty;
  empty.SetTriangles(noVertices, noIndices);
  for (const VF::MeshCollider* collider : {&unset, &empty}) {
    float distance = 7.0f;
    int count = 9;
    EXPECT_FALSE(collider->IntersectRay({0, 0, 0}, {1, 0, 0}, distance));
    EXPECT_FALSE(collider->IntersectRayCount({0, 0, 0}, {1, 0, 0}, distance, count));
    EXPECT_EQ(distance, 7.0f);
    EXPECT_EQ(count, 9);
    EXPECT_TRUE(collider->IsBoxFree({-1, -1, -1}, {1, 1, 1}));
    EXPECT_FALSE(collider->IntersectSphere({0, 0, 0}, 10.0f));
  }
}

TEST(MeshCollider, SetTrianglesSwapsTheCallersArraysWithItsOwn) {
  TestMesh first = MakeCube();
  const std::vector<float> firstVertices = first.vertices;
  const std::vector<uint32_t> firstIndices = first.indices;
  VF::MeshCollider collider;
  collider.SetTriangles(first.vertices, first.indices);
  EXPECT_TRUE(first.vertices.empty());
  EXPECT_TRUE(first.indices.empty());

  // The second set gives the first back, and the tree follows the new one.
  TestMesh second;
  second.AddTriangle(second.AddVertex(10, 0, 0), second.AddVertex(10, 1, 0), second.AddVertex(10, 0, 1));
  collider.SetTriangles(second.vertices, second.indices);
  EXPECT_EQ(second.vertices, firstVertices);
  EXPECT_EQ(second.indices, firstIndices);
  float distance = 0.0f;
  ASSERT_TRUE(collider.IntersectRay({0, 0.25f, 0.25f}, {1, 0, 0}, distance));
  EXPECT_FLOAT_EQ(distance, 10.0f);
  EXPECT_TRUE(collider.IsBoxFree({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}));
}

TEST(MeshCollider, PartialTrailingTriangleAndVertexAreIgnored) {
  TestMesh mesh;
  mesh.AddTriangle(mesh.AddVertex(0, 0, 0), mesh.AddVertex(1, 0, 0), mesh.AddVertex(0, 1, 0));
  mesh.vertices.push_back(5.0f);  // a fourth vertex's x only
  mesh.indices.push_back(0);      // a second triangle's first index only
  VF::MeshCollider collider;
  collider.SetTriangles(mesh.vertices, mesh.indices);
  int count = 0;
  float distance = 0.0f;
  ASSERT_TRUE(collider.IntersectRayCount({0.2f, 0.2f, -1.0f}, {0, 0, 1}, distance, count));
  EXPECT_EQ(count, 1);
}

TEST(MeshCollider, DegenerateTrianglesMeetNothing) {
  TestMesh mesh;
  const uint32_t a = mesh.AddVertex(0, 0, 0), b = mesh.AddVertex(1, 0, 0), c = mesh.AddVertex(0, 1, 0);
  mesh.AddTriangle(a, b, c);
  // Far from it: a triangle with three corners on a line, one with a
  // repeated corner, one that is a single point.
  const uint32_t p = mesh.AddVertex(5, 5, 5), q = mesh.AddVertex(6, 6, 6), r = mesh.AddVertex(7, 7, 7);
  mesh.AddTriangle(p, q, r);
  mesh.AddTriangle(p, q, q);
  mesh.AddTriangle(r, r, r);
  // And one with a NaN corner.
  const uint32_t bad = mesh.AddVertex(std::nan(""), 0, 0);
  mesh.AddTriangle(a, bad, c);
  VF::MeshCollider collider;
  collider.SetTriangles(mesh.vertices, mesh.indices);

  float distance = 1.0f;
  int count = 0;
  EXPECT_FALSE(collider.IntersectRayCount({6, 6, 6}, {0, 0, 1}, distance, count));
  EXPECT_FALSE(collider.IntersectRayCount({6.5f, 6.0f, 6.5f}, {0, 1, 0}, distance, count));
  EXPECT_TRUE(collider.IsBoxFree({4, 4, 4}, {8, 8, 8}));
  EXPECT_FALSE(collider.IntersectSphere({6, 6, 6}, 1.5f));
  // The sound triangle is still there.
  ASSERT_TRUE(collider.IntersectRayCount({0.2f, 0.2f, 1.0f}, {0, 0, -1}, distance, count));
  EXPECT_EQ(count, 1);
  EXPECT_FALSE(collider.IsBoxFree({-1, -1, -1}, {1, 1, 1}));
}

TEST(MeshCollider, IndicesPastTheVerticesAreReportedAndLeftOut) {
  TestMesh mesh;
  const uint32_t a = mesh.AddVertex(0, 0, 0), b = mesh.AddVertex(1, 0, 0), c = mesh.AddVertex(0, 1, 0);
  mesh.AddTriangle(a, b, c);
  mesh.AddTriangle(a, b, 3);
  mesh.AddTriangle(0xFFFFFFFFu, b, c);
  VF::MeshCollider collider;
  TestSupport::LogCapture log;
  collider.SetTriangles(mesh.vertices, mesh.indices);
  EXPECT_TRUE(log.Has("E: MeshCollider: 2 of 3 triangles have vertex indices beyond the 3 vertices"))
      << log.Text();
  EXPECT_TRUE(log.Has("File:")) << log.Text();
  float distance = 0.0f;
  int count = 0;
  ASSERT_TRUE(collider.IntersectRayCount({0.2f, 0.2f, 1.0f}, {0, 0, -1}, distance, count));
  EXPECT_EQ(count, 1);
}

TEST(MeshCollider, SphereAndBoxQueriesRejectMeaninglessInput) {
  TestMesh mesh = MakeCube();
  VF::MeshCollider collider;
  collider.SetTriangles(mesh.vertices, mesh.indices);
  EXPECT_FALSE(collider.IntersectSphere({0.5f, 0, 0}, -1.0f));
  EXPECT_FALSE(collider.IntersectSphere({0.5f, 0, 0}, std::nanf("")));
  EXPECT_FALSE(collider.IntersectSphere({std::nanf(""), 0, 0}, 1.0f));
  EXPECT_TRUE(collider.IntersectSphere({0.5f, 0.1f, 0.2f}, 1e-4f));
  EXPECT_FALSE(collider.IntersectSphere({0.4f, 0.1f, 0.2f}, 0.0f));
  // A flat box lying on a face touches it.
  EXPECT_FALSE(collider.IsBoxFree({0.5f, -0.1f, -0.1f}, {0.5f, 0.1f, 0.1f}));
}

TEST(MeshCollider, ManyTrianglesWithOneCentroidStillFormAWorkingTree) {
  // Nothing to split on: the tree must still be built and searched whole.
  TestMesh mesh;
  for (int i = 0; i < 1000; ++i)
    mesh.AddTriangle(mesh.AddVertex(-1, -1, 0), mesh.AddVertex(1, -1, 0), mesh.AddVertex(0, 2, 0));
  VF::MeshCollider collider;
  collider.SetTriangles(mesh.vertices, mesh.indices);
  float distance = 0.0f;
  int count = 0;
  ASSERT_TRUE(collider.IntersectRayCount({0, 0, 3}, {0, 0, -1}, distance, count));
  EXPECT_EQ(count, 1000);
  EXPECT_FLOAT_EQ(distance, 3.0f);
  EXPECT_FALSE(collider.IsBoxFree({-0.1f, -0.1f, -0.1f}, {0.1f, 0.1f, 0.1f}));
  EXPECT_TRUE(collider.IntersectSphere({0, 0, 1}, 1.0f));
  EXPECT_FALSE(collider.IntersectSphere({0, 0, 1}, 0.99f));

  // Centroids a few subnormal steps apart: a spread too small to bin.
  TestMesh close;
  for (int i = 0; i < 1000; ++i) {
    const float x = float(i) * std::numeric_limits<float>::denorm_min();
    close.AddTriangle(close.AddVertex(x, 0, 0), close.AddVertex(x, 1, 0), close.AddVertex(x, 0, 1));
  }
  VF::MeshCollider closeCollider;
  closeCollider.SetTriangles(close.vertices, close.indices);
  ASSERT_TRUE(closeCollider.IntersectRayCount({-1, 0.2f, 0.2f}, {1, 0, 0}, distance, count));
  EXPECT_EQ(count, 1000);
  EXPECT_FLOAT_EQ(distance, 1.0f);
}

}  // namespace
