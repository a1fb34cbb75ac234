#include "foundation/memorymanagement/memoryreserver.h"

#include <cstdint>
#include <utility>

#include "foundation/memorymanagement/memoryreserverimpl.h"
#include "misc/logging.h"
#include "platform/threadid.h"
#include "profileroverlay.h"

namespace {

// Thread states as the profiler overlay shows them.
constexpr std::uint8_t k_working = 1;
constexpr std::uint8_t k_throttled = 2;

// Shows the calling thread as throttled while it may wait for room, and as
// working again however the wait ends (a callback may throw).
class ThrottledScope {
 public:
  ThrottledScope() : m_threadId(Platform::CurrentThreadId()) {
    ProfilerOverlay::Instance().SetThreadState(m_threadId, k_throttled);
  }
  ~ThrottledScope() { ProfilerOverlay::Instance().SetThreadState(m_threadId, k_working); }
  ThrottledScope(const ThrottledScope&) = delete;
  ThrottledScope& operator=(const ThrottledScope&) = delete;

 private:
  std::uint32_t m_threadId;
};

}  // namespace

MemoryReserver::MemoryReserver() = default;

MemoryReserver::MemoryReserver(std::function<void()> beforeReserve, std::function<void()> purge)
    : m_impl(std::make_shared<MemoryReserverImpl>()) {
  m_impl->Reset(std::move(beforeReserve), std::move(purge));
}

void MemoryReserver::SetCacheSize(std::size_t bytes) {
  if (!m_impl) return;
  m_impl->SetLimit(bytes);
  ProfilerOverlay::Instance().SetCacheSize(bytes);
}

std::size_t MemoryReserver::GetCacheSize() const { return m_impl ? m_impl->GetLimit() : 0; }

std::size_t MemoryReserver::GetMemoryInUse() const { return m_impl ? m_impl->GetUsed() : 0; }

MemoryReservation MemoryReserver::MakeReservation(std::size_t size) {
  if (!m_impl) {
    Print(2, "A reservation of %zu bytes was asked of a memory reserver that was never made", size);
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return MemoryReservation();
  }
  // The record is made only once the bytes are granted: a record made
  // before would hand back bytes that were never reserved if Reserve threw.
  bool granted = false;
  {
    ThrottledScope throttled;
    granted = m_impl->Reserve(size);
  }
  if (!granted) return MemoryReservation();
  return MemoryReservation(size, m_impl);
}

std::optional<MemoryReservation> MemoryReserver::TryMakeReservation(std::size_t size) {
  if (!m_impl) return MakeReservation(size);
  switch (m_impl->TryReserve(size)) {
    case MemoryReserverImpl::Attempt::Granted: return MemoryReservation(size, m_impl);
    case MemoryReserverImpl::Attempt::NeverFits: return MemoryReservation();
    case MemoryReserverImpl::Attempt::NoRoomYet: break;
  }
  return std::nullopt;
}
