// The key frame timeline's video export against its peer, in the same run:
// - BM_TimelineExport: "keyframe_capture" pressed on the timeline panel of
//   a started application over three key frames ending at 10 s, then
//   frames until the capture manager lets the sink go: 300 pictures of
//   1920 x 1080 rendered off-screen, encoded (libx264) and written with
//   the played sound into an MP4 file.
// - Its peer BM_FfmpegEncode: the ffmpeg program encoding 300 raw 1920 x
//   1080 RGB pictures (one rendered picture, looped) and 10 s of silent
//   48 kHz mono sound with the sink's settings (libx264 fast, zerolatency,
//   qp 18, GOP 10, one B-frame, bicubic-linear to 4:2:0, AAC at 768 kb/s).
// After timing, the export is checked to have written a file. Prints the medians
// and the ratio. Needs a GL context (xvfb-run) and the build's data.vf.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "benchratio.h"
#include "capture/capturemanager.h"
#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/voxels/benchglcontext.h"
#include "keyframes/keyframemanager.h"
#include "support/dataarchive.h"
#include "support/programhome.h"
#include "support/testcontrollers.h"
#include "support/testfiles.h"
#include "toolchain/components/keyframetool/keyframetoolmenuhandler.h"
#include "toolchain/tool.h"
#include "toolchain/toolclassregistry.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/desktopvr.h"
#include "vrwidgets/vrselector.h"
#include "vxapplication/vxapplication.h"

namespace {

namespace fs = std::filesystem;
constexpr int k_width = 1920;
constexpr int k_height = 1080;
constexpr int k_fps = 30;
constexpr int k_endMs = 10000;

struct Rig {
  Rig() {
    if (!BenchSupport::MakeGlContext() || !TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF)) {
      error = "no GL context or data.vf";
      return;
    }
    glfwSwapInterval(0);
    BenchSupport::StdoutSilenced quiet;
    ShaderManager::GetInstance().SetShaderFolder("shaders/");
    TextureManager::GetInstance().SetTextureDirectory("Textures/");
    GUILoader::GetInstance().SetGUIDirectory("Menus/");
    ConfigManager::SetBoolVariable("useMSAA", false);
    ConfigManager::SetBoolVariable("FXAA", false);
    ConfigManager::SetIntVariable("skyboxID", 0);
    ConfigManager::SetIntVariable("captureFrameRate", k_fps);
    ConfigManager::SetStringVariable("videoCaptureMode", "Normal");
    ConfigManager::SetIntVariable("videoCaptureResolution", k_height);
    app.SetDPI(72, 72);
    app.SetHasGlfw(true);
    app.Init();
    device->Init(512, 512);
    device->CreateRenderTargets();
    app.GetCore()->GetVRSelector()->SetVR(device);
    app.SetScreenViewportSize({512, 512, 512, 512});
    tool = std::make_unique<Tool>(app.GetCore(), "KeyFrameTool");
    controller->SetRightHand(true);
    tool->rightHand = true;
    tool->SetController(controller);
    menu = dynamic_cast<KeyFrameToolMenuHandler*>(ToolClassRegistry::Create(tool.get(), "KeyFrameToolMenuHandler"));
    if (menu == nullptr || !(panel = menu->BuildMenu())) {
      error = "the timeline panel did not build";
      return;
    }
    KeyFrameManager* manager = app.GetCore()->GetKeyFrameManager();
    for (const int t : {0, k_endMs / 2, k_endMs}) manager->GetKeyFrameTrack(KeyFrameManager::k_worldStateTrack)
                                                     ->AddKeyFrame(t, 0, true);
    videos = fs::path(VF::FileSystem::GetAbsolutePath(VF::Path(), VF::Location::UserVideos));
  }

  // One export from the press to the finished file; false when it never
  // finished.
  bool Export() {
    VF::BasicEvents::GUIAction press;
    press.action = "keyframe_capture";
    press.inProgress = false;
    menu->OnMenuEvent(press);
    CaptureManager* captures = app.GetCore()->GetCaptureManager();
    for (int frame = 0; frame < 20000 && captures->GetCaptureReceiver() != nullptr; ++frame) {
      app.Update(1.0f / 60.0f);
      app.DrawAll();
      app.EndFrameStep();
    }
    return captures->GetCaptureReceiver() == nullptr;
  }

  std::string error;
  vxApplication app;
  std::shared_ptr<NullVR> device = std::make_shared<NullVR>();
  std::shared_ptr<TestSupport::TestController> controller = TestSupport::MakeTestController("right");
  std::unique_ptr<Tool> tool;
  KeyFrameToolMenuHandler* menu = nullptr;
  std::unique_ptr<VF::GUI::Element> panel;
  fs::path videos;
  TestSupport::TempDir dir;
};

Rig& TheRig() {
  static Rig* rig = new Rig();
  return *rig;
}

void BM_TimelineExport(benchmark::State& state) {
  Rig& rig = TheRig();
  if (!rig.error.empty()) {
    state.SkipWithError(rig.error.c_str());
    return;
  }
  BenchSupport::StdoutSilenced quiet;
  for (auto _ : state) {
    if (!rig.Export()) state.SkipWithError("the export never finished");
  }
  bool written = false;
  std::error_code problem;
  for (const auto& entry : fs::recursive_directory_iterator(rig.videos, problem))
    written = written || entry.path().extension() == ".mp4";
  if (!written) state.SkipWithError("the export wrote no video");
  // The program's own home: its videos go.
  fs::remove_all(rig.videos, problem);
}

void BM_FfmpegEncode(benchmark::State& state) {
  Rig& rig = TheRig();
  if (!rig.error.empty()) {
    state.SkipWithError(rig.error.c_str());
    return;
  }
  const fs::path raw = rig.dir.Path() / "picture.rgb";
  if (!fs::exists(raw)) {
    const Raster picture =
        rig.app.OffScreenRender({k_width, k_height}, false, 75.0f, false);
    std::string top;
    const std::size_t row = static_cast<std::size_t>(k_width) * 3;
    for (int y = k_height - 1; y >= 0; --y)
      top.append(reinterpret_cast<const char*>(picture.GetScanLinePtr(y, 0)), row);
    TestSupport::WriteFileBytes(raw, top);
  }
  const std::string command =
      "ffmpeg -nostdin -loglevel error -y -f rawvideo -pix_fmt rgb24 -s 1920x1080 -r 30 -stream_loop 299 -i " +
      TestSupport::ShellQuote(raw.string()) +
      " -f lavfi -i anullsrc=r=48000:cl=mono -t 10 -sws_flags bicublin -c:v libx264 -preset fast -tune zerolatency"
      " -qp 18 -g 10 -bf 1 -pix_fmt yuv420p -c:a aac -b:a 768k " +
      TestSupport::ShellQuote((rig.dir.Path() / "peer.mp4").string());
  for (auto _ : state)
    if (TestSupport::RunCommand(command) != 0) state.SkipWithError(("failed: " + command).c_str());
}

BENCHMARK(BM_TimelineExport)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_FfmpegEncode)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();

class Reporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const { PrintPairRatios({{"BM_TimelineExport", "BM_FfmpegEncode"}}, 20, 16); }
};

}  // namespace

int main(int argc, char** argv) {
  // The videos, the configuration and the caches go to a home of this
  // program's own, never the user's.
  if (!TestSupport::UseProgramHome()) return 1;
  return BenchSupport::RunAndPrintRatios<Reporter>(argc, argv);
}
