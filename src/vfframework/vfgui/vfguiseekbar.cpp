/*
 * Turns pointer positions along a bar into a value and a fill fraction, with no handle to place. A
 * pointer move records its position from the bar's left edge, and DragTo later reads that record,
 * so moves must arrive before a button press can seek. Press and release state stays in
 * Slider::HandleButton, which calls back into DragTo.
 */
#include "vfframework/vfgui/vfguiseekbar.h"

#include <algorithm>
#include <cmath>

#include "vfframework/vfgui/vfguielementclasses.h"

namespace VF::GUI {

SeekBar::SeekBar() {
  m_minimum = 0.0f;
  m_maximum = 1.0f;
  m_increment = 0.001f;
}

SeekBar::~SeekBar() = default;

std::unique_ptr<Element> SeekBar::CopySelf() const { return std::unique_ptr<Element>(new SeekBar(*this)); }

void SeekBar::Update(const LayoutInfo& info, float dt, bool updateChildren) {
  // Bypasses Slider::Update, which would treat a first child as the handle and overwrite its first
  // layout value.
  Element::Update(info, dt, updateChildren);
}

void SeekBar::SetValue(float value) {
  m_value = value;
  SetFloatParameter("u_value", Fraction(value));
}

float SeekBar::BarFraction(float position) const {
  const float width = 2.0f * m_halfSize.x;
  if (!(width > 0.0f) || !std::isfinite(width) || !std::isfinite(position)) return 0.0f;
  // A very small width can overflow the quotient, hence the second finite test.
  const float f = position / width;
  return std::isfinite(f) ? f : 0.0f;
}

void SeekBar::DragTo(std::int32_t pointer) {
  if (!ValidPointer(pointer)) return;
  // A pointer held beyond the bar's ends seeks to the end, not outside the
  // range.
  const float f = std::clamp(BarFraction(m_position[pointer]), 0.0f, 1.0f);
  // With a half width of 100, position 50 gives f = 0.25, and position 250 gives 1.25, which the
  // clamp cuts to 1.
  SetFloatParameter("u_value", f);
  m_value = m_minimum + (m_maximum - m_minimum) * f;
  EmitAction(m_value, /*inProgress=*/true, /*pointer=*/0);
}

void SeekBar::OnEvent(VF::BasicEvents::GUIPointerMove& event) {
  const std::int32_t i = event.pointer;
  if (!m_inputEnabled || !ValidPointer(i)) return;
  m_position[i] = event.x - (m_centre.x - m_halfSize.x);
  const float under = m_minimum + (m_maximum - m_minimum) * BarFraction(m_position[i]);
  if (IsOver(event.x, event.y, i)) {
    m_hoveredPointer[i] = true;
    // A dragging pointer counts as over wherever it is, so the drag goes on outside the bar and no
    // hover event is sent meanwhile.
    if (m_dragging && m_dragPointer == i) {
      DragTo(i);
    } else {
      EmitHover(i, /*entered=*/true, under);
    }
    return;
  }
  if (m_hoveredPointer[i]) EmitHover(i, /*entered=*/false, under);
  m_hoveredPointer[i] = false;
}

void SeekBar::OnEvent(VF::BasicEvents::GUIPointerButton& event) {
  // A press seeks at once; the release seeks to where the pointer is then.
  HandleButton(event, [this](std::int32_t i) { DragTo(i); }, [this](std::int32_t i) { DragTo(i); });
}

ElementClass MakeSeekBarClass() {
  ElementClass entry;
  entry.create = [](const ElementSettings&) -> std::unique_ptr<Element> { return std::make_unique<SeekBar>(); };
  entry.configure = [](Element& element, const ElementSettings& settings) {
    auto* bar = dynamic_cast<SeekBar*>(&element);
    if (bar == nullptr) return;
    bar->SetAction(settings.action);
    bar->SetArgument(settings.argument);
  };
  return entry;
}

}  // namespace VF::GUI
