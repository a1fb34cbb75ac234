#pragma once
// The profiler overlay's process-wide registry. Until the overlay window
// exists, it is the engine's in-memory log: the default log sink, so that
// messages are kept before a host installs its own sink.
#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "misc/vfexport.h"

class VOXMIRA_API ProfilerOverlay {
 public:
  // Made on first use (thread-safe) and kept for the life of the process.
  static ProfilerOverlay& Instance();

  // The most the in-memory log holds: past it the oldest whole lines go, so
  // that a host that logs for hours keeps the newest half of this.
  static constexpr std::size_t k_maxLogBytes = std::size_t{1} << 20;

  // The log sink signature: formats and appends to the in-memory log,
  // recording the offset of every line feed.
  static void AddLog(const char* format, va_list arguments);

  void ClearLog();
  // A copy of the log text, taken under the log's lock.
  std::string GetLogText() const;
  std::vector<std::int32_t> GetLogLineEnds() const;

  // The key of the log dumps; every reader of a dump uses the same text.
  static constexpr const char* k_logKey = "u8jzPde0IgxLd6GncfBAepfJBd0Kh8oOOL8dKLzdocJ2isAjIhKtJ0RlgLKOmxgJ";
  // Writes the log text to the descriptor, scrambled as one stream with
  // k_logKey (ScrambleBuffer's keystream over the whole text). Made for a
  // fault handler: it allocates nothing, and waits about a second at most
  // for a thread that holds the log before reading it as it stands (the
  // faulting thread itself may hold it). False when a write fails.
  bool DumpLog(int fd) const;

  // The memory reserver's figures, "RAM reserved, MB" and "Cache size
  // reserved, MB". Any thread may report; the last value stored wins.
  void SetReservedMemory(std::uint64_t bytes);
  void SetCacheSize(std::uint64_t bytes);
  std::uint64_t GetReservedMemory() const;
  std::uint64_t GetCacheSize() const;

  // Worker threads report their state by kernel thread id: 0 Waiting,
  // 1 Working, 2 Throttled. Any thread may report.
  void SetThreadState(std::uint32_t threadId, std::uint8_t state);
  // 0 for a thread that never reported.
  std::uint8_t GetThreadState(std::uint32_t threadId) const;
  // Lists worker threads under a display name, replacing an earlier list of
  // that name; every listed thread starts out Waiting.
  void RegisterThreadPool(const std::string& name, const std::vector<std::uint32_t>& threadIds);
  // Empty for a name never registered.
  std::vector<std::uint32_t> GetThreadPool(const std::string& name) const;

  // The overlay's visibility (the Alt+P hot key); any thread may read it.
  void Toggle() {
    bool shown = m_shown.load();
    while (!m_shown.compare_exchange_weak(shown, !shown)) {
    }
  }
  bool IsShown() const { return m_shown.load(); }

  ProfilerOverlay(const ProfilerOverlay&) = delete;
  ProfilerOverlay& operator=(const ProfilerOverlay&) = delete;

 private:
  ProfilerOverlay();
  ~ProfilerOverlay();
  struct Log;
  // REQUIRES: the log's mutex held.
  static void DropOldestLines(Log& log);
  std::unique_ptr<Log> m_log;
  mutable std::mutex m_threadStatesMutex;
  std::map<std::uint32_t, std::uint8_t> m_threadStates;
  std::map<std::string, std::vector<std::uint32_t>> m_threadPools;
  std::atomic<std::uint64_t> m_reservedMemory{0};
  std::atomic<std::uint64_t> m_cacheSize{0};
  std::atomic<bool> m_shown{false};
};
