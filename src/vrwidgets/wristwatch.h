#pragma once
// The digital watch on the wrist in the head-set states: hours and minutes
// of the local time on four seven-segment digits, following the wrist
// hand's controller with an offset chosen by the controller family.
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "misc/vfexport.h"
#include "vfframework/vftexture/vftexture.h"

class Core;
namespace VF {
class Scene;
class SceneNode;
}  // namespace VF

class VOXMIRA_API Wristwatch {
 public:
  static constexpr const char* k_modelPath = "models/Wristwatch/Wristwatch.bdae";

  explicit Wristwatch(Core* core);
  ~Wristwatch();
  Wristwatch(const Wristwatch&) = delete;
  Wristwatch& operator=(const Wristwatch&) = delete;

  // Loads the digits and the model; a model that cannot be read leaves the
  // watch undrawn (it still follows the wrist).
  void Init();
  // The controller family of VF::VR::IDevice::GetControllerModel.
  void SetControllerModel(int family) { m_controllerModel = family; }
  std::int32_t GetControllerModel() const { return m_controllerModel; }
  // Places the watch at the wrist offset in the controller's frame. A
  // matrix that is not finite keeps the last placement.
  void UpdateHand(const glm::mat4& controller);
  const glm::mat4& GetTransform() const { return m_transform; }
  // Writes the digits that changed since the last call.
  void Update();
  void Draw();

  Core* GetCore() const { return m_core; }
  VF::SceneNode* GetModel() const { return m_model; }
  const std::vector<VF::TexturePtr>& GetDigits() const { return m_digits; }

  // The offset of the wrist from the controller for a family.
  static glm::vec3 WristOffset(int family, bool primaryWristHand);

 private:
  void ShowDigit(const char* part, int digit);

  Core* m_core;
  VF::SceneNode* m_model = nullptr;
  std::unique_ptr<VF::Scene> m_scene;
  std::int32_t m_controllerModel = 0;
  std::vector<VF::TexturePtr> m_digits;
  std::int32_t m_lastHour = 0;
  std::int32_t m_lastMinute = 0;
  // The placement, kept also without a model.
  glm::mat4 m_transform{1.0f};
};
