/*
 * Turns the OpenVR controller state into the axis and button lists of IController and plays queued
 * vibration. GetAxes and GetButtons each read a fresh state and pass it to a virtual mapping
 * method, which WindowsMRController overrides. The lists are members returned by reference, so the
 * next call of the same getter overwrites what an earlier caller still refers to. SetVibration
 * only stores an amount for an axis, and repeated calls of Update spend it.
 */
#include "vfframework/vfvr/vivevr/vivecontroller.h"

#include <cmath>

#include "misc/logging.h"
#include "platform/openvrruntime.h"
#include "vfframework/vfvr/vibrationamount.h"

namespace VF::VR {

namespace {

std::int32_t Bit(std::uint64_t mask, int bit) { return static_cast<std::int32_t>((mask >> bit) & 1u); }

// Packs both bits into one value: 0 for neither, 1 for touched only, 2 for pressed only and 3 for
// both.
std::int32_t Entry(std::int32_t pressed, std::int32_t touched) { return 2 * pressed + touched; }

}  // namespace

ViveController::ViveController(OpenVR::SystemTable* system, std::int32_t deviceIndex) : m_system(system) {
  m_deviceIndex = deviceIndex;
}

// A false answer from the first test leaves the caller's state untouched, so callers pass in one
// that is already zeroed.
bool ViveController::ReadState(OpenVR::ControllerState* state) const {
  if (m_detached || m_system == nullptr || m_system->GetControllerState == nullptr) return false;
  *state = OpenVR::ControllerState{};
  return m_system->GetControllerState(static_cast<std::uint32_t>(m_deviceIndex), state,
                                      sizeof(OpenVR::ControllerState));
}

// After Detach the last mapped axes are returned unchanged. Without a runtime table the zeroed
// state is mapped instead, so the axes read as centred.
const std::vector<glm::vec2>& ViveController::GetAxes() const {
  OpenVR::ControllerState state{};
  if (!m_detached) {
    ReadState(&state);
    MapAxes(state);
  }
  return m_axes;
}

const std::vector<std::int32_t>& ViveController::GetButtons() const {
  OpenVR::ControllerState state{};
  if (!m_detached) {
    ReadState(&state);
    MapButtons(state.ulButtonPressed, state.ulButtonTouched);
  }
  return m_buttons;
}

void ViveController::MapAxes(const OpenVR::ControllerState& state) const {
  m_axes.clear();
  for (const OpenVR::ControllerAxis& axis : state.rAxis) m_axes.emplace_back(axis.x, axis.y);
}

void ViveController::MapButtons(std::uint64_t p, std::uint64_t t) const {
  m_buttons.assign(6, 0);
  m_buttons[Menu] = Entry(Bit(p, OpenVR::Button_ApplicationMenu), Bit(t, OpenVR::Button_ApplicationMenu));
  m_buttons[AX] = Entry(Bit(p, OpenVR::Button_A), Bit(t, OpenVR::Button_A));
  m_buttons[Grip] = Entry(Bit(p, OpenVR::Button_Grip), Bit(t, OpenVR::Button_Grip));
  m_buttons[Touchpad] = Entry(Bit(p, OpenVR::Button_Axis0), Bit(t, OpenVR::Button_Axis0));
  m_buttons[Trigger] = Entry(Bit(p, OpenVR::Button_Axis1), Bit(t, OpenVR::Button_Axis1));
}

void WindowsMRController::MapAxes(const OpenVR::ControllerState& state) const {
  m_axes.clear();
  // Entry 0 comes from runtime axis 2, the one MapButtons treats as the touchpad, so the touchpad
  // and then the trigger stand first, as they do for a ViveController.
  for (int axis : {2, 1, 3}) m_axes.emplace_back(state.rAxis[axis].x, state.rAxis[axis].y);
}

void WindowsMRController::MapButtons(std::uint64_t p, std::uint64_t t) const {
  m_buttons.assign(6, 0);
  m_buttons[Menu] = Entry(Bit(p, OpenVR::Button_A), Bit(t, OpenVR::Button_A));
  // The thumbstick's click reads as AX only while the A bit is clear.
  m_buttons[AX] = Entry(Bit(p, OpenVR::Button_Axis0) & (1 - Bit(p, OpenVR::Button_A)),
                        Bit(t, OpenVR::Button_Axis0) & (1 - Bit(t, OpenVR::Button_A)));
  m_buttons[Grip] = Entry(Bit(p, OpenVR::Button_Grip), Bit(t, OpenVR::Button_Grip));
  m_buttons[Touchpad] = Entry(Bit(p, OpenVR::Button_Axis2), Bit(t, OpenVR::Button_Axis2));
  m_buttons[Trigger] = Entry(Bit(p, OpenVR::Button_Axis1), Bit(t, OpenVR::Button_Axis1));
}

void ViveController::SetVibration(float strength, int axis) {
  if (axis < 0 || axis >= static_cast<int>(OpenVR::k_controllerAxisCount)) {
    Print(2, "Vibration refused: axis %d of controller %d is outside 0 to 4", axis, m_deviceIndex);
    return;
  }
  // Replaces what is still queued on the axis instead of adding to it. A strength of 2.5 queues
  // 2500, and a strength of 0 cancels the rest.
  m_pending[axis] = VibrationMicroseconds(strength);
}

// Plays one slice per axis and call. An amount of 10000 goes out as 3999, 3999 and 2002 over three
// calls; the cap also keeps each slice within 16 bits.
void ViveController::Update(float /*seconds*/) {
  if (m_detached || m_system == nullptr || m_system->TriggerHapticPulse == nullptr) return;
  for (std::uint32_t axis = 0; axis < m_pending.size(); ++axis) {
    const std::int32_t amount = m_pending[axis];
    if (amount == 0) continue;
    if (amount < 4000) {
      m_system->TriggerHapticPulse(static_cast<std::uint32_t>(m_deviceIndex), axis, static_cast<std::uint16_t>(amount));
      m_pending[axis] = 0;
    } else {
      m_system->TriggerHapticPulse(static_cast<std::uint32_t>(m_deviceIndex), axis, k_maxPulse);
      m_pending[axis] -= k_maxPulse;
    }
  }
}

}  // namespace VF::VR
