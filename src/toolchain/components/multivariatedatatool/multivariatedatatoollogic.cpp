/*
 * Points the Up section of the radial menu at the current plot on each touchpad press, and reports
 * the tool unavailable while no data source has a plot with columns. Configure loads both icons
 * and gives the section its first content; OnPress then replaces icon, label and callback
 * together, so the three agree. The press works on the core's current project, whereas the
 * availability check asks the main project.
 */
#include "toolchain/components/multivariatedatatool/multivariatedatatoollogic.h"

#include <map>
#include <memory>

#include "core/core.h"
#include "foundation/multivariatedata/visualization.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/radialsection.h"
#include "toolchain/tool.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/vrtrackeddevice.h"

MultivariateDataToolLogic::MultivariateDataToolLogic(Tool* owner) : ToolComponent(owner) {}

MultivariateDataToolLogic::~MultivariateDataToolLogic() {
  m_showIcon.reset();
  m_hideIcon.reset();
}

void MultivariateDataToolLogic::Configure(const pugi::xml_node&) {
  TextureManager& textures = TextureManager::GetInstance();
  m_showIcon = textures.GetTexture("show.pvr", true);
  m_hideIcon = textures.GetTexture("hide.pvr", true);
  RadialMenuComponent* radial = GetComponent<RadialMenuComponent>();
  if (radial == nullptr) return;
  radial->SetSectionIcon(RadialSection::Up, m_hideIcon);
  // Does nothing when run; it stands in until the first touchpad press finds out whether there is
  // a plot to toggle.
  radial->SetSectionCallback(RadialSection::Up, RadialEventKind::Select, [] {});
  radial->SetSectionLabel(RadialSection::Up, k_hideLabel);
}

bool MultivariateDataToolLogic::OnPress(ControllerPtr, ControllerPtr, std::uint32_t button) {
  VoxelProject* project = tool != nullptr && tool->core != nullptr ? tool->core->GetCurrentProject() : nullptr;
  if (project == nullptr || button != VF::VR::IController::Touchpad) return false;
  RadialMenuComponent* radial = GetComponent<RadialMenuComponent>();
  if (radial == nullptr) return false;
  const auto& plots = project->GetMultivariateDataMap();
  const auto found = plots.find(project->GetCurrentMultivariateDataSource());
  const std::shared_ptr<MVD::Visualization> plot = found != plots.end() ? found->second : nullptr;
  using RadialEventKind::Select;
  // Without a plot the section is emptied. Otherwise the callback of an earlier press would stay
  // and act on the plot it captured then.
  if (plot == nullptr) {
    radial->SetSectionIcon(RadialSection::Up, nullptr);
    radial->SetSectionCallback(RadialSection::Up, Select, nullptr);
    radial->SetSectionLabel(RadialSection::Up, "");
  } else if (plot->IsVisible()) {
    radial->SetSectionIcon(RadialSection::Up, m_hideIcon);
    radial->SetSectionLabel(RadialSection::Up, k_hideLabel);
    // The lambda holds the plot by shared pointer, so the plot outlives a removal from the project
    // between press and release. Visibility is read at the press, and the callback sets a fixed
    // value instead of toggling.
    radial->SetSectionCallback(RadialSection::Up, Select, [plot] { plot->SetVisible(false); });
  } else {
    radial->SetSectionIcon(RadialSection::Up, m_showIcon);
    radial->SetSectionLabel(RadialSection::Up, k_showLabel);
    radial->SetSectionCallback(RadialSection::Up, Select, [plot] { plot->SetVisible(true); });
  }
  // Not consumed: the radial menu takes the same press and runs the
  // section on the release.
  return false;
}

bool MultivariateDataToolLogic::IsUnavailable() {
  BaseProject* main = tool != nullptr && tool->core != nullptr ? tool->core->GetProject() : nullptr;
  VoxelProject* project = BaseProject::ToVoxelProject(main);
  if (project == nullptr) return true;
  const auto& plots = project->GetMultivariateDataMap();
  // One plot with at least one column is enough, whichever source is current. A source that has no
  // entry, a null plot or an empty table counts as nothing to show.
  for (const MVD::DataSource source : {MVD::None, MVD::Annotation, MVD::MaskStatistics, MVD::MaskAnnotation}) {
    const auto found = plots.find(source);
    if (found != plots.end() && found->second != nullptr && !found->second->GetTable().GetColumns().empty())
      return false;
  }
  return true;
}
