// Restoring a card's projects into the room.
#include "cards/cardmanager.h"

#include <functional>
#include <string>
#include <utility>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>

#include "datalibraries/volumelibrary.h"
#include "core/core.h"
#include "foundation/voxels/export/saveimage.h"
#include "foundation/voxels/octree/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "csharp/csharpcallback.h"
#include "menustates/menustatemachine.h"
#include "menustates/menustates.h"
#include "misc/logging.h"
#include "projectfileio/projectio.h"
#include "statesync/worldstate.h"
#include "taskmanager/taskmanager.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

constexpr int k_narrationPlaying = 2;
constexpr int k_connectedParticipant = 2;
constexpr const char* k_noProject = "\n";

struct SessionNames {
  std::string opened;
  std::string attached;
};

SessionNames ReadSessionNames(const Core& core) {
  const StateSync::WorldState* shared = core.GetWorldState();
  if (shared == nullptr) return {};
  return {shared->record.openedProject, shared->record.attachedProject};
}

// The last part of a project's name (its folder or file), with nothing in
// it that would make a second folder level.
std::string FileNamePartOf(const std::string& name) {
  std::string part = name;
  while (!part.empty() && (part.back() == '/' || part.back() == '\\')) part.pop_back();
  const std::size_t cut = part.find_last_of("/\\");
  if (cut != std::string::npos) part = part.substr(cut + 1);
  for (char& c : part)
    if (c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|') c = '_';
  if (part == "." || part == "..") part.clear();
  return part;
}

int ClientState(const Core& core) {
  const MultiplayerClient* client = core.GetMultiplayerClient();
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

}  // namespace

void CardManager::RestoreState(CardRecord card, bool lead, bool fromSession) {
  if (m_core == nullptr) return;
  const SessionNames session = ReadSessionNames(*m_core);
  const NarrationPlayer* narration = m_core->GetNarrationPlayer();
  const bool narrationPlaying = narration != nullptr && narration->GetState() == k_narrationPlaying;
  const bool sessionShowsCard = card.m_projectName == session.opened && card.m_projectName_2 == session.attached;
  if (!fromSession && !narrationPlaying && !sessionShowsCard) {
    m_isRestoringSharedCard = true;
    m_sharedCard = card;
    if (MultiplayerClient* client = m_core->GetMultiplayerClient()) {
      client->UpdateOpenedProject(card.m_projectName);
      client->UpdateAttachedProject(card.m_projectName_2.empty() ? std::string(k_noProject) : card.m_projectName_2);
      // The session's answer switches the projects; the stored card is
      // restored then.
      if (client->GetState() == k_connectedParticipant && !lead) return;
    }
  }
  const std::weak_ptr<char> alive = m_alive;
  TaskManager::GetInstance()->AddMainThreadJob(new std::function<void()>([this, alive, card, lead, fromSession] {
    if (alive.expired()) return;
    RestoreJob(card, lead, fromSession);
  }));
}

void CardManager::RestoreState(CardRecord card, const std::string& secondName) {
  card.m_has_2 = !secondName.empty();
  card.m_projectName_2 = card.m_has_2 ? secondName : std::string(k_noProject);
  RestoreState(std::move(card), false, false);
}

void CardManager::RefreshProjectTreeView() {
  if (m_refreshProjectTree != nullptr) m_refreshProjectTree->PerformVoidCallback();
}

void CardManager::RefreshPresentationTreeView() {
  if (m_refreshPresentationTree != nullptr) m_refreshPresentationTree->PerformVoidCallback();
}

void CardManager::RestoreJob(const CardRecord& card, bool lead, bool fromSession) {
  const SessionNames session = ReadSessionNames(*m_core);
  MenuStateMachine* menus = m_core->GetMenuStateMachine();
  VolumeLibrary* library = m_core->GetVolumeLibrary();
  if (menus != nullptr) {
    menus->Reset();
    menus->PushState<RootMenuState>();
  }
  if (library == nullptr || !library->HasEntry(card.m_projectName)) {
    Print(2, "Card restore: the volume library has no project named \"%s\"", card.m_projectName.c_str());
    RestoreFailed();
    return;
  }
  const VolumeLibrary::LibraryEntry entry = library->GetEntry(card.m_projectName);
  // The viewer makes the project object and installs it; the file is opened
  // into that one. Opened first and pushed after, the project would be
  // replaced by the viewer's empty one.
  if (menus == nullptr) {
    Print(2, "Card restore: there are no menus to show \"%s\" under; it is not opened", entry.path.c_str());
    RestoreFailed();
    return;
  }
  menus->PushState<ProjectViewerState>();
  VoxelProject* main = menus->IsProjectViewerState() ? BaseProject::ToVoxelProject(m_core->GetProject()) : nullptr;
  if (main == nullptr) {
    Print(2, "Card restore: the project viewer did not take the top of the menus; \"%s\" is not opened",
          entry.path.c_str());
    RestoreFailed();
    return;
  }
  if (!main->OpenProjectFile(entry.path.c_str(), false, lead)) {
    Print(2, "Card restore: the main project \"%s\" could not be opened; it is not shown", entry.path.c_str());
    // The menus go back to the root, and the room must not keep showing
    // the viewer's empty project (nor the projects the card was to
    // replace): popping the viewer closes the projects.
    menus->PopState();
    m_core->CloseProjects();
    RestoreFailed();
    return;
  }
  // A card carries no pose: the project takes its default place, from its
  // own box. The one placed while it was created used the placeholder box
  // of -1 .. 1, which showed a 128-voxel stack 64 room units wide around
  // the viewer. A participant takes the session's pose instead; a lead
  // card was placed by the opening itself.
  if (!lead && ClientState(*m_core) != k_connectedParticipant) main->ResetPositionInRoom();
  main->LoadFirstFrame();
  const bool takeSessionName = fromSession && SessionNamesProject(session.opened) && entry.name != session.opened;
  if (takeSessionName) library->DeleteEntry(entry.name);

  if (card.m_has_2 && library->HasEntry(card.m_projectName_2)) {
    const VolumeLibrary::LibraryEntry second = library->GetEntry(card.m_projectName_2);
    if (ProjectIO::IsAProjectFile(VF::Path(second.path))) {
      if (VoxelProject* attached = OpenAttachedProject(m_core, second.path)) {
        if (fromSession && SessionNamesProject(session.attached) && card.m_projectName_2 != session.attached) {
          library->DeleteEntry(second.name);
          attached->SetProjectName(session.attached);
        }
        if (ClientState(*m_core) != k_connectedParticipant || lead) attached->ResetPositionInRoom();
        attached->LoadFirstFrame();
        m_core->SetAttachedProject(attached);
        attached->FadeBoundingBox();
      }
    } else {
      Print(2, "Card restore: the attached project \"%s\" is not a project; only the main project is shown",
            second.path.c_str());
    }
  }

  menus->ReloadProjectDependentMenus(main->GetChannelCount());
  main->SetProjectName(takeSessionName ? session.opened : card.m_projectName);
  main->FadeBoundingBox();
  ClearSharedCard();
  menus->PushState<DenseVoxelActionMenuState>();
  VirtualDisplay* display = m_core->GetVirtualDisplay();
  if (menus->IsMenuOpen() && display != nullptr) {
    display->SetViewVisible(0, false);
    display->ResetPosition(false, false);
  }
}

CardRecord CardManager::CreateCard() const {
  CardRecord card;
  if (m_core == nullptr) return card;
  const BaseProject* project = m_core->GetProject();
  if (project == nullptr) return card;
  card.m_projectName = project->GetProjectName();
  card.m_title = FileNamePartOf(card.m_projectName);
  if (const VoxelProject* voxels = m_core->GetCurrentProject()) card.m_currentFrame = voxels->GetCurrentFrameId();
  if (const VoxelProject* attached = m_core->GetAttachedProject()) {
    card.m_projectName_2 = attached->GetProjectName();
    card.m_has_2 = true;
    if (const ITransformation* t = attached->GetTransformation()) {
      card.m_position_2 = t->GetPosition();
      card.m_rotation_2 = glm::quat_cast(glm::mat3(t->GetRotation()));
      card.m_scale_2 = glm::vec3(t->GetScale());
    }
  }
  if (const VoxelProject* voxels = m_core->GetCurrentProject()) {
    if (const ITransformation* t = voxels->GetTransformation()) {
      card.m_scene_position = t->GetPosition();
      card.m_scene_rotation = glm::quat_cast(glm::mat3(t->GetRotation()));
      card.m_scene_scale = glm::vec3(t->GetScale());
    }
  }
  if (const VF::VRWorldTransform* world = m_core->GetVRWorldTransform()) {
    card.m_user_position = world->GetHeadPositionWorld();
    card.m_user_rotation = glm::quat_cast(glm::mat3(world->GetCombinedMatrix()));
  }
  card.m_hasPose = true;
  return card;
}

std::string CardManager::SaveCard(CardRecord& card, Raster image, std::string* failure) {
  std::string folder = FileNamePartOf(card.m_projectName);
  if (folder.empty()) folder = "untitled";
  const std::string name = UnusedFileName("cards/" + folder + "/" + VF::FileSystem::GenDateTimeSecStr(), ".png",
                                          VF::Location::UserPictures);
  std::string path;
  std::string reason;
  WritePngFile(std::move(image), name, VF::Location::UserPictures, false,
               [&path, &reason](const std::string& written, const std::string& why) {
                 path = written;
                 reason = why;
               });
  if (reason.empty()) card.m_imageFilename = path;
  if (failure != nullptr) *failure = reason;
  return path;
}
