#pragma once
// A horizontal track with any number of handles, each with its own value in
// one shared range. The owner adds and removes handles at run time; a
// pointer grabs the handle nearest to it and drags it (handles may pass each
// other). The scrubbing variant slows the drag down while the pointer is
// held away from the track and reports which handle moved. No scroll
// events.
//
// Handle j is child j; its first layout value is its left edge (abs units
// from the slider's left edge). RemoveHandle also removes and destroys the
// handle's element, so that handle j stays child j. Events of the plain
// slider carry values[0] and values[1], 0 for a missing one. A degenerate
// range or track maps to the fraction 0. Pointer indices other than 0 and 1
// are ignored. Rendering thread only.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "misc/vfexport.h"
#include "vfframework/vfgui/vfguiinputelement.h"

namespace VF {
namespace GUI {

struct ElementClass;

class VOXMIRA_API MultiSlider : public PointerInputElement {
 public:
  MultiSlider();
  ~MultiSlider() override;

  // Lays out, places every handle from its value and lays out again.
  void Update(const LayoutInfo& info, float dt, bool updateChildren) override;
  std::unique_ptr<Element> CopySelf() const override;

  // One drag step of handle `handle` to pointer `pointer`; emits an
  // in-progress action.
  virtual void DragHandle(std::int32_t handle, std::int32_t pointer);

  void SetRange(float minimum, float maximum);
  void SetAction(const std::string& action) { m_action = action; }
  void SetArgument(const std::string& argument) { m_argument = argument; }
  const std::string& GetAction() const { return m_action; }
  const std::string& GetArgument() const { return m_argument; }
  float GetMinimum() const { return m_minimum; }
  float GetMaximum() const { return m_maximum; }
  bool IsActive() const { return m_inputEnabled; }

  // Appends `handle` as the last child (the slider owns it) with its value;
  // it starts with no drag pointer. A null element is refused.
  void AddHandle(std::unique_ptr<Element> handle, float value);
  // Removes handle `index` with its element; an index outside the handles
  // is refused with an error.
  void RemoveHandle(std::int32_t index);
  std::int32_t GetHandleCount() const { return m_handleCount; }
  // The value of handle `index`, 0 outside the handles.
  float GetValue(std::int32_t index) const;
  // No clamping; the handle follows at the next Update.
  void SetValue(std::int32_t index, float value);
  bool IsDragging(std::int32_t index) const;

  void OnEvent(VF::BasicEvents::GUIPointerMove& event) override;
  void OnEvent(VF::BasicEvents::GUIPointerButton& event) override;

 protected:
  MultiSlider(const MultiSlider& other);

  Element* HandleElement(std::int32_t index) const;
  float HalfWidth(std::int32_t index) const;
  float Fraction(float value) const;
  // Moves handle j to a centre position (clamped to its track, and
  // returned so), sets its value and emits the in-progress action.
  float MoveHandleTo(std::int32_t handle, float position);
  // Moves and nearest-handle bookkeeping shared by both classes.
  void TrackPointer(const VF::BasicEvents::GUIPointerMove& event);
  // The press half of the button handler; false when the event went no
  // further (not hovered, no handle, a bad pointer).
  bool Press(const VF::BasicEvents::GUIPointerButton& event);
  void EndDrags();
  virtual void EmitDrag(std::int32_t handle);
  void EmitAction(const std::string& argument, float value, float value2, bool inProgress, std::int32_t pointer);

  std::string m_action;
  std::string m_argument;
  bool m_hoveredPointer[2] = {false, false};
  std::int32_t m_handleCount = 0;
  std::vector<std::array<bool, 2>> m_over;
  float m_position[2] = {0.0f, 0.0f};
  std::vector<float> m_values;
  float m_minimum = 0.0f;
  float m_maximum = 0.0f;
  std::vector<bool> m_dragging;
  std::vector<std::int32_t> m_dragPointer;
};

class VOXMIRA_API MultiScrubbingSlider : public MultiSlider {
 public:
  MultiScrubbingSlider() = default;
  ~MultiScrubbingSlider() override;

  std::unique_ptr<Element> CopySelf() const override;
  // Scrubbing replaces the plain drag.
  void DragHandle(std::int32_t handle, std::int32_t pointer) override { ScrubHandle(handle, pointer); }
  void ScrubHandle(std::int32_t handle, std::int32_t pointer);

  void OnEvent(VF::BasicEvents::GUIPointerMove& event) override;
  void OnEvent(VF::BasicEvents::GUIPointerButton& event) override;

 protected:
  MultiScrubbingSlider(const MultiScrubbingSlider& other) = default;
  void EmitDrag(std::int32_t handle) override;

  float m_scrubPosition[2] = {0.0f, 0.0f};
  float m_previousPosition[2] = {0.0f, 0.0f};
  float m_offset[2] = {0.0f, 0.0f};  // pointer y - centre.y
};

// The loader's class table entries for "MultiSlider" and
// "MultiScrubbingSlider".
VOXMIRA_API ElementClass MakeMultiSliderClass(bool scrubbing);

}  // namespace GUI
}  // namespace VF
