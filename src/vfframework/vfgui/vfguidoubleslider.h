#pragma once
// A range [lower, upper] on a horizontal track with two handle children: the
// lower handle (first child) and the upper handle (second child). A pointer
// drags either handle or, pressed between them, both together; scroll events
// step the lower value left of the track's centre band and the upper value
// right of it. The scrubbing variant slows all three drags down while the
// pointer is held away from the track, as the scrubbing slider does.
//
// A handle's first layout value is its left edge (abs units from the
// slider's left edge). With hw the slider's half width and eL, eU the
// handles' half widths, the lower handle's centre runs from eL to
// 2*hw - eL, the upper one's from eU to 2*hw - eU.
//
// Drags and scrolls keep lower <= upper: a dragged handle stops at the other
// handle's value (the setters and the step operations do not, they clamp to
// the range only). A degenerate range or track maps to the fraction 0, so no
// NaN reaches a uniform or a layout value. Pointer indices other than 0 and
// 1 are ignored. Rendering thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "misc/vfexport.h"
#include "vfframework/vfgui/vfguiinputelement.h"

namespace VF {
namespace GUI {

struct ElementClass;

class VOXMIRA_API DoubleSlider : public PointerScrollInputElement {
 public:
  DoubleSlider();
  ~DoubleSlider() override;

  // Lays out, places both handles from the values and lays out again.
  void Update(const LayoutInfo& info, float dt, bool updateChildren) override;
  std::unique_ptr<Element> CopySelf() const override;

  // No clamping; "u_valueA" / "u_valueB" and both handles follow.
  virtual void SetLowerValue(float value);
  virtual void SetUpperValue(float value);
  // One drag step of pointer `pointer`; each emits an in-progress action.
  virtual void DragLower(std::int32_t pointer);
  virtual void DragUpper(std::int32_t pointer);
  virtual void DragRange(std::int32_t pointer);

  void SetRange(float minimum, float maximum);
  // -1 stands for 1 % of the range (see the scroll handler for its default
  // there).
  void SetMinIncrement(float step) { m_lowerIncrement = step; }
  void SetMinDecrement(float step) { m_lowerDecrement = step; }
  void SetMaxIncrement(float step) { m_upperIncrement = step; }
  void SetMaxDecrement(float step) { m_upperDecrement = step; }
  // The steps as set; -1 stands for the default of 1 % of the range.
  float GetMinIncrement() const { return m_lowerIncrement; }
  float GetMinDecrement() const { return m_lowerDecrement; }
  float GetMaxIncrement() const { return m_upperIncrement; }
  float GetMaxDecrement() const { return m_upperDecrement; }
  void SetAction(const std::string& action) { m_action = action; }
  void SetArgument(const std::string& argument) { m_argument = argument; }
  const std::string& GetAction() const { return m_action; }
  const std::string& GetArgument() const { return m_argument; }
  float GetLowerValue() const { return m_lower; }
  float GetUpperValue() const { return m_upper; }
  float GetMinimum() const { return m_minimum; }
  float GetMaximum() const { return m_maximum; }
  bool IsDraggingLower() const { return m_draggingLower; }
  bool IsDraggingUpper() const { return m_draggingUpper; }
  bool IsDraggingRange() const { return m_draggingRange; }
  bool IsActive() const { return m_inputEnabled; }
  // Steps clamp to [minimum, maximum] only: the lower value may pass the
  // upper one. No event.
  void StepLowerUp();
  void StepLowerDown();
  void StepUpperUp();
  void StepUpperDown();

  void OnEvent(VF::BasicEvents::GUIPointerMove& event) override;
  void OnEvent(VF::BasicEvents::GUIPointerButton& event) override;
  void OnEvent(VF::BasicEvents::GUIScroll& event) override;

 protected:
  DoubleSlider(const DoubleSlider& other);

  enum class Grip { Lower, Upper, Range };

  // The handles (first and second child), or null.
  Element* LowerHandle() const;
  Element* UpperHandle() const;
  float LowerHalfWidth() const;
  float UpperHalfWidth() const;
  // (value - minimum) / (maximum - minimum), 0 for a degenerate range.
  float Fraction(float value) const;
  // A handle's first layout value, 0 without one.
  static float HandlePosition(const Element* handle);
  static void PlaceHandle(Element* handle, float leftEdge);
  void PlaceHandles();
  // The drag step of one handle from a centre position on the track: clamps
  // it (and returns the clamped position), moves the handle, sets the value
  // and its uniform, and emits the in-progress action.
  float DragHandleTo(Grip grip, float position);
  // Moves both handles by delta, clamped so that both stay on the track.
  void MoveRange(float delta);
  // Hooks of the scrubbing class: a press that started a drag, and a drag
  // ended by a release.
  virtual void OnDragStart(std::int32_t /*pointer*/) {}
  virtual void OnDragEnd(Grip /*grip*/) {}
  void EmitAction(bool inProgress, std::int32_t pointer);

  std::string m_action;
  std::string m_argument;
  bool m_hoveredPointer[2] = {false, false};
  bool m_overLower[2] = {false, false};
  bool m_overUpper[2] = {false, false};
  bool m_overRange[2] = {false, false};
  float m_position[2] = {0.0f, 0.0f};
  float m_previousPosition[2] = {0.0f, 0.0f};
  float m_lower = 0.0f;
  float m_upper = 0.0f;
  float m_minimum = 0.0f;
  float m_maximum = 0.0f;
  float m_lowerIncrement = -1.0f;
  float m_lowerDecrement = -1.0f;
  float m_upperIncrement = -1.0f;
  float m_upperDecrement = -1.0f;
  bool m_draggingLower = false;
  bool m_draggingUpper = false;
  bool m_draggingRange = false;
  std::int32_t m_lowerDragPointer = -1;
  std::int32_t m_upperDragPointer = -1;
  std::int32_t m_rangeDragPointer = -1;
  // False until a value is set, dragged or scrolled: SetRange then also
  // sets lower := minimum and upper := maximum.
  bool m_valuesSet = false;
};

class VOXMIRA_API DoubleScrubbingSlider : public DoubleSlider {
 public:
  DoubleScrubbingSlider() = default;
  ~DoubleScrubbingSlider() override;

  std::unique_ptr<Element> CopySelf() const override;
  // Scrubbing replaces the three plain drags.
  void DragLower(std::int32_t pointer) override { ScrubLower(pointer); }
  void DragUpper(std::int32_t pointer) override { ScrubUpper(pointer); }
  void DragRange(std::int32_t pointer) override { ScrubRange(pointer); }
  void ScrubLower(std::int32_t pointer);
  void ScrubUpper(std::int32_t pointer);
  void ScrubRange(std::int32_t pointer);

  void OnEvent(VF::BasicEvents::GUIPointerMove& event) override;
  using DoubleSlider::OnEvent;

 protected:
  DoubleScrubbingSlider(const DoubleScrubbingSlider& other) = default;
  void OnDragStart(std::int32_t pointer) override;
  void OnDragEnd(Grip grip) override;
  void ScrubHandle(Grip grip, std::int32_t pointer);

  float m_scrubPosition[2] = {0.0f, 0.0f};
  float m_offset[2] = {0.0f, 0.0f};  // pointer y - centre.y
};

// The loader's class table entries for "DoubleSlider" and
// "DoubleScrubbingSlider".
VOXMIRA_API ElementClass MakeDoubleSliderClass(bool scrubbing);

}  // namespace GUI
}  // namespace VF
