#pragma once
// Test accessor of GUILoader: a colour variable set for one test and put
// back by the returned guard, as no caller writes them after loading; and
// the folder the panels are read from, for a panel file a test wrote.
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

  // The panel files read from `folder` (ending in "/") for one test, the
  // colour variables kept; put back by the guard's end.
  class DirectoryGuard {
   public:
    explicit DirectoryGuard(const std::string& folder) : m_before(GUILoader::GetInstance().m_guiDirectory) {
      GUILoader::GetInstance().m_guiDirectory = folder;
    }
    ~DirectoryGuard() { GUILoader::GetInstance().m_guiDirectory = m_before; }
    DirectoryGuard(const DirectoryGuard&) = delete;
    DirectoryGuard& operator=(const DirectoryGuard&) = delete;

   private:
    std::string m_before;
  };
};
