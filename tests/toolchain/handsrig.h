#pragma once
// A toolchain over a session core without GL, with a small catalogue whose
// tools are made of recording components: every input, update, scene start
// and draw they see lands in one process-wide record, in the order the
// process saw them. The menus' SetTool is a listener that records what it
// was asked (with the slot active at that moment) and installs the tool as
// the menus would.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <json/json.h>

#include "support/jsontext.h"
#include "support/sessioncore.h"
#include "support/testcontrollers.h"
#include "support/testtools.h"
#include "toolchain/components/defaulttooldevices.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "toolchain/toolclassregistry.h"
#include "toolchain/toolcomponent.h"
#include "toolchain/toolcreator.h"
#include "toolchain/toolfactory/toolfactory.h"

namespace HandsRig {

struct Call {
  // "press", "unpress", "touch", "untouch", "update", "menuUpdate",
  // "initScene", "draw"
  std::string what;
  const Tool* tool = nullptr;
  std::int32_t typeId = -1;
  const VF::VR::IController* controller = nullptr;
  const VF::VR::IController* other = nullptr;
  std::uint32_t button = 0;
  float seconds = 0.0f;
  // initScene: the hand it was given; draw: the render list and camera.
  bool rightHand = false;
  const void* renderList = nullptr;
  const void* camera = nullptr;
};

inline std::vector<Call>& Calls() {
  static std::vector<Call> calls;
  return calls;
}

// A new entry of the record: `what` seen by a component of `tool` whose
// class has the type id of `Component`; the caller fills in the rest at
// once.
template <class Component>
Call& NewCall(const char* what, const Tool* tool) {
  Call call;
  call.what = what;
  call.tool = tool;
  call.typeId = ComponentTypeId<Component>();
  Calls().push_back(call);
  return Calls().back();
}

inline std::vector<Call> CallsOf(const std::string& what) {
  std::vector<Call> found;
  for (const Call& call : Calls())
    if (call.what == what) found.push_back(call);
  return found;
}

// Three logic classes, each of its own type id.
template <int N>
class RecordingLogic : public ToolComponent {
 public:
  using ToolComponent::ToolComponent;
  bool OnPress(ControllerPtr c, ControllerPtr o, std::uint32_t b) override { return Record("press", c, o, b); }
  bool OnUnpress(ControllerPtr c, ControllerPtr o, std::uint32_t b) override { return Record("unpress", c, o, b); }
  bool OnTouch(ControllerPtr c, ControllerPtr o, std::uint32_t b) override { return Record("touch", c, o, b); }
  bool OnUntouch(ControllerPtr c, ControllerPtr o, std::uint32_t b) override { return Record("untouch", c, o, b); }
  void Update(float seconds) override { NewCall<RecordingLogic<N>>("update", tool).seconds = seconds; }
  bool IsUnavailable() override { return unavailable; }
  bool unavailable = false;

 private:
  bool Record(const char* what, const ControllerPtr& c, const ControllerPtr& o, std::uint32_t button) {
    Call& call = NewCall<RecordingLogic<N>>(what, tool);
    call.controller = c.get();
    call.other = o.get();
    call.button = button;
    return false;
  }
};

class RecordingHandler : public TestSupport::RecordingMenuHandler {
 public:
  using TestSupport::RecordingMenuHandler::RecordingMenuHandler;
  void Update(float seconds) override { NewCall<ToolMenuHandler>("menuUpdate", tool).seconds = seconds; }
};

// Loads no model (no GL): records its starts and draws instead.
class RecordingScene : public DefaultToolScene {
 public:
  using DefaultToolScene::DefaultToolScene;
  void InitScene(bool rightHand) override { NewCall<DefaultToolScene>("initScene", tool).rightHand = rightHand; }
  void Draw(VF::Scene& renderList, VF::Camera* camera) override {
    Call& call = NewCall<DefaultToolScene>("draw", tool);
    call.renderList = &renderList;
    call.camera = camera;
  }
  void Update(float seconds) override { NewCall<DefaultToolScene>("update", tool).seconds = seconds; }
  bool IsHidden() override { return hidden; }
  bool hidden = false;
};

// The logic classes take their ids in the reverse of their numbers, before
// any tool exists, so that type-id order differs from catalogue order.
inline void RegisterClasses() {
  static const bool registered = [] {
    ComponentTypeId<RecordingLogic<2>>();
    ComponentTypeId<RecordingLogic<1>>();
    ComponentTypeId<RecordingLogic<0>>();
    ToolClassRegistry::Register("HandsLogicA", new ToolCreatorOf<RecordingLogic<0>>());
    ToolClassRegistry::Register("HandsLogicB", new ToolCreatorOf<RecordingLogic<1>>());
    ToolClassRegistry::Register("HandsLogicC", new ToolCreatorOf<RecordingLogic<2>>());
    ToolClassRegistry::Register("HandsHandler", new ToolCreatorOf<RecordingHandler>());
    ToolClassRegistry::Register("HandsScene", new ToolCreatorOf<RecordingScene>());
    return true;
  }();
  (void)registered;
}

// Component classes of the full tools, in catalogue order. "Class:mode:
// priority" gives a component its input mode and priority: A and B queue
// (A first), so that the dispatch order (C, A, B) differs from both the
// catalogue order and the type-id order (C, B, A).
inline const std::vector<std::string>& FullTool() {
  static const std::vector<std::string> classes = {"HandsScene",         "HandsLogicA:queue:9", "HandsHandler",
                                                   "HandsLogicB:queue:1", "DefaultToolDevices", "HandsLogicC"};
  return classes;
}

inline std::string CatalogueText(const std::vector<TestSupport::TestToolEntry>& entries) {
  std::string xml = "<tools>\n";
  for (const TestSupport::TestToolEntry& e : entries) {
    xml += "  <tool name=\"" + TestSupport::XmlAttribute(e.name) + "\" icon=\"" + TestSupport::XmlAttribute(e.icon) +
           "\" displayName=\"" + TestSupport::XmlAttribute(e.displayName) + "\" order=\"" + std::to_string(e.order) +
           "\">\n";
    for (const std::string& component : e.components) {
      const std::size_t first = component.find(':');
      const std::size_t second = first == std::string::npos ? first : component.find(':', first + 1);
      xml += "    <component class=\"" + component.substr(0, first) + "\"";
      if (second != std::string::npos) {
        xml += " inputmode=\"" + component.substr(first + 1, second - first - 1) + "\" priority=\"" +
               component.substr(second + 1) + "\"";
      }
      xml += "/>\n";
    }
    xml += "  </tool>\n";
  }
  return xml + "</tools>\n";
}

inline std::vector<TestSupport::TestToolEntry> Catalogue() {
  return {
      {"transformTool", "move.pvr", "Transform", "", 0, FullTool()},
      {"CutplaneTool", "cut.pvr", "Cut Plane", "", 1, FullTool()},
      {"None", "", "None", "", 2, {"HandsScene", "DefaultToolDevices"}},
      {"KeyFrameTool", "", "KeyFrame Tool", "", 3, {"HandsScene", "HandsLogicA", "DefaultToolDevices"}},
      {"RoiTool", "roi.pvr", "ROI", "", 4, {"HandsScene", "HandsLogicA", "HandsHandler", "DefaultToolDevices"}},
      {"ToolSelector", "", "Selector", "", 5, {"HandsScene", "DefaultToolDevices"}},
  };
}

struct Heard {
  bool right;
  std::string name;
  int activeSlot;  // the hand's active slot when the menus were asked
  bool operator==(const Heard& other) const {
    return right == other.right && name == other.name && activeSlot == other.activeSlot;
  }
};

inline std::ostream& operator<<(std::ostream& out, const Heard& heard) {
  return out << (heard.right ? "R:" : "L:") << heard.name << "@" << heard.activeSlot;
}

struct Sent {
  std::string writer;
  Json::Value value;
};

class Rig {
 public:
  Rig() {
    RegisterClasses();
    Calls().clear();
    core.AddKeyFrames();
    core.AddMenuStateMachine();
    core.AddVirtualDisplay();
    core.AddWristwatch();
    toolchain = std::make_shared<Toolchain>(&core);
    toolchain->GetToolFactory() = ToolFactory(&core);
    toolchain->GetToolFactory().LoadToolsFromText(toolchain, CatalogueText(Catalogue()), "hands catalogue");
    toolchain->SetToolSwitchListener([this](bool right, const std::string& name) {
      heard.push_back({right, name, toolchain->GetActiveSlot(right)});
      if (right) {
        toolchain->SetRightTool(name);
      } else {
        toolchain->SetLeftTool(name);
      }
    });
  }
  ~Rig() { toolchain->SetToolSwitchListener(nullptr); }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  void Connect() { toolchain->SetControllers(devices, left, right); }
  // Forgets what the connection (or anything before) produced.
  void ClearRecords() {
    Calls().clear();
    heard.clear();
    core.GetMultiplayerClient()->ClearSentItems();
  }

  ToolFactory& Factory() { return toolchain->GetToolFactory(); }
  std::shared_ptr<Tool> Right(const std::string& name) { return Factory().GetRightTool(name); }
  std::shared_ptr<Tool> Left(const std::string& name) { return Factory().GetLeftTool(name); }
  std::shared_ptr<Tool> Active(bool rightHand) {
    return toolchain->GetActiveTool(rightHand ? VF::VR::IControllerPtr(right) : VF::VR::IControllerPtr(left));
  }

  std::vector<Sent> SentItems() const {
    std::vector<Sent> sent;
    for (const MultiplayerClient::SentItem& item : core.GetMultiplayerClient()->GetSentItems())
      sent.push_back({item.writer, TestSupport::ParseJson(item.value)});
    return sent;
  }
  std::vector<std::string> SentWriters() const {
    std::vector<std::string> writers;
    for (const MultiplayerClient::SentItem& item : core.GetMultiplayerClient()->GetSentItems())
      writers.push_back(item.writer);
    return writers;
  }

  // Declared first: the toolchain goes before the core it points into.
  TestSupport::SessionCore core;
  std::shared_ptr<Toolchain> toolchain;
  std::shared_ptr<TestSupport::TestController> left = TestSupport::MakeTestController("left");
  std::shared_ptr<TestSupport::TestController> right = TestSupport::MakeTestController("right");
  std::vector<VF::VR::IControllerPtr> devices;
  std::vector<Heard> heard;
};

inline Json::Value Names(const std::string& leftName, const std::string& rightName) {
  Json::Value names(Json::arrayValue);
  names.append(leftName);
  names.append(rightName);
  return names;
}

}  // namespace HandsRig
