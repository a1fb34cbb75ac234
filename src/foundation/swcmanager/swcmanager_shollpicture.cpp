// The picture of a Sholl analysis: one frame of the view taken by the
// capture manager after the report is written, resized and saved beside it
// on the shared pool.
#include <memory>
#include <string>

#include <glm/vec2.hpp>

#include "capture/callbackcapturereceiver.h"
#include "capture/capturemanager.h"
#include "foundation/swcmanager/swcmanager.h"
#include "foundation/voxels/export/saveimage.h"
#include "taskmanager/task.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

constexpr int k_shollPictureSize = 1024;

}  // namespace

void SWCManager::ComputeShollAnalysis(const std::string& unit, CaptureManager* captureManager) {
  std::string baseName;
  if (!WriteShollReport(unit, baseName) || captureManager == nullptr) return;
  auto finished = [captureManager, baseName](const Raster& frame) {
    captureManager->SetIsThumbnailCapture(false);
    TaskManager::GetInstance()->AddTaskFront(new Task([baseName, frame](Task::Callback&) {
      // The writer reports a picture it cannot encode or a file it cannot
      // write on its own line; the report stays.
      WritePngFile(Resize(frame, glm::ivec2(k_shollPictureSize, k_shollPictureSize)), baseName + ".png",
                   VF::Location::Documents, false);
    }));
  };
  captureManager->SetReciever(std::make_shared<CallbackCaptureReceiver>(
      glm::ivec2(k_shollPictureSize, k_shollPictureSize), false, finished));
  captureManager->SetIsThumbnailCapture(true);
}
