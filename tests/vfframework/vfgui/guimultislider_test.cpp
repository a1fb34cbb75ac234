// The multi sliders against scripts/multislider_model.py, a model written
// from the widget's rules alone: tables of pointer moves, presses, releases
// and handle additions and removals, each followed by the model's values,
// handle positions and widths, drag state and emitted actions (the
// scrubbing variant names the handle). Then the loader's attributes,
// clones, and removal keeping handle j as child j.
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "guiscreens.h"
#include "support/dataarchive.h"
#include "support/glcontext.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguimultislider.h"
#include "vfframework/vfshader/shadermanager.h"

namespace {

using VF::GUI::Element;
using VF::GUI::LayoutInfo;
using VF::GUI::LayoutSide;
using VF::GUI::LayoutUnit;
using VF::GUI::MultiScrubbingSlider;
using VF::GUI::MultiSlider;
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

class GuiMultiSliderTest : public TestSupport::GlTest {
 protected:
  void Build(bool scrubbing, const float place[4]) {
    m_root = std::make_unique<Element>();
    m_root->Init("root", nullptr);
    for (LayoutSide side : {LayoutSide::Left, LayoutSide::Right, LayoutSide::Top, LayoutSide::Bottom}) {
      m_root->AddLayoutValue(side, LayoutUnit::Abs, 0.0f);
    }
    std::unique_ptr<MultiSlider> slider =
        scrubbing ? std::make_unique<MultiScrubbingSlider>() : std::make_unique<MultiSlider>();
    slider->Init("multi", nullptr);
    slider->AddLayoutValue(LayoutSide::Left, LayoutUnit::Abs, place[0]);
    slider->AddLayoutValue(LayoutSide::Top, LayoutUnit::Abs, place[1]);
    slider->AddLayoutValue(LayoutSide::Width, LayoutUnit::Abs, place[2]);
    slider->AddLayoutValue(LayoutSide::Height, LayoutUnit::Abs, place[3]);
    m_slider = slider.get();
    m_root->AddChild(std::move(slider));
    m_manager = std::make_unique<VF::EventManager>();
    m_root->Subscribe(m_manager.get(), 4);
    m_recorder = std::make_unique<Recorder>();
    m_manager->Subscribe<Events::GUIAction>(m_recorder.get(), VF::EventManager::k_allChannels);
    m_manager->Subscribe<Events::GUIHover>(m_recorder.get(), VF::EventManager::k_allChannels);
    m_added = 0;
    Update();
  }

  void Update() { m_root->Update(Info(), 1.0f / 60.0f, true); }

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

  void RunStep(const Json::Value& step) {
    const std::string op = step["op"].asString();
    if (op == "move") {
      Move(step["x"].asFloat(), step["y"].asFloat(), step["pointer"].asInt());
    } else if (op == "button") {
      Button(step["pressed"].asBool(), step["pointer"].asInt());
    } else if (op == "add") {
      m_slider->AddHandle(MakeHandle("h" + std::to_string(m_added++), step["width"].asFloat()),
                          step["value"].asFloat());
    } else if (op == "remove") {
      m_slider->RemoveHandle(step["index"].asInt());
    } else if (op == "setValue") {
      m_slider->SetValue(step["index"].asInt(), step["value"].asFloat());
    } else if (op == "setActive") {
      m_slider->SetActive(step["active"].asBool());
    } else {
      FAIL() << "unknown op " << op;
    }
  }

  void ExpectState(const Json::Value& expect) {
    const Json::Value& values = expect["values"];
    ASSERT_EQ(m_slider->GetHandleCount(), static_cast<int>(values.size()));
    ASSERT_EQ(m_slider->m_children.size(), values.size()) << "handle j is child j";
    for (Json::ArrayIndex j = 0; j < values.size(); ++j) {
      SCOPED_TRACE("handle " + std::to_string(j));
      const int k = static_cast<int>(j);
      EXPECT_PRED2(Near, m_slider->GetValue(k), values[j].asDouble()) << "value";
      EXPECT_PRED2(Near, m_slider->m_children[j]->m_layout[0].value, expect["handles"][j].asDouble()) << "position";
      EXPECT_PRED2(Near, m_slider->m_children[j]->m_layout[4].value, expect["aspects"][j].asDouble()) << "aspect";
      EXPECT_EQ(m_slider->IsDragging(k), expect["dragging"][j].asBool());
      EXPECT_TRUE(std::isfinite(m_slider->GetValue(k)) && std::isfinite(m_slider->m_children[j]->m_layout[0].value));
    }
    EXPECT_EQ(m_slider->m_pressed, expect["pressed"].asBool());
    EXPECT_EQ(m_recorder->hovers, 0) << "the multi slider sends no hover events";
    const Json::Value& events = expect["events"];
    ASSERT_EQ(m_recorder->actions.size(), events.size()) << "action count";
    for (Json::ArrayIndex k = 0; k < events.size(); ++k) {
      const Events::GUIAction& got = m_recorder->actions[k];
      const Json::Value& e = events[k];
      EXPECT_EQ(got.action, e[1].asString());
      EXPECT_EQ(got.argument, e[2].asString());
      EXPECT_PRED2(Near, got.value, e[3].asDouble()) << "action value";
      EXPECT_PRED2(Near, got.value2, e[4].asDouble()) << "action value2";
      EXPECT_EQ(got.inProgress, e[5].asBool());
      EXPECT_EQ(got.pointer, e[6].asInt());
    }
  }

  std::unique_ptr<Element> m_root;
  MultiSlider* m_slider = nullptr;
  std::unique_ptr<VF::EventManager> m_manager;
  std::unique_ptr<Recorder> m_recorder;
  int m_added = 0;
};

TEST_F(GuiMultiSliderTest, EveryStepAgreesWithTheModel) {
  std::string output;
  const std::string script = TestSupport::ShellQuote(GuiScreens::Script("multislider_model.py"));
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
    Build(c["scrubbing"].asBool(), place);
    m_slider->SetRange(c["min"].asFloat(), c["max"].asFloat());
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

TEST_F(GuiMultiSliderTest, BadIndicesAreRefusedAndLeaveTheHandlesAlone) {
  const float place[4] = {0.25f, 0.5f, 2.0f, 0.125f};
  Build(/*scrubbing=*/false, place);
  m_slider->SetRange(0.0f, 10.0f);
  m_slider->AddHandle(MakeHandle("a", 0.1f), 3.0f);
  m_slider->AddHandle(nullptr, 4.0f);
  m_slider->RemoveHandle(1);
  m_slider->RemoveHandle(-1);
  m_slider->SetValue(3, 1.0f);
  EXPECT_EQ(m_slider->GetHandleCount(), 1);
  EXPECT_EQ(m_slider->m_children.size(), 1u);
  EXPECT_FLOAT_EQ(m_slider->GetValue(0), 3.0f);
  EXPECT_EQ(m_slider->GetValue(1), 0.0f);
  m_slider->RemoveHandle(0);
  EXPECT_EQ(m_slider->GetHandleCount(), 0);
  EXPECT_TRUE(m_slider->m_children.empty());
}

TEST_F(GuiMultiSliderTest, TheLoaderHandsOverRangeActionAndArgumentAndClonesKeepTheHandles) {
  ASSERT_TRUE(TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF)) << VOXMIRA_DATA_VF;
  ShaderManager::GetInstance().SetShaderFolder("shaders/");
  TestSupport::TempDir dir;
  {
    std::ofstream xml(dir.Path() / "multis.xml");
    xml << R"(<gui><body name="root" class="Static">
  <position left.abs="0" right.abs="0" top.abs="0" bottom.abs="0"/>
  <element name="plain" class="MultiSlider" min="-1" max="3" increment="0.5" action="stops" argument="c">
    <proxy shader="guiPanel" color="40,40,40,255"/>
    <position left.abs="0.25" top.abs="0.5" width.abs="2" height.abs="0.125"/>
  </element>
  <element name="scrub" class="MultiScrubbingSlider" action="fine">
    <position left.abs="0.25" top.abs="1.0" width.abs="2" height.abs="0.125"/>
  </element>
</body></gui>)";
  }
  VF::FileSystem::AddResourcesSearchPath(dir.Path().parent_path());
  GUILoader::GetInstance().SetGUIDirectory(dir.Path().filename().string() + "/");
  std::unique_ptr<Element> root = GUILoader::GetInstance().LoadDOC("multis.xml");
  ASSERT_NE(root, nullptr);
  auto* plain = dynamic_cast<MultiSlider*>(root->FindChild("plain"));
  auto* scrub = dynamic_cast<MultiScrubbingSlider*>(root->FindChild("scrub"));
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(scrub, nullptr);
  EXPECT_EQ(dynamic_cast<MultiScrubbingSlider*>(plain), nullptr);
  EXPECT_EQ(plain->GetMinimum(), -1.0f);
  EXPECT_EQ(plain->GetMaximum(), 3.0f);
  EXPECT_EQ(plain->GetAction(), "stops");
  EXPECT_EQ(plain->GetArgument(), "c");
  EXPECT_EQ(scrub->GetAction(), "fine");
  EXPECT_EQ(plain->GetHandleCount(), 0);
  scrub->AddHandle(MakeHandle("0", 0.1f), 0.0f);
  scrub->AddHandle(MakeHandle("1", 0.1f), 0.0f);
  std::unique_ptr<Element> copy = scrub->Clone();
  auto* cloned = dynamic_cast<MultiScrubbingSlider*>(copy.get());
  ASSERT_NE(cloned, nullptr);
  EXPECT_EQ(cloned->GetHandleCount(), 2);
  EXPECT_EQ(cloned->m_children.size(), 2u);
  cloned->RemoveHandle(1);
  cloned->RemoveHandle(0);
  EXPECT_EQ(scrub->GetHandleCount(), 2) << "the original keeps its handles";
}

}  // namespace
