/*
 * Looks up the tool's MeshCorrectorToolLogic on every call instead of keeping a pointer, and each
 * caller tests the result, so a tool without that component ignores the event.
 */
#include "toolchain/components/meshcorrectortool/meshcorrectortoolmenuhandler.h"

#include "misc/logging.h"
#include "toolchain/components/meshcorrectortool/meshcorrectortoollogic.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"

MeshCorrectorToolLogic* MeshCorrectorToolMenuHandler::Logic() const {
  return GetComponent<MeshCorrectorToolLogic>();
}

std::unique_ptr<VF::GUI::Element> MeshCorrectorToolMenuHandler::BuildMenu() {
  return GUILoader::GetInstance().LoadDOC(k_panelFile);
}

void MeshCorrectorToolMenuHandler::OnMenuEvent(VF::BasicEvents::GUIAction& action) {
  const std::string& name = action.action;
  // Returning here keeps this event out of the "Unexpected event" log line below, where a name
  // that is not handled above ends up.
  if (name == "mesh_bounded_slice") return;
  if (name == "wrist_selection_action") {
    if (MeshCorrectorToolLogic* logic = Logic()) logic->OnWristSelection();
    return;
  }
  Print(0, "Unexpected event %s", name.c_str());
}

void MeshCorrectorToolMenuHandler::OnProjectChanged() {
  if (MeshCorrectorToolLogic* logic = Logic()) logic->ResetForProject();
}

// Takes the same path as a project change, so a reset asked for while the logic is Busy is held
// back in the same way.
void MeshCorrectorToolMenuHandler::ResetToolSettings() {
  if (MeshCorrectorToolLogic* logic = Logic()) logic->ResetForProject();
}
