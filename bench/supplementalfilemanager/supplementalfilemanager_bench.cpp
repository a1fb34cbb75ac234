// Showing a slide on the room display against a Python program doing the
// same picture work, in the same run:
// - BM_SetSlideIndex: SupplementalFileManager::SetSlideIndex of a 1920 x 1080
//   RGB slide in the application's full Core: the PNG decoded, mirrored,
//   framed on its 1920 x 1280 canvas and uploaded to the display (glFinish
//   included, so the upload is done when the time is taken).
// - the peer (supplementalfilemanager_peer.py show): PIL opens and decodes
//   the same file, numpy flips its rows and pads it to the same canvas.
// Prints the medians and the ratio (above 1: slower than the peer). Needs a
// GL context and the build's data.vf: run under
// xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <glm/vec2.hpp>

#include "benchratio.h"
#include "core/core.h"
#include "datalibraries/supplementallibrary.h"
#include "foundation/voxels/benchglcontext.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "roommanager/roommanager.h"
#include "supplementalfilemanager/supplementalfilemanager.h"
#include "support/dataarchive.h"
#include "support/peerscript.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vftexture/vftexturemanager.h"

namespace {

namespace fs = std::filesystem;

struct Setup {
  std::unique_ptr<TestSupport::TempDir> dir;
  std::unique_ptr<Core> core;
  fs::path slide;
  std::string error;
};

Setup* TheSetup() {
  static Setup* setup = [] {
    auto* made = new Setup();
    made->dir = std::make_unique<TestSupport::TempDir>();
    // The library of this run stays in its own home.
    setenv("VOXMIRA_HOME_ROOT", (made->dir->Path() / "home").c_str(), 1);
    if (!BenchSupport::MakeGlContext() || !TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF)) {
      made->error = "no application (context or data.vf)";
      return made;
    }
    const fs::path base = VF::FileSystem::GetAbsolutePath("supplemental", VF::Location::ProgramData);
    fs::create_directories(base);
    made->slide = base / "slide.png";
    std::string output;
    if (TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + VOXMIRA_SOURCE_DIR +
                                    "/bench/supplementalfilemanager/supplementalfilemanager_peer.py make " +
                                    TestSupport::ShellQuote(made->slide.string()),
                                &output) != 0) {
      made->error = "the slide could not be written: " + output;
      return made;
    }
    BenchSupport::StdoutSilenced quiet;
    TextureManager::GetInstance().SetTextureDirectory("Textures/");
    GUILoader::GetInstance().SetGUIDirectory("Menus/");
    RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml");
    made->core = std::make_unique<Core>(glm::ivec2(72, 72), /*fullInit=*/true);
    made->core->GetSupplementalLibrary()->ReloadLibrary();
    made->core->GetSupplementalFileManager()->Update(0.0);
    if (made->core->GetSupplementalLibrary()->GetActiveFilesList().size() != 1)
      made->error = "the library does not list the slide";
    return made;
  }();
  return setup;
}

void BM_SetSlideIndex(benchmark::State& state) {
  Setup* setup = TheSetup();
  if (!setup->error.empty()) {
    state.SkipWithError(setup->error.c_str());
    return;
  }
  SupplementalFileManager* manager = setup->core->GetSupplementalFileManager();
  RoomManager* room = setup->core->GetRoom();
  for (auto _ : state) {
    manager->SetSlideIndex(0);
    glFinish();
    if (room->GetSlideRaster().GetSize().y != 1280) {
      state.SkipWithError("the slide was not shown on its 1920 x 1280 canvas");
      return;
    }
  }
}

BENCHMARK(BM_SetSlideIndex)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const Setup* setup = TheSetup();
    const double time = MedianTime("BM_SetSlideIndex");
    if (!setup->error.empty() || time <= 0.0) return;
    const double peer = BenchSupport::PeerMilliseconds("supplementalfilemanager/supplementalfilemanager_peer.py",
                                                       "show " + TestSupport::ShellQuote(setup->slide.string()) + " 15");
    if (peer > 0.0)
      std::printf("\nSetSlideIndex of a 1920 x 1080 slide %.2f ms, PIL open + numpy flip and pad %.2f ms, ratio %.3g\n",
                  time, peer, time / peer);
    std::fflush(stdout);
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
