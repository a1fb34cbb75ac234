#pragma once
// Coloured spheres for the widgets and exercises that mark points: each adds
// one instance per sphere while it runs during the frame, and the frame's
// drawing draws them all in one instanced draw per eye. The instance list
// is emptied once per frame step by the application, drawn or not, so a
// hidden or iconified window does not pile up spheres. Frame thread only.
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "misc/vfexport.h"

class Core;
namespace VF {
class RenderProxy;
class Scene;
class SceneNode;
}  // namespace VF

class VOXMIRA_API PrimativeMeshRenderer {
 public:
  // The sphere model path inside the resources.
  static constexpr const char* k_sphereModel = "models/FlipMenu/Sphere.bdae";

  // Loads the sphere model with Core's material factory; a missing or broken
  // model is logged and the renderer then draws nothing.
  explicit PrimativeMeshRenderer(Core* core);
  ~PrimativeMeshRenderer();
  PrimativeMeshRenderer(const PrimativeMeshRenderer&) = delete;
  PrimativeMeshRenderer& operator=(const PrimativeMeshRenderer&) = delete;

  // One sphere: the transform places the model's unit sphere, the colour is
  // sRGB with alpha (stored linear, alpha kept).
  void AddInstance(const glm::mat4& transform, const glm::vec4& colour);
  void Clear();
  // All spheres in one instanced draw with Core's camera, blended over what
  // is drawn (source alpha, one minus source alpha); blending is off
  // afterwards. Nothing, not even a state change, without spheres.
  void Draw(VF::Scene& scene);

  int GetInstanceCount() const;
  // The instance colours as stored (linear).
  const std::vector<glm::vec4>& GetInstanceColors() const;
  bool HasModel() const { return m_sphere != nullptr; }
  Core* GetCore() const { return m_core; }

 private:
  Core* m_core;
  VF::SceneNode* m_root = nullptr;    // owned
  VF::SceneNode* m_sphere = nullptr;  // the "Sphere" child of m_root
  std::vector<glm::mat4> m_instanceMatrices;
};
