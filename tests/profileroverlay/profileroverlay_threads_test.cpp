// The registry and the log fed from many threads at once, as the engine
// feeds them: threads that log, pool owners that register and re-register
// their pools, workers that report their states, the memory reserver's
// figures, and readers that copy, dump and clear the log meanwhile. TSan
// checks the access; the test checks that nothing is lost or torn.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "misc/logging.h"
#include "profileroverlay.h"

namespace {

TEST(ProfilerRegistryThreads, LoggersPoolOwnersWorkersAndReadersTogether) {
  ProfilerOverlay& overlay = ProfilerOverlay::Instance();
  overlay.ClearLog();
  constexpr int k_loggers = 4;
  constexpr int k_lines = 400;
  constexpr int k_owners = 3;
  constexpr int k_rounds = 200;
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < k_loggers; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < k_lines; ++i) PrintFunc("<%d:%d>\n", t, i);
    });
  }
  for (int o = 0; o < k_owners; ++o) {
    threads.emplace_back([&overlay, o] {
      const std::string name = "Pool " + std::to_string(o);
      for (int round = 0; round < k_rounds; ++round) {
        std::vector<std::uint32_t> ids;
        for (int k = 0; k < 1 + round % 5; ++k) ids.push_back(0x71000000u + static_cast<std::uint32_t>(o * 100 + k));
        overlay.RegisterThreadPool(name, ids);
        for (std::uint32_t id : ids) overlay.SetThreadState(id, static_cast<std::uint8_t>(round % 3));
        overlay.SetReservedMemory(static_cast<std::uint64_t>(round) << 20);
        overlay.SetCacheSize(static_cast<std::uint64_t>(o) << 30);
      }
      // The last list: five ids, all Waiting.
      std::vector<std::uint32_t> last;
      for (int k = 0; k < 5; ++k) last.push_back(0x72000000u + static_cast<std::uint32_t>(o * 100 + k));
      overlay.RegisterThreadPool(name, last);
    });
  }
  // Threads that come and go, each reporting once (the bound at work).
  threads.emplace_back([&overlay] {
    for (std::uint32_t i = 0; i < 6000; ++i) overlay.SetThreadState(0x73000000u + i, 1);
  });
  // What the overlay thread and the fault handler read meanwhile.
  std::thread reader([&] {
    const int null = open("/dev/null", O_WRONLY);
    while (!done.load()) {
      (void)overlay.GetLogText();
      (void)overlay.GetLogLineEnds();
      (void)overlay.GetThreadPools();
      (void)overlay.GetThreadState(0x71000000u);
      (void)overlay.GetReservedMemory();
      (void)overlay.GetCacheSize();
      EXPECT_TRUE(overlay.DumpLog(null));
    }
    close(null);
  });
  for (std::thread& thread : threads) thread.join();
  done.store(true);
  reader.join();

  const std::string text = overlay.GetLogText();
  std::size_t pieces = 0;
  for (char c : text) pieces += c == '<';
  EXPECT_EQ(pieces, static_cast<std::size_t>(k_loggers * k_lines));
  std::vector<std::int32_t> feeds;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') feeds.push_back(static_cast<std::int32_t>(i));
  }
  EXPECT_EQ(overlay.GetLogLineEnds(), feeds);
  for (int o = 0; o < k_owners; ++o) {
    const std::vector<std::uint32_t> pool = overlay.GetThreadPool("Pool " + std::to_string(o));
    ASSERT_EQ(pool.size(), 5u);
    for (std::uint32_t id : pool) EXPECT_EQ(overlay.GetThreadState(id), 0);
  }
  EXPECT_LE(overlay.GetThreadStateCount(), ProfilerOverlay::k_maxThreadStates);
  overlay.ClearLog();
}

}  // namespace
