#pragma once
// The virtual display as far as the shell asks of it today: its set-up, its
// grab handle and its frame step.
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <memory>
#include <utility>

#include "misc/coretrace.h"

class Core;
namespace VF {
class Camera;
}
class InteractivePoint;
namespace VF {
class IMaterialFactory;
}

class VirtualDisplay {
 public:
  VirtualDisplay() {
    ShellTrace::Add("VirtualDisplay");
  }
  ~VirtualDisplay() {
    ShellTrace::Add("~VirtualDisplay");
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  void Init(Core* core, VF::IMaterialFactory* materials, int columns, int rows, glm::vec2 size, float depth, glm::ivec2 dpi) {
    m_core = core;
    m_materials = materials;
    ShellTrace::AddFormat("VirtualDisplay::Init(%d,%d,%g,%g,%g,%d,%d)", columns, rows, size.x, size.y, depth, dpi.x, dpi.y);
  }
  void SetHandleObject(std::shared_ptr<InteractivePoint> handle) {
    ShellTrace::Add("VirtualDisplay::SetHandleObject");
    m_handle = std::move(handle);
  }
  const std::shared_ptr<InteractivePoint>& GetHandleObject() const { return m_handle; }
  Core* GetCore() const { return m_core; }
  VF::IMaterialFactory* GetMaterialFactory() const { return m_materials; }
  void Update(float /*dt*/) { ShellTrace::Add("VirtualDisplay::Update"); }
  void SetViewVisible(int view, bool visible) {
    ShellTrace::AddFormat("VirtualDisplay::SetViewVisible(%d,%d)", view, visible ? 1 : 0);
  }
  // Where a ray meets the display's panels; until the panels exist nothing
  // is hit, and the cursor operations are recorded.
  struct CursorHit {
    bool hit = false;
    glm::vec3 position{0.0f};
    glm::vec3 direction{0.0f};
  };
  CursorHit GetCursorHit(const glm::vec3& position, const glm::vec3& direction, int /*hand*/, bool menuOpen,
                         int /*flags*/) const {
    ShellTrace::AddFormat("VirtualDisplay::GetCursorHit(%d)", menuOpen ? 1 : 0);
    return CursorHit{false, position, direction};
  }
  void CursorMove(const CursorHit& /*hit*/) { ShellTrace::Add("VirtualDisplay::CursorMove"); }
  void CursorDown(const CursorHit& /*hit*/) { ShellTrace::Add("VirtualDisplay::CursorDown"); }
  void CursorUp(const CursorHit& /*hit*/) { ShellTrace::Add("VirtualDisplay::CursorUp"); }
  void CursorScroll(const CursorHit& /*hit*/, float offset) {
    ShellTrace::AddFormat("VirtualDisplay::CursorScroll(%g)", offset);
  }
  // Draws the display into the scene (recorded until the panels exist).
  void Draw(VF::Camera* /*camera*/, bool menuOpen, int flags) {
    ShellTrace::AddFormat("VirtualDisplay::Draw(%d,%d)", menuOpen ? 1 : 0, flags);
  }
  // Whether a panel hangs on a handle while the menus are closed; none
  // until a test says so.
  bool HasHandleMenu() const { return m_hasHandleMenu; }
  void SetHasHandleMenu(bool has) { m_hasHandleMenu = has; }
  void ResetPosition(bool animate, bool flag) {
    ShellTrace::AddFormat("VirtualDisplay::ResetPosition(%d,%d)", animate ? 1 : 0, flag ? 1 : 0);
  }

 private:
  Core* m_core = nullptr;
  VF::IMaterialFactory* m_materials = nullptr;
  std::shared_ptr<InteractivePoint> m_handle;
  bool m_hasHandleMenu = false;
};
