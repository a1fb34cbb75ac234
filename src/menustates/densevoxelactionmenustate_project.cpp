// The volume action menu's actions on the project as a whole: saving the
// look after a confirmation, closing the project view, making the main or
// the attached project current, and the tablet.
#include <cmath>
#include <memory>
#include <string>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>

#include "core/core.h"
#include "menustates/densevoxelactionmenustate.h"
#include "menustates/mainmenustate.h"
#include "menustates/menuelements.h"
#include "misc/logging.h"
#include "projects/voxelproject/voxelproject.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vrwidgets/tablet.h"

namespace {

using Action = VF::BasicEvents::GUIAction;

constexpr std::uint64_t k_wristMask = 32;

}  // namespace

void DenseVoxelActionMenuState::FillProjectActions() {
  m_actions["volaction_save"] = [this](const Action&) { AskToSave(); };
  m_actions["volaction_close"] = [this](const Action&) { CloseProjectView(); };
  m_actions["first_project_settings"] = [this](const Action& event) { SwitchProject(false, event.argument); };
  m_actions["second_project_settings"] = [this](const Action& event) { SwitchProject(true, event.argument); };
  m_actions["volaction_show_tablet"] = [this](const Action& event) { ShowTablet(event.checked); };
}

void DenseVoxelActionMenuState::AskToSave() {
  MenuStateMachine* machine = m_machine;
  if (machine == nullptr) return;
  // The prompt's answer comes frames later: the menu may be gone by then.
  const std::weak_ptr<void> alive = GetLifeToken();
  auto save = [this, machine, alive]() {
    if (alive.expired()) {
      machine->ShowPrompt("Settings not saved: the volume menu was closed", 2.0f);
      return;
    }
    SaveConfirmed();
  };
  machine->ShowPrompt("This will save changes to visualization settings, but will not alter<n>the original data.",
                      "Save visualization settings?", "Cancel", "Save", "", [] {}, save, {});
}

void DenseVoxelActionMenuState::SaveConfirmed() {
  VoxelProject* project = LiveProject();
  if (project == nullptr || m_machine == nullptr) {
    if (m_machine != nullptr) m_machine->ShowPrompt("Settings not saved: the project is closed", 2.0f);
    return;
  }
  std::string problem;
  if (!project->SaveSettings(&problem)) {
    // "Save icon" stays white: the changes are still unsaved.
    m_machine->ShowPrompt(problem, "Settings could not be saved:", "OK", "", "", [] {}, {}, {});
    return;
  }
  MenuElements::SetColourVariable(Find("Save icon"), "OffWhite");
  m_machine->ShowPrompt("Settings saved", 1.0f);
}

void DenseVoxelActionMenuState::CloseProjectView() {
  Core* core = GetCore();
  MenuStateMachine* machine = m_machine;
  if (core == nullptr || machine == nullptr) return;
  // Nothing may keep driving a project that is being closed; a
  // participant only leaves the shared view, the host closes it.
  if (!machine->StopAndClearSharedProjectView()) return;
  if (VoxelProject* project = LiveProject()) project->SetPlayState(false, true);
  // This menu, then the project viewer beneath it, whose exit closes the
  // projects; both are deleted later by the machine.
  machine->PopState();
  machine->PopState();
  // A project opened straight into the room (a card, the host) has no
  // main menu beneath its viewer: the root state shows no screen, so the
  // panel would keep the closed project's menu.
  if (const IState* front = machine->GetFrontState(); front != nullptr && front->GetType() == IState::Root)
    machine->PushState<MainMenuState>();
}

void DenseVoxelActionMenuState::SwitchProject(bool toAttached, const std::string& argument) {
  Core* core = GetCore();
  VoxelProject* main = core != nullptr ? BaseProject::ToVoxelProject(core->GetProject()) : nullptr;
  VoxelProject* attached = core != nullptr ? core->GetAttachedProject() : nullptr;
  // The thumbnails offer the switch only with two projects; an action
  // emitted by a host can still arrive without.
  if (main == nullptr || attached == nullptr) return;
  VoxelProject* current = toAttached ? attached : main;
  VoxelProject* other = toAttached ? main : attached;
  if (!toAttached) {
    main->DilateMasks(false);
    attached->DilateMasks(false);
  }
  attached->SetIsBound(false);
  other->SetIsCurrent(false);
  other->SetMoveMeshOnly(false);
  current->SetIsCurrent(true);
  current->CreateHistogram();
  current->CalculateColoc();
  current->FadeBoundingBox();
  other->StopFadingBoundingBox();
  if (m_machine != nullptr) m_machine->ReloadProjectDependentMenus(main->GetChannelCount());
  MenuElements::SetColourVariable(Find(toAttached ? "SecondThumbnailBackground" : "ThumbnailBackground"), "Accent");
  MenuElements::SetColourVariable(Find(toAttached ? "ThumbnailBackground" : "SecondThumbnailBackground"), "Line");
  // This menu re-targets itself on it, and so does every other receiver
  // of the wrist's actions (the colour switch menu re-reads its channels).
  Action select;
  select.action = "wrist_selection_action";
  select.argument = argument;
  select.inProgress = false;
  VF::Emit(GetEventManager(), select, k_wristMask);
}

glm::mat4 DenseVoxelActionMenuState::TabletTransform(const glm::mat4& view) {
  const glm::mat4 identity(1.0f);
  const glm::mat4 offset = glm::translate(identity, glm::vec3(-0.05f, -0.4f, -0.75f));
  const glm::mat4 rx = glm::rotate(identity, 1.2566371f, glm::vec3(1.0f, 0.0f, 0.0f));
  const glm::mat4 ry = glm::rotate(identity, 3.4906585f, glm::vec3(0.0f, 1.0f, 0.0f));
  const glm::mat4 rz = glm::rotate(identity, static_cast<float>(M_PI), glm::vec3(0.0f, 0.0f, 1.0f));
  return glm::inverse(view) * offset * (rz * ry * rx);
}

void DenseVoxelActionMenuState::ShowTablet(bool open) {
  Core* core = GetCore();
  Tablet* tablet = core != nullptr ? core->GetTablet() : nullptr;
  if (tablet == nullptr) return;
  tablet->SetOpen(open);
  if (open) {
    if (VoxelProject* current = GetCurrentProject()) {
      current->CreateHistogram();
      current->CalculateColoc();
    }
    if (const VF::Camera* camera = core->GetCamera()) tablet->SetTransform(TabletTransform(camera->GetView()));
  }
  m_rebuildRequested = true;
}
