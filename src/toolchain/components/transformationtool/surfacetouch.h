#pragma once
// Whether a pointer tip touches one surface of a set: within 0.05 of its
// triangles or inside it (odd crossings of a ray along +x), both in the
// surface's own coordinates.
#include <memory>

#include <glm/vec3.hpp>

#include "misc/vfexport.h"

class MeshSet;
class SurfaceMesh;

namespace SurfaceTouch {

inline constexpr float k_radius = 0.05f;

// False for a surface without a collider or a world matrix without an
// inverse.
VOXMIRA_API bool Touches(const MeshSet& meshes, const std::shared_ptr<SurfaceMesh>& surface, const glm::vec3& roomTip);

}  // namespace SurfaceTouch
