// The mesh manager's commit of an erase: the surface on screen normally has
// only its GPU copy, so it may be read back before its painted vertices are
// dropped and it is stored again.
#include <memory>
#include <mutex>

#include <glm/mat4x4.hpp>

#include "foundation/meshes/meshmanager.h"
#include "foundation/meshset/surfacemesh.h"

bool MeshManager::StoreEditedMesh(const std::shared_ptr<SurfaceMesh>& mesh) {
  if (!mesh || m_isSigned) return false;
  if (mesh->GetVertices() == nullptr) mesh->ReadBackFromGpu(false);
  mesh->RemovePaintedVertices();
  glm::vec3 colour(0.0f);
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    colour = m_storedColours.try_emplace(mesh->GetName(), glm::vec3(0.0f)).first->second;
  }
  return mesh->Store(m_database, m_meshesFolder, colour, glm::mat4(1.0f));
}
