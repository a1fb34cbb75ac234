#pragma once
// The profiler overlay's process-wide registry. Until the overlay window
// exists, it is the engine's in-memory log: the default log sink, so that
// messages are kept before a host installs its own sink.
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vfframework/vfexport.h"

class VOXMIRA_API ProfilerOverlay {
 public:
  // Made on first use (thread-safe) and kept for the life of the process.
  static ProfilerOverlay& Instance();

  // The log sink signature: formats and appends to the in-memory log,
  // recording the offset of every line feed.
  static void AddLog(const char* format, va_list arguments);

  void ClearLog();
  // A copy of the log text, taken under the log's lock.
  std::string GetLogText() const;
  std::vector<std::int32_t> GetLogLineEnds() const;

  ProfilerOverlay(const ProfilerOverlay&) = delete;
  ProfilerOverlay& operator=(const ProfilerOverlay&) = delete;

 private:
  ProfilerOverlay();
  ~ProfilerOverlay();
  struct Log;
  std::unique_ptr<Log> m_log;
};
