// The podium's narration pictures rebuilt against a Python program doing
// the same picture work, in the same run:
// - BM_Refresh: NarrationThumbnailPreview::Refresh of a presentation of 50
//   narrations in the application's full Core: each stored 160 x 90
//   thumbnail read from its serialised raster, turned upright, uploaded to
//   its texture and placed as a picture (glFinish included, so the uploads
//   are done when the time is taken).
// - the peer (thumbnailpreview_peer.py refresh): PIL decodes the same 50
//   pictures from their bytes and flips their rows.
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
#include "support/benchsetup.h"
#include "core/core.h"
#include "foundation/voxels/benchglcontext.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "imagearc/imagerender.h"
#include "presentations/narrationthumbnailpreview.h"
#include "presentations/presentationmanager.h"
#include "support/dataarchive.h"
#include "support/peerscript.h"
#include "support/presentationmanagerprobe.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vftexture/vftexturemanager.h"

namespace {

namespace fs = std::filesystem;

constexpr int k_thumbnails = 50;

struct Setup {
  BenchSupport::PrivateHome home{"thumbnailpreview-bench"};
  std::unique_ptr<TestSupport::TempDir> dir = std::make_unique<TestSupport::TempDir>();
  std::unique_ptr<Core> core;
  std::unique_ptr<NarrationThumbnailPreview> preview;
  fs::path pictures;
  std::string error;
};

VF::FileHandle InMemory(const std::string& bytes) {
  auto memory = std::make_shared<VF::MemoryFileAppenable>();
  VF::FileHandle stream(memory, VF::Path());
  stream.Write(bytes.data(), bytes.size());
  stream.Seek(0);
  return stream;
}

Setup* TheSetup() {
  static Setup* setup = [] {
    auto* made = &BenchSupport::MadeOnce<Setup>();
    if (!BenchSupport::MakeGlContext() || !TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF)) {
      made->error = "no application (context or data.vf)";
      return made;
    }
    made->pictures = made->dir->Path() / "thumbnails";
    std::string output;
    if (TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + VOXMIRA_SOURCE_DIR +
                                    "/bench/presentations/thumbnailpreview_peer.py make " +
                                    TestSupport::ShellQuote(made->pictures.string()) + " " +
                                    std::to_string(k_thumbnails),
                                &output) != 0) {
      made->error = "the thumbnails could not be written: " + output;
      return made;
    }
    BenchSupport::StdoutSilenced quiet;
    TextureManager::GetInstance().SetTextureDirectory("Textures/");
    GUILoader::GetInstance().SetGUIDirectory("Menus/");
    RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml");
    made->core = std::make_unique<Core>(glm::ivec2(72, 72), /*fullInit=*/true);
    PresentationFile presentation;
    presentation.header.title = "Bench";
    presentation.narrations.resize(k_thumbnails);
    for (int k = 0; k < k_thumbnails; ++k)
      presentation.narrations[static_cast<std::size_t>(k)].narrationThumbnail = InMemory(
          TestSupport::ReadFileBytes(made->pictures / ("thumb" + std::to_string(k) + ".raster")));
    const Raster first = presentation.narrations[0].GetRaster();
    if (first.GetSize().x != 160 || first.GetSize().y != 90) {
      made->error = "the engine does not read the peer's thumbnails as 160 x 90 pictures";
      return made;
    }
    PresentationManagerProbe::Presentation(made->core->GetPresentationManager()) = std::move(presentation);
    made->preview = std::make_unique<NarrationThumbnailPreview>(made->core.get());
    return made;
  }();
  return setup;
}

void BM_Refresh(benchmark::State& state) {
  Setup* setup = TheSetup();
  if (!BenchSupport::Ready(state, setup->error)) return;
  for (auto _ : state) {
    setup->preview->Refresh();
    glFinish();
    int shown = 0;
    for (const ImageRender::Entry& entry : setup->core->GetImageRender()->GetEntries())
      shown += entry.first == ImageRender::k_typeThumbnails;
    if (shown != k_thumbnails) {
      state.SkipWithError("the preview did not hold one picture per narration");
      return;
    }
  }
}

BENCHMARK(BM_Refresh)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const Setup* setup = TheSetup();
    const double time = MedianTime("BM_Refresh");
    if (!setup->error.empty() || time <= 0.0) return;
    const double peer = BenchSupport::PeerMilliseconds(
        "presentations/thumbnailpreview_peer.py",
        "refresh " + TestSupport::ShellQuote(setup->pictures.string()) + " " + std::to_string(k_thumbnails) + " 15");
    if (peer > 0.0)
      std::printf("\nRefresh of %d narration thumbnails %.2f ms, PIL decode + flip %.2f ms, ratio %.3g\n", k_thumbnails,
                  time, peer, time / peer);
    std::fflush(stdout);
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
