/*
 * Turns button events into the start and stop of one recording, tracked by a process-wide
 * listening flag. StartVoiceCommand sets that flag, clears the speech flag and starts the wave
 * writer; Update notes speech while listening; StopVoiceCommand then either queues a transcription
 * or shows a hint. The transcription runs in a task, whose completion step cleans the text and
 * passes it on. Both flags are static, so the components of both hands see the same recording.
 */
#include "toolchain/components/voicecontrolcomponent.h"

#include <functional>
#include <glm/vec2.hpp>
#include <utility>

#include "audio/audioscene.h"
#include "audio/wavewriter.h"
#include "core/core.h"
#include "vfframework/vfgui/eventmanager.h"
#include "foundation/voxels/autoannotation/voicetotext/whisperrunner.h"
#include "hud/hud.h"
#include "misc/logging.h"
#include "sphinxvoicecontroller/voicecommandmanager.h"
#include "taskmanager/task.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vfvr/vrtrackeddevice.h"
#include "vrwidgets/voiceprompt.h"
#include "vrwidgets/vrselector.h"

namespace {

constexpr std::uint32_t k_menu = VF::VR::IController::Menu;
// The selector's state while an OpenVR head set is in use.
constexpr std::int32_t k_openVRState = 3;

bool IsOpenVR(const Core* core) {
  const VRSelector* selector = core != nullptr ? core->GetVRSelector() : nullptr;
  return selector != nullptr && selector->GetCurrentState() == k_openVRState;
}

// A message in the middle of the head-up display, wrapped as the heading
// style lays it out. Before the text engine has fonts (or when it cannot
// wrap at all) the message is shown as it is rather than lost.
void Tell(Core* core, const std::string& text, int milliseconds) {
  HUD* hud = core->GetHUD();
  if (hud == nullptr) return;
  TextEngine& engine = TextEngine::GetInstance();
  std::string shown;
  if (engine.IsInitialised())
    shown = engine.GetWordWrappedString(text, VoiceControlComponent::k_wrapWidth, engine.GetFontStyle("Heading1"));
  hud->DisplayText(shown.empty() ? text : shown, milliseconds, glm::vec2(0.0f), 1);
}

}  // namespace

Core* VoiceControlComponent::GetCoreOfTool() const { return tool != nullptr ? tool->core : nullptr; }

bool VoiceControlComponent::OnPress(ControllerPtr, ControllerPtr, std::uint32_t button) {
  if (button == k_oculusMenuButton) {
    // A press during a recording is left unhandled, so it cannot clear the writer and start over.
    if (Toolchain::s_isListeningForVoiceCommand) return false;
    StartVoiceCommand();
    return true;
  }
  if (button == k_menu && IsOpenVR(GetCoreOfTool())) {
    // The press only arms the timer; Update starts the recording once the hold is long enough.
    holdTime = 0.0f;
    holding = true;
    return true;
  }
  return false;
}

bool VoiceControlComponent::OnUnpress(ControllerPtr, ControllerPtr, std::uint32_t button) {
  if (button == k_oculusMenuButton) {
    if (Toolchain::s_isListeningForVoiceCommand) StopVoiceCommand();
    return false;
  }
  if (button == k_menu && IsOpenVR(GetCoreOfTool())) {
    // The timer is disarmed before the listening test, so a short press leaves nothing behind.
    // Released after 0.2 s, it has started no recording, Update will not start one later, and the
    // event is reported as unhandled.
    holdTime = 0.0f;
    holding = false;
    if (!Toolchain::s_isListeningForVoiceCommand) return false;
    StopVoiceCommand();
    return true;
  }
  return false;
}

void VoiceControlComponent::Update(float seconds) {
  Core* core = GetCoreOfTool();
  // Speech heard in one frame stays noted until the recording ends, so silence just before the
  // release does not undo it.
  if (Toolchain::s_isListeningForVoiceCommand && core != nullptr)
    if (const AudioScene* audio = core->GetAudioScene())
      s_voiceDetected = s_voiceDetected || audio->GetIsVoiceDetected();
  if (holding) {
    holdTime += seconds;
    // With frames of 0.1 s the fourth one passes the 0.35 s limit. The listening test then stops
    // further starts while the button stays down; if the start was refused, the next frame tries
    // again.
    if (holdTime > k_holdSeconds && !Toolchain::s_isListeningForVoiceCommand) StartVoiceCommand();
  }
}

void VoiceControlComponent::StartVoiceCommand() {
  Core* core = GetCoreOfTool();
  if (core == nullptr || !core->GetTorchMode()) return;
  // The refusal comes before the listening flag is set, so a later release finds no recording to
  // stop.
  if (const VoicePrompt* prompt = core->GetVoicePrompt(); prompt != nullptr && prompt->IsShown()) {
    Tell(core, k_promptOpenText, k_promptOpenMilliseconds);
    return;
  }
  Toolchain::s_isListeningForVoiceCommand = true;
  s_voiceDetected = false;
  if (AudioScene* audio = core->GetAudioScene()) audio->QueueCommandTone();
  if (WaveWriter* writer = core->GetWaveWriter()) {
    writer->Clear();
    writer->StartRecording();
    writer->SetOutputPath(k_recordingPath, VF::Location::ProgramData);
  }
}

void VoiceControlComponent::StopVoiceCommand() {
  Core* core = GetCoreOfTool();
  if (core == nullptr || !core->GetTorchMode()) return;
  Toolchain::s_isListeningForVoiceCommand = false;
  // The writer stops before Transcribe queues its task, so the task does not begin while recording
  // still runs.
  if (WaveWriter* writer = core->GetWaveWriter()) writer->StopRecording();
  if (s_voiceDetected) {
    if (HUD* hud = core->GetHUD()) hud->DisplayText("", 0, glm::vec2(0.0f), 1);
    Transcribe(core);
  } else {
    Tell(core, k_quietText, k_quietMilliseconds);
    Print(1, "No voice detected. Skipping voice command transcribe step.");
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
  }
  s_voiceDetected = false;
}

// Removed characters leave no space behind: "Open: File" becomes "open file", but "On/Off" becomes
// "onoff". The letter test is written out so that the result does not depend on the locale.
std::string VoiceControlComponent::CleanTranscript(const std::string& text) {
  std::string cleaned;
  cleaned.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '\\':
      case '/':
      case ':':
      case '*':
      case '?':
      case '"':
      case '<':
      case '>':
      case '|':
      case ',':
        continue;
      default:
        // ASCII only: the bytes of other characters stay as they came, so
        // a transcript that is no valid UTF-8 reaches the manager's own
        // parser unchanged.
        cleaned.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
  }
  return cleaned;
}

void VoiceControlComponent::Transcribe(Core* core) {
  // The task shares ownership of the runner, which therefore outlives the wait in the queue. The
  // core is a plain pointer and is kept alive by nothing here.
  const std::shared_ptr<WhisperRunner> runner = core->GetWhisperRunner();
  const std::weak_ptr<char> alive = m_alive;
  TaskManager::GetInstance()->AddTask(new Task([runner, core, alive](Task::Callback& done) {
    // The name passed here is the last part of k_recordingPath, so change the two together.
    // Without a runner the text is empty and the completion step still runs.
    const std::string text = runner ? runner->WriteWaveFile(k_recordingName, true) : std::string();
    done = [core, alive, text] {
      // This test must come before any use of core, which may be gone along with the component.
      if (alive.expired()) return;
      if (VoiceCmd::VoiceCommandManager* commands = core->GetVoiceCommandManager())
        commands->ProcessCommand(core->GetEventManager(), CleanTranscript(text));
      Print(0, "Transcribed: %s", text.c_str());
    };
  }));
}
