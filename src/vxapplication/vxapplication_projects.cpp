// Opening and closing projects from the application, and the menus and
// server discovery that go with them.
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "cards/cardmanager.h"
#include "datalibraries/volumelibrary.h"
#include "core/core.h"
#include "multiplayer/multiplayerclient.h"
#include "vfframework/vfcamera.h"
#include "misc/coretrace.h"
#include "menustates/menustatemachine.h"
#include "menustates/menustates.h"
#include "misc/logging.h"
#include "narration/narrationplayer.h"
#include "presentations/presentationmanager.h"
#include "projectfileio/projectio.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrwidgets/vrselector.h"
#include "vxapplication/vxapplication.h"

namespace {

constexpr int k_narrationPlaying = 2;
constexpr int k_presentationPlaying = 1;
constexpr int k_projectViewerType = 7;
constexpr int k_rootType = 0;
constexpr const char* k_noProject = "\n";
constexpr auto k_discoveryWait = std::chrono::milliseconds(300);

// The library's entry for a project path: the stored one for a known stem
// (a moved project keeps its stored path), else a new one with this path,
// saved. The placeholder stem always gets a fresh entry with its current
// path: the placeholder files lie wherever this installation put them.
VolumeLibrary::LibraryEntry EnsureEntry(VolumeLibrary& library, const std::string& path, const char* placeholder) {
  const std::string stem = VF::Path(path).stem().string();
  if (library.HasEntry(stem) && stem != placeholder) return library.GetEntry(stem);
  VolumeLibrary::LibraryEntry entry;
  entry.path = path;
  entry.name = stem;
  library.PutEntry(entry, "", true);
  return entry;
}

}  // namespace

bool vxApplication::OpenProjectByPath(const std::string& path, const std::string& attachedPath,
                                      bool skipSessionCheck) {
  // The frame model of Update reads the calls in the shell's record.
  ShellTrace::Add("vxApplication::OpenProjectByPath(" + path + "," + attachedPath + "," +
                  (skipSessionCheck ? "1" : "0") + ")");
  const bool hasAttached = !attachedPath.empty();
  // Paths are bytes here: a round trip through the C library's code page
  // would refuse every non-ASCII name under the classic locale.
  if (!ProjectIO::IsAProjectFile(VF::Path(path))) {
    Print(2, "OpenProjectByPath: \"%s\" is not a project", path.c_str());
    return false;
  }
  if (hasAttached && !ProjectIO::IsAProjectFile(VF::Path(attachedPath))) {
    Print(2, "OpenProjectByPath: the attached project \"%s\" is not a project", attachedPath.c_str());
    return false;
  }
  if (m_core == nullptr || m_core->GetVolumeLibrary() == nullptr || m_core->GetCardManager() == nullptr) {
    Print(2, "OpenProjectByPath: \"%s\" cannot be opened before the application is initialised", path.c_str());
    return false;
  }
  VolumeLibrary& library = *m_core->GetVolumeLibrary();
  const VolumeLibrary::LibraryEntry mainEntry = EnsureEntry(library, path, "empty");
  VolumeLibrary::LibraryEntry attachedEntry;
  if (hasAttached) attachedEntry = EnsureEntry(library, attachedPath, "empty2");

  CardManager* cards = m_core->GetCardManager();
  auto [restoringShared, card] = cards->GetIsRestoringSharedCard();
  card.m_projectName = mainEntry.name;
  card.m_projectName_2 = hasAttached ? attachedEntry.name : std::string(k_noProject);
  card.m_has_2 = hasAttached;
  cards->RestoreState(card, restoringShared, skipSessionCheck);
  return true;
}

void vxApplication::CloseOpenedProject() {
  ++m_closeOpenedProjectCalls;
  ShellTrace::Add("vxApplication::CloseOpenedProject");
  if (m_core == nullptr || m_core->GetProject() == nullptr) return;
  m_core->CloseProjects();
  if (MenuStateMachine* menus = m_core->GetMenuStateMachine()) {
    menus->Reset();
    menus->PushState<RootMenuState>();
  }
  const NarrationPlayer* narration = m_core->GetNarrationPlayer();
  const PresentationManager* presentations = m_core->GetPresentationManager();
  const bool narrationPlays = narration != nullptr && narration->GetState() == k_narrationPlaying;
  const bool presentationPlays = presentations != nullptr && presentations->GetState() == k_presentationPlaying;
  if (!narrationPlays && !presentationPlays) ResetCameraTransformation();
}

void vxApplication::OpenProjectList() {
  if (m_core == nullptr) return;
  if (m_core->GetProject() != nullptr) m_core->CloseProjects();
  MenuStateMachine* menus = m_core->GetMenuStateMachine();
  if (menus == nullptr) return;
  menus->Reset();
  menus->PushState<RootMenuState>();
  menus->PushState<MainMenuState>();
}

void vxApplication::OpenHelpMenu() {
  if (m_core == nullptr) return;
  MenuStateMachine* menus = m_core->GetMenuStateMachine();
  VirtualDisplay* display = m_core->GetVirtualDisplay();
  if (menus == nullptr) return;
  if (display != nullptr) display->SetViewVisible(0, true);
  const int wanted = m_core->GetCurrentProject() != nullptr ? k_projectViewerType : k_rootType;
  // Down to the wanted state, or to the bottom one when it is not stacked.
  while (menus->GetFrontState() != nullptr && menus->GetFrontState()->GetType() != wanted &&
         menus->GetStateTypes().size() > 1) {
    menus->PopState();
  }
  if (display != nullptr) display->SetViewVisible(0, true);
  menus->PushState<HelpMenuState>();
  menus->SetIsMenuOpen(true, true);
}

std::vector<ServerInfo> vxApplication::DiscoverLocalServers() {
  MultiplayerClient* client = m_core != nullptr ? m_core->GetMultiplayerClient() : nullptr;
  if (client == nullptr) {
    Print(1, "DiscoverLocalServers: no multiplayer client before the application is initialised");
    return {};
  }
  client->Init();
  client->DiscoverLocalServers();
  std::this_thread::sleep_until(std::chrono::steady_clock::now() + k_discoveryWait);
  client->Update(0.1f);
  return client->GetLocalServerList();
}

void vxApplication::ResetCameraTransformation() {
  m_cameraTransformationSet = false;
  if (m_core == nullptr) return;
  const VRSelector* selector = m_core->GetVRSelector();
  if (selector != nullptr && selector->ShouldUseVirtualDisplay()) return;
  if (VF::Camera* camera = m_core->GetCamera()) camera->SetDirection(glm::vec3(0.0f, 1.0f, 0.0f));
  if (VF::VRWorldTransform* world = m_core->GetVRWorldTransform()) {
    world->SetRotation(std::atan2(1.0f, 0.0f));
    world->SetTranslation(glm::vec3(0.0f, -1.5f, 1.5f));
  }
}

