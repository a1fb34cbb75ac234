#pragma once
// One button of the flip menu on the back of the wrist: a small model, a
// pressable point of the room at its place, a caption above it and a
// translucent sphere in the colour of its state. The menu owns it and
// places it every frame. Frame thread only.
#include <functional>
#include <memory>
#include <string>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "misc/vfexport.h"
#include "vfframework/vftexture/vftexture.h"

class Core;
class InteractiveObject;
namespace VF {
class Scene;
class SceneNode;
}  // namespace VF

class VOXMIRA_API FlipMenuButton {
 public:
  static constexpr float k_objectScale = 0.045f;
  static constexpr float k_sphereAlpha = 0.275f;
  static const glm::vec3 k_offColour;
  static const glm::vec3 k_onColour;
  static const glm::vec3 k_mutedColour;

  // Reads the model (a file that cannot be read leaves the button without
  // one: it is still placed and pressable) and puts the button's object
  // into the object scene's "Default" layer.
  FlipMenuButton(Core* core, std::string modelPath);
  ~FlipMenuButton();
  FlipMenuButton(const FlipMenuButton&) = delete;
  FlipMenuButton& operator=(const FlipMenuButton&) = delete;

  void SetChecked(bool checked);
  // Renders the caption at 72 dots per inch in "ControllerLabel".
  void SetLabel(std::string text);
  // Places the button and its object in the wrist frame; `facing` in
  // (0.8, 0.9] grows it from nothing to full size.
  void UpdateTransform(float facing);
  void Draw(VF::Scene& scene);

  void SetOffset(const glm::vec3& offset) { m_offset = offset; }
  void SetWristFrame(const glm::mat4& frame, const glm::vec3& anchor) {
    m_wristFrame = frame;
    m_anchor = anchor;
  }
  void SetColour(const glm::vec3& colour) { m_colour = colour; }
  void SetPressCallback(std::function<void()> callback);

  bool IsChecked() const { return m_checked; }
  const glm::vec3& GetColour() const { return m_colour; }
  const glm::vec3& GetOffset() const { return m_offset; }
  const glm::vec3& GetAnchor() const { return m_anchor; }
  const glm::mat4& GetWristFrame() const { return m_wristFrame; }
  const glm::mat4& GetTransform() const { return m_transform; }
  const std::string& GetLabel() const { return m_label; }
  const VF::TexturePtr& GetLabelTexture() const { return m_labelTexture; }
  const glm::ivec2& GetLabelSize() const { return m_labelSize; }
  VF::SceneNode* GetModel() const { return m_model; }
  const std::shared_ptr<InteractiveObject>& GetObject() const { return m_object; }
  // Where the caption's billboard goes: above and behind the button.
  glm::vec3 LabelPosition() const;
  // The state sphere's placement: the button's transform at the object's scale.
  glm::mat4 SphereTransform() const;
  // The state sphere's colour this frame.
  glm::vec4 SphereColour() const;

 private:
  Core* m_core;
  VF::SceneNode* m_model = nullptr;  // owned
  std::shared_ptr<InteractiveObject> m_object;
  glm::vec3 m_offset{0.0f};
  glm::mat4 m_wristFrame{1.0f};
  glm::vec3 m_anchor{0.0f};
  glm::mat4 m_transform{1.0f};
  std::string m_label;
  VF::TexturePtr m_labelTexture;
  glm::ivec2 m_labelSize{0};
  glm::vec3 m_colour;
  bool m_checked = false;
};
