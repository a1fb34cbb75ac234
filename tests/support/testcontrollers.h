#pragma once
// Hand controllers and a head set that a test scripts: the controller's
// axes, button states and device class are whatever the test writes, its
// pose is stored as given (no smoothing), and every vibration asked of it
// is kept. The head set answers for its controller family and whether its
// controllers have an A button, and idles otherwise.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "support/idledevice.h"
#include "vfframework/vfvr/vrtrackeddevice.h"

namespace TestSupport {

class TestController : public VF::VR::IController {
 public:
  // Device classes: 1 head set, 2 hand controller, 3 tracking reference.
  explicit TestController(std::string name = "controller", int deviceClass = 2) : m_deviceClass(deviceClass) {
    m_name = std::move(name);
  }

  int GetDeviceClass() const override { return m_deviceClass; }
  void Update(float /*seconds*/) override {}
  void SetPosition(const glm::vec3& position) override { m_position = position; }
  void SetOrientation(const glm::mat4& orientation) override { m_orientation = orientation; }
  const std::vector<glm::vec2>& GetAxes() const override { return axes; }
  const std::vector<std::int32_t>& GetButtons() const override { return buttons; }
  void SetVibration(float strength, int axis) override { pulses.push_back({strength, axis}); }

  // Sets one button's state bits (k_touched, k_pressed).
  void SetButton(int button, std::int32_t state) {
    if (button < 0) return;
    if (static_cast<std::size_t>(button) >= buttons.size()) buttons.resize(static_cast<std::size_t>(button) + 1, 0);
    buttons[static_cast<std::size_t>(button)] = state;
  }

  struct Pulse {
    float strength;
    int axis;
  };
  std::vector<glm::vec2> axes = std::vector<glm::vec2>(2, glm::vec2(0.0f));
  // One state per button code, Menu to None.
  std::vector<std::int32_t> buttons = std::vector<std::int32_t>(7, 0);
  std::vector<Pulse> pulses;

 private:
  int m_deviceClass;
};

inline std::shared_ptr<TestController> MakeTestController(const std::string& name, int deviceClass = 2) {
  return std::make_shared<TestController>(name, deviceClass);
}

class TestHeadset : public IdleDevice {
 public:
  TestHeadset(int controllerFamily, bool hasAButton) : m_family(controllerFamily), m_hasAButton(hasAButton) {}
  int GetControllerType() override { return m_family; }
  bool HasAButton() override { return m_hasAButton; }
  void SetHasAButton(bool has) { m_hasAButton = has; }

 private:
  int m_family;
  bool m_hasAButton;
};

}  // namespace TestSupport
