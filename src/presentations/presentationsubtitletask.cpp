/*
 * Produces one subtitle file in either of two ways, chosen by the job. Per narration, each audio
 * track is copied to a scratch file and transcribed, and the transcripts are then merged with
 * their times shifted. Otherwise the whole voice is exported once and transcribed straight into
 * the merged path. Both ways need the two folders, so Run makes them first. Failures are logged
 * and come back as false.
 */
#include "presentations/presentationsubtitletask.h"

#include <json/json.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "misc/logging.h"
#include "narration/narrationsubtitles.h"

namespace PresentationSubtitleTask {

namespace {

namespace fs = std::filesystem;

// Success is judged by the folder being there, because create_directories also returns false when
// it already existed.
bool MakeFolder(const std::string& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (fs::is_directory(folder, error)) return true;
  Print(2, "The subtitle folder %s cannot be made: %s", folder.c_str(), error.message().c_str());
  return false;
}

// A new empty file with a generated name in `folder`; "" (with a line) when
// none can be made.
std::string MakeScratchFile(const std::string& folder, const std::string& extension) {
  // mkstemps rewrites the six X's in place and needs the suffix length to find them, 5 for
  // ".json". It also creates the file, which reserves the name until it is removed.
  std::string path = (fs::path(folder) / ("subtitles-XXXXXX" + extension)).string();
  const int descriptor = ::mkstemps(path.data(), static_cast<int>(extension.size()));
  if (descriptor < 0) {
    Print(2, "No scratch file can be made in %s: %s", folder.c_str(), std::strerror(errno));
    return std::string();
  }
  ::close(descriptor);
  return path;
}

// An empty path is accepted, so the result of a failed MakeScratchFile can go through the same
// cleanup.
void RemoveFile(const std::string& path) {
  if (path.empty()) return;
  std::error_code ignored;
  fs::remove(path, ignored);
}

// The flush comes before the test so that errors in buffered data show up in the stream's state. A
// failed open sets that state too, so one test covers all three steps.
bool WriteWhole(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.flush();
  if (out) return true;
  Print(2, "The file %s could not be written whole: %s", path.c_str(), std::strerror(errno));
  return false;
}

bool WriteMerged(const std::string& path, const Json::Value& merged) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "   ";
  return WriteWhole(path, Json::writeString(builder, merged) + "\n");
}

// Carries on after a failed narration, so every missing track gets its own log line, and gives up
// after the loop.
bool RunPerNarration(const Job& job, const Transcriber& transcribe) {
  const std::vector<PresentationFile::Narration>& narrations = job.presentation.narrations;
  bool success = true;
  std::vector<std::string> transcripts;
  std::vector<std::int32_t> durations;
  for (const PresentationFile::Narration& narration : narrations) {
    std::string transcript = MakeScratchFile(job.transcriptionFolder, ".json");
    // Stored before anything can fail, so the cleanup reaches every transcript and both lists keep
    // the narrations' order and count.
    transcripts.push_back(transcript);
    durations.push_back(narration.narrationDurationSeconds);
    // An empty track is no recording: the player plays such a narration
    // silently too.
    VF::FileHandle track = narration.narrationAudioTrack;
    if (!track.Valid() || track.GetSize() == 0) {
      Print(2, k_missingTrackMessage, job.presentation.header.title.c_str());
      success = false;
      continue;
    }
    const std::string audio = MakeScratchFile(job.inputFolder, ".mp3");
    // The order matters: the transcriber runs only when both scratch names exist and the audio was
    // written whole.
    if (audio.empty() || transcript.empty() || !WriteWhole(audio, track.ReadWhole()) ||
        !transcribe(audio, transcript))
      success = false;
    // Removed within the loop, so the scratch audio of a long presentation doesn't pile up.
    RemoveFile(audio);
  }
  if (!success) {
    Print(2, "%s", k_transcriberFailedMessage);
    for (const std::string& transcript : transcripts) RemoveFile(transcript);
    return false;
  }
  Json::Value merged(Json::objectValue);
  success = MergeTranscripts(transcripts, durations, merged);
  for (const std::string& transcript : transcripts) RemoveFile(transcript);
  // The write stands on the left of && so that it happens even when merging failed. The segments
  // that could be read are then kept, though the result is false.
  return WriteMerged(job.mergedPath, merged) && success;
}

}  // namespace

bool MergeTranscripts(const std::vector<std::string>& transcriptPaths, const std::vector<std::int32_t>& durationSeconds,
                      Json::Value& merged) {
  bool success = true;
  double offset = 0.0;
  // Numbering goes on from the members already present: with "0" to "4" there, the next segment is
  // "5".
  Json::ArrayIndex next = merged.isObject() ? merged.size() : 0;
  for (std::size_t k = 0; k < transcriptPaths.size(); ++k) {
    Json::Value transcript;
    switch (NarrationSubtitles::ReadTranscription(transcriptPaths[k], transcript)) {
      case NarrationSubtitles::ReadResult::Read:
        for (std::int32_t line = 0; NarrationSubtitles::HasLine(transcript, line); ++line) {
          Json::Value& segment = merged[std::to_string(next++)];
          segment["text"] = NarrationSubtitles::LineText(transcript, line);
          // With stored durations of 10 and 20 seconds, a line ending at 2.5 in the third
          // narration gets 32.5.
          segment["end"] = static_cast<double>(NarrationSubtitles::LineEnd(transcript, line)) + offset;
        }
        break;
      case NarrationSubtitles::ReadResult::Missing:
        Print(2, "The transcript %s of narration %zu is missing", transcriptPaths[k].c_str(), k);
        success = false;
        break;
      default:  // the reader logged why
        success = false;
        break;
    }
    // Advances even when the transcript failed, so the later narrations keep their place on the
    // clock. A narration without a stored duration adds nothing.
    if (k < durationSeconds.size()) offset += durationSeconds[k];
  }
  return success;
}

bool Run(const Job& job, const Transcriber& transcribe, const VoiceExporter& exportVoice) {
  if (!MakeFolder(job.transcriptionFolder) || !MakeFolder(job.inputFolder)) return false;
  if (job.perNarration) return RunPerNarration(job, transcribe);
  std::string wave;
  if (!exportVoice(job.presentation, wave)) {
    Print(2, "%s", k_exportFailedMessage);
    return false;
  }
  // One recording already runs on the presentation's clock, so its transcript needs no merging or
  // shifting.
  return transcribe(wave, job.mergedPath);
}

}  // namespace PresentationSubtitleTask
