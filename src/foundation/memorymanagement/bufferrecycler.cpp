#include "foundation/memorymanagement/bufferrecycler.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace BufferRecycler {
namespace {

// A kept buffer may be at most this fraction larger than the request it
// serves, so that a small body does not pin a brick's worth of memory.
constexpr std::uint64_t k_slackDivisor = 8;
// Spare buffers (kept without a reservation) stay within this fraction of
// the budget: the most a conversion's memory may exceed its budget by.
constexpr std::uint64_t k_spareDivisor = 8;

struct IdleBuffer {
  std::uint8_t* bytes = nullptr;
  MemoryReservation reservation;
};

struct State {
  std::mutex mutex;
  bool active = false;
  // Tells a buffer coming back whether the reservation it made belongs to
  // the scope that is active now.
  std::uint64_t generation = 0;
  MemoryReserver reserver;
  // Kept buffers that hold a reservation on the scope's budget.
  std::multimap<std::uint64_t, IdleBuffer> idle;
  std::uint64_t idleBytes = 0;
  // Kept buffers without one, at most spareLimit bytes: what the budget's
  // purge took back from `idle`, or what came back when the budget had no
  // room. The task that waited for that room takes the spare next, instead
  // of a fresh buffer that the kernel would have to clear.
  std::multimap<std::uint64_t, IdleBuffer> spare;
  std::uint64_t spareBytes = 0;
  std::uint64_t spareLimit = 0;
  std::atomic<std::uint64_t> reuses{0};
};

// Set while a buffer coming back asks the budget for its reservation. The
// budget may then purge, and its purge calls ReleaseIdle first: that call
// ends the purge there, since the buffer's holder may be inside the store's
// locks that evicting a cached block would take.
thread_local bool t_givingBack = false;

State& Shared() {
  // Never destroyed: buffers may come back from threads that outlive
  // static destruction.
  static State* state = new State();
  return *state;
}

std::uint64_t SizeClass(std::uint64_t length) {
  return (length + k_smallestKept - 1) / k_smallestKept * k_smallestKept;
}

// Makes room among the spares for a buffer of `capacity` bytes by moving
// smaller spares to `released` (the larger a buffer, the more clearing a
// fresh one costs); false when even that leaves no room. REQUIRES: the
// state's mutex held.
bool RoomForSpare(State& state, std::uint64_t capacity, std::vector<IdleBuffer>& released) {
  if (capacity > state.spareLimit) return false;
  while (state.spareBytes + capacity > state.spareLimit) {
    const auto smallest = state.spare.begin();
    if (smallest == state.spare.end() || smallest->first >= capacity) return false;
    state.spareBytes -= smallest->first;
    released.push_back(std::move(smallest->second));
    state.spare.erase(smallest);
  }
  return true;
}

// Frees what was taken out of the idle list; runs without the lock, so the
// reservation's release never meets it.
void Free(std::vector<IdleBuffer>& buffers) {
  for (IdleBuffer& buffer : buffers) {
    delete[] buffer.bytes;
    buffer.reservation = MemoryReservation();
  }
  buffers.clear();
}

void GiveBack(std::uint8_t* bytes, std::uint64_t capacity) {
  State& state = Shared();
  MemoryReserver reserver;
  std::uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.active) {
      reserver = state.reserver;
      generation = state.generation;
    }
  }
  // Only where the budget has room now: a kept buffer must never make a
  // task wait, nor make the budget purge anything for it.
  std::optional<MemoryReservation> reservation;
  if (generation != 0 && !t_givingBack && reserver.GetMemoryInUse() + capacity < reserver.GetCacheSize()) {
    t_givingBack = true;
    reservation = reserver.TryMakeReservation(static_cast<std::size_t>(capacity));
    t_givingBack = false;
  }
  std::vector<IdleBuffer> released;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.active && state.generation == generation) {
      if (reservation) {
        state.idle.emplace(capacity, IdleBuffer{bytes, std::move(*reservation)});
        state.idleBytes += capacity;
        return;
      }
      if (RoomForSpare(state, capacity, released)) {
        state.spare.emplace(capacity, IdleBuffer{bytes, MemoryReservation()});
        state.spareBytes += capacity;
        bytes = nullptr;
      }
    }
  }
  Free(released);
  delete[] bytes;
}

// A new buffer: faulted in by 2 MiB pages where the kernel allows it, so a
// block-sized buffer costs a few dozen faults rather than thousands.
std::uint8_t* Allocate(std::uint64_t capacity) {
  auto* bytes = new std::uint8_t[capacity];
#if defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t k_hugePage = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(bytes);
  const std::uintptr_t first = (begin + k_hugePage - 1) & ~(k_hugePage - 1);
  const std::uintptr_t last = (begin + capacity) & ~(k_hugePage - 1);
  // Advice only: a kernel without huge pages faults in small ones.
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
  return bytes;
}

std::shared_ptr<std::uint8_t> Adopt(std::uint8_t* bytes, std::uint64_t capacity) {
  try {
    return std::shared_ptr<std::uint8_t>(bytes, [capacity](std::uint8_t* p) { GiveBack(p, capacity); });
  } catch (...) {
    delete[] bytes;
    throw;
  }
}

}  // namespace

std::shared_ptr<std::uint8_t> Take(std::uint64_t length) {
  if (length == 0) return {};
  if (length < k_smallestKept) {
    return std::shared_ptr<std::uint8_t>(new std::uint8_t[length], std::default_delete<std::uint8_t[]>());
  }
  const std::uint64_t capacity = SizeClass(length);
  State& state = Shared();
  IdleBuffer reused;
  std::uint64_t kept = 0;
  bool active = false;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    active = state.active;
    // Spares first: they are the memory beyond the budget.
    for (auto* list : {&state.spare, &state.idle}) {
      const auto found = list->lower_bound(capacity);
      if (found == list->end() || found->first > capacity + capacity / k_slackDivisor) continue;
      kept = found->first;
      reused = std::move(found->second);
      list->erase(found);
      (list == &state.spare ? state.spareBytes : state.idleBytes) -= kept;
      break;
    }
  }
  if (reused.bytes == nullptr) {
    // Rounded up to its size class only where it may be kept: a block a
    // viewer streams costs its own size. The kept capacity is always the
    // allocated one, whatever the class.
    const std::uint64_t allocated = active ? capacity : length;
    return Adopt(Allocate(allocated), allocated);
  }
  state.reuses.fetch_add(1);
  // The caller's own reservation stands for the buffer from now on.
  reused.reservation = MemoryReservation();
  return Adopt(reused.bytes, kept);
}

Scope::Scope(MemoryReserver reserver) {
  State& state = Shared();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.active) return;
  state.active = true;
  ++state.generation;
  state.spareLimit = reserver.GetCacheSize() / k_spareDivisor;
  state.reserver = std::move(reserver);
  m_active = true;
}

Scope::~Scope() {
  if (!m_active) return;
  State& state = Shared();
  std::vector<IdleBuffer> released;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    state.active = false;
    state.reserver = MemoryReserver();
    for (auto* list : {&state.idle, &state.spare}) {
      for (auto& entry : *list) released.push_back(std::move(entry.second));
      list->clear();
    }
    state.idleBytes = 0;
    state.spareBytes = 0;
    state.spareLimit = 0;
  }
  Free(released);
}

bool ReleaseIdle() {
  // Nothing is released, yet the purge must not go on to evict (see
  // t_givingBack); the budget sees no change and stops purging.
  if (t_givingBack) return true;
  State& state = Shared();
  std::vector<IdleBuffer> released;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.idle.empty()) return false;
    const auto largest = std::prev(state.idle.end());
    const std::uint64_t capacity = largest->first;
    IdleBuffer buffer = std::move(largest->second);
    state.idle.erase(largest);
    state.idleBytes -= capacity;
    // Its reservation goes (below, without the lock); its memory stays, if
    // the spares have room, for the request that needed the room.
    released.push_back(IdleBuffer{nullptr, std::move(buffer.reservation)});
    if (RoomForSpare(state, capacity, released)) {
      state.spare.emplace(capacity, IdleBuffer{buffer.bytes, MemoryReservation()});
      state.spareBytes += capacity;
    } else {
      released.push_back(IdleBuffer{buffer.bytes, MemoryReservation()});
    }
  }
  Free(released);
  return true;
}

std::uint64_t IdleBytes() {
  State& state = Shared();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.idleBytes + state.spareBytes;
}

std::uint64_t ReuseCount() { return Shared().reuses.load(); }

}  // namespace BufferRecycler
