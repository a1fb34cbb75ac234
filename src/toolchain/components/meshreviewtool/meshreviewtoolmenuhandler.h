#pragma once
// The mesh review tool's panel: starting the review of the project's
// surfaces (the menus closed down to the project's own, the stored review
// loaded, review mode on, the review list opened), the marker colour of
// the hand (seven colours and the eraser), the laser and colouring the
// surfaces by label. Without a project every event is ignored.
#include <memory>
#include <string>
#include <vector>

#include <glm/vec4.hpp>

#include "misc/vfexport.h"
#include "toolchain/components/panelwatch.h"
#include "toolchain/toolmenuhandler.h"

class MeshReviewToolScene;

class VOXMIRA_API MeshReviewToolMenuHandler : public ToolMenuHandler {
 public:
  static constexpr const char* k_panelFile = "MeshReviewToolMenu.xml";
  static constexpr const char* k_colourGroup = "mesh_review_color_radio_button";
  static constexpr const char* k_labelColourBox = "color_all_supervoxels";
  static constexpr int k_options = 8;

  using ToolMenuHandler::ToolMenuHandler;

  // The seven marker colours of the panel (RGBA 0 to 1) and their names.
  std::vector<glm::vec4> GetColors();
  std::vector<std::string> GetColorNames() override;

  void OnMenuEvent(VF::BasicEvents::GUIAction& action) override;
  std::unique_ptr<VF::GUI::Element> BuildMenu() override;

  VF::GUI::Element* GetPanel() const { return m_panel.Get(); }

 private:
  MeshReviewToolScene* Scene() const;
  void BeginReview();

  PanelWatch m_panel;
};
