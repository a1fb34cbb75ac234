#pragma once
// A project's 3-D crosshair: a position in the project's internal frame
// (centred, physical units) and whether it is shown. Drawing it belongs to
// the crosshair itself; until that exists its per-frame update is recorded
// in the shell trace.
#include <glm/vec3.hpp>

#include "misc/coretrace.h"

class Core;

class Crosshair {
 public:
  explicit Crosshair(Core* core) : m_core(core) {}
  Crosshair(const Crosshair&) = delete;
  Crosshair& operator=(const Crosshair&) = delete;

  void Update() { ShellTrace::Add("Crosshair::Update"); }
  glm::vec3 GetPosition() const { return m_position; }
  void SetPosition(const glm::vec3& position) { m_position = position; }
  bool GetVisible() const { return m_visible; }
  void SetVisible(bool visible) { m_visible = visible; }
  Core* GetCore() const { return m_core; }

 private:
  Core* m_core = nullptr;
  glm::vec3 m_position{0.0f};
  bool m_visible = false;
};
