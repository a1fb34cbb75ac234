/*
 * Turns pointer moves, button events and scrolls into a lower and an upper value, and reports each
 * change as a GUIAction carrying both. The move handler records where a pointer is and what it is
 * over, the button handler turns that record into a drag, and later moves feed the drag through
 * the virtual DragLower, DragUpper and DragRange. The scrubbing class overrides these to scale the
 * movement; either way the work ends in DragHandleTo or MoveRange. All positions are measured from
 * the slider's left edge and rely on the sizes of the latest layout, so Update has to run before
 * pointer input can be mapped sensibly.
 */
#include "vfframework/vfgui/vfguidoubleslider.h"

#include <algorithm>
#include <cmath>

#include "vfframework/vfgui/vfguielementclasses.h"
#include "vfframework/vfgui/vfguivaluemath.h"

namespace VF::GUI {

using ValueMath::ClampOrdered;
using ValueMath::SafeQuotient;

DoubleSlider::DoubleSlider() = default;

// Hover, drag flags and drag pointers are copied with the values, so a slider copied in mid-drag
// yields a copy that is also in mid-drag.
DoubleSlider::DoubleSlider(const DoubleSlider& other)
    : VF::EventReceiverBase(),
      PointerScrollInputElement(other),
      m_action(other.m_action),
      m_argument(other.m_argument),
      m_hoveredPointer{other.m_hoveredPointer[0], other.m_hoveredPointer[1]},
      m_overLower{other.m_overLower[0], other.m_overLower[1]},
      m_overUpper{other.m_overUpper[0], other.m_overUpper[1]},
      m_overRange{other.m_overRange[0], other.m_overRange[1]},
      m_position{other.m_position[0], other.m_position[1]},
      m_previousPosition{other.m_previousPosition[0], other.m_previousPosition[1]},
      m_lower(other.m_lower),
      m_upper(other.m_upper),
      m_minimum(other.m_minimum),
      m_maximum(other.m_maximum),
      m_lowerIncrement(other.m_lowerIncrement),
      m_lowerDecrement(other.m_lowerDecrement),
      m_upperIncrement(other.m_upperIncrement),
      m_upperDecrement(other.m_upperDecrement),
      m_draggingLower(other.m_draggingLower),
      m_draggingUpper(other.m_draggingUpper),
      m_draggingRange(other.m_draggingRange),
      m_lowerDragPointer(other.m_lowerDragPointer),
      m_upperDragPointer(other.m_upperDragPointer),
      m_rangeDragPointer(other.m_rangeDragPointer),
      m_valuesSet(other.m_valuesSet) {}

// The receiver bases leave their channels as they are destroyed.
DoubleSlider::~DoubleSlider() = default;

// The copy constructor is protected, so std::make_unique could not call it; hence the plain new.
std::unique_ptr<Element> DoubleSlider::CopySelf() const { return std::unique_ptr<Element>(new DoubleSlider(*this)); }

void DoubleSlider::Update(const LayoutInfo& info, float dt, bool updateChildren) {
  // The first pass yields the half widths of the slider and its handles, which PlaceHandles needs
  // to turn values into left edges.
  Element::Update(info, dt, updateChildren);
  if (LowerHandle() == nullptr) return;
  PlaceHandles();
  // The second pass only moves the handles.
  Element::Update(info, 0.0f, updateChildren);
}

void DoubleSlider::SetRange(float minimum, float maximum) {
  m_minimum = minimum;
  m_maximum = maximum;
  // Until a value is set, dragged or scrolled the range selects everything.
  if (!m_valuesSet) {
    m_lower = minimum;
    m_upper = maximum;
  }
}

// The order of the children decides their role: with a single child there is a lower handle and no
// upper one, and callers must cope with null.
Element* DoubleSlider::LowerHandle() const { return m_children.empty() ? nullptr : m_children[0].get(); }
Element* DoubleSlider::UpperHandle() const { return m_children.size() < 2 ? nullptr : m_children[1].get(); }
// Without a handle the half width is 0, so the track then spans the slider's full width.
float DoubleSlider::LowerHalfWidth() const {
  const Element* h = LowerHandle();
  return h != nullptr ? h->m_halfSize.x : 0.0f;
}
float DoubleSlider::UpperHalfWidth() const {
  const Element* h = UpperHandle();
  return h != nullptr ? h->m_halfSize.x : 0.0f;
}

// Values outside the range are not clamped: in a range of 10 to 20, 15 gives 0.5 and 25 gives 1.5.
float DoubleSlider::Fraction(float value) const { return SafeQuotient(value - m_minimum, m_maximum - m_minimum); }

float DoubleSlider::HandlePosition(const Element* handle) {
  return handle != nullptr && !handle->m_layout.empty() ? handle->m_layout.front().value : 0.0f;
}

void DoubleSlider::PlaceHandle(Element* handle, float leftEdge) {
  if (handle == nullptr || handle->m_layout.empty()) return;
  // A non-finite edge would spread through the layout, so it is replaced by the left end.
  handle->m_layout.front().value = std::isfinite(leftEdge) ? leftEdge : 0.0f;
}

void DoubleSlider::PlaceHandles() {
  // A left edge travels the slider's width less the handle's own. With half widths 100 and 10, a
  // fraction of 0.25 gives 0.25 * 180 = 45, which puts the handle's centre at 55.
  PlaceHandle(LowerHandle(), Fraction(m_lower) * (2.0f * m_halfSize.x - 2.0f * LowerHalfWidth()));
  PlaceHandle(UpperHandle(), Fraction(m_upper) * (2.0f * m_halfSize.x - 2.0f * UpperHalfWidth()));
}

void DoubleSlider::SetLowerValue(float value) {
  // Set so that a later SetRange keeps this value instead of selecting the whole range.
  m_valuesSet = true;
  m_lower = value;
  SetFloatParameter("u_valueA", Fraction(value));
  PlaceHandles();
}

void DoubleSlider::SetUpperValue(float value) {
  m_valuesSet = true;
  m_upper = value;
  SetFloatParameter("u_valueB", Fraction(value));
  PlaceHandles();
}

namespace {
// A step attribute, -1 standing for `fallback`.
float StepOr(float step, float fallback) { return step == -1.0f ? fallback : step; }
}  // namespace

void DoubleSlider::StepLowerUp() {
  // With a range of 0 to 50 and the step left at -1, one step is 0.5; a lower value of 49.8 then
  // stops at 50.
  const float s = StepOr(m_lowerIncrement, 0.01f * (m_maximum - m_minimum));
  SetLowerValue(ClampOrdered(m_lower + s, m_minimum, m_maximum));
}
void DoubleSlider::StepLowerDown() {
  const float s = StepOr(m_lowerDecrement, 0.01f * (m_maximum - m_minimum));
  SetLowerValue(ClampOrdered(m_lower - s, m_minimum, m_maximum));
}
void DoubleSlider::StepUpperUp() {
  const float s = StepOr(m_upperIncrement, 0.01f * (m_maximum - m_minimum));
  SetUpperValue(ClampOrdered(m_upper + s, m_minimum, m_maximum));
}
void DoubleSlider::StepUpperDown() {
  const float s = StepOr(m_upperDecrement, 0.01f * (m_maximum - m_minimum));
  SetUpperValue(ClampOrdered(m_upper - s, m_minimum, m_maximum));
}

// Example with half widths 100 and 10, a range of 0 to 40 and the lower handle at position 55: the
// track runs from 10 to 190, the fraction is 45 / 180 = 0.25 and the value 10. Were the upper
// value 8, the lower value would become 8, the fraction 0.2 and the left edge 36, yet 55 would
// still be returned: the result is limited by the track, not by the other handle.
float DoubleSlider::DragHandleTo(Grip grip, float position) {
  const bool lower = grip == Grip::Lower;
  Element* handle = lower ? LowerHandle() : UpperHandle();
  const float e = lower ? LowerHalfWidth() : UpperHalfWidth();
  const float end = 2.0f * m_halfSize.x - e;
  // A handle as wide as the slider or wider leaves no track; the position then stays at e and the
  // division is avoided.
  const bool track = end > e;
  position = track && std::isfinite(position) ? ClampOrdered(position, e, end) : e;
  // The range may run downwards, with minimum above maximum, so what counts as passing the other
  // value depends on its direction.
  float value = m_minimum + (m_maximum - m_minimum) * (track ? SafeQuotient(position - e, end - e) : 0.0f);
  // A dragged handle stops at the other value: the pair stays ordered.
  const bool ascending = m_maximum >= m_minimum;
  const bool passes = lower ? (ascending ? value > m_upper : value < m_upper)
                            : (ascending ? value < m_lower : value > m_lower);
  const float f = passes ? Fraction(lower ? m_upper : m_lower) : (track ? SafeQuotient(position - e, end - e) : 0.0f);
  if (passes) value = lower ? m_upper : m_lower;
  PlaceHandle(handle, f * (end - e));
  SetFloatParameter(lower ? "u_valueA" : "u_valueB", f);
  (lower ? m_lower : m_upper) = value;
  m_valuesSet = true;
  // Sent after the value is stored, since EmitAction reads the pair from the members.
  EmitAction(/*inProgress=*/true, /*pointer=*/0);
  return position;
}

void DoubleSlider::DragLower(std::int32_t pointer) {
  if (!ValidPointer(pointer)) return;
  // The clamped position is written back, so the next move takes it as the previous position.
  m_position[pointer] = DragHandleTo(Grip::Lower, m_position[pointer]);
}

void DoubleSlider::DragUpper(std::int32_t pointer) {
  if (!ValidPointer(pointer)) return;
  m_position[pointer] = DragHandleTo(Grip::Upper, m_position[pointer]);
}

// The values are derived from the moved handles, not from the old values. With half widths 100 and
// 10 and left edges 30 and 150, a delta of 50 is cut to 200 - (150 + 20) = 30; the edges become 60
// and 180 and the fractions 1/3 and 1.
void DoubleSlider::MoveRange(float delta) {
  const float eL = LowerHalfWidth();
  const float eU = UpperHalfWidth();
  const float a = HandlePosition(LowerHandle());
  const float b = HandlePosition(UpperHandle());
  if (!std::isfinite(delta)) delta = 0.0f;
  // A move to the left ends when the leftmost handle's edge reaches 0. Taking min and max of both
  // edges makes this work whichever handle is on the left.
  delta = std::max(delta, -std::min(a, b));
  // The right limit uses the lower handle's width for both handles.
  delta = std::min(delta, 2.0f * m_halfSize.x - (std::max(a, b) + 2.0f * eL));
  const float na = a + delta;
  const float nb = b + delta;
  PlaceHandle(LowerHandle(), na);
  PlaceHandle(UpperHandle(), nb);
  const float trackA = 2.0f * m_halfSize.x - 2.0f * eL;
  const float trackB = 2.0f * m_halfSize.x - 2.0f * eU;
  const float fA = trackA > 0.0f ? SafeQuotient(na, trackA) : 0.0f;
  const float fB = trackB > 0.0f ? SafeQuotient(nb, trackB) : 0.0f;
  SetFloatParameter("u_valueA", fA);
  SetFloatParameter("u_valueB", fB);
  m_lower = m_minimum + (m_maximum - m_minimum) * fA;
  m_upper = m_minimum + (m_maximum - m_minimum) * fB;
  m_valuesSet = true;
  EmitAction(/*inProgress=*/true, /*pointer=*/0);
}

void DoubleSlider::DragRange(std::int32_t pointer) {
  if (!ValidPointer(pointer)) return;
  // Only the distance since the previous move counts, so the grabbed point stays under the pointer
  // until a limit is hit.
  MoveRange(m_position[pointer] - m_previousPosition[pointer]);
}

void DoubleSlider::EmitAction(bool inProgress, std::int32_t pointer) {
  VF::BasicEvents::GUIAction event;
  event.action = m_action;
  event.argument = m_argument;
  event.value = m_lower;
  event.value2 = m_upper;
  event.inProgress = inProgress;
  event.pointer = pointer;
  VF::Emit(Target(), event, m_eventMask);
}

void DoubleSlider::OnEvent(VF::BasicEvents::GUIPointerMove& event) {
  const std::int32_t i = event.pointer;
  if (!m_inputEnabled || !ValidPointer(i)) return;
  // Must come before the new position is stored, as range and scrubbing drags work on the
  // difference of the two.
  m_previousPosition[i] = m_position[i];
  m_position[i] = event.x - (m_centre.x - m_halfSize.x);
  const float dL = m_position[i] - HandlePosition(LowerHandle());
  const float dU = m_position[i] - HandlePosition(UpperHandle());
  // These three flags test x alone and exclude one another, the lower handle winning where both
  // overlap. The vertical test is left to m_hoveredPointer, which the button handler checks first.
  m_overLower[i] = 0.0f <= dL && dL < 2.0f * LowerHalfWidth();
  m_overUpper[i] = !m_overLower[i] && 0.0f <= dU && dU < 2.0f * UpperHalfWidth();
  m_overRange[i] = !m_overLower[i] && !m_overUpper[i] && ((dL > 0.0f && dU < 0.0f) || (dU > 0.0f && dL < 0.0f));
  m_hoveredPointer[i] = false;
  if (m_draggingLower && m_lowerDragPointer == i) {
    // A dragging pointer counts as hovering even outside the slider; otherwise its release out
    // there would be dropped by the button handler and the drag would go on.
    m_hoveredPointer[i] = true;
    DragLower(i);
  } else if (m_draggingUpper && m_upperDragPointer == i) {
    m_hoveredPointer[i] = true;
    DragUpper(i);
  } else if (m_draggingRange && m_rangeDragPointer == i) {
    m_hoveredPointer[i] = true;
    DragRange(i);
  } else {
    m_hoveredPointer[i] =
        std::fabs(m_centre.x - event.x) < m_halfSize.x && std::fabs(m_centre.y - event.y) < m_halfSize.y;
  }
}

void DoubleSlider::OnEvent(VF::BasicEvents::GUIPointerButton& event) {
  const std::int32_t i = event.pointer;
  if (!ValidPointer(i)) return;
  if (!m_hoveredPointer[i]) {
    // m_pressed is shared by both pointers, so a button event of one pointer outside the slider
    // clears it for the other too.
    m_pressed = false;
    return;
  }
  if (event.pressed) {
    m_pressed = true;
    // The grip comes from the flags of this pointer's last move. A press on bare track outside the
    // handles and the gap between them starts no drag.
    if (m_overLower[i]) {
      m_draggingLower = true;
      m_lowerDragPointer = i;
    } else if (m_overUpper[i]) {
      m_draggingUpper = true;
      m_upperDragPointer = i;
    } else if (m_overRange[i]) {
      m_draggingRange = true;
      m_rangeDragPointer = i;
    }
    OnDragStart(i);
    return;
  }
  if (m_pressed) {
    // Any pointer's release ends every drag, each with a last step where
    // its own pointer is.
    const std::int32_t lower = m_lowerDragPointer;
    // A pointer of -1 marks a grip that nobody holds, and ValidPointer skips it.
    if (ValidPointer(lower)) {
      // With both positions equal, the last step adds no further movement to a range or scrubbing
      // drag.
      m_previousPosition[lower] = m_position[lower];
      DragLower(lower);
      // Has to follow the drag step, because a scrubbing step sets the handle's aspect, which this
      // hook resets to 1.
      OnDragEnd(Grip::Lower);
    }
    const std::int32_t upper = m_upperDragPointer;
    if (ValidPointer(upper)) {
      m_previousPosition[upper] = m_position[upper];
      DragUpper(upper);
      OnDragEnd(Grip::Upper);
    }
    const std::int32_t range = m_rangeDragPointer;
    if (ValidPointer(range)) {
      m_previousPosition[range] = m_position[range];
      DragRange(range);
      OnDragEnd(Grip::Range);
    }
  }
  // Drag pointers go with the drags: one left behind by a release that
  // found pressed cleared would make a later release move its handle.
  m_lowerDragPointer = m_upperDragPointer = m_rangeDragPointer = -1;
  m_draggingLower = m_draggingUpper = m_draggingRange = false;
  m_pressed = false;
  // The closing action goes out once the drag flags are already cleared.
  EmitAction(/*inProgress=*/false, /*pointer=*/0);
}

void DoubleSlider::OnEvent(VF::BasicEvents::GUIScroll& event) {
  const std::int32_t i = event.pointer;
  if (!ValidPointer(i) || !std::isfinite(event.amount)) return;
  // A scroll that is not bound to the pointer is taken without hovering and uses the pointer's
  // last known position.
  if (event.pointerBound && !m_hoveredPointer[i]) return;
  // Here the lower increment is the default for all four steps, unlike in the Step methods. With a
  // range of 0 to 200, a lower increment of 5 and an upper one of -1, scrolling up on the right
  // adds 5, while StepUpperUp would add 2.
  const float s0 = StepOr(m_lowerIncrement, 0.01f * (m_maximum - m_minimum));
  const float up = event.amount > 0.0f ? 1.0f : -1.0f;
  const float hw = m_halfSize.x;
  m_valuesSet = true;
  // With a half width of 100, positions below 95 step the lower value and those above 105 the
  // upper one. In between neither value changes, though the action is still sent.
  if (m_position[i] < 0.95f * hw) {
    const float step = event.amount > 0.0f   ? StepOr(m_lowerIncrement, s0)
                       : event.amount < 0.0f ? StepOr(m_lowerDecrement, s0)
                                             : s0;
    // The other value is one of the limits, so scrolling cannot push the pair out of order. The
    // handle itself moves at the next Update.
    m_lower = ClampOrdered(m_lower + up * step, m_minimum, m_upper);
    if (!std::isfinite(m_lower)) m_lower = std::isfinite(m_minimum) ? m_minimum : 0.0f;
    SetFloatParameter("u_valueA", Fraction(m_lower));
    // Ends a drag of this handle, so that the next move does not overwrite the scrolled value.
    m_draggingLower = false;
  } else if (m_position[i] > 1.05f * hw) {
    const float s = StepOr(m_upperIncrement, s0);
    const float step = event.amount > 0.0f   ? s
                       : event.amount < 0.0f ? StepOr(m_upperDecrement, s0)
                                             : s0;
    m_upper = ClampOrdered(m_upper + up * step, m_lower, m_maximum);
    if (!std::isfinite(m_upper)) m_upper = std::isfinite(m_maximum) ? m_maximum : 0.0f;
    SetFloatParameter("u_valueB", Fraction(m_upper));
    m_draggingUpper = false;
  }
  // A release that follows without a new press skips the last drag steps, which would pull the
  // value back to the pointer.
  m_pressed = false;
  EmitAction(/*inProgress=*/false, i);
}

DoubleScrubbingSlider::~DoubleScrubbingSlider() = default;

// Needed besides the base version, which would create a plain DoubleSlider.
std::unique_ptr<Element> DoubleScrubbingSlider::CopySelf() const {
  return std::unique_ptr<Element>(new DoubleScrubbingSlider(*this));
}

void DoubleScrubbingSlider::OnEvent(VF::BasicEvents::GUIPointerMove& event) {
  const std::int32_t i = event.pointer;
  if (!m_inputEnabled || !ValidPointer(i)) return;
  // Stored before the base handler runs, because that handler may call a scrub step which reads
  // the offset.
  m_offset[i] = event.y - m_centre.y;
  DoubleSlider::OnEvent(event);
}

void DoubleScrubbingSlider::OnDragStart(std::int32_t pointer) { m_scrubPosition[pointer] = m_position[pointer]; }

void DoubleScrubbingSlider::OnDragEnd(Grip grip) {
  // Released: the handle(s) take their full width again.
  if (grip != Grip::Upper) {
    if (Element* h = LowerHandle()) h->SetLayoutValue(LayoutSide::ConstAspect, LayoutUnit::Abs, 1.0f);
  }
  if (grip != Grip::Lower) {
    if (Element* h = UpperHandle()) h->SetLayoutValue(LayoutSide::ConstAspect, LayoutUnit::Abs, 1.0f);
  }
}

// Slowed movement is summed up in m_scrubPosition, while m_position keeps the pointer's true
// place. With c at 0.5 and b not 0, a move from 100 to 120 shifts the scrub position by 10.
void DoubleScrubbingSlider::ScrubHandle(Grip grip, std::int32_t pointer) {
  if (!ValidPointer(pointer)) return;
  const std::int32_t i = pointer;
  const auto [b, c] = ValueMath::Scrub(m_offset[i], m_halfSize.y);
  const float d = c * (m_position[i] - m_previousPosition[i]);
  m_scrubPosition[i] = (b != 0.0f ? m_scrubPosition[i] : m_position[i]) + d;
  Element* handle = grip == Grip::Lower ? LowerHandle() : UpperHandle();
  if (handle != nullptr) handle->SetLayoutValue(LayoutSide::ConstAspect, LayoutUnit::Abs, c);
  // Storing the clamped result keeps movement beyond the track's end from piling up, so the handle
  // responds as soon as the pointer turns back.
  m_scrubPosition[i] = DragHandleTo(grip, m_scrubPosition[i]);
}

void DoubleScrubbingSlider::ScrubLower(std::int32_t pointer) { ScrubHandle(Grip::Lower, pointer); }
void DoubleScrubbingSlider::ScrubUpper(std::int32_t pointer) { ScrubHandle(Grip::Upper, pointer); }

void DoubleScrubbingSlider::ScrubRange(std::int32_t pointer) {
  if (!ValidPointer(pointer)) return;
  const float c = ValueMath::Scrub(m_offset[pointer], m_halfSize.y).c;
  if (Element* h = LowerHandle()) h->SetLayoutValue(LayoutSide::ConstAspect, LayoutUnit::Abs, c);
  if (Element* h = UpperHandle()) h->SetLayoutValue(LayoutSide::ConstAspect, LayoutUnit::Abs, c);
  // No scrub position is needed here, since MoveRange starts from where the handles are.
  MoveRange(c * (m_position[pointer] - m_previousPosition[pointer]));
}

ElementClass MakeDoubleSliderClass(bool scrubbing) {
  ElementClass entry;
  if (scrubbing) {
    entry.create = [](const ElementSettings&) -> std::unique_ptr<Element> {
      return std::make_unique<DoubleScrubbingSlider>();
    };
  } else {
    entry.create = [](const ElementSettings&) -> std::unique_ptr<Element> { return std::make_unique<DoubleSlider>(); };
  }
  entry.configure = [](Element& element, const ElementSettings& settings) {
    // Serves both classes, as the scrubbing slider derives from DoubleSlider; an element of
    // another type is left untouched.
    auto* slider = dynamic_cast<DoubleSlider*>(&element);
    if (slider == nullptr) return;
    // On a newly created slider no value is set yet, so this also selects the full range.
    slider->SetRange(settings.min, settings.max);
    slider->SetMinIncrement(settings.minIncrement);
    slider->SetMinDecrement(settings.minDecrement);
    slider->SetMaxIncrement(settings.maxIncrement);
    slider->SetMaxDecrement(settings.maxDecrement);
    slider->SetAction(settings.action);
    slider->SetArgument(settings.argument);
  };
  return entry;
}

}  // namespace VF::GUI
