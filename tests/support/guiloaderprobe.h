#pragma once
// Test accessor of GUILoader: a colour variable set for one test and put
// back by the returned guard, as no caller writes them after loading.
#include <map>
#include <string>
#include <utility>

#include <glm/vec4.hpp>

#include "vfframework/vfgui/vfguiloader.h"

class GUILoaderProbe {
 public:
  class ColourGuard {
   public:
    ColourGuard(std::string name, const glm::vec4& colour) : m_name(std::move(name)) {
      auto& colours = GUILoader::GetInstance().m_colours;
      const auto found = colours.find(m_name);
      m_had = found != colours.end();
      if (m_had) m_before = found->second;
      colours[m_name] = colour;
    }
    ~ColourGuard() {
      auto& colours = GUILoader::GetInstance().m_colours;
      if (m_had) {
        colours[m_name] = m_before;
      } else {
        colours.erase(m_name);
      }
    }
    ColourGuard(const ColourGuard&) = delete;
    ColourGuard& operator=(const ColourGuard&) = delete;

   private:
    std::string m_name;
    bool m_had = false;
    glm::vec4 m_before{0.0f};
  };
};
