// The camera tool's photo path against its peer, in the same run:
// - BM_PhotoPath: what a photo costs from the capture to the PNG bytes:
//   one 1920 x 1080 RGB still (vxApplication::OffScreenRender, no
//   multisampling, the 60-degree view the capture manager renders a still
//   with) and Raster2PNG of it.
// - BM_Raster2PNG: Raster2PNG alone of the same 1920 x 1080 picture.
// - Its peer, timed by camera_peer.py: Pillow's Image.save of the same
//   pixels (the rows top first, as the PNG holds them) as PNG into memory at
//   zlib level 6, the level libpng's default compression uses.
// Before timing, the picture is checked to be what the peer encodes: the
// PNG bytes decoded by the peer equal its pixels (else it prints 0). Prints
// the medians and the ratios. Needs a GL context and the build's data.vf:
// run under xvfb-run -a -s "-screen 0 1920x1200x24".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include "benchratio.h"
#include "capture/capturemanager.h"
#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/voxels/benchglcontext.h"
#include "foundation/voxels/export/saveimage.h"
#include "support/dataarchive.h"
#include "support/peerscript.h"
#include "support/testfiles.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/desktopvr.h"
#include "vrwidgets/vrselector.h"
#include "vxapplication/vxapplication.h"

namespace {

constexpr int k_width = 1920;
constexpr int k_height = 1080;

vxApplication* App() {
  static vxApplication* app = []() -> vxApplication* {
    if (!BenchSupport::MakeGlContext() || !TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF)) return nullptr;
    glfwSwapInterval(0);
    BenchSupport::StdoutSilenced quiet;
    ShaderManager::GetInstance().SetShaderFolder("shaders/");
    TextureManager::GetInstance().SetTextureDirectory("Textures/");
    ConfigManager::SetBoolVariable("MSAA", false);
    ConfigManager::SetBoolVariable("useMSAA", false);
    ConfigManager::SetBoolVariable("FXAA", false);
    ConfigManager::SetIntVariable("skyboxID", 0);
    auto* made = new vxApplication();
    made->SetDPI(72, 72);
    made->SetHasGlfw(true);
    made->Init();
    static auto device = std::make_shared<NullVR>();
    device->Init(512, 512);
    device->CreateRenderTargets();
    made->GetCore()->GetVRSelector()->SetVR(device);
    made->SetScreenViewportSize({512, 512, 512, 512});
    return made;
  }();
  return app;
}

Raster Render(vxApplication& app) {
  return app.OffScreenRender({k_width, k_height}, false, CaptureManager::k_defaultFieldOfView, false);
}

// The picture of the run, rendered once; the pixels top row first for the
// peer.
struct Picture {
  Raster raster;
  TestSupport::TempDir dir;
  std::string rawPath;
  std::string error;

  Picture() {
    vxApplication* app = App();
    if (app == nullptr) {
      error = "no application (context or data.vf)";
      return;
    }
    raster = Render(*app);
    if (raster.GetSize() != glm::ivec3(k_width, k_height, 1)) {
      error = "the capture is not 1920 x 1080";
      return;
    }
    std::string top;
    const std::size_t row = static_cast<std::size_t>(k_width) * 3;
    for (int y = k_height - 1; y >= 0; --y)
      top.append(reinterpret_cast<const char*>(raster.GetScanLinePtr(y, 0)), row);
    rawPath = (dir.Path() / "picture.rgb").string();
    TestSupport::WriteFileBytes(rawPath, top);
    const std::vector<unsigned char> png = Raster2PNG(raster);
    TestSupport::WriteFileBytes(dir.Path() / "picture.png", std::string(png.begin(), png.end()));
  }
};

Picture* ThePicture() {
  static Picture* picture = new Picture();
  return picture;
}

void BM_PhotoPath(benchmark::State& state) {
  vxApplication* app = App();
  if (app == nullptr) {
    state.SkipWithError("no application (context or data.vf)");
    return;
  }
  for (auto _ : state) {
    const std::vector<unsigned char> png = Raster2PNG(Render(*app));
    benchmark::DoNotOptimize(png.data());
  }
}

void BM_Raster2PNG(benchmark::State& state) {
  const Picture* picture = ThePicture();
  if (!picture->error.empty()) {
    state.SkipWithError(picture->error.c_str());
    return;
  }
  for (auto _ : state) {
    const std::vector<unsigned char> png = Raster2PNG(picture->raster);
    benchmark::DoNotOptimize(png.data());
  }
}

BENCHMARK(BM_PhotoPath)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_Raster2PNG)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double path = MedianTime("BM_PhotoPath");
    const double encode = MedianTime("BM_Raster2PNG");
    const Picture* picture = ThePicture();
    double peer = 0.0;
    if (picture->error.empty()) {
      const std::string png = (picture->dir.Path() / "picture.png").string();
      peer = BenchSupport::PeerMilliseconds(
          "toolchain/camera_peer.py", TestSupport::ShellQuote(picture->rawPath) + " " + std::to_string(k_width) +
                                          " " + std::to_string(k_height) + " " + TestSupport::ShellQuote(png));
    }
    std::printf("\nmedian time, ratio against its peer (above 1: slower than the peer):\n");
    if (encode > 0.0 && peer > 0.0)
      std::printf("  Raster2PNG of 1920 x 1080 RGB %9.2f ms  PIL Image.save (zlib level 6) %9.2f ms  ratio %.3g\n",
                  encode, peer, encode / peer);
    else
      std::printf("  Raster2PNG %.2f ms; the PIL peer did not run or decoded other pixels\n", encode);
    if (path > 0.0 && encode > 0.0)
      std::printf("  the photo path (OffScreenRender + Raster2PNG) %9.2f ms, of which the encoding %.0f %%\n", path,
                  100.0 * encode / path);
    std::fflush(stdout);
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
