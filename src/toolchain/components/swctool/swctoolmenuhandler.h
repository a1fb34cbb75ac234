#pragma once
// The skeleton tracing tool's panel, two tabs: Manual (the node type of new
// nodes in its colour, editing types, the Sholl analysis, the cut plane at
// the hand, the radius lock, and the assisted-tracing channel and patch
// size) and Assisted (linking along the helper graph of counting points,
// showing those points, the helper graph's radius, calculating and clearing
// it). "R" or "L" settings are the tool's hand's. Frame thread only.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "misc/vfexport.h"
#include "toolchain/components/panelwatch.h"
#include "toolchain/toolmenuhandler.h"

class BaseProject;
class CountingPointManager;
class SWCManager;
class SWCToolLogic;
class SWCToolMenuHandlerProbe;
class VoxelProject;

class VOXMIRA_API SWCToolMenuHandler : public ToolMenuHandler {
 public:
  static constexpr const char* k_panelFile = "SWCToolMenu.xml";
  static constexpr std::int32_t k_manualTab = 0;
  static constexpr std::int32_t k_assistedTab = 1;
  static constexpr const char* k_tabButtons[2] = {"manualTab", "assistedTab"};
  static constexpr const char* k_tabContents[2] = {"manualTabContent", "assistedTabContent"};
  static constexpr const char* k_channelOptions[5] = {"None", "Ch. 1", "Ch. 2", "Ch. 3", "Ch. 4"};
  // Points per node type in the type list.
  static constexpr float k_typeRow = 70.0f;
  // The widest a type's name may be in its row, points.
  static constexpr int k_typeNameWidth = 520;

  struct NodeType {
    std::int32_t number = 0;
    std::string name;
  };

  using ToolMenuHandler::ToolMenuHandler;

  bool IsHidden() override { return true; }
  bool IsUnavailable() override { return false; }
  bool RaisesMenuPriority() override { return true; }
  void Configure(const pugi::xml_node&) override {}
  // The tab buttons' colours, and the counting-point box when the points'
  // visibility changed elsewhere.
  void Update(float seconds) override;
  void OnMenuEvent(VF::BasicEvents::GUIAction& action) override;
  std::unique_ptr<VF::GUI::Element> BuildMenu() override;
  // Both hands' assisted-tracing channels back to 0, each saved at once.
  void ResetToolSettings() override;

  // The assisted controls, inactive while the helper graph is calculated.
  void SetAssistedControlsEnabled(bool enabled);
  // The mode check boxes from the logic's mode.
  void RefreshModeCheckboxes();

  // The node types of a "swcTypes" text ("number:name" entries between
  // ";"), in order; an entry whose number part is no whole decimal number
  // is left out, with one warning naming it.
  static std::vector<NodeType> ReadNodeTypes(const std::string& types);

  // The panel this handler built, while the menus still hold it.
  VF::GUI::Element* GetPanel() const { return m_panel.Get(); }
  std::int32_t GetTab() const { return m_tab; }

 private:
  friend class SWCToolMenuHandlerProbe;

  // A named element of the panel; a name the panel lacks is told once per
  // build as an error, and that control is left out.
  VF::GUI::Element* Find(const std::string& name);
  VoxelProject* CurrentProject() const;
  BaseProject* MainProject() const;
  SWCToolLogic* Logic() const;
  bool IsRightHand() const;
  std::string Hand(const char* stem) const;
  void ResetTabs();
  void ShowCurrentTab();
  void SwitchTab(std::int32_t tab);
  void FillNodeTypes();
  bool OnManualEvent(const VF::BasicEvents::GUIAction& action);
  bool OnAssistedEvent(const VF::BasicEvents::GUIAction& action);
  void SetKnnRadius(float radius);
  void AskToClearNodes();
  // A type name cut at whole characters to the row's width.
  static std::string FitTypeName(const std::string& name, int style);

  PanelWatch m_panel;
  std::set<std::string> m_missing;
  std::int32_t m_tab = k_manualTab;
  bool m_assistedEnabled = true;
  // What a prompt's later answer reaches this handler through.
  std::shared_ptr<SWCToolMenuHandler*> m_self = std::make_shared<SWCToolMenuHandler*>(this);
};
