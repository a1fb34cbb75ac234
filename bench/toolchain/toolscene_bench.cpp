// The controller's scene and label tables against their floors, in the
// same run:
// - BM_ToolSceneDraw: DefaultToolScene::Draw of one controller whose
//   trigger is half pulled, grip pressed and stick deflected: the model
//   posed at the controller, its three moving parts turned and moved, the
//   highlight pass (the outline over everything) and the render list drawn.
//   Its peer BM_PlainSceneDraw: VF::Scene::Add and VF::Scene::Draw of the
//   same node tree, left where it is, without parts moved or highlight.
//   The model is written by controller_model.py (a 4,096-quad body, four
//   parts and the outline); the frame ends with glFinish on both sides.
// - BM_LoadTables: ControllerConstants::LoadTables of the shipped
//   resources/ControllerConstants.xml, every plain label measured in
//   "ControllerLabel" with the layout cache emptied (outside the timed
//   part) before each load, as the one load of a run finds it. Its peer
//   BM_ParseAndWalkTables: pugixml's load_buffer of the same bytes and a
//   walk reading every element's name and every attribute's name and value.
// Before timing, each side checks its work: the parts moved, the outline
// drawn in its colour, the tables as full as the file. Prints the medians
// and the ratios. Run under xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>
#include <pugixml.hpp>

#include "benchratio.h"
#include "materialmanager/materialfactory.h"
#include "support/benchgltarget.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/tool.h"
#include "toolchain/toolfactory/controllerconstants.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfscene/vfscene.h"
#include "vfframework/vfscene/vfscenenode.h"
#include "vfframework/vfvr/desktopvr.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftextengine/textpipeline.h"

namespace {

namespace fs = std::filesystem;

constexpr int k_size = 512;

// A controller held still with its trigger half pulled, its grip pressed
// and its stick pushed forward and right.
class HeldController : public DesktopController {
 public:
  HeldController() : DesktopController("bench right", 1) {
    m_rightHand = true;
    m_axes = {{0.4f, 0.7f}, {0.5f, 0.0f}};
    m_buttons.assign(7, 0);
    m_buttons[Grip] = k_touched | k_pressed;
    m_buttons[Trigger] = k_touched;
  }
  const std::vector<glm::vec2>& GetAxes() const override { return m_axes; }
  const std::vector<std::int32_t>& GetButtons() const override { return m_buttons; }

 private:
  std::vector<glm::vec2> m_axes;
  std::vector<std::int32_t> m_buttons;
};

// The scene's component: every model parameter names the bench's model;
// the trigger turns, the grip and the stick move.
std::string SceneElement() {
  const auto parameter = [](const char* name, const char* type, const char* value) {
    return std::string("<parameter name=\"") + name + "\" type=\"" + type + "\" value=\"" + value + "\"/>";
  };
  std::string xml = "<component class=\"DefaultToolScene\"><handlePrimary>";
  for (const char* key : {"viveModel", "oculusModelLeft", "oculusModelRight", "windowsModelLeft", "windowsModelRight",
                          "reverbModelLeft", "reverbModelRight"})
    xml += parameter(key, "string", "models/bench/controller.bdae");
  struct Part {
    const char* node;
    const char* input;
    const char* transformType;
    const char* scale;
    std::vector<std::pair<const char*, const char*>> axes;
  };
  const Part parts[] = {{"trigger", "axis1", "rotate", "0.35", {{"axis", "-1 0 0"}}},
                        {"grip", "buttonGrip", "translate", "0.003", {{"axis", "0 0 1"}}},
                        {"thumbstick", "axis0", "translate", "0.004", {{"axis_x", "1 0 0"}, {"axis_y", "0 0 -1"}}}};
  xml += "<MovingParts>";
  for (const Part& part : parts) {
    xml += "<part>" + parameter("node", "string", part.node) + parameter("input", "string", part.input) +
           parameter("transformType", "string", part.transformType) + parameter("scale", "float", part.scale);
    for (const auto& [name, value] : part.axes) xml += parameter(name, "vec3", value);
    xml += "</part>";
  }
  return xml + "</MovingParts></handlePrimary></component>";
}

struct SceneSetup {
  bool ready = false;
  std::string error;
  // The GL objects behind these are never released: the context may be
  // gone by the time static objects are destroyed.
  TestSupport::TempDir* dir = nullptr;
  MaterialFactory* factory = nullptr;
  Tool* tool = nullptr;
  DefaultToolScene* scene = nullptr;
  VF::Scene renderList;
  VF::Scene plainList;
  VF::Camera camera;
};

std::vector<std::uint8_t> ReadTarget() {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(k_size) * k_size * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, k_size, k_size, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

// Pixels near the highlight colour (1.0, 0.6, 0.02).
std::size_t HighlightPixels(const std::vector<std::uint8_t>& pixels) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < pixels.size(); i += 4)
    count += pixels[i] > 200 && pixels[i + 1] > 100 && pixels[i + 1] < 200 && pixels[i + 2] < 60;
  return count;
}

void Clear() {
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
}

SceneSetup& GetSceneSetup() {
  static SceneSetup s;
  static const bool made = [] {
    if (BenchSupport::MakeArchiveGlTarget(VOXMIRA_DATA_VF, k_size, k_size) == 0) {
      s.error = "no GL target";
      return false;
    }
    s.dir = new TestSupport::TempDir();
    const fs::path model = *s.dir / "models/bench/controller.bdae";
    const std::string command = std::string("/usr/bin/python3 ") +
                                TestSupport::ShellQuote(std::string(VOXMIRA_SOURCE_DIR) +
                                                        "/bench/toolchain/controller_model.py") +
                                " " + TestSupport::ShellQuote(model.string());
    if (TestSupport::RunCommand(command) != 0) {
      s.error = "controller_model.py failed";
      return false;
    }
    VF::FileSystem::AddResourcesSearchPath(s.dir->Path());

    s.tool = new Tool(nullptr, "benchTool");
    s.factory = new MaterialFactory();
    s.factory->LoadMaterialList();
    s.tool->rightHand = true;
    s.tool->controller = std::make_shared<HeldController>();
    s.tool->controller->SetPosition({0.0f, 0.0f, -0.3f});
    s.tool->controller->SetOrientation(glm::rotate(glm::mat4(1.0f), 0.4f, glm::vec3(0, 1, 0)));
    auto* scene = new DefaultToolScene(s.tool);
    pugi::xml_document element;
    element.load_string(SceneElement().c_str());
    TestSupport::LogCapture log;
    scene->Configure(element.child("component"));
    scene->materialFactory = s.factory;
    scene->InitScene(true);
    if (!scene->GetModelNode()) {
      s.error = "the scene has no model: " + log.Text().substr(0, 300);
      return false;
    }
    scene->SetHighlighted(true);
    s.scene = scene;

    s.camera.SetFieldOfView(60.0f, 1.0f);
    s.camera.SetClipPlanes(0.01f, 10.0f);
    s.camera.SetUp(glm::vec3(0, 1, 0));
    s.camera.SetEye(glm::vec3(0, 0.05f, 0));
    s.camera.LookAt(glm::vec3(0, 0, -0.3f));
    s.camera.Update();

    // The work is the work claimed: the parts left their rest, the model
    // and its outline reach the picture.
    Clear();
    s.scene->Draw(s.renderList, &s.camera);
    std::size_t moved = 0;
    for (const MovingPart& part : s.scene->model.movingParts)
      moved += part.node != nullptr && part.node->GetLocalMatrix() != part.restMatrix;
    const std::size_t outline = HighlightPixels(ReadTarget());
    if (moved != 3 || outline < 100) {
      s.error = "moved parts " + std::to_string(moved) + ", outline pixels " + std::to_string(outline);
      return false;
    }
    Clear();
    s.plainList.Add(s.scene->GetModelNode().get());
    s.plainList.Draw(s.camera);
    if (HighlightPixels(ReadTarget()) != 0) {
      s.error = "the plain draw shows the outline";
      return false;
    }
    s.ready = true;
    return true;
  }();
  static_cast<void>(made);
  return s;
}

void BM_ToolSceneDraw(benchmark::State& state) {
  SceneSetup& s = GetSceneSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  for (auto _ : state) {
    s.scene->Draw(s.renderList, &s.camera);
    glFinish();
  }
}

void BM_PlainSceneDraw(benchmark::State& state) {
  SceneSetup& s = GetSceneSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  VF::SceneNode* root = s.scene->GetModelNode().get();
  for (auto _ : state) {
    s.plainList.Add(root);
    s.plainList.Draw(s.camera);
    glFinish();
  }
}

// ---------------------------------------------------------------------------
// Label tables

struct TableSetup {
  bool ready = false;
  std::string error;
  std::string bytes;
  std::size_t entries = 0;
};

std::size_t WalkAll(const pugi::xml_node& node) {
  std::size_t read = 0;
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    read += std::char_traits<char>::length(child.name());
    for (pugi::xml_attribute a = child.first_attribute(); a; a = a.next_attribute())
      read += std::char_traits<char>::length(a.name()) + std::char_traits<char>::length(a.value());
    read += WalkAll(child);
  }
  return read;
}

TableSetup& GetTableSetup() {
  static TableSetup s;
  static const bool made = [] {
    if (!BenchSupport::MakeArchiveGlTarget(VOXMIRA_DATA_VF, k_size, k_size)) {
      s.error = "no GL target";
      return false;
    }
    const fs::path file = fs::path(VOXMIRA_SOURCE_DIR) / "resources" / ControllerConstants::k_constantsFile;
    if (!fs::exists(file)) {
      s.error = "no resources/ControllerConstants.xml";
      return false;
    }
    s.bytes = TestSupport::ReadFileBytes(file);
    TextEngine& engine = TextEngine::GetInstance();
    if (!engine.IsInitialised()) {
      TypefaceEntry entry;
      const char* const faces[4] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf",
                                    "DejaVuSans-BoldOblique.ttf"};
      for (int slot = 0; slot < 4; ++slot) entry.files[slot] = std::string("fonts/") + faces[slot];
      engine.Init({entry});
      engine.AddFontStyle("Default", 16, 0, 0);
      // The label style of fonts.xml.
      pugi::xml_document fonts;
      const std::string fontsXml = VF::FileSystem::OpenFile("fonts/fonts.xml").ReadAll();
      fonts.load_buffer(fontsXml.data(), fontsXml.size());
      int height = 20;
      for (const pugi::xml_node& style : fonts.child("styles").children("style"))
        if (std::string(style.attribute("name").value()) == "ControllerLabel")
          height = style.child("height").attribute("value").as_int();
      engine.AddFontStyle("ControllerLabel", height, 0, 0);
      engine.SetDPI(72, 72);
    }
    TestSupport::LogCapture log;
    ControllerConstants tables;
    tables.LoadTables(s.bytes, ControllerConstants::k_constantsFile);
    s.entries = tables.constants.size() + tables.labelTexts.size() + tables.icons.size() + tables.actionLabels.size();
    if (log.Count("W: ") != 0 || tables.constants.empty() || tables.labelTexts.empty() ||
        tables.labelSizes.begin()->second.y == 0) {
      s.error = "the shipped table does not load whole: " + log.Text().substr(0, 300);
      return false;
    }
    s.ready = true;
    return true;
  }();
  static_cast<void>(made);
  return s;
}

void BM_LoadTables(benchmark::State& state) {
  TableSetup& s = GetTableSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  TextPipeline& pipeline = TextEngine::GetInstance().GetPipeline();
  for (auto _ : state) {
    state.PauseTiming();
    pipeline.ClearLayoutCache();
    auto tables = std::make_unique<ControllerConstants>();
    state.ResumeTiming();
    tables->LoadTables(s.bytes, ControllerConstants::k_constantsFile);
    benchmark::DoNotOptimize(tables->constants.size());
    state.PauseTiming();
    tables.reset();
    state.ResumeTiming();
  }
  state.counters["entries"] = static_cast<double>(s.entries);
}

void BM_ParseAndWalkTables(benchmark::State& state) {
  TableSetup& s = GetTableSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  for (auto _ : state) {
    pugi::xml_document document;
    document.load_buffer(s.bytes.data(), s.bytes.size(), pugi::parse_default, pugi::encoding_auto);
    benchmark::DoNotOptimize(WalkAll(document));
  }
}

BENCHMARK(BM_PlainSceneDraw)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ToolSceneDraw)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ParseAndWalkTables)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_LoadTables)->Unit(benchmark::kMicrosecond)->UseRealTime();

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const char* const pairs[][2] = {{"BM_ToolSceneDraw", "BM_PlainSceneDraw"},
                                    {"BM_LoadTables", "BM_ParseAndWalkTables"}};
    std::printf("\nmedian time, ratio against its peer:\n");
    for (const auto& pair : pairs) {
      const double time = MedianTime(pair[0]);
      const double peer = MedianTime(pair[1]);
      if (time <= 0.0 || peer <= 0.0) continue;
      std::printf("  %-18s %10.3f us  %-22s %10.3f us  ratio %.3g\n", pair[0], time, pair[1], peer, time / peer);
    }
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
