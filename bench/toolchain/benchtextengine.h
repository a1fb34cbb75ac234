#pragma once
// The GL resources and the text engine the panel and screen benchmarks
// draw their texts with: the archive's DejaVu Sans with the tablet
// screens' style ("Regular", 16 points, as fonts.xml has it), the menus
// read from "Menus/". Call once, before anything loads a panel.
#include <string>

#include "benchratio.h"
#include "foundation/voxels/benchglresources.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"

namespace BenchSupport {

// False, with `error` saying why, when the context or the engine did not
// start.
inline bool StartPanelText(std::string& error) {
  if (!PrepareGlResources(error)) return false;
  StdoutSilenced quiet;
  GUILoader::GetInstance().SetGUIDirectory("Menus/");
  TypefaceEntry entry;
  entry.files[0] = "fonts/DejaVuSans.ttf";
  TextEngine& text = TextEngine::GetInstance();
  text.Init({entry});
  text.SetShader(ShaderManager::GetInstance().GetShader("textShader.fs", "textShader.vs", ""));
  if (!text.IsInitialised() || text.AddFontStyle("Regular", 16, 0, 0) < 0) {
    error = "the text engine did not start";
    return false;
  }
  return true;
}

}  // namespace BenchSupport
