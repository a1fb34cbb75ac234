#include "vfframework/vfcamerafreeflightcontroller.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <glm/gtc/quaternion.hpp>

#include "misc/logging.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace VF {

namespace {

using BasicEvents::OnJoystickMoveEvent;
using BasicEvents::OnKeyEvent;
using BasicEvents::OnMouseButtonEvent;
using BasicEvents::OnMouseMoveEvent;

constexpr std::int32_t k_pressed = 1;
constexpr std::int32_t k_released = 2;
constexpr std::int32_t k_rightButton = 1;
constexpr std::int32_t k_middleButton = 2;

// Undefined when the direction points straight up or down.
std::optional<float> Heading(const glm::vec3& direction) {
  if (direction.x == 0.0f && direction.y == 0.0f) return std::nullopt;
  return std::atan2(direction.y, direction.x);
}

// Right-handed turn of v about axis; v unchanged when the axis has no
// direction.
glm::vec3 RotateAbout(const glm::vec3& v, float angle, const glm::vec3& axis) {
  const float length = glm::length(axis);
  if (!(length > 0.0f) || !std::isfinite(length)) return v;
  return glm::angleAxis(angle, axis / length) * v;
}

// A pad axis after the dead zone. Pads report -1..1: a value that is not a
// number counts as released, and a larger one as full deflection, so a
// faulty host cannot fling the user to infinity.
float StickAxis(float value) {
  if (!std::isfinite(value) || std::fabs(value) <= CameraFreeFlightController::k_stickDeadZone) return 0.0f;
  return std::clamp(value, -1.0f, 1.0f);
}

}  // namespace

CameraFreeFlightController::CameraFreeFlightController(VRWorldTransform* worldTransform)
    : m_worldTransform(worldTransform) {}

CameraFreeFlightController::~CameraFreeFlightController() {
  // Leave the channels before the queue goes, rather than in the receiver
  // bases' destructors after it.
  if (EventManager* manager = EventReceiver<OnMouseButtonEvent>::GetEventManager()) {
    manager->Unsubscribe<OnMouseButtonEvent>(this);
  }
  if (EventManager* manager = EventReceiver<OnMouseMoveEvent>::GetEventManager()) {
    manager->Unsubscribe<OnMouseMoveEvent>(this);
  }
  if (EventManager* manager = EventReceiver<OnKeyEvent>::GetEventManager()) {
    manager->Unsubscribe<OnKeyEvent>(this);
  }
  if (EventManager* manager = EventReceiver<OnJoystickMoveEvent>::GetEventManager()) {
    manager->Unsubscribe<OnJoystickMoveEvent>(this);
  }
}

void CameraFreeFlightController::SetBlocked(bool blocked) {
  m_blocked = blocked;
  if (blocked) ReleaseMovementKeys();
}

void CameraFreeFlightController::ReleaseMovementKeys() {
  for (bool* flag : MovementFlags()) *flag = false;
}

std::array<bool*, CameraFreeFlightController::k_movementFlags> CameraFreeFlightController::MovementFlags() {
  return {&m_forward, &m_backward, &m_left, &m_right, &m_up, &m_down};
}

int CameraFreeFlightController::MovementFlag(std::int32_t key) {
  switch (key) {
    case 3:   // W
    case 34:  // Up arrow
      return 0;
    case 5:   // S
    case 35:  // Down arrow
      return 1;
    case 4:   // A
    case 32:  // Left arrow
      return 2;
    case 6:   // D
    case 33:  // Right arrow
      return 3;
    case 7:   // Q
    case 69:  // host only
      return 4;
    case 8:   // E
    case 70:  // host only
      return 5;
    default:
      return -1;
  }
}

void CameraFreeFlightController::OnEvent(const OnMouseButtonEvent& event) { Queue(event); }
void CameraFreeFlightController::OnEvent(const OnMouseMoveEvent& event) {
  // A position that is not a number would poison every later delta.
  if (std::isfinite(event.x) && std::isfinite(event.y)) Queue(event);
}
void CameraFreeFlightController::OnEvent(const OnKeyEvent& event) { Queue(event); }
void CameraFreeFlightController::OnEvent(const OnJoystickMoveEvent& event) { Queue(event); }

void CameraFreeFlightController::Queue(const Record& record) {
  std::lock_guard<std::mutex> lock(m_queueMutex);
  // Only the last pad record counts: consecutive ones merge at once.
  if (std::holds_alternative<OnJoystickMoveEvent>(record) && !m_queue.empty() &&
      std::holds_alternative<OnJoystickMoveEvent>(m_queue.back())) {
    m_queue.back() = record;
    return;
  }
  if (m_queue.size() >= k_maxQueuedRecords) CompactQueue(m_queue);
  if (m_queue.size() >= k_maxQueuedRecords) {
    ++m_droppedRecords;
    return;
  }
  m_queue.push_back(record);
}

void CameraFreeFlightController::CompactQueue(std::vector<Record>& queue) {
  // Walks from the newest record back. A movement key's flag ends as its
  // last press or release sets it, and the sticks as the last pad record
  // sets them, so earlier ones (and repeats and other keys) change nothing.
  // A run of cursor moves turns as far as its last move alone (the deltas
  // telescope), though a drag clipped at the pole may end slightly
  // differently. Button records are all kept.
  bool flagSeen[k_movementFlags] = {};
  bool padSeen = false;
  bool laterIsMove = false;
  std::vector<Record> kept;
  kept.reserve(queue.size());
  for (auto it = queue.rbegin(); it != queue.rend(); ++it) {
    bool keep = true;
    if (const auto* key = std::get_if<OnKeyEvent>(&*it)) {
      const int flag = MovementFlag(key->key);
      keep = flag >= 0 && (key->action == k_pressed || key->action == k_released) && !flagSeen[flag];
      if (keep) flagSeen[flag] = true;
    } else if (std::holds_alternative<OnJoystickMoveEvent>(*it)) {
      keep = !padSeen;
      padSeen = true;
    } else if (std::holds_alternative<OnMouseMoveEvent>(*it)) {
      keep = !laterIsMove;
      laterIsMove = true;
    } else {
      laterIsMove = false;
    }
    if (keep) kept.push_back(*it);
  }
  queue.assign(kept.rbegin(), kept.rend());
}

void CameraFreeFlightController::ApplyQueuedRecords() {
  std::uint64_t dropped = 0;
  {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_applying.swap(m_queue);
    dropped = m_droppedRecords;
    m_droppedRecords = 0;
  }
  if (dropped > 0) {
    Print(1, "Free-flight controller: %llu input records dropped; more than %zu arrived between two frames.",
          static_cast<unsigned long long>(dropped), k_maxQueuedRecords);
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
  }
  for (const Record& record : m_applying) {
    std::visit([this](const auto& event) { Apply(event); }, record);
  }
  m_applying.clear();
}

void CameraFreeFlightController::Apply(const OnKeyEvent& event) {
  if (m_blocked) return;
  if (event.action != k_pressed && event.action != k_released) return;
  const int flag = MovementFlag(event.key);
  if (flag >= 0) *MovementFlags()[flag] = event.action == k_pressed;
}

void CameraFreeFlightController::Apply(const OnMouseButtonEvent& event) {
  if (m_blocked) {
    m_rotating = false;
    return;
  }
  if (event.button == k_rightButton) {
    if (event.action == k_pressed) m_rotating = !m_middleHeld;
    if (event.action == k_released) m_rotating = false;
  } else if (event.button == k_middleButton) {
    if (event.action == k_pressed) {
      m_rotating = false;
      m_middleHeld = true;
    }
    if (event.action == k_released) m_middleHeld = false;
  }
}

void CameraFreeFlightController::Apply(const OnMouseMoveEvent& event) {
  if (m_rotating && m_camera != nullptr && !m_blocked) {
    Rotate(glm::vec2((event.x - m_lastMouseX) * m_mouseSensitivity, (event.y - m_lastMouseY) * m_mouseSensitivity));
  }
  m_lastMouseX = event.x;
  m_lastMouseY = event.y;
}

void CameraFreeFlightController::Apply(const OnJoystickMoveEvent& event) {
  m_stick[0] = -StickAxis(event.axes[0]);
  m_stick[1] = StickAxis(event.axes[1]);
  m_stick[2] = StickAxis(event.axes[2]);
  m_stick[3] = -StickAxis(event.axes[3]);
}

void CameraFreeFlightController::Rotate(const glm::vec2& delta) {
  if (m_camera == nullptr || !std::isfinite(delta.x) || !std::isfinite(delta.y)) return;
  const glm::vec3 d = m_camera->GetDirection();
  // Turning and the pole test are about the world's vertical, not the
  // camera's up vector: once the camera is placed from the viewer pose
  // (UpdateCamera) its up vector tilts with the pitch, always at right
  // angles to the view, and the pole test against it passes every pitch
  // below a quarter turn, so repeated drags carried the view over the pole
  // and reversed the heading. The world turns about Z only, so its
  // vertical is Z.
  const glm::vec3 u(0.0f, 0.0f, 1.0f);
  const std::optional<float> h0 = Heading(d);

  const glm::vec3 d1 = RotateAbout(d, -delta.x, u);
  const glm::vec3 left = glm::cross(u, d1);
  const glm::vec3 d2 = RotateAbout(d1, delta.y, left);
  // Past the pole the pitched direction's left vector flips.
  const glm::vec3 direction = glm::dot(glm::cross(u, d2), left) > 0.0f ? d2 : d1;
  m_camera->SetDirection(direction);

  const std::optional<float> h1 = Heading(m_camera->GetDirection());
  if (h0 && h1 && m_worldTransform != nullptr) {
    m_worldTransform->SetRotation(m_worldTransform->GetRotation() + (*h1 - *h0));
  }
}

void CameraFreeFlightController::Update(float seconds, bool stopRotating) {
  ApplyQueuedRecords();
  if (stopRotating) m_rotating = false;
  if (m_camera == nullptr || m_worldTransform == nullptr) return;
  // A step that is not a number would poison the translation for good.
  if (!std::isfinite(seconds) || seconds < 0.0f) seconds = 0.0f;

  if (!m_suspended) {
    const glm::vec3 d = m_camera->GetDirection();
    const glm::vec3 u = m_camera->GetUp();
    const glm::vec3 crossUp = glm::cross(u, d);
    const float crossLength = glm::length(crossUp);
    const glm::vec3 l = crossLength > 0.0f ? crossUp / crossLength : glm::vec3(0.0f);
    const float s = seconds * m_speed;
    const float f = (m_forward ? 1.0f : 0.0f) - (m_backward ? 1.0f : 0.0f) + m_stick[1];
    const float side = (m_left ? 1.0f : 0.0f) - (m_right ? 1.0f : 0.0f) + m_stick[0];
    const float v = (m_up ? 1.0f : 0.0f) - (m_down ? 1.0f : 0.0f);
    m_worldTransform->SetTranslation(m_worldTransform->GetTranslation() + d * s * f + l * s * side + u * s * v);

    // Rotate turns the world by the heading change itself.
    const float turn = m_stickTurnSpeed * m_stick[2] * seconds;
    const float pitch = m_stickTurnSpeed * m_stick[3] * seconds;
    if (turn != 0.0f || pitch != 0.0f) Rotate(glm::vec2(turn, pitch));
  }

  // The heading is taken after the stick turn, which Rotate has already
  // given to the world: only a turn made by placing the eye (a camera with
  // its target locked) is added here.
  const std::optional<float> h0 = Heading(m_camera->GetDirection());
  m_camera->SetEye(m_worldTransform->GetEyePositionWorld());
  const std::optional<float> h1 = Heading(m_camera->GetDirection());
  if (h0 && h1) m_worldTransform->SetRotation(m_worldTransform->GetRotation() + (*h1 - *h0));
}

void CameraFreeFlightController::UpdateCamera() {
  if (m_camera == nullptr || m_worldTransform == nullptr) return;
  const glm::mat4 w = m_worldTransform->GetCombinedMatrix();
  m_camera->SetEye(m_worldTransform->GetEyePositionWorld());
  m_camera->SetUp(glm::vec3(w[1]));
  // The pose looks along its -Z with +Y up.
  m_camera->SetDirection(-glm::vec3(w[2]));
  m_camera->UpdateView();
}

}  // namespace VF
