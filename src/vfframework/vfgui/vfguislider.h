#pragma once
// Horizontal value sliders: a track element whose first child is the handle.
// A pointer drags the handle between the track's ends, scroll events step
// the value, and the value maps linearly onto [minimum, maximum]. The
// scrubbing slider slows the handle down, to a tenth of the pointer's speed,
// while the pointer is held away from the track, for fine settings.
//
// The handle's first layout value is its left edge (abs units, measured
// from the slider's left edge): the slider writes it and the next Update
// lays the handle out from it. With e the handle's half width and hw the
// slider's, the handle's centre runs from e to 2*hw - e.
//
// A degenerate range (minimum == maximum) or track (2*hw - 2*e <= 0) maps
// every position to the fraction 0: nothing divides by zero and no NaN
// reaches a uniform or a layout value. Value setters do not clamp; drags and
// steps do. Pointer indices other than 0 and 1 are ignored. Rendering
// thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "misc/vfexport.h"
#include "vfframework/vfgui/vfguiinputelement.h"

namespace VF {
namespace GUI {

struct ElementClass;

class VOXMIRA_API Slider : public PointerScrollInputElement {
 public:
  Slider();
  ~Slider() override;

  // Lays out, places the handle from the value and lays out again, so that
  // the handle follows in the same frame.
  void Update(const LayoutInfo& info, float dt, bool updateChildren) override;
  // While inactive (SetActive(false)), pointer moves are ignored (scroll
  // events still act where the pointer was last recorded).
  std::unique_ptr<Element> CopySelf() const override;

  // No clamping: the handle may be placed beyond the track.
  virtual void SetValue(float value);
  // Moves the handle to where pointer `pointer` is (clamped to the track),
  // sets the value from it and emits an in-progress action.
  virtual void DragTo(std::int32_t pointer);

  void SetRange(float minimum, float maximum);
  // -1 stands for 1 % of the range.
  void SetIncrement(float increment) { m_increment = increment; }
  void SetAction(const std::string& action) { m_action = action; }
  void SetArgument(const std::string& argument) { m_argument = argument; }
  const std::string& GetAction() const { return m_action; }
  const std::string& GetArgument() const { return m_argument; }
  float GetValue() const { return m_value; }
  float GetMinimum() const { return m_minimum; }
  float GetMaximum() const { return m_maximum; }
  bool IsDragging() const { return m_dragging; }
  bool IsActive() const { return m_inputEnabled; }
  // One step up or down, clamped to the range; no event.
  void StepUp();
  void StepDown();

  void OnEvent(VF::BasicEvents::GUIPointerMove& event) override;
  void OnEvent(VF::BasicEvents::GUIPointerButton& event) override;
  void OnEvent(VF::BasicEvents::GUIScroll& event) override;

 protected:
  Slider(const Slider& other);

  // The handle (first child), or null.
  Element* Handle() const;
  // The handle's half width e.
  float HandleHalfWidth() const;
  // (value - minimum) / (maximum - minimum), 0 for a degenerate range.
  float Fraction(float value) const;
  // (position - e) / (2*hw - 2*e) for a position on the track, 0 for a
  // degenerate track.
  float TrackFraction(float position) const;
  // Clamps a handle centre position to [e, 2*hw - e]; e for a degenerate
  // track.
  float ClampToTrack(float position) const;
  // Writes the handle's first layout value.
  void PlaceHandle(float leftEdge);
  // The step of StepUp, StepDown and scroll events.
  float Step() const;
  // The hover test: inside the slider and its clip rectangle, or dragging
  // with this pointer.
  bool IsOver(float x, float y, std::int32_t pointer) const;
  // Sets handle, "u_value" and value from a handle centre position already
  // clamped to the track, and emits the in-progress action.
  void SetFromTrackPosition(float position);
  // Press and release as both classes take them; `onPress` runs after a
  // press has started a drag, `onDragRelease` when the dragging pointer is
  // released, before the release action.
  void HandleButton(const VF::BasicEvents::GUIPointerButton& event,
                    const std::function<void(std::int32_t)>& onPress,
                    const std::function<void(std::int32_t)>& onDragRelease);
  void EmitAction(float value, bool inProgress, std::int32_t pointer);
  void EmitHover(std::int32_t pointer, bool entered, float value);
  std::string m_action;
  std::string m_argument;
  bool m_hoveredPointer[2] = {false, false};
  float m_position[2] = {0.0f, 0.0f};  // pointer x from the slider's left edge
  float m_value = 0.0f;
  float m_minimum = 0.0f;
  float m_maximum = 0.0f;
  float m_increment = -1.0f;
  bool m_dragging = false;
  std::int32_t m_dragPointer = 0;
};

// While dragging, the pointer's distance from the track slows the handle:
// level with the track it follows the pointer; b track heights away (less
// half a height) it moves at 1 - min(b / 16, 0.9) of the pointer's speed,
// and its constAspect layout value narrows to that factor until release.
class VOXMIRA_API ScrubbingSlider : public Slider {
 public:
  ScrubbingSlider() = default;
  ~ScrubbingSlider() override;

  std::unique_ptr<Element> CopySelf() const override;
  // Scrubbing replaces the plain drag.
  void DragTo(std::int32_t pointer) override { ScrubTo(pointer); }
  void ScrubTo(std::int32_t pointer);

  void OnEvent(VF::BasicEvents::GUIPointerMove& event) override;
  void OnEvent(VF::BasicEvents::GUIPointerButton& event) override;
  using Slider::OnEvent;

 protected:
  ScrubbingSlider(const ScrubbingSlider& other) = default;

  float m_scrubPosition[2] = {0.0f, 0.0f};
  float m_previousPosition[2] = {0.0f, 0.0f};
  float m_offset[2] = {0.0f, 0.0f};  // pointer y - centre.y
};

// The loader's class table entries for "Slider" and "ScrubbingSlider".
VOXMIRA_API ElementClass MakeSliderClass(bool scrubbing);

}  // namespace GUI
}  // namespace VF
