#include "vfframework/vfmeshcollider.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

#include "misc/logging.h"

namespace VF {

namespace {

// Leaves of up to this many triangles: a ray pays a few triangle tests per
// leaf instead of another level of boxes.
constexpr uint32_t k_leafSize = 4;
// A leaf is still allowed when splitting would not pay, up to this size.
constexpr uint32_t k_maxLeafSize = 16;
constexpr int k_binCount = 16;
// Below this depth the split is the surface-area choice; deeper (only in
// pathological distributions) the centroid median is taken, which halves
// the count each level. Together they bound the depth by 64 + 32, which
// the traversal stack below must hold.
constexpr int k_sahDepthLimit = 64;
constexpr std::size_t k_stackSize = 128;
// A ray within about this angle (as the sine times the sine of the
// triangle's corner) of a triangle's plane runs along it: the determinant is
// then of the order of its own rounding error and u, v, t would be noise.
constexpr float k_parallelSine = 1e-6f;
// Widens the far end of a ray's interval in a box by twice the bound on the
// rounding of the slab arithmetic, so that rounding never drops a box that
// the exact ray enters (Ize, "Robust BVH ray traversal").
constexpr float k_slabSlack = 1.0f + 2.0f * (3.0f * std::numeric_limits<float>::epsilon() * 0.5f) /
                                         (1.0f - 3.0f * std::numeric_limits<float>::epsilon() * 0.5f);

struct Vec {
  float x, y, z;
};

inline Vec Sub(const float* a, const float* b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec Sub(const Vec& a, const Vec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec Cross(const Vec& a, const Vec& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec Add(const Vec& a, const Vec& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec Scale(const Vec& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec ToVec(const float* p) { return {p[0], p[1], p[2]}; }
inline Vec ToVec(const glm::vec3& p) { return {p.x, p.y, p.z}; }
inline bool IsFinite(const Vec& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

struct Box {
  float m_min[3] = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                    std::numeric_limits<float>::infinity()};
  float m_max[3] = {-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity()};

  void Grow(const float* p) {
    for (int a = 0; a < 3; ++a) {
      m_min[a] = std::min(m_min[a], p[a]);
      m_max[a] = std::max(m_max[a], p[a]);
    }
  }
  void Grow(const Box& b) {
    for (int a = 0; a < 3; ++a) {
      m_min[a] = std::min(m_min[a], b.m_min[a]);
      m_max[a] = std::max(m_max[a], b.m_max[a]);
    }
  }
  bool IsEmpty() const { return m_min[0] > m_max[0]; }
  // Half the surface area, which is all the split cost needs.
  float HalfArea() const {
    if (IsEmpty()) return 0.0f;
    float dx = m_max[0] - m_min[0], dy = m_max[1] - m_min[1], dz = m_max[2] - m_min[2];
    return dx * dy + dy * dz + dz * dx;
  }
};

// One ray prepared for the slab tests. An axis along which the direction is
// zero (or so small that its inverse overflows) has no slab arithmetic: the
// ray stays in the box's slab for all t or never, and 0 x infinity would
// otherwise give NaN when the origin lies on a box face.
struct PreparedRay {
  Vec m_origin;
  Vec m_direction;
  float m_inverse[3];
  bool m_parallel[3];
  float m_directionLength2;

  PreparedRay(const Vec& origin, const Vec& direction) : m_origin(origin), m_direction(direction) {
    const float d[3] = {direction.x, direction.y, direction.z};
    for (int a = 0; a < 3; ++a) {
      m_inverse[a] = 1.0f / d[a];
      m_parallel[a] = !std::isfinite(m_inverse[a]);
      if (m_parallel[a]) m_inverse[a] = 0.0f;
    }
    m_directionLength2 = Dot(direction, direction);
  }

  // True when the ray meets the box for some t in [0, limit]; entry gets the
  // t at which it enters (0 when the origin is inside).
  template <typename NodeT>
  bool HitsBox(const NodeT& node, float limit, float& entry) const {
    const float o[3] = {m_origin.x, m_origin.y, m_origin.z};
    float tNear = 0.0f, tFar = limit;
    for (int a = 0; a < 3; ++a) {
      if (m_parallel[a]) {
        if (o[a] < node.m_min[a] || o[a] > node.m_max[a]) return false;
        continue;
      }
      float t0 = (node.m_min[a] - o[a]) * m_inverse[a];
      float t1 = (node.m_max[a] - o[a]) * m_inverse[a];
      if (t0 > t1) std::swap(t0, t1);
      tNear = std::max(tNear, t0);
      tFar = std::min(tFar, t1 * k_slabSlack);
      if (tNear > tFar) return false;
    }
    entry = tNear;
    return true;
  }
};

// Moller-Trumbore without culling: both faces count. True with t for a hit
// at t >= 0; a ray running along the triangle's plane never hits.
inline bool RayTriangle(const PreparedRay& ray, const float (&v)[3][3], float& t) {
  const Vec e1 = Sub(v[1], v[0]);
  const Vec e2 = Sub(v[2], v[0]);
  const Vec p = Cross(ray.m_direction, e2);
  const float det = Dot(e1, p);
  const float bound = k_parallelSine * k_parallelSine * ray.m_directionLength2 * Dot(e1, e1) * Dot(e2, e2);
  if (!(det * det > bound)) return false;
  const float inverse = 1.0f / det;
  const Vec s = Sub(ray.m_origin, ToVec(v[0]));
  const float u = Dot(s, p) * inverse;
  if (!(u >= 0.0f && u <= 1.0f)) return false;
  const Vec q = Cross(s, e1);
  const float w = Dot(ray.m_direction, q) * inverse;
  if (!(w >= 0.0f && u + w <= 1.0f)) return false;
  t = Dot(e2, q) * inverse;
  return t >= 0.0f;
}

// As RayTriangle, with the barycentric bounds widened by `slack`: a ray
// through an edge meets both triangles that share it even when rounding
// puts it a hair outside each of them.
constexpr float k_edgeSlack = 1e-5f;

inline bool RayTriangleWithSlack(const PreparedRay& ray, const float (&v)[3][3], float slack, float& t) {
  const Vec e1 = Sub(v[1], v[0]);
  const Vec e2 = Sub(v[2], v[0]);
  const Vec p = Cross(ray.m_direction, e2);
  const float det = Dot(e1, p);
  const float bound = k_parallelSine * k_parallelSine * ray.m_directionLength2 * Dot(e1, e1) * Dot(e2, e2);
  if (!(det * det > bound)) return false;
  const float inverse = 1.0f / det;
  const Vec s = Sub(ray.m_origin, ToVec(v[0]));
  const float u = Dot(s, p) * inverse;
  if (!(u >= -slack && u <= 1.0f + slack)) return false;
  const Vec q = Cross(s, e1);
  const float w = Dot(ray.m_direction, q) * inverse;
  if (!(w >= -slack && u + w <= 1.0f + slack)) return false;
  t = Dot(e2, q) * inverse;
  return t >= 0.0f;
}

// Separating-axis test of a triangle against a box given by centre and half
// extent (Akenine-Moller): the three box axes, the triangle's normal and the
// nine cross products of box axes with triangle edges. Touching counts as
// overlap.
inline bool TriangleOverlapsBox(const float (&tri)[3][3], const Vec& centre, const Vec& half) {
  const Vec v0 = Sub(ToVec(tri[0]), centre);
  const Vec v1 = Sub(ToVec(tri[1]), centre);
  const Vec v2 = Sub(ToVec(tri[2]), centre);

  // Box axes: the triangle's own bounds against the box.
  if (std::min({v0.x, v1.x, v2.x}) > half.x || std::max({v0.x, v1.x, v2.x}) < -half.x) return false;
  if (std::min({v0.y, v1.y, v2.y}) > half.y || std::max({v0.y, v1.y, v2.y}) < -half.y) return false;
  if (std::min({v0.z, v1.z, v2.z}) > half.z || std::max({v0.z, v1.z, v2.z}) < -half.z) return false;

  const Vec edges[3] = {Sub(v1, v0), Sub(v2, v1), Sub(v0, v2)};
  const Vec normal = Cross(edges[0], edges[1]);
  const float planeRadius = half.x * std::fabs(normal.x) + half.y * std::fabs(normal.y) + half.z * std::fabs(normal.z);
  if (std::fabs(Dot(normal, v0)) > planeRadius) return false;

  const Vec axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (const Vec& boxAxis : axes) {
    for (const Vec& edge : edges) {
      const Vec axis = Cross(boxAxis, edge);
      const float p0 = Dot(axis, v0), p1 = Dot(axis, v1), p2 = Dot(axis, v2);
      const float radius = half.x * std::fabs(axis.x) + half.y * std::fabs(axis.y) + half.z * std::fabs(axis.z);
      if (std::min({p0, p1, p2}) > radius || std::max({p0, p1, p2}) < -radius) return false;
    }
  }
  return true;
}

// The point of the triangle nearest to p, by the Voronoi region of p
// (Ericson, "Real-Time Collision Detection", 5.1.5).
inline Vec ClosestPointOnTriangle(const Vec& p, const float (&tri)[3][3]) {
  const Vec a = ToVec(tri[0]), b = ToVec(tri[1]), c = ToVec(tri[2]);
  const Vec ab = Sub(b, a), ac = Sub(c, a), ap = Sub(p, a);
  const float d1 = Dot(ab, ap), d2 = Dot(ac, ap);
  if (d1 <= 0.0f && d2 <= 0.0f) return a;
  const Vec bp = Sub(p, b);
  const float d3 = Dot(ab, bp), d4 = Dot(ac, bp);
  if (d3 >= 0.0f && d4 <= d3) return b;
  const float vc = d1 * d4 - d3 * d2;
  if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) return Add(a, Scale(ab, d1 / (d1 - d3)));
  const Vec cp = Sub(p, c);
  const float d5 = Dot(ab, cp), d6 = Dot(ac, cp);
  if (d6 >= 0.0f && d5 <= d6) return c;
  const float vb = d5 * d2 - d1 * d6;
  if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) return Add(a, Scale(ac, d2 / (d2 - d6)));
  const float va = d3 * d6 - d5 * d4;
  if (va <= 0.0f && d4 - d3 >= 0.0f && d5 - d6 >= 0.0f)
    return Add(b, Scale(Sub(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6))));
  const float denominator = 1.0f / (va + vb + vc);
  return Add(a, Add(Scale(ab, vb * denominator), Scale(ac, vc * denominator)));
}

template <typename NodeT>
inline float SquaredDistanceToBox(const Vec& p, const NodeT& node) {
  const float c[3] = {p.x, p.y, p.z};
  float sum = 0.0f;
  for (int a = 0; a < 3; ++a) {
    float d = 0.0f;
    if (c[a] < node.m_min[a]) d = node.m_min[a] - c[a];
    else if (c[a] > node.m_max[a]) d = c[a] - node.m_max[a];
    sum += d * d;
  }
  return sum;
}

}  // namespace

MeshCollider::MeshCollider() = default;
MeshCollider::~MeshCollider() = default;

void MeshCollider::SetTriangles(std::vector<float>& vertices, std::vector<uint32_t>& indices) {
  m_vertices.swap(vertices);
  m_indices.swap(indices);
  BuildTree();
}

void MeshCollider::BuildTree() {
  m_nodes.clear();
  m_triangles.clear();

  const std::size_t vertexCount = m_vertices.size() / 3;
  const std::size_t triangleCount = m_indices.size() / 3;

  // Gather the usable triangles with their bounds and centroids.
  std::vector<Triangle> gathered;
  gathered.reserve(triangleCount);
  std::size_t outOfRange = 0;
  for (std::size_t i = 0; i < triangleCount; ++i) {
    const uint32_t* idx = &m_indices[i * 3];
    if (idx[0] >= vertexCount || idx[1] >= vertexCount || idx[2] >= vertexCount) {
      ++outOfRange;
      continue;
    }
    Triangle tri;
    for (int k = 0; k < 3; ++k)
      for (int a = 0; a < 3; ++a) tri.m_v[k][a] = m_vertices[std::size_t(idx[k]) * 3 + a];
    const Vec e1 = Sub(tri.m_v[1], tri.m_v[0]);
    const Vec e2 = Sub(tri.m_v[2], tri.m_v[0]);
    const Vec n = Cross(e1, e2);
    // Non-finite corners would poison the bounds and the split ordering; a
    // zero normal means no area, which no query can meet consistently.
    if (!IsFinite(ToVec(tri.m_v[0])) || !IsFinite(e1) || !IsFinite(e2) || !IsFinite(n)) continue;
    if (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f) continue;
    gathered.push_back(tri);
  }
  if (outOfRange > 0) {
    Print(2, "MeshCollider: %zu of %zu triangles have vertex indices beyond the %zu vertices and are left out",
          outOfRange, triangleCount, vertexCount);
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
  }
  // Node links are 32-bit; two nodes per triangle at most.
  if (gathered.size() >= std::numeric_limits<uint32_t>::max() / 2) {
    Print(2, "MeshCollider: %zu triangles are more than the tree can index; the collider stays empty",
          gathered.size());
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return;
  }
  const uint32_t count = static_cast<uint32_t>(gathered.size());
  if (count == 0) return;

  // The split works on these records in place, so each pass over a node's
  // range reads memory in order.
  struct Prim {
    Box m_box;
    float m_centroid[3];
    uint32_t m_id;
  };
  std::vector<Prim> prims(count);
  for (uint32_t i = 0; i < count; ++i) {
    Prim& prim = prims[i];
    for (int k = 0; k < 3; ++k) prim.m_box.Grow(gathered[i].m_v[k]);
    for (int a = 0; a < 3; ++a) prim.m_centroid[a] = (prim.m_box.m_min[a] + prim.m_box.m_max[a]) * 0.5f;
    prim.m_id = i;
  }

  m_nodes.reserve(std::size_t(count) * 2 - 1);
  m_nodes.push_back(Node{});

  struct Task {
    uint32_t m_node, m_begin, m_end;
    int m_depth;
  };
  std::vector<Task> tasks;
  tasks.push_back({0, 0, count, 0});
  while (!tasks.empty()) {
    const Task task = tasks.back();
    tasks.pop_back();
    const uint32_t n = task.m_end - task.m_begin;

    Box nodeBox, centroidBox;
    for (uint32_t i = task.m_begin; i < task.m_end; ++i) {
      nodeBox.Grow(prims[i].m_box);
      centroidBox.Grow(prims[i].m_centroid);
    }
    Node& node = m_nodes[task.m_node];
    for (int a = 0; a < 3; ++a) {
      node.m_min[a] = nodeBox.m_min[a];
      node.m_max[a] = nodeBox.m_max[a];
    }
    auto makeLeaf = [&]() {
      m_nodes[task.m_node].m_first = task.m_begin;
      m_nodes[task.m_node].m_count = n;
    };
    if (n <= k_leafSize) {
      makeLeaf();
      continue;
    }

    int largestAxis = 0;
    for (int a = 1; a < 3; ++a) {
      if (centroidBox.m_max[a] - centroidBox.m_min[a] > centroidBox.m_max[largestAxis] - centroidBox.m_min[largestAxis])
        largestAxis = a;
    }
    // Flat also when the spread is so small that the bin scale overflows.
    const float spread = centroidBox.m_max[largestAxis] - centroidBox.m_min[largestAxis];
    const bool flat = !(spread > 0.0f) || !std::isfinite(k_binCount / spread);

    uint32_t mid = task.m_begin;
    if (!flat && task.m_depth < k_sahDepthLimit) {
      // Binned surface-area heuristic over the centroids along their widest
      // axis (binning the other two as well triples the build time for a
      // marginally better tree).
      float bestCost = std::numeric_limits<float>::infinity();
      int bestAxis = -1, bestSplit = 0;
      {
        const int a = largestAxis;
        const float lo = centroidBox.m_min[a], extent = centroidBox.m_max[a] - lo;
        const float scale = k_binCount / extent;
        Box binBoxes[k_binCount];
        uint32_t binCounts[k_binCount] = {};
        for (uint32_t i = task.m_begin; i < task.m_end; ++i) {
          const int bin = std::min(k_binCount - 1, int((prims[i].m_centroid[a] - lo) * scale));
          binBoxes[bin].Grow(prims[i].m_box);
          ++binCounts[bin];
        }
        float rightArea[k_binCount];
        uint32_t rightCount[k_binCount];
        Box sweep;
        uint32_t sweepCount = 0;
        for (int b = k_binCount - 1; b > 0; --b) {
          sweep.Grow(binBoxes[b]);
          sweepCount += binCounts[b];
          rightArea[b] = sweep.HalfArea();
          rightCount[b] = sweepCount;
        }
        sweep = Box{};
        sweepCount = 0;
        for (int b = 0; b < k_binCount - 1; ++b) {
          sweep.Grow(binBoxes[b]);
          sweepCount += binCounts[b];
          if (sweepCount == 0 || rightCount[b + 1] == 0) continue;
          const float cost = sweep.HalfArea() * float(sweepCount) + rightArea[b + 1] * float(rightCount[b + 1]);
          if (cost < bestCost) {
            bestCost = cost;
            bestAxis = a;
            bestSplit = b;
          }
        }
      }
      const float leafCost = nodeBox.HalfArea() * float(n);
      if (bestAxis >= 0 && bestCost >= leafCost && n <= k_maxLeafSize) {
        makeLeaf();
        continue;
      }
      if (bestAxis >= 0) {
        const float lo = centroidBox.m_min[bestAxis];
        const float scale = k_binCount / (centroidBox.m_max[bestAxis] - lo);
        auto first = std::partition(prims.begin() + task.m_begin, prims.begin() + task.m_end, [&](const Prim& prim) {
          return std::min(k_binCount - 1, int((prim.m_centroid[bestAxis] - lo) * scale)) <= bestSplit;
        });
        mid = static_cast<uint32_t>(first - prims.begin());
      }
    }
    if (mid == task.m_begin || mid == task.m_end) {
      // Centroid median: always halves the count, whatever the distribution.
      mid = task.m_begin + n / 2;
      std::nth_element(prims.begin() + task.m_begin, prims.begin() + mid, prims.begin() + task.m_end,
                       [&](const Prim& x, const Prim& y) {
                         return x.m_centroid[largestAxis] < y.m_centroid[largestAxis];
                       });
    }

    const uint32_t left = static_cast<uint32_t>(m_nodes.size());
    m_nodes.push_back(Node{});
    m_nodes.push_back(Node{});
    m_nodes[task.m_node].m_first = left;
    m_nodes[task.m_node].m_count = 0;
    tasks.push_back({left, task.m_begin, mid, task.m_depth + 1});
    tasks.push_back({left + 1, mid, task.m_end, task.m_depth + 1});
  }

  m_triangles.resize(count);
  for (uint32_t i = 0; i < count; ++i) m_triangles[i] = gathered[prims[i].m_id];
}

namespace {

// Walks the tree depth first, in no particular order. enter(node, entry)
// says whether a node can hold an answer; for an entered leaf,
// visit(triangle) is called for each of its triangles and ends the walk by
// returning false.
template <typename NodeT, typename TriangleT, typename Enter, typename Visit>
void Walk(const std::vector<NodeT>& nodes, const std::vector<TriangleT>& triangles, Enter enter, Visit visit) {
  if (nodes.empty()) return;
  std::array<uint32_t, k_stackSize> stack;
  std::size_t top = 0;
  stack[top++] = 0;
  while (top > 0) {
    const NodeT& node = nodes[stack[--top]];
    float entry = 0.0f;
    if (!enter(node, entry)) continue;
    if (node.m_count > 0) {
      for (uint32_t i = node.m_first; i < node.m_first + node.m_count; ++i) {
        if (!visit(triangles[i])) return;
      }
      continue;
    }
    // Both children go on the stack; the build bounds the depth well below
    // the stack's size, so only a corrupt tree could reach the limit.
    if (top + 2 > stack.size()) return;
    stack[top++] = node.m_first + 1;
    stack[top++] = node.m_first;
  }
}

}  // namespace

bool MeshCollider::IntersectRay(const glm::vec3& origin, const glm::vec3& direction, float& distance) const {
  const Vec o = ToVec(origin), d = ToVec(direction);
  if (m_nodes.empty() || !IsFinite(o) || !IsFinite(d) || (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f)) return false;
  const PreparedRay ray(o, d);

  // Nearest hit: front to back. A node waits on the stack with the t at
  // which the ray enters it, and is dropped when popped if the best hit so
  // far already lies before that.
  float best = std::numeric_limits<float>::infinity();
  bool hit = false;
  struct Pending {
    uint32_t m_node;
    float m_entry;
  };
  std::array<Pending, k_stackSize> stack;
  std::size_t top = 0;
  float rootEntry;
  if (!ray.HitsBox(m_nodes[0], best, rootEntry)) return false;
  stack[top++] = {0, rootEntry};
  while (top > 0) {
    const Pending pending = stack[--top];
    if (pending.m_entry > best) continue;
    const Node& node = m_nodes[pending.m_node];
    if (node.m_count > 0) {
      for (uint32_t i = node.m_first; i < node.m_first + node.m_count; ++i) {
        float t;
        if (RayTriangle(ray, m_triangles[i].m_v, t) && t < best) {
          best = t;
          hit = true;
        }
      }
      continue;
    }
    if (top + 2 > stack.size()) break;
    float leftEntry, rightEntry;
    const bool hitsLeft = ray.HitsBox(m_nodes[node.m_first], best, leftEntry);
    const bool hitsRight = ray.HitsBox(m_nodes[node.m_first + 1], best, rightEntry);
    // The nearer child goes on top so it is searched first; it usually
    // shrinks best enough for the other to be dropped.
    if (hitsLeft && hitsRight) {
      if (leftEntry <= rightEntry) {
        stack[top++] = {node.m_first + 1, rightEntry};
        stack[top++] = {node.m_first, leftEntry};
      } else {
        stack[top++] = {node.m_first, leftEntry};
        stack[top++] = {node.m_first + 1, rightEntry};
      }
    } else if (hitsLeft) {
      stack[top++] = {node.m_first, leftEntry};
    } else if (hitsRight) {
      stack[top++] = {node.m_first + 1, rightEntry};
    }
  }
  if (hit) distance = best;
  return hit;
}

bool MeshCollider::IntersectRayCount(const glm::vec3& origin, const glm::vec3& direction, float& distance,
                                     int& count) const {
  const Vec o = ToVec(origin), d = ToVec(direction);
  if (m_nodes.empty() || !IsFinite(o) || !IsFinite(d) || (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f)) return false;
  const PreparedRay ray(o, d);

  float best = std::numeric_limits<float>::infinity();
  int crossings = 0;
  Walk(
      m_nodes, m_triangles,
      [&](const Node& node, float& entry) { return ray.HitsBox(node, std::numeric_limits<float>::infinity(), entry); },
      [&](const Triangle& tri) {
        float t;
        if (RayTriangle(ray, tri.m_v, t)) {
          if (crossings < std::numeric_limits<int>::max()) ++crossings;
          best = std::min(best, t);
        }
        return true;
      });
  if (crossings == 0) return false;
  distance = best;
  count = crossings;
  return true;
}

bool MeshCollider::IntersectRayCountDistinct(const glm::vec3& origin, const glm::vec3& direction, float tolerance,
                                             float& distance, int& count) const {
  const Vec o = ToVec(origin), d = ToVec(direction);
  if (m_nodes.empty() || !IsFinite(o) || !IsFinite(d) || (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f)) return false;
  const PreparedRay ray(o, d);

  std::vector<float> hits;
  Walk(
      m_nodes, m_triangles,
      [&](const Node& node, float& entry) { return ray.HitsBox(node, std::numeric_limits<float>::infinity(), entry); },
      [&](const Triangle& tri) {
        float t;
        if (RayTriangleWithSlack(ray, tri.m_v, k_edgeSlack, t)) hits.push_back(t);
        return true;
      });
  if (hits.empty()) return false;
  std::sort(hits.begin(), hits.end());
  const float gap = std::isfinite(tolerance) && tolerance > 0.0f ? tolerance : 0.0f;
  int crossings = 1;
  float last = hits.front();
  for (std::size_t i = 1; i < hits.size(); ++i) {
    // Each run of nearby hits is one crossing, measured from the run's
    // first hit so that a long run cannot creep along the ray.
    if (hits[i] - last > gap) {
      ++crossings;
      last = hits[i];
    }
  }
  distance = hits.front();
  count = crossings;
  return true;
}

bool MeshCollider::IsBoxFree(const glm::vec3& cornerA, const glm::vec3& cornerB) const {
  const Vec a = ToVec(cornerA), b = ToVec(cornerB);
  if (m_nodes.empty() || !IsFinite(a) || !IsFinite(b)) return true;
  const float lo[3] = {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
  const float hi[3] = {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
  const Vec centre = {(lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f, (lo[2] + hi[2]) * 0.5f};
  const Vec half = {(hi[0] - lo[0]) * 0.5f, (hi[1] - lo[1]) * 0.5f, (hi[2] - lo[2]) * 0.5f};

  bool touched = false;
  Walk(
      m_nodes, m_triangles,
      [&](const Node& node, float&) {
        for (int k = 0; k < 3; ++k) {
          if (node.m_min[k] > hi[k] || node.m_max[k] < lo[k]) return false;
        }
        return true;
      },
      [&](const Triangle& tri) {
        // The first overlapping triangle settles the answer.
        touched = TriangleOverlapsBox(tri.m_v, centre, half);
        return !touched;
      });
  return !touched;
}

bool MeshCollider::IntersectSphere(const glm::vec3& centre, float radius) const {
  const Vec c = ToVec(centre);
  if (m_nodes.empty() || !IsFinite(c) || !std::isfinite(radius) || radius < 0.0f) return false;
  const float radius2 = radius * radius;

  bool touched = false;
  Walk(
      m_nodes, m_triangles, [&](const Node& node, float&) { return SquaredDistanceToBox(c, node) <= radius2; },
      [&](const Triangle& tri) {
        const Vec nearest = ClosestPointOnTriangle(c, tri.m_v);
        const Vec d = Sub(nearest, c);
        touched = Dot(d, d) <= radius2;
        return !touched;
      });
  return touched;
}

}  // namespace VF
