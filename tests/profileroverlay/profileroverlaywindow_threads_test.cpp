// The overlay window open while the engine feeds its registry from many
// threads: loggers, pool owners registering and re-registering, workers
// reporting states, the memory figures; the overlay thread draws all of it
// every frame, the frame thread polls, re-opens and closes. TSan checks the
// access (run in the TSan build under Xvfb).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "misc/logging.h"
#include "profileroverlay.h"
#include "support/glcontext.h"

namespace {

class OverlayThreadsTest : public TestSupport::GlTest {};

TEST_F(OverlayThreadsTest, FeedersDrawingAndTheFrameThreadTogether) {
  ProfilerOverlay& overlay = ProfilerOverlay::Instance();
  overlay.ClearLog();
  std::atomic<std::uint64_t> frames{0};
  overlay.SetFrameHook([&frames](ProfilerOverlay::FramePhase phase) {
    if (phase == ProfilerOverlay::FramePhase::End) ++frames;
  });
  ASSERT_TRUE(overlay.Open());

  constexpr int k_loggers = 3;
  constexpr int k_lines = 3000;
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < k_loggers; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < k_lines; ++i) {
        PrintFunc("<%d:%d>\n", t, i);
        if (i % 64 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
  }
  for (int o = 0; o < 2; ++o) {
    threads.emplace_back([&overlay, &stop, o] {
      const std::string name = o == 0 ? "LZ4 Compression" : "Project IO";
      for (int round = 0; !stop.load(); ++round) {
        std::vector<std::uint32_t> ids;
        for (int k = 0; k < 1 + round % 9; ++k) ids.push_back(0x77000000u + static_cast<std::uint32_t>(o * 100 + k));
        overlay.RegisterThreadPool(name, ids);
        for (std::uint32_t id : ids) overlay.SetThreadState(id, static_cast<std::uint8_t>((round + id) % 3));
        overlay.SetReservedMemory(static_cast<std::uint64_t>(round % 100) << 20);
        overlay.SetCacheSize(static_cast<std::uint64_t>(round % 7) << 30);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
      }
    });
  }

  // The frame thread: polls, and opens a fresh window half-way.
  const auto start = std::chrono::steady_clock::now();
  bool reopened = false;
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(4)) {
    glfwPollEvents();
    overlay.Update();
    if (!reopened && std::chrono::steady_clock::now() - start > std::chrono::seconds(2)) {
      ASSERT_TRUE(overlay.Open());
      reopened = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (int t = 0; t < k_loggers; ++t) threads[static_cast<std::size_t>(t)].join();
  stop.store(true);
  for (std::size_t t = k_loggers; t < threads.size(); ++t) threads[t].join();
  EXPECT_TRUE(overlay.IsOpen());
  overlay.Close();
  overlay.SetFrameHook(nullptr);
  EXPECT_FALSE(overlay.IsOpen());
  EXPECT_GT(frames.load(), 2u) << "the overlay drew no frame meanwhile";

  const std::string text = overlay.GetLogText();
  std::size_t pieces = 0;
  for (char c : text) pieces += c == '<';
  EXPECT_EQ(pieces, static_cast<std::size_t>(k_loggers * k_lines));
  overlay.RegisterThreadPool("LZ4 Compression", {});
  overlay.RegisterThreadPool("Project IO", {});
  overlay.ClearLog();
}

}  // namespace
