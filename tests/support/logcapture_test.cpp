// The engine logs from its worker threads while a test reads the capture:
// every piece arrives whole and once, and reading never races with writing
// (the TSan build checks the latter).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "misc/logging.h"
#include "support/logcapture.h"

namespace {

std::string Piece(int thread, int line) { return "<" + std::to_string(thread) + ":" + std::to_string(line) + ">"; }

}  // namespace

TEST(LogCapture, EightLoggingThreadsWhileTheTestReadsLoseNothing) {
  TestSupport::LogCapture capture;
  constexpr int k_threads = 8;
  constexpr int k_lines = 400;
  std::atomic<bool> writing{true};
  // The reader runs the whole time the writers do, as a test polling a
  // conversion's log does.
  std::thread reader([&] {
    std::size_t longest = 0;
    while (writing.load()) {
      const std::string text = capture.Text();
      EXPECT_GE(text.size(), longest) << "the capture lost text it had";
      longest = text.size();
      capture.Has("<0:0>");
      capture.Count("W: ");
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < k_threads; ++t) {
    writers.emplace_back([t] {
      for (int i = 0; i < k_lines; ++i) Print(1, "%s", Piece(t, i).c_str());
    });
  }
  for (std::thread& writer : writers) writer.join();
  writing = false;
  reader.join();

  const std::string text = capture.Text();
  for (int t = 0; t < k_threads; ++t) {
    for (int i = 0; i < k_lines; ++i) ASSERT_EQ(capture.Count(Piece(t, i)), 1u) << Piece(t, i);
  }
  // Each line is three pieces (prefix, text, newline); none is lost or
  // doubled, whatever their interleaving.
  EXPECT_EQ(capture.Count("W: "), static_cast<std::size_t>(k_threads * k_lines));
  EXPECT_EQ(capture.Count("\n"), static_cast<std::size_t>(k_threads * k_lines));
}

TEST(LogCapture, ClearWhileThreadsLogLeavesOnlyWholePieces) {
  TestSupport::LogCapture capture;
  std::atomic<bool> writing{true};
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([t, &writing] {
      for (int i = 0; writing.load(); ++i) PrintFunc("%s", Piece(t, i).c_str());
    });
  }
  for (int round = 0; round < 200; ++round) capture.Clear();
  writing = false;
  for (std::thread& writer : writers) writer.join();
  const std::string text = capture.Text();
  // Clearing falls between appends, so what is left starts and ends on a
  // piece's boundary.
  if (!text.empty()) {
    EXPECT_EQ(text.front(), '<');
    EXPECT_EQ(text.back(), '>');
  }
}

TEST(LogCapture, RestoresTheSinkItReplaced) {
  const LogSinkFunc before = LoggingFunc;
  {
    TestSupport::LogCapture capture;
    EXPECT_NE(LoggingFunc, before);
    PrintFunc("inside");
    EXPECT_EQ(capture.Text(), "inside");
  }
  EXPECT_EQ(LoggingFunc, before);
}
