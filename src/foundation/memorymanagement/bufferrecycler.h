#pragma once
// Keeps large buffers that a budgeted job frees for the next request of
// about the same size, instead of handing them back to the system.
//
// Why: a conversion allocates and frees block-sized buffers (a brick, its
// compressed body, a child read back) hundreds of times. Each fresh buffer
// is a new mapping whose every page the kernel zeroes and faults in on
// first touch: measured, that was over a third of a conversion's CPU time.
// A recycled buffer is already resident.
//
// Bounded by the job's budget: while idle, a kept buffer holds a
// reservation of its size on the budget of the active scope, and the
// store's purge (which a waiting reservation calls) takes those back before
// anything else. The buffer itself then stays as a spare, without a
// reservation, for the request that waited; spares are bounded to a
// eighth of the budget (the larger buffers kept first), and a buffer that
// finds neither room in the budget nor among the spares is freed.
//
// Buffers come uninitialised (recycled ones hold whatever their last user
// wrote): only code that overwrites every byte before reading any takes
// them.
//
// Lock order: the recycler's mutex is a leaf; no reservation is made or
// released while it is held.
#include <cstdint>
#include <memory>

#include "foundation/memorymanagement/memoryreserver.h"
#include "misc/vfexport.h"

namespace BufferRecycler {

// Buffers below this are left to the allocator: they are cheap to fault in
// and too many to keep.
constexpr std::uint64_t k_smallestKept = std::uint64_t{1} << 20;

// An uninitialised buffer of at least `length` bytes (null for 0), released
// as an array or kept for reuse when recycling is on.
VOXMIRA_API std::shared_ptr<std::uint8_t> Take(std::uint64_t length);

// Recycling is on while a scope lives, against the budget of `reserver`.
// Only the first of overlapping scopes takes effect; the others leave
// recycling as it is. When the effective scope ends, every idle buffer is
// freed and buffers in use are freed when they come back.
class VOXMIRA_API Scope {
 public:
  explicit Scope(MemoryReserver reserver);
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  bool m_active = false;
};

// Gives back the reservation of one idle buffer (the largest), keeping the
// buffer as a spare if the spares have room and freeing it otherwise; false
// when no idle buffer held a reservation. The purge of a budget calls it
// first so that idle buffers never keep a task waiting; a purge that a
// buffer coming back set off on this thread is answered true at once and
// must then stop, so that giving a buffer back never evicts a cached block.
VOXMIRA_API bool ReleaseIdle();

// Bytes held by idle buffers (spares included), and how many requests were served by a kept
// buffer since the process started (for tests and benchmarks).
VOXMIRA_API std::uint64_t IdleBytes();
VOXMIRA_API std::uint64_t ReuseCount();

}  // namespace BufferRecycler
