#pragma once
// A node of a model tree: a name, a local transform (entry 0; further
// entries are instance transforms written by instanced renderers), owned
// children and the render proxies it draws. The world matrix is cached and
// recomputed only after SetDirty. Frame thread only.
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>

#include "misc/vfexport.h"
#include "vfframework/vfscene/vfrenderproxy.h"

namespace VF {

class VOXMIRA_API SceneNode {
 public:
  // A node of the tree whose root is given.
  SceneNode(const std::string& name, SceneNode* root);
  // A root: the node's root is itself.
  SceneNode(const std::string& name, bool instanced);
  // Deletes every child. A node does not detach itself from its parent, so
  // only roots and detached nodes are deleted directly.
  ~SceneNode();
  SceneNode(const SceneNode&) = delete;
  SceneNode& operator=(const SceneNode&) = delete;

  // Takes ownership; detaches the child from its previous parent first (a
  // child of this node moves to the end).
  void AddChild(SceneNode* child);
  // Null at or past the end; a negative index throws std::out_of_range.
  SceneNode* GetChild(int index);
  int GetChildCount() const { return static_cast<int>(m_children.size()); }
  // Depth-first, pre-order, starting with this node; null when none matches.
  SceneNode* FindChild(const std::string& name);

  const glm::mat4& GetWorldMatrix();
  // Marks this node and every descendant dirty.
  void SetDirty();
  // True is passed down to every descendant; false only to this node.
  void SetInstanced(bool instanced);
  bool IsInstanced() const { return m_instanced; }
  bool IsDirty() const { return m_dirty; }

  void UploadMeshes(bool recursive);

  const std::string& GetName() const { return m_name; }
  void SetName(const std::string& name) { m_name = name; }
  SceneNode* GetParent() const { return m_parent; }
  SceneNode* GetRoot() const { return m_root; }

  // Entry 0 is the local transform. Call SetDirty after changing it.
  std::vector<glm::mat4>& GetLocalMatrices() { return m_localMatrices; }
  const std::vector<glm::mat4>& GetLocalMatrices() const { return m_localMatrices; }
  // Sets entry 0 and marks the subtree dirty.
  void SetLocalMatrix(const glm::mat4& local);
  const glm::mat4& GetLocalMatrix() const { return m_localMatrices.front(); }

  bool IsVisible() const { return m_visible; }
  void SetVisible(bool visible) { m_visible = visible; }

  std::vector<RenderProxy>& GetProxies() { return m_proxies; }
  const std::vector<RenderProxy>& GetProxies() const { return m_proxies; }
  void AddProxy(const RenderProxy& proxy) { m_proxies.push_back(proxy); }

 private:
  void SetRootOfSubtree(SceneNode* root);

  SceneNode* m_root;
  SceneNode* m_parent = nullptr;
  std::vector<SceneNode*> m_children;
  std::vector<glm::mat4> m_worldMatrix{glm::mat4(1.0f)};
  bool m_dirty = true;
  bool m_instanced = false;
  std::string m_name;
  std::vector<glm::mat4> m_localMatrices{glm::mat4(1.0f)};
  bool m_visible = true;
  std::vector<RenderProxy> m_proxies;
};

}  // namespace VF
