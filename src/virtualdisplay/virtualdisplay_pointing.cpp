// Pointing at the display's panels: the ray tests in their order of
// precedence, and the GUI press, hover and scroll events the hits become.
#include <cfloat>
#include <cmath>

#include <glm/glm.hpp>

#include "core/core.h"
#include "menustates/menustatemachine.h"
#include "misc/logging.h"
#include "vfframework/vfassert.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vfvr/vrtrackeddevice.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

constexpr float k_miss = -FLT_MAX;
// What a document is told when the pointer has left it.
constexpr float k_offPanel = FLT_MAX;

// One flag for the whole process, both displays and all pointers: a press
// outside every panel while the tool list is shown, until the next release.
bool g_pressOutside = false;

// The better-hit rule: a real hit beats any miss, the nearer positive hit
// wins, and while everything misses the latest candidate stands.
bool IsBetter(const MenuViewIntersection& best, const MenuViewIntersection& candidate) {
  return (candidate.distance < best.distance && candidate.distance > 0.0f) || best.distance < 0.0f;
}

void TakeIfBetter(MenuViewIntersection& best, const MenuViewIntersection& candidate) {
  if (IsBetter(best, candidate)) best = candidate;
}

// The answer to a pointer that is not accepted: a miss whose id the cursor
// operations refuse in turn, so no pointer's state is touched.
MenuViewIntersection Refused() {
  MenuViewIntersection record;
  record.id = -1;
  return record;
}

bool IsFinite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

bool VirtualDisplay::CheckPointer(int id, const char* operation) {
  if (id == 0 || id == 1) return true;
  Print(1, "VirtualDisplay::%s: pointer %d is not 0 or 1; ignored.", operation, id);
  return false;
}

float VirtualDisplay::IntersectPanel(float halfWidth, float halfHeight, const glm::mat4& matrix,
                                     const glm::vec3& origin, const glm::vec3& direction, glm::vec2& point) {
  if (!IsFinite(origin) || !IsFinite(direction)) return k_miss;
  const glm::vec3 n = glm::normalize(-glm::vec3(matrix[2]));
  // In double: a ray all but parallel to the panel, or one that meets its
  // back, must miss however the float products round. NaN misses too.
  const double den = static_cast<double>(n.x) * direction.x + static_cast<double>(n.y) * direction.y +
                     static_cast<double>(n.z) * direction.z;
  if (!(den > 1e-6)) return k_miss;
  const float t = glm::dot(n, glm::vec3(matrix[3]) - origin) / static_cast<float>(den);
  if (!std::isfinite(t)) return k_miss;
  const glm::mat4 inverse = glm::inverse(matrix);
  const glm::vec4 q = inverse * glm::vec4(origin + t * direction, 1.0f);
  // A matrix that cannot be inverted gives no finite point: a miss.
  if (!std::isfinite(q.x) || !std::isfinite(q.y)) return k_miss;
  if (q.y > halfHeight || q.y < -halfHeight || q.x < -halfWidth || q.x > halfWidth) return k_miss;
  point = glm::vec2(q.x / halfWidth, q.y / halfHeight);
  return t;
}

PanelRectangle VirtualDisplay::GetPanelRectangle(int view) const {
  const float w = m_size.x;
  const float h = m_size.y;
  const float k = m_angle;
  switch (view) {
    case 0: return {w * std::sin(k), h, PanelFrame(0, m_displayTransform * m_panelOffset[0])};
    case 1: return {w * std::sin(0.612f * k), 0.12f, PanelFrame(1, m_displayTransform * m_panelOffset[1])};
    case 2:
    case 3: return {w * std::sin(0.4f * k), 0.08f, PanelFrame(view, m_displayTransform * m_panelOffset[view])};
    case 4:
    case 5: return {w * std::sin(0.4f * k), 0.4f, PanelFrame(view, m_displayTransform * m_panelOffset[view])};
    case 6: return {w * std::sin(0.8f * k), 0.15f, m_displayTransform * m_panelOffset[9]};
    case 7: return {w * std::sin(0.65f * k), m_promptHeight, m_promptAnchor * m_panelOffset[12]};
    // The tool list's arc half-length, not its chord.
    case 8: return {0.52f * k * w, 0.4f, m_displayTransform * m_panelOffset[8]};
    case 9: return {m_wristSize.x * std::sin(m_wristAngle), m_wristSize.y, m_wristAnchor * m_panelOffset[10]};
    default: break;
  }
  Print(1, "VirtualDisplay::GetPanelRectangle: view %d is not pointed at (0-9); an empty panel given.", view);
  return {};
}

MenuViewIntersection VirtualDisplay::TestView(int view, const glm::vec3& origin, const glm::vec3& direction,
                                              int id) {
  MenuViewIntersection record;
  record.view = view;
  record.id = id;
  const PanelRectangle panel = GetPanelRectangle(view);
  glm::vec2 point(0.0f);
  record.distance = IntersectPanel(panel.halfWidth, panel.halfHeight, panel.matrix, origin, direction, point);
  const bool missed = !(record.distance >= 0.0f);
  m_miss[view][id] = missed;
  m_cursorPos[view][id] = missed ? glm::vec2(0.0f) : point;
  record.normalizedPosition = m_cursorPos[view][id];
  return record;
}

MenuViewIntersection VirtualDisplay::TestMainViews(const glm::vec3& origin, const glm::vec3& direction, int id) {
  MenuViewIntersection result;
  if (!m_hidden[1]) result = TestView(1, origin, direction, id);
  if (!m_hidden[0]) TakeIfBetter(result, TestView(0, origin, direction, id));
  const MenuViewIntersection wrist = TestView(9, origin, direction, id);
  if (IsBetter(result, wrist)) {
    result = wrist;
    // The wrist menu sits on the first controller and is pointed at with
    // the second: that pointer is then off every other panel. Only a real
    // hit says so; a ray that missed everything (the mouse, or the first
    // controller pointing away) must not hide the second one's cursors.
    if (wrist.distance >= 0.0f)
      for (int view : {0, 1, 2, 3, 4, 5, 6, 10, 11}) m_miss[view][1] = true;
  }
  return result;
}

MenuViewIntersection VirtualDisplay::GetIntersection(glm::vec3 origin, glm::vec3 direction, int id) {
  if (!CheckPointer(id, "GetIntersection")) return Refused();
  return TestMainViews(origin, direction, id);
}

MenuViewIntersection VirtualDisplay::GetIntersection(glm::vec3 origin, glm::vec3 direction, int id, bool menuOpen,
                                                     bool toolbarsActive) {
  if (!CheckPointer(id, "GetIntersection")) return Refused();
  const bool toolsLocked = m_locked[4] || m_locked[2] || m_locked[5] || m_locked[3];
  if (!m_hidden[8] && (toolbarsActive || menuOpen || toolsLocked)) return TestView(8, origin, direction, id);

  if (!m_hidden[7]) {
    const MenuViewIntersection prompt = TestView(7, origin, direction, id);
    if (m_forcePromptFocus || prompt.distance > 0.0f) return prompt;
  }
  if (!m_hidden[6]) {
    const MenuViewIntersection podium = TestView(6, origin, direction, id);
    if (podium.distance > 0.0f) return podium;
  }
  MenuViewIntersection best = TestView(9, origin, direction, id);
  if (menuOpen) TakeIfBetter(best, TestMainViews(origin, direction, id));
  if (menuOpen || m_locked[4] || (toolbarsActive && !m_hidden[2])) {
    if (!m_hidden[2]) TakeIfBetter(best, TestView(2, origin, direction, id));
    if (!m_hidden[4]) TakeIfBetter(best, TestView(4, origin, direction, id));
  }
  if (menuOpen || m_locked[5] || (toolbarsActive && !m_hidden[3])) {
    if (!m_hidden[3]) TakeIfBetter(best, TestView(3, origin, direction, id));
    if (!m_hidden[5]) TakeIfBetter(best, TestView(5, origin, direction, id));
  }
  return best;
}

MenuViewIntersection VirtualDisplay::GetIntersection(VF::VR::IControllerPtr controller, bool menuOpen) {
  int id = -1;
  if (controller != nullptr && controller == m_controllers[0]) id = 0;
  else if (controller != nullptr && controller == m_controllers[1]) id = 1;
  if (id < 0) {
    AssertMessage("virtualdisplay/virtualdisplay", __LINE__, "false", "[VirtualDisplay] Uknown controller");
    return Refused();
  }
  const VF::VRWorldTransform* world = m_core != nullptr ? m_core->GetVRWorldTransform() : nullptr;
  const glm::mat4 pose = controller->GetPointerMatrix();
  glm::vec3 origin = controller->GetPointerPosition();
  glm::vec3 direction = -glm::vec3(pose[2]);
  if (world != nullptr) {
    origin = world->TransformPoint(origin);
    direction = -glm::vec3(world->ToWorld(pose)[2]);
  }
  return GetIntersection(origin, direction, id, menuOpen, false);
}

int VirtualDisplay::GetPrevIntersection(int id) const { return m_activeView[id != 0 ? 1 : 0]; }

glm::vec2 VirtualDisplay::GetCursorPosition(int view, int id) const {
  if (!CheckView(view, "GetCursorPosition") || !CheckPointer(id, "GetCursorPosition")) return glm::vec2(0.0f);
  return m_cursorPos[view][id];
}

bool VirtualDisplay::IsCursorMissed(int view, int id) const {
  if (!CheckView(view, "IsCursorMissed") || !CheckPointer(id, "IsCursorMissed")) return true;
  return m_miss[view][id];
}

void VirtualDisplay::EmitButton(int view, bool pressed, int id) {
  VF::EventManager* events = m_core != nullptr ? m_core->GetEventManager() : nullptr;
  if (events == nullptr) return;
  VF::BasicEvents::GUIPointerButton event;
  event.pressed = pressed;
  event.consumed = false;
  event.pointer = id;
  events->Emit(event, static_cast<std::uint64_t>(GetMask(view)));
}

void VirtualDisplay::EmitMove(int view, glm::vec2 position, int id) {
  VF::EventManager* events = m_core != nullptr ? m_core->GetEventManager() : nullptr;
  if (events == nullptr) return;
  VF::BasicEvents::GUIPointerMove event;
  event.x = position.x;
  event.y = position.y;
  event.pointer = id;
  events->Emit(event, static_cast<std::uint64_t>(GetMask(view)));
}

void VirtualDisplay::CursorDown(const MenuViewIntersection& hit) {
  ShellTrace::Add("VirtualDisplay::CursorDown");
  if (!CheckView(hit.view, "CursorDown") || !CheckPointer(hit.id, "CursorDown")) return;
  if (!m_hidden[8] && hit.distance < 0.0f) {
    g_pressOutside = true;
    return;
  }
  EmitButton(hit.view, true, hit.id);
  m_pressed[hit.view][hit.id] = true;
}

void VirtualDisplay::CursorUp(const MenuViewIntersection& hit) {
  ShellTrace::Add("VirtualDisplay::CursorUp");
  if (!CheckView(hit.view, "CursorUp") || !CheckPointer(hit.id, "CursorUp")) return;
  if (!m_hidden[8] && hit.distance < 0.0f) {
    // A click that starts and ends outside every panel closes the tool
    // list; hiding it tells the menu state machine.
    if (g_pressOutside) SetViewVisible(8, false);
  } else {
    EmitButton(hit.view, false, hit.id);
    m_pressed[hit.view][hit.id] = false;
  }
  g_pressOutside = false;
}

void VirtualDisplay::CursorMove(const MenuViewIntersection& hit) {
  ShellTrace::Add("VirtualDisplay::CursorMove");
  if (!CheckView(hit.view, "CursorMove") || !CheckPointer(hit.id, "CursorMove")) return;
  const int v = hit.view;
  const int h = hit.id;
  const bool missed = !(hit.distance >= 0.0f);
  if (hit.distance > 0.0f) {
    if (m_activeView[h] != v) {
      if (m_activeView[h] != -1) {
        for (int view = 0; view < k_viewCount; ++view) {
          if (!m_pressed[view][h]) continue;
          EmitButton(view, false, h);
          m_pressed[view][h] = false;
        }
      }
      m_activeView[h] = v;
    }
    EmitMove(v, glm::vec2(m_aspect[v] * m_cursorPos[v][h].x, m_cursorPos[v][h].y), h);
    m_hover[v][h] = true;
  }
  for (int view = 0; view < k_viewCount; ++view) {
    if (missed && m_pressed[view][h]) {
      EmitButton(view, false, h);
      m_pressed[view][h] = false;
    }
    // A miss leaves every view, also the one the miss record names.
    if (m_hover[view][h] && (view != v || missed)) {
      EmitMove(view, glm::vec2(k_offPanel, k_offPanel), h);
      m_hover[view][h] = false;
    }
  }
}

void VirtualDisplay::CursorScroll(const MenuViewIntersection& hit, int amount) {
  ShellTrace::AddFormat("VirtualDisplay::CursorScroll(%d)", amount);
  if (!(hit.distance > 0.0f)) return;
  if (!CheckView(hit.view, "CursorScroll") || !CheckPointer(hit.id, "CursorScroll")) return;
  VF::EventManager* events = m_core != nullptr ? m_core->GetEventManager() : nullptr;
  if (events == nullptr) return;
  VF::BasicEvents::GUIScroll event;
  event.amount = static_cast<float>(amount);
  event.pointerBound = true;
  event.pointer = hit.id;
  events->Emit(event, static_cast<std::uint64_t>(GetMask(hit.view)));
}

void VirtualDisplay::ReleaseCursor(int id) {
  if (!CheckPointer(id, "ReleaseCursor")) return;
  for (int view = 0; view < k_viewCount; ++view) {
    if (!m_pressed[view][id]) continue;
    EmitButton(view, false, id);
    m_pressed[view][id] = false;
  }
  m_activeView[id] = -1;
}

void VirtualDisplay::HideCursor(int id) {
  if (!CheckPointer(id, "HideCursor")) return;
  for (int view = 0; view < k_viewCount; ++view) m_miss[view][id] = true;
}
