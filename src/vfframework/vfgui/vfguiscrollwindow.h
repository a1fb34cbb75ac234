#pragma once
// A window onto a content strip longer than the window along one axis
// (vertical by default). The children are laid out on the strip; the strip
// scrolls by dragging the content, by dragging along the scroll bar strip
// (the 0.1 canvas units at the right edge, or the bottom edge of a
// horizontal window) and by scroll events. Scrolling has inertia, springs
// back when pulled past either end and can snap to a step. The window and
// its children are drawn through the scissor test so that nothing shows
// outside the window.
//
// Lengths given in pt become canvas units through the window's own pixel
// measures: one pt along the axis is unitsPerPixel / pointsPerPixel of that
// axis. The offset is in canvas units.
//
// A snap step that is not positive leaves free scrolling (no snapping); a
// scroll event in the same frame as the previous sample keeps the velocity.
// Pointer indices other than 0 and 1 are ignored. Rendering thread only.
#include <cstdint>

#include <glm/vec2.hpp>

#include "misc/vfexport.h"
#include "vfframework/vfgui/vfguiinputelement.h"

namespace VF {
namespace GUI {

struct ElementClass;

class VOXMIRA_API ScrollWindow : public PointerScrollInputElement {
 public:
  // The lowest float: no snapping until a step is set.
  static constexpr float k_noSnapStep = -3.4028235e38f;

  ScrollWindow();
  ~ScrollWindow() override;

  void Draw(const glm::mat4& viewProjection, bool drawChildren) override;
  void Subscribe(VF::EventManager* manager, std::uint64_t mask) override;
  // Also ends a hold and the pointer lock.
  void Unsubscribe() override;
  // Motion (spring, snap, inertia), the window's layout, the children on
  // the content strip, the clip rectangle and the uniforms.
  void Update(const LayoutInfo& info, float dt, bool updateChildren) override;

  // Content length in pt.
  void SetScrollLength(float lengthPt) { m_contentLength = lengthPt; }
  float GetScrollLength() const { return m_contentLength; }
  // The content length in canvas units before points per pixel are applied
  // (length x unitsPerPixel along the axis).
  float GetContentLength() const;
  // Does not stop the motion.
  void SetScrollOffset(float offset) { m_offset = offset; }
  float GetScrollOffset() const { return m_offset; }
  // The window's extent along the axis in canvas units, as laid out last.
  float GetWindowExtent() const { return 2.0f * HalfExtent(); }
  void SetSnapStep(float stepPt) { m_snapStep = stepPt; }
  float GetSnapStep() const { return m_snapStep; }
  // A fraction of the window's half extent along the axis.
  void SetDragThreshold(float fraction) { m_dragThreshold = fraction; }
  // While set, pointer moves are ignored (scroll events are not).
  void SetPointerLock(bool locked) { m_pointerLock = locked; }
  void SetVertical(bool vertical);
  bool IsVertical() const { return m_vertical; }
  float GetVelocity() const { return m_velocity; }
  bool IsHeld() const { return m_held; }
  bool IsBarDragging() const { return m_barDragging; }

  void OnEvent(VF::BasicEvents::GUIPointerMove& event) override;
  void OnEvent(VF::BasicEvents::GUIPointerButton& event) override;
  void OnEvent(VF::BasicEvents::GUIScroll& event) override;

 protected:
  // The component of a vector along the scroll axis.
  float& Along(glm::vec2& v) const { return m_axis(v); }
  float AlongValue(glm::vec2 v) const { return m_axis(v); }
  // Canvas units per pt along the axis; 0 when the pixel measures give
  // none.
  float PtAlongAxis() const;
  float HalfExtent() const { return AlongValue(m_halfSize); }
  // Over the scroll bar strip (not tested against the rectangle).
  bool OverBar(float x, float y) const;
  bool Outside(float x, float y) const;
  // Offset from a point on the bar strip.
  void DragBar(float x, float y);
  // A button event of a pointer over the bar strip: a press starts a bar
  // drag, a release ends every press. False (nothing done) when the pointer
  // is not over the strip.
  bool BarButton(bool pressed, std::int32_t pointer);
  void EndPress();

  bool m_held = false;
  bool m_barDragging = false;
  std::int32_t m_dragPointer = 0;
  bool m_inside[2] = {false, false};
  bool m_pointerLock = false;
  float m_contentLength = 1.0f;  // pt
  float m_holdCountdown = 0.0f;  // seconds
  float m_offset = 0.0f;         // canvas units
  bool m_vertical = true;
  float& (*m_axis)(glm::vec2&) = nullptr;
  float m_dragThreshold = 0.1f;
  float m_current[2] = {0.0f, 0.0f};
  float m_previous[2] = {0.0f, 0.0f};
  float m_press[2] = {0.0f, 0.0f};
  float m_velocity = 0.0f;  // canvas units per second
  float m_lastSampleTime = 0.0f;
  float m_elapsed = 0.0f;
  float m_snapStep = k_noSnapStep;  // pt
  bool m_childrenDeactivated = false;
};

// Moved only by the bar and by scroll events: the content cannot be dragged.
class VOXMIRA_API ScrollWindowNoDrag : public ScrollWindow {
 public:
  ScrollWindowNoDrag() = default;
  ~ScrollWindowNoDrag() override;

  void OnEvent(VF::BasicEvents::GUIPointerMove& event) override;
  void OnEvent(VF::BasicEvents::GUIPointerButton& event) override;
  using ScrollWindow::OnEvent;
};

// The loader's class table entries for "ScrollWindow" and
// "ScrollWindowNoDrag".
VOXMIRA_API ElementClass MakeScrollWindowClass(bool noDrag);

}  // namespace GUI
}  // namespace VF
