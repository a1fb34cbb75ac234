#pragma once
// A surface's bake on its way into the store: the temporary record file
// beside its own, the keys it needs and the baked vertices (written by
// SurfaceMesh::SaveTransformed, put in place by SurfaceAlignmentBake).
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "projectfileio/dbaccessor.h"
#include "vfframework/vffilesystem/vfpath.h"

struct SurfaceBakeFile {
  std::string surfaceName;
  VF::Path target;
  VF::Path temporary;
  ProjectIO::DBAccessor::Batch keys;
  std::vector<float> vertices;
  glm::vec3 low{0.0f};
  glm::vec3 high{0.0f};
  bool written = false;
  std::string problem;
};
