// The voice recorder tool's frame at the controller, in the same run on a
// Core over data.vf: BM_MeterFrame, one frame of the hand while recording
// (the five-bar meter, the blinking dot, the radial section), against
// BM_DirectMeter queueing the same ten meter vertices and the dot straight
// into the geometry renderer. Prints the median times and the ratio. Run
// under xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <cmath>
#include <memory>
#include <string>

#include <pugixml.hpp>

#include "audio/audiorecorder.h"
#include "audio/audioscene.h"
#include "benchratio.h"
#include "core/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "menustates/menubenchcore.h"
#include "support/audiorecorderprobe.h"
#include "support/audiosceneprobe.h"
#include "support/testcontrollers.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/components/voicerecordertool/voicerecordertoollogic.h"
#include "toolchain/tool.h"
#include "toolchain/toolclassregistry.h"
#include "vfframework/vftextengine/textengine.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

// Shared by both benchmarks and taken apart by main. The temporary directory is declared first and
// so is removed last, after the core that was started on a path inside it. This code never deletes
// radial and logic itself.
struct Setup {
  std::unique_ptr<TestSupport::TempDir> home;
  bool ready = false;
  std::string error;
  std::unique_ptr<Core> core;
  std::unique_ptr<Tool> tool;
  RadialMenuComponent* radial = nullptr;
  VoiceRecorderToolLogic* logic = nullptr;
  std::shared_ptr<TestSupport::TestController> right;
  std::shared_ptr<TestSupport::TestController> left;
};

// Sets ready only at the very end; on an early return the core or the components may be null, so
// the benchmarks test ready before they touch anything.
bool Prepare(Setup& s) {
  s.home = std::make_unique<TestSupport::TempDir>();
  s.core = BenchSupport::StartMenuCore(s.home->Path() / "home", s.error);
  if (s.core == nullptr) return false;
  s.right = TestSupport::MakeTestController("right");
  s.left = TestSupport::MakeTestController("left");
  s.right->SetPosition(glm::vec3(0.2f, 1.1f, -0.3f));
  s.core->GetVirtualDisplay()->SetControllers(s.right, s.left);
  s.tool = std::make_unique<Tool>(s.core.get(), "VoiceRecorderTool");
  s.tool->rightHand = true;
  s.tool->SetController(s.right);
  s.radial = dynamic_cast<RadialMenuComponent*>(ToolClassRegistry::Create(s.tool.get(), "RadialMenuComponent"));
  s.logic = dynamic_cast<VoiceRecorderToolLogic*>(ToolClassRegistry::Create(s.tool.get(), "VoiceRecorderToolLogic"));
  // The casts give null both when nothing was created and when the object has another type, so one
  // check covers both cases.
  if (s.radial == nullptr || s.logic == nullptr) {
    s.error = "the voice recorder tool's classes are not registered";
    return false;
  }
  // An empty node has no attributes or children, so pugixml lookups on it fall back to their
  // defaults.
  s.radial->Configure(pugi::xml_node());
  s.logic->Configure(pugi::xml_node());
  // Recording as far as the tool can tell, at a speaking level.
  AudioRecorderProbe::SetState(*s.core->GetAudioRecorder(), 1);
  // BM_DirectMeter uses the same 1500 for its bar lengths; change both together.
  AudioSceneProbe::SetCaptureAmplitude(*s.core->GetAudioScene(), 1500);
  s.ready = true;
  return true;
}

Setup& GetSetup() {
  static Setup setup;
  // The static initialiser runs Prepare once, even if it fails, so a failed setup is not retried
  // and each benchmark reports the same error.
  static const bool made = Prepare(setup);
  static_cast<void>(made);
  return setup;
}

void BM_MeterFrame(benchmark::State& state) {
  Setup& s = GetSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  GeometryRenderer* renderer = s.core->GetGeometryRenderer();
  for (auto _ : state) {
    // Clearing happens outside the measured time, yet on each iteration, so the queue holds a
    // single frame.
    state.PauseTiming();
    renderer->Clear(false);
    state.ResumeTiming();
    s.logic->Update(1.0f / 90.0f);
  }
  // Checks the last frame: five bars of two vertices plus one for the dot make 11.
  if (renderer->GetVertices().size() != 11) state.SkipWithError("the meter and the dot were not drawn");
}

void BM_DirectMeter(benchmark::State& state) {
  Setup& s = GetSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  GeometryRenderer* renderer = s.core->GetGeometryRenderer();
  // Lies 0.07 in front of the position Prepare gives the right controller, along -z.
  const glm::vec3 tip(0.2f, 1.1f, -0.37f);
  const float weights[5] = {0.000005f, 0.00003f, 0.00005f, 0.00004f, 0.00001f};
  float phase = 0.0f;
  for (auto _ : state) {
    state.PauseTiming();
    renderer->Clear(false);
    state.ResumeTiming();
    for (int i = 0; i < 5; ++i) {
      // Subtracting 2 centres the row on the tip: the offsets run from -0.05 to 0.05 in steps of
      // 0.025.
      const glm::vec3 base = tip + glm::vec3(0.025f * static_cast<float>(i - 2), 0.0f, 0.0f);
      renderer->AddVertex(base, 0.01f, glm::ivec4(255, 128, 0, 255));
      // The middle bar is 1500 * 0.00005 + 0.001 = 0.076 long, the first 0.0085. The added 0.001
      // keeps a bar from shrinking to nothing at level 0.
      renderer->AddVertex(base - glm::vec3(0.0f, 0.0f, 1500.0f * weights[i] + 0.001f), 0.01f,
                          glm::ivec4(100, 0, 200, 255));
      renderer->EndLines();
    }
    // Advances by 2 radians per second at 90 frames, so a full blink takes about 283 iterations.
    // Sine plus 1, times 127, keeps the red value between 0 and 254.
    phase += 2.0f / 90.0f;
    renderer->AddVertex(tip - glm::vec3(0.1f, 0.0f, 0.005f), 0.01f,
                        glm::ivec4(static_cast<int>((std::sin(phase) + 1.0f) * 127.0f), 0, 0, 255));
    renderer->EndPoints();
  }
}

BENCHMARK(BM_MeterFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DirectMeter)->Unit(benchmark::kMicrosecond)->UseRealTime();

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const { PrintPairRatios({{"BM_MeterFrame", "BM_DirectMeter"}}, 18, 18); }
};

}  // namespace

int main(int argc, char** argv) {
  const int result = BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv);
  // Returns the setup the benchmarks used, or prepares it now if none of them ran. The core is
  // null if it could not be started, hence the test below.
  Setup& s = GetSetup();
  // No file was opened: idle again before the recorder goes.
  if (s.core != nullptr) AudioRecorderProbe::SetState(*s.core->GetAudioRecorder(), 0);
  // The tool holds the address of the core, so it has to go first.
  s.tool.reset();
  // The text engine is a singleton that the setup does not own, so its shader is taken away while
  // the core still exists.
  TextEngine::GetInstance().SetShader(nullptr);
  s.core.reset();
  // Lets outstanding tasks finish before main returns and static objects are destroyed.
  TaskManager::GetInstance()->WaitForAll();
  return result;
}
