#pragma once
// A copy of a test script that another user can read and run. Tests that
// run a client as another user (setpriv to uid 65534) need the script
// readable by that user, and the source tree need not be: a fresh clone in
// a private temporary folder (mode 0700) is not, so the other user's
// interpreter could not open it. The copy lives in a folder of mode 0755
// under the temporary folder, made once per program and per script.
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <system_error>

#include "support/testfiles.h"

namespace TestSupport {

inline std::string ScriptReadableByEveryone(const std::filesystem::path& script) {
  static const TempDir folder;
  static std::map<std::string, std::string> copies;
  const std::string key = script.string();
  if (const auto found = copies.find(key); found != copies.end()) return found->second;
  ::chmod(folder.Path().c_str(), 0755);
  const std::filesystem::path copy = folder.Path() / script.filename();
  std::error_code error;
  std::filesystem::copy_file(script, copy, std::filesystem::copy_options::overwrite_existing, error);
  ::chmod(copy.c_str(), 0644);
  return copies.emplace(key, error ? key : copy.string()).first->second;
}

}  // namespace TestSupport
