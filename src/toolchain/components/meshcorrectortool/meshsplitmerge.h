#pragma once
// Cutting one surface in two along a plane and joining two surfaces into
// one, on their CPU arrays, and the names of the results. They run on a
// mesh-manager worker over surfaces that no other thread touches
// meanwhile, and take no lock.
//
// A surface is checked before any of its indices is used: a refusal leaves
// the results untouched and says, in one line naming the surface, why.
#include <array>
#include <cstdint>
#include <string>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "misc/vfexport.h"

class SurfaceMesh;

// In a namespace of their own: the toolchain already has a component
// class named CutPlane (the cut plane tool's).
namespace MeshCorrector {

// A point and a normal in the own coordinates of the surface to be cut
// (before its mesh-set and own transforms).
struct CutPlane {
  glm::vec3 point{0.0f};
  glm::vec3 normal{0.0f, 1.0f, 0.0f};
};

// Empty when the surface's CPU arrays hold a whole indexed surface of at
// least `minimumStride` floats per vertex (finite positions, whole
// triangles, every index below the vertex count); else the reason, naming
// the surface.
VOXMIRA_API std::string CheckSurfaceArrays(const SurfaceMesh& mesh, std::int32_t minimumStride);

// Cuts `source` by the plane: vertices strictly on the normal's side go to
// `positive`, the others (those on the plane too) to `negative`; a crossing
// triangle becomes two on its near side and one on its far side, both with
// the source's winding, sharing one cut vertex per cut edge between
// neighbours. The parts keep the source's stride and transform; a part may
// come out without triangles. False, with `error` set, when the source or
// the plane cannot be cut (then the parts are left as they were).
VOXMIRA_API bool SplitMeshByPlane(const CutPlane& plane, const SurfaceMesh& source, SurfaceMesh& positive,
                                  SurfaceMesh& negative, std::string& error);

// Joins A and then B into `result` (four floats per vertex, the identity
// transform): B's indices follow A's, offset by A's vertex count; 16-bit
// indices only when both are 16-bit and the sum fits. Only the first four
// floats of each input vertex are read. An input with its own transform has
// it baked into its positions and normals through `centring` (the
// project's centring matrix Z, so that inverse(Z) * M * Z carries the
// vertex): the merged surface stays where the user saw its inputs. Builds
// the result's collider.
VOXMIRA_API bool MergeMeshes(SurfaceMesh& result, const SurfaceMesh& a, const SurfaceMesh& b,
                             const glm::mat4& centring, std::string& error);

// Empty when a merged surface of these counts fits the surface's 32-bit
// fields; else the reason.
VOXMIRA_API std::string CheckMergedCounts(std::int64_t vertexCount, std::int64_t indexCount);

// Turns a crossing triangle cyclically (keeping its winding) so that the
// vertex alone on its side comes last; true when that vertex is positive.
VOXMIRA_API bool RotateLoneVertexLast(const std::array<bool, 3>& positive, std::array<std::uint32_t, 3>& triangle);

// The stem and extension of the file-name part of `name` as
// Boost.Filesystem's version-3 `path::stem` and `path::extension` give them
// (a directory part is dropped; ".hidden" has an empty stem; a name ending
// in "/" has the file name "."). The result is stem + suffix + extension.
VOXMIRA_API std::string MeshPartName(const std::string& name, const std::string& suffix);
VOXMIRA_API std::string MeshNameStem(const std::string& name);
VOXMIRA_API std::string MeshNameExtension(const std::string& name);

}  // namespace MeshCorrector
