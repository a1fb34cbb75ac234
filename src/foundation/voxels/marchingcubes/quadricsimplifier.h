#pragma once
// Edge collapse ordered by quadric error metrics, swept in passes over the
// triangles with a growing error threshold instead of a priority queue. It
// works on one welded mesh in level-grid units: loaded, simplified,
// compacted and copied back, then discarded.
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/vec3.hpp>

#include "misc/vfexport.h"

struct MeshData;
class RasterResults;

// A symmetric 4 x 4 matrix as its ten upper entries; for a plane
// (a, b, c, d): a^2, ab, ac, ad, b^2, bc, bd, c^2, cd, d^2.
struct VOXMIRA_API Quadric {
  double m[10] = {};

  static Quadric FromPlane(double a, double b, double c, double d);
  Quadric& operator+=(const Quadric& other);
  Quadric operator+(const Quadric& other) const;
  // The 3 x 3 determinant of the entries at these ten-entry indices.
  double Det(int a11, int a12, int a13, int a21, int a22, int a23, int a31, int a32, int a33) const;
  // Squared distance sum of a point; for one plane (a x + b y + c z + d)^2.
  double Error(double x, double y, double z) const;
};

struct SimplifierTriangle {
  std::int32_t v[3] = {};
  // Collapse errors of the edges (v0, v1), (v1, v2), (v2, v0) and their
  // minimum.
  double err[4] = {};
  std::int32_t deleted = 0;
  std::int32_t dirty = 0;
  glm::vec3 n{0.0f};
};

struct SimplifierVertex {
  glm::vec3 p{0.0f};
  std::int32_t tstart = 0;
  std::int32_t tcount = 0;
  Quadric q;
  std::int32_t border = 0;
};

struct TriangleRef {
  std::int32_t triangle = 0;
  std::int32_t corner = 0;
};

class VOXMIRA_API QuadricSimplifier {
 public:
  // One triangle per mesh triangle and one vertex per mesh vertex, every
  // other field zero. A mesh whose triangles name vertices it does not hold,
  // or too large for 32-bit numbers, is refused with one line (false).
  bool Load(const MeshData& mesh);

  // At most 100 passes, stopping once no more than `target` triangles are
  // left; then compacts. Verbose prints the pass, the triangles left and the
  // threshold every fifth pass.
  void Simplify(std::int32_t target, double aggressiveness, bool verbose);
  // The error below which a pass collapses: 1e-9 x (pass + 3)^aggressiveness,
  // in squared level-grid units.
  static double Threshold(std::int32_t pass, double aggressiveness);
  // Drops deleted triangles (after pass 0), rebuilds every vertex's run of
  // references; in pass 0 also the plane normals, the quadrics, the edge
  // errors and the open border.
  void RebuildReferences(std::int32_t pass);
  // The error of collapsing a and b onto `position`: the quadric's minimum
  // where it is solvable and neither end is on the border, else the best of
  // a, b and their midpoint (ties go to the midpoint, then to b).
  double CollapseError(std::int32_t a, std::int32_t b, glm::vec3& position) const;
  // Keeps the triangles not deleted and the vertices they use, in order.
  void Compact();
  // The mesh becomes the simplified one: its vertex vector resized to the
  // simplifier's vertices (the fourth word of those kept untouched), the
  // positions written and the index array made anew.
  void CopyToMeshData(MeshData& mesh) const;

  const std::vector<SimplifierTriangle>& GetTriangles() const { return m_triangles; }
  const std::vector<SimplifierVertex>& GetVertices() const { return m_vertices; }

 private:
  // Whether moving v to p folds or badly skews one of its triangles that
  // does not also hold u; flags mark the triangles that hold u.
  bool Flips(const glm::vec3& p, std::int32_t u, std::int32_t v, std::vector<std::int32_t>& flags) const;
  void UpdateTriangles(std::int32_t i0, std::int32_t v, const std::vector<std::int32_t>& flags,
                       std::int32_t& deleted);

  std::vector<SimplifierTriangle> m_triangles;
  std::vector<SimplifierVertex> m_vertices;
  std::vector<TriangleRef> m_refs;
};

// Welds the results of one label as MergeRasterResults does, simplifies the
// mesh to a third of its triangles (aggressiveness 7) and, with components,
// labels them on the simplified mesh.
VOXMIRA_API std::shared_ptr<MeshData> MergeAndSimplifyRasterResults(const RasterResults& results,
                                                                    std::uint16_t label, bool components);
