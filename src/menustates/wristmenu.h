#pragma once
// The wrist menu: one check box per channel of the open volume on a small
// panel at the wrist (view 9), so that channels can be switched without
// opening the volume menu. It hears the panel's actions on layer 32 and
// tells the volume menu through actions on the same layer; a value of
// -999 marks an echo that only mirrors a check box.
#include "misc/vfexport.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/eventmanager.h"

class Core;
namespace VF::GUI {
class Element;
}

class VOXMIRA_API WristMenu : public VF::EventReceiver<VF::BasicEvents::GUIAction> {
 public:
  static constexpr float k_echo = -999.0f;
  // The brightness at which a channel counts as switched off.
  static constexpr float k_channelOff = -19.0f;

  explicit WristMenu(Core* core);
  ~WristMenu() override;
  WristMenu(const WristMenu&) = delete;
  WristMenu& operator=(const WristMenu&) = delete;

  // The screen (not owned); null when there is none.
  void SetDocument(VF::GUI::Element* screen);
  VF::GUI::Element* GetDocument() const { return m_screen; }
  // Colours and checks the boxes from the main project's current render.
  void RefreshChannelCheckboxes();
  // A channel switched off elsewhere: its box unchecks, and switching it on
  // from the wrist restores brightness 3.
  void SetChannelCheckboxOff(int channel, bool off);

  void OnEvent(VF::BasicEvents::GUIAction& event) override;

 private:
  void ToggleChannel(const VF::BasicEvents::GUIAction& event, int channel);
  void ToggleSelection(const VF::BasicEvents::GUIAction& event, int selection);

  Core* m_core;
  VF::GUI::Element* m_screen = nullptr;
};
