#pragma once
// The multivariate data tool's hand: the touchpad's radial menu shows or
// hides the scatter plot of the current project's current data source.
// The press only prepares the section (icon, label and what it does for the
// plot it finds); the radial menu, which sees the same press, runs it on
// the release. The tool is unavailable when no source of the project has a
// plot with a variable. Frame thread only.
#include <cstdint>

#include "misc/vfexport.h"
#include "toolchain/toolcomponent.h"
#include "vfframework/vftexture/vftexture.h"

class VOXMIRA_API MultivariateDataToolLogic : public ToolComponent {
 public:
  static constexpr const char* k_hideLabel = "Hide Scatter Plot";
  static constexpr const char* k_showLabel = "Show Scatter Plot";

  explicit MultivariateDataToolLogic(Tool* owner);
  ~MultivariateDataToolLogic() override;

  bool OnPress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  void Configure(const pugi::xml_node& node) override;
  bool IsUnavailable() override;

  VF::TexturePtr m_showIcon;
  VF::TexturePtr m_hideIcon;
};
