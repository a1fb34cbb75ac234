// Opening and closing projects from the application, and the menus and
// server discovery that go with them.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <string>
#include <thread>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "cards/cardmanager.h"
#include "datalibraries/volumelibrary.h"
#include "core/core.h"
#include "multiplayer/multiplayerclient.h"
#include "vfframework/vfcamera.h"
#include "foundation/voxels/octree/itransformation.h"
#include "misc/coretrace.h"
#include "menustates/menustatemachine.h"
#include "menustates/menustates.h"
#include "misc/logging.h"
#include "narration/narrationplayer.h"
#include "presentations/presentationmanager.h"
#include "projectfileio/projectio.h"
#include "projects/baseproject.h"
#include "projects/voxelproject/voxelproject.h"
#include "vfframework/vfvr/desktopvr.h"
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

// The desktop camera's start, and the shares of the window a project must
// fill there (of its height or of its width) to stay where it is, and that
// it fills once the camera has come nearer.
constexpr glm::vec3 k_startEye{0.0f, -1.5f, 1.5f};
constexpr float k_smallestStartShare = 0.6f;
constexpr float k_framedShare = 0.7f;

// The larger of the shares of the window's width and height that the box's
// corners span, seen from `eye` along +y (up +z) through `projection`; -1
// when a corner is not in front of the near plane.
float SpannedShare(const std::array<glm::vec3, 8>& corners, const glm::mat4& projection, const glm::vec3& eye) {
  const glm::mat4 view = glm::lookAt(eye, eye + glm::vec3(0.0f, 1.0f, 0.0f), glm::vec3(0.0f, 0.0f, 1.0f));
  glm::vec2 low(INFINITY), high(-INFINITY);
  for (const glm::vec3& corner : corners) {
    const glm::vec4 clip = projection * view * glm::vec4(corner, 1.0f);
    // In front of the near plane: depth inside the clip volume's front.
    if (!(clip.w > 0.0f) || clip.z < -clip.w) return -1.0f;
    const glm::vec2 ndc = glm::vec2(clip) / clip.w;
    low = glm::min(low, ndc);
    high = glm::max(high, ndc);
  }
  const glm::vec2 share = (high - low) * 0.5f;
  return std::max(share.x, share.y);
}

// The volume file that a project path (its folder or its file) leads to;
// empty when it leads to none.
VF::Path VolumeFileOf(const std::string& path) {
  VF::Path folder;
  std::string name;
  bool isImaris = false;
  if (!ProjectIO::ResolveProjectLocation(VF::Path(path), folder, name, isImaris)) return {};
  return folder / (name + (isImaris ? ".ims" : ".vxg"));
}

// Whether two project paths lead to one volume file on disk.
bool SameProject(const std::string& a, const std::string& b) {
  if (a == b) return true;
  const VF::Path fileA = VolumeFileOf(a);
  const VF::Path fileB = VolumeFileOf(b);
  std::error_code error;
  return !fileA.empty() && !fileB.empty() && std::filesystem::equivalent(fileA, fileB, error);
}

// The library's entry for a project path: the stored one when the stem is
// known and its path leads to this project (however it is spelled), else a
// new one with this path, saved. The library and the card know projects by
// name, and conversions name a project after its volume: a stored entry of
// the same name that leads elsewhere (another folder's project, or one that
// is gone) would open that project instead of the one asked for, so the
// asked one takes the name's entry, as an import of it would. The
// placeholder stem always gets a fresh entry with its current path: the
// placeholder files lie wherever this installation put them.
VolumeLibrary::LibraryEntry EnsureEntry(VolumeLibrary& library, const std::string& path, const char* placeholder) {
  const std::string stem = VF::Path(path).stem().string();
  if (library.HasEntry(stem) && stem != placeholder) {
    VolumeLibrary::LibraryEntry stored = library.GetEntry(stem);
    if (SameProject(stored.path, path)) return stored;
  }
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
  if (hasAttached && VF::Path(attachedPath).stem().string() == mainEntry.name &&
      !SameProject(mainEntry.path, attachedPath)) {
    // One name leads to one project: the attached one would take the main
    // one's entry and open in its place. The main project is the one asked
    // for; the pair cannot be told apart by name.
    Print(1,
          "OpenProjectByPath: the attached project \"%s\" has the main project's name \"%s\"; projects are "
          "known by name, so the main project is shown in its place",
          attachedPath.c_str(), mainEntry.name.c_str());
    attachedEntry = mainEntry;
  } else if (hasAttached) {
    attachedEntry = EnsureEntry(library, attachedPath, "empty2");
  }

  CardManager* cards = m_core->GetCardManager();
  auto [restoringShared, card] = cards->GetIsRestoringSharedCard();
  card.m_projectName = mainEntry.name;
  card.m_projectName_2 = hasAttached ? attachedEntry.name : std::string(k_noProject);
  card.m_has_2 = hasAttached;
  cards->RestoreState(card, restoringShared, skipSessionCheck);
  return true;
}

void vxApplication::FrameDesktopCamera() {
  if (!m_frameOpenedProjects || m_core == nullptr) return;
  // The main menu's list closes a project and opens the next without the
  // application's own close: the next one starts from the start camera and
  // is framed, as a view of it would start, unless a narration or a
  // presentation that plays holds the camera.
  const unsigned installs = m_core->GetProjectInstalls();
  if (installs != m_framedProjectInstalls) {
    m_framedProjectInstalls = installs;
    const NarrationPlayer* narration = m_core->GetNarrationPlayer();
    const PresentationManager* presentations = m_core->GetPresentationManager();
    const bool narrationPlays = narration != nullptr && narration->GetState() == k_narrationPlaying;
    const bool presentationPlays = presentations != nullptr && presentations->GetState() == k_presentationPlaying;
    if (m_cameraTransformationSet && !narrationPlays && !presentationPlays) ResetDesktopCamera();
  }
  if (m_cameraTransformationSet) return;
  const BaseProject* project = m_core->GetProject();
  const ITransformation* placement = project != nullptr ? project->GetTransformation() : nullptr;
  const VF::Camera* camera = m_core->GetCamera();
  if (BaseProject::ToVoxelProject(m_core->GetProject()) == nullptr || placement == nullptr || camera == nullptr)
    return;
  // Not before the window has given the camera its projection.
  const glm::mat4 projection = camera->GetProjection();
  if (!(projection[1][1] > 0.0f) || !(projection[0][0] > 0.0f)) return;
  m_cameraTransformationSet = true;
  // A head set's user stands where the room puts them; only the desktop
  // view's camera is moved.
  const VRSelector* selector = m_core->GetVRSelector();
  if (selector == nullptr || selector->ShouldUseVirtualDisplay() ||
      dynamic_cast<const NullVR*>(selector->GetVR().get()) == nullptr)
    return;
  VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  if (world == nullptr) return;
  const auto [low, high] = placement->GetDataBox();
  const glm::mat4 matrix = placement->GetMatrix();
  std::array<glm::vec3, 8> corners{};
  float front = INFINITY;
  for (int i = 0; i < 8; ++i) {
    const glm::vec3 local((i & 1) != 0 ? high.x : low.x, (i & 2) != 0 ? high.y : low.y, (i & 4) != 0 ? high.z : low.z);
    corners[static_cast<std::size_t>(i)] = glm::vec3(matrix * glm::vec4(local, 1.0f));
    front = std::min(front, corners[static_cast<std::size_t>(i)].y);
  }
  if (!std::isfinite(front) || !(front > k_startEye.y)) return;
  if (SpannedShare(corners, projection, k_startEye) >= k_smallestStartShare) return;
  // The share grows as the camera comes forward: halved until the camera
  // stands where the box fills the framed share (never inside its near
  // plane's reach of the box's front).
  float far = k_startEye.y;
  float near = front - 2.0f * camera->GetNearPlane();
  if (!(near > far)) return;
  for (int step = 0; step < 40; ++step) {
    const float middle = 0.5f * (far + near);
    const float share = SpannedShare(corners, projection, glm::vec3(k_startEye.x, middle, k_startEye.z));
    if (share < 0.0f || share > k_framedShare)
      near = middle;
    else
      far = middle;
  }
  world->SetTranslation(glm::vec3(k_startEye.x, far, k_startEye.z));
}

void vxApplication::ResetDesktopCamera() {
  if (m_core == nullptr) return;
  ResetFlownCamera();
  const VRSelector* selector = m_core->GetVRSelector();
  if (selector == nullptr || selector->ShouldUseVirtualDisplay() ||
      dynamic_cast<const NullVR*>(selector->GetVR().get()) == nullptr)
    return;
  if (VF::Camera* camera = m_core->GetCamera()) camera->SetDirection(glm::vec3(0.0f, 1.0f, 0.0f));
  if (VF::VRWorldTransform* world = m_core->GetVRWorldTransform()) {
    world->SetRotation(0.0f);
    world->SetTranslation(k_startEye);
  }
  m_cameraTransformationSet = false;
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
    world->SetTranslation(k_startEye);
  }
}

void vxApplication::ResetFlownCamera() {
  if (m_core == nullptr) return;
  const VRSelector* selector = m_core->GetVRSelector();
  if (selector != nullptr && selector->ShouldUseVirtualDisplay()) return;
  if (VF::VRWorldTransform* world = m_core->GetVRWorldTransform()) {
    world->StopAnimation();
    world->SetRotation(m_startWorldAngle);
    world->SetTranslation(m_startWorldTranslation);
  }
  if (VF::Camera* camera = m_core->GetCamera()) {
    camera->SetUp(glm::vec3(0.0f, 0.0f, 1.0f));
    camera->SetDirection(glm::vec3(0.0f, 1.0f, 0.0f));
  }
}
