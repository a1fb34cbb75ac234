#pragma once
// The GL resources and the text engine the panel benchmarks draw their
// texts with, and the row cloning their list rebuilds are set against: the archive's DejaVu Sans with the tablet
// screens' style ("Regular", 16 points, as fonts.xml has it), the menus
// read from "Menus/". Call once, before anything loads a panel.
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "benchratio.h"
#include "foundation/voxels/benchglresources.h"
#include "vfframework/vfgui/vfguielement.h"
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

// The floor a panel's list rebuild is measured against: cloning its row
// template `count` times alone. Skipped with `error` when it is not empty.
inline void CloneRows(benchmark::State& state, const std::string& error, const VF::GUI::Element& row, int count) {
  if (!error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) {
    std::vector<std::unique_ptr<VF::GUI::Element>> rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) rows.push_back(row.Clone());
    benchmark::DoNotOptimize(rows.data());
  }
}

}  // namespace BenchSupport
