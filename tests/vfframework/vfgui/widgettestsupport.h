#pragma once
// What the value-widget tests share: a 640x512 canvas, the widget placed on
// it with a quad proxy of a GUI program, a manager that takes synthetic
// pointer and scroll events and records what the widget emits, and the
// runner that plays a Python model's tables of steps against the widget.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include "vfframework/shadertestsupport.h"
#include "guiscreens.h"
#include "support/testfiles.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfmaterials/materiallibrary.h"
#include "vfframework/vfmaterials/vfmaterial.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfscene/vfquaddrawable.h"
#include "vfframework/vfshader/shadermanager.h"

namespace WidgetTests {

namespace Events = VF::BasicEvents;
using VF::GUI::Element;
using VF::GUI::LayoutSide;
using VF::GUI::LayoutUnit;

// Every hover and action event, and the order of their kinds ('a', 'h').
struct Recorder : VF::EventReceiver<Events::GUIAction>, VF::EventReceiver<Events::GUIHover> {
  void OnEvent(Events::GUIAction& e) override {
    actions.push_back(e);
    order.push_back('a');
  }
  void OnEvent(Events::GUIHover& e) override {
    hovers.push_back(e);
    order.push_back('h');
  }
  void Clear() {
    actions.clear();
    hovers.clear();
    order.clear();
  }
  std::vector<Events::GUIAction> actions;
  std::vector<Events::GUIHover> hovers;
  std::string order;
};

// A 640x512 canvas, 0.75 pt per pixel, 2.5 by 2 units.
inline VF::GUI::LayoutInfo CanvasInfo() {
  VF::GUI::LayoutInfo info;
  info.halfHeight = 1.0f;
  info.aspect = 1.25f;
  info.widthPixels = 640;
  info.heightPixels = 512;
  info.pointsPerPixelX = 0.75f;
  info.pointsPerPixelY = 0.75f;
  return info;
}

inline bool Near(double actual, double expected) {
  return std::fabs(actual - expected) <= 2e-5 * std::max(1.0, std::fabs(expected));
}

// A handle whose first layout value is its left edge, as the sliders move it.
inline std::unique_ptr<Element> MakeHandle(const std::string& name, float width) {
  auto handle = std::make_unique<Element>();
  handle->Init(name, nullptr);
  handle->AddLayoutValue(LayoutSide::Left, LayoutUnit::Abs, 0.0f);
  handle->AddLayoutValue(LayoutSide::Width, LayoutUnit::Abs, width);
  handle->AddLayoutValue(LayoutSide::Top, LayoutUnit::Abs, 0.0f);
  handle->AddLayoutValue(LayoutSide::Bottom, LayoutUnit::Abs, 0.0f);
  handle->AddLayoutValue(LayoutSide::ConstAspect, LayoutUnit::Abs, 1.0f);
  return handle;
}

// A float uniform as the element's material instance holds it.
inline float MaterialFloat(const Element& element, const char* name) {
  const auto& instance = element.GetProxy().GetMaterial();
  const VF::Parameter* p = instance->GetMaterial()->FindParameter(name);
  float value = 0.0f;
  std::memcpy(&value, &instance->GetValues()[p->GetWordIndex()], sizeof(float));
  return value;
}

// The canvas's units onto clip space, for drawing into a canvas-sized target.
inline glm::mat4 CanvasToClip() { return glm::ortho(-1.25f, 1.25f, -1.0f, 1.0f, -1.0f, 1.0f); }

// Where an element lies in a canvas-sized pixel target: the pixel row of its
// centre, its left edge and width in pixels.
struct TrackPixels {
  int row = 0;
  float left = 0.0f;
  float width = 0.0f;
};
inline TrackPixels TrackPixelsOf(const Element& element) {
  const VF::GUI::LayoutInfo info = CanvasInfo();
  TrackPixels track;
  track.row = static_cast<int>((element.m_centre.y + 1.0f) / 2.0f * info.heightPixels);
  track.left = (element.m_centre.x - element.m_halfSize.x + 1.25f) / 2.5f * info.widthPixels;
  track.width = 2.0f * element.m_halfSize.x / 2.5f * info.widthPixels;
  return track;
}

// The first and one past the last pixel of an RGBA row whose red exceeds
// `threshold`; (-1, 0) when there is none.
inline std::pair<int, int> LightSpan(const std::vector<std::uint8_t>& row, int threshold = 50) {
  int first = -1;
  int last = -1;
  for (std::size_t px = 0; px * 4 < row.size(); ++px) {
    if (row[px * 4] > threshold) {
      if (first < 0) first = static_cast<int>(px);
      last = static_cast<int>(px);
    }
  }
  return {first, last + 1};
}

// Expects the recorded actions to be the model's ["action", action,
// argument, value, value2, inProgress, pointer] entries, in order.
inline void ExpectActions(const std::vector<Events::GUIAction>& actions, const Json::Value& events) {
  ASSERT_EQ(actions.size(), events.size()) << "action count";
  for (Json::ArrayIndex k = 0; k < events.size(); ++k) {
    const Events::GUIAction& got = actions[k];
    const Json::Value& e = events[k];
    EXPECT_EQ(got.action, e[1].asString());
    EXPECT_EQ(got.argument, e[2].asString());
    EXPECT_PRED2(Near, got.value, e[3].asDouble()) << "action value";
    EXPECT_PRED2(Near, got.value2, e[4].asDouble()) << "action value2";
    EXPECT_EQ(got.inProgress, e[5].asBool());
    EXPECT_EQ(got.pointer, e[6].asInt());
  }
}

// Synthetic pointer and scroll events, emitted with `mask`.
inline void SendMove(VF::EventManager& manager, std::uint64_t mask, float x, float y, int pointer) {
  Events::GUIPointerMove e;
  e.x = x;
  e.y = y;
  e.pointer = pointer;
  manager.Emit(e, mask);
}
inline void SendButton(VF::EventManager& manager, std::uint64_t mask, bool pressed, int pointer) {
  Events::GUIPointerButton e;
  e.pressed = pressed;
  e.pointer = pointer;
  manager.Emit(e, mask);
}
inline void SendScroll(VF::EventManager& manager, std::uint64_t mask, float amount, bool bound, int pointer) {
  Events::GUIScroll e;
  e.amount = amount;
  e.pointerBound = bound;
  e.pointer = pointer;
  manager.Emit(e, mask);
}

class WidgetTest : public ShaderTestSupport::DataVfGlTest {
 protected:
  // A material of the GUI program `program` ("<program>.vs/.fs").
  static VF::MaterialPtr LoadMaterial(const std::string& program, const std::string& materialName) {
    VF::Shader* shader = ShaderManager::GetInstance().GetShader(program + ".fs", program + ".vs", "");
    EXPECT_NE(shader->GetProgram(), VF::Shader::k_noProgram) << program;
    return VF::MaterialLibrary::GetInstance().CreateMaterial(materialName, shader);
  }

  // Places `widget` by (left, top, width, height) abs from the canvas's
  // top-left corner, gives it a quad proxy with an instance of `material`
  // (when one is given), adds it to a fresh canvas-filling root, subscribes
  // the root to a fresh manager with mask 4 and records what is emitted.
  template <typename Widget>
  Widget* Mount(std::unique_ptr<Widget> widget, const float place[4], const VF::MaterialPtr& material = nullptr) {
    m_root = std::make_unique<Element>();
    m_root->Init("root", nullptr);
    for (LayoutSide side : {LayoutSide::Left, LayoutSide::Right, LayoutSide::Top, LayoutSide::Bottom}) {
      m_root->AddLayoutValue(side, LayoutUnit::Abs, 0.0f);
    }
    widget->AddLayoutValue(LayoutSide::Left, LayoutUnit::Abs, place[0]);
    widget->AddLayoutValue(LayoutSide::Top, LayoutUnit::Abs, place[1]);
    widget->AddLayoutValue(LayoutSide::Width, LayoutUnit::Abs, place[2]);
    widget->AddLayoutValue(LayoutSide::Height, LayoutUnit::Abs, place[3]);
    if (material) {
      VF::RenderProxy proxy;
      auto quad = std::make_shared<VF::QuadDrawable>();
      quad->Build(glm::vec2(0.0f), glm::vec2(1.0f));
      proxy.SetMesh(quad);
      proxy.SetMaterial(material->CreateInstance(widget->GetName()));
      widget->BindProxyUniforms(proxy);
    }
    Widget* raw = widget.get();
    m_root->AddChild(std::move(widget));
    m_manager = std::make_unique<VF::EventManager>();
    m_root->Subscribe(m_manager.get(), k_mask);
    m_recorder = std::make_unique<Recorder>();
    m_manager->Subscribe<Events::GUIAction>(m_recorder.get(), VF::EventManager::k_allChannels);
    m_manager->Subscribe<Events::GUIHover>(m_recorder.get(), VF::EventManager::k_allChannels);
    return raw;
  }

  void Update() { m_root->Update(CanvasInfo(), 1.0f / 60.0f, true); }

  void Move(float x, float y, int pointer) { SendMove(*m_manager, k_mask, x, y, pointer); }
  void Button(bool pressed, int pointer) { SendButton(*m_manager, k_mask, pressed, pointer); }
  void Scroll(float amount, bool bound, int pointer) { SendScroll(*m_manager, k_mask, amount, bound, pointer); }
  // The model's "move", "button" and "scroll" steps; false for any other.
  bool RunEventStep(const Json::Value& step) {
    const std::string op = step["op"].asString();
    if (op == "move") {
      Move(step["x"].asFloat(), step["y"].asFloat(), step["pointer"].asInt());
    } else if (op == "button") {
      Button(step["pressed"].asBool(), step["pointer"].asInt());
    } else if (op == "scroll") {
      Scroll(step["amount"].asFloat(), step["bound"].asBool(), step["pointer"].asInt());
    } else {
      return false;
    }
    return true;
  }

  // Runs `script` (a model in scripts/) with --self-test, then has it write
  // its cases; for each case `build` mounts the widget, then every step is
  // played by `run` and checked by `expect` against the step's "expect",
  // with an Update between steps, until the first failure.
  void PlayModelCases(const std::string& script, const std::function<void(const Json::Value&)>& build,
                      const std::function<void(const Json::Value&)>& run,
                      const std::function<void(const Json::Value&)>& expect) {
    std::string output;
    const std::string command = std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(GuiScreens::Script(script));
    ASSERT_EQ(TestSupport::RunCommand(command + " --self-test", &output), 0) << output;
    TestSupport::TempDir dir;
    const std::string file = (dir.Path() / "cases.json").string();
    ASSERT_EQ(TestSupport::RunCommand(command + " " + TestSupport::ShellQuote(file), &output), 0) << output;
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Json::Value cases = GuiScreens::ParseJson(text);
    ASSERT_GT(cases.size(), 0u);
    for (const Json::Value& c : cases) {
      SCOPED_TRACE(c["name"].asString());
      build(c);
      Update();
      int index = 0;
      for (const Json::Value& step : c["steps"]) {
        SCOPED_TRACE("step " + std::to_string(index++) + ": " + step["op"].asString());
        m_recorder->Clear();
        run(step);
        expect(step["expect"]);
        if (HasFailure()) return;
        Update();
      }
    }
  }

  static constexpr std::uint64_t k_mask = 4;
  std::unique_ptr<Element> m_root;
  std::unique_ptr<VF::EventManager> m_manager;
  std::unique_ptr<Recorder> m_recorder;
};

}  // namespace WidgetTests
