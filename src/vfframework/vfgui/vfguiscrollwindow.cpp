/*
 * Scrolls a strip of children behind a window by means of one offset, which the event handlers and
 * Update both change. Pointer moves record where each pointer is, and button and scroll events
 * rely on those records to decide whether they concern the content or the bar. While nothing holds
 * the strip, Update moves it by spring, snap and damping; it then lays the children out on the
 * shifted strip, and Draw clips them to the window. The handlers measure time with m_elapsed,
 * which advances only in Update, so events between two updates share one time.
 */
#include "vfframework/vfgui/vfguiscrollwindow.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

#include "vfframework/vfgui/vfguielementclasses.h"
#include "vfframework/vfmaterials/materiallibrary.h"
#include "vfframework/vfmaterials/vfmaterial.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfmaterials/vfparameter.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vftextengine/textengine.h"

namespace VF::GUI {

namespace {

// These return references so that one function pointer can serve for reading and writing the
// component along the scroll axis.
float& AxisY(glm::vec2& v) { return v.y; }
float& AxisX(glm::vec2& v) { return v.x; }

// An integer parameter of the proxy's material instance, set only when the
// material has it with that type.
void SetIntParameter(Element& element, const char* name, int value) {
  const std::shared_ptr<MaterialInstance>& instance = element.GetProxy().GetMaterial();
  if (!instance) return;
  const Parameter* parameter = instance->GetMaterial()->FindParameter(name);
  if (parameter == nullptr || parameter->GetType() != GL_INT) return;
  // A global parameter keeps its value in the library's global values, any other in the instance's
  // own.
  if (parameter->IsGlobal()) {
    parameter->SetInt(MaterialLibrary::GetInstance().GetGlobalValues(), value);
  } else {
    parameter->SetInt(instance->GetValues(), value);
  }
}

// Truncation towards zero, as the scissor box wants it, without the
// undefined conversion of an infinite or huge value.
GLint TruncateToPixels(float value) {
  if (!std::isfinite(value)) return 0;
  // The limit rounds to 1073741824 as a float, which still fits a GLint, so the cast below is
  // defined for every finite input.
  const float limit = static_cast<float>(INT_MAX / 2);
  return static_cast<GLint>(std::clamp(value, -limit, limit));
}

}  // namespace

// The accessor must match the initial m_vertical of true; HalfExtent calls through it, so it may
// not stay null.
ScrollWindow::ScrollWindow() : m_axis(&AxisY) {}

ScrollWindow::~ScrollWindow() = default;

// The flag and the accessor describe the same axis and must change together.
void ScrollWindow::SetVertical(bool vertical) {
  m_vertical = vertical;
  m_axis = vertical ? &AxisY : &AxisX;
}

// With 0.002 units and 0.5 points per pixel, one pt is 0.004 units, so 1000 pt of content make 4
// units. Measures still at zero would give NaN or infinity, which becomes 0.
float ScrollWindow::PtAlongAxis() const {
  const float pt = m_vertical ? m_unitsPerPixelY / m_pointsPerPixelY : m_unitsPerPixelX / m_pointsPerPixelX;
  return std::isfinite(pt) ? pt : 0.0f;
}

float ScrollWindow::GetContentLength() const {
  return m_contentLength * (m_vertical ? m_unitsPerPixelY : m_unitsPerPixelX);
}

void ScrollWindow::Subscribe(VF::EventManager* manager, std::uint64_t mask) {
  PointerScrollInputElement::Subscribe(manager, mask);
}

void ScrollWindow::Unsubscribe() {
  PointerScrollInputElement::Unsubscribe();
  // A hold left set would keep Update from moving the strip, as the release that ends it cannot
  // arrive while unsubscribed.
  m_held = false;
  m_pointerLock = false;
}

void ScrollWindow::Update(const LayoutInfo& info, float dt, bool updateChildren) {
  m_elapsed += dt;
  // Only scroll events set a countdown. A press sets it to 0, so its hold lasts until the release.
  if (m_held && m_holdCountdown > 0.0f) {
    m_holdCountdown -= dt;
    if (!(m_holdCountdown > 0.0f)) m_held = false;
  }
  // Motion uses a capped step. At 0.1 s the edge damping of 10 per second just brings the velocity
  // to 0; a longer step would reverse it.
  const float h = std::min(dt, 0.1f);

  // Lengths from last frame's layout (the construction values at first).
  const float pt = PtAlongAxis();
  const float H = HalfExtent();
  float L = m_contentLength * pt;
  const float S = m_snapStep * pt;
  // Content shorter than the window is treated as exactly window long and kept at offset 0. The
  // negated comparison also catches a NaN length.
  if (!(L >= 2.0f * H)) {
    L = 2.0f * H;
    m_offset = 0.0f;
  }

  if (!m_held && !m_barDragging) {
    // A step that is not a positive finite length has no multiples to snap
    // to (fmod would give NaN): free scrolling with the plain damping.
    const bool snaps = S > 0.0f && std::isfinite(S);
    const float reach = 0.7f * H;
    // T is the length of content still in view at the far end, cut down to whole steps. With H = 1
    // and S = 0.3, reach is 0.7 and T is 0.6, so a strip of 3 units ends at offset 2.4, which is
    // itself a multiple of the step.
    const float T = snaps ? reach - std::fmod(reach, S) : (m_snapStep > 0.0f ? reach : 0.0f);
    float o = m_offset;
    float v = m_velocity;
    if (o < 0.0f) {
      // Past an end the strip is pulled back in proportion to the overshoot. At o = -0.1 and h =
      // 0.01 a resting strip gains 0.06, which damping reduces to 0.054.
      v = v - 60.0f * o * h;
      v = v - v * h * 10.0f;
    } else if (o > L - T) {
      v = v + 60.0f * ((L - T) - o) * h;
      v = v - v * h * 10.0f;
    } else {
      // d is the signed distance to the nearest multiple of S. With S = 0.3, an offset of 0.4
      // gives 0.1 and is pulled back to 0.3, while 0.5 gives -0.1 and is pushed on to 0.6.
      const float d = snaps ? std::fmod(o + S / 2.0f, S) - S / 2.0f : 0.0f;
      v = v - 200.0f * d * h;
      // Damping is four times as strong once the strip is slow and near a step, so that it settles
      // instead of swinging around it.
      const float k = (snaps && std::fabs(d) < 0.3f * S && std::fabs(v) < 0.1f) ? 20.0f : 5.0f;
      v = v - v * h * k;
    }
    m_velocity = v;
    o = o + v * h;
    m_offset = o;
    // Reactivation waits for the first update after the drag ends, so the release that ends a drag
    // still meets a deactivated window.
    if (m_childrenDeactivated) {
      m_childrenDeactivated = false;
      SetActive(true);
    }
  }

  // The window's own rectangle must be laid out before the children, whose strip is derived from
  // it below.
  Element::Update(info, h, false);

  const float left = m_centre.x - m_halfSize.x;
  const float top = m_centre.y + m_halfSize.y;
  const float right = m_centre.x + m_halfSize.x;
  const float bottom = m_centre.y - m_halfSize.y;
  Rect content{left, top, right, bottom};
  if (m_vertical) {
    // The y axis points up, so a growing offset lifts the strip. With top = 1, offset 0.5 and L =
    // 4, it runs from 1.5 down to -2.5.
    content.top = top + m_offset;
    content.bottom = content.top - L;
  } else {
    content.left = left - m_offset;
    content.right = content.left + L;
  }
  const glm::vec2 topLeft(left, top);
  const glm::vec2 bottomRight(right, bottom);
  if (updateChildren) {
    for (const std::unique_ptr<Element>& child : m_children) {
      child->m_parentRect = content;
      child->SetVisibleRect(topLeft, bottomRight);
      child->Update(info, h, true);
    }
  }
  SetClipRect(topLeft, bottomRight);

  SetFloatParameter("u_offset", m_offset);
  // With this frame's measures (pt above is last frame's), unclamped.
  SetFloatParameter("u_scrollingLength", m_contentLength * PtAlongAxis());
  SetIntParameter(*this, "u_scrollBarDirection", m_vertical ? 1 : 0);
  SetIntParameter(*this, "u_showBackground", (m_hovered[0] || m_hovered[1]) ? 1 : 0);
}

void ScrollWindow::Draw(const glm::mat4& viewProjection, bool drawChildren) {
  TextEngine& text = TextEngine::GetInstance();
  // Text queued so far is drawn before the scissor test is on, so that this window does not clip
  // it.
  text.DrawText();
  const float cx = m_centre.x;
  const float cy = m_centre.y;
  const float hw = m_halfSize.x;
  const float hh = m_halfSize.y;
  glEnable(GL_SCISSOR_TEST);
  // glScissor wants the lower left corner in pixels, while canvas coordinates start at the centre,
  // so the canvas half width and the half height of 1 are added. With half width 1.78, cx = 0, hw
  // = 0.5 and 0.002 units per pixel, the left edge is at pixel 640.
  glScissor(TruncateToPixels((cx - hw + 1.0f / viewProjection[0][0]) / m_unitsPerPixelX),
            TruncateToPixels((cy - hh + 1.0f) / m_unitsPerPixelY), TruncateToPixels(2.0f * hw / m_unitsPerPixelX),
            TruncateToPixels(2.0f * hh / m_unitsPerPixelY));
  Element::Draw(viewProjection, drawChildren);
  // The children's text is clipped too.
  text.DrawText();
  glDisable(GL_SCISSOR_TEST);
}

bool ScrollWindow::Outside(float x, float y) const {
  return std::fabs(m_centre.x - x) >= m_halfSize.x || std::fabs(m_centre.y - y) >= m_halfSize.y;
}

bool ScrollWindow::OverBar(float x, float y) const {
  if (m_vertical) return (m_centre.x + m_halfSize.x) - x < 0.1f;
  // The distance from the top edge must exceed the height less 0.1, which means within 0.1 of the
  // bottom edge.
  return (m_centre.y + m_halfSize.y) - y > 2.0f * m_halfSize.y - 0.1f;
}

void ScrollWindow::DragBar(float x, float y) {
  float f = 0.0f;
  if (m_vertical) {
    f = ((m_centre.y + m_halfSize.y) - y) / (2.0f * m_halfSize.y);
  } else {
    f = (x - (m_centre.x - m_halfSize.x)) / (2.0f * m_halfSize.x);
  }
  // A window without extent has no bar to drag along.
  if (!std::isfinite(f)) f = 0.0f;
  // The bar spans the whole content: a point a quarter of the way along a strip of 4 units gives
  // offset 1.
  m_offset = std::clamp(f, 0.0f, 1.0f) * m_contentLength * PtAlongAxis();
}

void ScrollWindow::OnEvent(VF::BasicEvents::GUIPointerMove& event) {
  const std::int32_t i = event.pointer;
  if (m_pointerLock || !ValidPointer(i)) return;
  m_previous[i] = m_current[i];
  // From the right edge (horizontal), or signed from the top edge, negative
  // inside (vertical).
  glm::vec2 fromEdge((m_centre.x + m_halfSize.x) - event.x, event.y - (m_centre.y + m_halfSize.y));
  // The signs let a change be added straight to the offset: a pointer moving up, or left in a
  // horizontal window, raises both this value and the offset, and the strip follows it.
  m_current[i] = Along(fromEdge);
  m_inside[i] = false;
  m_hovered[i] = false;
  // During a hold or a bar drag the pointer is followed outside the window too, so m_inside stays
  // true and a release out there still ends the press.
  if (Outside(event.x, event.y) && !m_held && !m_barDragging) return;
  m_hovered[i] = OverBar(event.x, event.y);
  m_inside[i] = true;

  // The velocity is divided by the time since the last sample, so a move at that same time is not
  // taken as one.
  if (m_held && m_dragPointer == i && m_lastSampleTime != m_elapsed) {
    const float delta = m_current[i] - m_previous[i];
    // Within the threshold a press stays a tap on the item under it.
    if (std::fabs(m_press[i] - m_current[i]) > m_dragThreshold * HalfExtent() || m_childrenDeactivated) {
      if (!m_childrenDeactivated) {
        m_childrenDeactivated = true;
        SetActive(false);
      }
      m_offset += delta;
      m_velocity = delta / (m_elapsed - m_lastSampleTime);
      m_lastSampleTime = m_elapsed;
    }
  } else if (m_barDragging && m_dragPointer == i) {
    DragBar(event.x, event.y);
  }
}

bool ScrollWindow::BarButton(bool pressed, std::int32_t pointer) {
  if (!m_hovered[pointer]) return false;
  if (pressed) {
    m_barDragging = true;
    m_dragPointer = pointer;
  } else {
    EndPress();
  }
  return true;
}

void ScrollWindow::EndPress() {
  m_held = false;
  m_barDragging = false;
  m_pressed = false;
}

void ScrollWindow::OnEvent(VF::BasicEvents::GUIPointerButton& event) {
  const std::int32_t i = event.pointer;
  // The index is checked first because BarButton uses it on m_hovered. A button event taken by the
  // bar goes no further.
  if (!ValidPointer(i) || BarButton(event.pressed, i)) return;
  if (m_inside[i]) {
    m_holdCountdown = 0.0f;
    if (event.pressed) {
      m_childrenDeactivated = false;
      SetActive(true);
      m_pressed = true;
      m_held = true;
      m_dragPointer = i;
      // A press stops a gliding strip at once, and the values below become the base for the first
      // drag distance and velocity.
      m_velocity = 0.0f;
      m_previous[i] = m_current[i];
      m_press[i] = m_current[i];
      m_lastSampleTime = m_elapsed;
    } else {
      EndPress();
    }
  } else {
    m_pressed = false;
  }
}

void ScrollWindow::OnEvent(VF::BasicEvents::GUIScroll& event) {
  const std::int32_t i = event.pointer;
  if (!ValidPointer(i) || !std::isfinite(event.amount)) return;
  // An event not bound to a pointer scrolls the window wherever the pointers are.
  if (event.pointerBound && !m_inside[i]) return;
  // A positive amount lowers the offset: 1 gives -0.15, while 2 would give -0.3 and is limited to
  // -0.2.
  const float d = std::clamp(-0.15f * event.amount, -0.2f, 0.2f);
  const float L = m_contentLength * PtAlongAxis();
  // Past either end only a step back towards the content is accepted.
  if ((m_offset < 0.0f && d < 0.0f) || (m_offset > L - 0.7f * HalfExtent() && d > 0.0f)) return;
  // The short hold suspends spring and snapping between scroll events; afterwards the strip glides
  // on with the velocity set below.
  m_held = true;
  m_holdCountdown = 0.075f;
  m_offset += d;
  // Two samples in one frame have no time between them: the velocity of
  // the earlier one stands.
  if (m_elapsed != m_lastSampleTime) m_velocity = std::clamp(d / (m_elapsed - m_lastSampleTime), -15.0f, 15.0f);
  m_lastSampleTime = m_elapsed;
}

ScrollWindowNoDrag::~ScrollWindowNoDrag() = default;

// Positions along the axis are not recorded, as there is no content drag to measure. Only a bar
// drag keeps the pointer followed outside the window.
void ScrollWindowNoDrag::OnEvent(VF::BasicEvents::GUIPointerMove& event) {
  const std::int32_t i = event.pointer;
  if (m_pointerLock || !ValidPointer(i)) return;
  m_inside[i] = false;
  m_hovered[i] = false;
  if (Outside(event.x, event.y) && !m_barDragging) return;
  m_hovered[i] = OverBar(event.x, event.y);
  m_inside[i] = true;
  if (m_barDragging && m_dragPointer == i) DragBar(event.x, event.y);
}

void ScrollWindowNoDrag::OnEvent(VF::BasicEvents::GUIPointerButton& event) {
  const std::int32_t i = event.pointer;
  if (!ValidPointer(i) || BarButton(event.pressed, i)) return;
  if (m_inside[i]) {
    // A press on the content holds nothing: it cannot be dragged.
    m_holdCountdown = 0.0f;
    // A release also ends a hold left by a scroll event, so motion resumes with the next update.
    if (!event.pressed) EndPress();
  } else {
    m_pressed = false;
  }
}

ElementClass MakeScrollWindowClass(bool noDrag) {
  ElementClass entry;
  if (noDrag) {
    entry.create = [](const ElementSettings&) -> std::unique_ptr<Element> {
      return std::make_unique<ScrollWindowNoDrag>();
    };
  } else {
    entry.create = [](const ElementSettings&) -> std::unique_ptr<Element> { return std::make_unique<ScrollWindow>(); };
  }
  // The cast to the base class lets this one function configure both kinds of window. A direction
  // that is neither word leaves the axis as constructed, which is vertical.
  entry.configure = [](Element& element, const ElementSettings& settings) {
    auto* window = dynamic_cast<ScrollWindow*>(&element);
    if (window == nullptr) return;
    window->SetScrollLength(settings.internalLengthPt);
    if (settings.direction == "horizontal") {
      window->SetVertical(false);
    } else if (settings.direction == "vertical") {
      window->SetVertical(true);
    }
  };
  return entry;
}

}  // namespace VF::GUI
