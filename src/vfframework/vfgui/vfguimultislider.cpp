/*
 * Pointer moves are turned into track positions, positions into handle values, and values back
 * into layout edges. A move event records the pointer's position and its nearest handle, a press
 * ties that handle to the pointer, further moves drag it, and a release ends the drags and emits
 * the final action. State per handle sits in parallel vectors indexed like the children, state per
 * pointer in arrays of two. The scrubbing variant shares the tracking, pressing and placing code
 * and replaces the drag step and the event contents. Hover and position come only from moves, so a
 * press needs a move before it.
 */
#include "vfframework/vfgui/vfguimultislider.h"

#include <algorithm>
#include <cmath>

#include "misc/logging.h"
#include "vfframework/vfgui/vfguielementclasses.h"
#include "vfframework/vfgui/vfguivaluemath.h"

namespace VF::GUI {

using ValueMath::ClampOrdered;
using ValueMath::SafeQuotient;

// A macro rather than a function, so that __FILE__ and __LINE__ name the place that reports the
// error.
#define MULTISLIDER_ERROR(...)                           \
  do {                                                   \
    Print(2, __VA_ARGS__);                               \
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__); \
  } while (false)

MultiSlider::MultiSlider() = default;

// The members are listed by hand, so a new one must be added here or copies get its default.
// EventReceiverBase is a virtual base and is built fresh instead of being copied.
MultiSlider::MultiSlider(const MultiSlider& other)
    : VF::EventReceiverBase(),
      PointerInputElement(other),
      m_action(other.m_action),
      m_argument(other.m_argument),
      m_hoveredPointer{other.m_hoveredPointer[0], other.m_hoveredPointer[1]},
      m_handleCount(other.m_handleCount),
      m_over(other.m_over),
      m_position{other.m_position[0], other.m_position[1]},
      m_values(other.m_values),
      m_minimum(other.m_minimum),
      m_maximum(other.m_maximum),
      m_dragging(other.m_dragging),
      m_dragPointer(other.m_dragPointer) {}

// The receiver bases leave their channels as they are destroyed.
MultiSlider::~MultiSlider() = default;

// Plain new, because make_unique cannot reach the protected copy constructor.
std::unique_ptr<Element> MultiSlider::CopySelf() const { return std::unique_ptr<Element>(new MultiSlider(*this)); }

// The stored values stay as they are; only their fractions change, so the handles shift at the
// next Update.
void MultiSlider::SetRange(float minimum, float maximum) {
  m_minimum = minimum;
  m_maximum = maximum;
}

Element* MultiSlider::HandleElement(std::int32_t index) const {
  if (index < 0 || index >= m_handleCount || static_cast<std::size_t>(index) >= m_children.size()) return nullptr;
  return m_children[static_cast<std::size_t>(index)].get();
}

float MultiSlider::HalfWidth(std::int32_t index) const {
  const Element* h = HandleElement(index);
  return h != nullptr ? h->m_halfSize.x : 0.0f;
}

float MultiSlider::Fraction(float value) const { return SafeQuotient(value - m_minimum, m_maximum - m_minimum); }

namespace {
float LeftEdge(const Element* handle) {
  return handle != nullptr && !handle->m_layout.empty() ? handle->m_layout.front().value : 0.0f;
}
// Replacing a non-finite edge by 0 keeps a NaN given to SetValue out of the layout.
void PlaceHandle(Element* handle, float leftEdge) {
  if (handle == nullptr || handle->m_layout.empty()) return;
  handle->m_layout.front().value = std::isfinite(leftEdge) ? leftEdge : 0.0f;
}
}  // namespace

void MultiSlider::Update(const LayoutInfo& info, float dt, bool updateChildren) {
  // The first pass must come before the placing, which reads the half sizes it computes.
  Element::Update(info, dt, updateChildren);
  if (m_handleCount == 0) return;
  for (std::int32_t j = 0; j < m_handleCount; ++j) {
    // The travel is the track less one handle width. With half sizes 100 and 10, range 0..10 and
    // value 2.5, the left edge is 0.25 * (200 - 20) = 45. MoveHandleTo is the inverse.
    PlaceHandle(HandleElement(j), Fraction(m_values[j]) * (2.0f * m_halfSize.x - 2.0f * HalfWidth(j)));
  }
  // The second pass only moves the handles.
  Element::Update(info, 0.0f, updateChildren);
}

void MultiSlider::AddHandle(std::unique_ptr<Element> handle, float value) {
  if (handle == nullptr) {
    MULTISLIDER_ERROR("Multi slider \"%s\": a null handle is refused", m_name.c_str());
    return;
  }
  // The child and the four vector entries must be added together, since every loop up to
  // m_handleCount indexes them without a check.
  AddChild(std::move(handle));
  m_over.push_back({false, false});
  m_values.push_back(value);
  m_dragging.push_back(false);
  m_dragPointer.push_back(-1);
  ++m_handleCount;
}

void MultiSlider::RemoveHandle(std::int32_t index) {
  if (index < 0 || index >= m_handleCount) {
    MULTISLIDER_ERROR("Multi slider \"%s\": there is no handle %d to remove (it has %d)", m_name.c_str(), index,
                      m_handleCount);
    return;
  }
  const auto j = static_cast<std::size_t>(index);
  // The element goes too, so that handle j stays child j.
  if (j < m_children.size()) RemoveChild(m_children[j].get());
  // Erasing the same index everywhere shifts later handles along with their drag state, so a drag
  // in progress stays with its own handle.
  m_over.erase(m_over.begin() + index);
  m_values.erase(m_values.begin() + index);
  m_dragging.erase(m_dragging.begin() + index);
  m_dragPointer.erase(m_dragPointer.begin() + index);
  --m_handleCount;
}

float MultiSlider::GetValue(std::int32_t index) const {
  return index >= 0 && index < m_handleCount ? m_values[static_cast<std::size_t>(index)] : 0.0f;
}

void MultiSlider::SetValue(std::int32_t index, float value) {
  if (index < 0 || index >= m_handleCount) {
    MULTISLIDER_ERROR("Multi slider \"%s\": there is no handle %d (it has %d)", m_name.c_str(), index, m_handleCount);
    return;
  }
  m_values[static_cast<std::size_t>(index)] = value;
}

bool MultiSlider::IsDragging(std::int32_t index) const {
  return index >= 0 && index < m_handleCount && m_dragging[static_cast<std::size_t>(index)];
}

// The index must have been checked by the caller, as m_values is written without a test. Positions
// are handle centres from e to end: with half sizes 100 and 10 that is 10 to 190, so 55 gives the
// fraction 45 / 180 = 0.25. A non-finite position, or a track no wider than the handle, gives the
// left end and the minimum. The value is stored before EmitDrag, which reads it back.
float MultiSlider::MoveHandleTo(std::int32_t handle, float position) {
  const float e = HalfWidth(handle);
  const float end = 2.0f * m_halfSize.x - e;
  const bool track = end > e;
  position = track && std::isfinite(position) ? ClampOrdered(position, e, end) : e;
  PlaceHandle(HandleElement(handle), position - e);
  const float f = track ? SafeQuotient(position - e, end - e) : 0.0f;
  m_values[static_cast<std::size_t>(handle)] = m_minimum + (m_maximum - m_minimum) * f;
  EmitDrag(handle);
  return position;
}

void MultiSlider::DragHandle(std::int32_t handle, std::int32_t pointer) {
  if (!ValidPointer(pointer) || handle < 0 || handle >= m_handleCount) return;
  m_position[pointer] = MoveHandleTo(handle, m_position[pointer]);
}

void MultiSlider::EmitAction(const std::string& argument, float value, float value2, bool inProgress,
                             std::int32_t pointer) {
  VF::BasicEvents::GUIAction event;
  event.action = m_action;
  event.argument = argument;
  event.value = value;
  event.value2 = value2;
  event.inProgress = inProgress;
  event.pointer = pointer;
  VF::Emit(Target(), event, m_eventMask);
}

// Virtual, so that MoveHandleTo serves both classes. The pointer is reported as 0 whichever one
// drags.
void MultiSlider::EmitDrag(std::int32_t /*handle*/) {
  EmitAction(m_argument, GetValue(0), GetValue(1), /*inProgress=*/true, /*pointer=*/0);
}

void MultiSlider::TrackPointer(const VF::BasicEvents::GUIPointerMove& event) {
  const std::int32_t i = event.pointer;
  m_position[i] = event.x - (m_centre.x - m_halfSize.x);
  // Cleared here and set again by the calling handler, if the pointer is inside or holds a handle.
  m_hoveredPointer[i] = false;
  std::int32_t nearest = -1;
  float best = 0.0f;
  for (std::int32_t j = 0; j < m_handleCount; ++j) {
    m_over[j][i] = false;
    const float distance = std::fabs(LeftEdge(HandleElement(j)) + HalfWidth(j) - m_position[i]);
    // The strict comparison gives a tie to the lower index: with centres at 55 and 95, a pointer
    // at 75 picks the first.
    if (nearest < 0 || distance < best) {
      nearest = j;
      best = distance;
    }
  }
  if (nearest >= 0) m_over[nearest][i] = true;
}

void MultiSlider::OnEvent(VF::BasicEvents::GUIPointerMove& event) {
  const std::int32_t i = event.pointer;
  if (!m_inputEnabled || !ValidPointer(i)) return;
  TrackPointer(event);
  const bool inside = std::fabs(m_centre.x - event.x) < m_halfSize.x && std::fabs(m_centre.y - event.y) < m_halfSize.y;
  for (std::int32_t j = 0; j < m_handleCount; ++j) {
    // A held handle keeps the pointer hovered outside the slider; otherwise Press would turn the
    // release away.
    const bool held = m_dragging[j] && m_dragPointer[j] == i;
    if (!inside && !held) continue;
    m_hoveredPointer[i] = true;
    if (held) DragHandle(j, i);
  }
}

bool MultiSlider::Press(const VF::BasicEvents::GUIPointerButton& event) {
  const std::int32_t i = event.pointer;
  if (!ValidPointer(i)) return false;
  if (!m_hoveredPointer[i] || m_handleCount == 0) {
    m_pressed = false;
    return false;
  }
  // True is returned only for a release that the caller has to finish; a press that grabs a handle
  // also returns false.
  if (!event.pressed) return true;
  m_pressed = true;
  for (std::int32_t j = 0; j < m_handleCount; ++j) {
    if (m_over[j][i]) {
      m_dragging[j] = true;
      m_dragPointer[j] = i;
    } else if (m_dragPointer[j] == i) {
      m_dragPointer[j] = -1;
    }
  }
  return false;
}

// Ends the drags of both pointers, whichever was released.
void MultiSlider::EndDrags() {
  // Drag pointers end with the drags: one left behind by a release that
  // found pressed cleared would make a later release move its handle.
  for (std::int32_t j = 0; j < m_handleCount; ++j) {
    m_dragging[j] = false;
    m_dragPointer[j] = -1;
  }
  m_pressed = false;
}

void MultiSlider::OnEvent(VF::BasicEvents::GUIPointerButton& event) {
  if (!Press(event)) return;
  const std::int32_t i = event.pointer;
  if (m_pressed) {
    for (std::int32_t j = 0; j < m_handleCount; ++j) {
      // A handle dragged past another may no longer be the nearest; it then stays where the last
      // move put it.
      if (m_over[j][i] && m_dragPointer[j] == i) DragHandle(j, i);
    }
  }
  EndDrags();
  EmitAction(m_argument, GetValue(0), GetValue(1), /*inProgress=*/false, i);
}

MultiScrubbingSlider::~MultiScrubbingSlider() = default;

std::unique_ptr<Element> MultiScrubbingSlider::CopySelf() const {
  return std::unique_ptr<Element>(new MultiScrubbingSlider(*this));
}

void MultiScrubbingSlider::EmitDrag(std::int32_t handle) {
  EmitAction(std::to_string(handle), GetValue(handle), 0.0f, /*inProgress=*/true, /*pointer=*/0);
}

// The scale c shrinks both the pointer's step and the handle. If b is not 0, the step is added to
// the accumulated position: from 60, with c 0.25 and a pointer step of 20, it becomes 65. If b is
// 0, the pointer's own position is the base. Storing the clamped result keeps overshoot past an
// end from piling up.
void MultiScrubbingSlider::ScrubHandle(std::int32_t handle, std::int32_t pointer) {
  if (!ValidPointer(pointer) || handle < 0 || handle >= m_handleCount) return;
  const std::int32_t i = pointer;
  const auto [b, c] = ValueMath::Scrub(m_offset[i], m_halfSize.y);
  const float d = c * (m_position[i] - m_previousPosition[i]);
  m_scrubPosition[i] = (b != 0.0f ? m_scrubPosition[i] : m_position[i]) + d;
  if (Element* h = HandleElement(handle)) h->SetLayoutValue(LayoutSide::ConstAspect, LayoutUnit::Abs, c);
  m_scrubPosition[i] = MoveHandleTo(handle, m_scrubPosition[i]);
}

void MultiScrubbingSlider::OnEvent(VF::BasicEvents::GUIPointerMove& event) {
  const std::int32_t i = event.pointer;
  if (!m_inputEnabled || !ValidPointer(i) || m_handleCount == 0) return;
  // Must be saved before TrackPointer overwrites the position, or each step would be 0.
  m_previousPosition[i] = m_position[i];
  TrackPointer(event);
  m_offset[i] = event.y - m_centre.y;
  const bool inside = std::fabs(m_centre.x - event.x) < m_halfSize.x && std::fabs(m_centre.y - event.y) < m_halfSize.y;
  for (std::int32_t j = 0; j < m_handleCount; ++j) {
    const bool held = m_dragging[j] && m_dragPointer[j] == i;
    if (!inside && !held) continue;
    m_hoveredPointer[i] = true;
    if (held) ScrubHandle(j, i);
  }
}

void MultiScrubbingSlider::OnEvent(VF::BasicEvents::GUIPointerButton& event) {
  const std::int32_t i = event.pointer;
  if (ValidPointer(i) && event.pressed && m_hoveredPointer[i] && m_handleCount > 0) {
    Press(event);
    // The drag starts from the pointer, not from where an earlier scrub ended.
    m_scrubPosition[i] = m_position[i];
    return;
  }
  if (!Press(event)) return;
  std::int32_t finished = 0;
  bool any = false;
  if (m_pressed) {
    for (std::int32_t j = 0; j < m_handleCount; ++j) {
      const std::int32_t p = m_dragPointer[j];
      if (!ValidPointer(p)) continue;
      // Equal positions make the step 0, so the release adds no scrubbed movement.
      m_previousPosition[p] = m_position[p];
      ScrubHandle(j, p);
      // Released: the handle takes its full width again.
      if (Element* h = HandleElement(j)) h->SetLayoutValue(LayoutSide::ConstAspect, LayoutUnit::Abs, 1.0f);
      m_dragPointer[j] = -1;
      finished = j;
      any = true;
    }
  }
  EndDrags();
  // With several handles held, the highest index is reported: for 0 and 2 the argument is "2".
  // With none, it is handle 0.
  EmitAction(std::to_string(finished), any ? GetValue(finished) : GetValue(0), 0.0f, /*inProgress=*/false, 0);
}

ElementClass MakeMultiSliderClass(bool scrubbing) {
  ElementClass entry;
  if (scrubbing) {
    entry.create = [](const ElementSettings&) -> std::unique_ptr<Element> {
      return std::make_unique<MultiScrubbingSlider>();
    };
  } else {
    entry.create = [](const ElementSettings&) -> std::unique_ptr<Element> { return std::make_unique<MultiSlider>(); };
  }
  // One function configures both classes, since the cast also accepts the derived slider. Handles
  // are not created here; the owner adds them.
  entry.configure = [](Element& element, const ElementSettings& settings) {
    auto* slider = dynamic_cast<MultiSlider*>(&element);
    if (slider == nullptr) return;
    slider->SetRange(settings.min, settings.max);
    slider->SetAction(settings.action);
    slider->SetArgument(settings.argument);
  };
  return entry;
}

}  // namespace VF::GUI
