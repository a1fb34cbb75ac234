/*
 * Keeps a tree in which parents own their children, and works out world matrices on demand.
 * Changes travel down: a new local matrix, parent or root is passed on to the whole subtree by
 * recursion. World matrices are asked for upwards: GetWorldMatrix takes the parent's result first
 * and caches the product until SetDirty marks it stale.
 */
#include "vfframework/vfscene/vfscenenode.h"

#include <algorithm>

#include "vfframework/vfassert.h"

namespace VF {

// Stores the root without attaching the node: the parent stays null until AddChild links the two.
SceneNode::SceneNode(const std::string& name, SceneNode* root) : m_root(root), m_name(name) {}

SceneNode::SceneNode(const std::string& name, bool instanced) : m_root(this), m_instanced(instanced), m_name(name) {}

SceneNode::~SceneNode() {
  for (SceneNode* child : m_children) delete child;
}

void SceneNode::AddChild(SceneNode* child) {
  // A node added below itself or below one of its descendants would own its
  // own ancestors: the tree would become a cycle that no walk or destructor
  // can finish.
  bool makesCycle = child == nullptr;
  for (const SceneNode* node = this; node != nullptr && !makesCycle; node = node->m_parent) {
    makesCycle = node == child;
  }
  VXASSERT(!makesCycle, "Scene node '%s' can not take '%s' as a child: it is null or one of its ancestors.",
           m_name.c_str(), child != nullptr ? child->m_name.c_str() : "(null)");
  if (makesCycle) return;

  // The old parent must let go of the child before the new one takes it, or both destructors would
  // delete it.
  if (SceneNode* previous = child->m_parent) {
    auto found = std::find(previous->m_children.begin(), previous->m_children.end(), child);
    if (found != previous->m_children.end()) previous->m_children.erase(found);
  }
  child->SetRootOfSubtree(child);
  m_children.push_back(child);
  child->m_parent = this;
  child->SetRootOfSubtree(m_root);
  // The cached world matrices were made under the previous parent.
  child->SetDirty();
}

SceneNode* SceneNode::GetChild(int index) {
  if (index >= GetChildCount()) return nullptr;
  return m_children.at(static_cast<std::size_t>(index));
}

SceneNode* SceneNode::FindChild(const std::string& name) {
  if (m_name == name) return this;
  for (SceneNode* child : m_children) {
    if (SceneNode* found = child->FindChild(name)) return found;
  }
  return nullptr;
}

const glm::mat4& SceneNode::GetWorldMatrix() {
  if (!m_dirty) return m_worldMatrix[0];
  // A root answers with its local matrix and stays dirty, since the flag is cleared only after a
  // product with a parent.
  if (m_root == this) return m_localMatrices[0];
  VXASSERT(m_parent != nullptr, "Scene node '%s' is not a root and has no parent.", m_name.c_str());
  if (m_parent == nullptr) return m_localMatrices[0];
  // The recursion climbs to the nearest clean ancestor or the root. A local shift of 2 under a
  // parent shifted by 5 along the same axis is cached as 7.
  m_worldMatrix[0] = m_parent->GetWorldMatrix() * m_localMatrices[0];
  m_dirty = false;
  return m_worldMatrix[0];
}

void SceneNode::SetDirty() {
  m_dirty = true;
  for (SceneNode* child : m_children) child->SetDirty();
}

void SceneNode::SetInstanced(bool instanced) {
  m_instanced = instanced;
  if (!instanced) return;
  for (SceneNode* child : m_children) child->SetInstanced(true);
}

void SceneNode::UploadMeshes(bool recursive) {
  for (RenderProxy& proxy : m_proxies) proxy.UploadMesh(m_instanced);
  if (!recursive) return;
  for (SceneNode* child : m_children) child->UploadMeshes(true);
}

void SceneNode::SetLocalMatrix(const glm::mat4& local) {
  m_localMatrices[0] = local;
  SetDirty();
}

void SceneNode::SetRootOfSubtree(SceneNode* root) {
  m_root = root;
  for (SceneNode* child : m_children) child->SetRootOfSubtree(root);
}

}  // namespace VF
