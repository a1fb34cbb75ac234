// The buffer recycler against a budget of its own: which requests a kept
// buffer serves, the reservations idle buffers hold, the spares kept beyond
// the budget, what is freed when, and many threads taking and giving back
// while a purge releases.
#include "foundation/memorymanagement/bufferrecycler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/memorymanagement/memoryreserver.h"

namespace {

constexpr std::uint64_t k_mib = BufferRecycler::k_smallestKept;

// A budget whose purge releases idle buffers first, as the project store's
// does; counts the purges.
struct Budget {
  explicit Budget(std::uint64_t bytes)
      : reserver([] {},
                 [this] {
                   ++purges;
                   BufferRecycler::ReleaseIdle();
                 }) {
    reserver.SetCacheSize(static_cast<std::size_t>(bytes));
  }
  std::atomic<int> purges{0};
  MemoryReserver reserver;
};

// Takes a buffer and writes its first and last byte, as a user would.
std::shared_ptr<std::uint8_t> Touched(std::uint64_t length) {
  std::shared_ptr<std::uint8_t> buffer = BufferRecycler::Take(length);
  buffer.get()[0] = 1;
  buffer.get()[length - 1] = 2;
  return buffer;
}

TEST(BufferRecycler, AKeptBufferServesOnlyRequestsOfAboutItsSize) {
  struct Case {
    const char* name;
    std::uint64_t freed;
    std::uint64_t requested;
    bool reused;
  };
  // Sizes round up to whole MiB; a kept buffer may be at most an eighth
  // larger than the rounded request.
  const std::vector<Case> cases = {
      {"same size", 8 * k_mib, 8 * k_mib, true},
      {"same size class", 8 * k_mib, 8 * k_mib - 4097, true},
      {"an eighth larger", 9 * k_mib, 8 * k_mib, true},
      {"more than an eighth larger", 10 * k_mib, 8 * k_mib, false},
      {"half the size", 8 * k_mib, 4 * k_mib, false},
      {"smaller than the request", 8 * k_mib, 8 * k_mib + 1, false},
      {"the smallest kept size", k_mib, k_mib, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Budget budget(256 * k_mib);
    const BufferRecycler::Scope scope(budget.reserver);
    std::shared_ptr<std::uint8_t> first = Touched(c.freed);
    const std::uint8_t* address = first.get();
    first.reset();
    ASSERT_EQ(BufferRecycler::IdleBytes(), (c.freed + k_mib - 1) / k_mib * k_mib);

    const std::uint64_t reusesBefore = BufferRecycler::ReuseCount();
    std::shared_ptr<std::uint8_t> second = Touched(c.requested);
    EXPECT_EQ(BufferRecycler::ReuseCount() - reusesBefore, c.reused ? 1u : 0u);
    if (c.reused) {
      EXPECT_EQ(second.get(), address);
      EXPECT_EQ(BufferRecycler::IdleBytes(), 0u);
    } else {
      // The kept one stays idle for a request it fits.
      EXPECT_NE(second.get(), address);
      EXPECT_GT(BufferRecycler::IdleBytes(), 0u);
    }
  }
  EXPECT_EQ(BufferRecycler::IdleBytes(), 0u);
}

TEST(BufferRecycler, SmallBuffersAndBuffersOutsideAScopeAreNeverKept) {
  {
    std::shared_ptr<std::uint8_t> outside = Touched(4 * k_mib);
  }
  EXPECT_EQ(BufferRecycler::IdleBytes(), 0u);

  Budget budget(64 * k_mib);
  const BufferRecycler::Scope scope(budget.reserver);
  EXPECT_EQ(BufferRecycler::Take(0), nullptr);
  {
    std::shared_ptr<std::uint8_t> small = Touched(k_mib - 1);
  }
  EXPECT_EQ(BufferRecycler::IdleBytes(), 0u);
  EXPECT_EQ(budget.reserver.GetMemoryInUse(), 0u);
}

TEST(BufferRecycler, IdleBuffersHoldReservationsThatTheScopeGivesBack) {
  Budget budget(64 * k_mib);
  const MemoryReservation held = budget.reserver.MakeReservation(5 * k_mib);
  {
    const BufferRecycler::Scope scope(budget.reserver);
    std::shared_ptr<std::uint8_t> a = Touched(3 * k_mib);
    std::shared_ptr<std::uint8_t> b = Touched(7 * k_mib - 10);
    EXPECT_EQ(budget.reserver.GetMemoryInUse(), 5 * k_mib);
    a.reset();
    b.reset();
    EXPECT_EQ(BufferRecycler::IdleBytes(), 10 * k_mib);
    EXPECT_EQ(budget.reserver.GetMemoryInUse(), 15 * k_mib);

    // A reused buffer's reservation goes back: its new user reserves its
    // own.
    std::shared_ptr<std::uint8_t> again = Touched(3 * k_mib);
    EXPECT_EQ(BufferRecycler::IdleBytes(), 7 * k_mib);
    EXPECT_EQ(budget.reserver.GetMemoryInUse(), 12 * k_mib);
    again.reset();
    EXPECT_EQ(budget.reserver.GetMemoryInUse(), 15 * k_mib);
  }
  EXPECT_EQ(BufferRecycler::IdleBytes(), 0u);
  EXPECT_EQ(budget.reserver.GetMemoryInUse(), 5 * k_mib);
}

TEST(BufferRecycler, WithoutRoomInTheBudgetABufferIsKeptAsASpareOrFreed) {
  // Spares (kept without a reservation) stay within an eighth of the
  // budget: 2 MiB of this one.
  Budget budget(16 * k_mib);
  const BufferRecycler::Scope scope(budget.reserver);
  std::shared_ptr<std::uint8_t> large = Touched(6 * k_mib);
  std::shared_ptr<std::uint8_t> small = Touched(2 * k_mib);
  const std::uint8_t* smallAddress = small.get();
  {
    // 13 + 2 still fits 16, but the buffers come back when it does not.
    const MemoryReservation held = budget.reserver.MakeReservation(13 * k_mib);
    const MemoryReservation more = budget.reserver.MakeReservation(2 * k_mib);
    large.reset();
    EXPECT_EQ(BufferRecycler::IdleBytes(), 0u);
    small.reset();
    EXPECT_EQ(BufferRecycler::IdleBytes(), 2 * k_mib);
    // Neither reserved anything nor made the budget purge.
    EXPECT_EQ(budget.reserver.GetMemoryInUse(), 15 * k_mib);
    EXPECT_EQ(budget.purges.load(), 0);
  }
  // The spare serves the next request of its size.
  small = Touched(2 * k_mib);
  EXPECT_EQ(small.get(), smallAddress);
  EXPECT_EQ(BufferRecycler::IdleBytes(), 0u);

  // With room (in use + size below the budget) a buffer is kept reserved.
  large = Touched(6 * k_mib);
  const MemoryReservation held = budget.reserver.MakeReservation(9 * k_mib);
  large.reset();
  EXPECT_EQ(BufferRecycler::IdleBytes(), 6 * k_mib);
  EXPECT_EQ(budget.reserver.GetMemoryInUse(), 15 * k_mib);
}

TEST(BufferRecycler, ReleaseIdleGivesBackTheLargestReservationAndKeepsWhatTheSparesHold) {
  // Spares may hold 8 MiB of this budget.
  Budget budget(64 * k_mib);
  const BufferRecycler::Scope scope(budget.reserver);
  EXPECT_FALSE(BufferRecycler::ReleaseIdle());
  std::vector<std::shared_ptr<std::uint8_t>> buffers;
  for (const std::uint64_t size : {2 * k_mib, 9 * k_mib, 4 * k_mib}) buffers.push_back(Touched(size));
  buffers.clear();
  EXPECT_EQ(BufferRecycler::IdleBytes(), 15 * k_mib);
  EXPECT_EQ(budget.reserver.GetMemoryInUse(), 15 * k_mib);
  struct Step {
    std::uint64_t inUse;
    std::uint64_t idle;
  };
  // 9 MiB is more than the spares may hold and goes; 4 and 2 MiB stay.
  const std::vector<Step> steps = {{6 * k_mib, 6 * k_mib}, {2 * k_mib, 6 * k_mib}, {0, 6 * k_mib}};
  for (const Step& step : steps) {
    EXPECT_TRUE(BufferRecycler::ReleaseIdle());
    EXPECT_EQ(budget.reserver.GetMemoryInUse(), step.inUse);
    EXPECT_EQ(BufferRecycler::IdleBytes(), step.idle);
  }
  EXPECT_FALSE(BufferRecycler::ReleaseIdle());
}

TEST(BufferRecycler, SparesStayWithinAnEighthOfTheBudgetLargestFirst) {
  Budget budget(64 * k_mib);
  const BufferRecycler::Scope scope(budget.reserver);
  std::vector<std::shared_ptr<std::uint8_t>> buffers;
  for (const std::uint64_t size : {3 * k_mib, 3 * k_mib, 5 * k_mib}) buffers.push_back(Touched(size));
  const std::uint8_t* largest = buffers[2].get();
  // No room in the budget: whatever comes back can only be a spare.
  const MemoryReservation held = budget.reserver.MakeReservation(63 * k_mib);
  buffers[0].reset();
  buffers[1].reset();
  EXPECT_EQ(BufferRecycler::IdleBytes(), 6 * k_mib);
  // 6 + 5 passes 8: a smaller spare makes way for the larger buffer.
  buffers[2].reset();
  EXPECT_EQ(BufferRecycler::IdleBytes(), 8 * k_mib);
  std::shared_ptr<std::uint8_t> again = Touched(5 * k_mib);
  EXPECT_EQ(again.get(), largest);
  // A buffer larger than all spares may hold is freed.
  std::shared_ptr<std::uint8_t> huge = Touched(9 * k_mib);
  huge.reset();
  EXPECT_EQ(BufferRecycler::IdleBytes(), 3 * k_mib);
  EXPECT_EQ(budget.reserver.GetMemoryInUse(), 63 * k_mib);
}

TEST(BufferRecycler, AWaitingReservationGetsTheRoomOfIdleBuffersAndThenTheirMemory) {
  Budget budget(64 * k_mib);
  const BufferRecycler::Scope scope(budget.reserver);
  std::vector<std::shared_ptr<std::uint8_t>> buffers;
  for (int i = 0; i < 3; ++i) buffers.push_back(Touched(8 * k_mib));
  std::vector<const std::uint8_t*> addresses;
  for (const auto& buffer : buffers) addresses.push_back(buffer.get());
  buffers.clear();
  const MemoryReservation held = budget.reserver.MakeReservation(30 * k_mib);
  EXPECT_EQ(budget.reserver.GetMemoryInUse(), 54 * k_mib);
  // 54 + 16 does not fit 64: one purge takes back one idle buffer's
  // reservation, and the buffer waits as a spare.
  const MemoryReservation big = budget.reserver.MakeReservation(16 * k_mib);
  EXPECT_EQ(budget.purges.load(), 1);
  EXPECT_EQ(budget.reserver.GetMemoryInUse(), 62 * k_mib);
  EXPECT_EQ(BufferRecycler::IdleBytes(), 24 * k_mib);
  // The request that waited is served by that memory, not by a new buffer.
  const std::uint64_t reusesBefore = BufferRecycler::ReuseCount();
  std::shared_ptr<std::uint8_t> served = Touched(8 * k_mib);
  EXPECT_EQ(BufferRecycler::ReuseCount(), reusesBefore + 1);
  EXPECT_NE(std::find(addresses.begin(), addresses.end(), served.get()), addresses.end());
  EXPECT_EQ(BufferRecycler::IdleBytes(), 16 * k_mib);
  EXPECT_EQ(budget.reserver.GetMemoryInUse(), 62 * k_mib);
}

TEST(BufferRecycler, BuffersComingBackAfterTheScopeAreFreed) {
  Budget budget(64 * k_mib);
  std::shared_ptr<std::uint8_t> outlives;
  {
    const BufferRecycler::Scope scope(budget.reserver);
    outlives = Touched(4 * k_mib);
    std::shared_ptr<std::uint8_t> idle = Touched(2 * k_mib);
    idle.reset();
    EXPECT_EQ(BufferRecycler::IdleBytes(), 2 * k_mib);
  }
  EXPECT_EQ(BufferRecycler::IdleBytes(), 0u);
  EXPECT_EQ(budget.reserver.GetMemoryInUse(), 0u);
  outlives.reset();
  EXPECT_EQ(BufferRecycler::IdleBytes(), 0u);
  EXPECT_EQ(budget.reserver.GetMemoryInUse(), 0u);
  // Nor is anything kept for a request after the scope.
  const std::uint64_t reusesBefore = BufferRecycler::ReuseCount();
  std::shared_ptr<std::uint8_t> later = Touched(4 * k_mib);
  EXPECT_EQ(BufferRecycler::ReuseCount(), reusesBefore);
}

TEST(BufferRecycler, OnlyTheFirstOfOverlappingScopesTakesEffect) {
  Budget outerBudget(64 * k_mib);
  Budget innerBudget(64 * k_mib);
  {
    const BufferRecycler::Scope outer(outerBudget.reserver);
    {
      const BufferRecycler::Scope inner(innerBudget.reserver);
      std::shared_ptr<std::uint8_t> buffer = Touched(3 * k_mib);
      buffer.reset();
      EXPECT_EQ(outerBudget.reserver.GetMemoryInUse(), 3 * k_mib);
      EXPECT_EQ(innerBudget.reserver.GetMemoryInUse(), 0u);
    }
    // The inner scope's end frees nothing and leaves recycling on.
    EXPECT_EQ(BufferRecycler::IdleBytes(), 3 * k_mib);
    std::shared_ptr<std::uint8_t> another = Touched(5 * k_mib);
    another.reset();
    EXPECT_EQ(BufferRecycler::IdleBytes(), 8 * k_mib);
  }
  EXPECT_EQ(BufferRecycler::IdleBytes(), 0u);
  EXPECT_EQ(outerBudget.reserver.GetMemoryInUse(), 0u);

  // Once the first has ended, a later scope takes effect with its budget.
  const BufferRecycler::Scope later(innerBudget.reserver);
  std::shared_ptr<std::uint8_t> buffer = Touched(3 * k_mib);
  buffer.reset();
  EXPECT_EQ(innerBudget.reserver.GetMemoryInUse(), 3 * k_mib);
}

TEST(BufferRecycler, ThreadsTakingAndGivingBackNeverShareABuffer) {
  // Each thread stamps its buffer whole with its own mark and checks it
  // before giving it back: a buffer handed to two users at once would show
  // another thread's mark.
  Budget budget(96 * k_mib);
  std::atomic<bool> overwritten{false};
  {
    const BufferRecycler::Scope scope(budget.reserver);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([t, &budget, &overwritten] {
        for (int i = 0; i < 40; ++i) {
          const std::uint64_t length = (1 + static_cast<std::uint64_t>((t + i) % 3)) * k_mib;
          // The user's own reservation, as every buffer of a conversion has.
          MemoryReservation reservation = budget.reserver.MakeReservation(static_cast<std::size_t>(length));
          std::shared_ptr<std::uint8_t> buffer = BufferRecycler::Take(length);
          const auto stamp = static_cast<std::uint8_t>(t + 1);
          std::memset(buffer.get(), stamp, length);
          for (std::uint64_t at = 0; at < length; at += 4096) {
            if (buffer.get()[at] != stamp) overwritten.store(true);
          }
          buffer.reset();
          if (i % 7 == t % 7) BufferRecycler::ReleaseIdle();
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    // What is reserved now is idle buffers only; the spares beside them stay
    // within an eighth of the budget.
    const std::uint64_t inUse = budget.reserver.GetMemoryInUse();
    EXPECT_LT(inUse, 96 * k_mib);
    EXPECT_GE(BufferRecycler::IdleBytes(), inUse);
    EXPECT_LE(BufferRecycler::IdleBytes() - inUse, 12 * k_mib);
  }
  EXPECT_FALSE(overwritten.load());
  EXPECT_EQ(BufferRecycler::IdleBytes(), 0u);
  EXPECT_EQ(budget.reserver.GetMemoryInUse(), 0u);
}

}  // namespace

namespace {

// A budget whose owner shrinks it at the start of the next reservation, and
// whose purge evicts (counted) only when the recycler released nothing, as
// the project store's purge does.
struct ShrinkingBudget {
  explicit ShrinkingBudget(std::uint64_t bytes)
      : reserver([this] {
                   if (shrinkTo != 0) {
                     const std::uint64_t to = shrinkTo;
                     shrinkTo = 0;
                     reserver.SetCacheSize(static_cast<std::size_t>(to));
                   }
                 },
                 [this] {
                   if (BufferRecycler::ReleaseIdle()) return;
                   ++evictions;
                 }) {
    reserver.SetCacheSize(static_cast<std::size_t>(bytes));
  }
  std::uint64_t shrinkTo = 0;
  int evictions = 0;
  MemoryReserver reserver;
};

}  // namespace

// A buffer coming back asks for its reservation only when the budget shows
// room; when the room is gone by the time the budget judges the request, the
// budget purges. That purge runs on the thread that let the buffer go, which
// may hold the store's locks: it must end at the recycler, evicting nothing.
TEST(BufferRecycler, GivingABufferBackNeverMakesTheBudgetEvict) {
  ShrinkingBudget budget(64 * k_mib);
  const BufferRecycler::Scope scope(budget.reserver);
  const MemoryReservation held = budget.reserver.MakeReservation(static_cast<std::size_t>(40 * k_mib));
  std::shared_ptr<std::uint8_t> buffer = Touched(8 * k_mib);
  // 40 + 8 fits 64 when the buffer comes back; the request then finds 44.
  budget.shrinkTo = 44 * k_mib;
  buffer.reset();
  EXPECT_EQ(budget.evictions, 0);
  EXPECT_EQ(budget.reserver.GetMemoryInUse(), 40 * k_mib);
  // Without a reservation it is a spare (an eighth of 64 MiB holds it).
  EXPECT_EQ(BufferRecycler::IdleBytes(), 8 * k_mib);
}
