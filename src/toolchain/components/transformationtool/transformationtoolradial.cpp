// The transformation tool's radial sections: spinning the data, the laser
// pointer switch, resetting the surfaces' transforms and the switch between
// moving whole projects and moving only their surfaces; also the wrist
// menu's selection action, which resets the last of them.
#include <memory>
#include <string>

#include <glm/mat4x4.hpp>

#include "core/core.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "foundation/pdbmanager/pdbmanager.h"
#include "hud/hud.h"
#include "misc/decimaltext.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "projects/voxelproject/voxelproject.h"
#include "statesync/worldstate.h"
#include "toolchain/components/defaulttooldevices.h"
#include "toolchain/components/linepointercomponent.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/components/transformationtool/transformationtool.h"
#include "toolchain/radialsection.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "vfframework/vftexture/vftexturemanager.h"

namespace {

constexpr int k_spinSection = RadialSection::Up;
constexpr int k_pointerSection = RadialSection::Down;
constexpr int k_resetSection = RadialSection::Left;
constexpr int k_surfacesSection = RadialSection::Right;
constexpr int k_noMeshesMilliseconds = 1000;

// Gives null when the project is no voxel project or has no mesh set, so callers test the result
// before use. The raw pointer owns nothing: the project's smart pointer keeps the set alive, so
// fetch it again rather than store it.
MeshSet* MeshSetOf(BaseProject* project) {
  VoxelProject* voxels = BaseProject::ToVoxelProject(project);
  return voxels != nullptr ? voxels->GetMeshSetPtr().get() : nullptr;
}

// A missing mesh set and an empty one count the same here.
bool HasSurfaces(BaseProject* project) {
  const MeshSet* meshes = MeshSetOf(project);
  return meshes != nullptr && meshes->HasMeshes();
}

bool HasStructures(const BaseProject* project) {
  const PDBManager* structures = project != nullptr ? project->GetPDBManager() : nullptr;
  return structures != nullptr && structures->HasPDBs();
}

// The surfaces-only rule: on only from off, and only with something that
// can move on its own. Returns the new flag.
bool ToggleMode(BaseProject* project) {
  // Needs a non-null project, since the flag is written on the next line whatever this gives. With
  // surfaces present, a flag that is off turns on and the next call turns it off again. With
  // neither surfaces nor structures the result is false whatever the flag was.
  const bool on = (HasSurfaces(project) || HasStructures(project)) && !project->GetMoveMeshOnly();
  project->SetMoveMeshOnly(on);
  return on;
}

}  // namespace

void TransformationTool::Configure(const pugi::xml_node&) {
  TextureManager& textures = TextureManager::GetInstance();
  m_teleportIcon = textures.GetTexture("Transformation_Teleport.pvr", true);
  m_resetMeshIcon = textures.GetTexture("Transformation_ResetMesh.pvr", true);
  m_laserPointerIcon = textures.GetTexture("Transformation_LaserPointer.pvr", true);
  m_surfaceOnlyOnIcon = textures.GetTexture("Transformation_SurfaceOnly_ON.pvr", true);
  m_surfaceOnlyOffIcon = textures.GetTexture("Transformation_SurfaceOnly_OFF.pvr", true);
  m_rotateDataIcon = textures.GetTexture("RotateData.pvr", true);
  // Both actions are stored before the radial menu is looked up, so they are set even when the
  // function returns early below. They capture this and must not be called once the component is
  // gone.
  m_resetSurfacesAction = [this] { ResetSurfaces(); };
  m_surfacesOnlyAction = [this] { ToggleSurfacesOnly(); };

  const std::string name = tool != nullptr ? tool->name : std::string();
  // A missing line pointer is only logged and the set-up goes on, whereas a missing radial menu
  // ends it, as all that follows writes to that menu.
  if (GetComponent<LinePointerComponent>() == nullptr)
    Print(1, "Transformation tool \"%s\": the catalogue gives it no line pointer; it shows no laser pointer",
          name.c_str());
  RadialMenuComponent* radial = GetComponent<RadialMenuComponent>();
  if (radial == nullptr) {
    Print(1, "Transformation tool \"%s\": the catalogue gives it no radial menu; its quick actions are left out",
          name.c_str());
    return;
  }
  using RadialEventKind::Select;
  radial->SetSectionIcon(k_resetSection, m_resetMeshIcon);
  radial->SetSectionCallback(k_resetSection, Select, m_resetSurfacesAction);
  radial->SetSectionLabel(k_resetSection, "Reset Surfaces");
  // The section starts from the main project's present flag, so a tool configured while the mode
  // is already on shows the right choice. Without a project it starts as off.
  const BaseProject* main = tool->core != nullptr ? tool->core->GetProject() : nullptr;
  SetSurfacesOnlySection(main != nullptr && main->GetMoveMeshOnly());
  radial->SetSectionCallback(k_surfacesSection, Select, m_surfacesOnlyAction);
  radial->SetSectionIcon(k_pointerSection, m_laserPointerIcon);
  radial->SetSectionCallback(k_pointerSection, Select, [this] { TogglePointer(); });
  // The label names what the next press will do, not the present state: while the pointer is on,
  // it offers to turn it off.
  radial->SetSectionLabel(k_pointerSection, m_pointerOn ? k_pointerOffLabel : k_pointerOnLabel);
  radial->SetSectionIcon(k_spinSection, m_rotateDataIcon);
  radial->SetSectionCallback(k_spinSection, Select, [this] { ToggleSpin(); });
  radial->SetSectionLabel(k_spinSection, "Rotate Data");
}

// Changes the look only; the callback is set once in Configure and the projects' flags are left
// alone. As with the pointer, the section shows the next choice: with the mode on it gets the
// "off" icon and the all-objects label.
void TransformationTool::SetSurfacesOnlySection(bool surfacesOnly) {
  RadialMenuComponent* radial = GetComponent<RadialMenuComponent>();
  if (radial == nullptr) return;
  radial->SetSectionIcon(k_surfacesSection, surfacesOnly ? m_surfaceOnlyOffIcon : m_surfaceOnlyOnIcon);
  radial->SetSectionLabel(k_surfacesSection, surfacesOnly ? k_allObjectsLabel : k_surfacesOnlyLabel);
}

void TransformationTool::ToggleSpin() {
  Core* core = tool != nullptr ? tool->core : nullptr;
  BaseProject* main = core != nullptr ? core->GetProject() : nullptr;
  if (main == nullptr) return;
  MultiplayerClient* client = core->GetMultiplayerClient();
  // Without an active multiplayer client the flag is purely local and is simply flipped.
  if (client == nullptr || !client->IsActiveState()) {
    main->SetRotateZ(!main->GetRotateZ());
  } else if (client->GetState() == MultiplayerClient::Recording) {
    // The update goes out before the local flag changes because both lines negate the same flag.
    // From false, this sends true and then stores true; in the reverse order it would store true
    // and send false.
    client->UpdateSpinData(!main->GetRotateZ());
    main->SetRotateZ(!main->GetRotateZ());
  } else {
    // In a room the world state owns the flag; the local one follows it.
    const StateSync::WorldState* world = core->GetWorldState();
    // Only the request is sent here, the opposite of the shared flag. A missing world state counts
    // as not spinning, so the request is then to start.
    client->UpdateSpinData(!(world != nullptr && world->GetSpinData()));
  }
}

void TransformationTool::TogglePointer() {
  // The flag flips first because the label is chosen from its new value. It flips even when there
  // is no radial menu to relabel.
  m_pointerOn = !m_pointerOn;
  if (RadialMenuComponent* radial = GetComponent<RadialMenuComponent>())
    radial->SetSectionLabel(k_pointerSection, m_pointerOn ? k_pointerOffLabel : k_pointerOnLabel);
}

void TransformationTool::ResetSurfaces() {
  Core* core = tool != nullptr ? tool->core : nullptr;
  BaseProject* main = core != nullptr ? core->GetProject() : nullptr;
  if (main == nullptr) return;
  MultiplayerClient* client = core->GetMultiplayerClient();
  const glm::mat4 identity(1.0f);
  // The cast gives both entries one type, which the braced list needs. Either project may lack a
  // mesh set and is then skipped without stopping the other's reset.
  for (BaseProject* project : {main, static_cast<BaseProject*>(core->GetAttachedProject())}) {
    MeshSet* meshes = MeshSetOf(project);
    if (meshes == nullptr) continue;
    // The set's own transform is replaced first, so the cut planes are updated and the change is
    // marked with the new value in place.
    meshes->SetTransform(identity);
    meshes->UpdateCutPlanes();
    meshes->MarkTransformChanged();
    for (const std::shared_ptr<SurfaceMesh>& surface : meshes->GetMeshes()) {
      // A surface's transform is written to the surface itself, to the set under the surface's
      // name and, if there is a client, to multiplayer. All three get the identity, so keep them
      // together.
      surface->SetTransform(identity);
      meshes->SetMeshTransform(identity, surface->GetName());
      if (client != nullptr) client->UpdateMeshTransforms(surface->GetName(), identity);
    }
  }
}

void TransformationTool::ToggleSurfacesOnly() {
  Core* core = tool != nullptr ? tool->core : nullptr;
  BaseProject* main = core != nullptr ? core->GetProject() : nullptr;
  if (main == nullptr) return;
  // Read before ToggleMode, which overwrites the flag; the old value is needed below to tell a
  // refusal from a switch-off.
  const bool wasOn = main->GetMoveMeshOnly();
  const bool on = ToggleMode(main);
  if (!HasSurfaces(main)) {
    // Told only when the switch was refused, not when it was turned off.
    if (!on && !wasOn) {
      if (HUD* hud = core->GetHUD()) hud->DisplayText(k_noMeshesMessage, k_noMeshesMilliseconds, true);
    }
    return;
  }
  if (VoxelProject* attached = core->GetAttachedProject()) ToggleMode(attached);
  // The other hand's tool gets the same section, and its grab is dropped like this hand's below,
  // so that no grab begun under the old mode carries on under the new one.
  if (TransformationTool* theirs = OtherHandTool(OtherController())) {
    theirs->m_grabState = k_none;
    theirs->SetSurfacesOnlySection(on);
  }
  m_grabState = k_none;
  SetSurfacesOnlySection(on);
  SharedState().surfacesOnly = on;
  SharedState().menuRefresh = {true, true};
}

void TransformationTool::OnWristSelectionAction(const std::string& argument) {
  if (tool == nullptr || !tool->controller) return;
  // The trigger is released before the argument is parsed, so a press in progress ends even when
  // the argument is then ignored.
  OnUnpress(tool->controller, OtherController(), VF::VR::IController::Trigger);
  int value = 0;
  if (!ParseWholeDecimal(argument, value)) {
    Print(1, "Transformation tool: \"wrist_selection_action\" ignored: \"%s\" is not a whole decimal number",
          argument.c_str());
    return;
  }
  // Only the section's look goes back; no project flag is touched. For example, "1" resets it and
  // "2" leaves it as it is.
  if (value < 2) SetSurfacesOnlySection(false);
}
