// Playing and recording presentations for another process. The library,
// the player, the capture manager, projects and menus belong to the frame
// thread and are used only there; the frame thread also samples the capture
// sink while a recording runs.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "capture/capturemanager.h"
#include "core/core.h"
#include "datalibraries/presentationlibrary.h"
#include "ipc/ipccommands.h"
#include "misc/logging.h"
#include "narration/narrationplayer.h"
#include "presentations/presentationmanager.h"

namespace {

// A recording that has not begun by then is not coming.
constexpr std::chrono::seconds k_recordingStartLimit(60);

constexpr const char* k_stopOnly = " ";

bool HasPresentation(Core* core, const std::string& name) {
  const PresentationLibrary* library = core->GetPresentationLibrary();
  return library != nullptr && library->HasFile(name + ".vxp");
}

void StopPresentationAndNarration(Core* core) {
  if (PresentationManager* presentations = core->GetPresentationManager()) presentations->StopPlaying(false);
  // A narration is stopped only when one plays: the player logs a stop of
  // nothing as a mistake.
  NarrationPlayer* narration = core->GetNarrationPlayer();
  if (narration != nullptr && narration->GetState() != 0) narration->StopPlaying();
}

struct Recording {
  std::string name;
  bool begun = false;
  // The sink of the capture that the command cut short: it is not the
  // recording's, even while it is still there.
  std::weak_ptr<CaptureReciever> cutShort;
  std::chrono::steady_clock::time_point deadline;
};

// Once per frame: first until the capture sink exists (the recording has
// begun), then until it is gone (the recording has ended).
void WaitForRecording(IpcCommand& command, Recording recording) {
  const CaptureManager* captures = command.GetCore()->GetCaptureManager();
  const std::shared_ptr<CaptureReciever> sink = captures != nullptr ? captures->GetCaptureReceiver() : nullptr;
  const bool capturing = sink != nullptr && sink != recording.cutShort.lock();
  if (!recording.begun) {
    if (capturing) {
      recording.begun = true;
    } else if (std::chrono::steady_clock::now() >= recording.deadline) {
      Print(2, "IPC: the recording of presentation \"%s\" had not begun after %lld s; the record command gives up",
            recording.name.c_str(), static_cast<long long>(k_recordingStartLimit.count()));
      command.FinishWith("Failed to record " + recording.name + ".");
      return;
    }
  } else if (!capturing) {
    command.FinishWith("Finished recording presentation: " + recording.name + ".");
    return;
  }
  command.RunOnFrameThread([&command, recording] { WaitForRecording(command, recording); });
}

}  // namespace

void PlayPresentationCommand::Run(const char* data, std::size_t size) {
  std::string text;
  if (!ReadText(data, size, &text)) return;
  const std::string name = Split(text, "\t")[0];
  const bool stopOnly = name == k_stopOnly;
  CompleteOnFrameThread([this, name, stopOnly] {
    Core* core = GetCore();
    if (!stopOnly && !HasPresentation(core, name)) {
      FinishWith("No presentation named " + name + " was found.");
      return;
    }
    PresentationManager* presentations = core->GetPresentationManager();
    if (presentations != nullptr && presentations->GetState() != 0) {
      StopPresentationAndNarration(core);
      PushReplyLine("The current presentation is stopped.");
    }
    if (!stopOnly) {
      const bool started = presentations != nullptr && presentations->PlayPresentation(name, 0);
      PushReplyLine(started ? "Started playing presentation " + name : "Failed to play " + name);
    }
    Finish();
  });
}

void RecordPresentationCommand::Run(const char* data, std::size_t size) {
  std::string name;
  if (!ReadText(data, size, &name)) return;
  RunOnFrameThread([this, name] {
    Core* core = GetCore();
    if (!HasPresentation(core, name)) {
      FinishWith("No presentation named " + name + " was found.");
      return;
    }
    CaptureManager* captures = core->GetCaptureManager();
    Recording recording;
    recording.name = name;
    if (captures != nullptr) {
      if (const std::shared_ptr<CaptureReciever> running = captures->GetCaptureReceiver()) {
        running->SetEndTime(0);
        recording.cutShort = running;
      }
    }
    StopPresentationAndNarration(core);
    CloseProjectsAndResetMenus(core);
    PresentationManager* presentations = core->GetPresentationManager();
    const bool started = presentations != nullptr && presentations->PlayPresentation(name, 0);
    if (!started) {
      FinishWith("Failed to record " + name + ".");
      return;
    }
    presentations->RecordVideo(name);
    // Sampled at once too: a recording whose sink comes and goes within
    // this frame would otherwise never be seen to begin.
    if (captures != nullptr) {
      const std::shared_ptr<CaptureReciever> sink = captures->GetCaptureReceiver();
      recording.begun = sink != nullptr && sink != recording.cutShort.lock();
    }
    recording.deadline = std::chrono::steady_clock::now() + k_recordingStartLimit;
    RunOnFrameThread([this, recording] { WaitForRecording(*this, recording); });
  });
}
