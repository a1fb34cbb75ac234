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
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"

namespace {

constexpr int k_panels = 20;
constexpr int k_buttonsPerPanel = 12;  // with a label each: 20 x (1 + 12 x 2) = 500
constexpr const char* k_fileName = "bench_screen.xml";
constexpr const char* k_peerName = "BM_PugixmlParse";

std::string Position(const std::string& values) { return "<position " + values + "/>"; }

std::string MakeScreen() {
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<screen><body name=\"root\" class=\"Static\">";
  xml += "<proxy shader=\"guiPanel\" color=\"20,22,28,235\" radius=\"8\"/>";
  for (int p = 0; p < k_panels; ++p) {
    const std::string panel = "panel" + std::to_string(p);
    xml += "<element name=\"" + panel + "\" class=\"Static\">";
    xml += "<proxy shader=\"guiPanel\" color=\"46,52,64,230\" radius=\"6\"/>";
    xml += Position("left.rel=\"" + std::to_string(p % 5 * 20) + "\" width.rel=\"19\" top.rel=\"" +
                    std::to_string(p / 5 * 25) + "\" height.rel=\"24\"");
    for (int b = 0; b < k_buttonsPerPanel; ++b) {
      const std::string button = panel + "_button" + std::to_string(b);
      xml += "<element name=\"" + button + "\" class=\"Button\" actor=\"HighlightGrowButton\" action=\"Press\" " +
             "argument=\"" + button + "\">";
      xml += "<proxy shader=\"guiPanel\" color=\"24,92,140,255\" radius=\"4\" uv0=\"0,0\" uvt=\"1,1\"/>";
      xml += Position("left.pt=\"4\" right.pt=\"4\" top.rel=\"" + std::to_string(b * 8) + "\" height.rel=\"7.5\"");
      xml += "<element name=\"" + button + "_label\" class=\"Label\" font=\"Default\" align0=\"LEFT\" " +
             "align1=\"VCENTER\" text=\"Button " + std::to_string(b) + "\">" +
             Position("left.pt=\"6\" right.pt=\"6\" top.abs=\"0\" bottom.abs=\"0\"") + "</element>";
      xml += "</element>";
    }
    xml += "</element>";
  }
  xml += "</body></screen>\n";
  return xml;
}

struct ScreenFile {
  TestSupport::TempDir dir;
  std::size_t size = 0;
  bool ready = false;
};

// Destroyed at exit, which removes the folder.
const ScreenFile& File() {
  static ScreenFile file;
  static const bool made = [] {
    if (BenchSupport::MakeArchiveGlTarget(VOXMIRA_DATA_VF, 64, 64) == 0) return false;
    const std::string xml = MakeScreen();
    TestSupport::WriteFileBytes(file.dir / k_fileName, xml);
    VF::FileSystem::AddResourcesSearchPath(file.dir.Path().parent_path());
    GUILoader::GetInstance().SetGUIDirectory(file.dir.Path().filename().string() + "/");
    file.size = xml.size();
    file.ready = true;
    return true;
  }();
  static_cast<void>(made);
  return file;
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
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(File().size));
}

void BM_LoadDOC(benchmark::State& state) {
  if (!File().ready) return state.SkipWithError("no context or screen file");
  // The log would otherwise collect two lines per load in memory.
  const LogSinkFunc saved = LoggingFunc;
  LoggingFunc = nullptr;
  for (auto _ : state) {
    std::unique_ptr<VF::GUI::Element> root = GUILoader::GetInstance().LoadDOC(k_fileName);
    if (root == nullptr || root->m_children.size() != static_cast<std::size_t>(k_panels)) {
      LoggingFunc = saved;
      return state.SkipWithError("load failed");
    }
    benchmark::DoNotOptimize(root.get());
  }
  LoggingFunc = saved;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(File().size));
}

BENCHMARK(BM_PugixmlParse)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_LoadDOC)->Unit(benchmark::kMillisecond)->Repetitions(5);

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double peer = MedianTime(k_peerName);
    if (peer <= 0.0) return;
    std::printf("\nmedian time for the %zu-byte screen of 500 elements, ratio against %s:\n", File().size,
                k_peerName);
    for (const char* name : {k_peerName, "BM_LoadDOC"}) {
      const double time = MedianTime(name);  // milliseconds
      if (time <= 0.0) continue;
      std::printf("  %-16s %9.3f ms  ratio %.3g\n", name, time, time / peer);
    }
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
