// The VR selector's camera button: a picture of the desktop view, kept as a
// card of the open project or written as a PNG file into the pictures
// folder.
#include <GL/glew.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "capture/callbackcapturereceiver.h"
#include "capture/capturemanager.h"
#include "cards/cardmanager.h"
#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/export/saveimage.h"
#include "misc/logging.h"
#include "projects/baseproject.h"
#include "projects/voxelproject/voxelproject.h"
#include "taskmanager/task.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vrwidgets/vrselector.h"

namespace {

// Turns a press of the camera button into one off-screen capture and reports the outcome on the
// prompt line. TakePicture checks the configured width, picks a delivery callback and hands it to
// the capture manager; the callback runs later, when the frame is there. With a project and a card
// manager the picture goes into a new card, otherwise into a PNG file. Late callbacks test the
// selector's life token before they touch it, and failures end in PictureFailed.
constexpr const char* k_widthSetting = "cameraHorizontalRes";
constexpr const char* k_notSaved = "Image not saved";

// The ROI boxes of the main and the attached project: hidden while the
// picture is taken, shown again once it is stored.
void ShowRoiBoxes(Core* core, bool shown) {
  // The cast gives both list entries one pointer type; either may be null and is skipped.
  for (BaseProject* project : {core->GetProject(), static_cast<BaseProject*>(core->GetAttachedProject())}) {
    if (project == nullptr) continue;
    if (ROIManager* roi = project->GetROIManager()) roi->SetDrawBoundingBox(shown);
  }
}

int MaximumPictureWidth() {
  // Stays 0 if the query writes nothing; TakePicture then applies no upper limit.
  GLint largest = 0;
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &largest);
  return static_cast<int>(largest);
}

}  // namespace

// Timer 0 keeps ExpireMessage from clearing the text, so a failure stays until another message
// replaces it. The label itself changes only in RefreshButtons, which OnEvent runs after a press;
// late callbacks must call it themselves.
void VRSelector::PictureFailed(const std::string& reason) {
  Print(2, "%s", reason.c_str());
  SetMessage(k_notSaved, k_errorColour);
  m_messageTimer = 0.0f;
}

void VRSelector::TakePicture() {
  if (m_core == nullptr) return;
  CaptureManager* captures = m_core->GetCaptureManager();
  const int width = ConfigManager::GetIntVariable(k_widthSetting);
  const int largest = MaximumPictureWidth();
  if (captures == nullptr) {
    PictureFailed("No picture taken: this session has no capture manager");
    return;
  }
  // Both sides of the frame must fit a render target.
  if (width < k_minimumPictureWidth || (largest > 0 && width > largest)) {
    PictureFailed(std::string("No picture taken: ") + k_widthSetting + " is " + std::to_string(width) +
                  ", and a picture is " + std::to_string(k_minimumPictureWidth) + " to " + std::to_string(largest) +
                  " pixels wide");
    return;
  }
  // 16:9, rounded down: 1920 gives 1080, 1000 gives 562. The product is formed in long long so
  // that a large width cannot overflow int.
  const glm::ivec2 size(width, static_cast<int>(static_cast<long long>(width) * 9 / 16));
  // Weak on purpose: a shared copy in the callbacks would keep the token alive and expired() would
  // never be true.
  std::weak_ptr<bool> alive = m_alive;
  Core* core = m_core;
  CallbackCaptureReceiver::Callback deliver;
  // Decided at the press, not when the frame arrives.
  if (m_core->GetProject() != nullptr && m_core->GetCardManager() != nullptr) {
    auto card = std::make_shared<CardRecord>(m_core->GetCardManager()->CreateCard());
    ShowRoiBoxes(m_core, false);
    // The frame argument is ignored; the card is saved from the capture manager's last raster.
    deliver = [this, alive, core, card](Raster /*frame*/) {
      TaskManager::GetInstance()->AddTaskFront(new Task([this, alive, core, card](Task::Callback& done) {
        done = [this, alive, core, card] {
          if (alive.expired()) return;
          std::string failure;
          const std::string path =
              core->GetCardManager()->SaveCard(*card, core->GetCaptureManager()->GetLastRaster(), &failure);
          ShowRoiBoxes(core, true);
          if (!failure.empty()) {
            PictureFailed("The card's picture " + path + " was not written: " + failure);
            RefreshButtons();
          }
        };
      }));
    };
  } else {
    deliver = [this, alive](Raster frame) {
      const std::string name = UnusedFileName(VF::FileSystem::GenDateTimeSecStr(), ".png", VF::Location::UserPictures);
      WritePngFile(std::move(frame), name, VF::Location::UserPictures, true,
                   [this, alive](const std::string& path, const std::string& failure) {
                     if (failure.empty()) return;
                     // The write ran on a worker: the message changes on the
                     // frame thread.
                     TaskManager::GetInstance()->AddMainThreadJob(
                         new std::function<void()>([this, alive, path, failure] {
                           // Tested here rather than on the worker, because the selector is used
                           // on the frame thread only.
                           if (alive.expired()) return;
                           PictureFailed("The picture " + path + " was not written: " + failure);
                           RefreshButtons();
                         }));
                   });
    };
  }
  captures->SetReciever(std::make_shared<CallbackCaptureReceiver>(size, false, std::move(deliver)));
  SetMessage("Saving image...", k_informationColour);
  m_messageTimer = k_savingMessageSeconds;
}
