#pragma once
// The mesh selector's panel: one opacity slider per surface tag of the
// current project under a row for the opacity of all surfaces, and the
// choice whether a surface shows the lowest or the highest of its tags'
// opacities. While a slider is dragged everything but its row fades away
// (the other panels and the display's views too, except this hand's tool
// menu) so that the user watches the surfaces change; the final event of
// the drag brings it all back and alone writes the tag's opacity to the
// store. Both hands' panels follow one another through the mesh manager's
// pair of refresh flags. Frame thread only.
#include <array>
#include <memory>
#include <string>

#include "misc/vfexport.h"
#include "toolchain/components/panelwatch.h"
#include "toolchain/toolmenuhandler.h"
#include "vfframework/vfgui/basicevents.h"
#include "virtualdisplay/virtualdisplay.h"

class MeshManager;
class VoxelProject;

class VOXMIRA_API MeshSelectorToolMenuHandler : public ToolMenuHandler {
 public:
  static constexpr const char* k_panelFile = "MeshSelectorToolMenu.xml";
  static constexpr const char* k_itemFile = "MeshSelectorItemTemplate.xml";
  static constexpr const char* k_globalRow = "<b>All Surfaces</b>";
  static constexpr float k_rowSpacing = 165.0f;
  // Focus mode hides and brings back every view of the display.
  static constexpr int k_viewCount = VirtualDisplay::k_viewCount;

  explicit MeshSelectorToolMenuHandler(Tool* owner);
  ~MeshSelectorToolMenuHandler() override;

  void Configure(const pugi::xml_node&) override {}
  void Update(float seconds) override;
  bool RaisesMenuPriority() override { return true; }
  void OnMenuEvent(VF::BasicEvents::GUIAction& action) override;
  std::unique_ptr<VF::GUI::Element> BuildMenu() override;

  // The list anew from the current project's tags; empty without one.
  void RebuildTagList();
  // The shown rows' sliders and percentages from the manager's values.
  void RefreshTagValues();
  // Dragging: all but the row of `tag` fades away; false brings it back.
  void SetSliderFocus(const std::string& tag, bool dragging);
  void RequestOtherHandRefresh();

  VF::GUI::Element* GetPanel() const { return m_panel.Get(); }
  // Focus mode, shared by both hands' panels.
  static bool IsFocusActive() { return s_focusActive; }

 private:
  VoxelProject* CurrentProject() const;
  MeshManager* Manager() const;
  bool IsRightHand() const;
  void ApplyTagOpacities() const;

  PanelWatch m_panel;
  std::unique_ptr<VF::GUI::Element> m_itemTemplate;
  bool m_templateTried = false;
  bool m_clearedWithoutProject = false;

  static bool s_focusActive;
  static std::array<bool, k_viewCount> s_savedViewVisible;
  // The display view focus mode left shown: the tool menu of the hand
  // whose drag began it.
  static int s_keptView;
};
