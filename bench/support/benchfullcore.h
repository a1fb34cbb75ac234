#pragma once
// The application's full Core for a bench: a GL target of its own over the
// resource archive, the settings in a temporary home, the texture, menu and
// render-scheme folders set before the Core starts (its start-up output
// silenced).
#include <cstdlib>
#include <memory>
#include <string>

#include <glm/vec2.hpp>

#include "core/core.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "support/benchgltarget.h"
#include "support/testfiles.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vftexture/vftexturemanager.h"

namespace BenchSupport {

struct FullCore {
  std::unique_ptr<TestSupport::TempDir> dir;
  std::unique_ptr<Core> core;
  // Why there is no core; empty when it is up.
  std::string error;
};

inline void StartFullCore(FullCore& s, const std::string& archive, int width, int height) {
  s.dir = std::make_unique<TestSupport::TempDir>();
  setenv("VOXMIRA_HOME_ROOT", (s.dir->Path() / "home").c_str(), 1);
  if (MakeArchiveGlTarget(archive, width, height) == 0) {
    s.error = "no context or no " + archive;
    return;
  }
  StdoutSilenced quiet;
  TextureManager::GetInstance().SetTextureDirectory("Textures/");
  GUILoader::GetInstance().SetGUIDirectory("Menus/");
  RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml");
  s.core = std::make_unique<Core>(glm::ivec2(72, 72), /*fullInit=*/true);
}

}  // namespace BenchSupport
