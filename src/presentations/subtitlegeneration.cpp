/*
 * Starts the transcription of a library presentation and reports on the HUD how it ended. Start
 * resolves and reads the presentation, packs it with absolute paths into a job, and queues a task
 * that runs the job with two callbacks, one to transcribe a file and one to export a
 * presentation's voice. The task leaves a closure in its done argument, which shows the outcome.
 * Core travels along as a plain pointer, so it must outlive the task.
 */
#include "presentations/subtitlegeneration.h"

#include <memory>
#include <utility>

#include "audio/wavewriter.h"
#include "datalibraries/presentationlibrary.h"
#include "foundation/voxels/autoannotation/voicetotext/whisperrunner.h"
#include "hud/hud.h"
#include "misc/logging.h"
#include "narration/narrationsubtitles.h"
#include "roommanager/roomcontenthost.h"
#include "presentations/presentationreading.h"
#include "presentations/presentationmanagerhost.h"
#include "presentations/presentationsubtitletask.h"
#include "presentations/presentationtaskshost.h"
#include "taskmanager/task.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace SubtitleGeneration {

namespace {

HUD* HudOf(const Core* core) {
  const RoomContentHost* content = RoomContentHost::Of(core);
  return content != nullptr ? content->Hud() : nullptr;
}

void ShowOutcome(const Core* core, bool success) {
  // The HUD is looked up at each call and not held by the task, so an outcome that arrives when
  // there is none is simply not shown.
  if (HUD* hud = HudOf(core))
    hud->DisplayText(success ? k_doneText : k_failedText, k_outcomeMilliseconds, /*textChanged=*/1);
}

std::string Absolute(const VF::Path& relative) {
  return VF::FileSystem::GetAbsolutePath(relative, VF::Location::ProgramData).string();
}

}  // namespace

void Start(Core& core, const std::string& fileName) {
  const PresentationManagerHost* manager = PresentationManagerHost::Of(&core);
  const PresentationLibrary* library = manager != nullptr ? manager->Library() : nullptr;
  const VF::Path path = library != nullptr ? library->GetPathFromFilename(fileName) : VF::Path();
  // A missing manager, a missing library and an unlisted name all end as an empty path, so one
  // refusal covers the three.
  if (path.empty()) {
    Print(2, "No subtitles for %s: it is not in the presentation library", fileName.c_str());
    ShowOutcome(&core, false);
    return;
  }
  PresentationReading::Result read = PresentationReading::Read(path, VF::Location::ProgramData, library);
  // Subtitles of the narrations that could be read would be shown as the
  // whole presentation's, off by every narration that is missing.
  if (read.partial) {
    Print(2, "No subtitles for %s: the presentation could not be read whole", path.string().c_str());
    ShowOutcome(&core, false);
    return;
  }

  PresentationSubtitleTask::Job job;
  // Taken before the next line moves the presentation away. Version 4 sets the flag, version 3
  // does not.
  job.perNarration = read.presentation.header.GetVersion() > 3;
  job.presentation = std::move(read.presentation);
  job.inputFolder = Absolute(PresentationSubtitleTask::k_inputFolder);
  job.transcriptionFolder = Absolute(NarrationSubtitles::k_transcriptionFolder);
  job.mergedPath = Absolute(NarrationSubtitles::TranscriptionRelativePath(path.string()));

  // Shown only after both refusals are past, so a refused presentation gets the failure text
  // alone.
  if (HUD* hud = HudOf(&core)) hud->DisplayText(k_startedText, k_startedMilliseconds, /*textChanged=*/1);

  // The task keeps the runner alive; the frame thread's wave writer is left
  // to the recordings: an old presentation's voice goes through one of the
  // task's own.
  const PresentationTasksHost* host = PresentationTasksHost::Of(&core);
  // Without a host the runner stays null and the task is queued all the same; its transcriber then
  // logs the input and returns false.
  std::shared_ptr<WhisperRunner> runner = host != nullptr ? host->Transcriber() : nullptr;
  Core* owner = &core;
  TaskManager::GetInstance()->AddTask(new Task([job = std::move(job), runner, owner](Task::Callback& done) {
    // Capturing the runner by reference holds because Run is called inside this same closure.
    const PresentationSubtitleTask::Transcriber transcribe = [&runner](const std::string& input,
                                                                       const std::string& output) {
      if (runner == nullptr) {
        Print(2, "No speech-to-text runner to transcribe %s", input.c_str());
        return false;
      }
      return runner->TranscribeFile(input, output);
    };
    const PresentationSubtitleTask::VoiceExporter exportVoice = [](const PresentationFile& presentation,
                                                                   std::string& written) {
      WaveWriter writer;
      if (!writer.ExportNarrationAudioForTranscription(presentation)) return false;
      // The path is made absolute here, while the writer that knows its location still exists.
      written = VF::FileSystem::GetAbsolutePath(writer.GetOutputPath(),
                                                static_cast<VF::Location::Type>(writer.GetLocation()))
                    .string();
      return true;
    };
    const bool success = PresentationSubtitleTask::Run(job, transcribe, exportVoice);
    // Holds copies, because it runs after the worker's closure has returned and its locals are
    // gone.
    done = [owner, success] { ShowOutcome(owner, success); };
  }));
}

}  // namespace SubtitleGeneration
