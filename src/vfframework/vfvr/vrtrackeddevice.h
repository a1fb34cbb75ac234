#pragma once
// Tracked devices (head sets, hand controllers, base stations) and the hand
// controllers' input. Poses are in room space; back ends feed them every
// frame through SetPosition and SetOrientation, which low-pass filter them
// with the "controllerSmoothing" setting.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "misc/vfexport.h"

namespace VF::VR {

class VOXMIRA_API ITrackedDevice {
 public:
  // Where the pointer ray starts, in the frame of the tilted pointer
  // (GetPointerMatrix): 5 cm along its forward axis (-Z), so the ray leaves
  // from the tip of a hand controller rather than from the middle of its
  // grip, where tracking places the origin.
  inline static const glm::vec3 k_pointerOffset{0.0f, 0.0f, -0.05f};

  ITrackedDevice() = default;
  virtual ~ITrackedDevice() = default;
  ITrackedDevice(const ITrackedDevice&) = delete;
  ITrackedDevice& operator=(const ITrackedDevice&) = delete;

  // 0 none, 1 head set, 2 controller, 3 tracking reference.
  virtual int GetDeviceClass() const { return 0; }
  virtual void Update(float seconds);
  // Both move the stored pose 1 / "controllerSmoothing" of the way towards
  // the new one; a setting of 1 or below (and one that is not a number)
  // stores the new pose as it is.
  virtual void SetPosition(const glm::vec3& position);
  virtual void SetOrientation(const glm::mat4& orientation);

  // The orientation tilted down by 30 degrees about its X axis: the
  // direction a hand controller points.
  glm::mat4 GetPointerMatrix() const;
  // k_pointerOffset turned by the pointer matrix, placed at the position.
  glm::vec3 GetPointerPosition() const;

  const glm::mat4& GetOrientation() const { return m_orientation; }
  const glm::vec3& GetPosition() const { return m_position; }
  const std::string& GetName() const { return m_name; }
  void SetName(const std::string& name) { m_name = name; }
  std::int32_t GetDeviceIndex() const { return m_deviceIndex; }
  void SetDeviceIndex(std::int32_t index) { m_deviceIndex = index; }
  // True for the right hand; the receiver of the controllers writes it.
  bool IsRightHand() const { return m_rightHand; }
  void SetRightHand(bool right) { m_rightHand = right; }

 protected:
  glm::mat4 m_orientation{1.0f};
  glm::vec3 m_position{0.0f};
  std::string m_name;
  std::int32_t m_deviceIndex = 0;
  bool m_rightHand = false;
};

class VOXMIRA_API IController : public ITrackedDevice {
 public:
  // Button codes, the indices of GetButtons.
  enum Button { Menu = 0, AX = 1, Grip = 2, Touchpad = 3, Trigger = 4, System = 5, None = 6 };
  // Bits of a button's state.
  static constexpr std::int32_t k_touched = 1;
  static constexpr std::int32_t k_pressed = 2;

  // Analogue axes in the back end's order.
  virtual const std::vector<glm::vec2>& GetAxes() const = 0;
  // One state per button code, in code order.
  virtual const std::vector<std::int32_t>& GetButtons() const = 0;
  virtual void SetVibration(float strength, int axis) = 0;
};

using ITrackedDevicePtr = std::shared_ptr<ITrackedDevice>;
using IControllerPtr = std::shared_ptr<IController>;

}  // namespace VF::VR
