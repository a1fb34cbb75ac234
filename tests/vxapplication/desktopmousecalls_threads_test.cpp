// The desktop mouse calls read by a host thread while the frame thread
// records new ones: what the host gets is a whole record, taken at one
// moment (TSan checks the reads against the recording).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "vfframework/vfgui/basicevents.h"
#include "vxapplication/vxapplication.h"

namespace {

using Kind = vxApplication::DesktopMouseCall::Kind;

TEST(DesktopMouseCallsThreads, ARecordReadWhileTheFrameThreadRecordsIsWholeAndInOrder) {
  vxApplication app;
  app.SetDesktopViewSize(200, 100);
  constexpr int k_calls = 3000;
  std::atomic<bool> recording{true};
  std::atomic<int> reads{0};
  // The frame thread: wheel steps numbered by their offset, so that a
  // reader can tell whether what it got is one stretch of the calls. It
  // starts once the reader reads (relaxed: that orders nothing).
  std::thread frameThread([&] {
    while (reads.load(std::memory_order_relaxed) == 0) std::this_thread::yield();
    for (int i = 1; i <= k_calls; ++i) {
      VF::BasicEvents::OnScrollEvent event{};
      event.offset = static_cast<float>(i);
      app.OnScrollEvent(event);
    }
    recording = false;
  });

  int broken = 0;
  while (recording) {
    const auto record = app.GetDesktopMouseCalls();
    const auto& entries = record.Entries();
    reads.fetch_add(1, std::memory_order_relaxed);
    // The newest calls, consecutive, after the ones the record dropped.
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const float expected = static_cast<float>(record.Dropped() + i + 1);
      if (entries[i].kind != Kind::Scroll || entries[i].x != expected) {
        ++broken;
        break;
      }
    }
    if (entries.size() > record.Limit()) ++broken;
  }
  frameThread.join();
  EXPECT_EQ(broken, 0) << "of " << reads.load() << " reads";
  const auto last = app.GetDesktopMouseCalls();
  ASSERT_FALSE(last.Entries().empty());
  EXPECT_EQ(last.Entries().back().x, static_cast<float>(k_calls));
  EXPECT_EQ(last.Dropped() + last.Entries().size(), static_cast<std::uint64_t>(k_calls));
}

}  // namespace
