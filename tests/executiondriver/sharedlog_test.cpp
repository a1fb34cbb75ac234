// The driver tests' log sink while the log goes away: a driver thread that
// took the sink before the log restored the one it replaced may still call
// it; the call must find no log rather than a freed one (TSan checks the
// sink's check of the log against its removal).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <memory>
#include <thread>

#include "driversupport.h"

namespace {

using DriverTest::SharedLog;

void CallSink(LogSinkFunc sink, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  sink(format, arguments);
  va_end(arguments);
}

TEST(SharedLog, AThreadStillCallingTheSinkWhileTheLogGoesAwayReachesOnlyALiveLog) {
  auto first = std::make_unique<SharedLog>();
  const LogSinkFunc sink = LoggingFunc;
  std::atomic<int> calls{0};
  std::atomic<bool> stop{false};
  std::thread driverThread([&] {
    while (!stop.load(std::memory_order_relaxed)) {
      CallSink(sink, "line %d\n", 1);
      calls.fetch_add(1, std::memory_order_relaxed);
    }
  });
  // Relaxed: the waits order nothing between the two threads. A thread
  // caught in a freed log stops calling: the wait then gives up.
  const auto callsReach = [&calls](int count) {
    return DriverTest::Eventually([&calls, count] { return calls.load(std::memory_order_relaxed) >= count; });
  };
  EXPECT_TRUE(callsReach(100));
  EXPECT_TRUE(first->Has("line 1\n"));
  first.reset();
  const bool callsAfterFirst = callsReach(calls.load(std::memory_order_relaxed) + 100);

  // A later log receives the thread's lines from its start on.
  SharedLog second;
  const bool callsAfterSecond = callsReach(calls.load(std::memory_order_relaxed) + 100);
  stop = true;
  if (!callsAfterFirst || !callsAfterSecond) {
    driverThread.detach();
    FAIL() << "the thread calling the sink stopped after the log went away";
  }
  driverThread.join();
  EXPECT_TRUE(second.Has("line 1\n"));
}

}  // namespace
