// Text label boards, each against a peer measured in the same run:
//
//   BM_CreateLabelTexture    LabelManager::CreateLabelTexture of a text:
//                            word wrap, measure, the template cloned and laid
//                            out, a new texture drawn into (panel and text).
//   BM_FactoryLabelTexture   the peer: LabelTextureFactory::GetLabelTexture
//                            of the same text into a texture of the same
//                            size (a clear and the text, no template).
//     Both cycle through 1,000 texts "Label 0000" ... "Label 0999", so every
//     call renders: the manager renders whatever it holds, and the
//     factory's cache of the latest 100 has always dropped the text again.
//     Each frees one older texture per call as well (the board it replaces,
//     the label its cache drops).
//     Each iteration ends with glFinish so the GPU's share is counted; the
//     ratio of real times is printed, and that of the calling thread's CPU
//     times beside it.
//
//   BM_Update                LabelManager::Update of 1,000 placed labels of
//                            20 texts whose boards were made before timing,
//                            on a placed project, into a geometry renderer.
//   BM_StraightToRenderer    the peer: the same 1,000 billboards added
//                            straight (SetBillboardTexture, AddVertex,
//                            EndBillboards) with the same textures, sizes
//                            and positions, worked out before timing.
//     Both clear the renderer's lists with Clear(false) each iteration;
//     nothing is drawn, so CPU time.
//
// Medians of 5 repetitions; the ratios are printed after the runs. Needs an
// X display (xvfb-run -a -s "-screen 0 1280x1024x24 -noreset") and the
// build's data.vf.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>

#include "benchratio.h"
#include "configsettings/configmanager.h"
#include "foundation/labelmanager/labelmanager.h"
#include "foundation/voxels/benchglresources.h"
#include "foundation/voxels/octree/itransformation.h"
#include "geometryrenderer/geometryrenderer.h"
#include "platform/knownfolders.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/sessioncore.h"
#include "support/testfiles.h"
#include "support/texturereadback.h"
#include "vfframework/vfgui/labeltexturefactory.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"

namespace {

constexpr int k_cycledTexts = 1000;  // well beyond the factory's 100
constexpr int k_placed = 1000;
constexpr int k_definitions = 20;
constexpr float k_labelScale = LabelManager::k_defaultScale;
// What the boards draw their text in (0-255) and clear around the panel to.
const glm::vec4 k_ink(0xE1, 0xE0, 0xE0, 0xFF);
const glm::vec4 k_transparent(0.0f);
const glm::ivec4 k_white(255, 255, 255, 255);

std::string Numbered(const char* prefix, int i, int digits) {
  char text[32];
  std::snprintf(text, sizeof(text), "%s%0*d", prefix, digits, i);
  return text;
}

// Whether the texture shows ink of the text colour anywhere: a pair that
// timed a template without its text, or an empty framebuffer, would
// compare nothing.
bool HasInk(const VF::TexturePtr& texture) {
  if (texture == nullptr) return false;
  const TestSupport::TextureTexels texels = TestSupport::ReadTextureRGBA(*texture);
  for (std::size_t i = 0; i + 3 < texels.rgba.size(); i += 4) {
    if (texels.rgba[i] >= 0xC0 && texels.rgba[i + 1] >= 0xC0 && texels.rgba[i + 2] >= 0xC0) return true;
  }
  return false;
}

// One billboard as Update adds it.
struct Billboard {
  VF::TexturePtr texture;
  glm::ivec2 size{0};
  glm::vec3 position{0.0f};
  float boardSize = 0.0f;
};

struct Scene {
  std::string error;  // empty when everything below is ready
  std::unique_ptr<TestSupport::SessionCore> core;
  std::unique_ptr<VoxelProject> project;
  int style = -1;

  // The first pair: the texts and the size of each one's board.
  std::unique_ptr<LabelManager> boardMaker;
  std::vector<std::string> texts;
  std::vector<glm::ivec2> sizes;
  LabelTextureFactory factory;

  // The second pair.
  std::unique_ptr<LabelManager> manager;
  GeometryRenderer renderer{0};
  std::vector<Billboard> billboards;

  // The Core's libraries and the configuration are those of `home`.
  explicit Scene(const TestSupport::TempDir& home) {
    BenchSupport::StdoutSilenced quiet;
    setenv(Platform::k_homeRootVariable, home.Path().c_str(), 1);
    if (!BenchSupport::PrepareGlResources(error)) return;
    GUILoader::GetInstance().SetGUIDirectory("Menus/");
    // The defaults of the archive: "showLabels" is on.
    ConfigManager::LoadConfig();
    if (!ConfigManager::GetBoolVariable("showLabels")) {
      error = "\"showLabels\" is off in the archive's defaults";
      return;
    }
    core = std::make_unique<TestSupport::SessionCore>();
    core->LoadFontStyles();
    TextEngine& engine = TextEngine::GetInstance();
    if (!engine.IsInitialised()) {
      error = "the text engine did not start from fonts/fonts.xml";
      return;
    }
    engine.SetShader(ShaderManager::GetInstance().GetShader("textShader.fs", "textShader.vs", ""));
    style = engine.GetFontStyle("Large");
    factory.Init();

    boardMaker = std::make_unique<LabelManager>(core.get());
    for (int i = 0; i < k_cycledTexts; ++i) {
      texts.push_back(Numbered("Label ", i, 4));
      boardMaker->CreateLabelTexture(texts.back());
      const auto board = boardMaker->GetLabelTextures().find(texts.back());
      if (board == boardMaker->GetLabelTextures().end() || board->second.texture == nullptr) {
        error = "no board for \"" + texts.back() + "\" (template or context missing)";
        return;
      }
      sizes.push_back(board->second.size);
    }
    const LabelManager::LabelTexture& first = boardMaker->GetLabelTextures().at(texts.front());
    if (!HasInk(first.texture)) {
      error = "the board of \"" + texts.front() + "\" shows no text";
      return;
    }
    // A factory of its own, so that the timed one starts with nothing cached.
    LabelTextureFactory probe;
    probe.Init();
    const VF::TexturePtr peer = probe.GetLabelTexture(texts.front(), k_ink, k_transparent, style, sizes.front(), false);
    if (peer == nullptr || peer->GetWidth() != first.size.x || peer->GetHeight() != first.size.y || !HasInk(peer)) {
      error = "the factory's texture of \"" + texts.front() + "\" is not of the board's size or shows no text";
      return;
    }

    project = std::make_unique<VoxelProject>();
    core->SetCurrentProject(project.get());
    ITransformation& placement = *project->GetTransformation();
    placement.SetPosition(glm::vec3(0.1f, 0.25f, 1.4f));
    placement.SetRotation(glm::rotate(glm::mat4(1.0f), 0.7f, glm::normalize(glm::vec3(1.0f, 2.0f, -0.5f))));
    placement.SetScale(0.35f);

    std::vector<std::string> definitions;
    for (int i = 0; i < k_definitions; ++i) definitions.push_back(Numbered("Region ", i, 2));
    std::vector<LabelManager::PlacedLabelInfo> placed;
    for (int i = 0; i < k_placed; ++i) {
      LabelManager::PlacedLabelInfo label;
      label.position = glm::vec3(static_cast<float>(i % 10), static_cast<float>(i / 10 % 10),
                                 static_cast<float>(i / 100)) * 3.0f;
      label.text = definitions[static_cast<std::size_t>(i % k_definitions)];
      label.scale = k_labelScale;
      placed.push_back(label);
    }
    manager = std::make_unique<LabelManager>(core.get());
    manager->LoadLabels(definitions, placed);
    if (manager->GetLabelTextures().size() != static_cast<std::size_t>(k_definitions)) {
      error = "the placed labels' boards were not all made";
      return;
    }
    const float k = placement.GetScale() / placement.GetFitScale();
    for (const LabelManager::PlacedLabelInfo& label : placed) {
      const LabelManager::LabelTexture& board = manager->GetLabelTextures().at(label.text);
      billboards.push_back({board.texture, board.size, label.position, k * label.scale});
    }
    glFinish();
  }
};

// Made on first use, after the benchmark library's start; never destroyed
// (its GL objects would outlive the context at exit). The home folder is
// removed at exit.
Scene& GetScene() {
  static TestSupport::TempDir home;
  static Scene* scene = new Scene(home);
  return *scene;
}

bool Ready(benchmark::State& state, const Scene& scene) {
  if (scene.error.empty()) return true;
  state.SkipWithError(scene.error.c_str());
  return false;
}

// The first text's board size, "W x H px" (every text of the cycle has the
// same digits' widths).
std::string SizeLabel(const Scene& scene) {
  return std::to_string(scene.sizes.front().x) + " x " + std::to_string(scene.sizes.front().y) + " px";
}

void BM_CreateLabelTexture(benchmark::State& state) {
  Scene& scene = GetScene();
  if (!Ready(state, scene)) return;
  std::size_t next = 0;
  for (auto _ : state) {
    scene.boardMaker->CreateLabelTexture(scene.texts[next]);
    next = (next + 1) % scene.texts.size();
    glFinish();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(SizeLabel(scene));
}

void BM_FactoryLabelTexture(benchmark::State& state) {
  Scene& scene = GetScene();
  if (!Ready(state, scene)) return;
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(scene.factory.GetLabelTexture(scene.texts[next], k_ink, k_transparent, scene.style,
                                                           scene.sizes[next], false));
    next = (next + 1) % scene.texts.size();
    glFinish();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(SizeLabel(scene));
}

// Both arms must leave the same frame: the same billboards in the same
// order, at the same places and sizes, with the same textures.
void CheckFrame(benchmark::State& state, const Scene& scene) {
  const std::vector<GeometryVertex>& vertices = scene.renderer.GetVertices();
  const std::vector<BillboardRecord>& records = scene.renderer.GetBillboards();
  if (vertices.size() != scene.billboards.size() || records.size() != scene.billboards.size()) {
    state.SkipWithError("a frame of another size");
    return;
  }
  for (std::size_t i = 0; i < records.size(); ++i) {
    const Billboard& expected = scene.billboards[i];
    if (records[i].texture != expected.texture || vertices[i].position != expected.position ||
        vertices[i].size != expected.boardSize) {
      state.SkipWithError("a frame of other billboards");
      return;
    }
  }
}

void BM_Update(benchmark::State& state) {
  Scene& scene = GetScene();
  if (!Ready(state, scene)) return;
  for (auto _ : state) {
    scene.renderer.Clear(false);
    scene.manager->Update(scene.project.get(), &scene.renderer);
  }
  CheckFrame(state, scene);
  state.SetItemsProcessed(state.iterations() * k_placed);
}

void BM_StraightToRenderer(benchmark::State& state) {
  Scene& scene = GetScene();
  if (!Ready(state, scene)) return;
  for (auto _ : state) {
    GeometryRenderer& r = scene.renderer;
    r.Clear(false);
    for (const Billboard& b : scene.billboards) {
      r.SetBillboardTexture(b.texture, b.size, b.size / 2);
      r.AddVertex(b.position, b.boardSize, k_white);
      r.EndBillboards();
    }
  }
  CheckFrame(state, scene);
  state.SetItemsProcessed(state.iterations() * k_placed);
}

// Milliseconds: the unit PrintPairRatios prints its times in.
BENCHMARK(BM_CreateLabelTexture)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_FactoryLabelTexture)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_Update)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_StraightToRenderer)->Unit(benchmark::kMicrosecond)->Repetitions(5);

class LabelRatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    PrintPairRatios({{"BM_CreateLabelTexture", "BM_FactoryLabelTexture"}}, 21, 22);
    // The frame thread's own share, without the driver's threads and the
    // wait in glFinish: steadier on a loaded machine.
    const double boardCpu = MedianCpuTime("BM_CreateLabelTexture");
    const double factoryCpu = MedianCpuTime("BM_FactoryLabelTexture");
    if (boardCpu > 0.0 && factoryCpu > 0.0)
      std::printf("median CPU time of the calling thread:\n  %-21s %9.3f ms  %-22s %9.3f ms  ratio %.3g\n",
                  "BM_CreateLabelTexture", boardCpu, "BM_FactoryLabelTexture", factoryCpu, boardCpu / factoryCpu);
    std::printf("\nmedian CPU time of a frame of %d placed labels, ratio against the same billboards added "
                "straight:\n",
                k_placed);
    const double time = MedianCpuTime("BM_Update");
    const double peer = MedianCpuTime("BM_StraightToRenderer");
    if (time > 0.0 && peer > 0.0)
      std::printf("  %-21s %9.1f us  %-22s %9.1f us  ratio %.3g\n", "BM_Update", time, "BM_StraightToRenderer",
                  peer, time / peer);
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<LabelRatioReporter>(argc, argv); }
