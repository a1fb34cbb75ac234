#pragma once
// A tool's menu component as the menus drive it.
// Stand-in: the toolchain core's subsystem replaces it. Its panel is the
// tree a test hands it, and it keeps the newest GUI events it received.
#include <cstdint>
#include <memory>

#include "misc/boundedrecord.h"
#include "misc/vfexport.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/eventmanager.h"

namespace VF::GUI {
class Element;
}

// The action and press receivers share the one paused flag of their virtual
// base, so pausing the handler silences both channels together.
class VOXMIRA_API ToolMenuHandler : public VF::EventReceiver<VF::BasicEvents::GUIAction>,
                                    public VF::EventReceiver<VF::BasicEvents::GUIPointerButton> {
 public:
  ToolMenuHandler();
  ~ToolMenuHandler() override;

  // The tree BuildMenu and BuildMenuCopy copy; null builds no panel.
  void SetPanelTemplate(std::unique_ptr<VF::GUI::Element> panel);
  // A fresh panel for the tool menu, remembered as the current one (the
  // caller owns it; the pointer is only compared and read while it lives).
  std::unique_ptr<VF::GUI::Element> BuildMenu();
  // Another panel for a second view; the current panel stays as it was.
  std::unique_ptr<VF::GUI::Element> BuildMenuCopy() const;
  VF::GUI::Element* GetCurrentPanel() const { return m_currentPanel; }

  void OnProjectChanged();
  int GetProjectChanges() const { return m_projectChanges; }
  // When OnProjectChanged and BuildMenu last ran, on one clock that every
  // handler of the process shares (0: never), so that callers' order shows.
  std::uint64_t GetLastProjectChangeTick() const { return m_lastProjectChangeTick; }
  std::uint64_t GetLastBuildTick() const { return m_lastBuildTick; }

  void SetUsesWristLayer(bool uses) { m_usesWristLayer = uses; }
  void SetUsesMenuStateLayer(bool uses) { m_usesMenuStateLayer = uses; }
  bool UsesWristLayer() const { return m_usesWristLayer; }
  bool UsesMenuStateLayer() const { return m_usesMenuStateLayer; }

  void OnEvent(VF::BasicEvents::GUIAction& event) override { m_actions.Add(event); }
  void OnEvent(VF::BasicEvents::GUIPointerButton& event) override { m_presses.Add(event); }
  // Oldest first.
  const std::vector<VF::BasicEvents::GUIAction>& GetActions() const { return m_actions.Entries(); }
  const std::vector<VF::BasicEvents::GUIPointerButton>& GetPresses() const { return m_presses.Entries(); }

 private:
  std::unique_ptr<VF::GUI::Element> m_template;
  VF::GUI::Element* m_currentPanel = nullptr;
  int m_projectChanges = 0;
  std::uint64_t m_lastProjectChangeTick = 0;
  std::uint64_t m_lastBuildTick = 0;
  bool m_usesWristLayer = false;
  bool m_usesMenuStateLayer = false;
  BoundedRecord<VF::BasicEvents::GUIAction> m_actions;
  BoundedRecord<VF::BasicEvents::GUIPointerButton> m_presses;
};
