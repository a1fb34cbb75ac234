/*
 * Takes a photo of the view with the trigger: holding it draws the camera's frame, releasing it
 * requests a capture, and the photo is then saved, shown on the TV or dropped. Update carries the
 * request through several frames, steered by the flags aiming, taking, captureRequested,
 * photoTaken and handled: one update registers a receiver, a later one takes the rendered raster,
 * and the following ones show the prompt and the flash. Configure must run first, since it fills
 * the callbacks and the frustum data. Saving goes through a card when a project is open and
 * through a background PNG write otherwise, and may be followed by a cloud copy.
 */
#include "toolchain/components/cameratool/cameratoollogic.h"

#include <GL/glew.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "aws/s3handler.h"
#include "capture/capturemanager.h"
#include "capture/callbackcapturereceiver.h"
#include "cards/cardmanager.h"
#include "cloudxr/cloudxrconcierge.h"
#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/export/saveimage.h"
#include "geometryrenderer/geometryrenderer.h"
#include "hud/hud.h"
#include "menustates/menustatemachine.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "online/userauthenticator.h"
#include "projects/voxelproject/voxelproject.h"
#include "roommanager/roommanager.h"
#include "taskmanager/task.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/toolsupport.h"
#include "toolchain/tool.h"
#include "vfframework/vffilesystem/filehandle.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/vrtrackeddevice.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vrwidgets/confirmationprompt.h"
#include "vrwidgets/vrselector.h"

namespace {

using IController = VF::VR::IController;

constexpr std::uint32_t k_grip = IController::Grip;
constexpr std::uint32_t k_trigger = IController::Trigger;
constexpr float k_pulse = 2.0f;
constexpr float k_lineSize = 0.001f;
constexpr int k_highResMilliseconds = 1500;
constexpr int k_failureMilliseconds = 5000;
constexpr float k_savedSeconds = 1.5f;
// The flash: 1.5 x 0.35 in front of the head, a 16:9 quad of half-diagonal
// 0.25 (cosine and sine of the diagonal).
constexpr float k_flashDistance = 0.525f;
constexpr float k_flashHalfDiagonal = 0.25f;
// Cosine over sine is 16 / 9. With the half-diagonal of 0.25 the quad reaches about 0.218 to each
// side and 0.123 up and down.
constexpr float k_flashCos = 0.8715758f;
constexpr float k_flashSin = 0.49026078f;
constexpr int k_flashFrames = 5;
const char* const k_widthSetting = "cameraHorizontalRes";
const char* const k_tvImage = "TVImage.png";

// Writes that tell how they ended.
enum WriteOutcome { Running = 0, Written = 1, Failed = 2 };

// The photo as a texture for the prompt's icon: sRGB, nearest, clamped.
// Raster rows are padded to 4 bytes, OpenGL's default unpack alignment.
VF::TexturePtr PhotoTexture(const Raster& photo) {
  const glm::ivec3 size = photo.GetSize();
  // Only a filled RGB8 raster can be uploaded with the format used below; anything else gives a
  // null texture.
  if (photo.GetDataType() != Raster::RGB8 || size.x < 1 || size.y < 1 || photo.GetData() == nullptr) return nullptr;
  VF::TexturePtr texture = VF::Texture::Create();
  texture->Bind(0);
  GLint alignment = 4;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  // The caller's alignment is put back after the upload. The value 4 matters for odd widths: a row
  // of 5 RGB pixels has 15 bytes but occupies 16, and another alignment would shear the picture.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8, size.x, size.y, 0, GL_RGB, GL_UNSIGNED_BYTE, photo.GetData());
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
  texture->Unbind();
  // The texture is filled by direct OpenGL calls, so its size and its single mip level are entered
  // by hand.
  texture->m_width = size.x;
  texture->m_height = size.y;
  texture->m_mipLevels = 1;
  return texture;
}

// Works on its own copy of the name. Only backslashes are replaced; forward slashes stay and keep
// dividing the storage key into folders.
std::string WithUnderscores(std::string name) {
  for (char& c : name)
    if (c == '\\') c = '_';
  return name;
}

// The file's name below the pictures folder, for the storage keys.
std::string NameBelowPictures(const std::string& path) {
  const std::string folder = VF::FileSystem::GetAbsolutePath(VF::Path(), VF::Location::UserPictures).string();
  // With the pictures folder "pics", "pics/a/b.png" becomes "a/b.png". A path that does not begin
  // with the folder is returned unchanged.
  if (!folder.empty() && path.compare(0, folder.size(), folder) == 0) {
    std::string rest = path.substr(folder.size());
    while (!rest.empty() && rest.front() == '/') rest.erase(rest.begin());
    return rest;
  }
  return path;
}

}  // namespace

CameraToolLogic::~CameraToolLogic() {
  savePhoto = resetPhoto = showOnTv = nullptr;
  photoTexture.reset();
  flashTexture.reset();
}

void CameraToolLogic::Configure(const pugi::xml_node&) {
  // The resting state: nothing is aimed or requested, and handled is true because no photo awaits
  // an answer.
  captureRequested = aiming = taking = photoTaken = false;
  handled = true;
  pendingTime = 0.0f;
  flashTexture = TextureManager::GetInstance().GetTexture(k_flashTexture, false);
  // x changes fastest, then y, then z, so the index is (x > 0) + 2 (y > 0) + 4 (z > 0). Corners 0
  // to 3 have z = -1 and 4 to 7 have z = 1; corner 5 is (1, -1, 1). DrawViewFrame names its edges
  // by these indices.
  std::size_t i = 0;
  for (int z = -1; z <= 1; z += 2)
    for (int y = -1; y <= 1; y += 2)
      for (int x = -1; x <= 1; x += 2) frustumCorners[i++] = glm::vec3(x, y, z);
  // Takes the corners of the clip cube back to view space. It is fixed, so it is computed once
  // here and only applied while aiming.
  inverseProjection = glm::inverse(glm::perspective(glm::radians(60.0f), 1.6f, 0.07f, 100.0f));
  // Kept as members so that SetupPrompt can hand the same functions to the prompt. They capture
  // this and are empty before Configure, hence the tests before each call.
  savePhoto = [this] { SavePhoto(); };
  resetPhoto = [this] { ResetPhoto(); };
  showOnTv = [this] { ShowOnTv(); };
}

void CameraToolLogic::Tell(const std::string& text, int milliseconds) const {
  if (tool != nullptr && tool->core != nullptr)
    if (HUD* hud = tool->core->GetHUD()) hud->DisplayText(text, milliseconds, 1);
}

// A press of any button clears the prompt and drops the photo awaiting an answer; only the trigger
// goes on to aim. It also withdraws an earlier capture request, so Update does not carry that on.
bool CameraToolLogic::OnPress(ControllerPtr, ControllerPtr, std::uint32_t button) {
  if (tool != nullptr && tool->core != nullptr)
    if (ConfirmationPrompt* prompt = tool->core->GetConfirmationPrompt()) prompt->Clear();
  if (resetPhoto) resetPhoto();
  if (button != k_trigger) return false;
  captureRequested = false;
  aiming = true;
  photoTaken = false;
  if (ConfigManager::GetBoolVariable("highResCameraCapture")) Tell(k_highResText, k_highResMilliseconds);
  return true;
}

// The common end of aiming, for a reported release and for one that Update detects itself. It only
// sets flags; the capture is started by Update.
void CameraToolLogic::RequestCapture(const ControllerPtr& controller) {
  if (controller) controller->SetVibration(k_pulse, 0);
  captureRequested = true;
  aiming = false;
  taking = true;
}

bool CameraToolLogic::OnUnpress(ControllerPtr controller, ControllerPtr, std::uint32_t button) {
  ConfirmationPrompt* prompt = tool != nullptr && tool->core != nullptr ? tool->core->GetConfirmationPrompt() : nullptr;
  const bool promptShown = prompt != nullptr && prompt->IsShown();
  if (button == k_trigger) {
    // No photo is taken over another one awaiting its answer.
    if (promptShown || photoPending) return false;
    RequestCapture(controller);
    // From now on Update may go on to the prompt and the flash once the photo has been taken.
    handled = false;
    // The boxes must be hidden before the photo's frame is rendered. TakeOver shows them again,
    // and so does the refusal in Update.
    HideRoiBoxes(true);
    return true;
  }
  if (button == k_grip && promptShown) {
    prompt->SetShown(false);
    return true;
  }
  return false;
}

// Covers both the current project and the attached one, as either can draw a box into the picture.
// Entries that are null or have no region of interest are passed over.
void CameraToolLogic::HideRoiBoxes(bool hidden) {
  if (tool == nullptr || tool->core == nullptr) return;
  Core* core = tool->core;
  for (VoxelProject* project : {BaseProject::ToVoxelProject(core->GetProject()), core->GetAttachedProject()})
    if (project != nullptr)
      if (ROIManager* roi = project->GetROIManager()) roi->SetDrawBoundingBox(!hidden);
}

// Each update does one stage and returns, because the picture is rendered between two updates. The
// order of the tests is the order of the stages: aiming, registering the receiver, taking over the
// raster, then prompt and flash.
void CameraToolLogic::Update(float dt) {
  if (tool == nullptr || tool->core == nullptr) return;
  Core* core = tool->core;
  const ControllerPtr& controller = tool->controller;

  // A release the head set did not report.
  const VRSelector* selector = core->GetVRSelector();
  // Tested only while aiming, so a release that was already handled does not request a second
  // photo. After the request aiming is false, and this same update goes on to register the
  // receiver.
  if (selector != nullptr && selector->ShouldUseVirtualDisplay() && controller &&
      ControllerButtonState(controller.get(), static_cast<int>(k_trigger)) < 2 && aiming)
    RequestCapture(controller);

  if (aiming) {
    pendingTime = 0.0f;
    DrawViewFrame();
    return;
  }

  if (taking && !photoTaken) {
    // Cleared at once, so the receiver is registered a single time; captureRequested stays set and
    // leads the next update to TakeOver.
    taking = false;
    if (core->GetProject() != nullptr) {
      // The card is made at the moment of the photo and used later by SavePhoto.
      if (CardManager* cards = core->GetCardManager()) card = cards->CreateCard();
    }
    const int w = ConfigManager::GetIntVariable(k_widthSetting);
    // A width of 1920 gives a height of 1080. The product is formed in long long so that a huge
    // setting cannot overflow before it is refused. Widths below 2 give a height under 1: 1 * 9 /
    // 16 is 0.
    const int h = static_cast<int>(static_cast<long long>(w) * 9 / 16);
    CaptureManager* captures = core->GetCaptureManager();
    if (w > k_maxWidth || h < 1 || captures == nullptr) {
      if (captures == nullptr)
        Tell("No photo taken: this session has no capture manager", k_failureMilliseconds);
      else
        Tell(std::string(k_widthSetting) + " is " + std::to_string(w) + ": a photo is 2 to " +
                 std::to_string(k_maxWidth) + " pixels wide; no photo taken",
             k_failureMilliseconds);
      // A refused photo must undo what the release set up, including the hidden boxes; TakeOver is
      // not reached in this case.
      captureRequested = false;
      handled = true;
      HideRoiBoxes(false);
      return;
    }
    // The picture lands in a holder of its own: only the frame rendered
    // for this photo counts, not whatever the manager drew last.
    auto frame = std::make_shared<Raster>();
    m_photoFrame = frame;
    // The callback shares ownership of the holder, so a picture arriving after TakeOver still has
    // a valid place to land. The member m_receiver keeps the receiver itself until TakeOver drops
    // it.
    m_receiver = std::make_shared<CallbackCaptureReceiver>(glm::ivec2(w, h), false,
                                                           [frame](Raster picture) { *frame = std::move(picture); });
    captures->SetReciever(m_receiver);
    return;
  }

  if (captureRequested && !taking && !photoTaken) {
    TakeOver();
    return;
  }
  if (!captureRequested || handled) return;

  // Blocks another capture in OnUnpress until the photo is saved or reset.
  photoPending = true;
  const bool skip = ConfigManager::GetBoolVariable("cameraToolSkipConfirmation");
  ConfirmationPrompt* prompt = core->GetConfirmationPrompt();
  // Set up and shown again on each update until an answer sets handled. Showing the photo on the
  // TV does not set it, so the question stays open after that button.
  if (!skip && prompt != nullptr) {
    SetupPrompt();
    prompt->Show();
  }
  pendingTime += dt;
  // With a steady dt the sum after n updates is n * dt, so the flash is drawn for n = 1 to 4. From
  // about the fifth update on, the photo is saved without a question if confirmation is skipped;
  // otherwise only the prompt remains.
  if (pendingTime < static_cast<float>(k_flashFrames) * dt) {
    DrawFlash();
  } else if (skip) {
    // SavePhoto sets handled, which keeps the next update from saving the same photo again.
    if (savePhoto) savePhoto();
    if (prompt != nullptr) prompt->SetShown(false);
  }
}

void CameraToolLogic::TakeOver() {
  photoTaken = true;
  m_receiver.reset();
  // Moving empties the member, so this frame cannot be taken for the result of a later photo.
  const std::shared_ptr<Raster> frame = std::move(m_photoFrame);
  HideRoiBoxes(false);
  // Only the frame rendered for this photo: the manager's last raster may
  // be an older capture's.
  if (!frame || frame->GetData() == nullptr) {
    Tell("No photo taken: the view could not be rendered", k_failureMilliseconds);
    Print(2, "The camera's photo was not rendered: no frame reached its capture");
    photoTaken = false;
    captureRequested = false;
    handled = true;
    return;
  }
  // A copy of its own, because saving and the TV use the raster after the holder is gone.
  photo = *frame;
  photoTexture = PhotoTexture(photo);
}

// Draws the near rectangle of the view frustum and the four edges leading away from it; the far
// rectangle is left open.
void CameraToolLogic::DrawViewFrame() {
  GeometryRenderer* renderer = tool->core->GetGeometryRenderer();
  const VF::VRWorldTransform* world = tool->core->GetVRWorldTransform();
  if (renderer == nullptr || world == nullptr) return;
  const glm::vec4 accent = GUILoader::GetInstance().GetColorVariable("AccentSolid");
  const glm::ivec4 colour(static_cast<int>(accent.x * 255.0f), static_cast<int>(accent.y * 255.0f),
                          static_cast<int>(accent.z * 255.0f), static_cast<int>(accent.w * 255.0f));
  const glm::mat4 x =
      glm::translate(glm::mat4(1.0f), world->GetHeadPositionWorld()) * world->GetCombinedMatrix();
  std::array<glm::vec3, 8> corners;
  for (std::size_t i = 0; i < corners.size(); ++i) {
    glm::vec4 p = inverseProjection * glm::vec4(frustumCorners[i], 1.0f);
    // An unprojected point comes out with w other than 1; without this division the corners would
    // not lie on the frustum.
    p /= p.w;
    corners[i] = glm::vec3(x * p);
  }
  // Corner 2 is upper left and corner 3 upper right, so the outline runs 0, 1, 3, 2 and back to 0.
  // In the order 0, 1, 2, 3 the lines would cross.
  for (const int i : {0, 1, 3, 2, 0}) renderer->AddVertex(corners[static_cast<std::size_t>(i)], k_lineSize, colour);
  renderer->EndLines();
  // Each near corner i is joined to the far corner i + 4. EndLines closes every edge, so they do
  // not run into one another.
  for (const auto& edge : {std::pair{0, 4}, std::pair{1, 5}, std::pair{3, 7}, std::pair{2, 6}}) {
    renderer->AddVertex(corners[static_cast<std::size_t>(edge.first)], k_lineSize, colour);
    renderer->AddVertex(corners[static_cast<std::size_t>(edge.second)], k_lineSize, colour);
    renderer->EndLines();
  }
}

void CameraToolLogic::DrawFlash() {
  GeometryRenderer* renderer = tool->core->GetGeometryRenderer();
  const VF::VRWorldTransform* world = tool->core->GetVRWorldTransform();
  if (renderer == nullptr || world == nullptr) return;
  const glm::mat4 w = world->GetCombinedMatrix();
  // The first three columns are the view's x, y and z axes in the world. They are not normalised,
  // so a scale in the matrix changes the quad's size and its distance together. Minus z points
  // forward, which puts the centre in front of the head.
  const glm::vec3 c0(w[0]);
  const glm::vec3 c1(w[1]);
  const glm::vec3 c2(w[2]);
  const glm::vec3 centre = world->GetHeadPositionWorld() - k_flashDistance * c2;
  const glm::ivec4 white(255, 255, 255, 255);
  for (const auto& sign : {glm::vec2(-1.0f, -1.0f), glm::vec2(1.0f, -1.0f), glm::vec2(-1.0f, 1.0f)})
    renderer->AddVertex(centre + k_flashHalfDiagonal * (sign.x * k_flashCos * c0 + sign.y * k_flashSin * c1),
                        k_lineSize, white);
  renderer->SetBillboardTexture(flashTexture, glm::ivec2(0), glm::ivec2(k_flashSize));
  renderer->EndRoundedPlanes();
}

// Callbacks and button texts belong together by position: first is the TV, second cancels, third
// saves. Change them in pairs.
void CameraToolLogic::SetupPrompt() {
  ConfirmationPrompt* prompt = tool->core->GetConfirmationPrompt();
  if (prompt == nullptr) return;
  prompt->SetFirstCallback(showOnTv);
  prompt->SetSecondCallback(resetPhoto);
  prompt->SetThirdCallback(savePhoto);
  prompt->SetTitleAndMessage("", "Save the photo?");
  prompt->SetFirstButtonText("Show on TV");
  prompt->SetSecondButtonText("Cancel");
  prompt->SetThirdButtonText("Save");
  prompt->SetContext(photoTexture);
}

void CameraToolLogic::ResetPhoto() {
  photoPending = false;
  handled = true;
  photoTaken = false;
}

// The flags are settled before any work, so no early return below can leave the photo pending.
void CameraToolLogic::SavePhoto() {
  photoTaken = false;
  photoPending = false;
  handled = true;
  if (tool == nullptr || tool->core == nullptr) return;
  Core* core = tool->core;
  const std::string folder = VF::FileSystem::GetAbsolutePath(VF::Path(), VF::Location::UserPictures).string();
  // A background write may end after the tool is gone. The lambda below holds only this weak
  // handle and the core, and stays silent once the handle has expired.
  const std::weak_ptr<char> alive = m_alive;
  // The outcome reaches the user on the frame thread.
  auto tell = [core, alive, folder](const std::string& path, const std::string& failure) {
    if (alive.expired()) return;
    if (!failure.empty()) {
      if (HUD* hud = core->GetHUD())
        hud->DisplayText("Photo not saved: " + path + ": " + failure, k_failureMilliseconds, 1);
      return;
    }
    if (MenuStateMachine* menus = core->GetMenuStateMachine()) menus->ShowPrompt("Saved to " + folder, k_savedSeconds);
  };
  // Shared by the write and the waiting cloud copy, which can end in either order and can both
  // outlive this call.
  auto outcome = std::make_shared<std::atomic<int>>(Running);

  CardManager* cards = core->GetCardManager();
  if (core->GetProject() != nullptr && cards != nullptr) {
    std::string failure;
    // SaveCard reports its failure before it returns, so the user is told directly and the cloud
    // copy is queued only after a success.
    const std::string path = cards->SaveCard(card, photo, &failure);
    outcome->store(failure.empty() ? Written : Failed);
    tell(path, failure);
    if (failure.empty()) QueueCloudCopy(NameBelowPictures(path), outcome);
    return;
  }
  const std::string name = UnusedFileName(VF::FileSystem::GenDateTimeSecStr(), ".png", VF::Location::UserPictures);
  WritePngFile(photo, name, VF::Location::UserPictures, true,
               [tell, outcome](const std::string& path, const std::string& failure) {
                 // The outcome is stored right where the write ends, so the upload task can stop
                 // waiting early. Only the message takes the way over the frame thread.
                 outcome->store(failure.empty() ? Written : Failed);
                 TaskManager::GetInstance()->AddMainThreadJob(
                     new std::function<void()>([tell, path, failure] { tell(path, failure); }));
               });
  // Queued while the write may still be running; the task itself waits for the file.
  QueueCloudCopy(name, outcome);
}

// Does nothing unless a user is logged in and at least one destination applies. If both do, the
// photo is uploaded twice, under the class code and under the user's own key.
void CameraToolLogic::QueueCloudCopy(const std::string& name, std::shared_ptr<std::atomic<int>> outcome) {
  Core* core = tool->core;
  const UserAuthenticator* users = core->GetUserAuthenticator();
  S3Handler* storage = core->GetS3Handler();
  if (users == nullptr || storage == nullptr || !users->IsLoggedIn()) return;
  const VRSelector* selector = core->GetVRSelector();
  const CloudXRConcierge* concierge = core->GetCloudXRConcierge();
  const bool toUser = selector != nullptr && selector->GetAutoBindSteamVR();
  const bool toClass = concierge != nullptr && concierge->GetHasJoinedClass();
  if (!toUser && !toClass) return;
  const std::string file = WithUnderscores(name);
  std::vector<std::string> keys;
  if (toClass) keys.push_back(concierge->GetHardwareClassCode() + "/photos/" + file);
  if (toUser) {
    const std::string admin = users->GetAdminID();
    // With the admin ID "7", the file "a.png" gets the key "7/photos/a.png"; without an ID it is
    // "photos/a.png".
    keys.push_back(admin.empty() ? "photos/" + file : admin + "/photos/" + file);
  }
  const std::string local = VF::FileSystem::GetAbsolutePath(VF::Path(name), VF::Location::UserPictures).string();
  TaskManager::GetInstance()->AddTask(new Task([storage, name, local, keys, outcome] {
    // The file is written in the background; a write that failed is not
    // waited for, and a write that never ends is given up on.
    const auto start = std::chrono::steady_clock::now();
    const auto limit = std::chrono::duration<float>(k_uploadWaitSeconds);
    // A file system error counts as "not there yet", so the loop looks again after 100 ms instead
    // of ending the task with an exception.
    const auto present = [&name] {
      // The file may be renamed into place between the two looks.
      try {
        return VF::FileSystem::IsNonEmptyFile(VF::Path(name), VF::Location::UserPictures);
      } catch (const std::filesystem::filesystem_error&) {
        return false;
      }
    };
    while (!present()) {
      // Nor is a pool that stops: its write may never run.
      if (outcome->load() == Failed || TaskManager::GetInstance()->IsStopping()) return;
      if (std::chrono::steady_clock::now() - start > limit) {
        Print(1, "The photo \"%s\" was not there after %.0f seconds: it is not copied to the cloud storage",
              local.c_str(), static_cast<double>(k_uploadWaitSeconds));
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (const std::string& key : keys) storage->AddUploadTask(local, key);
  }));
}

// Changes none of the photo's flags, so it can still be saved or cancelled afterwards. The room
// gets the raster itself and the multiplayer session a PNG of it, sent under the one fixed name.
void CameraToolLogic::ShowOnTv() {
  if (tool == nullptr || tool->core == nullptr) return;
  Core* core = tool->core;
  if (RoomManager* room = core->GetRoom()) room->DisplayRaster(photo, false);
  const std::vector<unsigned char> png = Raster2PNG(photo);
  if (MultiplayerClient* client = core->GetMultiplayerClient()) {
    VF::FileHandle file(new VF::MemoryFile(reinterpret_cast<const char*>(png.data()), png.size()), VF::Path(k_tvImage));
    client->UpdateSupplementalImage(k_tvImage, file);
  }
}
