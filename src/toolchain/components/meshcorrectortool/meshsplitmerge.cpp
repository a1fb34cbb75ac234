/*
 * Classifies, cuts and copies the vertex and index arrays of surfaces to build split parts or a
 * merged surface. Both operations first pass their inputs through CheckSurfaceArrays, and the
 * loops after it index without further tests. A split numbers every source vertex within its side,
 * copies the vertices in that same order, then appends cut vertices while it walks the triangles.
 * A merge lays the second surface behind the first and moves vertices whose surface has its own
 * transform. The name helpers work on text alone and share nothing with the geometry.
 */
#include "toolchain/components/meshcorrectortool/meshsplitmerge.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>
#include <glm/vec4.hpp>

#include "foundation/meshset/surfacemesh.h"

namespace MeshCorrector {

namespace {

constexpr std::int64_t k_lastShortIndexVertexCount = SurfaceMesh::k_lastShortIndexVertexCount;
// Start values for growing a box: the minimum lies above the maximum, so the first ordinary vertex
// replaces both. A split part that receives no source vertex keeps this inverted pair as its box.
constexpr glm::vec3 k_emptyBoundsMin{1e12f};
constexpr glm::vec3 k_emptyBoundsMax{-1e24f};

bool IsFinite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

std::string Named(const SurfaceMesh& mesh, const std::string& reason) {
  return "Surface \"" + mesh.GetName() + "\": " + reason;
}

// The colour word (word 4 of an odd stride of at least 5) holds three colour
// bytes and a layer byte: a cut vertex mixes the colours byte by byte and
// keeps the layer of its edge's first vertex, where mixing the word as a
// float would mix the bit patterns.
bool HasColourWord(std::int32_t stride) { return stride >= 5 && stride % 2 == 1; }

// Works on the bytes through memcpy, which reads a float's storage without breaking the aliasing
// rules. Each of the first three bytes is mixed and rounded: from 10 to 20 at t = 0.25 gives 12.5,
// stored as 13.
float MixColourWord(float from, float to, double t) {
  std::uint8_t a[4];
  std::uint8_t c[4];
  std::memcpy(a, &from, 4);
  std::memcpy(c, &to, 4);
  std::uint8_t mixed[4];
  for (int k = 0; k < 3; ++k) {
    const double value = a[k] + t * (static_cast<double>(c[k]) - a[k]);
    mixed[k] = static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
  }
  mixed[3] = a[3];
  float word;
  std::memcpy(&word, mixed, 4);
  return word;
}

// What one split builds; local to the operation.
struct SplitWork {
  // Borrowed from the source surface, whose vertex array must stay in place until the split has
  // finished.
  const float* source = nullptr;
  std::size_t stride = 4;
  glm::dvec3 point{0.0};
  glm::dvec3 normal{0.0};
  // Per source vertex: its side and its index in that side's part.
  std::vector<std::uint8_t> positive;
  // Valid only together with the side in `positive`: index 4 may exist in both parts and mean a
  // different vertex in each.
  std::vector<std::uint32_t> partIndex;
  // Whole source vertices come first and cut vertices are appended behind them, so the numbers in
  // partIndex stay right while the arrays grow.
  std::vector<float> vertices[2];  // [0] negative, [1] positive
  std::vector<std::uint32_t> indices[2];
  // Cut edge (smaller, larger source index) -> the cut vertex's index in the
  // negative and the positive part.
  std::unordered_map<std::uint64_t, std::pair<std::uint32_t, std::uint32_t>> cuts;

  glm::dvec3 Position(std::uint32_t v) const {
    const float* p = source + v * stride;
    return {p[0], p[1], p[2]};
  }

  // Also the index that the next appended vertex will get, which is how CutVertex numbers a new
  // one.
  std::uint32_t VertexCount(int side) const { return static_cast<std::uint32_t>(vertices[side].size() / stride); }

  // The cut vertex of edge (a, c), a on the near side: made once, by the
  // first triangle that meets the edge, and reused by its neighbour.
  const std::pair<std::uint32_t, std::uint32_t>& CutVertex(std::uint32_t a, std::uint32_t c) {
    // Ordering the two ends makes the key independent of direction: edges (7, 3) and (3, 7) both
    // become 3 in the high half and 7 in the low half, so two triangles that run along the edge in
    // opposite directions find the same entry.
    const std::uint64_t key = (static_cast<std::uint64_t>(std::min(a, c)) << 32) | std::max(a, c);
    auto found = cuts.find(key);
    if (found == cuts.end()) {
      const glm::dvec3 pa = Position(a);
      const glm::dvec3 pc = Position(c);
      // The share of the way from a to c at which the plane is met. With signed distances of -1 at
      // a and 3 at c, it is 1 / 4. The length of the normal cancels out, so it need not be a unit
      // vector. The ends must lie on different sides; an edge parallel to the plane would divide
      // by zero.
      const double t = glm::dot(point - pa, normal) / glm::dot(pc - pa, normal);
      const float* va = source + a * stride;
      const float* vc = source + c * stride;
      // Both indices are taken before either array grows; read after the resize below, the first
      // would be one too high.
      std::pair<std::uint32_t, std::uint32_t> made{VertexCount(0), VertexCount(1)};
      std::vector<float>& first = vertices[0];
      const std::size_t base = first.size();
      first.resize(base + stride);
      // Fetched after the resize, which may have moved the array's storage.
      float* cut = first.data() + base;
      const glm::dvec3 position = pa + t * (pc - pa);
      cut[0] = static_cast<float>(position.x);
      cut[1] = static_cast<float>(position.y);
      cut[2] = static_cast<float>(position.z);
      // Word 3 is a normal packed into bytes, as BakeNormalWord unpacks it, so it is copied from
      // a; mixing it as a float would mix bit patterns.
      cut[3] = va[3];
      // The remaining words are mixed as plain floats. For a stride with a colour word, the result
      // in word 4 is then replaced by the bytewise mix.
      for (std::size_t k = 4; k < stride; ++k) {
        cut[k] = static_cast<float>(va[k] + t * (static_cast<double>(vc[k]) - va[k]));
      }
      if (HasColourWord(static_cast<std::int32_t>(stride))) cut[4] = MixColourWord(va[4], vc[4], t);
      // Both parts get an identical copy, so their borders meet exactly along the cut. The range
      // is read from the negative part's array and inserted into the other, so the growing array
      // does not invalidate its own input.
      vertices[1].insert(vertices[1].end(), first.begin() + static_cast<std::ptrdiff_t>(base), first.end());
      found = cuts.emplace(key, made).first;
    }
    return found->second;
  }

  std::uint32_t CutIndex(std::uint32_t a, std::uint32_t c, int side) {
    const auto& made = CutVertex(a, c);
    return side == 1 ? made.second : made.first;
  }
};

// The cut of one crossing triangle read at the source's index width.
template <typename Index>
void SplitTriangle(const Index* source, SplitWork& work) {
  // Widened to 32 bits whatever the source's index width, since the cut keys and part indices are
  // 32-bit.
  std::array<std::uint32_t, 3> triangle{source[0], source[1], source[2]};
  const std::array<bool, 3> flags{work.positive[triangle[0]] != 0, work.positive[triangle[1]] != 0,
                                  work.positive[triangle[2]] != 0};
  // The lone vertex's side is the far one and the other two vertices make the near one. After the
  // turn a and b are near and c is far, which the index lists below rely on.
  const int far = RotateLoneVertexLast(flags, triangle) ? 1 : 0;
  const int near = 1 - far;
  const std::uint32_t a = triangle[0];
  const std::uint32_t b = triangle[1];
  const std::uint32_t c = triangle[2];
  // The near side is left with the quad a, b, bc, ac, which becomes the triangles (a, b, ac) and
  // (ac, b, bc); the far side gets (ac, bc, c). All three run the same way round as (a, b, c).
  // Each corner index must come from the part it is stored in: partIndex for a source vertex,
  // CutIndex with the matching side for a cut one.
  const std::uint32_t ac = work.CutIndex(a, c, near);
  std::vector<std::uint32_t>& nearIndices = work.indices[near];
  nearIndices.insert(nearIndices.end(), {work.partIndex[a], work.partIndex[b], ac});
  const std::uint32_t bc = work.CutIndex(b, c, near);
  nearIndices.insert(nearIndices.end(), {ac, work.partIndex[b], bc});
  work.indices[far].insert(work.indices[far].end(),
                           {work.CutIndex(a, c, far), work.CutIndex(b, c, far), work.partIndex[c]});
}

template <typename Index>
void SplitTriangles(const Index* indices, std::size_t indexCount, SplitWork& work) {
  for (std::size_t i = 0; i + 2 < indexCount; i += 3) {
    const Index* triangle = indices + i;
    // The flags are 0 or 1, so a sum of 3 is wholly positive, 0 wholly negative, and 1 or 2 means
    // the plane crosses the triangle.
    const int sides = work.positive[triangle[0]] + work.positive[triangle[1]] + work.positive[triangle[2]];
    if (sides == 3 || sides == 0) {
      const int side = sides == 3 ? 1 : 0;
      work.indices[side].insert(work.indices[side].end(), {work.partIndex[triangle[0]], work.partIndex[triangle[1]],
                                                           work.partIndex[triangle[2]]});
    } else {
      SplitTriangle<Index>(triangle, work);
    }
  }
}

// Picks the width by the part's own vertex count and not by the source's, so a surface with 32-bit
// indices can give a part with 16-bit ones. The narrowing loses nothing, because an index is below
// the vertex count.
void StoreIndices(SurfaceMesh& part, std::vector<std::uint32_t>&& indices, std::int64_t vertexCount) {
  if (vertexCount <= k_lastShortIndexVertexCount) {
    std::vector<std::uint16_t> narrow(indices.begin(), indices.end());
    // Swapping with an empty vector releases the wide array's memory at once; clear() would keep
    // its capacity.
    std::vector<std::uint32_t>().swap(indices);
    part.SetIndices16(std::move(narrow));
  } else {
    part.SetIndices32(std::move(indices));
  }
}

// The placement an input's own transform gives its vertices in the merged
// surface, and the matrix that carries its normals.
struct Bake {
  // When false, both matrices stay the identity and CopyMergeVertices takes the plain copy, which
  // leaves the words bit for bit as they were.
  bool needed = false;
  glm::mat4 positions{1.0f};
  glm::mat3 normals{1.0f};
};

// The comparison with the identity is exact, so even a tiny own transform is baked.
Bake BakeOf(const SurfaceMesh& mesh, const glm::mat4& centring) {
  Bake bake;
  if (mesh.GetTransform() == glm::mat4(1.0f)) return bake;
  bake.needed = true;
  // Read from right to left: into the centred frame, through the surface's own transform, and
  // back. With a centring that adds 10 to x and a transform that doubles it, x = 1 goes to 11, 22
  // and then 12.
  bake.positions = glm::inverse(centring) * mesh.GetTransform() * centring;
  // The inverse transpose keeps normals perpendicular to the surface under uneven scaling, where
  // the plain matrix would tilt them.
  bake.normals = glm::transpose(glm::inverse(glm::mat3(bake.positions)));
  return bake;
}

// Unpacks three signed bytes to about -1 to 1, turns the vector and packs it again at unit length.
// The fourth byte passes through untouched. A zero normal stays zero, because the length test
// skips the division.
float BakeNormalWord(float word, const glm::mat3& normals) {
  std::int8_t bytes[4];
  std::memcpy(bytes, &word, 4);
  glm::vec3 normal(bytes[0] / 127.0f, bytes[1] / 127.0f, bytes[2] / 127.0f);
  normal = normals * normal;
  const float length = glm::length(normal);
  if (length > 0.0f && std::isfinite(length)) normal /= length;
  for (int k = 0; k < 3; ++k) {
    bytes[k] = static_cast<std::int8_t>(std::clamp(std::lround(127.0f * normal[k]), -127L, 127L));
  }
  std::memcpy(&word, bytes, 4);
  return word;
}

// Copies the first four floats of each vertex of `mesh` to `out`, baked when
// the mesh has its own transform; widens `low`/`high` by what was copied.
void CopyMergeVertices(const SurfaceMesh& mesh, const Bake& bake, float* out, glm::vec3& low, glm::vec3& high) {
  const std::size_t count = static_cast<std::size_t>(mesh.GetVertexCount());
  const std::size_t stride = static_cast<std::size_t>(mesh.GetStride());
  const float* in = mesh.GetVertices();
  const auto [boundsLow, boundsHigh] = mesh.GetBoundingBox();
  if (!bake.needed) {
    for (std::size_t v = 0; v < count; ++v) std::copy_n(in + v * stride, 4, out + 4 * v);
    // The plain copy takes the stored box instead of scanning the vertices. Feeding both corners
    // to both the minimum and the maximum gives the right result even if the corners are swapped
    // along an axis.
    low = glm::min(glm::min(low, boundsLow), boundsHigh);
    high = glm::max(glm::max(high, boundsLow), boundsHigh);
    return;
  }
  for (std::size_t v = 0; v < count; ++v) {
    const float* vertex = in + v * stride;
    // The box is grown from the moved positions, since the stored one describes the surface before
    // its transform.
    const glm::vec3 p(bake.positions * glm::vec4(vertex[0], vertex[1], vertex[2], 1.0f));
    out[4 * v] = p.x;
    out[4 * v + 1] = p.y;
    out[4 * v + 2] = p.z;
    out[4 * v + 3] = BakeNormalWord(vertex[3], bake.normals);
    low = glm::min(low, p);
    high = glm::max(high, p);
  }
}

bool IsShort(const SurfaceMesh& mesh) { return mesh.GetIndices16() != nullptr; }

// Needs one of the index arrays to be present and i to be below the index count; callers reach it
// only for counts that CheckSurfaceArrays has accepted.
std::uint32_t IndexAt(const SurfaceMesh& mesh, std::size_t i) {
  return IsShort(mesh) ? mesh.GetIndices16()[i] : mesh.GetIndices32()[i];
}

}  // namespace

// Tests run from cheap to costly, and each one makes the next possible: the stride and the vertex
// array must be sound before positions are read, and the index array must exist before it is
// walked. The first failure is the one reported.
std::string CheckSurfaceArrays(const SurfaceMesh& mesh, std::int32_t minimumStride) {
  const std::int32_t stride = mesh.GetStride();
  if (stride < minimumStride) {
    return Named(mesh, "its vertices have " + std::to_string(stride) + " floats each, fewer than " +
                           std::to_string(minimumStride));
  }
  const std::int32_t vertexCount = mesh.GetVertexCount();
  if (vertexCount <= 0 || mesh.GetVertices() == nullptr) return Named(mesh, "it has no vertices");
  const std::int32_t indexCount = mesh.GetIndexCount();
  if (indexCount < 0 || indexCount % 3 != 0) {
    return Named(mesh, "its " + std::to_string(indexCount) + " indices are not whole triangles");
  }
  // A surface with zero indices passes without any index array.
  if (indexCount > 0 && mesh.GetIndices16() == nullptr && mesh.GetIndices32() == nullptr) {
    return Named(mesh, "its indices are not in memory");
  }
  const float* vertices = mesh.GetVertices();
  for (std::int64_t v = 0; v < vertexCount; ++v) {
    // v is 64-bit, so the product with the stride does not overflow where a 32-bit one could on a
    // large surface.
    const float* p = vertices + v * stride;
    if (!IsFinite(glm::vec3(p[0], p[1], p[2]))) {
      return Named(mesh, "vertex " + std::to_string(v) + " has a position that is not a number");
    }
  }
  for (std::int64_t i = 0; i < indexCount; ++i) {
    const std::uint32_t index = IndexAt(mesh, static_cast<std::size_t>(i));
    // The cast is sound because a count of zero or less was refused above.
    if (index >= static_cast<std::uint32_t>(vertexCount)) {
      return Named(mesh, "index " + std::to_string(i) + " is " + std::to_string(index) + ", past its " +
                             std::to_string(vertexCount) + " vertices");
    }
  }
  return {};
}

// Expects flags that are not all equal. Flags (true, false, false) on triangle (5, 6, 7) give (6,
// 7, 5) and true: 5 stands alone on the positive side, and the cyclic order is unchanged.
bool RotateLoneVertexLast(const std::array<bool, 3>& positive, std::array<std::uint32_t, 3>& triangle) {
  // Copies of the three indices, so that assigning to `triangle` below does not overwrite values
  // still to be read.
  const auto [i0, i1, i2] = triangle;
  // The lone vertex is the one whose flag differs from both others.
  if (positive[0] == positive[1]) {
    return positive[2];  // already last
  }
  if (positive[1] == positive[2]) {
    triangle = {i1, i2, i0};
    return positive[0];
  }
  triangle = {i2, i0, i1};
  return positive[1];
}

bool SplitMeshByPlane(const CutPlane& plane, const SurfaceMesh& source, SurfaceMesh& positive, SurfaceMesh& negative,
                      std::string& error) {
  error = CheckSurfaceArrays(source, 4);
  if (!error.empty()) return false;
  const double normalLength = glm::length(glm::dvec3(plane.normal));
  // Written as !(length > 0) so that a NaN length is refused as well. The normal may have any
  // other length, because later only the sign of a distance and a ratio of distances are used.
  if (!IsFinite(plane.point) || !IsFinite(plane.normal) || !(normalLength > 0.0) || !std::isfinite(normalLength)) {
    error = Named(source, "the cut plane has no direction or is not a number; nothing was cut");
    return false;
  }
  SplitWork work;
  work.source = source.GetVertices();
  work.stride = static_cast<std::size_t>(source.GetStride());
  work.point = plane.point;
  work.normal = plane.normal;
  const std::size_t vertexCount = static_cast<std::size_t>(source.GetVertexCount());
  work.positive.resize(vertexCount);
  work.partIndex.resize(vertexCount);
  glm::vec3 low[2] = {k_emptyBoundsMin, k_emptyBoundsMin};
  glm::vec3 high[2] = {k_emptyBoundsMax, k_emptyBoundsMax};
  std::uint32_t next[2] = {0, 0};
  for (std::size_t v = 0; v < vertexCount; ++v) {
    const glm::dvec3 p = work.Position(static_cast<std::uint32_t>(v));
    // The strict comparison puts a vertex on the plane on the negative side, so the ends of a
    // crossing edge are one strictly positive and one not.
    const int side = glm::dot(p - work.point, work.normal) > 0.0 ? 1 : 0;
    work.positive[v] = static_cast<std::uint8_t>(side);
    work.partIndex[v] = next[side]++;
    const glm::vec3 pf(p);
    low[side] = glm::min(low[side], pf);
    high[side] = glm::max(high[side], pf);
  }
  for (int side = 0; side < 2; ++side) {
    // Room for the uncut vertices alone; cut vertices may make the arrays grow again.
    work.vertices[side].reserve(static_cast<std::size_t>(next[side]) * work.stride);
  }
  // Must visit the vertices in the same order as the numbering loop above, because partIndex holds
  // positions in exactly this sequence.
  for (std::size_t v = 0; v < vertexCount; ++v) {
    const float* vertex = work.source + v * work.stride;
    auto& out = work.vertices[work.positive[v]];
    out.insert(out.end(), vertex, vertex + work.stride);
  }
  const std::size_t indexCount = static_cast<std::size_t>(source.GetIndexCount());
  if (source.GetIndices16() != nullptr) {
    SplitTriangles(source.GetIndices16(), indexCount, work);
  } else if (indexCount > 0) {
    SplitTriangles(source.GetIndices32(), indexCount, work);
  }
  // Ordered by side number, 0 negative and 1 positive, to match the arrays in `work`. The parts
  // are first written here, after the last refusal.
  SurfaceMesh* parts[2] = {&negative, &positive};
  for (int side = 0; side < 2; ++side) {
    SurfaceMesh& part = *parts[side];
    part.SetBoundingBox(low[side], high[side]);
    // Has to come before SetVertices: the vertex count is derived from the array that the next
    // line moves away.
    StoreIndices(part, std::move(work.indices[side]), work.VertexCount(side));
    part.SetVertices(std::move(work.vertices[side]), source.GetStride());
    part.SetTransform(source.GetTransform());
  }
  return true;
}

// Takes 64-bit sums so that an excess can be seen at all: two surfaces of 1.5 billion vertices
// make 3,000,000,000, above the limit of 2,147,483,647, where a 32-bit sum would have overflowed.
std::string CheckMergedCounts(std::int64_t vertexCount, std::int64_t indexCount) {
  constexpr std::int64_t limit = std::numeric_limits<std::int32_t>::max();
  if (vertexCount > limit) {
    return "the merged surface would have " + std::to_string(vertexCount) + " vertices, more than a surface holds (" +
           std::to_string(limit) + ")";
  }
  if (indexCount > limit) {
    return "the merged surface would have " + std::to_string(indexCount) + " indices, more than a surface holds (" +
           std::to_string(limit) + ")";
  }
  return {};
}

bool MergeMeshes(SurfaceMesh& result, const SurfaceMesh& a, const SurfaceMesh& b, const glm::mat4& centring,
                 std::string& error) {
  error = CheckSurfaceArrays(a, 4);
  if (error.empty()) error = CheckSurfaceArrays(b, 4);
  const std::int64_t vA = a.GetVertexCount();
  const std::int64_t vB = b.GetVertexCount();
  const std::int64_t nA = a.GetIndexCount();
  const std::int64_t nB = b.GetIndexCount();
  if (error.empty()) {
    const std::string counts = CheckMergedCounts(vA + vB, nA + nB);
    if (!counts.empty()) error = Named(a, counts + " with \"" + b.GetName() + "\"");
  }
  const Bake bakeA = BakeOf(a, centring);
  const Bake bakeB = BakeOf(b, centring);
  // Looks at the translation column of each baked placement, and does so before `result` is
  // allocated, so that a refusal leaves it as it was.
  if (error.empty() && ((bakeA.needed && !IsFinite(glm::vec3(bakeA.positions[3]))) ||
                        (bakeB.needed && !IsFinite(glm::vec3(bakeB.positions[3]))))) {
    error = Named(bakeA.needed ? a : b, "its placement cannot be carried into the merged surface");
  }
  if (!error.empty()) return false;

  const std::size_t offset = static_cast<std::size_t>(vA);
  // A surface without any index array does not count as short, so it sends the merge down the
  // 32-bit path, where its loop runs zero times.
  if (IsShort(a) && IsShort(b) && vA + vB <= k_lastShortIndexVertexCount) {
    result.AllocateIndices16(static_cast<std::int32_t>(nA + nB));
    std::uint16_t* out = result.GetIndices16ForWriting();
    std::copy_n(a.GetIndices16(), nA, out);
    const std::uint16_t* inB = b.GetIndices16();
    // With 100 vertices in a, index 5 of b becomes 105. The condition above guarantees that the
    // sum fits 16 bits.
    for (std::int64_t i = 0; i < nB; ++i) out[nA + i] = static_cast<std::uint16_t>(inB[i] + offset);
  } else {
    result.AllocateIndices32(static_cast<std::int32_t>(nA + nB));
    std::uint32_t* out = result.GetIndices32ForWriting();
    for (std::int64_t i = 0; i < nA; ++i) out[i] = IndexAt(a, static_cast<std::size_t>(i));
    for (std::int64_t i = 0; i < nB; ++i) {
      out[nA + i] = static_cast<std::uint32_t>(IndexAt(b, static_cast<std::size_t>(i)) + offset);
    }
  }
  result.AllocateVertices(static_cast<std::int32_t>(vA + vB));
  float* vertices = result.GetVerticesForWriting();
  glm::vec3 low = k_emptyBoundsMin;
  glm::vec3 high = k_emptyBoundsMax;
  CopyMergeVertices(a, bakeA, vertices, low, high);
  // Starts at float 4 * vA, the place that the index offset above assumes for b's first vertex.
  CopyMergeVertices(b, bakeB, vertices + 4 * offset, low, high);
  result.SetBoundingBox(low, high);
  // Own transforms are already in the positions; keeping one here would apply it twice.
  result.SetTransform(glm::mat4(1.0f));
  // Comes last, once the indices, vertices and box are in place.
  result.BuildCollider(false);
  return true;
}

namespace {

// Everything after the last slash: "a/b.obj" gives "b.obj", and a name without a slash is returned
// whole.
std::string FileNamePart(const std::string& name) {
  if (name.empty()) return {};
  if (name.back() == '/') {
    // Boost's version 3: a trailing separator names the directory itself,
    // "." (a name of separators only is the root, "/").
    return name.find_first_not_of('/') == std::string::npos ? "/" : ".";
  }
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

std::string MeshNameStem(const std::string& name) {
  const std::string file = FileNamePart(name);
  // Handled apart because the last-dot rule would tear them up: ".." would give the stem "." and
  // the extension ".".
  if (file == "." || file == "..") return file;
  const std::size_t dot = file.rfind('.');
  return dot == std::string::npos ? file : file.substr(0, dot);
}

std::string MeshNameExtension(const std::string& name) {
  const std::string file = FileNamePart(name);
  if (file == "." || file == "..") return {};
  const std::size_t dot = file.rfind('.');
  // The extension keeps its dot and starts at the last one: "scan.v2.obj" has the stem "scan.v2"
  // and the extension ".obj".
  return dot == std::string::npos ? std::string() : file.substr(dot);
}

// "dir/scan.v2.obj" with the suffix "_a" gives "scan.v2_a.obj"; a name without a dot simply gets
// the suffix at its end.
std::string MeshPartName(const std::string& name, const std::string& suffix) {
  return MeshNameStem(name) + suffix + MeshNameExtension(name);
}

}  // namespace MeshCorrector
