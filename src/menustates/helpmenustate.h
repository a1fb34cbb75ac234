#pragma once
// The help menu: a "Tutorials" tab listing the built-in tutorial
// presentations, which play in place when picked, and a "Commands" tab
// listing the voice commands beside an example slider. Two buttons offer
// the online tutorial page and the online voice-command list in a browser
// window on the desktop, each after a confirmation prompt.
//
// The browser is started on a worker: xdg-open may wait for the browser it
// starts, and the headset's frames must not. Its outcome reaches the user
// on the HUD at the frame after it ends, while this menu lives.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "menustates/istate.h"
#include "menustates/menustatemachine.h"
#include "misc/vfexport.h"
#include "vfframework/vfgui/basicevents.h"

namespace VF::GUI {
class Element;
}

class VOXMIRA_API HelpMenuState final : public IState, public MenuStateMachine::EventReceiver {
 public:
  static constexpr const char* k_name = "HelpMenuState";
  static constexpr const char* k_screenFile = "HelpMenu.xml";
  static constexpr const char* k_buttonTemplateFile = "HelpMenuButtonTemplate.xml";
  // The tutorial rows' pitch in points.
  static constexpr float k_rowPitch = 85.0f;
  static constexpr const char* k_onlineTutorialsAddress = "https://www.voxmira.com/tutorials";
  static constexpr const char* k_onlineCommandsAddress = "https://www.voxmira.com/voice-commands";
  static constexpr int k_browserMessageMilliseconds = 2000;
  // How long the notice of a tutorial that is not installed stays.
  static constexpr float k_notInstalledSeconds = 4.0f;

  struct Tutorial {
    const char* label;
    const char* file;  // under "training/"
  };
  static constexpr std::array<Tutorial, 6> k_tutorials = {{
      {"Introduction", "Introduction.vxp"},
      {"Basic Controls", "Basic Controls.vxp"},
      {"Menu Management", "Menu Management.vxp"},
      {"Visualization Menu", "Visualization Menu.vxp"},
      {"Tools and Tool Menus", "Tools and Tool Menus.vxp"},
      {"Delete Mode", "Delete Mode.vxp"},
  }};

  explicit HelpMenuState(MenuStateMachine* machine);
  ~HelpMenuState() override;

  void Init() override;
  // Marks the active tab's button: its title in bold on "Background", the
  // other's on "Transparent".
  void OnTick(float dt) override;
  bool HasMenuScreen() const override { return true; }
  std::uint8_t GetType() const override { return Help; }

  using IState::GetEventManager;
  using MenuStateMachine::EventReceiver::OnEvent;
  void OnEvent(VF::BasicEvents::GUIAction& event) override;

  // The text of the notice for a tutorial argument that did not play.
  static std::string NotInstalledNotice(const std::string& argument);

 private:
  using Handler = std::function<void(const VF::BasicEvents::GUIAction&)>;

  VF::GUI::Element* Find(const std::string& name) const;
  void FillActions();
  void FillTutorials();
  void ShowTutorialsTab();
  void ShowCommandsTab();
  void AskOpenOnline(const std::string& title, const char* address);
  // Starts the browser on a worker; the HUD tells how it went.
  void OpenOnline(const char* address);
  void PlayTutorial(const std::string& argument);

  std::unique_ptr<VF::GUI::Element> m_buttonTemplate;
  std::map<std::string, Handler> m_actions;
};
