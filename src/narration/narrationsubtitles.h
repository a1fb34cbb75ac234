#pragma once
// The subtitles of a presentation: one transcription file per presentation
// in the program-data folder, "whisperTranscriptions/<base>Transcription.json",
// a JSON object whose members "0", "1", "2", ... are the lines in display
// order, each with "end" (seconds on the presentation's clock) and "text".
// The player shows them while a presentation plays; subtitle generation
// writes them. Both sides name the file and read its members through here,
// so a writer and the reader never disagree on the name or on what a
// member of another type means.
#include <cstdint>
#include <string>

#include "misc/vfexport.h"

namespace Json {
class Value;
}

namespace NarrationSubtitles {

// The folder of the program-data location that holds transcriptions.
inline constexpr const char* k_transcriptionFolder = "whisperTranscriptions";
// What follows the presentation's base name in a transcription's file name.
inline constexpr const char* k_transcriptionSuffix = "Transcription.json";
// A transcription larger than this is not read (refused with a line): a few
// hours of speech is well under a megabyte.
inline constexpr std::uint64_t k_largestTranscriptionBytes = 16ull << 20;
// The end time past the last line: no subtitle shows any more.
inline constexpr float k_endOfSubtitles = 2147483648.0f;
// Lines wrap at this width of the text engine.
inline constexpr int k_wrapWidth = 2000;
// The error logged when a transcription is no JSON.
inline constexpr const char* k_malformedMessage = "We failed to properly process subtitles for the narration";

// The presentation path's last component (after "/" or "\"), cut at its
// first ".": "C:\\a\\Cells.v2.vxp" gives "Cells".
VOXMIRA_API std::string TranscriptionBaseName(const std::string& presentationPath);
// "whisperTranscriptions/" + the base name + "Transcription.json", relative
// to the program-data location.
VOXMIRA_API std::string TranscriptionRelativePath(const std::string& presentationPath);

enum class ReadResult {
  Read,       // parsed into the value
  Missing,    // no such file: subtitles are simply off
  Refused,    // unreadable or too large; the reason is logged with the file
  Malformed,  // not JSON; k_malformedMessage is logged
};
// Reads the whole file at `absolutePath` and parses it (comments allowed).
// On anything but Read, `document` is left as it was.
VOXMIRA_API ReadResult ReadTranscription(const std::string& absolutePath, Json::Value& document);

// Whether `document` is an object with a member named `index` in decimal.
VOXMIRA_API bool HasLine(const Json::Value& document, std::int32_t index);
// The line's "end" as a float and its "text": 0 and "" when missing or of
// another type (a member of the wrong type never throws).
VOXMIRA_API float LineEnd(const Json::Value& document, std::int32_t index);
VOXMIRA_API std::string LineText(const Json::Value& document, std::int32_t index);

}  // namespace NarrationSubtitles
