// The log: prefixes, newlines, the order in which sinks and stdout receive a
// line, and host text that must never be read as a format.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/stdoutcapture.h"
#include "misc/logging.h"
#include "profileroverlay.h"

extern "C" {
void CSharp_LoggingFunc_set(void* sink);
void* CSharp_LoggingFunc_get();
void CSharp_PythonLoggingFunc_set(void* sink);
void* CSharp_PythonLoggingFunc_get();
void CSharp_Print(int level, const char* text);
void CSharp_PrintFunc__SWIG_0(const char* text);
void CSharp_PrintFuncConsole__SWIG_1(const char* text);
}

namespace {

// One record per call into any receiver, in the order the calls happened.
std::vector<std::string> g_events;

// Consumes the va_list, so a sink can call this just once per message. Text past 1023 characters
// would be cut by vsnprintf, so test messages must stay shorter than that.
std::string Format(const char* format, va_list arguments) {
  char buffer[1024];
  std::vsnprintf(buffer, sizeof(buffer), format, arguments);
  return buffer;
}

void MainSink(const char* format, va_list arguments) { g_events.push_back("main:" + Format(format, arguments)); }
void ScriptSink(const char* format, va_list arguments) { g_events.push_back("script:" + Format(format, arguments)); }

using TestSupport::StdoutCapture;

class LoggingTest : public ::testing::Test {
 protected:
  // The sinks are process-wide pointers, so the current ones are saved before the recorders go in
  // and TearDown puts them back. Without that, a later test would log into g_events, and the check
  // of the load-time sink at the end would fail.
  void SetUp() override {
    m_main = LoggingFunc;
    m_script = PythonLoggingFunc;
    g_events.clear();
    LoggingFunc = &MainSink;
    PythonLoggingFunc = &ScriptSink;
  }
  void TearDown() override {
    LoggingFunc = m_main;
    PythonLoggingFunc = m_script;
  }
  LogSinkFunc m_main = nullptr;
  LogSinkFunc m_script = nullptr;
};

}  // namespace

TEST_F(LoggingTest, EachLevelSendsItsPrefixMessageAndNewlineAsSeparateCalls) {
  struct Case {
    int level;
    std::vector<std::string> events;
  };
  // Levels 7 and -1 stand for values outside the known range: they lose the prefix but still send
  // the message and the closing newline.
  const std::vector<Case> cases = {
      {0, {"main:I: ", "main:n=5", "main:\n"}},
      {1, {"main:W: ", "main:n=5", "main:\n"}},
      {2, {"main:E: ", "main:n=5", "main:\n"}},
      {3, {"main:GL: ", "main:n=5", "main:\n"}},
      {7, {"main:n=5", "main:\n"}},
      {-1, {"main:n=5", "main:\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    // SetUp runs once per test, not once per case, so the events of the previous level have to be
    // dropped here.
    g_events.clear();
    StdoutCapture capture;
    Print(c.level, "n=%d", 5);
    EXPECT_EQ(g_events, c.events);
    EXPECT_EQ(capture.Text(), "") << "only script and console text go to stdout";
  }
}

TEST_F(LoggingTest, ScriptOutputGoesToStdoutThenMainThenScriptSinkWithoutNewline) {
  StdoutCapture capture;
  Print(4, "%s", "a");
  Print(4, "b%d", 2);
  EXPECT_EQ(capture.Text(), "ab2");
  // The prefix goes to the main sink alone. The script sink gets the bare message, and neither
  // sink gets a newline event, which is why stdout reads "ab2" in one run.
  EXPECT_EQ(g_events, (std::vector<std::string>{"main:P: ", "main:a", "script:a", "main:P: ", "main:b2", "script:b2"}));
}

TEST_F(LoggingTest, ConsoleTextReachesStdoutAndBothSinksWithNoPrefix) {
  StdoutCapture capture;
  PrintFuncConsole("%d%% done %s", 40, "seg");
  EXPECT_EQ(capture.Text(), "40% done seg");
  EXPECT_EQ(g_events, (std::vector<std::string>{"main:40% done seg", "script:40% done seg"}));
}

TEST_F(LoggingTest, WithoutSinksOnlyStdoutCopiesRemain) {
  LoggingFunc = nullptr;
  PythonLoggingFunc = nullptr;
  StdoutCapture capture;
  Print(0, "x");
  PrintFunc("y");
  Print(4, "z");
  PrintFuncConsole("w");
  // Level 0 and PrintFunc leave no trace on stdout, so "x" and "y" vanish while the script text
  // "z" and the console text "w" remain.
  EXPECT_EQ(capture.Text(), "zw");
  EXPECT_TRUE(g_events.empty());
}

TEST_F(LoggingTest, ScriptSinkAloneStillGetsScriptOutput) {
  LoggingFunc = nullptr;
  StdoutCapture capture;
  Print(4, "x");
  EXPECT_EQ(capture.Text(), "x");
  EXPECT_EQ(g_events, (std::vector<std::string>{"script:x"}));
}

TEST_F(LoggingTest, HostSetsAndReadsBothSinksThroughTheExports) {
  CSharp_LoggingFunc_set(nullptr);
  EXPECT_EQ(LoggingFunc, nullptr);
  // The two recorders are installed crosswise, main slot with ScriptSink and script slot with
  // MainSink, so an export that touched the wrong pointer would show.
  CSharp_LoggingFunc_set(reinterpret_cast<void*>(&ScriptSink));
  EXPECT_EQ(CSharp_LoggingFunc_get(), reinterpret_cast<void*>(&ScriptSink));
  CSharp_PythonLoggingFunc_set(reinterpret_cast<void*>(&MainSink));
  EXPECT_EQ(CSharp_PythonLoggingFunc_get(), reinterpret_cast<void*>(&MainSink));
  EXPECT_EQ(PythonLoggingFunc, &MainSink);
}

// File names and script output contain "%": passed as a format they would
// read arguments that were never given (a crash or a leak of stack memory).
TEST_F(LoggingTest, HostTextIsPrintedLiterallyNeverAsAFormat) {
  const char* hostile = "scan_%s_%n_%d%%.tif";
  StdoutCapture capture;
  CSharp_Print(2, hostile);
  CSharp_PrintFunc__SWIG_0(hostile);
  CSharp_PrintFuncConsole__SWIG_1(hostile);
  CSharp_Print(4, hostile);
  // A null text is logged as an empty message: prefix, empty string and newline still arrive as
  // three calls.
  CSharp_Print(0, nullptr);
  // Two copies: one from the console call and one from the level 4 print. The level 2 print and
  // PrintFunc add nothing to stdout.
  EXPECT_EQ(capture.Text(), std::string(hostile) + hostile);
  const std::string h = hostile;
  EXPECT_EQ(g_events, (std::vector<std::string>{"main:E: ", "main:" + h, "main:\n", "main:" + h, "main:" + h,
                                                "script:" + h, "main:P: ", "main:" + h, "script:" + h, "main:I: ",
                                                "main:", "main:\n"}));
}

TEST(DefaultLogSink, KeepsMessagesInTheInMemoryLogUntilAHostAttaches) {
  // Uses plain TEST rather than the fixture, because the fixture would have replaced the very sink
  // that is checked here.
  ASSERT_EQ(LoggingFunc, &ProfilerOverlay::AddLog) << "the sink at load is the in-memory log";
  ProfilerOverlay& overlay = ProfilerOverlay::Instance();
  overlay.ClearLog();
  Print(1, "disk %d%% full", 93);
  Print(0, "two\nlines");
  EXPECT_EQ(overlay.GetLogText(), "W: disk 93% full\nI: two\nlines\n");
  // Each entry is the offset of a newline character. "W: disk 93% full" fills 0 to 15, so its
  // newline is at 16; "I: two" ends at 23 and "lines" at 29. A newline inside a message therefore
  // counts as a line end too.
  EXPECT_EQ(overlay.GetLogLineEnds(), (std::vector<std::int32_t>{16, 23, 29}));
  overlay.ClearLog();
  EXPECT_EQ(overlay.GetLogText(), "");
}
