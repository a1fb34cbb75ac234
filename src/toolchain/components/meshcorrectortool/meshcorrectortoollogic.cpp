/*
 * Drives a VR tool that splits, merges, deletes and brushes surface meshes, as a state machine
 * held in m_mode. Controller releases pick meshes into m_selection and start work, while Update
 * draws the pointer, plane or brush for the current mode. Splitting and merging run as mesh
 * manager tasks with the mode set to Busy; their completion step shows the result as unsaved
 * meshes and asks the user. Accepting runs a second task that changes the stored data, then
 * FinishAccept returns the tool to an idle mode; cancelling drops the unsaved meshes. Project
 * changes that arrive during Busy wait until Update sees the mode leave it.
 */
#include "toolchain/components/meshcorrectortool/meshcorrectortoollogic.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>
#include <glm/vec4.hpp>

#include "core/core.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "foundation/voxels/octree/itransformation.h"
#include "geometryrenderer/geometryrenderer.h"
#include "hud/hud.h"
#include "menustates/menustatemachine.h"
#include "misc/logging.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/linepointercomponent.h"
#include "toolchain/components/meshcorrectortool/meshcorrectortoolscene.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/components/toolsupport.h"
#include "toolchain/radialsection.h"
#include "toolchain/tool.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/vrtrackeddevice.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

using Mode = MeshCorrectorMode;
using MeshCorrector::MergeMeshes;
using MeshCorrector::MeshPartName;
using MeshCorrector::SplitMeshByPlane;

constexpr std::uint32_t k_grip = 2;
constexpr std::uint32_t k_trigger = 4;

// What a mode selector does from each mode (the selector's column of the
// mode table): keep the mode and relabel, enter the selector's mode (before
// or after clearing the selection), drop a pending change first when the
// manager is idle, or nothing at all.
enum class Step { Keep, Enter, ClearEnter, EnterClear, DiscardEnter, Return };

// Must equal the number of rows listed below. RunSelector indexes a column with the numeric value
// of the mode, so the enum order and the row order have to stay the same; a mode added in the
// middle shifts the entries after it.
constexpr int k_modes = 11;
using Column = std::array<Step, k_modes>;
constexpr Step K = Step::Keep, E = Step::Enter, CE = Step::ClearEnter, EC = Step::EnterClear,
               D = Step::DiscardEnter, R = Step::Return;
// Rows: SplitIdle, SplitSelected, SplitPending, Busy, MergeIdle,
// MergeFirstSelected, MergePending, DeleteIdle, DeletePending, BrushIdle,
// BrushSelected.
constexpr Column k_toSplit{K, K, K, R, E, CE, D, E, CE, E, CE};
// Read by row: entry 2 is SplitPending and holds D, so choosing merge there drops the two unsaved
// parts, while entry 3 is Busy and holds R, so a running task is left alone.
constexpr Column k_toMerge{E, EC, D, R, K, K, K, E, CE, E, CE};
// The Busy entry is K: the mode stays Busy, but RunSelector returns true and the menu is
// relabelled. No column moves the tool out of Busy.
constexpr Column k_toDelete{E, CE, D, K, E, CE, D, K, K, E, CE};
constexpr Column k_toBrush{E, CE, D, K, E, CE, D, E, CE, K, K};

// Decides whether clearing a selection also calls ApplyEditBrush on its meshes, so the mode at the
// moment of clearing matters.
bool IsBrushMode(Mode mode) { return mode == Mode::BrushIdle || mode == Mode::BrushSelected; }

// An unsaved mesh has no stored keys to delete, and its CPU data is used as it is instead of being
// read back from the GPU first.
bool IsNew(const SurfaceMesh& mesh) { return mesh.m_unsaved; }

}  // namespace

MeshCorrectorToolLogic::MeshCorrectorToolLogic(Tool* owner) : ToolComponent(owner) {
  if (tool != nullptr) tool->labelState = 0;
  SelectSplitMode();
}

MeshCorrectorToolLogic::~MeshCorrectorToolLogic() = default;

// Looked up afresh on each call and null when the tool, the core or the project is missing. Meshes
// and Manager build on it, so their callers test for null as well.
VoxelProject* MeshCorrectorToolLogic::CurrentProject() const {
  return tool != nullptr && tool->core != nullptr ? tool->core->GetCurrentProject() : nullptr;
}

MeshSet* MeshCorrectorToolLogic::Meshes() const {
  VoxelProject* project = CurrentProject();
  return project != nullptr ? project->GetMeshSetPtr().get() : nullptr;
}

MeshManager* MeshCorrectorToolLogic::Manager() const {
  VoxelProject* project = CurrentProject();
  return project != nullptr ? project->GetMeshManager() : nullptr;
}

// False without a project. The accept and cancel steps use it to hold back while a task or a newly
// pushed mesh is still counted as pending.
bool MeshCorrectorToolLogic::ManagerBusy() const {
  const MeshManager* manager = Manager();
  return manager != nullptr && manager->HasPendingTasks();
}

void MeshCorrectorToolLogic::Tell(const std::string& text) const {
  Print(2, "Mesh corrector: %s", text.c_str());
  if (tool != nullptr && tool->core != nullptr && tool->core->GetHUD() != nullptr) {
    tool->core->GetHUD()->ShowMessage(text, k_hudMilliseconds);
  }
}

// Loads the icons that Relabel later reuses and fills three sections with the split-mode choices.
// Up is left alone here; Relabel fills it.
void MeshCorrectorToolLogic::Configure(const pugi::xml_node&) {
  TextureManager& textures = TextureManager::GetInstance();
  m_splitIcon = textures.GetTexture("splitMesh.pvr", true);
  m_mergeIcon = textures.GetTexture("mergeMesh.pvr", true);
  m_deleteIcon = textures.GetTexture("erase.pvr", true);
  m_brushIcon = textures.GetTexture("eraseVertices.pvr", true);
  m_resetIcon = textures.GetTexture("Transformation_ResetMesh.pvr", true);
  m_saveIcon = textures.GetTexture("checkMark.pvr", true);
  RadialMenuComponent* radial = GetComponent<RadialMenuComponent>();
  if (radial == nullptr) return;
  using RadialEventKind::Select;
  radial->SetSectionLabel(RadialSection::Left, "Delete Mode");
  radial->SetSectionIcon(RadialSection::Left, m_deleteIcon);
  radial->SetSectionCallback(RadialSection::Left, Select, [this] { SelectDeleteMode(); });
  radial->SetSectionLabel(RadialSection::Right, "Merge Mode");
  radial->SetSectionIcon(RadialSection::Right, m_mergeIcon);
  radial->SetSectionCallback(RadialSection::Right, Select, [this] { SelectMergeMode(); });
  radial->SetSectionLabel(RadialSection::Down, "Erase Mode");
  radial->SetSectionIcon(RadialSection::Down, m_brushIcon);
  radial->SetSectionCallback(RadialSection::Down, Select, [this] { SelectBrushMode(); });
}

// Sets labels, icons and callbacks together, so a section cannot show one action and run another.
// The argument is the mode that was chosen, which need not equal m_mode: a selector that keeps
// SplitPending still passes SplitIdle.
void MeshCorrectorToolLogic::Relabel(Mode entered) {
  RadialMenuComponent* radial = GetComponent<RadialMenuComponent>();
  if (radial == nullptr) return;
  using RadialEventKind::Select;
  // Takes a member function pointer so that each menu row stays one call; the stored callback
  // captures this and calls it when the section is selected.
  const auto set = [&](int section, const char* label, const VF::TexturePtr& icon, void (MeshCorrectorToolLogic::*call)()) {
    radial->SetSectionLabel(section, label);
    radial->SetSectionIcon(section, icon);
    radial->SetSectionCallback(section, Select, [this, call] { (this->*call)(); });
  };
  using L = MeshCorrectorToolLogic;
  switch (entered) {
    case Mode::SplitIdle:
      set(RadialSection::Up, "Reset", m_resetIcon, &L::Cancel);
      set(RadialSection::Down, "Brush Mode", m_brushIcon, &L::SelectBrushMode);
      set(RadialSection::Left, "Delete Mode", m_deleteIcon, &L::SelectDeleteMode);
      set(RadialSection::Right, "Merge Mode", m_mergeIcon, &L::SelectMergeMode);
      break;
    case Mode::MergeIdle:
      set(RadialSection::Up, "Reset", m_resetIcon, &L::Cancel);
      set(RadialSection::Down, "Brush Mode", m_brushIcon, &L::SelectBrushMode);
      set(RadialSection::Left, "Split Mode", m_splitIcon, &L::SelectSplitMode);
      set(RadialSection::Right, "Delete Mode", m_deleteIcon, &L::SelectDeleteMode);
      break;
    // Up is not set here and keeps what an earlier labelling gave it; Cancel does nothing in
    // DeleteIdle.
    case Mode::DeleteIdle:
      set(RadialSection::Down, "Brush Mode", m_brushIcon, &L::SelectBrushMode);
      set(RadialSection::Left, "Merge Mode", m_mergeIcon, &L::SelectMergeMode);
      set(RadialSection::Right, "Split Mode", m_splitIcon, &L::SelectSplitMode);
      break;
    // Reached from the selectors with BrushIdle. Down becomes the save action because a brush
    // stroke raises no prompt of its own, unlike a split, merge or delete.
    default:
      set(RadialSection::Up, "Reset", m_resetIcon, &L::Cancel);
      set(RadialSection::Down, "Save Changes", m_saveIcon, &L::AcceptChanges);
      set(RadialSection::Left, "Merge Mode", m_mergeIcon, &L::SelectMergeMode);
      set(RadialSection::Right, "Split Mode", m_splitIcon, &L::SelectSplitMode);
      break;
  }
}

namespace {

// Runs one selector's column; false when it changed nothing at all.
template <class Clear, class Discard, class Busy>
bool RunSelector(std::atomic<Mode>& mode, const Column& column, Mode target, Clear clear, Discard discard, Busy busy) {
  const int at = static_cast<int>(mode.load());
  // A mode value outside 0 to 10 is treated as Return, so the array is not read out of bounds.
  const Step step = at >= 0 && at < k_modes ? column[static_cast<std::size_t>(at)] : Step::Return;
  switch (step) {
    case Step::Return:
      return false;
    // True without a mode change still makes the caller relabel the menu, which Cancel and
    // FinishAccept rely on after they have set the idle mode themselves.
    case Step::Keep:
      return true;
    case Step::Enter:
      mode.store(target);
      return true;
    case Step::ClearEnter:
      // Clearing comes first so that ClearSelection still sees the old mode. Leaving BrushSelected
      // for SplitIdle therefore still runs ApplyEditBrush; after the store it would be skipped.
      clear();
      mode.store(target);
      return true;
    case Step::EnterClear:
      mode.store(target);
      clear();
      return true;
    case Step::DiscardEnter:
      // Meshes still being handled by the manager must not be discarded. False leaves the mode,
      // the selection and the menu as they were, and the user can choose again later.
      if (busy()) return false;
      mode.store(target);
      discard();
      clear();
      return true;
  }
  return false;
}

}  // namespace

// Generates the four public mode selectors, which differ in their column and target mode. Each
// does nothing without a project and relabels the menu when RunSelector reports true.
#define VOXMIRA_MESH_SELECTOR(NAME, COLUMN, TARGET)                                                         \
  void MeshCorrectorToolLogic::NAME() {                                                                     \
    if (CurrentProject() == nullptr) return;                                                                \
    if (RunSelector(                                                                                        \
            m_mode, COLUMN, TARGET, [this] { ClearSelection(); }, [this] { Discard(); },                   \
            [this] { return ManagerBusy(); }))                                                              \
      Relabel(TARGET);                                                                                      \
  }
VOXMIRA_MESH_SELECTOR(SelectSplitMode, k_toSplit, Mode::SplitIdle)
VOXMIRA_MESH_SELECTOR(SelectMergeMode, k_toMerge, Mode::MergeIdle)
VOXMIRA_MESH_SELECTOR(SelectDeleteMode, k_toDelete, Mode::DeleteIdle)
VOXMIRA_MESH_SELECTOR(SelectBrushMode, k_toBrush, Mode::BrushIdle)
#undef VOXMIRA_MESH_SELECTOR

void MeshCorrectorToolLogic::ClearSelection() {
  // May be null; the meshes are then still unhighlighted and shown again, and just the brush call
  // is skipped.
  MeshSet* meshes = Meshes();
  // Read once before the loop. Callers pick the order of SetMode and ClearSelection to steer this:
  // Cancel moves to BrushIdle, still a brush mode, so the edits are undone, while AcceptBrush
  // moves to Busy first, so they stay.
  const bool brush = IsBrushMode(m_mode.load());
  for (const std::shared_ptr<SurfaceMesh>& mesh : m_selection) {
    if (!mesh) continue;
    mesh->SetHighlighted(false);
    // A split hides its source mesh when the parts appear, so dropping the selection has to show
    // it again.
    mesh->SetVisible(true);
    if (brush && meshes != nullptr) meshes->ApplyEditBrush(mesh);
  }
  m_selection.clear();
}

void MeshCorrectorToolLogic::Discard() {
  if (MeshSet* meshes = Meshes()) meshes->DiscardNewMeshes();
}

// Reports true just when a project has no meshes, no pending mesh names and no running work.
// Without a project the answer is false.
bool MeshCorrectorToolLogic::IsUnavailable() {
  const MeshSet* meshes = Meshes();
  if (meshes == nullptr) return false;
  return meshes->GetMeshes().empty() && meshes->GetPendingMeshNames().empty() && !ManagerBusy();
}

// Presses matter in BrushSelected alone; the other modes act on release. Holding grip flips the
// brush sign and holding trigger keeps the brush applied in each Update.
bool MeshCorrectorToolLogic::OnPress(ControllerPtr, ControllerPtr, std::uint32_t button) {
  if (CurrentProject() == nullptr || m_mode.load() != Mode::BrushSelected) return false;
  if (button == k_grip) {
    m_brushHides = false;
    return true;
  }
  if (button == k_trigger) {
    m_brushActive = true;
    return true;
  }
  return false;
}

// Advances the state machine by one step per trigger release. With a project open, a trigger
// release returns true even when nothing was hovered or the mode ignores it.
bool MeshCorrectorToolLogic::OnUnpress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) {
  if (CurrentProject() == nullptr) return false;
  if (controller) controller->SetVibration(k_pulseStrength, 0);
  const Mode mode = m_mode.load();
  if (button == k_grip && mode == Mode::BrushSelected) {
    m_brushHides = true;
    // Releasing grip also ends the stroke, by replaying the call as a trigger release, so
    // m_brushActive becomes false even if the trigger is still held.
    return OnUnpress(controller, other, k_trigger);
  }
  if (button != k_trigger) return false;
  MeshManager* manager = Manager();
  // The hovered mesh was recorded by DrawPointerAndHover for the same hand during Update; without
  // a manager it is null and the picking modes stay where they are.
  const std::shared_ptr<SurfaceMesh> hovered = manager != nullptr ? manager->GetHoveredMesh(tool->rightHand) : nullptr;
  switch (mode) {
    case Mode::SplitIdle:
      if (!hovered) break;
      m_selection.push_back(hovered);
      SetMode(Mode::SplitSelected);
      break;
    case Mode::SplitSelected:
      // The second trigger release cuts with the plane at the controller's current pose. While the
      // manager is busy the release is ignored and the mesh stays selected.
      if (!ManagerBusy()) RequestSplit();
      break;
    case Mode::MergeIdle:
      if (!hovered) break;
      m_selection.push_back(hovered);
      SetMode(Mode::MergeFirstSelected);
      break;
    case Mode::MergeFirstSelected:
      // Compares names so that a mesh cannot be merged with itself; releasing on the first mesh
      // again leaves the tool waiting for a second one.
      if (hovered && !ManagerBusy() && !m_selection.empty() && hovered->GetName() != m_selection[0]->GetName()) {
        RequestMerge(hovered);
      }
      break;
    case Mode::DeleteIdle:
      if (!hovered) break;
      m_selection.push_back(hovered);
      // The mesh is not touched yet. The mode must be DeletePending before the prompt opens,
      // because both answers look at the mode to decide what to do.
      SetMode(Mode::DeletePending);
      AskAcceptChanges();
      break;
    case Mode::BrushIdle:
      if (!hovered) break;
      SetMode(Mode::BrushSelected);
      m_selection.push_back(hovered);
      break;
    case Mode::BrushSelected:
      m_brushActive = false;
      break;
    default:
      break;
  }
  return true;
}

// The cut normal is the controller's local Y axis taken to world space. The w of 0 keeps the
// controller's position out of the result. The vector is not normalised here.
glm::vec3 MeshCorrectorToolLogic::PlaneNormalInWorld() const {
  const ControllerPtr& controller = tool->controller;
  glm::mat4 pose = controller->GetOrientation();
  pose[3] = glm::vec4(controller->GetPosition(), 1.0f);
  if (const VF::VRWorldTransform* world = tool->core->GetVRWorldTransform()) pose = world->ToWorld(pose);
  return glm::vec3(pose * glm::vec4(0.0f, 1.0f, 0.0f, 0.0f));
}

// Cuts the selected mesh in a manager task. The first lambda computes the parts and writes the
// shared outcome; the second applies it to the tool, the mesh set and the mode.
void MeshCorrectorToolLogic::RequestSplit() {
  MeshSet* meshes = Meshes();
  MeshManager* manager = Manager();
  if (meshes == nullptr || manager == nullptr || m_selection.empty() || !tool->controller) return;
  const std::shared_ptr<SurfaceMesh> mesh = m_selection.back();
  glm::vec3 point = tool->controller->GetPosition();
  if (const VF::VRWorldTransform* world = tool->core->GetVRWorldTransform()) point = world->TransformPoint(point);
  const glm::vec3 normal = PlaneNormalInWorld();
  // SplitMeshByPlane works on the mesh's own vertices, so the plane is moved into mesh space. The
  // point uses w = 1 and takes the translation; the normal uses w = 0 and does not.
  const glm::mat4 toMesh = glm::inverse(meshes->GetMeshWorldMatrix(mesh));
  m_cutPlanes.push_back({glm::vec3(toMesh * glm::vec4(point, 1.0f)), glm::vec3(toMesh * glm::vec4(normal, 0.0f))});
  // Copied by value for the task, because the completion step and a project reset both clear
  // m_cutPlanes.
  const MeshCorrector::CutPlane plane = m_cutPlanes.back();
  SetMode(Mode::Busy);
  // The task needs vertices in CPU memory. A stored mesh is read back here and released again by
  // the task after the cut; an unsaved mesh skips both steps and keeps its CPU data.
  if (!IsNew(*mesh)) mesh->ReadBackFromGpu(false);
  manager->AddPendingTasks(1);
  const bool wasNew = IsNew(*mesh);
  // Shared by both lambdas, so the result outlives this call and passes from the task to its
  // completion step.
  auto outcome = std::make_shared<TaskOutcome>();
  manager->RunMeshTask(
      [mesh, wasNew, plane, outcome] {
        auto positive = std::make_shared<SurfaceMesh>(MeshPartName(mesh->GetName(), "_p"));
        auto negative = std::make_shared<SurfaceMesh>(MeshPartName(mesh->GetName(), "_n"));
        const bool cut = SplitMeshByPlane(plane, *mesh, *positive, *negative, outcome->problem);
        if (!wasNew) mesh->ReleaseCpuData();
        if (!cut) return;
        // Fewer than 3 indices is not even one triangle, meaning the plane left one side empty.
        // Say 300 indices on one side and 0 on the other: no parts are kept and the mode goes back
        // to SplitSelected, so the user can move the plane and try again.
        if (positive->GetIndexCount() < 3 || negative->GetIndexCount() < 3) {
          outcome->mode = Mode::SplitSelected;
          return;
        }
        positive->BuildCollider(false);
        negative->BuildCollider(false);
        outcome->positive = std::move(positive);
        outcome->negative = std::move(negative);
        outcome->mode = Mode::SplitPending;
      },
      [this, meshes, manager, mesh, outcome] {
        m_cutPlanes.clear();
        SetMode(outcome->mode);
        // The parts join the set here, on the frame thread that owns the
        // set's lists, in the frame that hides their source.
        if (outcome->mode == Mode::SplitPending) {
          m_splitPositive = outcome->positive;
          m_splitNegative = outcome->negative;
          // Hidden, not removed: the source stays in m_selection so that cancelling can show it
          // again and accepting can delete it.
          mesh->SetVisible(false);
          for (const std::shared_ptr<SurfaceMesh>& part : {m_splitPositive, m_splitNegative}) {
            part->m_unsaved = true;
            // Each part is counted before the task's own count is dropped below, so the total goes
            // from 1 to 3 to 2 and does not touch zero between the cut and the pushes.
            manager->AddPendingTasks(1);
            // Each new mesh takes the next colour index. Starting from 0, the parts of a split get
            // 0 and 1, and a merge after that gets 2.
            manager->PushNewMeshWithColourIndex(meshes, part->GetName(), part, m_colourCounter++);
          }
        }
        manager->AddPendingTasks(-1);
        if (!outcome->problem.empty()) {
          Tell(outcome->problem);
          // Clearing also removes the highlight, so the source mesh looks as it did before it was
          // picked.
          ClearSelection();
          Relabel(Mode::SplitIdle);
        }
        if (outcome->mode == Mode::SplitPending) AskAcceptChanges();
        Print(0, "mesh splitting tasks done.");
      });
  Print(0, "2 mesh splitting tasks have been pushed to queue.");
}

// Follows the same pattern as RequestSplit with two inputs. The first picked mesh stays at index 0
// and the second at index 1, which AcceptMerge and the highlighting in Update depend on.
void MeshCorrectorToolLogic::RequestMerge(const std::shared_ptr<SurfaceMesh>& second) {
  MeshSet* meshes = Meshes();
  MeshManager* manager = Manager();
  if (meshes == nullptr || manager == nullptr || m_selection.empty()) return;
  m_selection.push_back(second);
  SetMode(Mode::Busy);
  const std::shared_ptr<SurfaceMesh> first = m_selection[0];
  const std::string name = MeshPartName(first->GetName(), "_m");
  for (const std::shared_ptr<SurfaceMesh>& mesh : {first, second}) {
    if (!IsNew(*mesh)) mesh->ReadBackFromGpu(true);
  }
  // A surface with 32-bit indices goes first.
  const bool firstShort = first->GetIndices16() != nullptr;
  // With a 16-bit first mesh and a 32-bit second one, a is the second and b the first. Two 16-bit
  // meshes are swapped as well. The result's name was already taken from the first picked mesh, so
  // the swap does not affect it.
  const std::shared_ptr<SurfaceMesh> a = firstShort ? second : first;
  const std::shared_ptr<SurfaceMesh> b = firstShort ? first : second;
  // Recorded before the task starts, so the task releases the CPU data of exactly those meshes
  // that were read back above.
  const bool aNew = IsNew(*a);
  const bool bNew = IsNew(*b);
  const glm::mat4 centring = meshes->GetCentringMatrix();
  manager->AddPendingTasks(1);
  auto outcome = std::make_shared<TaskOutcome>();
  // Set in advance so that a failed merge, which returns early from the task, leads back to
  // MergeIdle.
  outcome->mode = Mode::MergeIdle;
  manager->RunMeshTask(
      [a, b, aNew, bNew, name, centring, outcome] {
        auto result = std::make_shared<SurfaceMesh>(name);
        const bool merged = MergeMeshes(*result, *a, *b, centring, outcome->problem);
        if (!aNew) a->ReleaseCpuData();
        if (!bNew) b->ReleaseCpuData();
        if (!merged) return;
        outcome->positive = std::move(result);
        outcome->mode = Mode::MergePending;
      },
      [this, meshes, manager, outcome] {
        SetMode(outcome->mode);
        if (outcome->mode == Mode::MergePending) {
          // A merge result uses the m_splitPositive slot and leaves m_splitNegative unused.
          m_splitPositive = outcome->positive;
          m_splitPositive->m_unsaved = true;
          manager->AddPendingTasks(1);
          manager->PushNewMeshWithColourIndex(meshes, m_splitPositive->GetName(), m_splitPositive, m_colourCounter++);
        }
        manager->AddPendingTasks(-1);
        if (!outcome->problem.empty()) {
          Tell(outcome->problem);
          ClearSelection();
          Relabel(Mode::MergeIdle);
          return;
        }
        AskAcceptChanges();
      });
  Print(0, "1 mesh merging task has been pushed to queue.");
}

// Both answers check m_mode when they run, not when the prompt opens. If the tool has moved to an
// idle mode in the meantime, either answer does nothing.
void MeshCorrectorToolLogic::AskAcceptChanges() {
  if (CurrentProject() == nullptr || tool->core->GetMenuStateMachine() == nullptr) return;
  tool->core->GetMenuStateMachine()->ShowPrompt(k_promptText, k_promptTitle, "No", "Yes", "", [this] { Cancel(); },
                                                [this] { AcceptChanges(); }, {});
}

// Steps back from a selected or pending mode to the idle mode of the same kind. Idle modes and
// Busy fall through to the default, so a running task cannot be cancelled here.
void MeshCorrectorToolLogic::Cancel() {
  if (CurrentProject() == nullptr) return;
  switch (m_mode.load()) {
    case Mode::SplitSelected:
      SetMode(Mode::SplitIdle);
      ClearSelection();
      break;
    case Mode::SplitPending:
      // The new meshes may still be on their way into the set, so nothing is discarded yet; the
      // mode stays pending and the user can cancel again.
      if (ManagerBusy()) return;
      SetMode(Mode::SplitIdle);
      m_splitPositive.reset();
      m_splitNegative.reset();
      Discard();
      ClearSelection();
      // The mode is already SplitIdle, so this call just puts the split labels back on the menu.
      SelectSplitMode();
      break;
    case Mode::MergeFirstSelected:
      ClearSelection();
      SetMode(Mode::MergeIdle);
      break;
    case Mode::MergePending:
      if (ManagerBusy()) return;
      SetMode(Mode::MergeIdle);
      m_splitPositive.reset();
      Discard();
      ClearSelection();
      SelectMergeMode();
      break;
    case Mode::DeletePending:
      ClearSelection();
      SetMode(Mode::DeleteIdle);
      SelectDeleteMode();
      break;
    case Mode::BrushSelected:
      // BrushIdle still counts as a brush mode, so the ClearSelection that follows undoes the
      // strokes.
      SetMode(Mode::BrushIdle);
      ClearSelection();
      SelectBrushMode();
      break;
    default:
      break;
  }
}

void MeshCorrectorToolLogic::AcceptChanges() {
  if (CurrentProject() == nullptr || ManagerBusy()) return;
  const Mode mode = m_mode.load();
  // Lets through just the four modes that hold a change to store, which is why the default branch
  // below can stand for BrushSelected.
  if (mode != Mode::SplitPending && mode != Mode::MergePending && mode != Mode::DeletePending &&
      mode != Mode::BrushSelected)
    return;
  const MeshManager* manager = Manager();
  if (manager != nullptr && manager->IsSigned()) {
    // Nothing of a signed project may change: the pending change stays
    // shown until the user rejects it.
    Tell("The project is signed: its surfaces cannot be changed");
    return;
  }
  switch (mode) {
    case Mode::SplitPending:
      AcceptSplit();
      break;
    case Mode::MergePending:
      AcceptMerge();
      break;
    case Mode::DeletePending:
      AcceptDelete();
      break;
    default:
      AcceptBrush();
      break;
  }
}

// Common end of the accept tasks, run in their completion step. It applies the change to the mesh
// set or reports the problem, then releases the selection, the mode and the pending count taken
// when the task was started.
void MeshCorrectorToolLogic::FinishAccept(const std::string& problem, const std::function<void()>& apply, Mode idle,
                                          void (MeshCorrectorToolLogic::*select)()) {
  if (problem.empty()) {
    if (apply) apply();
  } else {
    // On failure the unsaved meshes are dropped, and clearing the selection below shows the
    // originals again.
    Discard();
    Tell(problem);
  }
  // The mode is still Busy here, so ApplyEditBrush is not called on the selection.
  ClearSelection();
  // Must come before the selector call at the end: from Busy the split and merge selectors return
  // without relabelling, from the idle mode they relabel.
  SetMode(idle);
  if (MeshManager* manager = Manager()) manager->AddPendingTasks(-1);
  (this->*select)();
}

// The originals leave the project only once the new surfaces are stored;
// a store that fails keeps them and discards the new ones.
void MeshCorrectorToolLogic::AcceptSplit() {
  MeshSet* meshes = Meshes();
  MeshManager* manager = Manager();
  if (meshes == nullptr || manager == nullptr || m_selection.empty() || !m_splitPositive || !m_splitNegative) return;
  SetMode(Mode::Busy);
  manager->AddPendingTasks(1);
  const std::shared_ptr<SurfaceMesh> original = m_selection.back();
  // Moving empties both members, so the tool no longer holds the parts as pending; the task's
  // captures keep them alive from here on.
  const std::shared_ptr<SurfaceMesh> positive = std::move(m_splitPositive);
  const std::shared_ptr<SurfaceMesh> negative = std::move(m_splitNegative);
  const bool materials = original->HasMaterials() || original->GetMaterialTexture() != nullptr;
  if (materials) {
    positive->ShareMaterialsFrom(original);
    negative->ShareMaterialsFrom(original);
  }
  const bool originalNew = IsNew(*original);
  const std::string name = original->GetName();
  auto problem = std::make_shared<std::string>();
  manager->RunMeshTask(
      [manager, positive, negative, materials, name, originalNew, problem] {
        // Returning here skips the deletion below, so the original's stored keys survive a failed
        // store. The text in problem then sends FinishAccept down its failure path.
        if (!manager->StoreNewMeshesNow({positive, negative}, *problem)) return;
        // Runs before DeleteMeshKeys because it refers to the original by name, whose keys still
        // exist at this point. An unsaved original has no stored materials to carry over.
        if (materials && !originalNew &&
            manager->StoreMeshMaterials(name, {positive->GetName(), negative->GetName()})) {
          Print(0, "New materials saved.");
        }
        if (!originalNew) manager->DeleteMeshKeys(name);
      },
      [this, meshes, original, originalNew, name, problem] {
        FinishAccept(
            *problem,
            [meshes, original, originalNew, name] {
              // One decrement for each of the two parts, which are now stored and no longer count
              // as new.
              meshes->DecrementNewMeshCount();
              meshes->DecrementNewMeshCount();
              if (originalNew) original->m_unsaved = false;
              meshes->RemoveMesh(name);
            },
            Mode::SplitIdle, &MeshCorrectorToolLogic::SelectSplitMode);
      });
}

void MeshCorrectorToolLogic::AcceptMerge() {
  MeshSet* meshes = Meshes();
  MeshManager* manager = Manager();
  // Needs both inputs and the merged mesh; otherwise the mode stays as it is and nothing is
  // started.
  if (meshes == nullptr || manager == nullptr || m_selection.size() < 2 || !m_splitPositive) return;
  SetMode(Mode::Busy);
  manager->AddPendingTasks(1);
  const std::shared_ptr<SurfaceMesh> merged = std::move(m_splitPositive);
  const std::vector<std::shared_ptr<SurfaceMesh>> inputs{m_selection[0], m_selection[1]};
  // Names of the inputs that have stored keys. With a stored first mesh and an unsaved second one,
  // it holds one name, yet both meshes are removed from the set afterwards.
  std::vector<std::string> stored;
  for (const auto& input : inputs) {
    if (!IsNew(*input)) stored.push_back(input->GetName());
  }
  auto problem = std::make_shared<std::string>();
  manager->RunMeshTask(
      [manager, merged, stored, problem] {
        // As with a split, the inputs' keys are deleted after the merged mesh has been stored; a
        // failure leaves them untouched.
        if (!manager->StoreNewMeshesNow({merged}, *problem)) return;
        for (const std::string& name : stored) manager->DeleteMeshKeys(name);
      },
      [this, meshes, inputs, problem] {
        FinishAccept(
            *problem,
            [meshes, inputs] {
              meshes->DecrementNewMeshCount();
              for (const auto& input : inputs) meshes->RemoveMesh(input->GetName());
            },
            Mode::MergeIdle, &MeshCorrectorToolLogic::SelectMergeMode);
      });
}

void MeshCorrectorToolLogic::AcceptDelete() {
  MeshSet* meshes = Meshes();
  MeshManager* manager = Manager();
  if (meshes == nullptr || manager == nullptr || m_selection.empty()) return;
  SetMode(Mode::Busy);
  manager->AddPendingTasks(1);
  const std::shared_ptr<SurfaceMesh> doomed = m_selection.back();
  const bool wasNew = IsNew(*doomed);
  const std::string name = doomed->GetName();
  manager->RunMeshTask(
      [manager, name, wasNew] {
        // An unsaved mesh exists in memory alone, so the task has nothing to delete and the work
        // is left to the completion step.
        if (!wasNew) manager->DeleteMeshKeys(name);
      },
      [this, meshes, doomed, wasNew, name] {
        // The problem text is empty here, so FinishAccept takes the success path and runs the
        // removal.
        FinishAccept(
            {},
            [meshes, doomed, wasNew, name] {
              // A mesh that was never stored still counts as new, so its flag and the count are
              // corrected before it leaves the set.
              if (wasNew) {
                doomed->m_unsaved = false;
                meshes->DecrementNewMeshCount();
              }
              meshes->RemoveMesh(name);
            },
            Mode::DeleteIdle, &MeshCorrectorToolLogic::SelectDeleteMode);
      });
}

// Stores the brushed mesh under its existing object, so there are no new meshes to push and no
// removal to apply. Three outcomes are told apart by the painted vertex count: all, none or some.
void MeshCorrectorToolLogic::AcceptBrush() {
  MeshManager* manager = Manager();
  if (manager == nullptr || m_selection.empty()) return;
  const std::shared_ptr<SurfaceMesh> mesh = m_selection[0];
  const std::uint32_t hidden = mesh->GetPaintedVertexCount();
  // The max guards the cast: a count of -1 would turn into 4294967295 and hide this case. A mesh
  // with 0 vertices also lands here, since 0 >= 0.
  if (hidden >= static_cast<std::uint32_t>(std::max(mesh->GetVertexCount(), 0))) {
    // Every vertex brushed away: the edits are undone, nothing is stored.
    ClearSelection();
    SetMode(Mode::BrushIdle);
    return;
  }
  SetMode(Mode::Busy);
  ClearSelection();  // outside the brush modes now: the edits stay
  // No vertex was painted, so there is nothing to store; the tool returns to BrushIdle without
  // starting a task.
  if (hidden == 0) {
    SetMode(Mode::BrushIdle);
    SelectBrushMode();
    return;
  }
  manager->AddPendingTasks(1);
  // Done before the task is queued, since storing the mesh and rebuilding its collider both happen
  // in the task.
  mesh->ReadBackFromGpu(false);
  auto stored = std::make_shared<bool>(false);
  manager->RunMeshTask(
      [manager, mesh, stored] {
        *stored = manager->StoreEditedMesh(mesh);
        mesh->RebuildCollider();
      },
      [this, mesh, stored] {
        // The GPU buffers are refreshed in the completion step, whether or not storing succeeded,
        // so the edit stays visible in both cases.
        mesh->UploadBuffers(true);
        FinishAccept(*stored ? std::string() : "The surface \"" + mesh->GetName() + "\" could not be stored; its edit is shown only",
                     {}, Mode::BrushIdle, &MeshCorrectorToolLogic::SelectBrushMode);
      });
}

void MeshCorrectorToolLogic::Update(float) {
  // Project changes that arrived during Busy are handled here, once the task's completion step has
  // set another mode.
  if (m_mode.load() != Mode::Busy) {
    // The wrist step goes first because it still needs m_selection to unhighlight and show the old
    // meshes; the reset empties that list without touching them.
    if (m_wristPending) RunWristSelection();
    if (m_resetPending) RunResetForProject();
  }
  if (CurrentProject() == nullptr) {
    // With the project gone nobody can accept or cancel the split, so the two waiting parts are
    // let go. During Busy they are left alone.
    if (m_splitPositive && m_splitNegative && m_mode.load() != Mode::Busy) {
      m_splitPositive.reset();
      m_splitNegative.reset();
    }
    return;
  }
  const Mode mode = m_mode.load();
  if (mode == Mode::SplitIdle || mode == Mode::MergeIdle || mode == Mode::MergeFirstSelected ||
      mode == Mode::DeleteIdle || mode == Mode::BrushIdle) {
    DrawPointerAndHover();
  }
  if (mode == Mode::BrushSelected && tool->controller) {
    const MenuStateMachine* menus = tool->core->GetMenuStateMachine();
    VirtualDisplay* display = tool->core->GetVirtualDisplay();
    if (menus != nullptr && menus->IsMenuOpen() && display != nullptr &&
        display->GetIntersection(tool->controller, true).distance > 0.0f) {
      // Pointing at the display with a menu open puts the brush back to its normal sign, even
      // while grip is held.
      m_brushHides = true;
    }
  }
  // Highlights are set again in every Update while the mesh is selected; ClearSelection is what
  // turns them off.
  if (mode == Mode::MergePending && m_selection.size() > 1) m_selection[1]->SetHighlighted(true);
  if ((mode == Mode::SplitSelected || mode == Mode::SplitPending || mode == Mode::MergeFirstSelected ||
       mode == Mode::MergePending || mode == Mode::DeletePending || mode == Mode::BrushSelected) &&
      !m_selection.empty()) {
    m_selection[0]->SetHighlighted(true);
  }
  if (mode == Mode::SplitSelected) DrawPlaneOrBrush(true);
  if (mode == Mode::BrushSelected) DrawPlaneOrBrush(false);
  if (DefaultToolScene* scene = GetComponent<DefaultToolScene>()) scene->SetIndicatorVisible(ManagerBusy());
}

// Finds the mesh under the controller's ray, draws the beam and records the hover that OnUnpress
// reads on the next trigger release.
void MeshCorrectorToolLogic::DrawPointerAndHover() {
  Core* core = tool->core;
  const ControllerPtr& controller = tool->controller;
  MeshSet* meshes = Meshes();
  MeshManager* manager = Manager();
  if (!controller || meshes == nullptr || manager == nullptr) return;
  if (VirtualDisplay* display = core->GetVirtualDisplay()) {
    const MenuStateMachine* menus = core->GetMenuStateMachine();
    // A distance of 0 or more means the pointer hits the virtual display, which then takes
    // priority over the meshes behind it.
    if (display->GetIntersection(controller, menus != nullptr && menus->IsMenuOpen()).distance >= 0.0f) return;
  }
  glm::vec3 origin = controller->GetPointerPosition();
  // The pointer looks along its negative Z axis, hence the minus on the third column. With a world
  // transform the direction is taken again from the transformed matrix, so it matches the
  // transformed origin.
  glm::vec3 ray = -glm::vec3(controller->GetPointerMatrix()[2]);
  if (const VF::VRWorldTransform* world = core->GetVRWorldTransform()) {
    origin = world->TransformPoint(origin);
    ray = -glm::vec3(world->ToWorld(controller->GetPointerMatrix())[2]);
  }
  std::pair<float, std::shared_ptr<SurfaceMesh>> hit{MeshSet::k_noHit, nullptr};
  // PickMesh is called with finite values and a non-zero direction. Otherwise hit keeps its null
  // mesh, and the hover is cleared below.
  if (IsFinitePoint(origin) && IsFinitePoint(ray) && ray != glm::vec3(0.0f)) hit = meshes->PickMesh(origin, ray);
  // The beam colour tells the modes apart: red for split, blue for merge, yellow for delete and
  // green for brush.
  glm::ivec3 colour(120, 10, 10);
  const Mode mode = m_mode.load();
  if (mode == Mode::MergeIdle || mode == Mode::MergeFirstSelected) colour = {10, 10, 120};
  if (mode == Mode::DeleteIdle) colour = {120, 120, 10};
  if (mode == Mode::BrushIdle) colour = {10, 120, 10};
  if (const LinePointer* beam = GetComponent<LinePointer>()) {
    beam->Draw(controller, std::min(hit.first, k_laserReach), k_laserWidth, colour, true);
  }
  manager->SetHoveredMesh(hit.second, tool->rightHand);
}

// Draws the cut plane or the brush at the pointer tip, and in brush mode also passes the brush to
// the mesh set while the trigger is held.
void MeshCorrectorToolLogic::DrawPlaneOrBrush(bool planeMode) {
  VoxelProject* project = CurrentProject();
  GeometryRenderer* renderer = tool->core->GetGeometryRenderer();
  const MeshCorrectorToolScene* scene = dynamic_cast<MeshCorrectorToolScene*>(GetComponent<DefaultToolScene>());
  const ITransformation* placement = project != nullptr ? project->GetTransformation() : nullptr;
  if (renderer == nullptr || scene == nullptr || placement == nullptr || !tool->controller) return;
  const float s = placement->GetScale();
  const glm::vec3 p(placement->GetMatrix() * glm::vec4(GetPointerTipInProject(tool->controller), 1.0f));
  // The scale cancels out, leaving the scene's brush radius. A scale of 0 gives infinity times 0,
  // which is NaN, and the check below then skips the drawing.
  const float r = scene->GetBrushRadius() / s * s;
  if (!IsFinitePoint(p) || !std::isfinite(r)) return;
  if (planeMode) {
    const glm::vec3 n = PlaneNormalInWorld();
    const glm::ivec4 colour(50, 0, 0, 255);
    renderer->AddVertex(p, r, colour);
    // The second point lies 0.001 of the normal away from the first, so the cylinder comes out as
    // a very thin shape facing along the cut normal.
    renderer->AddVertex(p + 0.001f * n, 0.001f, colour);
    renderer->EndCylinders();
    return;
  }
  MeshSet* meshes = Meshes();
  if (m_brushActive && meshes != nullptr && !m_selection.empty()) {
    m_selection[0]->SetEditRequested(true);
    // The sign of the fourth component carries the brush direction: a radius of 0.05 is sent as
    // 0.05 normally and as -0.05 while grip is held.
    meshes->SetEditBrush(glm::vec4(p, m_brushHides ? r : -r));
  }
  // Integer division darkens the colour to (3, 40, 3) while grip is held, so the user can see
  // which way the brush works.
  const glm::ivec3 colour = m_brushHides ? glm::ivec3(10, 120, 10) : glm::ivec3(10, 120, 10) / 3;
  renderer->AddVertex(p, r, colour);
  renderer->EndSpheres();
}

// A running task still uses the selection and sets the mode when it completes, so during Busy the
// reset is noted and left to Update.
void MeshCorrectorToolLogic::ResetForProject() {
  if (m_mode.load() == Mode::Busy) {
    m_resetPending = true;
    return;
  }
  RunResetForProject();
}

void MeshCorrectorToolLogic::RunResetForProject() {
  m_resetPending = false;
  SetMode(Mode::SplitIdle);
  // Called after the mode is set, so it keeps SplitIdle and just relabels; without a project it
  // does nothing.
  SelectSplitMode();
  if (tool != nullptr) tool->labelState = 0;
  m_colourCounter = 0;
  m_cutPlanes.clear();
  // Drops the references without unhighlighting or showing the meshes, unlike ClearSelection.
  m_selection.clear();
}

void MeshCorrectorToolLogic::OnWristSelection() {
  if (m_mode.load() == Mode::Busy) {
    Print(0, "wait for the task");
    m_wristPending = true;
    return;
  }
  RunWristSelection();
}

// Winds up unfinished work in the previous project. It goes through that project's mesh set and
// manager, because ClearSelection and Discard would reach for the current project.
void MeshCorrectorToolLogic::RunWristSelection() {
  m_wristPending = false;
  if (tool == nullptr || tool->core == nullptr) return;
  if (tool->controller) tool->controller->SetVibration(k_pulseStrength, 0);
  VoxelProject* previous = tool->core->GetPreviousProject();
  if (previous == nullptr) return;
  MeshSet* meshes = previous->GetMeshSetPtr().get();
  const MeshManager* manager = previous->GetMeshManager();
  // Does the work of ClearSelection against the previous project's mesh set. It reads the mode
  // when called, so the order of SetMode and clear in the cases below matters here too.
  const auto clear = [this, meshes] {
    const bool brush = IsBrushMode(m_mode.load());
    for (const std::shared_ptr<SurfaceMesh>& mesh : m_selection) {
      if (!mesh) continue;
      mesh->SetHighlighted(false);
      mesh->SetVisible(true);
      if (brush && meshes != nullptr) meshes->ApplyEditBrush(mesh);
    }
    m_selection.clear();
  };
  switch (m_mode.load()) {
    case Mode::SplitSelected:
      SetMode(Mode::SplitIdle);
      clear();
      break;
    case Mode::SplitPending:
    case Mode::MergePending:
      // While the previous project's manager still has work, the unsaved meshes are not discarded
      // and the mode is left unchanged.
      if (manager != nullptr && manager->HasPendingTasks()) break;
      SetMode(m_mode.load() == Mode::MergePending ? Mode::MergeIdle : Mode::SplitIdle);
      if (meshes != nullptr) meshes->DiscardNewMeshes();
      clear();
      break;
    case Mode::MergeFirstSelected:
      clear();
      SetMode(Mode::MergeIdle);
      break;
    case Mode::BrushSelected:
      // Still a brush mode, so clear undoes the unsaved strokes in the previous project's set.
      SetMode(Mode::BrushIdle);
      clear();
      break;
    default:
      break;
  }
}
