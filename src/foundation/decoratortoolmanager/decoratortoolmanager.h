#pragma once
// Arrow and box decorations of a project. Only the two records are here so
// far; the manager that stores, draws and shares them builds on them.
#include <cstdint>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "misc/coretrace.h"

namespace ProjectIO {
class DBAccessor;
}
class BaseProject;
class Core;
class GeometryRenderer;

class DecoratorToolManager {
 public:
  // Until the manager itself exists, its construction, destruction and
  // the calls a project makes of it go to the shell trace.
  DecoratorToolManager() { ShellTrace::Add("DecoratorToolManager"); }
  ~DecoratorToolManager() { ShellTrace::Add("~DecoratorToolManager"); }
  DecoratorToolManager(const DecoratorToolManager&) = delete;
  DecoratorToolManager& operator=(const DecoratorToolManager&) = delete;
  // Takes the project's database and loads its records (recorded).
  void InjectDB(const ProjectIO::DBAccessor& /*database*/) { ShellTrace::Add("DecoratorToolManager::InjectDB"); }
  void InjectCore(Core* core) {
    ShellTrace::Add("DecoratorToolManager::InjectCore");
    m_core = core;
  }
  Core* GetCore() const { return m_core; }
  void Update(GeometryRenderer* /*renderer*/, BaseProject* /*project*/, float /*dt*/) {
    ShellTrace::Add("DecoratorToolManager::Update");
  }

  // One arrow; the shaft runs from `b` to the tip `a`.
  struct Arrow {
    glm::vec4 a{0.0f};
    glm::vec4 b{0.0f};
    glm::vec2 threshold_along{0.0f};  // accepted pick range along the arrow
    glm::ivec4 color{0};
    glm::ivec4 alternativeColor{0};   // shown while selected
    float length = 0.0f;
    float aRadius = 0.0f;
    float bRadius = 0.0f;
    bool isSelected = false;          // this frame only; never stored or sent
    std::int32_t id = 0;
  };

  // One axis-aligned box.
  struct Box {
    glm::vec4 min{0.0f};
    glm::vec4 max{0.0f};
    glm::ivec4 color{0};
    glm::ivec4 alternativeColor{0};   // shown while selected
    float edgeRadius = 0.0f;
    bool isSelected = false;          // this frame only; never stored or sent
    std::int32_t id = 0;
  };

 private:
  Core* m_core = nullptr;
};
