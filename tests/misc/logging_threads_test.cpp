// Workers of the task manager and reader threads log at the same time; the
// default in-memory log must keep every line whole (TSan checks the rest).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "misc/logging.h"
#include "profileroverlay.h"

TEST(DefaultLogSink, ManyThreadsLoggingAtOnceLoseNothing) {
  ASSERT_EQ(LoggingFunc, &ProfilerOverlay::AddLog);
  ProfilerOverlay& overlay = ProfilerOverlay::Instance();
  overlay.ClearLog();
  constexpr int k_threads = 8;
  constexpr int k_lines = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < k_threads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < k_lines; ++i) PrintFunc("<%d:%d>", t, i);
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::string text = overlay.GetLogText();
  for (int t = 0; t < k_threads; ++t) {
    for (int i = 0; i < k_lines; i += 97) {
      EXPECT_NE(text.find("<" + std::to_string(t) + ":" + std::to_string(i) + ">"), std::string::npos);
    }
  }
  std::size_t pieces = 0;
  for (char c : text) pieces += c == '<';
  EXPECT_EQ(pieces, static_cast<std::size_t>(k_threads * k_lines));
  overlay.ClearLog();
}
