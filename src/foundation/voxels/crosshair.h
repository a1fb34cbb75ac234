#pragma once
// A project's 3-D crosshair: a position in the project's internal frame
// (centred, physical units) and whether it is shown. It draws nothing yet.
#include <glm/vec3.hpp>

class Core;

class Crosshair {
 public:
  explicit Crosshair(Core* core) : m_core(core) {}
  glm::vec3 GetPosition() const { return m_position; }
  void SetPosition(const glm::vec3& position) { m_position = position; }
  bool GetVisible() const { return m_visible; }
  void SetVisible(bool visible) { m_visible = visible; }
  Core* GetCore() const { return m_core; }

 private:
  Core* m_core;
  glm::vec3 m_position{0.0f};
  bool m_visible = false;
};
