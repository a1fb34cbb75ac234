// The double sliders against scripts/doubleslider_model.py, a model written
// from the widget's rules alone: tables of pointer moves, presses, releases,
// scroll events and setter calls, each followed by the model's values,
// "u_valueA"/"u_valueB", handle positions and widths, drag state and
// emitted actions. Then the loader's attributes and the drawn range.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include "guiscreens.h"
#include "pixeltarget.h"
#include "support/dataarchive.h"
#include "support/glcontext.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vfgui/vfguidoubleslider.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfmaterials/materiallibrary.h"
#include "vfframework/vfmaterials/vfmaterial.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfscene/vfquaddrawable.h"
#include "vfframework/vfshader/shadermanager.h"

namespace {

using VF::GUI::DoubleScrubbingSlider;
using VF::GUI::DoubleSlider;
using VF::GUI::Element;
using VF::GUI::LayoutInfo;
using VF::GUI::LayoutSide;
using VF::GUI::LayoutUnit;
namespace Events = VF::BasicEvents;

struct Recorder : VF::EventReceiver<Events::GUIAction>, VF::EventReceiver<Events::GUIHover> {
  void OnEvent(Events::GUIAction& e) override { actions.push_back(e); }
  void OnEvent(Events::GUIHover&) override { ++hovers; }
  std::vector<Events::GUIAction> actions;
  int hovers = 0;
};

LayoutInfo Info() {
  LayoutInfo info;
  info.halfHeight = 1.0f;
  info.aspect = 1.25f;
  info.widthPixels = 640;
  info.heightPixels = 512;
  info.pointsPerPixelX = 0.75f;
  info.pointsPerPixelY = 0.75f;
  return info;
}

bool Near(double actual, double expected) {
  return std::fabs(actual - expected) <= 2e-5 * std::max(1.0, std::fabs(expected));
}

std::unique_ptr<Element> MakeHandle(const std::string& name, float width) {
  auto handle = std::make_unique<Element>();
  handle->Init(name, nullptr);
  handle->AddLayoutValue(LayoutSide::Left, LayoutUnit::Abs, 0.0f);
  handle->AddLayoutValue(LayoutSide::Width, LayoutUnit::Abs, width);
  handle->AddLayoutValue(LayoutSide::Top, LayoutUnit::Abs, 0.0f);
  handle->AddLayoutValue(LayoutSide::Bottom, LayoutUnit::Abs, 0.0f);
  handle->AddLayoutValue(LayoutSide::ConstAspect, LayoutUnit::Abs, 1.0f);
  return handle;
}

class GuiDoubleSliderTest : public TestSupport::GlTest {
 protected:
  void SetUp() override {
    TestSupport::GlTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF)) << VOXMIRA_DATA_VF;
    ShaderManager::GetInstance().SetShaderFolder("shaders/");
    m_shader = ShaderManager::GetInstance().GetShader("guiDoubleSlider.fs", "guiDoubleSlider.vs", "");
    ASSERT_NE(m_shader->GetProgram(), VF::Shader::k_noProgram);
    m_material = VF::MaterialLibrary::GetInstance().CreateMaterial("doubleSliderTest", m_shader);
    ASSERT_NE(m_material->FindParameter("u_valueA"), nullptr);
    ASSERT_NE(m_material->FindParameter("u_valueB"), nullptr);
  }

  void Build(bool scrubbing, const float place[4], float lowerWidth, float upperWidth) {
    m_root = std::make_unique<Element>();
    m_root->Init("root", nullptr);
    for (LayoutSide side : {LayoutSide::Left, LayoutSide::Right, LayoutSide::Top, LayoutSide::Bottom}) {
      m_root->AddLayoutValue(side, LayoutUnit::Abs, 0.0f);
    }
    std::unique_ptr<DoubleSlider> slider =
        scrubbing ? std::make_unique<DoubleScrubbingSlider>() : std::make_unique<DoubleSlider>();
    slider->Init("double", nullptr);
    slider->AddLayoutValue(LayoutSide::Left, LayoutUnit::Abs, place[0]);
    slider->AddLayoutValue(LayoutSide::Top, LayoutUnit::Abs, place[1]);
    slider->AddLayoutValue(LayoutSide::Width, LayoutUnit::Abs, place[2]);
    slider->AddLayoutValue(LayoutSide::Height, LayoutUnit::Abs, place[3]);
    VF::RenderProxy proxy;
    auto quad = std::make_shared<VF::QuadDrawable>();
    quad->Build(glm::vec2(0.0f), glm::vec2(1.0f));
    proxy.SetMesh(quad);
    proxy.SetMaterial(m_material->CreateInstance("double"));
    slider->BindProxyUniforms(proxy);
    slider->AddChild(MakeHandle("lower", lowerWidth));
    slider->AddChild(MakeHandle("upper", upperWidth));
    m_slider = slider.get();
    m_root->AddChild(std::move(slider));
    m_manager = std::make_unique<VF::EventManager>();
    m_root->Subscribe(m_manager.get(), 4);
    m_recorder = std::make_unique<Recorder>();
    m_manager->Subscribe<Events::GUIAction>(m_recorder.get(), VF::EventManager::k_allChannels);
    m_manager->Subscribe<Events::GUIHover>(m_recorder.get(), VF::EventManager::k_allChannels);
    Update();
  }

  void Update() { m_root->Update(Info(), 1.0f / 60.0f, true); }

  float Uniform(const char* name) const {
    const auto& instance = m_slider->GetProxy().GetMaterial();
    const VF::Parameter* p = instance->GetMaterial()->FindParameter(name);
    float value = 0.0f;
    std::memcpy(&value, &instance->GetValues()[p->GetWordIndex()], sizeof(float));
    return value;
  }
  float HandleLeft(int j) const { return m_slider->m_children[j]->m_layout[0].value; }
  float HandleAspect(int j) const { return m_slider->m_children[j]->m_layout[4].value; }

  void Move(float x, float y, int pointer) {
    Events::GUIPointerMove e;
    e.x = x;
    e.y = y;
    e.pointer = pointer;
    m_manager->Emit(e, 4);
  }
  void Button(bool pressed, int pointer) {
    Events::GUIPointerButton e;
    e.pressed = pressed;
    e.pointer = pointer;
    m_manager->Emit(e, 4);
  }
  void Scroll(float amount, bool bound, int pointer) {
    Events::GUIScroll e;
    e.amount = amount;
    e.pointerBound = bound;
    e.pointer = pointer;
    m_manager->Emit(e, 4);
  }

  void RunStep(const Json::Value& step) {
    const std::string op = step["op"].asString();
    if (op == "move") {
      Move(step["x"].asFloat(), step["y"].asFloat(), step["pointer"].asInt());
    } else if (op == "button") {
      Button(step["pressed"].asBool(), step["pointer"].asInt());
    } else if (op == "scroll") {
      Scroll(step["amount"].asFloat(), step["bound"].asBool(), step["pointer"].asInt());
    } else if (op == "setLower") {
      m_slider->SetLowerValue(step["value"].asFloat());
    } else if (op == "setUpper") {
      m_slider->SetUpperValue(step["value"].asFloat());
    } else if (op == "stepLowerUp") {
      m_slider->StepLowerUp();
    } else if (op == "stepLowerDown") {
      m_slider->StepLowerDown();
    } else if (op == "stepUpperUp") {
      m_slider->StepUpperUp();
    } else if (op == "stepUpperDown") {
      m_slider->StepUpperDown();
    } else if (op == "setActive") {
      m_slider->SetActive(step["active"].asBool());
    } else {
      FAIL() << "unknown op " << op;
    }
  }

  void ExpectState(const Json::Value& expect) {
    EXPECT_PRED2(Near, m_slider->GetLowerValue(), expect["lower"].asDouble()) << "lower";
    EXPECT_PRED2(Near, m_slider->GetUpperValue(), expect["upper"].asDouble()) << "upper";
    EXPECT_PRED2(Near, Uniform("u_valueA"), expect["uA"].asDouble()) << "u_valueA";
    EXPECT_PRED2(Near, Uniform("u_valueB"), expect["uB"].asDouble()) << "u_valueB";
    EXPECT_PRED2(Near, HandleLeft(0), expect["handleA"].asDouble()) << "lower handle";
    EXPECT_PRED2(Near, HandleLeft(1), expect["handleB"].asDouble()) << "upper handle";
    EXPECT_PRED2(Near, HandleAspect(0), expect["aspectA"].asDouble()) << "lower constAspect";
    EXPECT_PRED2(Near, HandleAspect(1), expect["aspectB"].asDouble()) << "upper constAspect";
    EXPECT_EQ(m_slider->IsDraggingLower(), expect["dragging"][0].asBool());
    EXPECT_EQ(m_slider->IsDraggingUpper(), expect["dragging"][1].asBool());
    EXPECT_EQ(m_slider->IsDraggingRange(), expect["dragging"][2].asBool());
    EXPECT_EQ(m_slider->m_pressed, expect["pressed"].asBool());
    for (float v : {m_slider->GetLowerValue(), m_slider->GetUpperValue(), Uniform("u_valueA"), Uniform("u_valueB"),
                    HandleLeft(0), HandleLeft(1)}) {
      EXPECT_TRUE(std::isfinite(v)) << "no NaN or infinity reaches a value, uniform or layout value";
    }
    EXPECT_EQ(m_recorder->hovers, 0) << "the double slider sends no hover events";
    const Json::Value& events = expect["events"];
    ASSERT_EQ(m_recorder->actions.size(), events.size()) << "action count";
    for (Json::ArrayIndex k = 0; k < events.size(); ++k) {
      const Events::GUIAction& got = m_recorder->actions[k];
      const Json::Value& e = events[k];
      EXPECT_EQ(got.action, e[1].asString());
      EXPECT_EQ(got.argument, e[2].asString());
      EXPECT_PRED2(Near, got.value, e[3].asDouble()) << "action value (lower)";
      EXPECT_PRED2(Near, got.value2, e[4].asDouble()) << "action value2 (upper)";
      EXPECT_EQ(got.inProgress, e[5].asBool());
      EXPECT_EQ(got.pointer, e[6].asInt());
    }
  }

  VF::Shader* m_shader = nullptr;
  VF::MaterialPtr m_material;
  std::unique_ptr<Element> m_root;
  DoubleSlider* m_slider = nullptr;
  std::unique_ptr<VF::EventManager> m_manager;
  std::unique_ptr<Recorder> m_recorder;
};

TEST_F(GuiDoubleSliderTest, EveryStepAgreesWithTheModel) {
  std::string output;
  const std::string script = TestSupport::ShellQuote(GuiScreens::Script("doubleslider_model.py"));
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + script + " --self-test", &output), 0)
      << output;
  TestSupport::TempDir dir;
  const std::string file = (dir.Path() / "cases.json").string();
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + script + " " + TestSupport::ShellQuote(file),
                                    &output),
            0)
      << output;
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const Json::Value cases = GuiScreens::ParseJson(text);
  ASSERT_GT(cases.size(), 0u);
  for (const Json::Value& c : cases) {
    SCOPED_TRACE(c["name"].asString());
    const float place[4] = {c["slider"][0].asFloat(), c["slider"][1].asFloat(), c["slider"][2].asFloat(),
                            c["slider"][3].asFloat()};
    Build(c["scrubbing"].asBool(), place, c["handleWidths"][0].asFloat(), c["handleWidths"][1].asFloat());
    m_slider->SetRange(c["min"].asFloat(), c["max"].asFloat());
    m_slider->SetMinIncrement(c["steps_"]["lowerInc"].asFloat());
    m_slider->SetMinDecrement(c["steps_"]["lowerDec"].asFloat());
    m_slider->SetMaxIncrement(c["steps_"]["upperInc"].asFloat());
    m_slider->SetMaxDecrement(c["steps_"]["upperDec"].asFloat());
    m_slider->SetAction(c["action"].asString());
    m_slider->SetArgument(c["argument"].asString());
    Update();
    int index = 0;
    for (const Json::Value& step : c["steps"]) {
      SCOPED_TRACE("step " + std::to_string(index++) + ": " + step["op"].asString());
      m_recorder->actions.clear();
      m_recorder->hovers = 0;
      RunStep(step);
      ExpectState(step["expect"]);
      if (HasFatalFailure() || HasFailure()) return;
      Update();
    }
  }
}

TEST_F(GuiDoubleSliderTest, TheDrawnTrackIsFilledBetweenTheValues) {
  const float place[4] = {0.25f, 0.5f, 1.5f, 0.25f};
  Build(/*scrubbing=*/false, place, 0.125f, 0.125f);
  m_slider->SetRange(0.0f, 10.0f);
  m_slider->SetLowerValue(2.5f);
  m_slider->SetUpperValue(7.5f);
  m_slider->GetProxy().SetColor(glm::vec4(0.2f, 0.2f, 0.2f, 1.0f));
  Update();
  const LayoutInfo info = Info();
  TestSupport::PixelTarget target(info.widthPixels, info.heightPixels);
  const glm::mat4 canvasToClip = glm::ortho(-1.25f, 1.25f, -1.0f, 1.0f, -1.0f, 1.0f);
  target.Clear();
  m_slider->Draw(canvasToClip, /*drawChildren=*/false);
  const int row = static_cast<int>((m_slider->m_centre.y + 1.0f) / 2.0f * info.heightPixels);
  const float leftPixel = (m_slider->m_centre.x - m_slider->m_halfSize.x + 1.25f) / 2.5f * info.widthPixels;
  const float widthPixels = 2.0f * m_slider->m_halfSize.x / 2.5f * info.widthPixels;
  const std::vector<std::uint8_t> pixels = target.Read(0, row, info.widthPixels, 1);
  int firstLight = -1;
  int lastLight = -1;
  for (int px = 0; px < info.widthPixels; ++px) {
    if (pixels[static_cast<std::size_t>(px) * 4] > 50) {
      if (firstLight < 0) firstLight = px;
      lastLight = px;
    }
  }
  EXPECT_NEAR(firstLight, leftPixel + 0.25f * widthPixels, 1.5f);
  EXPECT_NEAR(lastLight + 1, leftPixel + 0.75f * widthPixels, 1.5f);
}

TEST_F(GuiDoubleSliderTest, TheLoaderHandsOverRangeStepsActionAndArgument) {
  TestSupport::TempDir dir;
  {
    std::ofstream xml(dir.Path() / "doubles.xml");
    xml << R"(<gui><body name="root" class="Static">
  <position left.abs="0" right.abs="0" top.abs="0" bottom.abs="0"/>
  <element name="plain" class="DoubleSlider" min="0" max="10" minDecrement="0.5" action="window" argument="w">
    <proxy shader="guiDoubleSlider" color="40,40,40,255"/>
    <position left.abs="0.25" top.abs="0.5" width.abs="2" height.abs="0.125"/>
    <element name="lo" class="Static"><position left.abs="0" width.abs="0.1" top.abs="0" bottom.abs="0"/></element>
    <element name="hi" class="Static"><position left.abs="0" width.abs="0.1" top.abs="0" bottom.abs="0"/></element>
  </element>
  <element name="scrub" class="DoubleScrubbingSlider" min="-1" max="1" minIncrement="0.2" maxIncrement="0.3"
           maxDecrement="0.4" action="fine">
    <proxy shader="guiDoubleSlider"/>
    <position left.abs="0.25" top.abs="1.0" width.abs="2" height.abs="0.125"/>
    <element name="lo2" class="Static"><position left.abs="0" width.abs="0.1" top.abs="0" bottom.abs="0"/></element>
    <element name="hi2" class="Static"><position left.abs="0" width.abs="0.1" top.abs="0" bottom.abs="0"/></element>
  </element>
</body></gui>)";
  }
  VF::FileSystem::AddResourcesSearchPath(dir.Path().parent_path());
  GUILoader::GetInstance().SetGUIDirectory(dir.Path().filename().string() + "/");
  std::unique_ptr<Element> root = GUILoader::GetInstance().LoadDOC("doubles.xml");
  ASSERT_NE(root, nullptr);
  auto* plain = dynamic_cast<DoubleSlider*>(root->FindChild("plain"));
  auto* scrub = dynamic_cast<DoubleScrubbingSlider*>(root->FindChild("scrub"));
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(scrub, nullptr);
  EXPECT_EQ(dynamic_cast<DoubleScrubbingSlider*>(plain), nullptr);
  EXPECT_EQ(plain->GetAction(), "window");
  EXPECT_EQ(plain->GetArgument(), "w");
  EXPECT_EQ(scrub->GetAction(), "fine");
  // The steps show through the step operations: "minDecrement" alone moves
  // the lower value down by 0.5 and up by 1 % of the range.
  plain->SetLowerValue(2.0f);
  plain->StepLowerDown();
  EXPECT_FLOAT_EQ(plain->GetLowerValue(), 1.5f);
  plain->StepLowerUp();
  EXPECT_FLOAT_EQ(plain->GetLowerValue(), 1.6f);
  scrub->SetLowerValue(0.0f);
  scrub->SetUpperValue(0.0f);
  scrub->StepLowerUp();
  scrub->StepUpperUp();
  EXPECT_FLOAT_EQ(scrub->GetLowerValue(), 0.2f);
  EXPECT_FLOAT_EQ(scrub->GetUpperValue(), 0.3f);
  scrub->StepUpperDown();
  EXPECT_NEAR(scrub->GetUpperValue(), -0.1f, 1e-6f);
  scrub->StepLowerDown();  // minDecrement absent: 1 % of 2
  EXPECT_NEAR(scrub->GetLowerValue(), 0.18f, 1e-6f);
  // A clone keeps its settings.
  std::unique_ptr<Element> copy = scrub->Clone();
  auto* cloned = dynamic_cast<DoubleScrubbingSlider*>(copy.get());
  ASSERT_NE(cloned, nullptr);
  EXPECT_EQ(cloned->GetAction(), "fine");
  EXPECT_FLOAT_EQ(cloned->GetLowerValue(), scrub->GetLowerValue());
  EXPECT_FLOAT_EQ(cloned->GetUpperValue(), scrub->GetUpperValue());
}

}  // namespace
