#pragma once
// The cut plane colours of a project.
// A stand-in until the annotation managers exist: it records its
// construction and destruction in the shell trace (core/coretrace.h).
#include <array>

#include <glm/vec4.hpp>

#include "misc/coretrace.h"

namespace ProjectIO {
class DBAccessor;
}
class Core;

class CutPlaneManager {
 public:
  explicit CutPlaneManager(Core* core) : m_core(core) { ShellTrace::Add("CutPlaneManager"); }
  ~CutPlaneManager() { ShellTrace::Add("~CutPlaneManager"); }
  CutPlaneManager(const CutPlaneManager&) = delete;
  CutPlaneManager& operator=(const CutPlaneManager&) = delete;
  // Takes the project's database and loads its records (recorded).
  void InjectDB(const ProjectIO::DBAccessor& /*database*/) { ShellTrace::Add("CutPlaneManager::InjectDB"); }

  // The colour cut plane i is drawn with (RGBA, 0 to 255): ten colours
  // that tell the ten slots apart on the dark room, in slot order; an index
  // outside the slots takes the colour of its place in the ring of ten.
  static glm::vec4 GetColor(int i) {
    static constexpr std::array<std::array<float, 4>, 10> k_colors{{{230, 25, 75, 255},
                                                                  {60, 180, 75, 255},
                                                                  {255, 225, 25, 255},
                                                                  {0, 130, 200, 255},
                                                                  {245, 130, 48, 255},
                                                                  {145, 30, 180, 255},
                                                                  {70, 240, 240, 255},
                                                                  {240, 50, 230, 255},
                                                                  {210, 245, 60, 255},
                                                                  {250, 190, 212, 255}}};
    const auto& c = k_colors[static_cast<std::size_t>(((i % 10) + 10) % 10)];
    return glm::vec4(c[0], c[1], c[2], c[3]);
  }

  Core* GetCore() const { return m_core; }

 private:
  Core* m_core;
};
