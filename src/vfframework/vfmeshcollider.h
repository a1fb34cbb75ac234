#pragma once
// Geometric queries against the triangles of one mesh: the nearest hit of a
// ray, the number of triangles a ray crosses, whether an axis-aligned box is
// free of triangles and whether a sphere touches any. Everything is in the
// mesh's own space; callers transform rays, boxes and spheres first.
//
// The triangles sit in a bounding-volume tree (binned surface-area split over
// the triangle centroids, stored as one flat array of nodes and walked with a
// small fixed stack), so a query costs roughly the logarithm of the triangle
// count instead of a pass over all of them.
//
// Triangles that can never give a well-defined contact are left out of the
// tree when it is built: zero-area ones and ones with a non-finite
// coordinate silently, ones whose indices point past the vertex array with
// an error in the log. A collider without triangles, and a query with a
// non-finite coordinate, a zero ray direction or a negative sphere radius,
// answer "no contact" (no hit, a free box, no touching sphere).
//
// Queries only read the collider, but a collider must not receive new
// triangles while another thread queries it.
#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

#include "misc/vfexport.h"

namespace VF {

class VOXMIRA_API MeshCollider {
 public:
  MeshCollider();
  ~MeshCollider();
  MeshCollider(const MeshCollider&) = delete;
  MeshCollider& operator=(const MeshCollider&) = delete;

  // Takes the caller's arrays without copying: each argument is swapped with
  // the collider's own vector, so the caller gets back the previous (normally
  // empty) ones. vertices holds x, y, z per vertex; indices three vertex
  // indices per triangle (a trailing partial triangle or vertex is ignored).
  // The tree is rebuilt from the new triangles.
  void SetTriangles(std::vector<float>& vertices, std::vector<uint32_t>& indices);

  // True when the ray meets a triangle (either face); distance then becomes
  // the ray parameter of the nearest hit at or ahead of the origin (the
  // distance itself when direction has unit length). Untouched on a miss, so
  // callers preset it.
  bool IntersectRay(const glm::vec3& origin, const glm::vec3& direction, float& distance) const;
  // As IntersectRay; on a hit count also receives the number of triangles
  // met at a ray parameter of 0 or more. Neither output is written on a
  // miss. A positive odd count means the origin is inside a closed mesh.
  bool IntersectRayCount(const glm::vec3& origin, const glm::vec3& direction, float& distance,
                         int& count) const;
  // As IntersectRayCount, but crossings whose ray parameters lie within
  // `tolerance` of each other count once: a ray through an edge or a vertex
  // that several triangles share crosses the surface once, not once per
  // triangle, so the parity of the count still tells inside from outside.
  // A ray is taken to meet a triangle also when rounding puts it a hair
  // (a barycentric 1e-5) outside, so that no shared edge lets it through.
  bool IntersectRayCountDistinct(const glm::vec3& origin, const glm::vec3& direction, float tolerance,
                                 float& distance, int& count) const;
  // True when no triangle overlaps (or touches) the axis-aligned box spanned
  // by the two corners, given in any order.
  bool IsBoxFree(const glm::vec3& cornerA, const glm::vec3& cornerB) const;
  // True when at least one triangle touches the sphere.
  bool IntersectSphere(const glm::vec3& centre, float radius) const;

 private:
  // 32 bytes: two nodes per cache line. An inner node's children are the two
  // consecutive nodes at m_first; a leaf holds m_count triangles from
  // m_first on in the tree-ordered triangle array.
  struct Node {
    float m_min[3];
    uint32_t m_first;
    float m_max[3];
    uint32_t m_count;
  };
  // A triangle as its three corners, copied in tree order so that a leaf's
  // triangles lie next to each other in memory.
  struct Triangle {
    float m_v[3][3];
  };

  void BuildTree();

  std::vector<float> m_vertices;
  std::vector<uint32_t> m_indices;
  std::vector<Node> m_nodes;
  std::vector<Triangle> m_triangles;
};

}  // namespace VF
