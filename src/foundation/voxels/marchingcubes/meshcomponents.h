#pragma once
// Connected components of a created mesh: a union-find over the vertices,
// joined triangle by triangle, and the split into one mesh per component
// large enough to keep.
#include <cstdint>
#include <memory>
#include <vector>

#include "misc/vfexport.h"

struct MeshData;

// A component is kept with more than this many vertices and more than this
// many triangles.
constexpr std::uint64_t k_componentMinimum = 99;

class VOXMIRA_API ComponentLabeller {
 public:
  explicit ComponentLabeller(std::uint64_t vertexCount);

  // The root of the second vertex goes under the root of the first (no
  // balancing), so the roots follow the triangles' order.
  void Join(std::uint64_t u, std::uint64_t v);
  void JoinTriangle(std::uint64_t a, std::uint64_t b, std::uint64_t c);
  // Path halving: every visited vertex's parent becomes its grandparent.
  std::uint64_t Find(std::uint64_t x);
  // Writes the kept components, in the order their roots first appear when
  // the vertices are walked in number order, and every triangle's root. The
  // mesh's triangles must name vertices below the labeller's count.
  void Label(MeshData& mesh);

 private:
  std::vector<std::uint64_t> m_parent;
  std::vector<std::uint64_t> m_size;
};

// Joins and labels the mesh's own triangles; a mesh whose triangles name
// vertices it does not hold is refused with one line (false).
VOXMIRA_API bool LabelMeshComponents(MeshData& mesh);

// One new mesh per kept component of a labelled mesh, in the order of its
// roots: vertices numbered by their first use in the component's triangles,
// whole vec4 copied, bounds grown by the positions. An unlabelled or
// inconsistent mesh gives none, with one line.
VOXMIRA_API std::vector<std::shared_ptr<MeshData>> SplitMeshComponents(const MeshData& mesh);
