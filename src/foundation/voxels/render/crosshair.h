#pragma once
// A project's 3-D crosshair: a small three-axis marker at one point of the
// main project's volume, for instance the point an instrument-control host
// reports. The position is in the main project's coordinates, before the
// project's transformation into the scene; the marker follows the project
// when it moves. Drawn once per frame (Update) into the room's shared
// geometry renderer, reached through the voxel layer's host. Main (render)
// thread only, like the renderer it draws with.
#include <glm/vec3.hpp>

#include "misc/vfexport.h"

class Core;

class VOXMIRA_API Crosshair {
 public:
  // Half the length of each of the three segments, in scene units.
  static constexpr float k_halfLength = 0.025f;
  static constexpr float k_vertexSize = 0.003f;

  explicit Crosshair(Core* core) : m_core(core) {}
  Crosshair(const Crosshair&) = delete;
  Crosshair& operator=(const Crosshair&) = delete;

  // Hidden, without a main project, or at a position (or scene point) that
  // is not finite: nothing. Otherwise three segments through the scene
  // point P of the position, P + d to P - d for d = 0.025 along x, y and z,
  // each closed as its own line strip; every vertex size 0.003, colour
  // (100, 10, 10, 255).
  void Update();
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
