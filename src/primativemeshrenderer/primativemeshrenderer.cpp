/*
 * Draws the queued spheres as instances of one loaded sphere mesh. The queue is kept on the model
 * itself: the root node's local matrices are the transforms, and the colours sit at the same index
 * on the sphere node's proxy, so the two lists have to grow and shrink together. A null m_root
 * means there is no usable model, and the methods that change or draw the queue then return early;
 * when it is set, m_sphere is set too.
 */
#include "primativemeshrenderer/primativemeshrenderer.h"

#include <algorithm>
#include <cstddef>
#include <memory>

#include "misc/coretrace.h"
#include "misc/logging.h"
#include "roommanager/roomscenehost.h"
#include "roommanager/viewerhost.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfscene/vfmesh.h"
#include "vfframework/vfscene/vfscene.h"
#include "vfframework/vfscene/vfscenenode.h"
#include "vfframework/vfscene/vfscenereader.h"

namespace {

// Lives as long as the program, so GetInstanceColors can return a reference even without a model.
const std::vector<glm::vec4> k_noColors;

}  // namespace

PrimativeMeshRenderer::PrimativeMeshRenderer(Core* core) : m_core(core) {
  ShellTrace::Add("PrimativeMeshRenderer");
  VF::SceneReader reader;
  reader.SetMaterialFactory(core != nullptr ? RoomSceneHost::Of(core)->Materials() : nullptr);
  m_root = reader.Load(k_sphereModel, true);
  if (m_root == nullptr) {
    Print(2, "The sphere model %s could not be loaded: sphere markers are not drawn", k_sphereModel);
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return;
  }
  m_root->UploadMeshes(true);
  m_root->SetVisible(true);
  m_sphere = m_root->FindChild("Sphere");
  if (m_sphere == nullptr || m_sphere->GetProxies().empty() || !m_sphere->GetProxies().front().GetMesh()) {
    Print(2, "The sphere model %s has no mesh named \"Sphere\": sphere markers are not drawn", k_sphereModel);
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    // The sphere node belongs to the root's tree, so its pointer must not survive the deletion;
    // with both null the later calls find no model.
    m_sphere = nullptr;
    delete m_root;
    m_root = nullptr;
    return;
  }
  // A node with a second local matrix is drawn by the scene with the
  // instance data already on its mesh, which is how the spheres get there.
  m_sphere->GetLocalMatrices().push_back(m_sphere->GetLocalMatrices().front());
  m_sphere->SetDirty();
  // Instances are counted by the root's matrices, so one left there by the load would show up as a
  // sphere nobody added.
  Clear();
}

PrimativeMeshRenderer::~PrimativeMeshRenderer() {
  ShellTrace::Add("~PrimativeMeshRenderer");
  delete m_root;
}

void PrimativeMeshRenderer::AddInstance(const glm::mat4& transform, const glm::vec4& colour) {
  if (m_root == nullptr) return;
  m_root->SetDirty();
  m_root->GetLocalMatrices().push_back(transform);
  m_sphere->GetProxies().front().AddColor(colour);
}

void PrimativeMeshRenderer::Clear() {
  if (m_root == nullptr) return;
  m_root->GetLocalMatrices().clear();
  m_sphere->GetProxies().front().ClearColors();
}

void PrimativeMeshRenderer::KeepFirst(int count) {
  if (m_root == nullptr || count < 0) return;
  std::vector<glm::mat4>& transforms = m_root->GetLocalMatrices();
  const auto kept = static_cast<std::size_t>(count);
  if (kept >= transforms.size()) return;
  transforms.resize(kept);
  // The colours are stored linear: kept as they are, not converted again.
  VF::RenderProxy& proxy = m_sphere->GetProxies().front();
  const std::vector<glm::vec4>& stored = proxy.GetColors();
  // Copied out first, because stored refers to the proxy's own list, which ClearColors empties. Of
  // five spheres, KeepFirst(3) puts back the first three colours.
  const std::vector<glm::vec4> colours(stored.begin(),
                                       stored.begin() + static_cast<std::ptrdiff_t>(std::min(kept, stored.size())));
  proxy.ClearColors();
  for (const glm::vec4& colour : colours) proxy.AddShaderColor(colour);
  m_root->SetDirty();
}

int PrimativeMeshRenderer::GetInstanceCount() const {
  return m_root == nullptr ? 0 : static_cast<int>(m_root->GetLocalMatrices().size());
}

const std::vector<glm::vec4>& PrimativeMeshRenderer::GetInstanceColors() const {
  return m_sphere == nullptr ? k_noColors : m_sphere->GetProxies().front().GetColors();
}

void PrimativeMeshRenderer::Draw(VF::Scene& scene) {
  if (m_root == nullptr || !m_root->IsVisible() || m_root->GetLocalMatrices().empty()) return;
  if (m_core == nullptr || ViewerHost::Of(m_core)->Camera() == nullptr) return;
  const std::vector<glm::mat4>& transforms = m_root->GetLocalMatrices();
  const int count = static_cast<int>(transforms.size());
  // The proxy is a copy, but the mesh it points to is shared, so the uploads below reach the mesh
  // the scene draws.
  VF::RenderProxy proxy = m_sphere->GetProxies().front();
  const std::shared_ptr<VF::Mesh>& mesh = proxy.GetMesh();
  mesh->SetInstanceCount(count);
  // A bare pointer carries no length, so there must be a colour for each of the count instances;
  // AddInstance keeps this by adding both.
  mesh->SetColors(proxy.GetColors().data());
  mesh->UploadColors();

  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  // A sphere with alpha 0.25 adds a quarter of its colour to three quarters of what is already
  // there.
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

  const glm::mat4& sphereLocal = m_sphere->GetLocalMatrix();
  m_instanceMatrices.resize(transforms.size());
  // The sphere node's own matrix applies first, then the instance's transform. The vector is a
  // member, so its storage can be reused by the next draw.
  for (std::size_t i = 0; i < transforms.size(); ++i) m_instanceMatrices[i] = transforms[i] * sphereLocal;
  mesh->SetModelMatrices(m_instanceMatrices.data());
  mesh->UploadModelMatrices();

  // Only the sphere's node goes into the scene: with its two local matrices
  // the scene leaves the instance data on the mesh as uploaded here.
  scene.Add(m_sphere);
  scene.Draw(*ViewerHost::Of(m_core)->Camera());
  glDisable(GL_BLEND);
}
