#pragma once
// A Touch controller of the Oculus runtime. Both hands share device index 1;
// the hand flag picks which half of the runtime's two-handed input record
// it reads, and which controller its vibration goes to.
#include <array>
#include <cstdint>
#include <vector>

#include "platform/libovrruntime.h"
#include "misc/vfexport.h"
#include "vfframework/vfvr/vrtrackeddevice.h"

namespace VF::VR {

class VOXMIRA_API OculusController : public IController {
 public:
  OculusController(const LibOVR::EntryPoints* entry, LibOVR::Session session, const char* name);

  int GetDeviceClass() const override { return 2; }
  // Vibration of axis 0: on at full amplitude while time is queued.
  void Update(float seconds) override;
  const std::vector<glm::vec2>& GetAxes() const override;
  const std::vector<std::int32_t>& GetButtons() const override;
  // Queues strength × 1000 on `axis` (0 to 4); any other axis is refused
  // with a log line.
  void SetVibration(float strength, int axis) override;

  // The runtime's pose in tracking space; one that is not finite is kept
  // out of the controller.
  void UpdatePose(const LibOVR::Posef& pose);
  void SetInputState(const LibOVR::InputState& state) { m_state = state; }
  std::int32_t GetPendingVibration(int axis) const { return m_pending.at(axis); }

 private:
  int Hand() const { return m_rightHand ? 1 : 0; }

  const LibOVR::EntryPoints* m_entry;
  LibOVR::Session m_session;
  mutable std::vector<glm::vec2> m_axes;
  mutable std::vector<std::int32_t> m_buttons = std::vector<std::int32_t>(6, 0);
  LibOVR::InputState m_state{};
  std::array<std::int32_t, 5> m_pending{};
};

}  // namespace VF::VR
