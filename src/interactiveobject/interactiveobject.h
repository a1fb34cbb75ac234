#pragma once
// A touchable shape of the virtual room: something a hand tool can point at,
// hover, press and drag (a podium button, a handle, an image item, a plot).
// It is invisible itself; the owner draws whatever stands for it and keeps
// the object's pose in step. Two kinds exist: a sphere (InteractivePoint,
// and its immovable FixedInteractivePoint) and a box (InteractiveCuboid).
//
// Threads: an object is changed and its callbacks run on the frame thread.
// The object scene reads the visible flag, the pose and the pick shape
// under its own mutex; owners that change those from another thread while
// the scene is picked must go through the scene (SetLayerFlag).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "misc/vfexport.h"

class VOXMIRA_API InteractiveObject {
 public:
  using Callback = std::function<void()>;
  // Takes the hand flag of the hovering controller.
  using HoverCallback = std::function<void(bool)>;

  virtual ~InteractiveObject() = default;
  InteractiveObject(const InteractiveObject&) = delete;
  InteractiveObject& operator=(const InteractiveObject&) = delete;

  // The pose as one matrix: translation(position) × rotation (× the uniform
  // box scale for a box).
  virtual glm::mat4 GetTransform() const;
  // Takes the pose apart again: the fourth column gives the position, the
  // first three the rotation (a box first divides out its uniform scale).
  virtual void SetTransform(const glm::mat4& transform);
  // Whether the point touches the shape, allowing `tolerance` more. A
  // hidden object never does.
  virtual bool IsInside(const glm::vec3& point, float tolerance) const = 0;
  virtual bool IsScalable() const = 0;
  virtual bool IsMovable() const = 0;
  // Whether both hands may hold it at once, turning and scaling it.
  virtual bool AllowsTwoHanded() const { return true; }

  // Run when a tool starts holding the object.
  virtual void SetPressCallback(Callback callback);
  virtual void SetHoverEnterCallback(HoverCallback callback);
  virtual void SetHoverExitCallback(HoverCallback callback);
  // Run when a tool lets go of the held object.
  virtual void SetReleaseCallback(Callback callback);
  // When this one runs is up to the tools; the object only keeps it.
  virtual void SetThirdCallback(Callback callback);

  // Stores both. The rotation's element [3][3] must be 1: anything else is
  // reported as a failed check (the values are kept all the same).
  void SetPositionRotation(const glm::vec3& position, const glm::mat4& rotation);
  const glm::mat4& GetRotation() const { return m_rotation; }
  const glm::vec3& GetPosition() const { return m_position; }
  void SetPosition(const glm::vec3& position) { m_position = position; }

  // The sphere's pick radius; a box keeps it as the first component of its
  // size, and a sphere takes the first component of a box size as radius.
  void SetRadius(float radius) { m_size.x = radius; }
  float GetRadius() const { return m_size.x; }
  // The name the widgets use for the pick radius: the first size component,
  // never the pose's box scale.
  void SetScale(float scale) { SetRadius(scale); }
  void SetBoxSize(const glm::vec3& size) { m_size = size; }
  const glm::vec3& GetBoxSize() const { return m_size; }
  void SetBoxScale(float scale) { m_scale = scale; }
  float GetBoxScale() const { return m_scale; }

  bool IsVisible() const { return m_visible; }
  void SetVisible(bool visible) { m_visible = visible; }
  // Set by the grabbing tool while it holds the object.
  bool IsHeld() const { return m_held; }
  void SetHeld(bool held) { m_held = held; }
  bool IsGrabbed() const { return m_grabbed; }
  void SetGrabbed(bool grabbed) { m_grabbed = grabbed; }
  // Set by whoever grabs the object and kept after it lets go, so that the
  // pose a drag ended on is still passed on; whoever passes it clears it.
  bool IsMoved() const { return m_moved; }
  void SetMoved(bool moved) { m_moved = moved; }
  // One flag per hand, so that each hand's hover-enter meets one hover-exit.
  bool IsHovered(bool handFlag) const { return handFlag ? m_hoveredByFlaggedHand : m_hoveredByOtherHand; }
  void SetHovered(bool handFlag, bool hovered) {
    (handFlag ? m_hoveredByFlaggedHand : m_hoveredByOtherHand) = hovered;
  }
  bool GetPulseOnHover() const { return m_pulseOnHover; }
  void SetPulseOnHover(bool pulse) { m_pulseOnHover = pulse; }
  // Among the objects a point touches, a higher priority wins over a nearer
  // object met earlier (see ObjectScene::Pick).
  std::int32_t GetPriority() const { return m_priority; }
  void SetPriority(std::int32_t priority) { m_priority = priority; }

  // The callbacks as stored (empty until set), for the tools to run.
  const Callback& GetPressCallback() const { return m_pressCallback; }
  const Callback& GetReleaseCallback() const { return m_releaseCallback; }
  const Callback& GetThirdCallback() const { return m_thirdCallback; }
  const HoverCallback& GetHoverEnterCallback() const { return m_hoverEnterCallback; }
  const HoverCallback& GetHoverExitCallback() const { return m_hoverExitCallback; }

 protected:
  // Identity rotation at the origin, visible, pulsing on hover, priority 0,
  // no callbacks; `size` and `scale` start the pick shape.
  InteractiveObject(const glm::vec3& size, float scale);

  // Reports a rotation whose element [3][3] is not 1.
  void CheckRotation() const;
  // Reports a failed check of a pose through the assertion routine, until
  // an answer of "Ignore" sets `ignored` (one flag per check site).
  static void ReportFailedCheck(std::atomic<bool>& ignored, const char* source, int line, const char* expression,
                                const char* message);
  // The check of a second rotation (the same place in a project's own
  // coordinates) that the dual kinds keep: element [3][3] must be 1.
  static void CheckSecondRotation(std::atomic<bool>& ignored, const char* source, int line,
                                  const glm::mat4& rotation);

  glm::mat4 m_rotation{1.0f};
  glm::vec3 m_position{0.0f};
  // A sphere's radius is m_size.x; a box spans [0, m_size] in its own axes.
  glm::vec3 m_size{0.0f};
  float m_scale = 1.0f;

 private:
  bool m_visible = true;
  bool m_held = false;
  bool m_hoveredByFlaggedHand = false;
  bool m_hoveredByOtherHand = false;
  bool m_grabbed = false;
  bool m_moved = false;
  bool m_pulseOnHover = true;
  std::int32_t m_priority = 0;
  Callback m_pressCallback;
  Callback m_releaseCallback;
  Callback m_thirdCallback;
  HoverCallback m_hoverEnterCallback;
  HoverCallback m_hoverExitCallback;
};

class InteractivePoint;
using InteractiveObjectPtr = std::shared_ptr<InteractiveObject>;
using InteractivePointPtr = std::shared_ptr<InteractivePoint>;
