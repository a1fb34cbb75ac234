#pragma once
// The base of every tool's menu component: a tool component that also
// receives its panel's named actions and the GUI's presses. The menu state
// machine builds the panel and subscribes both receivers; the handler
// unsubscribes them when it goes, press receiver first, and touches no
// event manager when it was never subscribed (the receiver bases do both,
// in reverse order of the bases below).
//
// A tool holds one menu handler at most: every handler class shares the
// type id of this base.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec4.hpp>

#include "misc/vfexport.h"
#include "toolchain/toolcomponent.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/eventmanager.h"

namespace VF::GUI {
class Element;
}

class VOXMIRA_API ToolMenuHandler : public ToolComponent,
                                    public VF::EventReceiver<VF::BasicEvents::GUIAction>,
                                    public VF::EventReceiver<VF::BasicEvents::GUIPress> {
 public:
  using ComponentFamily = ToolMenuHandler;
  using ActionReceiver = VF::EventReceiver<VF::BasicEvents::GUIAction>;
  using PressReceiver = VF::EventReceiver<VF::BasicEvents::GUIPress>;

  explicit ToolMenuHandler(Tool* owner) : ToolComponent(owner) {}
  ~ToolMenuHandler() override;

  // One named action of the handler's panel; each handler compares the name
  // with its own actions.
  virtual void OnMenuEvent(VF::BasicEvents::GUIAction& action) = 0;
  // The tool's panel, loaded from the file named after the tool
  // ("<Tool>Menu.xml"); null when there is none.
  virtual std::unique_ptr<VF::GUI::Element> BuildMenu() = 0;

  // The press receiver's two operations; the base ignores presses.
  void OnEvent(VF::BasicEvents::GUIPress& press) override;
  virtual bool HandlesPress(const VF::BasicEvents::GUIPress& press);

  // BuildMenu, with the press receiver's subscription put back as it was
  // before the call (a panel that subscribes or unsubscribes while it loads
  // leaves the handler's own registration alone).
  virtual std::unique_ptr<VF::GUI::Element> RebuildMenu();
  // Another copy of the panel for a display that only shows it (the
  // narrator's): the tool's "<Tool>Menu.xml" loaded afresh, unsubscribed;
  // the current panel and the handler's registrations stay as they are.
  // Null when the tool has no such file.
  virtual std::unique_ptr<VF::GUI::Element> BuildMenuCopy();
  virtual void ResetToolSettings();
  // Read when the receivers are subscribed: true adds 32 to the hand's
  // priority (8 right, 16 left).
  virtual bool RaisesMenuPriority();
  // True adds 1 to the same priority.
  virtual bool AddsMenuPriorityBit();
  // The seven colours of the tools' colour menus, RGBA in 0 to 1, and their
  // names; index 7 stands for the eraser or selection of the tool using it.
  virtual std::vector<glm::vec4> GetColorValues();
  virtual std::vector<std::string> GetColorNames();

  // The handler refreshes itself for a newly opened project.
  virtual void OnProjectChanged();

  // Routes the panel's actions to OnMenuEvent.
  void OnEvent(VF::BasicEvents::GUIAction& action) override { OnMenuEvent(action); }

 private:
  static const std::vector<glm::vec4>& Palette();
  static const std::vector<std::string>& PaletteNames();
};
