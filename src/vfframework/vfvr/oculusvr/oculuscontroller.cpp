/*
 * Decodes one hand's half of the runtime's input record into axes and button entries, and plays
 * queued vibration through the runtime. The getters work on the record last given to SetInputState
 * and rebuild their list on each call, so a returned reference shows the newest decode, not a
 * snapshot. SetVibration fills the queue; Update drains axis 0 frame by frame.
 */
#include "vfframework/vfvr/oculusvr/oculuscontroller.h"

#include <cmath>

#include <glm/gtc/quaternion.hpp>

#include "misc/logging.h"
#include "vfframework/vfvr/trackingaxes.h"
#include "vfframework/vfvr/vibrationamount.h"

namespace VF::VR {

namespace {

std::int32_t Entry(bool pressed, bool touched) { return (pressed ? 2 : 0) + (touched ? 1 : 0); }

}  // namespace

OculusController::OculusController(const LibOVR::EntryPoints* entry, LibOVR::Session session, const char* name)
    : m_entry(entry), m_session(session) {
  m_name = name;
  m_deviceIndex = 1;
}

const std::vector<glm::vec2>& OculusController::GetAxes() const {
  const int h = Hand();
  m_axes = {glm::vec2(m_state.Thumbstick[h].x, m_state.Thumbstick[h].y), glm::vec2(m_state.IndexTrigger[h], 0.0f),
            glm::vec2(m_state.HandTrigger[h], 0.0f)};
  return m_axes;
}

const std::vector<std::int32_t>& OculusController::GetButtons() const {
  const int h = Hand();
  const std::uint32_t b = m_state.Buttons;
  const std::uint32_t t = m_state.Touches;
  // Right hand / left hand masks of the runtime's button and touch bits.
  const std::uint32_t menu = h ? 0x2u : 0x200u;
  // Each left-hand mask is the right-hand one shifted up by eight bits: 0x1 becomes 0x100.
  const std::uint32_t ax = h ? 0x1u : 0x100u;
  const std::uint32_t stick = h ? 0x4u : 0x400u;
  const std::uint32_t triggerTouch = h ? 0x10u : 0x1000u;
  m_buttons.assign(6, 0);
  m_buttons[Menu] = Entry(b & menu, t & menu);
  m_buttons[AX] = Entry(b & ax, false);
  // The grip is analogue: above 0.3 it counts as pressed, at exactly 0.3 it does not.
  m_buttons[Grip] = Entry(m_state.HandTrigger[h] > 0.3f, false);
  m_buttons[Touchpad] = Entry(b & stick, t & stick);
  m_buttons[Trigger] = Entry(m_state.IndexTrigger[h] > 0.1f, t & triggerTouch);
  m_buttons[System] = Entry(b & 0x100000u, false);
  return m_buttons;
}

void OculusController::SetVibration(float strength, int axis) {
  if (axis < 0 || axis >= static_cast<int>(m_pending.size())) {
    Print(2, "Vibration refused: axis %d of %s is outside 0 to 4", axis, m_name.c_str());
    return;
  }
  m_pending[axis] = VibrationMicroseconds(strength);
}

void OculusController::Update(float seconds) {
  if (m_entry == nullptr) return;
  const std::int32_t type = m_rightHand ? LibOVR::ControllerRTouch : LibOVR::ControllerLTouch;
  if (m_pending[0] <= 0) {
    m_entry->ovr_SetControllerVibration(m_session, type, 0.0f, 0.0f);
    return;
  }
  m_entry->ovr_SetControllerVibration(m_session, type, 0.0f, 255.0f);
  // Time costs 100000 per second: with 1500 queued and frames of 0.01 s, two Updates vibrate
  // (leaving 500, then -500) and the third switches off.
  const double step = static_cast<double>(seconds) * -100000.0;
  const double next = static_cast<double>(m_pending[0]) + (std::isfinite(step) ? step : 0.0);
  // Converting a double below the int32 range is undefined, so a huge step stops at the lowest
  // value.
  m_pending[0] = next <= -2147483648.0 ? -2147483647 - 1 : static_cast<std::int32_t>(next);
}

void OculusController::UpdatePose(const LibOVR::Posef& pose) {
  const glm::vec3 position = OvrToRoom(pose.Position);
  const glm::mat4 orientation = OvrToRoom(pose.Orientation);
  // Both parts are checked before either is stored, so position and orientation stay from the same
  // sample.
  if (!IsFinite(position) || !IsFinite(orientation)) return;
  SetPosition(position);
  SetOrientation(orientation);
}

}  // namespace VF::VR
