/*
 * Shrinks a triangle mesh by merging the two ends of an edge into one point, choosing edges whose
 * merge moves the surface least. Load copies and checks the mesh, Simplify sweeps the triangles in
 * passes and ends with Compact, and CopyToMeshData writes the result back, so the calls must come
 * in that order. Triangles name vertices by number, and each vertex owns a run (tstart, tcount) in
 * the shared m_refs list that leads back to its triangles. Collapses append to m_refs, and
 * RebuildReferences makes it afresh every fifth pass.
 */
#include "foundation/voxels/marchingcubes/quadricsimplifier.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include <glm/geometric.hpp>
#include <glm/vec4.hpp>

#include "foundation/meshset/meshdata.h"
#include "foundation/voxels/marchingcubes/marchingcubes.h"
#include "foundation/voxels/marchingcubes/meshcomponents.h"
#include "misc/logging.h"

namespace {

// A zero or degenerate vector has no direction: the caller treats it as
// such instead of carrying NaN on.
bool Normalise(glm::vec3& v) {
  // The negated comparison turns away a NaN length as well as zero. On failure v keeps its old
  // value.
  const float lengthSquared = glm::dot(v, v);
  if (!(lengthSquared > 0.0f)) return false;
  const glm::vec3 unit = v * (1.0f / std::sqrt(lengthSquared));
  if (!std::isfinite(unit.x) || !std::isfinite(unit.y) || !std::isfinite(unit.z)) return false;
  v = unit;
  return true;
}

bool Finite(const glm::vec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

}  // namespace

// The ten values are the upper half of the outer product of (a, b, c, d) with itself. The plane z
// = 2 is (0, 0, 1, -2) and gives c^2 = 1, cd = -2, d^2 = 4 and zeros elsewhere. Error yields a
// true squared distance only if (a, b, c) has unit length.
Quadric Quadric::FromPlane(double a, double b, double c, double d) {
  Quadric q;
  const double values[10] = {a * a, a * b, a * c, a * d, b * b, b * c, b * d, c * c, c * d, d * d};
  std::copy(std::begin(values), std::end(values), q.m);
  return q;
}

Quadric& Quadric::operator+=(const Quadric& other) {
  for (int i = 0; i < 10; ++i) m[i] += other.m[i];
  return *this;
}

Quadric Quadric::operator+(const Quadric& other) const {
  Quadric sum = *this;
  sum += other;
  return sum;
}

// Expands the determinant into its six products. The arguments are positions in m, row by row, so
// one function serves both the system's own determinant and the ones with a column replaced.
double Quadric::Det(int a11, int a12, int a13, int a21, int a22, int a23, int a31, int a32, int a33) const {
  return m[a11] * m[a22] * m[a33] + m[a13] * m[a21] * m[a32] + m[a12] * m[a23] * m[a31] -
         m[a13] * m[a22] * m[a31] - m[a11] * m[a23] * m[a32] - m[a12] * m[a21] * m[a33];
}

// Off-diagonal entries are stored once but occur twice in the full matrix, hence the factors of 2.
// For the plane z = 2 and a point at z = 5 this is 25 - 20 + 4 = 9, the square of the distance 3.
double Quadric::Error(double x, double y, double z) const {
  return m[0] * x * x + 2 * m[1] * x * y + 2 * m[2] * x * z + 2 * m[3] * x + m[4] * y * y + 2 * m[5] * y * z +
         2 * m[6] * y + m[7] * z * z + 2 * m[8] * z + m[9];
}

bool QuadricSimplifier::Load(const MeshData& mesh) {
  m_triangles.clear();
  m_vertices.clear();
  m_refs.clear();
  // The smaller of the declared count and the real array size bounds every index check below, so a
  // declared count that is too high cannot lead to reads past the array.
  const std::uint64_t vertices = std::min<std::uint64_t>(mesh.vertexCount, mesh.vertices.size());
  const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
  // Triangles are limited to a third of the 32-bit range because RebuildReferences numbers three
  // references per triangle with the same signed type.
  if (vertices > limit || mesh.triangleCount > limit / 3) {
    Print(2, "Simplifying a mesh: %llu vertices and %llu triangles are more than it can number",
          static_cast<unsigned long long>(vertices), static_cast<unsigned long long>(mesh.triangleCount));
    return false;
  }
  if (mesh.triangleCount > 0 && !mesh.indices) {
    Print(2, "Simplifying a mesh: it has %llu triangles but no index array",
          static_cast<unsigned long long>(mesh.triangleCount));
    return false;
  }
  m_triangles.resize(mesh.triangleCount);
  for (std::uint64_t t = 0; t < mesh.triangleCount; ++t) {
    for (int j = 0; j < 3; ++j) {
      const std::uint64_t v = mesh.indices[3 * t + static_cast<std::uint64_t>(j)];
      if (v >= vertices) {
        Print(2, "Simplifying a mesh: triangle %llu names vertex %llu of %llu", static_cast<unsigned long long>(t),
              static_cast<unsigned long long>(v), static_cast<unsigned long long>(vertices));
        // The vertices are filled only after all triangles have passed, so a refusal here leaves
        // the simplifier empty.
        m_triangles.clear();
        return false;
      }
      m_triangles[t].v[j] = static_cast<std::int32_t>(v);
    }
  }
  m_vertices.resize(vertices);
  for (std::uint64_t i = 0; i < vertices; ++i) m_vertices[i].p = glm::vec3(mesh.vertices[i]);
  return true;
}

// Reads the current quadrics and positions and changes neither; the chosen point goes out through
// `position`. Callers that only want the error pass a scratch vector.
double QuadricSimplifier::CollapseError(std::int32_t a, std::int32_t b, glm::vec3& position) const {
  const SimplifierVertex& va = m_vertices[static_cast<std::size_t>(a)];
  const SimplifierVertex& vb = m_vertices[static_cast<std::size_t>(b)];
  const Quadric q = va.q + vb.q;
  // Only an edge with both ends on the border is kept from the solve, so its result stays at an
  // end or the midpoint. A mixed pair can still be solved here, but Simplify skips such edges.
  const bool border = va.border != 0 && vb.border != 0;
  const double det = q.Det(0, 1, 2, 1, 4, 5, 2, 5, 7);
  if (det != 0.0 && !border) {
    // Cramer's rule for the point where the quadric's gradient is zero. A determinant of zero, as
    // on a flat area where all planes are parallel, means there is no single such point, and the
    // three candidates below are compared instead.
    position.x = static_cast<float>(-q.Det(1, 2, 3, 4, 5, 6, 5, 7, 8) / det);
    position.y = static_cast<float>(q.Det(0, 2, 3, 1, 5, 6, 2, 7, 8) / det);
    position.z = static_cast<float>(-q.Det(0, 1, 3, 1, 4, 6, 2, 5, 8) / det);
    // Evaluated at the position after rounding to float, so the error belongs to the point that
    // would be stored.
    return q.Error(position.x, position.y, position.z);
  }
  const glm::vec3 p1 = va.p;
  const glm::vec3 p2 = vb.p;
  const glm::vec3 p3 = (p1 + p2) * 0.5f;
  const double e1 = q.Error(p1.x, p1.y, p1.z);
  const double e2 = q.Error(p2.x, p2.y, p2.z);
  const double e3 = q.Error(p3.x, p3.y, p3.z);
  const double error = std::min(e1, std::min(e2, e3));
  // The later assignments overwrite the earlier ones. If all three errors are 0, as on a flat
  // patch, the midpoint remains.
  if (e1 == error) position = p1;
  if (e2 == error) position = p2;
  if (e3 == error) position = p3;
  return error;
}

// `flags` needs one entry per reference in v's run, and its indices match that run.
// UpdateTriangles must get the same flags before the run changes. A true result leaves them partly
// filled, so the caller drops the collapse.
bool QuadricSimplifier::Flips(const glm::vec3& p, std::int32_t u, std::int32_t v,
                              std::vector<std::int32_t>& flags) const {
  const SimplifierVertex& vertex = m_vertices[static_cast<std::size_t>(v)];
  for (std::int32_t k = 0; k < vertex.tcount; ++k) {
    const TriangleRef& ref = m_refs[static_cast<std::size_t>(vertex.tstart + k)];
    const SimplifierTriangle& t = m_triangles[static_cast<std::size_t>(ref.triangle)];
    if (t.deleted) continue;
    const std::int32_t a = t.v[(ref.corner + 1) % 3];
    const std::int32_t b = t.v[(ref.corner + 2) % 3];
    // A triangle holding both ends shrinks to a line when they merge. It is marked for deletion
    // and needs no shape test.
    if (a == u || b == u) {
      flags[static_cast<std::size_t>(k)] = 1;
      continue;
    }
    glm::vec3 d1 = m_vertices[static_cast<std::size_t>(a)].p - p;
    glm::vec3 d2 = m_vertices[static_cast<std::size_t>(b)].p - p;
    // A zero-length edge would leave the triangle without a direction to
    // test: counted as a flip.
    if (!Normalise(d1) || !Normalise(d2)) return true;
    // A cosine beyond 0.999 either way means the two edges from p are within about 2.6 degrees of
    // one line, so the triangle would be a sliver.
    if (std::fabs(glm::dot(d1, d2)) > 0.999f) return true;
    flags[static_cast<std::size_t>(k)] = 0;
    glm::vec3 m = glm::cross(d1, d2);
    if (!Normalise(m)) return true;
    // The new normal may turn at most about 78 degrees (cosine 0.2) from t.n. That normal is set
    // in pass 0 and not refreshed by later collapses, so the turn does not add up unseen over many
    // small steps. A triangle with a zero normal gives 0 here and blocks any collapse that would
    // move it.
    if (glm::dot(m, t.n) < 0.2f) return true;
  }
  return false;
}

// Hands the triangles in v's run over to i0, or deletes the flagged ones, and appends a reference
// for each survivor to m_refs. i0 must already hold its new position and quadric, since the edge
// errors are recomputed from them.
void QuadricSimplifier::UpdateTriangles(std::int32_t i0, std::int32_t v, const std::vector<std::int32_t>& flags,
                                        std::int32_t& deleted) {
  const SimplifierVertex vertex = m_vertices[static_cast<std::size_t>(v)];
  for (std::int32_t k = 0; k < vertex.tcount; ++k) {
    const TriangleRef ref = m_refs[static_cast<std::size_t>(vertex.tstart + k)];
    SimplifierTriangle& t = m_triangles[static_cast<std::size_t>(ref.triangle)];
    // A triangle holding both ends is in both runs. The first call deletes it and the second skips
    // it here, so `deleted` counts it once.
    if (t.deleted) continue;
    if (flags[static_cast<std::size_t>(k)]) {
      t.deleted = 1;
      ++deleted;
      continue;
    }
    t.v[ref.corner] = i0;
    // Takes the triangle out of the rest of this pass, so one area is not collapsed over and over
    // while others wait.
    t.dirty = 1;
    glm::vec3 p;
    t.err[0] = CollapseError(t.v[0], t.v[1], p);
    t.err[1] = CollapseError(t.v[1], t.v[2], p);
    t.err[2] = CollapseError(t.v[2], t.v[0], p);
    t.err[3] = std::min(t.err[0], std::min(t.err[1], t.err[2]));
    m_refs.push_back(ref);
  }
}

// Must run before a pass that relies on the runs, because it renumbers triangles when it drops
// deleted ones. Pass 0 does the one-time setup; later passes keep the quadrics, which by then hold
// the sums gathered by collapses.
void QuadricSimplifier::RebuildReferences(std::int32_t pass) {
  if (pass > 0) {
    std::size_t kept = 0;
    for (const SimplifierTriangle& t : m_triangles) {
      // `kept` does not run ahead of the triangle being read, so compacting in place loses
      // nothing.
      if (!t.deleted) m_triangles[kept++] = t;
    }
    m_triangles.resize(kept);
  }
  if (pass == 0) {
    for (SimplifierVertex& v : m_vertices) v.q = Quadric();
    for (SimplifierTriangle& t : m_triangles) {
      const glm::vec3 p0 = m_vertices[static_cast<std::size_t>(t.v[0])].p;
      glm::vec3 n = glm::cross(m_vertices[static_cast<std::size_t>(t.v[1])].p - p0,
                               m_vertices[static_cast<std::size_t>(t.v[2])].p - p0);
      // A triangle without area has no plane: it adds nothing to the
      // quadrics and keeps a zero normal.
      if (!Normalise(n)) {
        t.n = glm::vec3(0.0f);
        continue;
      }
      t.n = n;
      // d is chosen so that p0 lies on the plane. Each corner receives the plane, so a vertex's
      // quadric sums the planes of the triangles around it.
      const Quadric plane = Quadric::FromPlane(n.x, n.y, n.z, -glm::dot(n, p0));
      for (int j = 0; j < 3; ++j) m_vertices[static_cast<std::size_t>(t.v[j])].q += plane;
    }
    // A separate loop, because an edge error needs the finished quadrics of both ends.
    for (SimplifierTriangle& t : m_triangles) {
      glm::vec3 p;
      for (int j = 0; j < 3; ++j) t.err[j] = CollapseError(t.v[j], t.v[(j + 1) % 3], p);
      t.err[3] = std::min(t.err[0], std::min(t.err[1], t.err[2]));
    }
  }
  for (SimplifierVertex& v : m_vertices) {
    v.tstart = 0;
    v.tcount = 0;
  }
  for (const SimplifierTriangle& t : m_triangles) {
    for (int j = 0; j < 3; ++j) ++m_vertices[static_cast<std::size_t>(t.v[j])].tcount;
  }
  // Turns counts into run starts: counts 2, 1, 3 give starts 0, 2, 3. tcount goes back to 0 to
  // serve as the fill position below and ends at its full count again.
  std::int32_t start = 0;
  for (SimplifierVertex& v : m_vertices) {
    v.tstart = start;
    start += v.tcount;
    v.tcount = 0;
  }
  m_refs.assign(3 * m_triangles.size(), TriangleRef());
  for (std::size_t i = 0; i < m_triangles.size(); ++i) {
    for (int j = 0; j < 3; ++j) {
      SimplifierVertex& v = m_vertices[static_cast<std::size_t>(m_triangles[i].v[j])];
      m_refs[static_cast<std::size_t>(v.tstart + v.tcount)] = {static_cast<std::int32_t>(i), j};
      ++v.tcount;
    }
  }
  if (pass == 0) {
    for (SimplifierVertex& v : m_vertices) v.border = 0;
    std::vector<std::int32_t> ids;
    std::vector<std::int32_t> counts;
    // For each vertex, counts how often its triangles name every vertex. An edge shared by two
    // triangles gives the far end a count of 2; a count of 1 means that a single triangle uses the
    // edge, so the far end lies on an open border.
    for (const SimplifierVertex& v : m_vertices) {
      ids.clear();
      counts.clear();
      for (std::int32_t k = 0; k < v.tcount; ++k) {
        const TriangleRef& ref = m_refs[static_cast<std::size_t>(v.tstart + k)];
        const SimplifierTriangle& t = m_triangles[static_cast<std::size_t>(ref.triangle)];
        for (int j = 0; j < 3; ++j) {
          const auto found = std::find(ids.begin(), ids.end(), t.v[j]);
          if (found == ids.end()) {
            ids.push_back(t.v[j]);
            counts.push_back(1);
          } else {
            ++counts[static_cast<std::size_t>(found - ids.begin())];
          }
        }
      }
      for (std::size_t j = 0; j < ids.size(); ++j) {
        if (counts[j] == 1) m_vertices[static_cast<std::size_t>(ids[j])].border = 1;
      }
    }
  }
}

// With aggressiveness 7, pass 0 allows 1e-9 x 3^7, about 2.2e-6, and pass 5 allows 1e-9 x 8^7,
// about 2.1e-3. Cheap collapses thus come first without sorting the edges.
double QuadricSimplifier::Threshold(std::int32_t pass, double aggressiveness) {
  return 1e-9 * std::pow(static_cast<double>(pass + 3), aggressiveness);
}

void QuadricSimplifier::Simplify(std::int32_t target, double aggressiveness, bool verbose) {
  for (SimplifierTriangle& t : m_triangles) t.deleted = 0;
  std::int32_t deleted = 0;
  const std::int32_t t0 = static_cast<std::int32_t>(m_triangles.size());
  std::vector<std::int32_t> flags0;
  std::vector<std::int32_t> flags1;
  for (std::int32_t pass = 0; pass < 100; ++pass) {
    // `deleted` runs on across rebuilds while t0 stays fixed, so the difference is the number of
    // live triangles even when m_triangles still holds deleted ones.
    if (t0 - deleted <= target) break;
    if (pass % 5 == 0) RebuildReferences(pass);
    for (SimplifierTriangle& t : m_triangles) t.dirty = 0;
    const double threshold = Threshold(pass, aggressiveness);
    if (verbose && pass % 5 == 0) {
      std::printf("iteration %d - triangles %d threshold %g\n", pass, t0 - deleted, threshold);
      std::fflush(stdout);
    }
    for (std::size_t i = 0; i < m_triangles.size(); ++i) {
      SimplifierTriangle& t = m_triangles[i];
      if (t.err[3] > threshold || t.deleted || t.dirty) continue;
      for (int j = 0; j < 3; ++j) {
        if (!(t.err[j] < threshold)) continue;
        const std::int32_t i0 = t.v[j];
        const std::int32_t i1 = t.v[(j + 1) % 3];
        // Merging a border vertex with an inner one could pull the open edge inwards.
        if (m_vertices[static_cast<std::size_t>(i0)].border != m_vertices[static_cast<std::size_t>(i1)].border) {
          continue;
        }
        glm::vec3 p;
        const double error = CollapseError(i0, i1, p);
        // A NaN error or a point at infinity never collapses: it would write
        // a position that every later comparison lets through.
        if (std::isnan(error) || !Finite(p)) continue;
        flags0.assign(static_cast<std::size_t>(m_vertices[static_cast<std::size_t>(i0)].tcount), 0);
        flags1.assign(static_cast<std::size_t>(m_vertices[static_cast<std::size_t>(i1)].tcount), 0);
        // Both ends are tested before anything is written, so a rejected collapse leaves the mesh
        // as it was.
        if (Flips(p, i1, i0, flags0) || Flips(p, i0, i1, flags1)) continue;
        // i0 survives with the merged position and quadric. i1 is left with no live triangle, and
        // Compact later drops it.
        SimplifierVertex& v0 = m_vertices[static_cast<std::size_t>(i0)];
        v0.p = p;
        v0.q += m_vertices[static_cast<std::size_t>(i1)].q;
        const std::int32_t start = static_cast<std::int32_t>(m_refs.size());
        UpdateTriangles(i0, i0, flags0, deleted);
        UpdateTriangles(i0, i1, flags1, deleted);
        SimplifierVertex& v0After = m_vertices[static_cast<std::size_t>(i0)];
        const std::int32_t added = static_cast<std::int32_t>(m_refs.size()) - start;
        // The survivors' references now sit at the end of m_refs. If they fit, they move into i0's
        // old run: two ends with 3 triangles each, 2 of them shared, leave 2 references for a run
        // of 3. With 6 each and 2 shared there are 8, too many for 6, so the run moves to the new
        // place.
        if (added <= v0After.tcount) {
          std::copy(m_refs.begin() + start, m_refs.end(), m_refs.begin() + v0After.tstart);
        } else {
          v0After.tstart = start;
        }
        v0After.tcount = added;
        break;
      }
      // Stops within a sweep. One collapse can delete several triangles, so the final count may
      // lie below the target.
      if (t0 - deleted <= target) break;
    }
  }
  Compact();
}

// Reuses tcount as a "used" mark and tstart as the new number, so the reference runs are invalid
// afterwards. Only positions move to the new slots; quadrics and border flags do not follow them.
void QuadricSimplifier::Compact() {
  for (SimplifierVertex& v : m_vertices) v.tcount = 0;
  std::size_t kept = 0;
  for (const SimplifierTriangle& t : m_triangles) {
    if (t.deleted) continue;
    m_triangles[kept++] = t;
    for (int j = 0; j < 3; ++j) m_vertices[static_cast<std::size_t>(t.v[j])].tcount = 1;
  }
  m_triangles.resize(kept);
  std::int32_t used = 0;
  for (std::size_t i = 0; i < m_vertices.size(); ++i) {
    if (!m_vertices[i].tcount) continue;
    m_vertices[i].tstart = used;
    // With vertices 0, 2 and 3 of four in use, the new numbers are 0, 1 and 2. `used` is at most
    // i, so no position is overwritten before it is read.
    m_vertices[static_cast<std::size_t>(used)].p = m_vertices[i].p;
    ++used;
  }
  for (SimplifierTriangle& t : m_triangles) {
    for (int j = 0; j < 3; ++j) t.v[j] = m_vertices[static_cast<std::size_t>(t.v[j])].tstart;
  }
  // Cut only after the triangles are renumbered, since that step looks up the new numbers under
  // the old ones.
  m_vertices.resize(static_cast<std::size_t>(used));
}

void QuadricSimplifier::CopyToMeshData(MeshData& mesh) const {
  mesh.vertexCount = m_vertices.size();
  mesh.vertices.resize(m_vertices.size());
  for (std::size_t i = 0; i < m_vertices.size(); ++i) {
    mesh.vertices[i].x = m_vertices[i].p.x;
    mesh.vertices[i].y = m_vertices[i].p.y;
    mesh.vertices[i].z = m_vertices[i].p.z;
  }
  mesh.triangleCount = m_triangles.size();
  mesh.indices = std::make_unique<std::uint64_t[]>(3 * m_triangles.size());
  for (std::size_t t = 0; t < m_triangles.size(); ++t) {
    for (int j = 0; j < 3; ++j) {
      mesh.indices[3 * t + static_cast<std::size_t>(j)] = static_cast<std::uint64_t>(m_triangles[t].v[j]);
    }
  }
  // Component labels belong to the old triangle numbering and would be wrong for the new index
  // array.
  mesh.triangleComponents.reset();
}

std::shared_ptr<MeshData> MergeAndSimplifyRasterResults(const RasterResults& results, std::uint16_t label,
                                                        bool components) {
  std::shared_ptr<MeshData> mesh = MergeRasterResults(results, false, label);
  QuadricSimplifier simplifier;
  // On refusal the merged mesh goes back unsimplified and without component labels.
  if (!simplifier.Load(*mesh)) return mesh;
  // Load has already limited the triangle count to what the cast can hold. A mesh of 1000
  // triangles gets a target of 333.
  simplifier.Simplify(static_cast<std::int32_t>(mesh->triangleCount) / 3, 7.0, false);
  simplifier.CopyToMeshData(*mesh);
  if (components) LabelMeshComponents(*mesh);
  return mesh;
}
