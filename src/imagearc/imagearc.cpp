/*
 * Spreads the cards of the current type along an arc and scrolls through them as a held card is
 * swung. Update takes the window start stored for that type, shifts it by at most one card
 * according to the first slot's angle, then poses the cards in the window. A held card changes the
 * shared slot angles during that last step, so the scroll it causes comes with the next Update.
 * SetGrabStart has to precede a swing, because SwingStep measures from the grab point.
 */
#include "imagearc/imagearc.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/vec4.hpp>

#include "core/core.h"
#include "imagearc/imagerender.h"
#include "interactiveobject/interactiveobject.h"
#include "misc/coretrace.h"
#include "narration/preview.h"

namespace {

const std::vector<float> k_defaultSlots{130.0f, 110.0f, 90.0f, 70.0f, 50.0f};
constexpr float k_degrees = 57.29578f;
constexpr float k_radians = 0.017453292f;

// The horizontal direction from the origin, or none when it has no length.
bool HorizontalDirection(const glm::vec3& from, const glm::vec3& to, glm::vec2& out) {
  const glm::vec2 d(to.x - from.x, to.y - from.y);
  const float length = glm::length(d);
  // The negated test refuses a NaN length as well as zero.
  if (!(length > 0.0f) || !std::isfinite(length)) return false;
  out = d / length;
  return true;
}

}  // namespace

ImageArc::ImageArc(Core* core) : m_core(core), m_slotAngles(k_defaultSlots) { ShellTrace::Add("ImageArc"); }

ImageArc::~ImageArc() { ShellTrace::Add("~ImageArc"); }

void ImageArc::ResetSlots() { m_slotAngles = k_defaultSlots; }

float ImageArc::SwingStep(const glm::vec3& origin) const {
  const glm::vec3& controller = m_activeController == 1 ? m_firstControllerPosition : m_secondControllerPosition;
  glm::vec2 u;
  glm::vec2 v;
  // Straight above the centre the swing has no direction; taking it anyway
  // would leave NaN slot angles and lose every card.
  if (!HorizontalDirection(origin, m_grabPoint, u) || !HorizontalDirection(origin, controller, v)) return 0.0f;
  // The cross product of two unit vectors is the sine of the turn: from (1, 0) to (0.985, 0.174)
  // it is 0.174, about 10 degrees. Rounding can carry it just past 1, where asin gives NaN.
  const float s = std::clamp(u.x * v.y - v.x * u.y, -1.0f, 1.0f);
  return std::asin(s) * k_degrees;
}

void ImageArc::Update() {
  ShellTrace::Add("ImageArc::Update");
  ImageRender* render = m_core != nullptr ? m_core->GetImageRender() : nullptr;
  if (render == nullptr) return;
  const std::vector<ImageRender::Entry> entries = render->GetItemsOfType(false);
  const int n = static_cast<int>(entries.size());
  if (!m_visible || n == 0 || m_windowSize <= 0) {
    render->SetTypeVisible(ImageRender::k_typeHideAllButMirror, true);
    ResetSlots();
    return;
  }
  const int type = render->GetCurrentType();
  auto found = m_windowStarts.find(type);
  int first = found != m_windowStarts.end() ? found->second : 0;
  // Keeps n - w from going negative, since std::clamp needs an upper bound no lower than 0.
  if (n < m_windowSize) m_windowSize = n;
  const int w = m_windowSize;
  // The slots follow the window; a window set wider than the slots there
  // are has more slots appended at the arc's 20 degree spacing.
  while (static_cast<int>(m_slotAngles.size()) < w) m_slotAngles.push_back(m_slotAngles.back() - 20.0f);
  first = std::clamp(first, 0, n - w);
  // The card after the window, which a forward scroll reveals, or the row's final card so that the
  // index stays valid: with n = 8 and w = 5, a first of 2 or 3 gives 7.
  const int last = first + w == n ? n - 1 : first + w;
  for (int i = 0; i < n; ++i) {
    if (i < first || i > last) entries[i].second->SetVisible(false);
  }

  const float a0 = m_slotAngles[0];
  // With five slots, 151, 131, 111, 91, 71 become 131, 111, 91, 71, 50. As 131 is not below 130,
  // the next Update does not scroll straight back.
  if (a0 > 150.0f && first < n - w) {
    entries[first].second->SetVisible(false);
    ++first;
    entries[last].second->SetVisible(true);
    m_slotAngles.erase(m_slotAngles.begin());
    m_slotAngles.push_back(50.0f);
  } else if (a0 < 130.0f && first > 0) {
    --first;
    // After the decrement this is the card that closed the window before.
    if (first + w < n) entries[first + w].second->SetVisible(false);
    entries[first].second->SetVisible(true);
    m_slotAngles.pop_back();
    m_slotAngles.insert(m_slotAngles.begin(), 150.0f);
  } else if (a0 > 150.0f) {
    m_slotAngles[0] = 150.0f;
  } else if (m_slotAngles[w - 1] < 30.0f) {
    for (int j = 0; j < w; ++j) m_slotAngles[j] = static_cast<float>((w - 5) * 20 + 110 - 20 * j);
  }

  const glm::vec3 x(m_frame[0]);
  const glm::vec3 y(m_frame[1]);
  const glm::vec3 z(m_frame[2]);
  const glm::vec3 t(m_frame[3]);
  Preview* preview = m_core->GetPreview();
  const bool frontFacing = preview != nullptr && preview->IsFrontFacing();
  const glm::vec3 origin = m_centre + t - 0.6f * y + (frontFacing ? 0.1f : 0.3f) * z;
  glm::mat4 baseFrame = m_frame;
  if (frontFacing) baseFrame[2] = -baseFrame[2];

  const int end = std::min(first + w, n);
  for (int i = first; i < end; ++i) {
    const int j = i - first;
    ImageRender::Item& item = *entries[i].second;
    const auto& handle = item.GetInteractiveObject();
    const bool held = handle && handle->IsHeld();
    if (held) {
      const float delta = SwingStep(origin);
      for (int k = 0; k < w; ++k) {
        m_slotAngles[k] += delta;
        m_swing += delta;
        item.SetBarelyMoved(std::fabs(m_swing) < 5.0f);
        if (m_slotAngles[0] > 150.0f || m_slotAngles[w - 1] < 30.0f) break;
      }
      // The next step then measures only the movement since this one. A second card held in the
      // same pass adds no swing, as both directions now coincide.
      m_grabPoint = m_activeController == 1 ? m_firstControllerPosition : m_secondControllerPosition;
    }
    const glm::mat4 slotRotation = glm::rotate(glm::mat4(1.0f), m_slotAngles[j] * k_radians, z);
    const glm::vec3 q = origin + m_radius * glm::vec3(slotRotation * glm::vec4(x, 0.0f));
    // A card at 90 degrees gets no roll; one at 130 is turned by 40.
    const glm::mat4 slotFrame =
        glm::rotate(baseFrame, (m_slotAngles[j] - 90.0f) * k_radians, glm::vec3(0.0f, 0.0f, 1.0f));
    item.SetPosition(q);
    item.SetRotation(slotFrame);
    if (held) handle->SetPositionRotation(q, slotFrame);
  }
  // Kept per type, so switching back resumes at the same card.
  m_windowStarts[type] = first;
}
