// A tool's menu handler: one pause for both of its GUI channels, and the
// panels it builds for the tool menu.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "toolchain/toolmenuhandler.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vfgui/vfguielement.h"

namespace {

using VF::BasicEvents::GUIAction;
using VF::BasicEvents::GUIPointerButton;

constexpr std::uint64_t k_rightToolMenu = 8;
constexpr std::uint64_t k_wrist = 32;

struct Heard {
  std::size_t actions;
  std::size_t presses;
};

Heard EmitBoth(VF::EventManager& manager, const ToolMenuHandler& handler, std::uint64_t mask) {
  GUIAction action;
  action.action = "toggle";
  GUIPointerButton press;
  press.pressed = true;
  manager.Emit(action, mask);
  manager.Emit(press, mask);
  return {handler.GetActions().size(), handler.GetPresses().size()};
}

TEST(ToolMenuHandler, OnePauseSilencesBothChannels) {
  VF::EventManager manager;
  ToolMenuHandler handler;
  manager.Subscribe<GUIAction>(&handler, k_rightToolMenu | k_wrist);
  manager.Subscribe<GUIPointerButton>(&handler, k_rightToolMenu | k_wrist);

  Heard heard = EmitBoth(manager, handler, k_wrist);
  EXPECT_EQ(heard.actions, 1u);
  EXPECT_EQ(heard.presses, 1u);

  // Paused through the action side, the press side goes quiet as well.
  static_cast<VF::EventReceiver<GUIAction>&>(handler).SetPaused(true);
  heard = EmitBoth(manager, handler, k_rightToolMenu);
  EXPECT_EQ(heard.actions, 1u);
  EXPECT_EQ(heard.presses, 1u);

  // Resumed through the press side, both hear again.
  static_cast<VF::EventReceiver<GUIPointerButton>&>(handler).SetPaused(false);
  heard = EmitBoth(manager, handler, k_rightToolMenu);
  EXPECT_EQ(heard.actions, 2u);
  EXPECT_EQ(heard.presses, 2u);
  EXPECT_EQ(handler.GetActions().back().action, "toggle");
  EXPECT_TRUE(handler.GetPresses().back().pressed);
}

TEST(ToolMenuHandler, LeavesBothChannelsWhenDestroyed) {
  VF::EventManager manager;
  {
    ToolMenuHandler handler;
    manager.Subscribe<GUIAction>(&handler, k_rightToolMenu);
    manager.Subscribe<GUIPointerButton>(&handler, k_rightToolMenu);
  }
  EXPECT_TRUE(manager.GetChannel<GUIAction>().Receivers().empty());
  EXPECT_TRUE(manager.GetChannel<GUIPointerButton>().Receivers().empty());
  GUIAction action;
  GUIPointerButton press;
  manager.Emit(action, k_rightToolMenu);
  manager.Emit(press, k_rightToolMenu);
}

std::unique_ptr<VF::GUI::Element> Panel() {
  auto root = std::make_unique<VF::GUI::Element>();
  root->Init("SWCPanel", nullptr);
  auto child = std::make_unique<VF::GUI::Element>();
  child->Init("RadiusSlider", nullptr);
  root->AddChild(std::move(child));
  return root;
}

TEST(ToolMenuHandler, EveryBuildIsAFreshTreeAndOnlyBuildMenuMakesItCurrent) {
  ToolMenuHandler handler;
  EXPECT_EQ(handler.BuildMenu(), nullptr);
  EXPECT_EQ(handler.GetCurrentPanel(), nullptr);

  handler.SetPanelTemplate(Panel());
  std::unique_ptr<VF::GUI::Element> panel = handler.BuildMenu();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(handler.GetCurrentPanel(), panel.get());
  EXPECT_NE(panel->FindChild("RadiusSlider"), nullptr);

  // The menu takes children out of the panel it shows; a later copy must
  // still be whole.
  panel->FindAndRemoveChild("RadiusSlider");
  std::unique_ptr<VF::GUI::Element> copy = handler.BuildMenuCopy();
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy.get(), panel.get());
  EXPECT_EQ(copy->GetName(), "SWCPanel");
  EXPECT_NE(copy->FindChild("RadiusSlider"), nullptr);
  EXPECT_EQ(handler.GetCurrentPanel(), panel.get());

  std::unique_ptr<VF::GUI::Element> again = handler.BuildMenu();
  EXPECT_EQ(handler.GetCurrentPanel(), again.get());
  EXPECT_NE(again->FindChild("RadiusSlider"), nullptr);
}

}  // namespace
