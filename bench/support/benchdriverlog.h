#pragma once
// What the benches of a whole engine run share: a wall clock in seconds,
// and a log sink that keeps the start-up's report off the console between
// the cases, holding its last lines for the message of a run that fails.
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace BenchSupport {

inline double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The last 4 KiB that QuietLog was given.
inline std::string g_lastLog;

inline void QuietLog(const char* format, va_list arguments) {
  char line[1024];
  std::vsnprintf(line, sizeof line, format, arguments);
  g_lastLog += line;
  if (g_lastLog.size() > 4096) g_lastLog.erase(0, g_lastLog.size() - 4096);
}

}  // namespace BenchSupport
