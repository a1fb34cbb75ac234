#include "profileroverlay.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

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

#ifndef VOXMIRA_LOG_DUMP_KEY
#error "the build defines VOXMIRA_LOG_DUMP_KEY"
#endif

namespace {

constexpr std::size_t k_logKeyLength = 64;
// Read once, when the registry is made, so that the fault handler that
// dumps the log reads a fixed buffer and allocates nothing.
char g_logKey[k_logKeyLength + 1] = {};

bool IsValidLogKey(const char* key) {
  if (key == nullptr || std::strlen(key) != k_logKeyLength) return false;
  return std::all_of(key, key + k_logKeyLength, [](char c) { return c > ' ' && c < 127; });
}

void ChooseLogKey() {
  const char* overridden = std::getenv("VOXMIRA_LOG_DUMP_KEY");
  const char* key = VOXMIRA_LOG_DUMP_KEY;
  if (overridden != nullptr && IsValidLogKey(overridden)) {
    key = overridden;
  } else if (overridden != nullptr) {
    std::fprintf(stderr,
                 "VOXMIRA_LOG_DUMP_KEY is not 64 printable ASCII characters; crash logs use the built-in key\n");
  }
  std::memcpy(g_logKey, key, k_logKeyLength);
  g_logKey[k_logKeyLength] = '\0';
}

}  // namespace

static_assert(sizeof(VOXMIRA_LOG_DUMP_KEY) == k_logKeyLength + 1, "the log dump key is 64 characters");

ProfilerOverlay::ProfilerOverlay() : m_log(std::make_unique<Log>()) { ChooseLogKey(); }
ProfilerOverlay::~ProfilerOverlay() = default;

ProfilerOverlay& ProfilerOverlay::Instance() {
  // Never destroyed: threads may still log while static destructors run.
  static ProfilerOverlay* instance = new ProfilerOverlay();
  return *instance;
}

const char* ProfilerOverlay::GetLogKey() {
  Instance();
  return g_logKey;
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

void ProfilerOverlay::ReadLog(const LogReader& read) {
  std::lock_guard<std::mutex> lock(m_log->mutex);
  read(m_log->text, m_log->lineEnds, m_log->scrollToBottom);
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
  ScrambleStateFromKey(state, g_logKey);
  // The dump starts at the file's beginning, where its readers look (a pipe
  // cannot seek and is written as it stands).
  lseek(fd, 0, SEEK_SET);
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
  const auto [entry, added] = m_threadStates.try_emplace(threadId, state);
  if (!added) {
    entry->second = state;
    return;
  }
  m_threadStateOrder.push_back(threadId);
  if (m_threadStates.size() > k_maxThreadStates) DropOldestThreadStates();
}

void ProfilerOverlay::DropOldestThreadStates() {
  std::set<std::uint32_t> pooled;
  for (const auto& pool : m_threadPools) pooled.insert(pool.second.begin(), pool.second.end());
  // The pools' own states stay at the front of the order: they are passed
  // over, and kept in their places.
  std::deque<std::uint32_t> kept;
  while (m_threadStates.size() > k_maxThreadStates && !m_threadStateOrder.empty()) {
    const std::uint32_t oldest = m_threadStateOrder.front();
    m_threadStateOrder.pop_front();
    if (pooled.count(oldest) != 0) {
      kept.push_back(oldest);
    } else {
      m_threadStates.erase(oldest);
    }
  }
  m_threadStateOrder.insert(m_threadStateOrder.begin(), kept.begin(), kept.end());
}

std::uint8_t ProfilerOverlay::GetThreadState(std::uint32_t threadId) const {
  std::lock_guard<std::mutex> lock(m_threadStatesMutex);
  const auto found = m_threadStates.find(threadId);
  return found == m_threadStates.end() ? 0 : found->second;
}

void ProfilerOverlay::RegisterThreadPool(const std::string& name, const std::vector<std::uint32_t>& threadIds) {
  std::lock_guard<std::mutex> lock(m_threadStatesMutex);
  m_threadPools[name] = threadIds;
  for (std::uint32_t id : threadIds) {
    if (m_threadStates.insert_or_assign(id, std::uint8_t{0}).second) m_threadStateOrder.push_back(id);
  }
  if (m_threadStates.size() > k_maxThreadStates) DropOldestThreadStates();
}

std::vector<std::uint32_t> ProfilerOverlay::GetThreadPool(const std::string& name) const {
  std::lock_guard<std::mutex> lock(m_threadStatesMutex);
  const auto found = m_threadPools.find(name);
  return found == m_threadPools.end() ? std::vector<std::uint32_t>() : found->second;
}

std::map<std::string, std::vector<std::uint32_t>> ProfilerOverlay::GetThreadPools() const {
  std::lock_guard<std::mutex> lock(m_threadStatesMutex);
  return m_threadPools;
}

std::size_t ProfilerOverlay::GetThreadStateCount() const {
  std::lock_guard<std::mutex> lock(m_threadStatesMutex);
  return m_threadStates.size();
}

void ProfilerOverlay::SetFrameHook(std::function<void(FramePhase)> hook) {
  std::lock_guard<std::mutex> lock(m_hookMutex);
  m_frameHook = std::move(hook);
}
