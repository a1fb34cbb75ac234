#pragma once
// A horizontal time axis for a sequence of a given duration. It carries
// tick marks with second labels, spaced by how much room a second gets at
// the current width and zoom; it reports the time under each pointer and
// calls a seek callback while a pointer presses and drags on it.
//
// Times are reported only over the visible part that a parent scroll window
// sets every update: a timeline outside a scroll window never reports a
// time and never seeks. Tick marks are children named
// "<name>_tickMark_<seconds>", each with a label child "<tick>_label"; any
// child whose name contains "tickMark" is replaced by a rebuild.
//
// A duration under one second, a width or zoom that is zero, negative or
// not finite give no ticks. The tick count is bounded (k_maxTicks), however
// long the duration or deep the zoom. Pointer indices other than 0 and 1
// are ignored. Rendering thread only.
#include <cstdint>
#include <functional>
#include <memory>

#include <glm/vec2.hpp>

#include "misc/vfexport.h"
#include "vfframework/vfgui/vfguiinputelement.h"

namespace VF {
namespace GUI {

struct ElementClass;

class VOXMIRA_API Timeline : public PointerInputElement {
 public:
  // At most this many tick intervals: beyond it the step grows instead (fewer
  // than twice as many ticks result).
  static constexpr std::int32_t k_maxTicks = 1000;

  Timeline();
  ~Timeline() override;

  void SetVisibleRect(glm::vec2 topLeft, glm::vec2 bottomRight) override;
  // A copy with the same fields and seek callback; Clone copies the ticks
  // with the other children.
  std::unique_ptr<Element> CopySelf() const override;

  // Milliseconds; negative durations are refused. Rebuilds the ticks,
  // forced when the duration changed.
  void SetDuration(std::int32_t milliseconds);
  std::int32_t GetDuration() const { return m_duration; }
  // The unzoomed width (the width layout value as declared).
  void SetWidthValue(float width);
  float GetWidthValue() const { return m_widthValue; }
  // Rebuilds the ticks if the step changes and sets the first width layout
  // value to zoom * width value.
  void SetZoom(float zoom);
  float GetZoom() const { return m_zoom; }
  std::int32_t GetTickStep() const { return m_tickStep; }
  // Milliseconds under pointer 0 or 1, -1 when it is not over the visible
  // part of the timeline.
  std::int32_t GetTimeUnderPointer(std::int32_t pointer) const;
  bool IsSeeking() const { return m_seeking; }

  void SetSeekCallback(std::function<void(std::int32_t)> callback) { m_seekCallback = std::move(callback); }
  // Set whenever the tick set is rebuilt; the owner reads and clears it.
  bool GetTicksRebuilt() const { return m_ticksRebuilt; }
  void SetTicksRebuilt(bool rebuilt) { m_ticksRebuilt = rebuilt; }

  void OnEvent(VF::BasicEvents::GUIPointerMove& event) override;
  void OnEvent(VF::BasicEvents::GUIPointerButton& event) override;

 protected:
  Timeline(const Timeline& other);

 private:
  void RebuildTicks(bool force);
  void RemoveTicks();
  void AddTick(std::int32_t seconds);

  std::int32_t m_duration = 0;  // milliseconds
  std::int32_t m_tickStep = 0;  // seconds
  float m_widthValue = 0.0f;
  float m_zoom = 1.0f;
  glm::vec2 m_visibleTopLeft{0.0f, 0.0f};
  glm::vec2 m_visibleBottomRight{0.0f, 0.0f};
  bool m_seeking = false;
  std::int32_t m_seekPointer = 0;
  std::int32_t m_timeUnderPointer[2] = {-1, -1};
  std::function<void(std::int32_t)> m_seekCallback;
  bool m_ticksRebuilt = false;
};

// The loader's class table entry for "Timeline": "seconds" (default 10)
// and the first width layout value.
VOXMIRA_API ElementClass MakeTimelineClass();

}  // namespace GUI
}  // namespace VF
