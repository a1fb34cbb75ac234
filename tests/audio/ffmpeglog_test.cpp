// FFmpeg's messages in the engine's log: each FFmpeg level at the engine
// level a user expects (errors stay errors, warnings warnings, the
// encoders' information lines go to the log as information, verbose and
// debugging text nowhere), a line that FFmpeg hands over in pieces arrives
// as one line, and none of it reaches the terminal.
#include "audio/ffmpeglog.h"

extern "C" {
#include <libavutil/log.h>
}

#include <string>

#include <gtest/gtest.h>

#include "support/fdcapture.h"
#include "support/logcapture.h"

namespace {

// What this process writes to its standard error while `work` runs.
template <typename Work>
std::string StandardErrorOf(Work work) {
  TestSupport::FdCapture capture(2);
  work();
  return capture.Text();
}

TEST(FFmpegLogTest, EachLevelReachesTheLogAtItsOwnLevelAndNothingReachesTheTerminal) {
  AudioFiles::RouteFFmpegLogToEngineLog();
  struct Row {
    int level;
    const char* text;
    const char* logged;  // null: not kept
  };
  const Row rows[] = {
      {AV_LOG_PANIC, "panic line", "E: panic line\n"},
      {AV_LOG_FATAL, "fatal line", "E: fatal line\n"},
      {AV_LOG_ERROR, "error line", "E: error line\n"},
      {AV_LOG_WARNING, "warning line", "W: warning line\n"},
      {AV_LOG_INFO, "info line", "I: info line\n"},
      {AV_LOG_VERBOSE, "verbose line", nullptr},
      {AV_LOG_DEBUG, "debug line", nullptr},
      {AV_LOG_TRACE, "trace line", nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    TestSupport::LogCapture log;
    const std::string terminal = StandardErrorOf([&] { av_log(nullptr, r.level, "%s\n", r.text); });
    EXPECT_EQ(terminal, "");
    EXPECT_EQ(log.Text(), r.logged != nullptr ? r.logged : "");
  }
}

TEST(FFmpegLogTest, ALineHandedOverInPiecesArrivesWholeAtItsMostSevereLevel) {
  AudioFiles::RouteFFmpegLogToEngineLog();
  TestSupport::LogCapture log;
  const std::string terminal = StandardErrorOf([] {
    av_log(nullptr, AV_LOG_INFO, "frame I:%d ", 1);
    av_log(nullptr, AV_LOG_WARNING, "Avg QP:%.2f", 15.0);
    av_log(nullptr, AV_LOG_INFO, " size: %d\n", 6222);
    av_log(nullptr, AV_LOG_INFO, "next\n");
  });
  EXPECT_EQ(terminal, "");
  EXPECT_EQ(log.Text(), "W: frame I:1 Avg QP:15.00 size: 6222\nI: next\n");
}

// A program that quietened FFmpeg keeps it quiet in the log as well.
TEST(FFmpegLogTest, FFmpegsOwnThresholdStillHolds) {
  AudioFiles::RouteFFmpegLogToEngineLog();
  const int saved = av_log_get_level();
  av_log_set_level(AV_LOG_ERROR);
  TestSupport::LogCapture log;
  av_log(nullptr, AV_LOG_WARNING, "hidden warning\n");
  av_log(nullptr, AV_LOG_ERROR, "shown error\n");
  av_log_set_level(saved);
  EXPECT_EQ(log.Text(), "E: shown error\n");
}

// A message whose object has a class: FFmpeg's "[name @ address] " prefix
// is kept, as the terminal showed it.
TEST(FFmpegLogTest, AnObjectsNameStaysInFrontOfItsLine) {
  AudioFiles::RouteFFmpegLogToEngineLog();
  AVClass probeClass{};
  probeClass.class_name = "probe";
  probeClass.item_name = av_default_item_name;
  probeClass.version = LIBAVUTIL_VERSION_INT;
  struct Object {
    const AVClass* avClass;
  } object{&probeClass};
  TestSupport::LogCapture log;
  av_log(&object, AV_LOG_WARNING, "Too many bits\n");
  const std::string text = log.Text();
  EXPECT_EQ(text.rfind("W: [probe @ 0x", 0), 0u) << text;
  EXPECT_NE(text.find("] Too many bits\n"), std::string::npos) << text;
}

}  // namespace
