/*
 * Picks a source for a recording's name by falling through teleprompter script, project and time
 * stamp, and passes the first two through the file-name reduction; the time stamp is returned as
 * the player gives it.
 */
#include "toolchain/components/narratortool/narratorrecordingname.h"

#include <cstring>

#include "core/core.h"
#include "narration/narrationplayer.h"
#include "projects/baseproject.h"
#include "vrwidgets/teleprompter.h"

std::string NarratorFileNameComponent(const std::string& name) {
  // The characters the rename prompt filters out, and the path separators
  // of both systems among them.
  static const char* const k_refused = "\\/:*?\"<>|";
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Unsigned, so the bytes of a UTF-8 letter (0x80 and up) do not test as below 0x20 and pass
    // unchanged.
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F || std::strchr(k_refused, static_cast<char>(c)) != nullptr) {
      out.push_back('_');
    } else if (c == '.' && i + 1 < name.size() && name[i + 1] == '.') {
      // ".." (and any longer run of dots) never reaches the library.
      while (i + 1 < name.size() && name[i + 1] == '.') ++i;
      // One underscore stands for the whole run: "a...b" gives "a_b", while the single dot of
      // "v1.2" stays.
      out.push_back('_');
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  if (out.find_first_not_of('.') == std::string::npos) return "_";
  return out;
}

std::string NarratorRecordingName(const Core& core) {
  if (const Teleprompter* teleprompter = core.GetTeleprompter();
      teleprompter != nullptr && teleprompter->IsVisible() && !teleprompter->GetScriptNames().empty()) {
    return NarratorFileNameComponent(teleprompter->GetCurrentScriptName());
  }
  if (const BaseProject* project = core.GetProject(); project != nullptr)
    return NarratorFileNameComponent(project->GetProjectName());
  return NarrationPlayer::GetTimeStampFilename();
}
