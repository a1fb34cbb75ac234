#pragma once
// A GUI element that draws 3D geometry through mirror layers instead of a
// quad: the head-up display's avatar mirror. Layer 0 is a geometry renderer
// the element owns and fills with the user's avatar figure each draw; layer
// 1 may be any mirror layer owned elsewhere (another geometry renderer, or
// the avatar manager drawing the user's downloaded model), which receives
// the same mouth level.
// Every layer draws into the panel around the element's centre, unscaled by
// the element's size, in layer order. Children are never drawn.
//
// A copy made by Clone shares the renderers: a layer-0 renderer is destroyed
// by the last of the element and its copies. Renderers of other layers must
// outlive every element that holds them. Rendering thread only.
#include <cstdint>
#include <map>
#include <memory>

#include <glm/vec3.hpp>

#include "misc/vfexport.h"
#include "vfframework/vfgui/vfguielement.h"

class GeometryRenderer;
class MirrorLayer;

namespace VF {
namespace GUI {

struct ElementSettings;

class VOXMIRA_API TriangleMesh : public Element {
 public:
  // One mouth-level step: a level source holding 8192 opens the mouth fully.
  static constexpr float k_levelScale = 1.0f / 8192.0f;

  TriangleMesh() = default;
  ~TriangleMesh() override;

  static std::unique_ptr<Element> Create(const ElementSettings& settings);

  void Draw(const glm::mat4& viewProjection, bool drawChildren) override;
  std::unique_ptr<Element> CopySelf() const override;

  // Nothing when the layer is taken (or the renderer is null, or layer 0 is
  // offered anything but a geometry renderer). Otherwise the renderer takes
  // the layer id; a layer-0 renderer loads its programs (needs a current
  // context) and is the element's from now on.
  void AddRenderer(MirrorLayer* renderer, int layer);
  // Null when the layer is free.
  MirrorLayer* GetLayer(int layer) const;
  // The layer's geometry renderer; null when the layer is free or holds
  // another kind of layer.
  GeometryRenderer* GetRenderer(int layer) const;
  // Components 0..255.
  void SetColor(const glm::ivec3& rgb) { m_colour = rgb; }
  // Read at every draw; it must stay alive while the element can be drawn.
  // Null (the start) gives the level 0.
  void SetLevelSource(const std::int32_t* source) { m_levelSource = source; }
  // The source's value times k_levelScale.
  float GetLevel() const;

  // By layer id; visited in id order.
  std::map<std::int32_t, std::shared_ptr<MirrorLayer>> m_renderers;
  // The element's time at the previous draw; -1 makes the first draw's
  // elapsed time large enough for the layers to place their cameras afresh.
  float m_lastTime = -1.0f;
  glm::ivec3 m_colour{0, 0, 0};
  const std::int32_t* m_levelSource = nullptr;  // not owned

 protected:
  TriangleMesh(const TriangleMesh& other) = default;

 private:
  // The avatar figure of layer 0: the whole figure when it is the only
  // layer, else only the hat, and only while the user shows emotion 4.
  void QueueAvatar(GeometryRenderer& renderer, float level) const;
};

}  // namespace GUI
}  // namespace VF
