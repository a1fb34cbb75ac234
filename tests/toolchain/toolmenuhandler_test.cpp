// The menu handlers' base as every registered handler class has it: the
// colour menus' palette, the two event receivers after the handler is gone
// or was never subscribed, RebuildMenu's care for the press subscription,
// and which handlers raise their menu's priority.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <glm/gtc/type_ptr.hpp>

#include "registeredclasses.h"
#include "support/jsonnumbers.h"
#include "support/sessioncore.h"
#include "support/testfiles.h"
#include "support/testtools.h"
#include "toolchain/tool.h"
#include "toolchain/toolclassregistry.h"
#include "toolchain/toolmenuhandler.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vfgui/vfguielement.h"

namespace {

using VF::BasicEvents::GUIAction;
using VF::BasicEvents::GUIPress;

constexpr std::uint64_t k_rightHand = 8;
constexpr std::uint64_t k_leftHand = 16;
constexpr std::uint64_t k_raised = 32;

// A tool holding one handler of the registered class.
struct HandlerTool {
  explicit HandlerTool(const std::string& className, Core* core = nullptr)
      : tool(std::make_shared<Tool>(core, "probe")) {
    handler = dynamic_cast<ToolMenuHandler*>(ToolClassRegistry::Create(tool.get(), className));
  }
  std::shared_ptr<Tool> tool;
  ToolMenuHandler* handler = nullptr;
};

// Every registered handler class reports the seven colours Red to Violet,
// each the palette's integers over 255 as numpy computes them in 32-bit
// floats (scripts/palette_oracle.py, within 1e-7), alpha 1; each call
// hands out its own copy.
TEST(ToolMenuHandlerPalette, EveryHandlerReportsTheSevenColoursAndTheirNames) {
  const std::vector<std::string> handlers = RegisteredClassList::Handlers();
  ASSERT_EQ(handlers.size(), 27u) << VOXMIRA_REGISTERED_CLASSES;
  std::string manifest = "{\"handlers\": {";
  for (std::size_t i = 0; i < handlers.size(); ++i) {
    HandlerTool made(handlers[i]);
    ASSERT_NE(made.handler, nullptr) << handlers[i];
    const std::vector<std::string> names = made.handler->GetColorNames();
    std::vector<glm::vec4> values = made.handler->GetColorValues();
    ASSERT_EQ(names.size(), 7u) << handlers[i];
    ASSERT_EQ(values.size(), 7u) << handlers[i];
    EXPECT_EQ(names.front(), "Red") << handlers[i];
    EXPECT_EQ(names.back(), "Violet") << handlers[i];
    manifest += std::string(i ? ", " : "") + TestSupport::JsonString(handlers[i]) + ": {\"names\": [";
    for (std::size_t n = 0; n < names.size(); ++n) manifest += (n ? ", " : "") + TestSupport::JsonString(names[n]);
    manifest += "], \"values\": [";
    for (std::size_t v = 0; v < values.size(); ++v)
      manifest += (v ? ", " : "") + TestSupport::JsonNumbers(glm::value_ptr(values[v]), 4);
    manifest += "]}";
    // What a caller does with its copy stays its own.
    values[0] = glm::vec4(0.0f);
    EXPECT_EQ(made.handler->GetColorValues()[0], glm::vec4(200.0f / 255.0f, 10.0f / 255.0f, 10.0f / 255.0f, 1.0f));
  }
  manifest += "}}";
  TestSupport::TempDir dir;
  TestSupport::WriteFileBytes(dir / "palette.json", manifest);
  const auto verdicts =
      TestSupport::RunVerdictScript(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/palette_oracle.py", dir / "palette.json");
  for (const std::string& handler : handlers) {
    const auto verdict = verdicts.find(handler);
    ASSERT_NE(verdict, verdicts.end()) << handler << " has no verdict: " << manifest;
    EXPECT_EQ(verdict->second, "OK");
  }
  EXPECT_EQ(verdicts.count(""), 0u) << verdicts.at("");
}

std::size_t PressReceivers(VF::EventManager& manager) { return manager.GetChannel<GUIPress>().Receivers().size(); }
std::size_t ActionReceivers(VF::EventManager& manager) { return manager.GetChannel<GUIAction>().Receivers().size(); }

void EmitBoth(VF::EventManager& manager, std::uint64_t mask) {
  GUIAction action;
  action.action = "toggle";
  GUIPress press;
  press.action = "press";
  manager.Emit(action, mask);
  manager.Emit(press, mask);
}

// A handler heard on both receivers while its tool lives; once the tool is
// destroyed both receivers have left the manager, and the next emissions
// reach nothing (ASan reports any touch of the freed handler). Every
// registered handler class leaves the same way.
TEST(ToolMenuHandlerSubscriptions, ADestroyedHandlerIsNoLongerReached) {
  VF::EventManager manager;
  auto tool = std::make_shared<Tool>(nullptr, "probe");
  auto* recording = tool->CreateComponent<TestSupport::RecordingMenuHandler>();
  manager.Subscribe<GUIAction>(recording, k_rightHand | k_raised);
  manager.Subscribe<GUIPress>(recording, k_rightHand | k_raised);
  EmitBoth(manager, k_rightHand);
  EXPECT_EQ(recording->GetActions().size(), 1u);
  EXPECT_EQ(recording->GetPresses().size(), 1u);
  tool.reset();
  EXPECT_EQ(ActionReceivers(manager), 0u);
  EXPECT_EQ(PressReceivers(manager), 0u);
  EmitBoth(manager, k_rightHand | k_raised);

  for (const std::string& name : RegisteredClassList::Handlers()) {
    SCOPED_TRACE(name);
    HandlerTool made(name);
    ASSERT_NE(made.handler, nullptr);
    manager.Subscribe<GUIAction>(made.handler, k_leftHand);
    manager.Subscribe<GUIPress>(made.handler, k_leftHand);
    EmitBoth(manager, k_leftHand);
    made.tool.reset();
    EXPECT_EQ(ActionReceivers(manager), 0u);
    EXPECT_EQ(PressReceivers(manager), 0u);
    EmitBoth(manager, k_leftHand);
  }
}

// A handler whose receivers are not subscribed when it goes touches no
// event manager: never subscribed on a tool whose Core (and its event
// manager) is gone first, subscribed and then unsubscribed by a manager
// destroyed before it, and subscribed to a manager destroyed while the
// handler still lives. ASan reports any touch of the freed managers.
TEST(ToolMenuHandlerSubscriptions, AHandlerThatIsNotSubscribedTouchesNoManagerWhenItGoes) {
  {
    auto core = std::make_unique<TestSupport::SessionCore>();
    ASSERT_NE(core->GetEventManager(), nullptr);
    std::vector<HandlerTool> tools;
    for (const std::string& name : RegisteredClassList::Handlers()) tools.emplace_back(name, core.get());
    core.reset();
    tools.clear();
  }
  struct Case {
    const char* what;
    bool unsubscribeFirst;
  };
  for (const Case& c : {Case{"unsubscribed before the manager went", true}, Case{"manager gone first", false}}) {
    SCOPED_TRACE(c.what);
    HandlerTool made("CountingToolMenuHandler");
    ASSERT_NE(made.handler, nullptr);
    auto manager = std::make_unique<VF::EventManager>();
    manager->Subscribe<GUIAction>(made.handler, k_rightHand);
    manager->Subscribe<GUIPress>(made.handler, k_rightHand);
    if (c.unsubscribeFirst) {
      manager->Unsubscribe<GUIAction>(made.handler);
      manager->Unsubscribe<GUIPress>(made.handler);
    }
    manager.reset();
    EXPECT_EQ(static_cast<ToolMenuHandler::PressReceiver*>(made.handler)->GetEventManager(), nullptr);
    EXPECT_EQ(static_cast<ToolMenuHandler::ActionReceiver*>(made.handler)->GetEventManager(), nullptr);
    made.tool.reset();
  }
}

// A handler whose BuildMenu changes its own press subscription.
class ResubscribingHandler : public ToolMenuHandler {
 public:
  using ToolMenuHandler::ToolMenuHandler;
  using ToolMenuHandler::OnEvent;

  std::unique_ptr<VF::GUI::Element> BuildMenu() override {
    ++builds;
    if (whileBuilding) whileBuilding(*this);
    auto panel = std::make_unique<VF::GUI::Element>();
    panel->Init("Panel" + std::to_string(builds), nullptr);
    return panel;
  }
  void OnMenuEvent(GUIAction&) override {}
  void OnEvent(GUIPress&) override { ++presses; }

  PressReceiver* Press() { return this; }

  std::function<void(ResubscribingHandler&)> whileBuilding;
  int builds = 0;
  int presses = 0;
};

struct Subscription {
  VF::EventManager* manager = nullptr;
  std::uint64_t mask = 0;
};

// The press receiver's subscription as the managers hold it: its manager
// and mask, the receiver listed once there and nowhere else.
void ExpectSubscription(ResubscribingHandler& handler, const Subscription& want, VF::EventManager& a,
                        VF::EventManager& b) {
  EXPECT_EQ(handler.Press()->GetEventManager(), want.manager);
  for (VF::EventManager* manager : {&a, &b}) {
    const auto& receivers = manager->GetChannel<GUIPress>().Receivers();
    const auto listed = std::count(receivers.begin(), receivers.end(), handler.Press());
    std::uint64_t mask = 0;
    const bool found = manager->GetChannel<GUIPress>().FindMask(handler.Press(), &mask);
    if (manager == want.manager) {
      EXPECT_EQ(listed, 1);
      EXPECT_TRUE(found);
      EXPECT_EQ(mask, want.mask);
    } else {
      EXPECT_EQ(listed, 0);
      EXPECT_FALSE(found);
    }
  }
}

// RebuildMenu returns what BuildMenu built and afterwards puts the press
// receiver's subscription (manager and mask) back as it was before: a
// build that unsubscribes it, subscribes it with another mask or to
// another manager leaves it subscribed as before, and a receiver that was
// not subscribed stays unsubscribed even when the build subscribed it. The
// presses that then reach it are those of the old mask on the old manager.
TEST(ToolMenuHandlerRebuild, ThePressSubscriptionIsPutBackAsItWasBeforeTheBuild) {
  struct Case {
    const char* what;
    bool subscribedBefore;
    std::function<void(ResubscribingHandler&, VF::EventManager& main, VF::EventManager& other)> build;
  };
  const Case cases[] = {
      {"subscribed, build changes nothing", true, nullptr},
      {"subscribed, build unsubscribes", true,
       [](ResubscribingHandler& h, VF::EventManager& main, VF::EventManager&) { main.Unsubscribe<GUIPress>(h.Press()); }},
      {"subscribed, build subscribes with another mask", true,
       [](ResubscribingHandler& h, VF::EventManager& main, VF::EventManager&) {
         main.Subscribe<GUIPress>(h.Press(), k_leftHand);
       }},
      {"subscribed, build moves to another manager", true,
       [](ResubscribingHandler& h, VF::EventManager&, VF::EventManager& other) {
         other.Subscribe<GUIPress>(h.Press(), k_rightHand | k_raised);
       }},
      {"unsubscribed, build changes nothing", false, nullptr},
      {"unsubscribed, build subscribes", false,
       [](ResubscribingHandler& h, VF::EventManager& main, VF::EventManager&) {
         main.Subscribe<GUIPress>(h.Press(), k_leftHand);
       }},
      {"unsubscribed, build subscribes to another manager", false,
       [](ResubscribingHandler& h, VF::EventManager&, VF::EventManager& other) {
         other.Subscribe<GUIPress>(h.Press(), k_rightHand);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VF::EventManager main;
    VF::EventManager other;
    Tool tool(nullptr, "probe");
    ResubscribingHandler* handler = tool.CreateComponent<ResubscribingHandler>();
    const std::uint64_t mask = k_rightHand | k_raised | 1;
    if (c.subscribedBefore) main.Subscribe<GUIPress>(handler->Press(), mask);
    if (c.build) handler->whileBuilding = [&](ResubscribingHandler& h) { c.build(h, main, other); };
    const std::unique_ptr<VF::GUI::Element> panel = handler->RebuildMenu();
    EXPECT_EQ(handler->builds, 1);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->GetName(), "Panel1");
    const Subscription want = c.subscribedBefore ? Subscription{&main, mask} : Subscription{};
    ExpectSubscription(*handler, want, main, other);

    GUIPress press;
    main.Emit(press, k_leftHand);
    other.Emit(press, k_rightHand | k_leftHand | k_raised);
    EXPECT_EQ(handler->presses, 0);
    main.Emit(press, 1);
    EXPECT_EQ(handler->presses, c.subscribedBefore ? 1 : 0);
  }
}

// The menus raise the priority of exactly the counting, measuring,
// decorator, mesh-selector, mesh-corrector, skeleton-tracing,
// transformation, multiplayer and region-of-interest handlers, and add the
// extra bit for the region-of-interest handler alone.
TEST(ToolMenuHandlerPriority, OnlyTheNamedHandlersRaiseTheirMenusPriority) {
  const std::set<std::string> raising = {
      "CountingToolMenuHandler",     "MeasuringToolMenuHandler", "DecoratorToolMenuHandler",
      "MeshSelectorToolMenuHandler", "MeshCorrectorToolMenuHandler", "SWCToolMenuHandler",
      "TransformationToolMenuHandler", "MultiplayerToolMenuHandler", "RoiToolMenuHandler"};
  const std::vector<std::string> handlers = RegisteredClassList::Handlers();
  ASSERT_EQ(handlers.size(), 27u);
  for (const std::string& name : raising)
    EXPECT_NE(std::find(handlers.begin(), handlers.end(), name), handlers.end()) << name << " is not registered";
  for (const std::string& name : handlers) {
    HandlerTool made(name);
    ASSERT_NE(made.handler, nullptr) << name;
    EXPECT_EQ(made.handler->RaisesMenuPriority(), raising.count(name) == 1) << name;
    EXPECT_EQ(made.handler->AddsMenuPriorityBit(), name == "RoiToolMenuHandler") << name;
  }
}

}  // namespace
