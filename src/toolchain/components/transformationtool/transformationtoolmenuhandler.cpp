/*
 * Runs the wrist panel of the transformation tool: it loads the panel, fills in the registration
 * modes and turns the panel's events into calls on the hand's TransformationTool. One hand's
 * handler doesn't touch the other hand's panel or tool; it leaves a flag in the request arrays or
 * in the tools' shared state, under the other hand's index, and that hand's Update acts on it and
 * lowers it. Deleting points and resetting transforms first go through a prompt, whose answer
 * arrives later and so looks everything up again.
 */
#include "toolchain/components/transformationtool/transformationtoolmenuhandler.h"

#include <utility>

#include "core/core.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacebake.h"
#include "foundation/meshset/surfacemesh.h"
#include "hud/hud.h"
#include "menustates/menuelements.h"
#include "menustates/menustatemachine.h"
#include "misc/decimaltext.h"
#include "misc/logging.h"
#include "projectfileio/project.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/defaulttooldevices.h"
#include "toolchain/components/transformationtool/transformationtool.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguiradiobutton.h"

using VF::GUI::Element;

namespace {
// Null for a null element as well as for one of another kind, so a FindChild result can be passed
// straight in.
VF::GUI::RadioButton* AsRadio(Element* element) { return dynamic_cast<VF::GUI::RadioButton*>(element); }
}  // namespace

// The prompts' callbacks hold m_self weakly and reach the handler through it, so a prompt may
// outlive the handler. Both hands' requests are dropped here, whichever hand is being built.
TransformationToolMenuHandler::TransformationToolMenuHandler(Tool* owner)
    : ToolMenuHandler(owner), m_self(std::make_shared<TransformationToolMenuHandler*>(this)) {
  s_clearModeRequest = {false, false};
  s_resetRadioRequest = {false, false};
}

// A callback that has already locked m_self would keep the pointer's holder alive, so the pointer
// is nulled too; callbacks test for both cases.
TransformationToolMenuHandler::~TransformationToolMenuHandler() { *m_self = nullptr; }

TransformationTool* TransformationToolMenuHandler::Logic() const { return GetComponent<TransformationTool>(); }

// 0 is the right hand and 1 the left, also when there is no tool. The other hand is always 1 minus
// this, and the same index serves the request arrays and menuRefresh.
int TransformationToolMenuHandler::HandIndex() const { return tool != nullptr && tool->rightHand ? 0 : 1; }

// An option's position is its mode number (0, 1, 2), which BuildMenu relies on when it preselects
// one. A new option must therefore keep the order of the tool's modes.
std::vector<std::string> TransformationToolMenuHandler::ModeOptions(bool mainProject, bool attachedProject) {
  if (!mainProject) return {"None"};
  if (!attachedProject) return {"None", "Surfaces"};
  return {"None", "Surfaces", "Projects"};
}

std::unique_ptr<Element> TransformationToolMenuHandler::BuildMenu() {
  std::unique_ptr<Element> root = GUILoader::GetInstance().LoadDOC(k_panelFile);
  // The caller gets ownership of the panel, so later methods go through m_panel and must expect
  // null.
  m_panel.Watch(root.get());
  if (!root) return root;
  Core* core = tool != nullptr ? tool->core : nullptr;
  const bool main = core != nullptr && core->GetProject() != nullptr;
  const bool attached = main && core->GetAttachedProject() != nullptr;
  const std::vector<std::string> options = ModeOptions(main, attached);
  if (VF::GUI::RadioButton* radio = AsRadio(VF::GUI::FindChild(root.get(), k_modeList))) {
    const TransformationTool* logic = Logic();
    const int mode = logic != nullptr ? logic->GetPointSetMode() : 0;
    // A mode the list doesn't offer shows as "None": with mode 2 and no attached project there are
    // two options, 2 < 2 fails and 0 is selected.
    const int selected = mode >= 0 && mode < static_cast<int>(options.size()) ? mode : 0;
    radio->SetOptions({2, 2}, selected, options, glm::vec4(-1.0f));
  } else {
    Print(2, "%s: no radio list \"%s\"; the registration modes are not shown", k_panelFile, k_modeList);
  }
  for (const char* box : {k_projectBox, k_surfacesBox}) {
    if (VF::GUI::FindChild(root.get(), box) == nullptr)
      Print(2, "%s: no check box \"%s\"; it is not shown", k_panelFile, box);
  }
  // Finds the panel through m_panel, so it has to come after Watch.
  RefreshBoxes();
  return root;
}

void TransformationToolMenuHandler::RefreshBoxes() {
  Element* panel = m_panel.Get();
  if (panel == nullptr) return;
  const TransformationTool::Shared& s = TransformationTool::SharedState();
  if (Element* box = VF::GUI::FindChild(panel, k_projectBox)) MenuElements::SetChecked(box, s.projectLock);
  if (Element* box = VF::GUI::FindChild(panel, k_surfacesBox)) MenuElements::SetChecked(box, s.surfacesOnly);
}

void TransformationToolMenuHandler::SelectNone() {
  if (Element* panel = m_panel.Get()) {
    if (VF::GUI::RadioButton* radio = AsRadio(VF::GUI::FindChild(panel, k_modeList))) radio->Select(0);
  }
  // Requests still waiting for either hand are dropped as well, not just this hand's.
  s_clearModeRequest = {false, false};
  s_resetRadioRequest = {false, false};
}

void TransformationToolMenuHandler::ResetToolSettings() {
  s_clearModeRequest = {false, false};
  s_resetRadioRequest = {false, false};
  if (TransformationTool* logic = Logic()) logic->ResetPointSetMode();
}

void TransformationToolMenuHandler::Update(float) {
  Core* core = tool != nullptr ? tool->core : nullptr;
  // Without a main project the requests aren't consumed; they stay raised until one is open.
  if (core == nullptr || core->GetProject() == nullptr) return;
  const int hand = HandIndex();
  // Raised by the other hand's EnablePointSet. It switches off this hand's mode in the tool; the
  // radio list has its own request below, since the panel may not exist.
  if (s_clearModeRequest[hand]) {
    if (TransformationTool* logic = Logic()) logic->SetPointSetMode(0);
    s_clearModeRequest[hand] = false;
  }
  if (s_resetRadioRequest[hand]) {
    if (Element* panel = m_panel.Get()) {
      if (VF::GUI::RadioButton* radio = AsRadio(VF::GUI::FindChild(panel, k_modeList))) radio->Select(0);
    }
    s_resetRadioRequest[hand] = false;
  }
  TransformationTool::Shared& s = TransformationTool::SharedState();
  if (s.menuRefresh[static_cast<std::size_t>(hand)]) {
    RefreshBoxes();
    s.menuRefresh[static_cast<std::size_t>(hand)] = false;
  }
}

void TransformationToolMenuHandler::EnablePointSet(const std::string& argument) {
  TransformationTool* logic = Logic();
  if (logic == nullptr) return;
  int mode = 0;
  if (!ParseWholeDecimal(argument, mode) || mode < 0 || mode > TransformationTool::k_pointSetProjects) {
    Print(1, "Transformation tool: \"enable_point_set\" with \"%s\", which is no registration mode (0, 1 or 2); ignored",
          argument.c_str());
    return;
  }
  // Picking any valid mode, 0 included, also discards the points placed so far. Text that fails
  // the check above changes nothing.
  logic->SetPointSetMode(mode);
  logic->ClearPointSet();
  if (mode == 0) return;
  // Only one hand places points at a time.
  const int other = 1 - HandIndex();
  // Raised before the device lookups, so the other hand leaves its mode even when its controller
  // or active tool can't be found. If the right hand (0) picks mode 1, index 1 is raised and the
  // left hand's next Update sets its mode to 0.
  s_clearModeRequest[static_cast<std::size_t>(other)] = true;
  const DefaultToolDevices* devices = GetComponent<DefaultToolDevices>();
  const std::shared_ptr<Toolchain> chain = tool->toolchain.lock();
  if (devices == nullptr || !chain) return;
  const ControllerPtr otherController = other == 0 ? devices->GetRightController() : devices->GetLeftController();
  const std::shared_ptr<Tool> active = otherController ? chain->GetActiveTool(otherController) : nullptr;
  // The other radio list is reset only if that hand is holding this tool at the moment.
  if (active && active->GetName() == "transformTool") s_resetRadioRequest[static_cast<std::size_t>(other)] = true;
}

void TransformationToolMenuHandler::AskToClear() {
  MenuStateMachine* menus = tool != nullptr && tool->core != nullptr ? tool->core->GetMenuStateMachine() : nullptr;
  if (menus == nullptr) return;
  const std::weak_ptr<TransformationToolMenuHandler*> self = m_self;
  menus->ShowPrompt(
      "Registration points will be lost.", "Delete point set?", "Cancel", "Delete", "", [] {},
      [self] {
        const std::shared_ptr<TransformationToolMenuHandler*> handler = self.lock();
        if (!handler || *handler == nullptr) return;
        if (TransformationTool* logic = (*handler)->Logic()) logic->ClearPointSet();
      },
      {});
}

void TransformationToolMenuHandler::AskToReset() {
  MenuStateMachine* menus = tool != nullptr && tool->core != nullptr ? tool->core->GetMenuStateMachine() : nullptr;
  TransformationTool* logic = Logic();
  if (menus == nullptr || logic == nullptr) return;
  // The mode is fixed when the prompt opens, so the answer resets what the user was asked about
  // even if the mode changes meanwhile. The tool and the project are looked up afresh in the
  // callback, as either may have gone by then.
  const int mode = logic->GetPointSetMode();
  const std::weak_ptr<TransformationToolMenuHandler*> self = m_self;
  menus->ShowPrompt(
      "Mesh transformations will be reset to their defaults.", "Reset mesh transformation?", "Cancel", "Reset", "",
      [] {},
      [self, mode] {
        const std::shared_ptr<TransformationToolMenuHandler*> handler = self.lock();
        if (!handler || *handler == nullptr) return;
        TransformationToolMenuHandler& h = **handler;
        TransformationTool* logic = h.Logic();
        Core* core = h.tool != nullptr ? h.tool->core : nullptr;
        if (logic == nullptr || core == nullptr || core->GetProject() == nullptr) return;
        // Mode 1 resets the surfaces through the tool's own action, mode 2 both projects'
        // placement in the room. Mode 0 resets nothing and only falls through to the deselection
        // below.
        if (mode == TransformationTool::k_pointSetSurfaces) {
          if (logic->GetResetSurfacesAction()) logic->GetResetSurfacesAction()();
        } else if (mode == TransformationTool::k_pointSetProjects) {
          BaseProject* main = core->GetProject();
          main->ResetPositionInRoom();
          main->SetIsTransformationDirty(true);
          if (VoxelProject* attached = core->GetAttachedProject()) {
            attached->ResetPositionInRoom();
            attached->SetIsTransformationDirty(true);
          }
        }
        logic->SetPointSetMode(0);
        h.SelectNone();
      },
      {});
}

void TransformationToolMenuHandler::SaveSurfaceAlignment() {
  Core* core = tool != nullptr ? tool->core : nullptr;
  VoxelProject* project = core != nullptr ? core->GetCurrentProject() : nullptr;
  MeshSet* meshes = project != nullptr ? project->GetMeshSetPtr().get() : nullptr;
  if (meshes == nullptr) return;
  MeshManager* manager = project->GetMeshManager();
  ProjectIO::Project file = project->GetProjectFile();
  ProjectIO::DBAccessor database = file.GetDBAccessor();
  const SurfaceAlignmentBake::Result result = SurfaceAlignmentBake::Run(
      *meshes, database, file.GetPathToMeshes(), [manager](const SurfaceMesh& surface) {
        // Colours are handed over on a 0 to 255 scale, so a channel of 0.5 becomes 127.5. Without
        // a mesh manager the surface's own colour is used.
        return manager != nullptr ? 255.0f * manager->GetMeshColor(surface) : 255.0f * surface.m_colour;
      });
  // Success is silent; a failure goes to the log and, for five seconds, to the HUD if there is
  // one.
  if (result.ok) return;
  Print(2, "%s", result.problem.c_str());
  if (HUD* hud = core->GetHUD()) hud->DisplayText(result.problem, TransformationTool::k_refusalMilliseconds, 1);
}

void TransformationToolMenuHandler::OnMenuEvent(VF::BasicEvents::GUIAction& action) {
  const std::string& name = action.action;
  TransformationTool* logic = Logic();
  if (name == "enable_point_set") {
    EnablePointSet(action.argument);
  } else if (name == "clear_point_set") {
    AskToClear();
  } else if (name == "confirm_point_set") {
    // The list returns to "None" only when a transform was applied. After a refusal the selection
    // stays, so the user can add points and confirm again.
    if (logic != nullptr && logic->ConfirmPointSet()) SelectNone();
  } else if (name == "reset_transformation") {
    AskToReset();
  } else if (name == "wrist_selection_action") {
    if (logic != nullptr) logic->OnWristSelectionAction(action.argument);
  } else if (name == "projectLock") {
    TransformationTool::Shared& s = TransformationTool::SharedState();
    s.projectLock = action.checked;
    // Only the other hand's panel is asked to re-read the lock, as the event already carries this
    // box's new state.
    s.menuRefresh[static_cast<std::size_t>(1 - HandIndex())] = true;
  } else if (name == "save_surface_alignment") {
    SaveSurfaceAlignment();
  } else if (name == "transform_surfaces_only") {
    if (logic != nullptr && logic->GetSurfacesOnlyAction()) logic->GetSurfacesOnlyAction()();
    // Both panels re-read the flag, this one included, so the boxes show what the shared state
    // holds after the action rather than what was clicked.
    TransformationTool::SharedState().menuRefresh = {true, true};
  }
}
