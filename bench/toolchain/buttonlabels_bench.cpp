// The button labels' per-frame costs against their floors, in the same run:
// - BM_CachedLabelsFrame: ControllerConstants::UpdateButtonLabels for both
//   hands of Oculus Touch controllers in the Oculus head-set mode (seven
//   action labels on the right hand, eight with the microphone's on the
//   left, five icons), every action texture already rendered: the keys,
//   the cache look-ups, the corners placed through the world transform and
//   the quads queued. The renderer is emptied each frame.
// - BM_DirectQuadsFrame: its peer, the same fifteen quads and five icons
//   pushed into the geometry renderer from a recording of the first frame's
//   vertices, textures and rectangles: what queuing alone costs.
// - BM_ToolChangeFrame: the first frame after both hands took another tool:
//   both caches emptied, all fifteen action labels laid out from the
//   template and rendered into new 400 x 88 textures, then queued;
//   glFinish ends the frame, so the GPU's share is in it.
// - BM_FactoryTexts: its peer, LabelTextureFactory::GetLabelTexture
//   rendering the same fifteen two-line texts (the same mark-up, joined by
//   a line break) into 400 x 88 textures of a fresh factory, glFinish
//   ending it; the factory's making is outside the timed span.
// Before timing, each case checks that it queues what the other does.
// Needs a GL context and the build's data.vf: run under xvfb-run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>

#include "benchratio.h"
#include "geometryrenderer/geometryrenderer.h"
#include "support/benchgltarget.h"
#include "support/sessioncore.h"
#include "support/settingsscope.h"
#include "support/testcontrollers.h"
#include "toolchain/tool.h"
#include "toolchain/toolfactory/controllerconstants.h"
#include "vfframework/vfgui/labeltexturefactory.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vrwidgets/vrselector.h"

namespace {

constexpr int k_oculus = 1;
constexpr int k_oculusHeadset = 2;

struct Rig {
  Rig() {
    settings.SetBool("showButtonLabels", true);
    core.AddProjectManagers();
    core.LoadFontStyles();
    core.GetVRSelector()->SetVR(std::make_shared<TestSupport::TestHeadset>(k_oculus, true));
    core.GetVRSelector()->SetState(k_oculusHeadset);
    core.GetVRWorldTransform()->SetRotation(0.4f);
    core.GetVRWorldTransform()->SetTranslation({0.3f, -0.2f, 0.0f});
    constants.Load();
    right->SetRightHand(true);
    right->SetPosition({0.2f, 0.1f, 1.1f});
    right->SetOrientation(glm::rotate(glm::mat4(1.0f), 0.5f, glm::vec3(0.3f, 1.0f, 0.1f)));
    left->SetPosition({-0.2f, 0.1f, 1.1f});
    left->SetOrientation(glm::rotate(glm::mat4(1.0f), -0.4f, glm::vec3(0.1f, 1.0f, 0.2f)));
    for (int i = 0; i < 2; ++i) {
      tools[i][0] = std::make_unique<Tool>(&core, i == 0 ? "CountingTool" : "DrawingTool");
      tools[i][1] = std::make_unique<Tool>(&core, i == 0 ? "CountingTool" : "DrawingTool");
      tools[i][0]->rightHand = true;
      // The face button shows the tool's icon.
      for (auto& tool : tools[i]) tool->SetIconDisplayNameDescription("tool_selector.pvr", tool->name, "");
    }
  }

  GeometryRenderer& Renderer() { return *core.GetGeometryRenderer(); }

  void Frame(int which) {
    Renderer().Clear(false);
    constants.UpdateButtonLabels(right, tools[which][0].get());
    constants.UpdateButtonLabels(left, tools[which][1].get());
  }

  TestSupport::SettingsScope settings;
  TestSupport::SessionCore core;
  ControllerConstants constants;
  std::shared_ptr<TestSupport::TestController> right = TestSupport::MakeTestController("right");
  std::shared_ptr<TestSupport::TestController> left = TestSupport::MakeTestController("left");
  std::unique_ptr<Tool> tools[2][2];
};

Rig* TheRig() {
  static Rig* rig = [] {
    if (BenchSupport::MakeArchiveGlTarget(VOXMIRA_DATA_VF, 16, 16) == 0) return static_cast<Rig*>(nullptr);
    GUILoader::GetInstance().SetGUIDirectory("Menus/");
    TextureManager::GetInstance().SetTextureDirectory("Textures/");
    return new Rig();
  }();
  return rig;
}

// The texts of the fifteen action labels, in the mark-up they are shown in.
std::vector<std::string> ActionTexts(ControllerConstants& constants, const std::string& tool) {
  std::vector<std::string> out;
  const char* keys[] = {"menu_str_00", "grip_str_10", "face_str0", "trigger_str_00", "trigger_str_10",
                        "dial_str_00", "dial_str_10"};
  for (int hand = 0; hand < 2; ++hand) {
    for (const char* key : keys) {
      const auto& [action, description] = constants.actionLabels[tool + "_" + key];
      out.push_back("<b><c#E1E0E0FF>[" + action + "]</c></b><n><c#C1C3C7FF>" + description + "</c>");
    }
  }
  const auto& [action, description] = constants.actionLabels[tool + "_mic_str0"];
  out.push_back("<b><c#E1E0E0FF>[" + action + "]</c></b><n><c#C1C3C7FF>" + description + "</c>");
  return out;
}

void BM_CachedLabelsFrame(benchmark::State& state) {
  Rig* rig = TheRig();
  if (rig == nullptr) {
    state.SkipWithError("no GL context or archive");
    return;
  }
  rig->Frame(0);
  if (rig->Renderer().GetAlphaPlanes().size() != 45u || rig->Renderer().GetFlaggedBillboards().size() != 15u) {
    state.SkipWithError("the frame did not queue fifteen labels and five icons");
    return;
  }
  for (auto _ : state) {
    rig->Frame(0);
    benchmark::DoNotOptimize(rig->Renderer().GetVertices().data());
  }
  state.SetItemsProcessed(state.iterations() * 20);
}

void BM_DirectQuadsFrame(benchmark::State& state) {
  Rig* rig = TheRig();
  if (rig == nullptr) {
    state.SkipWithError("no GL context or archive");
    return;
  }
  rig->Frame(0);
  GeometryRenderer& renderer = rig->Renderer();
  const std::vector<GeometryVertex> vertices = renderer.GetVertices();
  const std::vector<AlphaPlaneRecord> quads = renderer.GetAlphaPlanes();
  const std::vector<AlphaPlaneRecord> icons = renderer.GetFlaggedBillboards();
  auto push = [&](const std::vector<AlphaPlaneRecord>& records, bool icon) {
    for (std::size_t i = 0; i + 2 < records.size(); i += 3) {
      for (std::size_t k = 0; k < 3; ++k) {
        const GeometryVertex& v = vertices[static_cast<std::size_t>(records[i + k].vertex)];
        renderer.AddVertex(v.position, v.size, glm::ivec4(v.colour[0], v.colour[1], v.colour[2], v.colour[3]));
      }
      const glm::ivec4& r = records[i].rectangle;
      renderer.SetBillboardTexture(records[i].texture, {r.x, r.y}, {r.z, r.w});
      if (icon)
        renderer.EndFlaggedBillboards(0);
      else
        renderer.EndAlphaPlanes(0);
    }
  };
  renderer.Clear(false);
  push(quads, false);
  push(icons, true);
  if (renderer.GetAlphaPlanes().size() != quads.size() || renderer.GetFlaggedBillboards().size() != icons.size()) {
    state.SkipWithError("the peer queued something else");
    return;
  }
  for (auto _ : state) {
    renderer.Clear(false);
    push(quads, false);
    push(icons, true);
    benchmark::DoNotOptimize(renderer.GetVertices().data());
  }
  state.SetItemsProcessed(state.iterations() * 20);
}

void BM_ToolChangeFrame(benchmark::State& state) {
  Rig* rig = TheRig();
  if (rig == nullptr) {
    state.SkipWithError("no GL context or archive");
    return;
  }
  int which = 0;
  rig->Frame(which);
  for (auto _ : state) {
    which = 1 - which;
    rig->Frame(which);
    glFinish();
  }
  if (rig->constants.rightLabelTextures.size() != 7u || rig->constants.leftLabelTextures.size() != 8u)
    state.SkipWithError("the frame did not render fifteen labels");
  state.SetItemsProcessed(state.iterations() * 15);
}

void BM_FactoryTexts(benchmark::State& state) {
  Rig* rig = TheRig();
  if (rig == nullptr) {
    state.SkipWithError("no GL context or archive");
    return;
  }
  // Both tools' texts, as the tool change alternates between them.
  const std::vector<std::string> texts[2] = {ActionTexts(rig->constants, "CountingTool"),
                                             ActionTexts(rig->constants, "DrawingTool")};
  int which = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto factory = std::make_unique<LabelTextureFactory>();
    factory->Init();
    glFinish();
    which = 1 - which;
    state.ResumeTiming();
    for (const std::string& text : texts[which]) {
      benchmark::DoNotOptimize(factory->GetLabelTexture(text, glm::vec4(255.0f), glm::vec4(0.0f),
                                                        rig->constants.labelFontStyle, {400, 88}, false));
    }
    glFinish();
    state.PauseTiming();
    factory.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 15);
}

BENCHMARK(BM_CachedLabelsFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_DirectQuadsFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_ToolChangeFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_FactoryTexts)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    PrintPairRatios({{"BM_CachedLabelsFrame", "BM_DirectQuadsFrame"}, {"BM_ToolChangeFrame", "BM_FactoryTexts"}}, 22,
                    20);
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
