/*
 * Builds the review panel and turns its GUI events into changes on the tool's other components,
 * the saved settings and the menu stack. BuildMenu fills the panel from the scene's colour index
 * and the configuration, and OnMenuEvent writes later choices back to those same places, so a
 * rebuilt panel shows the colour and label setting last chosen. The handler keeps no copy of these
 * values; its own state is the watch on the panel.
 */
#include "toolchain/components/meshreviewtool/meshreviewtoolmenuhandler.h"

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/meshreviewpointmanager/meshreviewpointmanager.h"
#include "foundation/meshset/meshset.h"
#include "menustates/menuelements.h"
#include "menustates/menustatemachine.h"
#include "menustates/meshreviewmenustate.h"
#include "misc/decimaltext.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/meshreviewtool/meshreviewtoollogic.h"
#include "toolchain/components/meshreviewtool/meshreviewtoolscene.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguiradiobutton.h"

namespace {

using VF::GUI::Element;

constexpr const char* k_labelColourVariable = "colorMeshesByLabel";
const glm::vec4 k_eraserSwatch(130.0f / 255.0f, 130.0f / 255.0f, 130.0f / 255.0f, 1.0f);

}  // namespace

std::vector<glm::vec4> MeshReviewToolMenuHandler::GetColors() { return GetColorValues(); }

std::vector<std::string> MeshReviewToolMenuHandler::GetColorNames() { return ToolMenuHandler::GetColorNames(); }

MeshReviewToolScene* MeshReviewToolMenuHandler::Scene() const {
  // Null when the tool's scene component is missing or of another type, so callers test the result
  // before use.
  return dynamic_cast<MeshReviewToolScene*>(GetComponent<DefaultToolScene>());
}

std::unique_ptr<Element> MeshReviewToolMenuHandler::BuildMenu() {
  std::unique_ptr<Element> root = GUILoader::GetInstance().LoadDOC(k_panelFile);
  // Watched before the null test, so after a failed load the watch is handed null as well.
  m_panel.Watch(root.get());
  if (!root) return root;
  std::vector<std::string> names = GetColorNames();
  std::vector<glm::vec4> colours = GetColors();
  // Both lists are cut or padded to seven entries so that the eraser lands on index 7. With five
  // names, two empty ones are added before "Eraser"; missing colours become white.
  names.resize(k_options - 1);
  colours.resize(k_options - 1, glm::vec4(1.0f));
  names.emplace_back("Eraser");
  colours.push_back(k_eraserSwatch);
  const MeshReviewToolScene* scene = Scene();
  const int selected = scene != nullptr ? scene->GetColorIndex() : 0;
  if (auto* radio = dynamic_cast<VF::GUI::RadioButton*>(VF::GUI::FindChild(root.get(), k_colourGroup))) {
    // A group that already holds eight options only has its selection set; otherwise the options
    // are built anew with the selection included.
    if (radio->GetOptionCount() == k_options)
      radio->Select(selected);
    else
      radio->SetOptionsWithColours({4, 2}, selected, names, colours);
  }
  MenuElements::SetChecked(VF::GUI::FindChild(root.get(), k_labelColourBox),
                           ConfigManager::GetBoolVariable(k_labelColourVariable));
  return root;
}

void MeshReviewToolMenuHandler::BeginReview() {
  Core* core = tool->core;
  MenuStateMachine* menus = core->GetMenuStateMachine();
  VoxelProject* project = core->GetCurrentProject();
  if (menus == nullptr) return;
  // Down to the project's own menu; a stack without one is emptied and the
  // review not begun, since its menu would have no project menu to return to.
  while (menus->GetFrontState() != nullptr && !menus->IsProjectBaseState()) menus->PopState();
  if (menus->GetFrontState() == nullptr) return;
  MeshSet* meshes = project->GetMeshSetPtr().get();
  MeshReviewPointManager* markers = project->GetMeshReviewPointManager();
  // Tested after the menus have been closed, so a review refused here still leaves the user at the
  // project's own menu.
  if (meshes == nullptr || markers == nullptr || !meshes->GetPendingMeshNames().empty()) return;
  // The stored markers are loaded before review mode goes on, and the menu is pushed last, when
  // the set is already under review.
  markers->LoadFromStore(project);
  meshes->SetReviewMode(true);
  menus->PushState<MeshReviewMenuState>();
}

void MeshReviewToolMenuHandler::OnMenuEvent(VF::BasicEvents::GUIAction& action) {
  // BeginReview uses the core and the current project without testing them and relies on this
  // guard.
  if (tool == nullptr || tool->core == nullptr || tool->core->GetCurrentProject() == nullptr) return;
  const std::string& name = action.action;
  if (name == "begin_mesh_review") {
    BeginReview();
  } else if (name == "select_review_color") {
    int index = 0;
    // The options send 0 to 7; anything else names no colour.
    if (!ParseWholeDecimal(action.argument, index) || index < 0 || index >= k_options) return;
    if (MeshReviewToolScene* scene = Scene()) scene->SetColorIndex(index);
  } else if (name == "laser_mode") {
    if (auto* logic = GetComponent<MeshReviewToolLogic>()) logic->SetLaserMode(action.checked);
  } else if (name == "color_all_supervoxels") {
    const bool checked = action.checked;
    VF::GUI::SetConfigVariableAndSave(k_labelColourVariable, &checked);
  }
}
