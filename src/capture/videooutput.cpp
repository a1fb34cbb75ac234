#include "capture/videooutput.h"

#include <memory>

#include "capture/capturemanager.h"
#include "configsettings/configmanager.h"
#include "dataroost/uploadtexts.h"
#include "keyframes/keyframecapturereceiver.h"
#include "keyframes/keyframemanager.h"
#include "misc/logging.h"
#include "multiplayer/sessionhost.h"
#include "roommanager/roomcontenthost.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace VideoOutput {

namespace {

// Beyond this many taken names the last candidate is used: a folder with a
// million videos of one name is not worth a longer search.
constexpr int k_maxSuffix = 1000000;

}  // namespace

glm::ivec2 CaptureSize(const std::string& mode, int resolution) {
  const long long r = resolution;
  long long width = 16 * r / 9;
  if (mode == "Stereo 360") width = r;
  if (mode == "Stereo 180") width = r / 2;
  if (mode == "Mono 360") width = 2 * r;
  return {static_cast<int>(width), resolution};
}

std::string FreeName(const std::string& base) {
  std::string name = base;
  for (int suffix = 2; VF::FileSystem::IsFile(VF::Path(name + ".mp4"), VF::Location::WorkingDir) && suffix <= k_maxSuffix;
       ++suffix)
    name = base + std::to_string(suffix);
  return name;
}

std::optional<std::string> StartCapture(Core* core, const std::string& name, int audioSampleRate) {
  const RoomContentHost* room = RoomContentHost::Of(core);
  CaptureManager* captures = room != nullptr ? room->Capture() : nullptr;
  KeyFrameManager* keyFrames = SessionHost::Of(core) != nullptr ? SessionHost::Of(core)->KeyFrames() : nullptr;
  if (captures == nullptr || keyFrames == nullptr) return std::nullopt;
  keyFrames->SetPlayKeyFrameSequence(false);
  // The name comes from a library or a title someone typed: it must not
  // lead the video out of the Videos folder.
  if (!DataRoost::IsPlainFileName(name)) {
    Print(2, "The video name '%s' is not a plain file name; no video is recorded.", name.c_str());
    return std::nullopt;
  }
  const int resolution = ConfigManager::GetIntVariable("videoCaptureResolution");
  if (resolution <= 0 || resolution > k_maxResolution) {
    Print(2, "videoCaptureResolution is %d: a video takes 1 to %d; no video of %s is recorded.", resolution,
          k_maxResolution, name.c_str());
    return std::nullopt;
  }
  const glm::ivec2 size = CaptureSize(ConfigManager::GetStringVariable("videoCaptureMode"), resolution);
  const std::string base = VF::FileSystem::GetAbsolutePath(VF::Path(name), VF::Location::UserVideos).string();
  const std::string output = FreeName(base);
  auto receiver = std::make_shared<KeyFrameCaptureReceiver>(output, size, audioSampleRate, k_noEndMilliseconds, core);
  // One that could not open its file said why and is done at once: the
  // capture would record nothing.
  if (receiver->IsDone()) return std::nullopt;
  captures->SetReciever(std::move(receiver));
  keyFrames->SetShouldStartCapture(true);
  return output;
}

}  // namespace VideoOutput
