// Restoring a card into the room: the session decision on the caller's
// thread, then a frame-thread job that opens the card's projects from the
// volume library, rebuilds the menus around them and, for a card with a
// pose, puts back its time point, render settings and placements and turns
// and moves the viewer onto the card's view.
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <json/json.h>

#include "cards/cardmanager.h"
#include "cards/cardmenushost.h"
#include "csharp/csharpcallback.h"
#include "datalibraries/librarieshost.h"
#include "datalibraries/volumelibrary.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "keyframes/keyframemanager.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/sessionhost.h"
#include "narration/narrationplayer.h"
#include "projectfileio/projectio.h"
#include "projects/menufeedbackhost.h"
#include "projects/projectshost.h"
#include "projects/voxelproject/voxelproject.h"
#include "roommanager/viewerhost.h"
#include "statesync/worldstate.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

constexpr int k_narrationPlaying = 2;
constexpr const char* k_noProject = "\n";

struct SessionNames {
  std::string opened;
  std::string attached;
};

SessionNames ReadSessionNames(const Core& core) {
  const StateSync::WorldState* shared = SessionHost::Of(&core)->World();
  if (shared == nullptr) return {};
  SessionNames names;
  const StateSync::StateBuffer& buffer = shared->GetStateBuffer();
  buffer.Get(StateSync::StateBuffer::k_openedProjectSection, names.opened);
  buffer.Get(StateSync::StateBuffer::k_attachedProjectSection, names.attached);
  return names;
}

int ClientState(const Core& core) {
  const MultiplayerClient* client = SessionHost::Of(&core)->Client();
  return client != nullptr ? client->GetState() : 0;
}

// The session names a project only with a real name: an empty or "\n" name
// must not rename a project (or remove its library entry) opened without a
// session.
bool SessionNamesProject(const std::string& name) { return !name.empty() && name != k_noProject; }

// The attached project, opened from `path`; null, with the reason logged,
// when the file cannot be opened: such a project is never installed.
VoxelProject* OpenAttachedProject(Core* core, const std::string& path) {
  auto* project = new VoxelProject(core, true);
  project->Init();
  project->SetIsCurrent(false);
  project->SetIsBound(true);
  project->ResetFrameHz();
  if (!project->OpenProjectFile(path.c_str(), true, true)) {
    Print(2, "Card restore: the attached project \"%s\" could not be opened; it is not shown", path.c_str());
    delete project;
    return nullptr;
  }
  return project;
}

bool Finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool Finite(const glm::quat& q) {
  return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// A turn that can be made a rotation: finite and not (near) zero. A card
// file or a peer may hand over anything.
bool UsableRotation(const glm::quat& q) { return Finite(q) && glm::length(q) > 1e-6f; }

// A pose that would put NaN or infinity into the room, or a scale of zero
// or less that collapses the project, is not applied.
bool UsablePose(const CardRecord& card) {
  const bool scene = Finite(card.m_user_position) && UsableRotation(card.m_user_rotation) &&
                     Finite(card.m_scene_position) && UsableRotation(card.m_scene_rotation) &&
                     Finite(card.m_scene_scale) && card.m_scene_scale.x > 0.0f;
  return scene;
}

bool UsableSecondPose(const CardRecord& card) {
  return Finite(card.m_position_2) && UsableRotation(card.m_rotation_2) && Finite(card.m_scale_2) &&
         card.m_scale_2.x > 0.0f;
}

// The card's render settings put into `project`'s render schemes and
// shared; empty settings leave what the opening gave.
void ApplySettings(VoxelProject& project, const std::string& settings) {
  if (settings.empty()) return;
  if (RenderSchemes* schemes = project.GetRenderSchemes()) schemes->Deserialize(Json::Value(settings));
  project.ShareProjectSettings();
}

// The card's time point within the project's: a point beyond the last one
// shows the last, one before the first the first.
int FrameOf(const CardRecord& card, VoxelProject& project) {
  const int count = project.GetFrameCount();
  if (count <= 0) return 0;
  return std::clamp(card.m_currentFrame, 0, count - 1);
}

// Turns the world about its vertical (Z) axis so that the viewer faces the
// card's heading, then moves it so that the head lands on the card's
// position; the camera looks along the card's forward direction. Pitch and
// roll of the card's view go to the camera only.
void TurnAndMoveViewer(Core& core, const CardRecord& card) {
  const glm::mat3 rotation = glm::mat3_cast(glm::normalize(card.m_user_rotation));
  const glm::vec3 forward = -rotation[2];
  if (VF::VRWorldTransform* world = ViewerHost::Of(&core)->WorldTransform()) {
    // A turn or move still animating would carry the view off the card's.
    world->StopAnimation();
    const glm::vec4 d = world->GetCombinedMatrix() * glm::vec4(0.0f, 0.0f, -1.0f, 0.0f);
    const float current = std::atan2(d.y, d.x);
    const float wanted = std::atan2(forward.y, forward.x);
    world->SetRotation(world->GetRotation() + (wanted - current));
    const glm::vec3 head = world->GetHeadPositionWorld();
    const glm::vec3 translation = card.m_user_position - head + world->GetTranslation();
    world->SetTranslation(translation);
    world->AnimateTranslation(translation);
  }
  if (VF::Camera* camera = ViewerHost::Of(&core)->Camera()) camera->SetDirection(forward);
}

}  // namespace

void CardManager::RestoreState(CardRecord card, bool lead, bool fromSession) {
  if (m_core == nullptr) return;
  const SessionNames session = ReadSessionNames(*m_core);
  const NarrationPlayer* narration = SessionHost::Of(m_core)->Narration();
  const bool narrationPlaying = narration != nullptr && narration->GetState() == k_narrationPlaying;
  const bool sessionShowsCard = card.m_projectName == session.opened && card.m_projectName_2 == session.attached;
  if (!fromSession && !narrationPlaying && !sessionShowsCard) {
    m_isRestoringSharedCard = true;
    m_sharedCard = card;
    if (MultiplayerClient* client = SessionHost::Of(m_core)->Client()) {
      client->UpdateOpenedProject(card.m_projectName);
      client->UpdateAttachedProject(card.m_projectName_2.empty() ? std::string(k_noProject) : card.m_projectName_2);
      // The session's answer switches the projects; the stored card is
      // restored then.
      if (client->GetState() == MultiplayerClient::Connected && !lead) return;
    }
  }
  const std::weak_ptr<char> alive = m_alive;
  TaskManager::GetInstance()->AddMainThreadJob(
      new std::function<void()>([this, alive, card = std::move(card), lead, fromSession] {
        if (alive.expired()) return;
        RestoreJob(card, lead, fromSession);
      }));
}

void CardManager::RestoreState(CardRecord card, const std::string& secondName) {
  if (m_core == nullptr) return;
  const std::weak_ptr<char> alive = m_alive;
  TaskManager::GetInstance()->AddMainThreadJob(
      new std::function<void()>([this, alive, card = std::move(card), secondName] {
        if (alive.expired()) return;
        RestoreNamedJob(card, secondName);
      }));
}

VoxelProject* CardManager::OpenMainProject(const CardRecord& card, bool lead, VolumeLibrary::LibraryEntry* entry) {
  CardMenusHost* menus = CardMenusHost::Of(m_core);
  VolumeLibrary* library = LibrariesHost::Of(m_core)->Volumes();
  menus->ShowRootMenu();
  if (library == nullptr || !library->HasEntry(card.m_projectName)) {
    Print(2, "Card restore: the volume library has no project named \"%s\"", card.m_projectName.c_str());
    return nullptr;
  }
  *entry = library->GetEntry(card.m_projectName);
  // The viewer makes the project object and installs it; the file is opened
  // into that one. Opened first and pushed after, the project would be
  // replaced by the viewer's empty one.
  if (!menus->HasMenus()) {
    Print(2, "Card restore: there are no menus to show \"%s\" under; it is not opened", entry->path.c_str());
    return nullptr;
  }
  VoxelProject* main =
      menus->ShowProjectViewer() ? BaseProject::ToVoxelProject(ProjectsHost::Of(m_core)->MainProject()) : nullptr;
  if (main == nullptr) {
    Print(2, "Card restore: the project viewer did not take the top of the menus; \"%s\" is not opened",
          entry->path.c_str());
    return nullptr;
  }
  if (!main->OpenProjectFile(entry->path.c_str(), false, lead)) {
    Print(2, "Card restore: the main project \"%s\" could not be opened; it is not shown", entry->path.c_str());
    // The menus go back to the root, and the room must not keep showing
    // the viewer's empty project (nor the projects the card was to
    // replace): popping the viewer closes the projects.
    menus->LeaveProjectViewer();
    ProjectsHost::Of(m_core)->CloseProjects();
    return nullptr;
  }
  return main;
}

void CardManager::ApplyPose(const CardRecord& card, VoxelProject& main, bool lead, bool alwaysPlace,
                            const std::string& name) {
  const int clientState = ClientState(*m_core);
  main.SetProjectName(name);
  const int frame = FrameOf(card, main);
  main.LoadFrame(frame, true);
  ApplySettings(main, card.m_shaderSettings);
  if (clientState != MultiplayerClient::Connected) TurnAndMoveViewer(*m_core, card);
  main.LoadFrame(frame, true);
  main.FadeBoundingBox();
  main.SetProjectDefaultPosition(card.m_scene_position);
  main.SetProjectDefaultRotation(glm::normalize(card.m_scene_rotation));
  main.SetProjectDefaultScale(card.m_scene_scale);
  main.SetFrustum(card.m_user_position, glm::mat4_cast(glm::normalize(card.m_user_rotation)));
  if (alwaysPlace || clientState != MultiplayerClient::Connected || lead) main.ResetPositionInRoom();
  if (KeyFrameManager* keyFrames = SessionHost::Of(m_core)->KeyFrames()) keyFrames->SetPlayIntroSequence(false);
}

void CardManager::FinishRestore() {
  // A narration that put a recorded state back has the next frame update
  // apply the session's project placements over the card's.
  NarrationPlayer* narration = SessionHost::Of(m_core)->Narration();
  if (narration != nullptr && narration->GetIsRestoringState()) {
    if (StateSync::WorldState* shared = SessionHost::Of(m_core)->World()) shared->SetReceivedUpdate(true);
    narration->SetIsRestoringState(false);
  }
  ClearSharedCard();
  CardMenusHost::Of(m_core)->ShowProjectMenu();
}

void CardManager::RestoreJob(const CardRecord& card, bool lead, bool fromSession) {
  const SessionNames session = ReadSessionNames(*m_core);
  VolumeLibrary::LibraryEntry entry;
  VoxelProject* main = OpenMainProject(card, lead, &entry);
  if (main == nullptr) {
    RestoreFailed();
    return;
  }
  VolumeLibrary* library = LibrariesHost::Of(m_core)->Volumes();
  const bool takeSessionName = fromSession && SessionNamesProject(session.opened) && entry.name != session.opened;
  if (takeSessionName) {
    main->SetProjectName(session.opened);
    library->DeleteEntry(entry.name);
  }
  if (m_refreshProjectInfoCallback != nullptr) {
    const std::string dataType =
        library->HasEntry(card.m_projectName) ? library->GetEntry(card.m_projectName).dataType : std::string();
    m_refreshProjectInfoCallback->PerformVoidCallbackStringArg(dataType);
  }
  const int clientState = ClientState(*m_core);

  if (card.m_has_2 && library->HasEntry(card.m_projectName_2)) {
    const VolumeLibrary::LibraryEntry second = library->GetEntry(card.m_projectName_2);
    if (ProjectIO::IsAProjectFile(VF::Path(second.path))) {
      if (VoxelProject* attached = OpenAttachedProject(m_core, second.path)) {
        ProjectsHost::Of(m_core)->SetAttachedProject(attached);
        // Named as the library names it, as the main project is: a card
        // taken later must name a project the library holds.
        attached->SetProjectName(second.name);
        if (fromSession && SessionNamesProject(session.attached) && card.m_projectName_2 != session.attached) {
          library->DeleteEntry(second.name);
          attached->SetProjectName(session.attached);
        }
        ApplySettings(*attached, card.m_shaderSettings_2);
        if (card.m_hasPose && UsableSecondPose(card)) {
          attached->SetProjectDefaultScale(card.m_scale_2);
          attached->SetProjectDefaultRotation(glm::normalize(card.m_rotation_2));
          attached->SetProjectDefaultPosition(card.m_position_2);
        }
        if (clientState != MultiplayerClient::Connected || lead) attached->ResetPositionInRoom();
        attached->LoadFirstFrame();
        attached->FadeBoundingBox();
      }
    } else {
      Print(2, "Card restore: the attached project \"%s\" is not a project; only the main project is shown",
            second.path.c_str());
    }
  }

  MenuFeedbackHost::Of(m_core)->ReloadProjectDependentMenus(main->GetChannelCount());
  // A project the session names differently keeps the session's name: its
  // library entry under the other name is gone.
  const std::string name = takeSessionName ? session.opened : card.m_projectName;
  const bool posed = card.m_hasPose && UsablePose(card);
  if (card.m_hasPose && !posed)
    Print(1, "Card restore: the card of \"%s\" holds a pose that is not a sound placement; the project is shown "
          "at its default place", card.m_projectName.c_str());
  if (posed) {
    ApplyPose(card, *main, lead, false, name);
  } else {
    // A card without a pose: the project takes its default place, from its
    // own box. The one placed while it was created used the placeholder box
    // of -1 .. 1, which showed a 128-voxel stack 64 room units wide around
    // the viewer. A participant takes the session's pose instead; a lead
    // card was placed by the opening itself.
    if (!lead && clientState != MultiplayerClient::Connected) main->ResetPositionInRoom();
    main->SetProjectName(name);
    main->LoadFirstFrame();
    main->FadeBoundingBox();
  }
  FinishRestore();
}

void CardManager::RestoreNamedJob(const CardRecord& card, const std::string& secondName) {
  if (MultiplayerClient* client = SessionHost::Of(m_core)->Client()) {
    client->UpdateOpenedProject(card.m_projectName);
    client->UpdateAttachedProject(secondName.empty() ? std::string(k_noProject) : secondName);
  }
  VolumeLibrary::LibraryEntry entry;
  VoxelProject* main = OpenMainProject(card, true, &entry);
  if (main == nullptr) {
    // A shared card still pending stays pending: this form did not set it.
    ++m_failedRestores;
    return;
  }
  VolumeLibrary* library = LibrariesHost::Of(m_core)->Volumes();
  if (!secondName.empty() && library->HasEntry(secondName)) {
    const VolumeLibrary::LibraryEntry second = library->GetEntry(secondName);
    if (VoxelProject* attached = OpenAttachedProject(m_core, second.path)) {
      ProjectsHost::Of(m_core)->SetAttachedProject(attached);
      attached->SetProjectName(second.name);
      attached->ResetPositionInRoom();
      attached->LoadFirstFrame();
      attached->FadeBoundingBox();
    }
  }
  MenuFeedbackHost::Of(m_core)->ReloadProjectDependentMenus(main->GetChannelCount());
  const bool posed = card.m_hasPose && UsablePose(card);
  if (card.m_hasPose && !posed)
    Print(1, "Card restore: the card of \"%s\" holds a pose that is not a sound placement; the project is shown "
          "at its default place", card.m_projectName.c_str());
  if (posed) {
    ApplyPose(card, *main, true, true, card.m_projectName);
  } else {
    main->SetProjectName(card.m_projectName);
    main->LoadFirstFrame();
    main->FadeBoundingBox();
  }
  FinishRestore();
}
