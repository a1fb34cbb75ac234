#pragma once
// What the crash child logs and labels its build with; the test rebuilds
// the log from the same lines.
#include <string>
#include <vector>

namespace CrashChildLog {

inline constexpr const char* k_build = "1234";
// A "/" must not lead the files out of the dump folder.
inline constexpr const char* k_revision = "v5/fix";
inline constexpr const char* k_lastLine = "last line before the fault";

// Over 4 KiB with a non-ASCII line, so that the scrambled log spans several
// pieces of the writer.
inline std::vector<std::string> Lines() {
  std::vector<std::string> lines = {"crash child started", "Grüße aus dem Absturz"};
  for (int i = 0; i < 150; ++i) lines.push_back("line " + std::to_string(i) + " of the log before the crash");
  return lines;
}

}  // namespace CrashChildLog
