/*
 * Lays out second marks along a time axis and turns pointer positions into milliseconds. Changes
 * of duration, width or zoom all pass through RebuildTicks, which picks a whole-second step and
 * replaces the tick children only when that step changes or the caller forces it. Pointer moves
 * store a time per pointer, and a press reads that stored time to start a seek; later moves of the
 * same pointer then feed the callback. The visible rectangle must be set first, as the test for
 * "over" depends on it.
 */
#include "vfframework/vfgui/vfguitimeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "vfframework/vfgui/vfguielementclasses.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfmaterials/materiallibrary.h"
#include "vfframework/vfmaterials/vfmaterial.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfscene/vfquaddrawable.h"
#include "vfframework/vfscene/vfrenderproxy.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"

namespace VF::GUI {

namespace {

// Beyond this many points per second the spacing wish is 1 whatever the
// exact figure (30 * 0.95^p rounds up to 1 from p = 67 on): a cap keeps the
// float-to-int conversion defined.
constexpr float k_maxPointsPerSecond = 10000.0f;

}  // namespace

Timeline::Timeline() = default;

// The tick step is copied along with the rest so that it matches the ticks a clone carries;
// otherwise the next zoom or width change would rebuild them needlessly.
Timeline::Timeline(const Timeline& other)
    : VF::EventReceiverBase(),
      PointerInputElement(other),
      m_duration(other.m_duration),
      m_tickStep(other.m_tickStep),
      m_widthValue(other.m_widthValue),
      m_zoom(other.m_zoom),
      m_visibleTopLeft(other.m_visibleTopLeft),
      m_visibleBottomRight(other.m_visibleBottomRight),
      m_seeking(other.m_seeking),
      m_seekPointer(other.m_seekPointer),
      m_timeUnderPointer{other.m_timeUnderPointer[0], other.m_timeUnderPointer[1]},
      m_seekCallback(other.m_seekCallback),
      m_ticksRebuilt(other.m_ticksRebuilt) {}

// The receiver bases leave their channels as they are destroyed.
Timeline::~Timeline() { m_seekCallback = nullptr; }

std::unique_ptr<Element> Timeline::CopySelf() const { return std::unique_ptr<Element>(new Timeline(*this)); }

void Timeline::SetVisibleRect(glm::vec2 topLeft, glm::vec2 bottomRight) {
  m_visibleTopLeft = topLeft;
  m_visibleBottomRight = bottomRight;
}

void Timeline::SetDuration(std::int32_t milliseconds) {
  if (milliseconds < 0) return;
  const bool changed = milliseconds != m_duration;
  m_duration = milliseconds;
  // Forced even if the step stays the same, because tick positions are shares of the duration: the
  // 5 s mark sits at 50 % of 10 s but at about 47.6 % of 10.5 s.
  RebuildTicks(/*force=*/changed);
}

void Timeline::SetWidthValue(float width) {
  m_widthValue = width;
  // Needs no force: ticks are placed in relative units and move with the width by themselves.
  RebuildTicks(/*force=*/false);
}

void Timeline::SetZoom(float zoom) {
  m_zoom = zoom;
  RebuildTicks(/*force=*/false);
  for (LayoutValue& value : m_layout) {
    if (value.side != LayoutSide::Width) continue;
    // Starts from the unzoomed width each time, so repeated zooms do not multiply up: width 500 at
    // zoom 2 gives 1000, and zoom 1 gives 500 again.
    const float width = zoom * m_widthValue;
    // A NaN would reach the layout and every child's rectangle.
    if (std::isfinite(width)) value.value = width;
    break;
  }
}

std::int32_t Timeline::GetTimeUnderPointer(std::int32_t pointer) const {
  return ValidPointer(pointer) ? m_timeUnderPointer[pointer] : -1;
}

void Timeline::RemoveTicks() {
  // Collects first and removes afterwards, since removing a child changes the list being walked.
  std::vector<const Element*> ticks;
  for (const std::unique_ptr<Element>& child : m_children) {
    if (child->GetName().find("tickMark") != std::string::npos) ticks.push_back(child.get());
  }
  for (const Element* tick : ticks) RemoveChild(tick);  // the returned owner deletes it
}

void Timeline::RebuildTicks(bool force) {
  const float w = m_widthValue;
  const std::int32_t duration = m_duration;
  const float z = m_zoom;
  // A NaN passes these comparisons and is caught by the finite test below.
  if (w < 0.0f || duration < 0 || z < 0.0f) return;
  const float s = static_cast<float>(duration) * 0.001f;
  const std::int32_t wholeSeconds = static_cast<std::int32_t>(s);
  // A duration under a second, or no room at all, has no ticks: the space
  // per second would divide by zero or be zero.
  if (wholeSeconds < 1 || !(w > 0.0f) || !(z > 0.0f) || !std::isfinite(w) || !std::isfinite(z)) {
    // Step 0 stands for "no ticks", so repeated calls in this state neither search the children
    // nor raise the rebuilt flag again.
    if (m_tickStep != 0 || force) {
      m_ticksRebuilt = true;
      RemoveTicks();
      m_tickStep = 0;
    }
    return;
  }
  const float perSecond = std::min(w / s * z, k_maxPointsPerSecond);
  const std::int32_t p = static_cast<std::int32_t>(perSecond);
  // The wished spacing n in seconds shrinks as a second gets more room. Width 682 at zoom 1 over
  // 65 s gives p = 10, and 30 * 0.95^10 = 17.96 rounds up to 18.
  const std::int32_t n = std::max(static_cast<std::int32_t>(std::ceil(30.0 * std::pow(0.95, p))), 1);
  // The number of intervals: 65 / 18 gives 3. If n is longer than the duration the quotient is 0,
  // and the lower bound keeps the divisions below defined. At n = 1, 5000 s is capped to 1000
  // intervals, so the step becomes 5.
  const std::int32_t q = std::clamp(wholeSeconds / n, 1, k_maxTicks);
  const std::int32_t step = std::max(wholeSeconds / q, 1);
  const std::int32_t r = wholeSeconds % q;
  std::int32_t first = step;
  // Shares the remainder between both ends. For 65 s, step 21 and r = 2 give first = 12, so the
  // ticks are at 12, 33 and 54, leaving 12 s before and 11 s after them.
  if (r != 0) first = (step + r + 1) / 2;  // ceil((step + r) / 2)
  if (step == m_tickStep && !force) return;

  m_ticksRebuilt = true;
  RemoveTicks();
  m_tickStep = step;
  // The end itself gets no tick, so a single interval without remainder shows none.
  for (std::int32_t t = first; t < wholeSeconds; t += step) AddTick(t);
}

void Timeline::AddTick(std::int32_t seconds) {
  // The "tickMark" part is what RemoveTicks searches for; a tick named otherwise would survive
  // every rebuild.
  const std::string tickName = m_name + "_tickMark_" + std::to_string(seconds);
  auto tick = std::make_unique<Element>();

  // A copy keeps the timeline's colour as stored; mesh and material are the
  // tick's own.
  VF::RenderProxy proxy = m_proxy;
  auto quad = std::make_shared<VF::QuadDrawable>();
  quad->Build(glm::vec2(0.0f, 0.0f), glm::vec2(1.0f, 1.0f));
  proxy.SetMesh(std::move(quad));
  VF::Shader* shader = ShaderManager::GetInstance().GetShader("Sprite.fs", "Sprite.vs", "");
  const VF::MaterialPtr material = VF::MaterialLibrary::GetInstance().CreateMaterial(tickName + "_material", shader);
  proxy.SetMaterial(material ? material->CreateInstance(tickName + "_material") : nullptr);
  tick->BindProxyUniforms(proxy);

  tick->AddLayoutValue(LayoutSide::Width, LayoutUnit::Pt, 3.0f);
  tick->AddLayoutValue(LayoutSide::Height, LayoutUnit::Rel, 30.0f);
  // 35 % above and 30 % of height leave 35 % below, which centres the mark vertically.
  tick->AddLayoutValue(LayoutSide::Top, LayoutUnit::Rel, 35.0f);
  // The factor joins 1000 ms per second with 100 %: 15 s of 60000 ms gives 25. The duration is at
  // least one second here, so the divisor is not zero.
  tick->AddLayoutValue(LayoutSide::Left, LayoutUnit::Rel,
                       100000.0f * static_cast<float>(seconds) / static_cast<float>(m_duration));
  tick->Init(tickName, nullptr);

  auto label = std::make_unique<Label>();
  char text[32];
  std::snprintf(text, sizeof(text), " %d ", seconds);
  label->SetTextAndStyle(text, TextEngine::GetInstance().GetFontStyle("Minimum"), true);
  label->m_alignment = Label::k_bottom;
  label->AddLayoutValue(LayoutSide::Left, LayoutUnit::Pt, -7.5f);
  label->AddLayoutValue(LayoutSide::Top, LayoutUnit::Pt, -7.5f);
  label->AddLayoutValue(LayoutSide::Width, LayoutUnit::Abs, 0.0f);
  label->AddLayoutValue(LayoutSide::Height, LayoutUnit::Abs, 0.0f);
  label->Init(tickName + "_label", nullptr);
  // The tick owns its label, so removing the tick removes both, and RemoveTicks need only look at
  // direct children.
  tick->AddChild(std::move(label));
  AddChild(std::move(tick));
}

void Timeline::OnEvent(VF::BasicEvents::GUIPointerMove& event) {
  const std::int32_t i = event.pointer;
  if (!ValidPointer(i)) return;
  const float bottom = m_centre.y - m_halfSize.y;
  const float top = m_centre.y + m_halfSize.y;
  const float width = 2.0f * m_halfSize.x;
  // Height is tested against the timeline's own rectangle, but the horizontal limits come from the
  // visible part, as a zoomed timeline can be wider than its window. The width test protects the
  // division below.
  const bool over = event.y > bottom && event.y < top && event.x > m_visibleTopLeft.x &&
                    event.x < m_visibleBottomRight.x && width > 0.0f;
  if (!over) {
    // Leaving the visible part does not end a seek: the callback pauses and resumes when the
    // pointer returns.
    m_timeUnderPointer[i] = -1;
    return;
  }
  // With the left edge at 100, a width of 600 and a duration of 60000, x = 250 gives 150 / 600 *
  // 60000 = 15000.
  const double time = static_cast<double>(event.x - (m_centre.x - m_halfSize.x)) / width * m_duration;
  // The clamp keeps the integer conversion defined; it does not limit the time to the duration. A
  // pointer well before the start ends up at -1, the same as not over.
  m_timeUnderPointer[i] = std::isfinite(time) ? static_cast<std::int32_t>(std::clamp(time, -1.0, 2147483647.0)) : -1;
  if (m_seeking && i == m_seekPointer && m_seekCallback) m_seekCallback(m_timeUnderPointer[i]);
}

void Timeline::OnEvent(VF::BasicEvents::GUIPointerButton& event) {
  const std::int32_t i = event.pointer;
  if (!ValidPointer(i)) return;
  // Uses the time stored by the last move, not the button event's position. A stored time of 0 or
  // -1 starts no seek.
  if (event.pressed && m_timeUnderPointer[i] > 0) {
    m_seeking = true;
    m_seekPointer = i;
    if (m_seekCallback) m_seekCallback(m_timeUnderPointer[i]);
    return;
  }
  // Reached by a release of either pointer and by a press that starts no seek, so each of these
  // ends a running seek.
  m_seeking = false;
}

ElementClass MakeTimelineClass() {
  ElementClass entry;
  entry.create = [](const ElementSettings&) -> std::unique_ptr<Element> { return std::make_unique<Timeline>(); };
  entry.configure = [](Element& element, const ElementSettings& settings) {
    auto* timeline = dynamic_cast<Timeline*>(&element);
    if (timeline == nullptr) return;
    const double milliseconds = static_cast<double>(settings.seconds) * 1000.0;
    // Out-of-range or NaN seconds would make the int conversion undefined.
    if (std::isfinite(milliseconds) && milliseconds >= 0.0 && milliseconds <= 2147483647.0) {
      timeline->SetDuration(static_cast<std::int32_t>(milliseconds));
    }
    // A width of 0 counts as not given and keeps the current one. Both setters rebuild the ticks,
    // so they appear once duration and width are both known.
    if (settings.firstWidth != 0.0f) timeline->SetWidthValue(settings.firstWidth);
  };
  return entry;
}

}  // namespace VF::GUI
