#pragma once
// Coloured spheres for the widgets and exercises that mark points: each adds
// one instance per sphere while it runs during the frame, and the frame's
// drawing draws them all in one instanced draw per eye. The instance list
// is emptied once per frame step by the application, drawn or not, so a
// hidden or iconified window does not pile up spheres. Widgets that add
// their spheres while a view draws (the flip menu, the display's rings)
// add them again in every view: a ViewScope around each view drops what
// the view added, so the next eye does not draw them a second time, and
// keeps what the update queued for every view. Frame thread only.
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "misc/vfexport.h"

class Core;
struct PrimativeMeshRendererProbe;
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
  // Drops every instance past the first `count`; more than there are
  // changes nothing.
  void KeepFirst(int count);

  // Remembers the instance count when a view starts drawing and keeps only
  // those instances when it ends. A null renderer is allowed.
  class ViewScope {
   public:
    explicit ViewScope(PrimativeMeshRenderer* renderer)
        : m_renderer(renderer), m_count(renderer != nullptr ? renderer->GetInstanceCount() : 0) {}
    ~ViewScope() {
      if (m_renderer != nullptr) m_renderer->KeepFirst(m_count);
    }
    ViewScope(const ViewScope&) = delete;
    ViewScope& operator=(const ViewScope&) = delete;

   private:
    PrimativeMeshRenderer* m_renderer;
    int m_count;
  };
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
  friend struct PrimativeMeshRendererProbe;

  Core* m_core;
  VF::SceneNode* m_root = nullptr;    // owned
  VF::SceneNode* m_sphere = nullptr;  // the "Sphere" child of m_root
  std::vector<glm::mat4> m_instanceMatrices;
};
