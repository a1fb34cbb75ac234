// Loading a GUI screen of 500 elements (a grid of buttons with quads, panels
// and labels, four levels deep) with GUILoader::LoadDOC, against its peer
// measured in the same run: reading the same file through the same file
// system and parsing it with pugixml (BM_PugixmlParse). Prints each case's
// median time and its ratio against the peer.
// Run under xvfb-run -a -s "-screen 0 1280x1024x24" (materials need a
// context and the build's data.vf for the panel program).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include <pugixml.hpp>

#include "benchratio.h"
#include "misc/logging.h"
#include "support/benchgltarget.h"
#include "support/benchguiscreen.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"

namespace {

constexpr const char* k_fileName = "bench_screen.xml";
constexpr const char* k_peerName = "BM_PugixmlParse";

struct ScreenFile {
  BenchSupport::GuiScreenFile file;
  bool ready = false;
};

// Destroyed at exit, which removes the folder.
const ScreenFile& File() {
  static ScreenFile screen;
  static const bool made = [] {
    if (BenchSupport::MakeArchiveGlTarget(VOXMIRA_DATA_VF, 64, 64) == 0) return false;
    BenchSupport::WriteGuiScreen(screen.file, BenchSupport::GuiScreenKind::Widgets, k_fileName);
    screen.ready = true;
    return true;
  }();
  static_cast<void>(made);
  return screen;
}

std::string ScreenPath() { return GUILoader::GetInstance().GetGUIDirectory() + k_fileName; }

void BM_PugixmlParse(benchmark::State& state) {
  if (!File().ready) return state.SkipWithError("no context or screen file");
  for (auto _ : state) {
    const VF::FileHandle handle = VF::FileSystem::OpenFile(ScreenPath());
    const std::string text = handle.ReadAll();
    pugi::xml_document document;
    if (!document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_auto)) {
      return state.SkipWithError("parse failed");
    }
    benchmark::DoNotOptimize(document.document_element().child("body"));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(File().file.size));
}

void BM_LoadDOC(benchmark::State& state) {
  if (!File().ready) return state.SkipWithError("no context or screen file");
  // The log would otherwise collect two lines per load in memory.
  const LogSinkFunc saved = LoggingFunc;
  LoggingFunc = nullptr;
  for (auto _ : state) {
    std::unique_ptr<VF::GUI::Element> root = GUILoader::GetInstance().LoadDOC(k_fileName);
    if (root == nullptr || root->m_children.size() != static_cast<std::size_t>(BenchSupport::k_guiPanels)) {
      LoggingFunc = saved;
      return state.SkipWithError("load failed");
    }
    benchmark::DoNotOptimize(root.get());
  }
  LoggingFunc = saved;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(File().file.size));
}

BENCHMARK(BM_PugixmlParse)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_LoadDOC)->Unit(benchmark::kMillisecond)->Repetitions(5);

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double peer = MedianTime(k_peerName);
    if (peer <= 0.0) return;
    std::printf("\nmedian time for the %zu-byte screen of %d elements, ratio against %s:\n", File().file.size,
                BenchSupport::k_guiElementsUnderRoot, k_peerName);
    for (const char* name : {k_peerName, "BM_LoadDOC"}) {
      const double time = MedianTime(name);  // milliseconds
      if (time <= 0.0) continue;
      std::printf("  %-16s %9.3f ms  ratio %.3g\n", name, time, time / peer);
    }
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
