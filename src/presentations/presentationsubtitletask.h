#pragma once
// The worker side of a presentation's subtitle generation: the narrators'
// audio goes to the speech-to-text runner and the transcripts of all
// narrations become one subtitle file on the presentation's clock. Runs on
// a worker over its own copy of the presentation and touches only the
// file system and what it is handed (the transcriber and the voice export),
// so it needs no lock and nothing of the frame thread.
//
// Every scratch file (the audio of one narration, its transcript) gets a
// generated name in its folder and is removed afterwards whatever happens,
// so a title never names a file that is written, and two generations of the
// same title never meet.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "misc/vfexport.h"
#include "narration/presentationfile.h"

namespace Json {
class Value;
}

namespace PresentationSubtitleTask {

// The folder of the program-data location that holds the audio handed to
// the transcriber.
inline constexpr const char* k_inputFolder = "whisperInput";

inline constexpr const char* k_missingTrackMessage =
    "Audio recording for presentation named '%s' not found. Now playing silently.";
inline constexpr const char* k_transcriberFailedMessage = "Whisper didn't generate subtitles from an mp3 for some reason";
inline constexpr const char* k_exportFailedMessage = "Failed to export presentation audio";

// Transcribes the audio file `input` into the transcript file `output`;
// false when it failed.
using Transcriber = std::function<bool(const std::string& input, const std::string& output)>;
// Writes the whole presentation's voice as a WAV file and gives its
// absolute path; false when it wrote nothing.
using VoiceExporter = std::function<bool(const PresentationFile& presentation, std::string& writtenPath)>;

struct Job {
  PresentationFile presentation;
  // Format 4 and later carry one audio track per narration; older ones have
  // only the voice items of their packet streams.
  bool perNarration = true;
  // Absolute folders for the scratch audio and the transcripts; the task
  // makes them when they are missing.
  std::string inputFolder;
  std::string transcriptionFolder;
  // Absolute path of the merged subtitle file.
  std::string mergedPath;
};

// The whole task; true when every narration was transcribed and merged.
// A failure is logged with its reason; a per-narration generation that
// failed to transcribe writes no merged file.
VOXMIRA_API bool Run(const Job& job, const Transcriber& transcribe, const VoiceExporter& exportVoice);

// Appends the segments of each transcript in order to `merged` (members
// "0", "1", ... with "text" and "end"), each narration's ends moved by the
// sum of the stored durations of the narrations before it. A transcript
// that cannot be read or parsed adds nothing and makes the result false;
// members of another type read as the subtitle reader reads them.
VOXMIRA_API bool MergeTranscripts(const std::vector<std::string>& transcriptPaths,
                                  const std::vector<std::int32_t>& durationSeconds, Json::Value& merged);

}  // namespace PresentationSubtitleTask
