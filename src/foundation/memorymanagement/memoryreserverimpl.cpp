#include "foundation/memorymanagement/memoryreserverimpl.h"

#include <chrono>
#include <cinttypes>
#include <thread>
#include <utility>

#include "misc/logging.h"
#include "profileroverlay.h"

namespace {

constexpr auto k_retryPause = std::chrono::milliseconds(10);

}  // namespace

void MemoryReserverImpl::Reset(std::function<void()> beforeReserve, std::function<void()> purge) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_used.store(0);
  ProfilerOverlay::Instance().SetReservedMemory(0);
  m_beforeReserve = std::move(beforeReserve);
  m_purge = std::move(purge);
}

MemoryReserverImpl::Attempt MemoryReserverImpl::TryToAdd(std::uint64_t size) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const std::uint64_t limit = m_limit.load();
  if (size >= limit) return Attempt::NeverFits;
  // Written as a difference: used + size could wrap past the limit.
  if (m_used.load() >= limit - size) return Attempt::NoRoomYet;
  const std::uint64_t used = m_used.fetch_add(size) + size;
  ProfilerOverlay::Instance().SetReservedMemory(used);
  return Attempt::Granted;
}

MemoryReserverImpl::Attempt MemoryReserverImpl::FirstAttempt(std::size_t size, std::function<void()>& purge) {
  // Copies, so that the callbacks run without the lock and a concurrent
  // Reset cannot replace them mid-call.
  std::function<void()> beforeReserve;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    beforeReserve = m_beforeReserve;
    purge = m_purge;
  }
  // The owner may set the budget here, so nothing is judged before it ran.
  beforeReserve();
  return TryToAdd(size);
}

bool MemoryReserverImpl::Reserve(std::size_t size) {
  std::function<void()> purge;
  Attempt attempt = FirstAttempt(size, purge);
  while (attempt == Attempt::NoRoomYet) {
    purge();
    attempt = TryToAdd(size);
    if (attempt == Attempt::NoRoomYet) std::this_thread::sleep_for(k_retryPause);
  }
  if (attempt == Attempt::NeverFits) {
    ReportNeverFits(size);
    return false;
  }
  return true;
}

MemoryReserverImpl::Attempt MemoryReserverImpl::TryReserve(std::size_t size) {
  std::function<void()> purge;
  Attempt attempt = FirstAttempt(size, purge);
  while (attempt == Attempt::NoRoomYet) {
    const std::uint64_t before = m_used.load();
    purge();
    attempt = TryToAdd(size);
    // Blocks that callers still hold free nothing when evicted: the caller
    // tries again later rather than emptying the whole cache now.
    if (attempt == Attempt::NoRoomYet && m_used.load() >= before) break;
  }
  if (attempt == Attempt::NeverFits) ReportNeverFits(size);
  return attempt;
}

void MemoryReserverImpl::ReportNeverFits(std::size_t size) {
  // No purge can make room for this: waiting would never end unless some
  // other thread raised the budget.
  Print(2, "Critical error. Trying to allocate more memory than allowed: %zu bytes requested, cache size %" PRIu64
        " bytes",
        size, m_limit.load());
  PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
}

void MemoryReserverImpl::SetLimit(std::size_t limit) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_limit.store(limit);
  // The lock stays held so that no reservation slips in while the owner
  // evicts; the owner's releases on this thread do not need it.
  while (m_used.load() > m_limit.load()) {
    const std::uint64_t before = m_used.load();
    m_purge();
    if (m_used.load() >= before) break;
  }
}

void MemoryReserverImpl::Release(std::size_t size) {
  std::uint64_t used = m_used.load();
  std::uint64_t remaining = 0;
  do {
    // Bytes handed back after a Reset were already forgotten; wrapping
    // below zero would make every later reservation wait for ever.
    remaining = used > size ? used - size : 0;
  } while (!m_used.compare_exchange_weak(used, remaining));
  ProfilerOverlay::Instance().SetReservedMemory(remaining);
}

std::size_t MemoryReserverImpl::GetLimit() const { return m_limit.load(); }

std::size_t MemoryReserverImpl::GetUsed() const { return m_used.load(); }
