#include "profileroverlay.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "misc/scrambler.h"
#include "misc/stringformat.h"
#include "platform/crashdumptext.h"

// Every thread that logs appends here, so the text is guarded by a mutex:
// an unguarded std::string appended from two workers would corrupt memory.
struct ProfilerOverlay::Log {
  mutable std::mutex mutex;
  std::string text;
  std::vector<std::int32_t> lineEnds;
  bool scrollToBottom = false;
};

// Keeps at most half the bound, cut after a line feed where one falls in
// it, so that dropping runs once per half a bound of text.
void ProfilerOverlay::DropOldestLines(Log& log) {
  std::size_t cut = log.text.size() - k_maxLogBytes / 2;
  const auto firstKept = std::lower_bound(log.lineEnds.begin(), log.lineEnds.end(), static_cast<std::int32_t>(cut));
  // A last line longer than what is kept is cut inside rather than lost.
  if (firstKept != log.lineEnds.end() && firstKept + 1 != log.lineEnds.end()) {
    cut = static_cast<std::size_t>(*firstKept) + 1;
  }
  log.text.erase(0, cut);
  const auto kept = std::lower_bound(log.lineEnds.begin(), log.lineEnds.end(), static_cast<std::int32_t>(cut));
  log.lineEnds.erase(log.lineEnds.begin(), kept);
  for (std::int32_t& end : log.lineEnds) end -= static_cast<std::int32_t>(cut);
}

ProfilerOverlay::ProfilerOverlay() : m_log(std::make_unique<Log>()) {}
ProfilerOverlay::~ProfilerOverlay() = default;

ProfilerOverlay& ProfilerOverlay::Instance() {
  // Never destroyed: threads may still log while static destructors run.
  static ProfilerOverlay* instance = new ProfilerOverlay();
  return *instance;
}

void ProfilerOverlay::AddLog(const char* format, va_list arguments) {
  if (format == nullptr) return;
  const std::string formatted = FormatStringV(format, arguments);
  if (formatted.empty()) return;

  Log& log = *Instance().m_log;
  std::lock_guard<std::mutex> lock(log.mutex);
  const std::size_t start = log.text.size();
  log.text += formatted;
  for (std::size_t i = start; i < log.text.size(); ++i) {
    if (log.text[i] == '\n') log.lineEnds.push_back(static_cast<std::int32_t>(i));
  }
  if (log.text.size() > k_maxLogBytes) DropOldestLines(log);
  log.scrollToBottom = true;
}

void ProfilerOverlay::ClearLog() {
  std::lock_guard<std::mutex> lock(m_log->mutex);
  m_log->text.clear();
  m_log->lineEnds.clear();
}

std::string ProfilerOverlay::GetLogText() const {
  std::lock_guard<std::mutex> lock(m_log->mutex);
  return m_log->text;
}

std::vector<std::int32_t> ProfilerOverlay::GetLogLineEnds() const {
  std::lock_guard<std::mutex> lock(m_log->mutex);
  return m_log->lineEnds;
}

bool ProfilerOverlay::DumpLog(int fd) const {
  Log& log = *m_log;
  // A thread that logs holds the lock for a moment; the faulting thread
  // itself may hold it for ever. try_lock only, then: waiting on the lock
  // could hang the report.
  bool locked = false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    locked = log.mutex.try_lock();
    if (locked) break;
    const timespec pause{0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  ScrambleState state;
  ScrambleStateFromKey(state, k_logKey);
  // Pieces of a multiple of 8 bytes keep the keystream of one whole buffer.
  char piece[4096];
  bool written = true;
  const std::size_t length = log.text.size();
  for (std::size_t done = 0; done < length && written;) {
    const std::size_t count = std::min(sizeof(piece), length - done);
    std::memcpy(piece, log.text.data() + done, count);
    ScrambleApply(piece, count, state);
    written = Platform::WriteAll(fd, piece, count);
    done += count;
  }
  if (locked) log.mutex.unlock();
  return written;
}

void ProfilerOverlay::SetReservedMemory(std::uint64_t bytes) { m_reservedMemory.store(bytes, std::memory_order_relaxed); }

void ProfilerOverlay::SetCacheSize(std::uint64_t bytes) { m_cacheSize.store(bytes, std::memory_order_relaxed); }

std::uint64_t ProfilerOverlay::GetReservedMemory() const { return m_reservedMemory.load(std::memory_order_relaxed); }

std::uint64_t ProfilerOverlay::GetCacheSize() const { return m_cacheSize.load(std::memory_order_relaxed); }

void ProfilerOverlay::SetThreadState(std::uint32_t threadId, std::uint8_t state) {
  std::lock_guard<std::mutex> lock(m_threadStatesMutex);
  m_threadStates[threadId] = state;
}

std::uint8_t ProfilerOverlay::GetThreadState(std::uint32_t threadId) const {
  std::lock_guard<std::mutex> lock(m_threadStatesMutex);
  const auto found = m_threadStates.find(threadId);
  return found == m_threadStates.end() ? 0 : found->second;
}

void ProfilerOverlay::RegisterThreadPool(const std::string& name, const std::vector<std::uint32_t>& threadIds) {
  std::lock_guard<std::mutex> lock(m_threadStatesMutex);
  m_threadPools[name] = threadIds;
  for (std::uint32_t id : threadIds) m_threadStates[id] = 0;
}

std::vector<std::uint32_t> ProfilerOverlay::GetThreadPool(const std::string& name) const {
  std::lock_guard<std::mutex> lock(m_threadStatesMutex);
  const auto found = m_threadPools.find(name);
  return found == m_threadPools.end() ? std::vector<std::uint32_t>() : found->second;
}
