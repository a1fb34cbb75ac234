#pragma once
// The usage log of voice commands: every transcript of a run, recognised or
// not, kept in "whisperTranscriptions/VoiceCommands.log" in the program-data
// folder as the styled JSON document {"InvalidVoiceCommands": [...],
// "ValidVoiceCommands": [...]} scrambled under the key of the setting
// "voiceCommandLogKey", and posted to "<voiceCommandLogAddress>/serverApp/
// logVoiceCommands" at the next start.
//
// Thread-safety: the state is shared (std::shared_ptr) by the manager, the
// save tasks of the task manager and the upload's finished callback on the
// web service's thread, any of which may outlive the manager. `mutex`
// guards the document, the file and the counters; it is the only lock.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <json/value.h>

#include "misc/vfexport.h"

namespace VoiceCmd {

struct VOXMIRA_API VoiceCommandLog {
  static constexpr const char* k_relativePath = "whisperTranscriptions/VoiceCommands.log";
  static constexpr const char* k_keySetting = "voiceCommandLogKey";
  static constexpr const char* k_addressSetting = "voiceCommandLogAddress";
  static constexpr const char* k_uploadPath = "serverApp/logVoiceCommands";
  static constexpr const char* k_validName = "ValidVoiceCommands";
  static constexpr const char* k_invalidName = "InvalidVoiceCommands";
  // A log past this is not read: it takes the path of one that does not
  // parse.
  static constexpr std::uint64_t k_largestFile = 16ull << 20;
  // While uploads fail the log grows every run: each array keeps its newest
  // entries up to this many.
  static constexpr std::size_t k_keptEntries = 10000;

  std::mutex mutex;
  // Null when no log was read (or it did not parse), else an object of the
  // two arrays of strings.
  Json::Value document;
  std::filesystem::path file;
  std::string key;
  // The leading entries of each array that the running upload carries: an
  // accepted upload removes those, not what this run added meanwhile.
  std::size_t sentValid = 0;
  std::size_t sentInvalid = 0;
  // Saves queued on the task manager and not yet written.
  int pendingSaves = 0;
  // Each text handed out for writing is numbered: one that a worker takes
  // up after a newer one was written is dropped.
  std::uint64_t issued = 0;
  std::uint64_t written = 0;
  std::condition_variable saved;

  // The file of the program-data folder.
  static std::filesystem::path FilePath();
  // The upload's address, or none (with one line saying why) when the
  // setting is empty or not an https address (http only to 127.0.0.1).
  static bool UploadUrl(std::string* url);

  // Reads and parses the file into the document (under the mutex).
  void Read();
  // The unscrambled text of the file; false when it cannot be read.
  bool ReadPlain(std::string* text, std::string* problem);
  // Appends the entries to the arrays (under the mutex) and returns the
  // document's styled text and its number; empty when no array holds an
  // entry.
  std::string Append(const std::vector<std::string>& valid, const std::vector<std::string>& invalid,
                     std::uint64_t* number);
  // Scrambles and writes the text as the whole file (under the mutex),
  // unless a newer text was written.
  void Write(std::string text, std::uint64_t number);
  // An accepted upload: the sent entries leave the document; the file is
  // deleted, or holds what is left.
  void Accepted();
};

// The document's styled text: objects and arrays over lines, three spaces
// per level, members in byte order, a final line feed.
VOXMIRA_API std::string StyledLogText(const Json::Value& document);

}  // namespace VoiceCmd
