#pragma once
// The multivariate data tool's panel: the current data source with its
// step to the next and previous one, and one row per variable (column) of
// the source's scatter plot, whose five options put the variable on no
// axis or on one of the plot's four axis slots. Every change goes to the
// plot, is rebuilt into its points and is shared with the session; the
// plot's pair of refresh flags asks the other hand's panel to follow. The
// list follows the current source: a change of source marks it stale and
// the next refresh builds it anew, while a refresh for the same source
// only moves the rows' selections. Frame thread only.
#include <memory>
#include <string>

#include "misc/vfexport.h"
#include "toolchain/components/panelwatch.h"
#include "toolchain/toolmenuhandler.h"

class VoxelProject;
namespace MVD {
class Visualization;
}

class VOXMIRA_API MultivariateDataToolMenuHandler : public ToolMenuHandler {
 public:
  static constexpr const char* k_panelFile = "MultivariateDataToolMenu.xml";
  static constexpr const char* k_itemFile = "MultivariateDataItemTemplate.xml";
  static constexpr float k_rowSpacing = 175.0f;

  explicit MultivariateDataToolMenuHandler(Tool* owner);
  ~MultivariateDataToolMenuHandler() override;

  void Update(float seconds) override;
  void OnMenuEvent(VF::BasicEvents::GUIAction& action) override;
  std::unique_ptr<VF::GUI::Element> BuildMenu() override;

  // The rows of the current source's variables, built anew.
  void RebuildVariableList();
  // Each row's option from the plot's axis slots.
  void RefreshVariableRows();

  VF::GUI::Element* GetPanel() const { return m_panel.Get(); }
  // The labels of the source label: when the source is changed, and when
  // the panel is built; empty for a source outside 0 to 3.
  static std::string ChangeLabel(int source);
  static std::string BuildLabel(int source);

 private:
  VoxelProject* MainProject() const;
  std::shared_ptr<MVD::Visualization> CurrentPlot() const;
  bool IsRightHand() const;
  // The row of the variable named `name`, among the list's rows only (a
  // column may bear the name of any other element of the panel).
  VF::GUI::Element* FindRow(const std::string& name) const;
  void AssignVariable(const std::string& name, const std::string& argument);
  void StepSource(bool next);
  void RefreshPlot(const std::shared_ptr<MVD::Visualization>& plot);
  void SetSourceLabel(const std::string& text);
  void ClearList();

  PanelWatch m_panel;
  int m_listSource = 0;
  bool m_listStale = false;
};
