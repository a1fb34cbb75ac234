#pragma once
// The drone director's panel: the teleprompter's script list (one button
// per script of the library), its scroll speed, font size, single-script
// mode and visibility, the studio camera's on/off state and focus, and the
// avatar mirror's size. The camera and teleprompter are the Core's; the
// panel shows their state and both hands' panels follow a change through
// the camera's pair of dirty flags.
#include <memory>
#include <string>

#include "misc/vfexport.h"
#include "toolchain/components/panelwatch.h"
#include "toolchain/toolmenuhandler.h"

class DroneCamera;
class Teleprompter;

class VOXMIRA_API DroneDirectorToolMenuHandler : public ToolMenuHandler {
 public:
  static constexpr const char* k_panelFile = "DroneDirectorToolMenu.xml";
  static constexpr const char* k_buttonFile = "ScriptToolButtonTemplate.xml";
  static constexpr const char* k_scriptList = "scripts_scrollwindow";
  // Points between two script buttons, and the list's snap.
  static constexpr float k_buttonSpacing = 85.0f;
  static constexpr float k_snapStep = 75.0f;
  // The teleprompter's reading sizes, by "teleprompterFontSize".
  static constexpr int k_fontCount = 6;
  static const char* const k_fontNames[k_fontCount];

  explicit DroneDirectorToolMenuHandler(Tool* owner);
  ~DroneDirectorToolMenuHandler() override;

  void Update(float seconds) override;
  void OnMenuEvent(VF::BasicEvents::GUIAction& action) override;
  std::unique_ptr<VF::GUI::Element> BuildMenu() override;

  // Refills the script list from the teleprompter's library.
  void RebuildScriptList();

  // "teleprompterFontSize" held to the six sizes.
  static int FontIndex();

  const std::string& GetSelectedScript() const { return selectedScript; }
  VF::GUI::Element* GetPanel() const { return m_panel.Get(); }

  std::string selectedScript;
  bool scriptsDirty = true;

 private:
  DroneCamera* Drone() const;
  Teleprompter* Prompter() const;
  bool IsRightHand() const;
  VF::GUI::Element* Find(const char* name) const;
  void ShowFocus(int mode);
  void ShowFontName();
  void SetFontIndex(int index);

  PanelWatch m_panel;
  std::unique_ptr<VF::GUI::Element> m_scriptButtonTemplate;
};
