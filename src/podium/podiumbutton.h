#pragma once
// One push button of the podium: a touchable point that cannot be dragged,
// placed on one of the desk's arcs (or, absolutely, in the world), drawn as
// an instance of the shared button model or as a glow, with an optional
// label billboard. The podium sets its state every frame; the button places
// itself and adds its instance and label.
#include <functional>
#include <memory>
#include <string>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "vfframework/vftexture/vftexture.h"

class Core;
class FixedInteractivePoint;
namespace VF {
class SceneNode;
}

// A label rendered at 72 dpi: white text on a transparent ground.
struct PodiumLabel {
  VF::TexturePtr texture;
  glm::ivec2 size{0};
  std::string text;
  std::string style;
};
// Renders `text` in the named font style through Core's label textures; an
// empty texture when Core has no label factory (no context).
PodiumLabel RenderPodiumLabel(Core* core, const std::string& text, const std::string& style);

// The arc point for angle `degrees` and radius `radius`, lifted by `lift`,
// about `centre` in the frame's axes (its translation unused).
glm::vec3 PodiumArcPoint(const glm::vec3& centre, const glm::mat4& frame, float degrees, float radius, float lift);

class PodiumButton {
 public:
  static constexpr float k_pickRadius = 0.045f;

  PodiumButton(Core* core, VF::SceneNode* model);
  ~PodiumButton();
  PodiumButton(const PodiumButton&) = delete;
  PodiumButton& operator=(const PodiumButton&) = delete;

  void Update(const glm::vec3& podiumPosition);
  // Renders the label again only when the text or style changed.
  void SetLabel(const std::string& text, const std::string& style);
  void SetCallback(std::function<void()> callback);
  std::shared_ptr<FixedInteractivePoint> GetObject() const { return m_object; }

  const PodiumLabel& GetLabel() const { return m_label; }
  // Shows or hides the button and its touchable object together.
  void Show(bool visible);

  glm::vec4 m_colour{1.0f, 0.0f, 0.0f, 1.0f};
  glm::vec3 m_placement{0.0f};
  glm::mat4 m_frame{1.0f};
  bool m_hasLabel = false;
  bool m_visible = false;
  bool m_absolute = false;
  bool m_drawnWithModel = true;
  float m_glowSize = 0.03f;

 private:
  void AddInstance(const glm::vec3& position);

  Core* m_core;
  std::shared_ptr<FixedInteractivePoint> m_object;
  PodiumLabel m_label;
  VF::SceneNode* m_model;
  VF::SceneNode* m_parts[3] = {nullptr, nullptr, nullptr};
};
