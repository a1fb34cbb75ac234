#pragma once
// Free-hand drawings of a project. Only the stroke node record is here so
// far; the manager that keeps, stores and shares the strokes builds on it.
#include <cstdint>

#include <glm/vec3.hpp>

#include "misc/coretrace.h"

namespace ProjectIO {
class DBAccessor;
}
class Core;
namespace VF {
class Camera;
}

class DrawingManager {
 public:
  // Until the manager itself exists, its construction, destruction and
  // the calls a project makes of it go to the shell trace.
  explicit DrawingManager(Core* core) : m_core(core) { ShellTrace::Add("DrawingManager"); }
  Core* GetCore() const { return m_core; }
  ~DrawingManager() { ShellTrace::Add("~DrawingManager"); }
  DrawingManager(const DrawingManager&) = delete;
  DrawingManager& operator=(const DrawingManager&) = delete;
  // Takes the project's database and loads its records (recorded).
  void InjectDB(const ProjectIO::DBAccessor& /*database*/) { ShellTrace::Add("DrawingManager::InjectDB"); }
  void Update(float /*dt*/) { ShellTrace::Add("DrawingManager::Update"); }
  // The project's free-hand strokes in one view (recorded until strokes exist).
  void NonGUIDraw(VF::Camera* /*camera*/) { ShellTrace::Add("DrawingManager::NonGUIDraw"); }
  // Drops the stroke geometry queued for this frame's views; the
  // application calls it once every view has been drawn (recorded).
  void ClearFrameGeometry() { ShellTrace::Add("DrawingManager::ClearFrameGeometry"); }

  // One point of a brush stroke, in project coordinates. 50 bytes when
  // stored or sent.
  struct DrawingNode {
    glm::vec3 position{0.0f};
    glm::vec3 normal{0.0f};        // brush orientation at the point
    glm::vec3 color{0.0f};         // R, G, B, each 0..255
    float size = 0.0f;             // brush size, or the erase radius
    std::uint16_t strokeId = 0;    // 0xFFFF on an erase node
    std::int32_t command = 0;      // 0 nothing, 1 add, 2 erase around, 3 clear
    std::int32_t brushMode = 0;    // 0 "Plane", 1 "Cube"
  };

 private:
  Core* m_core = nullptr;
};
