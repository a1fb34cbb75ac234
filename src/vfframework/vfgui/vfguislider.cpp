/*
 * Keeps one value in step with a handle's position, the "u_value" uniform and the events sent to
 * the target. Pointer moves record a position and a hover flag per pointer; buttons and
 * pointer-bound scrolls act only on a pointer whose flag is set, so they depend on an earlier
 * move. A drag runs from HandleButton through DragTo or ScrubTo to SetFromTrackPosition, which
 * updates handle, uniform and value and then emits. Update places the handle from the value again
 * each frame, so the value is what lasts.
 */
#include "vfframework/vfgui/vfguislider.h"

#include <algorithm>
#include <cmath>

#include "vfframework/vfgui/vfguielementclasses.h"
#include "vfframework/vfgui/vfguivaluemath.h"

namespace VF::GUI {

using ValueMath::ClampOrdered;
using ValueMath::SafeQuotient;

Slider::Slider() = default;

// A field added to the class must be added to this list too, or a clone starts with that field's
// default.
Slider::Slider(const Slider& other)
    : VF::EventReceiverBase(),
      PointerScrollInputElement(other),
      m_action(other.m_action),
      m_argument(other.m_argument),
      m_hoveredPointer{other.m_hoveredPointer[0], other.m_hoveredPointer[1]},
      m_position{other.m_position[0], other.m_position[1]},
      m_value(other.m_value),
      m_minimum(other.m_minimum),
      m_maximum(other.m_maximum),
      m_increment(other.m_increment),
      m_dragging(other.m_dragging),
      m_dragPointer(other.m_dragPointer) {}

// The receiver bases leave their channels as they are destroyed.
Slider::~Slider() = default;

std::unique_ptr<Element> Slider::CopySelf() const { return std::unique_ptr<Element>(new Slider(*this)); }

void Slider::Update(const LayoutInfo& info, float dt, bool updateChildren) {
  Element::Update(info, dt, updateChildren);
  if (Handle() == nullptr) return;
  // The first pass has to come before this, since both half widths are read from the finished
  // layout. With half widths 100 and 10 the track is 180, and the fraction 0.5 puts the left edge
  // at 90, so the handle's centre is at 100, the middle.
  const float track = 2.0f * m_halfSize.x - 2.0f * HandleHalfWidth();
  PlaceHandle(track * Fraction(m_value));
  // The second pass only moves the handle: time and actors have had this
  // frame's step already.
  Element::Update(info, 0.0f, updateChildren);
}

// Leaves m_value and "u_value" as they are; the handle takes up the new range at the next Update.
void Slider::SetRange(float minimum, float maximum) {
  m_minimum = minimum;
  m_maximum = maximum;
}

Element* Slider::Handle() const { return m_children.empty() ? nullptr : m_children.front().get(); }

float Slider::HandleHalfWidth() const {
  const Element* handle = Handle();
  return handle != nullptr ? handle->m_halfSize.x : 0.0f;
}

// The inverse of minimum + (maximum - minimum) * f, which the drag code uses: in the range -10 to
// 30 the value 0 gives 0.25.
float Slider::Fraction(float value) const { return SafeQuotient(value - m_minimum, m_maximum - m_minimum); }

float Slider::TrackFraction(float position) const {
  const float e = HandleHalfWidth();
  const float track = 2.0f * m_halfSize.x - 2.0f * e;
  // Written as a negated comparison so that a NaN track also ends here. With half widths 100 and
  // 10, position 10 gives 0, 55 gives 45 / 180 = 0.25 and 190 gives 1.
  if (!(track > 0.0f)) return 0.0f;
  return SafeQuotient(position - e, track);
}

float Slider::ClampToTrack(float position) const {
  const float e = HandleHalfWidth();
  const float end = 2.0f * m_halfSize.x - e;
  // A handle as wide as the slider leaves end equal to e, and then e is the one position there is.
  if (!(end > e) || !std::isfinite(position)) return e;
  return ClampOrdered(position, e, end);
}

void Slider::PlaceHandle(float leftEdge) {
  Element* handle = Handle();
  if (handle == nullptr || handle->m_layout.empty()) return;
  // Picks the layout value by its place in the list, not by its side, so the handle's left edge
  // must be declared first.
  handle->m_layout.front().value = std::isfinite(leftEdge) ? leftEdge : 0.0f;
}

// Only exactly -1 selects the relative step: a range of 0 to 50 then steps by 0.5.
float Slider::Step() const { return m_increment == -1.0f ? 0.01f * (m_maximum - m_minimum) : m_increment; }

void Slider::SetValue(float value) {
  m_value = value;
  const float f = Fraction(value);
  SetFloatParameter("u_value", f);
  // Writes the layout value only; the handle's rectangle follows when Update next lays it out.
  PlaceHandle((2.0f * m_halfSize.x - 2.0f * HandleHalfWidth()) * f);
}

void Slider::StepUp() { SetValue(ClampOrdered(m_value + Step(), m_minimum, m_maximum)); }

void Slider::StepDown() { SetValue(ClampOrdered(m_value - Step(), m_minimum, m_maximum)); }

bool Slider::IsOver(float x, float y, std::int32_t pointer) const {
  // The pointer that holds the drag stays "over" outside the rectangle; without this, leaving the
  // slider would clear its hover flag and its release would be ignored.
  const bool held = m_dragging && m_dragPointer == pointer;
  const glm::vec2 point(x, y);
  return held || (Contains(point) && ClipContains(point));
}

void Slider::SetFromTrackPosition(float position) {
  // The position is the handle's centre while the layout wants its left edge: with e = 10, centre
  // 55 becomes edge 45.
  PlaceHandle(position - HandleHalfWidth());
  const float f = TrackFraction(position);
  SetFloatParameter("u_value", f);
  m_value = m_minimum + (m_maximum - m_minimum) * f;
  EmitAction(m_value, /*inProgress=*/true, /*pointer=*/0);
}

void Slider::DragTo(std::int32_t pointer) {
  if (!ValidPointer(pointer)) return;
  m_position[pointer] = ClampToTrack(m_position[pointer]);
  SetFromTrackPosition(m_position[pointer]);
}

void Slider::EmitAction(float value, bool inProgress, std::int32_t pointer) {
  VF::BasicEvents::GUIAction event;
  event.action = m_action;
  event.argument = m_argument;
  event.value = value;
  event.value2 = 0.0f;
  event.inProgress = inProgress;
  event.pointer = pointer;
  VF::Emit(Target(), event, m_eventMask);
}

void Slider::EmitHover(std::int32_t pointer, bool entered, float value) {
  VF::BasicEvents::GUIHover event;
  event.text = m_action;
  event.pointer = pointer;
  event.entered = entered;
  event.value = value;
  VF::Emit(Target(), event, m_eventMask);
}

void Slider::OnEvent(VF::BasicEvents::GUIPointerMove& event) {
  const std::int32_t i = event.pointer;
  if (!m_inputEnabled || !ValidPointer(i)) return;
  m_position[i] = event.x - (m_centre.x - m_halfSize.x);
  if (IsOver(event.x, event.y, i)) {
    m_hoveredPointer[i] = true;
    if (m_dragging && m_dragPointer == i) {
      DragTo(i);
    } else {
      // Clamping makes the outer half handle at each end report the range's end: with e = 10,
      // position 4 is read as 10 and gives the minimum.
      m_position[i] = ClampToTrack(m_position[i]);
      EmitHover(i, /*entered=*/true, m_minimum + (m_maximum - m_minimum) * TrackFraction(m_position[i]));
    }
    return;
  }
  if (m_hoveredPointer[i]) {
    m_position[i] = ClampToTrack(m_position[i]);
    EmitHover(i, /*entered=*/false, m_minimum + (m_maximum - m_minimum) * TrackFraction(m_position[i]));
  }
  m_hoveredPointer[i] = false;
}

void Slider::OnEvent(VF::BasicEvents::GUIPointerButton& event) {
  HandleButton(event, [](std::int32_t) {}, [this](std::int32_t i) { DragTo(i); });
}

void Slider::HandleButton(const VF::BasicEvents::GUIPointerButton& event,
                          const std::function<void(std::int32_t)>& onPress,
                          const std::function<void(std::int32_t)>& onDragRelease) {
  const std::int32_t i = event.pointer;
  if (!ValidPointer(i)) return;
  // Ignores buttons of a pointer that is not over the slider. A dragging pointer still passes,
  // because its moves keep the flag set.
  if (!m_hoveredPointer[i]) {
    m_pressed = false;
    return;
  }
  if (event.pressed) {
    // The value waits for the pointer to move or be released.
    m_pressed = true;
    m_dragging = true;
    // A press by the other pointer takes the drag over.
    m_dragPointer = i;
    onPress(i);
    return;
  }
  // Runs before the final action because the callback may still change m_value. When the other
  // pointer is released, the callback is skipped and the value stays as it was.
  if (m_pressed && i == m_dragPointer) onDragRelease(i);
  m_dragging = false;
  m_pressed = false;
  EmitAction(m_value, /*inProgress=*/false, i);
}

void Slider::OnEvent(VF::BasicEvents::GUIScroll& event) {
  const std::int32_t i = event.pointer;
  if (!ValidPointer(i) || !std::isfinite(event.amount)) return;
  // Only pointer-bound scrolls need the pointer over the slider; the others act wherever it is.
  if (event.pointerBound && !m_hoveredPointer[i]) return;
  const float step = Step();
  // Only the sign of the amount counts: one event moves one step, however large the amount.
  m_value = ClampOrdered(event.amount > 0.0f ? m_value + step : m_value - step, m_minimum, m_maximum);
  // A NaN step or range leaves no NaN value behind.
  if (!std::isfinite(m_value)) m_value = std::isfinite(m_minimum) ? m_minimum : 0.0f;
  // The handle is not moved here; the next Update places it from m_value.
  SetFloatParameter("u_value", Fraction(m_value));
  // Ends a drag in progress, as the next pointer move would otherwise replace the scrolled value.
  m_dragging = false;
  m_pressed = false;
  EmitAction(m_value, /*inProgress=*/false, i);
}

ScrubbingSlider::~ScrubbingSlider() = default;

std::unique_ptr<Element> ScrubbingSlider::CopySelf() const {
  return std::unique_ptr<Element>(new ScrubbingSlider(*this));
}

void ScrubbingSlider::ScrubTo(std::int32_t pointer) {
  if (!ValidPointer(pointer)) return;
  const std::int32_t i = pointer;
  // b: the pointer's distance from the track's centre line in track
  // heights, less half a height (0 level with the track; a track without
  // height counts as level).
  const auto [b, c] = ValueMath::Scrub(m_offset[i], m_halfSize.y);
  // Only the movement since the last pointer move is scaled: with c = 0.5, a move of 20 shifts the
  // handle by 10.
  const float d = c * (m_position[i] - m_previousPosition[i]);
  // On the track the handle keeps up with the pointer; away from it only
  // the scaled movement counts.
  m_scrubPosition[i] = (b != 0.0f ? m_scrubPosition[i] : m_position[i]) + d;
  if (Element* handle = Handle()) handle->SetLayoutValue(LayoutSide::ConstAspect, LayoutUnit::Abs, c);
  // Stored clamped, so movement past an end does not pile up and has to be undone before the
  // handle turns back.
  m_scrubPosition[i] = ClampToTrack(m_scrubPosition[i]);
  SetFromTrackPosition(m_scrubPosition[i]);
}

void ScrubbingSlider::OnEvent(VF::BasicEvents::GUIPointerMove& event) {
  const std::int32_t i = event.pointer;
  if (!m_inputEnabled || !ValidPointer(i)) return;
  // Must be saved before m_position is overwritten, since ScrubTo works on the difference.
  // Positions stay unclamped here, unlike in Slider, so that this difference is the pointer's real
  // movement.
  m_previousPosition[i] = m_position[i];
  m_position[i] = event.x - (m_centre.x - m_halfSize.x);
  m_offset[i] = event.y - m_centre.y;
  m_hoveredPointer[i] = false;
  if (!IsOver(event.x, event.y, i)) return;
  m_hoveredPointer[i] = true;
  if (m_dragging && m_dragPointer == i) ScrubTo(i);
}

void ScrubbingSlider::OnEvent(VF::BasicEvents::GUIPointerButton& event) {
  // The press starts the scrub from the pointer's own position, so an earlier drag's end point is
  // not carried over.
  HandleButton(
      event, [this](std::int32_t i) { m_scrubPosition[i] = m_position[i]; },
      [this](std::int32_t i) {
        // Makes the movement zero, so the release does not add the last move a second time.
        m_previousPosition[i] = m_position[i];
        ScrubTo(i);
        // Released: the handle takes its full width again.
        if (Element* handle = Handle()) handle->SetLayoutValue(LayoutSide::ConstAspect, LayoutUnit::Abs, 1.0f);
      });
}

ElementClass MakeSliderClass(bool scrubbing) {
  ElementClass entry;
  if (scrubbing) {
    entry.create = [](const ElementSettings&) -> std::unique_ptr<Element> { return std::make_unique<ScrubbingSlider>(); };
  } else {
    entry.create = [](const ElementSettings&) -> std::unique_ptr<Element> { return std::make_unique<Slider>(); };
  }
  // Serves both classes, as the cast to Slider also accepts a ScrubbingSlider.
  entry.configure = [](Element& element, const ElementSettings& settings) {
    auto* slider = dynamic_cast<Slider*>(&element);
    if (slider == nullptr) return;
    slider->SetRange(settings.min, settings.max);
    slider->SetIncrement(settings.increment);
    slider->SetAction(settings.action);
    slider->SetArgument(settings.argument);
  };
  return entry;
}

}  // namespace VF::GUI
