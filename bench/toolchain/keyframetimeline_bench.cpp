// The key frame timeline's rebuild against its floor, in the same run:
// - BM_RebuildTimeline: KeyFrameToolMenuHandler::RebuildTimeline (forced)
//   over 1,000 key frames (every other one held 100 ms, the play head on
//   the 501st) on the shipped panel: the old marks removed, 1,000 marks
//   with their labels, the selected frame's background, the buttons'
//   labels.
// - Its peer BM_CloneMarkers: 1,000 clones of one built mark (its label
//   included) added to a bare timeline and removed again, nothing
//   computed.
// Before timing, the rebuild is checked to give 1,000 marks and one
// background. Prints the medians and the ratio. Needs a GL context and the
// build's data.vf: run under xvfb-run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "benchratio.h"
#include "foundation/voxels/benchglresources.h"
#include "keyframes/keyframemanager.h"
#include "support/sessioncore.h"
#include "support/testcontrollers.h"
#include "toolchain/components/keyframetool/keyframetoolmenuhandler.h"
#include "toolchain/tool.h"
#include "toolchain/toolclassregistry.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguitimeline.h"

namespace {

constexpr int k_keyFrames = 1000;
constexpr int k_track = KeyFrameManager::k_worldStateTrack;

struct Rig {
  Rig() {
    if (!BenchSupport::PrepareGlResources(error)) return;
    GUILoader::GetInstance().SetGUIDirectory("Menus/");
    BenchSupport::StdoutSilenced quiet;
    core.AddKeyFrames();
    controller->SetRightHand(true);
    tool.rightHand = true;
    tool.SetController(controller);
    menu = dynamic_cast<KeyFrameToolMenuHandler*>(ToolClassRegistry::Create(&tool, "KeyFrameToolMenuHandler"));
    if (menu == nullptr) {
      error = "no KeyFrameToolMenuHandler";
      return;
    }
    panel = menu->BuildMenu();
    timeline = dynamic_cast<VF::GUI::Timeline*>(VF::GUI::FindChild(panel.get(), "keyframe_timeline"));
    if (timeline == nullptr) {
      error = "KeyFrameToolMenu.xml did not load";
      return;
    }
    KeyFrameManager* manager = core.GetKeyFrameManager();
    for (int i = 0; i < k_keyFrames; ++i)
      manager->GetKeyFrameTrack(k_track)->AddKeyFrame(i * 300, i % 2 == 0 ? 100 : 0, true);
    manager->SetTime(300 * 500, false);
    menu->RebuildTimeline(manager->GetTotalTime(), true);
    int marks = 0;
    int backgrounds = 0;
    for (const auto& child : timeline->m_children) {
      const std::string& name = child->GetName();
      if (name.rfind("keyframe_event_", 0) != 0) continue;
      if (name.find("_background") != std::string::npos) {
        ++backgrounds;
      } else {
        ++marks;
        if (!sample) sample = child->Clone();
      }
    }
    if (marks != k_keyFrames || backgrounds != 1)
      error = "the rebuild gave " + std::to_string(marks) + " marks and " + std::to_string(backgrounds) +
              " backgrounds";
    bare = std::make_unique<VF::GUI::Timeline>();
  }

  std::string error;
  TestSupport::SessionCore core;
  std::shared_ptr<TestSupport::TestController> controller = TestSupport::MakeTestController("right");
  Tool tool{&core, "KeyFrameTool"};
  KeyFrameToolMenuHandler* menu = nullptr;
  std::unique_ptr<VF::GUI::Element> panel;
  VF::GUI::Timeline* timeline = nullptr;
  std::unique_ptr<VF::GUI::Element> sample;
  std::unique_ptr<VF::GUI::Timeline> bare;
};

Rig& TheRig() {
  static Rig rig;
  return rig;
}

void BM_RebuildTimeline(benchmark::State& state) {
  Rig& rig = TheRig();
  if (!rig.error.empty()) {
    state.SkipWithError(rig.error.c_str());
    return;
  }
  const int total = rig.core.GetKeyFrameManager()->GetTotalTime();
  for (auto _ : state) rig.menu->RebuildTimeline(total, true);
}
BENCHMARK(BM_RebuildTimeline)->Unit(benchmark::kMillisecond)->Repetitions(9);

void BM_CloneMarkers(benchmark::State& state) {
  Rig& rig = TheRig();
  if (!rig.error.empty()) {
    state.SkipWithError(rig.error.c_str());
    return;
  }
  for (auto _ : state) {
    std::vector<VF::GUI::Element*> added;
    added.reserve(k_keyFrames);
    for (int i = 0; i < k_keyFrames; ++i) {
      std::unique_ptr<VF::GUI::Element> clone = rig.sample->Clone();
      added.push_back(clone.get());
      rig.bare->AddChild(std::move(clone));
    }
    for (VF::GUI::Element* child : added) rig.bare->RemoveChild(child);
  }
}
BENCHMARK(BM_CloneMarkers)->Unit(benchmark::kMillisecond)->Repetitions(9);

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const { PrintPairRatios({{"BM_RebuildTimeline", "BM_CloneMarkers"}}, 20, 16); }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
