#pragma once
// Lets a desktop user fly through the world: W, A, S, D (or the arrows)
// move, Q and E rise and sink, a right-button drag turns the view, a game
// pad's sticks move and turn. It moves the user's place in the world (the
// VR world transform's translation and turn) and aims the camera; the
// camera's eye then follows the world position of the tracked eye.
//
// Threads: the window callbacks deliver records on the frame thread, but a
// managed host calls the application's handlers from its own thread. The
// handlers therefore only queue the record (under a mutex); `Update`, on the
// frame thread, applies the queued records in arrival order before it moves
// anything, so all other state is touched by the frame thread alone.
// Everything except the handlers must be called on the frame thread.
#include <array>
#include <cstdint>
#include <mutex>
#include <variant>
#include <vector>

#include <glm/glm.hpp>

#include "misc/vfexport.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/eventmanager.h"

namespace VF {

class Camera;
class VRWorldTransform;

class VOXMIRA_API CameraFreeFlightController final : public EventReceiver<BasicEvents::OnMouseButtonEvent>,
                                                     public EventReceiver<BasicEvents::OnMouseMoveEvent>,
                                                     public EventReceiver<BasicEvents::OnKeyEvent>,
                                                     public EventReceiver<BasicEvents::OnJoystickMoveEvent> {
 public:
  // Stick deflections up to this magnitude count as 0.
  static constexpr float k_stickDeadZone = 0.1f;
  // Records waiting for the next frame. A host that keeps sending while no
  // frame runs cannot grow the queue without bound: consecutive pad records
  // always merge (only the last one counts); a full queue drops the records
  // that a later one overrides (see CompactQueue), and only what still does
  // not fit is dropped and logged at the next frame.
  static constexpr std::size_t k_maxQueuedRecords = 4096;

  // The transform is not owned and must outlive the controller.
  explicit CameraFreeFlightController(VRWorldTransform* worldTransform);
  ~CameraFreeFlightController() override;

  // Not owned. Update and UpdateCamera do nothing without a camera.
  void SetCamera(Camera* camera) { m_camera = camera; }
  // World units per second at full input.
  void SetSpeed(float speed) { m_speed = speed; }

  // Movement off: keys and sticks neither move nor turn, but the camera's
  // eye still follows the world transform.
  void SetSuspended(bool suspended) { m_suspended = suspended; }
  bool IsSuspended() const { return m_suspended; }
  // Input off: key and button records are ignored, a drag stops; blocking
  // also releases the six movement keys.
  void SetBlocked(bool blocked);
  bool IsBlocked() const { return m_blocked; }

  // Once per frame: applies the queued records, then moves by the held keys
  // and the sticks over `seconds` and puts the camera's eye at the world
  // position of the tracked eye. stopRotating ends a drag.
  void Update(float seconds, bool stopRotating);
  // Re-aims the camera from the world transform's turn and viewer pose.
  void UpdateCamera();
  // Turns the view by delta.x (yaw, about the world's vertical) and
  // delta.y (pitch), radians, and the world by the heading change. A pitch
  // that would carry the view over the pole is dropped; the yaw still
  // applies.
  void Rotate(const glm::vec2& delta);

  // Handlers, called by the event manager on any thread: they only queue.
  void OnEvent(const BasicEvents::OnMouseButtonEvent& event) override;
  void OnEvent(const BasicEvents::OnMouseMoveEvent& event) override;
  void OnEvent(const BasicEvents::OnKeyEvent& event) override;
  void OnEvent(const BasicEvents::OnJoystickMoveEvent& event) override;

 private:
  using Record = std::variant<BasicEvents::OnMouseButtonEvent, BasicEvents::OnMouseMoveEvent, BasicEvents::OnKeyEvent,
                              BasicEvents::OnJoystickMoveEvent>;

  // forward, backward, left, right, up, down
  static constexpr int k_movementFlags = 6;

  void Queue(const Record& record);
  static void CompactQueue(std::vector<Record>& queue);
  // The movement flag an engine key code sets, or -1.
  static int MovementFlag(std::int32_t key);
  std::array<bool*, k_movementFlags> MovementFlags();
  void ApplyQueuedRecords();
  void Apply(const BasicEvents::OnMouseButtonEvent& event);
  void Apply(const BasicEvents::OnMouseMoveEvent& event);
  void Apply(const BasicEvents::OnKeyEvent& event);
  void Apply(const BasicEvents::OnJoystickMoveEvent& event);
  void ReleaseMovementKeys();

  float m_speed = 1.0f;
  bool m_forward = false;
  bool m_backward = false;
  bool m_left = false;
  bool m_right = false;
  bool m_up = false;
  bool m_down = false;
  bool m_rotating = false;
  bool m_middleHeld = false;
  // After the dead zone: side, forward, turn, pitch.
  float m_stick[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  // Radians per second per unit of turn or pitch axis.
  float m_stickTurnSpeed = 1.0f;
  // Radians per pixel of mouse movement.
  float m_mouseSensitivity = 0.002f;
  float m_lastMouseX = 0.0f;
  float m_lastMouseY = 0.0f;
  Camera* m_camera = nullptr;
  bool m_suspended = false;
  VRWorldTransform* m_worldTransform;
  bool m_blocked = false;

  // The only state shared with other threads.
  std::mutex m_queueMutex;
  std::vector<Record> m_queue;     // guarded by m_queueMutex
  std::uint64_t m_droppedRecords = 0;  // guarded by m_queueMutex
  // Swapped with m_queue by the frame thread, so both keep their capacity.
  std::vector<Record> m_applying;
};

}  // namespace VF
