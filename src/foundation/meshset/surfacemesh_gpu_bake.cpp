// A baked surface taking its new vertices: the GPU side of keeping a
// surface's alignment (foundation/meshset/surfacebake.h).
#include <algorithm>

#include "foundation/meshset/surfacemeshbake.h"
#include "foundation/meshset/surfacemesh.h"

void SurfaceMesh::RebuildAfterBake(SurfaceBakeFile& done) {
  const bool keepCpu = m_vertices != nullptr;
  m_vertices.reset(new float[done.vertices.size()]);
  std::copy(done.vertices.begin(), done.vertices.end(), m_vertices.get());
  done.vertices.clear();
  SetBoundingBox(done.low, done.high);
  m_transform = glm::mat4(1.0f);
  RebuildCollider();
  UploadBuffers(!keepCpu);
}
