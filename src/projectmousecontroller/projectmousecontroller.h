#pragma once
// Desktop mouse control of the current project: a middle-button drag turns
// it on a virtual sphere (an arcball), the wheel zooms it a step at a time,
// and with the left Shift key held the wheel and a drag move and turn an
// on-screen cut plane through it, drawn as a stick with a ball while Shift
// is held. Made on Core's camera and given Core; the application tells it
// each frame whether it is disabled (no main project, or a head-set mode)
// and whether a menu is open, and calls Update.
//
// Frame thread only: events and Update arrive there.
#include <cstdint>
#include <utility>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "misc/coretrace.h"
#include "misc/vfexport.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/eventmanager.h"

class Core;
class VoxelProject;
namespace VF {
class Camera;
}

class VOXMIRA_API ProjectMouseController final : public VF::EventReceiver<VF::BasicEvents::OnKeyEvent>,
                                                 public VF::EventReceiver<VF::BasicEvents::OnScrollEvent>,
                                                 public VF::EventReceiver<VF::BasicEvents::OnMouseButtonEvent>,
                                                 public VF::EventReceiver<VF::BasicEvents::OnMouseMoveEvent> {
 public:
  // The on-screen plane's stick (from the plane's centre out to the ball)
  // and ball.
  static constexpr float k_stickStartSize = 0.001f;
  static constexpr float k_ballSize = 0.05f;
  // How far the stick reaches out of the plane, room units.
  static constexpr float k_stickLength = 0.15f;
  // A notch zooms by a tenth, and a notch back undoes it; a frame applies
  // one step however many notches came within it.
  static constexpr float k_zoomIn = 1.1f;
  static constexpr float k_zoomOut = 1.0f / 1.1f;
  // A notch moves the plane by this share of its range.
  static constexpr float k_planeStep = 0.02f;
  // The plane's range over the project's largest half extent: a little
  // over the half diagonal of a cube (sqrt 3).
  static constexpr float k_rangePerExtent = 1.733f;

  explicit ProjectMouseController(VF::Camera* camera);
  // The receiver bases leave the event manager as they are destroyed.
  ~ProjectMouseController() override;
  ProjectMouseController(const ProjectMouseController&) = delete;
  ProjectMouseController& operator=(const ProjectMouseController&) = delete;

  void SetCore(Core* core);
  // Disabling releases a held Shift: a head-set mode starts without it.
  void SetDisabled(bool disabled);
  void SetMenuOpen(bool open);
  // Applies a pending zoom step and, while Shift is held, places and draws
  // the on-screen cut plane; a plane changed by a Shift+Space or a notch
  // that came and went between two frames is given to the project too.
  void Update();
  // The on-screen plane is taken off the project, which starts again from
  // the first plane the next time Shift is held.
  void ResetPlane();

  void OnEvent(const VF::BasicEvents::OnKeyEvent& event) override;
  void OnEvent(const VF::BasicEvents::OnScrollEvent& event) override;
  void OnEvent(const VF::BasicEvents::OnMouseButtonEvent& event) override;
  void OnEvent(const VF::BasicEvents::OnMouseMoveEvent& event) override;

  // The plane's offsets (shares of its range) for the normal `normal` over
  // the box `low`..`high`: the highest leaves the whole box (the plane on
  // the box's face), the lowest a slab of one step or half the box,
  // whichever is thinner. The first plane lies on that face, so the first
  // notch down cuts.
  static glm::vec2 PlaneOffsetBounds(const glm::vec3& normal, const glm::vec3& low, const glm::vec3& high,
                                     float range);

  // The cursor on the virtual sphere of a window of that size: inside the
  // window's inscribed circle on the sphere's near half (z <= 0), outside
  // it on the rim (z = 0). A window without width or height has no sphere:
  // the point is not finite.
  static glm::vec4 SpherePoint(float x, float y, std::int32_t width, std::int32_t height);
  // The turn in the project's own frame that carries the sphere point `from`
  // to `to`, as seen through `camera` with the project drawn by
  // `corrected`. The identity when they are the same, and when the angle or
  // the axis is zero or not finite (opposite or parallel points, a singular
  // matrix): a NaN turn would stay in the project's rotation for good.
  static glm::mat4 ArcballRotation(const glm::vec4& from, const glm::vec4& to, const glm::mat4& projection,
                                   const glm::mat4& view, const glm::mat4& corrected);

  bool IsDisabled() const { return m_disabled; }
  bool IsMenuOpen() const { return m_menuOpen; }
  bool IsDragging() const { return m_dragging; }
  bool IsShiftHeld() const { return m_shiftHeld; }
  bool IsZoomRequested() const { return m_zoomRequested; }
  const glm::vec3& GetPlaneNormal() const { return m_planeNormal; }
  float GetPlaneOffset() const { return m_planeOffset; }
  float GetPlaneRange() const { return m_planeRange; }
  const glm::vec4& GetPreviousPoint() const { return m_previousPoint; }
  Core* GetCore() const { return m_core; }
  VF::Camera* GetCamera() const { return m_camera; }

 private:
  VoxelProject* CurrentProject() const;
  void ConfigureOnScreenPlane(VoxelProject& project);
  void ConfigureOnScreenPlaneOnce();
  void UpdateOnScreenPlane(VoxelProject& project);
  // Gives the plane to the project (and the session).
  void PlacePlane(VoxelProject& project);
  // The project's box in voxel space (its surfaces' for a project without a
  // volume).
  static std::pair<glm::vec3, glm::vec3> PlaneBox(VoxelProject& project);
  // Holds the offset between the bounds for the current normal.
  void ClampPlaneOffset();

  Core* m_core = nullptr;
  VF::Camera* m_camera;
  glm::vec4 m_previousPoint{0.0f, 0.0f, -1.0f, 1.0f};
  glm::vec3 m_planeNormal{-1.0f, 0.0f, 0.0f};
  bool m_dragging = false;
  bool m_hasPreviousPoint = false;
  bool m_shiftHeld = false;
  bool m_zoomRequested = false;
  bool m_zoomIn = false;
  bool m_disabled = false;
  bool m_menuOpen = false;
  float m_scrollAccumulator = 0.0f;
  float m_planeRange = 0.0f;
  float m_planeOffset = 0.0f;
  glm::vec3 m_boxLow{0.0f};
  glm::vec3 m_boxHigh{0.0f};
  // The plane changed while Shift was not held at a frame (a quick
  // Shift+Space): the next frame gives it to the project.
  bool m_planePending = false;
};
