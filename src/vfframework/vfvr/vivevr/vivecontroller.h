#pragma once
// The hand controllers seen through the OpenVR runtime. A ViveController
// reads its axes and buttons from the runtime's controller state on every
// call and plays queued vibration in slices the runtime accepts; a
// WindowsMRController only maps the state differently. Once the device
// that made them is gone they are detached and stop asking the runtime.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "misc/vfexport.h"
#include "vfframework/vfvr/vrtrackeddevice.h"

namespace OpenVR {
struct SystemTable;
struct ControllerState;
}  // namespace OpenVR

namespace VF::VR {

// A tracked device that is no hand controller (head set, base station). It
// is a controller without axes or buttons so that it can sit in the device
// list beside the hand controllers.
class VOXMIRA_API PlainTrackedDevice : public IController {
 public:
  explicit PlainTrackedDevice(int deviceClass) : m_deviceClass(deviceClass) {}
  int GetDeviceClass() const override { return m_deviceClass; }
  const std::vector<glm::vec2>& GetAxes() const override { return m_axes; }
  const std::vector<std::int32_t>& GetButtons() const override { return m_buttons; }
  void SetVibration(float /*strength*/, int /*axis*/) override {}

 private:
  int m_deviceClass;
  std::vector<glm::vec2> m_axes;
  std::vector<std::int32_t> m_buttons;
};

class VOXMIRA_API ViveController : public IController {
 public:
  // Longest pulse the runtime plays in one call, microseconds.
  static constexpr std::int32_t k_maxPulse = 3999;

  ViveController(OpenVR::SystemTable* system, std::int32_t deviceIndex);

  int GetDeviceClass() const override { return 2; }
  // Plays one slice of every axis's queued vibration.
  void Update(float seconds) override;
  const std::vector<glm::vec2>& GetAxes() const override;
  const std::vector<std::int32_t>& GetButtons() const override;
  // Queues strength × 1000 µs on `axis` (0 to 4); any other axis is
  // refused with a log line and queues nothing.
  void SetVibration(float strength, int axis) override;

  void Detach() { m_detached = true; }
  bool IsDetached() const { return m_detached; }
  std::int32_t GetPendingVibration(int axis) const { return m_pending.at(axis); }
  // The Windows Mixed Reality touch rule's latch, one per controller.
  bool GetTouchLatch() const { return m_touchLatch; }
  void SetTouchLatch(bool latch) { m_touchLatch = latch; }
  // The runtime's state of this controller; false when detached or the
  // runtime has none.
  bool ReadState(OpenVR::ControllerState* state) const;

 protected:
  // Entries 0 to 4 from the pressed and touched masks.
  virtual void MapButtons(std::uint64_t pressed, std::uint64_t touched) const;
  virtual void MapAxes(const OpenVR::ControllerState& state) const;

  OpenVR::SystemTable* m_system;
  bool m_detached = false;
  bool m_touchLatch = false;
  mutable std::vector<glm::vec2> m_axes;
  mutable std::vector<std::int32_t> m_buttons = std::vector<std::int32_t>(6, 0);
  std::array<std::int32_t, 5> m_pending{};
};

class VOXMIRA_API WindowsMRController : public ViveController {
 public:
  using ViveController::ViveController;

 protected:
  void MapButtons(std::uint64_t pressed, std::uint64_t touched) const override;
  void MapAxes(const OpenVR::ControllerState& state) const override;
};

using ViveControllerPtr = std::shared_ptr<ViveController>;

}  // namespace VF::VR
