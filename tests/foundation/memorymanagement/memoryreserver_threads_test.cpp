/*
 * Drives a MemoryReserver from several threads at once and checks that its byte count stays exact.
 * Two tests block a worker in a request that does not fit, watch the purge count to know it is
 * waiting, and then end the wait from the main thread by a release or a smaller budget. The other
 * two run four workers against one reserver, with evictions and budget changes or with shared
 * copies of reservations.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "foundation/memorymanagement/memoryreserver.h"
#include "platform/threadid.h"
#include "profileroverlay.h"
#include "testcache.h"

namespace {

// Polls without a timeout, so a condition that stays false hangs the test.
void WaitUntil(const std::function<bool()>& condition) {
  while (!condition()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(MemoryReserverThreads, RequestThatDoesNotFitPurgesAndWaitsUntilAnotherThreadReleases) {
  TestCache cache;
  std::atomic<std::thread::id> beforeReserveThread{};
  std::atomic<std::thread::id> purgeThread{};
  std::atomic<int> purges{0};
  MemoryReserver reserver([&] { beforeReserveThread = std::this_thread::get_id(); },
                          [&] {
                            purgeThread = std::this_thread::get_id();
                            ++purges;
                          });
  reserver.SetCacheSize(1000);
  MemoryReservation heldByMain = reserver.MakeReservation(900);

  std::atomic<bool> granted{false};
  std::atomic<std::uint32_t> requesterId{0};
  std::thread::id requester;
  std::thread worker([&] {
    requesterId = Platform::CurrentThreadId();
    // 900 + 200 exceeds the budget of 1000 and this purge callback frees nothing, so the request
    // depends on the main thread's release. r lives to the end of the lambda: 200 in use inside, 0
    // after the join.
    MemoryReservation r = reserver.MakeReservation(200);
    granted = true;
    EXPECT_EQ(reserver.GetMemoryInUse(), 200u);
  });
  requester = worker.get_id();

  // Several purge passes without room: the requester keeps waiting.
  WaitUntil([&] { return purges >= 3; });
  EXPECT_FALSE(granted);
  EXPECT_EQ(reserver.GetMemoryInUse(), 900u);
  ProfilerOverlay& overlay = ProfilerOverlay::Instance();
  EXPECT_EQ(overlay.GetThreadState(requesterId), 2);  // "Throttled"

  heldByMain = MemoryReservation();
  worker.join();
  EXPECT_TRUE(granted);
  EXPECT_EQ(beforeReserveThread.load(), requester);
  EXPECT_EQ(purgeThread.load(), requester);
  EXPECT_EQ(overlay.GetThreadState(requesterId), 1);  // "Working"
  EXPECT_EQ(reserver.GetMemoryInUse(), 0u);
}

TEST(MemoryReserverThreads, WaitingRequestFailsOnceTheBudgetDropsToItsSize) {
  TestCache cache;
  MemoryReserver reserver = cache.MakeReserver();
  reserver.SetCacheSize(1000);
  MemoryReservation heldByMain = reserver.MakeReservation(500);

  std::atomic<bool> done{false};
  std::thread worker([&] {
    MemoryReservation r = reserver.MakeReservation(600);
    done = true;
  });
  // 500 + 600 is over 1000 and the cache is empty, so purging cannot help. The counted purge shows
  // that the request needed room before the budget shrinks.
  WaitUntil([&] { return cache.m_purgeCalls >= 1; });
  reserver.SetCacheSize(600);
  worker.join();  // returns instead of waiting for a budget that never comes
  EXPECT_TRUE(done);
  EXPECT_EQ(reserver.GetMemoryInUse(), 500u);
}

TEST(MemoryReserverThreads, ManyThreadsNeverOvershootAndAccountEveryByte) {
  // Workers reserve into a shared cache whose purge destroys reservations
  // under the cache's lock, while another thread keeps changing the budget
  // (which purges into that cache under the reserver's lock). Any lock
  // taken by a release would deadlock here.
  constexpr std::size_t k_small = 4000;
  // The highest budget of the run, so reaching it is an overshoot whichever budget is current.
  // Four requests of at most 900 make 3600, below even the small budget; the rest sits in the
  // cache and can be evicted.
  constexpr std::size_t k_large = 10000;
  TestCache cache;
  MemoryReserver reserver = cache.MakeReserver();
  reserver.SetCacheSize(k_large);

  std::atomic<bool> overshoot{false};
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&, t] {
      std::minstd_rand random(static_cast<unsigned>(t) + 1);
      for (int i = 0; i < 300; ++i) {
        const std::size_t size = 1 + random() % 900;
        MemoryReservation r = reserver.MakeReservation(size);
        if (reserver.GetMemoryInUse() >= k_large) overshoot = true;
        if (i % 3 == 0) {
          MemoryReservation part = r.SplitOff(size / 2);  // dropped at once
        }
        cache.Keep(std::move(r));
      }
    });
  }
  std::thread budget([&] {
    for (int i = 0; !stop; ++i) {
      reserver.SetCacheSize(i % 2 == 0 ? k_small : k_large);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  for (std::thread& worker : workers) worker.join();
  stop = true;
  budget.join();

  EXPECT_FALSE(overshoot);
  cache.Clear();
  EXPECT_EQ(reserver.GetMemoryInUse(), 0u);
  EXPECT_EQ(ProfilerOverlay::Instance().GetReservedMemory(), 0u);
}

TEST(MemoryReserverThreads, CopiesOfOneTreeDroppedOnOtherThreadsReturnEveryByteOnce) {
  MemoryReserver reserver([] {}, [] {});
  reserver.SetCacheSize(1u << 20);
  MemoryReservation parent = reserver.MakeReservation(64000);
  std::vector<MemoryReservation> children;
  for (int i = 0; i < 64; ++i) children.push_back(i % 2 == 0 ? parent.MakeAReservation(1000) : parent.SplitOff(1000));

  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Copies 16 children, so each reservation has a holder here and one in children, dropped on
    // different threads at about the same time.
    std::vector<MemoryReservation> mine(children.begin() + t * 16, children.begin() + (t + 1) * 16);
    threads.emplace_back([mine = std::move(mine)]() mutable { mine.clear(); });
  }
  children.clear();
  for (std::thread& thread : threads) thread.join();
  // The 32 children split off took their 1000 bytes out of the parent for good; the 32 from
  // MakeAReservation stay within its share. That leaves 32000 until the parent goes.
  EXPECT_EQ(reserver.GetMemoryInUse(), 64000u - 32 * 1000u);
  parent = MemoryReservation();
  EXPECT_EQ(reserver.GetMemoryInUse(), 0u);
}

}  // namespace
