#include "foundation/memorymanagement/memoryreserver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/memorymanagement/memoryreserverimpl.h"
#include "misc/systeminfo.h"
#include "platform/memorystatus.h"
#include "platform/threadid.h"
#include "profileroverlay.h"
#include "support/logcapture.h"
#include "testcache.h"

namespace {

constexpr const char* k_neverFits = "E: Critical error. Trying to allocate more memory than allowed";
constexpr const char* k_uninitialised = "Uninitialized MemoryReservation was used!";

TEST(MemoryReserver, GrantsAtOnceOnlyWhileInUsePlusRequestStaysBelowTheBudget) {
  TestCache cache;
  MemoryReserver reserver = cache.MakeReserver();
  reserver.SetCacheSize(1000);

  cache.Keep(reserver.MakeReservation(999));
  EXPECT_EQ(reserver.GetMemoryInUse(), 999u);
  EXPECT_EQ(cache.m_purgeCalls, 0);

  // 999 + 1 is not below 1000: the cached 999 has to go first.
  MemoryReservation one = reserver.MakeReservation(1);
  EXPECT_EQ(cache.m_purgeCalls, 1);
  EXPECT_EQ(cache.Size(), 0u);
  EXPECT_EQ(reserver.GetMemoryInUse(), 1u);
}

TEST(MemoryReserver, PurgesUntilTheRequestFitsOldestFirst) {
  TestCache cache;
  MemoryReserver reserver = cache.MakeReserver();
  reserver.SetCacheSize(1000);
  for (int i = 0; i < 5; ++i) cache.Keep(reserver.MakeReservation(150));
  EXPECT_EQ(reserver.GetMemoryInUse(), 750u);

  // 750 + 500 does not fit; two evictions leave 450, and 950 < 1000.
  MemoryReservation big = reserver.MakeReservation(500);
  EXPECT_EQ(cache.m_purgeCalls, 2);
  EXPECT_EQ(cache.Size(), 3u);
  EXPECT_EQ(reserver.GetMemoryInUse(), 950u);
}

TEST(MemoryReserver, RunsTheBeforeReserveCallbackFirstOnEveryReservation) {
  // The owner may set the budget from this callback, as a project whose
  // budget follows the machine's free memory does; a reserver made with a
  // budget of zero must not judge the request before it ran.
  MemoryReserver* self = nullptr;
  int calls = 0;
  int purges = 0;
  MemoryReserver reserver(
      [&] {
        ++calls;
        self->SetCacheSize(500);
      },
      [&] { ++purges; });
  self = &reserver;

  std::vector<MemoryReservation> held;
  for (int i = 0; i < 3; ++i) held.push_back(reserver.MakeReservation(100));
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(purges, 0);
  EXPECT_EQ(reserver.GetCacheSize(), 500u);
  EXPECT_EQ(reserver.GetMemoryInUse(), 300u);
}

struct NeverFitsCase {
  const char* name;
  std::size_t budget;
  std::size_t alreadyHeld;
  std::size_t request;
};

TEST(MemoryReserver, RefusesAtOnceARequestThatCanNeverFit) {
  const std::size_t max = std::numeric_limits<std::size_t>::max();
  const NeverFitsCase cases[] = {
      {"equal to the budget", 1000, 0, 1000},
      {"above the budget", 1000, 10, 5000},
      {"zero budget, zero bytes", 0, 0, 0},
      {"zero budget", 0, 0, 1},
      // in use + request wraps round to 9, which is below the budget
      {"sum wraps", 1000, 10, max},
  };
  for (const NeverFitsCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestCache cache;
    MemoryReserver reserver = cache.MakeReserver();
    reserver.SetCacheSize(c.budget);
    MemoryReservation kept = reserver.MakeReservation(c.alreadyHeld);
    const std::size_t inUse = reserver.GetMemoryInUse();
    cache.m_purgeCalls = 0;

    TestSupport::LogCapture log;
    {
      MemoryReservation refused = reserver.MakeReservation(c.request);
      EXPECT_EQ(cache.m_purgeCalls, 0);
      EXPECT_EQ(reserver.GetMemoryInUse(), inUse);
      EXPECT_EQ(log.Count(k_neverFits), 1u);
      EXPECT_TRUE(log.Has("File:"));
      // It holds nothing: splitting a byte off it is reported as the use of
      // an uninitialised reservation.
      EXPECT_FALSE(log.Has(k_uninitialised));
      refused.SplitOff(1);
      EXPECT_TRUE(log.Has(k_uninitialised));
    }
    EXPECT_EQ(reserver.GetMemoryInUse(), inUse);
  }
}

TEST(MemoryReserver, PurgesWhenOnlyTheWrappedSumWouldLookSmall) {
  // Below the budget on its own, but in use + request wraps past zero: it
  // must wait for room, not be granted at once.
  const std::size_t max = std::numeric_limits<std::size_t>::max();
  TestCache cache;
  MemoryReserver reserver = cache.MakeReserver();
  reserver.SetCacheSize(max);
  cache.Keep(reserver.MakeReservation(10));

  MemoryReservation huge = reserver.MakeReservation(max - 5);
  EXPECT_EQ(cache.m_purgeCalls, 1);
  EXPECT_EQ(reserver.GetMemoryInUse(), max - 5);
}

TEST(MemoryReserver, LoweredBudgetPurgesBeforeSetCacheSizeReturns) {
  TestCache cache;
  MemoryReserver reserver = cache.MakeReserver();
  reserver.SetCacheSize(1000);
  for (int i = 0; i < 6; ++i) cache.Keep(reserver.MakeReservation(100));

  reserver.SetCacheSize(350);
  EXPECT_EQ(cache.m_purgeCalls, 3);
  EXPECT_EQ(reserver.GetMemoryInUse(), 300u);
  EXPECT_EQ(reserver.GetCacheSize(), 350u);

  // At the budget exactly is not above it: nothing more goes.
  reserver.SetCacheSize(300);
  EXPECT_EQ(cache.m_purgeCalls, 3);
  EXPECT_EQ(cache.Size(), 3u);
}

TEST(MemoryReserver, LoweredBudgetStopsPurgingWhenNothingMoreCanGo) {
  // What is in use is held outside the cache: no purge can free it, and
  // SetCacheSize must still come back.
  TestCache cache;
  MemoryReserver reserver = cache.MakeReserver();
  reserver.SetCacheSize(1000);
  MemoryReservation heldElsewhere = reserver.MakeReservation(800);
  cache.Keep(reserver.MakeReservation(100));

  reserver.SetCacheSize(500);
  EXPECT_EQ(cache.m_purgeCalls, 2);  // one that freed 100, one that freed nothing
  EXPECT_EQ(reserver.GetMemoryInUse(), 800u);
  EXPECT_EQ(reserver.GetCacheSize(), 500u);
}

TEST(MemoryReserver, EmptyCallbacksThrowBadFunctionCall) {
  MemoryReserver noHook(nullptr, [] {});
  noHook.SetCacheSize(1000);
  EXPECT_THROW(noHook.MakeReservation(10), std::bad_function_call);
  EXPECT_EQ(noHook.GetMemoryInUse(), 0u);

  MemoryReserver noPurge([] {}, nullptr);
  noPurge.SetCacheSize(1000);
  MemoryReservation first = noPurge.MakeReservation(600);
  EXPECT_THROW(noPurge.MakeReservation(600), std::bad_function_call);
  EXPECT_EQ(noPurge.GetMemoryInUse(), 600u);
  EXPECT_THROW(noPurge.SetCacheSize(100), std::bad_function_call);
}

TEST(MemoryReserver, ShowsTheThreadAsThrottledWhileItReserves) {
  ProfilerOverlay& overlay = ProfilerOverlay::Instance();
  const std::uint32_t self = Platform::CurrentThreadId();
  std::vector<int> seen;
  MemoryReserver reserver([&] { seen.push_back(overlay.GetThreadState(self)); },
                          [&] { seen.push_back(overlay.GetThreadState(self)); });
  reserver.SetCacheSize(100);
  MemoryReservation r = reserver.MakeReservation(10);
  EXPECT_EQ(overlay.GetThreadState(self), 1);
  // A request that can never fit, and a callback that throws, still end
  // with the thread shown as working.
  reserver.MakeReservation(100);
  EXPECT_EQ(overlay.GetThreadState(self), 1);
  MemoryReserver throwing([] { throw std::runtime_error("closing"); }, [] {});
  throwing.SetCacheSize(100);
  EXPECT_THROW(throwing.MakeReservation(10), std::runtime_error);
  EXPECT_EQ(overlay.GetThreadState(self), 1);
  EXPECT_EQ(seen, (std::vector<int>{2, 2}));
}

TEST(MemoryReserver, AThrowingCallbackLeavesTheCountAsItWas) {
  // Nothing was reserved for the failed request, so nothing may be handed
  // back for it either: the 300 still held must stay counted.
  int calls = 0;
  MemoryReserver reserver(
      [&] {
        if (++calls == 2) throw std::runtime_error("owner is closing");
      },
      [] {});
  reserver.SetCacheSize(1000);
  MemoryReservation held = reserver.MakeReservation(300);
  EXPECT_THROW(reserver.MakeReservation(100), std::runtime_error);
  EXPECT_EQ(reserver.GetMemoryInUse(), 300u);
  held = MemoryReservation();
  EXPECT_EQ(reserver.GetMemoryInUse(), 0u);
}

TEST(MemoryReserver, CopiesShareOneBudget) {
  TestCache cache;
  MemoryReserver reserver = cache.MakeReserver();
  MemoryReserver copy = reserver;
  copy.SetCacheSize(1000);
  MemoryReservation r = reserver.MakeReservation(400);
  EXPECT_EQ(copy.GetCacheSize(), 1000u);
  EXPECT_EQ(copy.GetMemoryInUse(), 400u);
}

TEST(MemoryReserver, EmptyHandleRefusesReservationsWithAnError) {
  MemoryReserver empty;
  empty.SetCacheSize(1000);
  EXPECT_EQ(empty.GetCacheSize(), 0u);
  EXPECT_EQ(empty.GetMemoryInUse(), 0u);
  TestSupport::LogCapture log;
  MemoryReservation r = empty.MakeReservation(10);
  EXPECT_TRUE(log.Has("E: "));
  EXPECT_TRUE(log.Has("File:"));
}

TEST(MemoryReserver, ReservationsOutliveTheirReserver) {
  int purges = 0;
  MemoryReservation survivor;
  MemoryReservation child;
  {
    MemoryReserver reserver([] {}, [&] { ++purges; });
    reserver.SetCacheSize(1000);
    survivor = reserver.MakeReservation(300);
    child = survivor.MakeAReservation(100);
  }
  // The bytes go back to a budget nobody can see any more, without calling
  // into the owner.
  survivor = MemoryReservation();
  child = MemoryReservation();
  EXPECT_EQ(purges, 0);
}

TEST(MemoryReserver, ReportsItsFiguresToTheProfilerOverlay) {
  ProfilerOverlay& overlay = ProfilerOverlay::Instance();
  overlay.SetReservedMemory(12345);
  TestCache cache;
  MemoryReserver reserver = cache.MakeReserver();
  EXPECT_EQ(overlay.GetReservedMemory(), 0u);  // a new reserver starts from nothing

  reserver.SetCacheSize(4096);
  EXPECT_EQ(overlay.GetCacheSize(), 4096u);
  MemoryReservation a = reserver.MakeReservation(1000);
  EXPECT_EQ(overlay.GetReservedMemory(), 1000u);
  MemoryReservation b = a.SplitOff(400);
  a = MemoryReservation();
  EXPECT_EQ(overlay.GetReservedMemory(), 400u);
  b = MemoryReservation();
  EXPECT_EQ(overlay.GetReservedMemory(), 0u);
}

TEST(MemoryReserver, BudgetFromAMachineShortOfMemory) {
  // An owner sets two thirds of the free physical memory; on a machine with
  // 3 MiB free a 2 MiB block can never fit.
  Platform::SetMemoryInfoSource([] {
    return std::string("MemTotal:       16384 kB\nMemFree:         1024 kB\nMemAvailable:    3072 kB\n");
  });
  const std::uint64_t available = GetSystemMemoryStatus().availablePhysical;
  Platform::SetMemoryInfoSource(nullptr);
  ASSERT_EQ(available, 3072u * 1024u);

  TestCache cache;
  MemoryReserver reserver = cache.MakeReserver();
  reserver.SetCacheSize(available * 2 / 3);
  TestSupport::LogCapture log;
  MemoryReservation fits = reserver.MakeReservation(1024 * 1024);
  MemoryReservation tooBig = reserver.MakeReservation(2 * 1024 * 1024);
  EXPECT_EQ(reserver.GetMemoryInUse(), 1024u * 1024u);
  EXPECT_EQ(log.Count(k_neverFits), 1u);
}

TEST(MemoryReserverImpl, ReleaseAfterResetNeverWrapsBelowZero) {
  // Bytes given back after Reset were already forgotten; a wrapped count
  // would make every later request wait for ever.
  MemoryReserverImpl impl;
  impl.Reset([] {}, [] {});
  impl.SetLimit(1000);
  ASSERT_TRUE(impl.Reserve(300));
  impl.Reset([] {}, [] {});
  impl.Release(300);
  EXPECT_EQ(impl.GetUsed(), 0u);
  EXPECT_TRUE(impl.Reserve(900));
  EXPECT_EQ(impl.GetUsed(), 900u);
}

}  // namespace
