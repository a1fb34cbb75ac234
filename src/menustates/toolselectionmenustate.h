#pragma once
// The tool selection menu: every tool of the catalogue as a button on the
// menu view, eight to a line. A press puts the tool into the hand whose
// pointer pressed it (pointer 0 the right hand, any other the left); each
// frame the buttons show which tool each hand holds and which tools the open
// project cannot use.
//
// The grid is built once, in Init: a catalogue that changes later shows in
// the next instance the machine pushes.
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "menustates/istate.h"
#include "menustates/menustatemachine.h"
#include "misc/vfexport.h"
#include "vfframework/vfgui/basicevents.h"

namespace VF::GUI {
class Element;
}

class VOXMIRA_API ToolSelectionMenuState final : public IState, public MenuStateMachine::EventReceiver {
 public:
  static constexpr const char* k_name = "ToolSelectionMenuState";
  static constexpr const char* k_screenFile = "Toolbar.xml";
  static constexpr const char* k_buttonTemplate = "ToolButtomTemplate";
  static constexpr const char* k_listName = "ToolList";
  static constexpr int k_buttonsPerLine = 8;
  // Lines stand this many steps apart, so a line's names clear the next
  // line's icons.
  static constexpr float k_lineSpacing = 1.2f;

  explicit ToolSelectionMenuState(MenuStateMachine* machine);
  ~ToolSelectionMenuState() override;

  void Init() override;
  // Refreshes every button: hand labels, colour and enabled flag.
  void OnTick(float dt) override;
  bool HasMenuScreen() const override { return true; }
  std::uint8_t GetType() const override { return ToolSelection; }
  // The toolchain rebuilds its list for the open project; the buttons of
  // the tools in it are darkened.
  void RefreshUnavailableTools() override;

  using IState::GetEventManager;
  using MenuStateMachine::EventReceiver::OnEvent;
  void OnEvent(VF::BasicEvents::GUIAction& event) override;

  // The element holding the buttons; null before Init or when the screen
  // lacks it.
  VF::GUI::Element* GetToolListElement() const { return m_toolListElement; }

 private:
  using Handler = std::function<void(const VF::BasicEvents::GUIAction&)>;

  void BuildToolGrid();
  // One button, whose argument is a tool's catalogue name and whose name is
  // that tool's display name.
  void RefreshToolButton(VF::GUI::Element* button);

  std::map<std::string, Handler> m_actions;
  VF::GUI::Element* m_toolListElement = nullptr;
  std::function<void(VF::GUI::Element*)> m_refreshButton;
};
