// Failed checks and the message boxes: what reaches the log, the host hook
// and the box, in which order; per-site silencing; the console echo and its
// length cut; the answers when no screen is there; the debugger break that
// must not end a process nobody debugs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/stdoutcapture.h"
#include "misc/logging.h"
#include "platform/consolecolor.h"
#include "platform/debugger.h"
#include "platform/messagebox.h"
#include "support/logcapture.h"
#include "vfframework/vfassert.h"

extern "C" {
// Hooks and handlers cross this boundary as void pointers, so the compiler cannot check their
// signatures. The functions cast to them below must match what the other side calls.
void CSharp_DumpLog_set(void* hook);
void* CSharp_DumpLog_get();
int CSharp_AssertMessage(const char* file, int line, const char* expression, const char* text);
void CSharp_ErrorMessage(const char* text);
void CSharp_NotificationMessage(const char* text);
int CSharp_SetConsoleColor(int attributes, int high);
void CSharp_SetMessageBoxHandler(void* handler);
}

// Defined at the end of the file, under the source name "alpha".
int FireAlphaSite(int x);

namespace {

// Every call into the sink, DumpLog and the box, in the order they happened.
std::vector<std::string> g_events;

// Formats in two passes: the first measures, the second writes into a string of that size, so long
// messages arrive uncut.
std::string Format(const char* format, va_list arguments) {
  va_list sizing;
  // The measuring call uses up its argument list, so it gets a copy and the real list stays fresh
  // for the second pass.
  va_copy(sizing, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, sizing);
  va_end(sizing);
  // The extra character is room for the terminator that vsnprintf writes; the resize below takes
  // it off again.
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, arguments);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// The prefix tells log pieces from the other events. One test strips it by its length of five, so
// the two must change together.
void RecordingSink(const char* format, va_list arguments) { g_events.push_back("sink:" + Format(format, arguments)); }
void RecordingDumpLog() { g_events.push_back("DumpLog"); }

using TestSupport::StdoutCapture;

// A scripted user: answers boxes from a queue and records what it was shown.
class AssertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sink and the hook are process-wide variables, so the old values are kept for TearDown;
    // otherwise later tests would go on writing into the event list.
    m_savedSink = LoggingFunc;
    m_savedDumpLog = DumpLog;
    g_events.clear();
    LoggingFunc = &RecordingSink;
    DumpLog = &RecordingDumpLog;
    m_savedHandler = Platform::SetMessageBoxHandler([this](const Platform::MessageBoxRequest& request) {
      m_boxes.push_back(request);
      g_events.push_back("box:" + request.title);
      // With no answer queued the box is cancelled, which a failed check takes as Continue. Tests
      // that do not care about the answer can leave the queue empty.
      if (m_answers.empty()) return Platform::k_answerCancel;
      const int answer = m_answers.front();
      m_answers.erase(m_answers.begin());
      return answer;
    });
  }
  void TearDown() override {
    Platform::SetMessageBoxHandler(m_savedHandler);
    // Drops an answer that a test fixed for running without a handler, so it cannot decide boxes
    // in later tests.
    Platform::SetHeadlessAnswer(std::nullopt);
    LoggingFunc = m_savedSink;
    DumpLog = m_savedDumpLog;
  }

  // Taken from the front, one for each box shown, so the order of the entries is the order of the
  // boxes.
  std::vector<int> m_answers;
  std::vector<Platform::MessageBoxRequest> m_boxes;

 private:
  LogSinkFunc m_savedSink = nullptr;
  DumpLogFunc m_savedDumpLog = nullptr;
  Platform::MessageBoxHandler m_savedHandler;
};

std::vector<std::string> ButtonTexts(const Platform::MessageBoxRequest& request) {
  std::vector<std::string> texts;
  for (const auto& button : request.buttons) texts.push_back(button.text);
  return texts;
}

// Only ever counts up, so the condition g_evaluations < 0 used further down is a check that always
// fails.
int g_evaluations = 0;
bool CountedFalse() {
  ++g_evaluations;
  return false;
}

// Two distinct sites with the same condition.
void SiteOne() { VXASSERT(CountedFalse(), "site one"); }
void SiteTwo() { VXASSERT(CountedFalse(), "site two"); }
// A site answered with Ignore stays silent for later calls. Tests that need a site that still
// fires use this one and answer Continue.
void SiteContinued() { VXASSERT(CountedFalse(), "continued site"); }

}  // namespace

TEST_F(AssertTest, FailedCheckLogsBothLinesWithTrailersThenCallsDumpLogThenShowsTheDialog) {
  m_answers = {Platform::k_answerCancel};
  StdoutCapture out;
  EXPECT_EQ(FireAlphaSite(2), 1) << "execution goes on after the report";
  const std::string echoed = out.Text();

  // Each log line reaches the sink in four calls: the level prefix, the text, the line end and the
  // trailer with file and line. The condition is logged first, the message second, and DumpLog
  // comes before the box, so the log is handed over while the user has yet to answer.
  const std::vector<std::string> expected = {
      "sink:W: ",
      "sink:alpha(9): x == 1",
      "sink:\n",
      "sink:File:alpha\nline:9\n",
      "sink:W: ",
      "sink:Leaf 7 out of bounds",
      "sink:\n",
      "sink:File:alpha\nline:9\n",
      "DumpLog",
      "box:VXASSERT failed at: alpha(9)",
  };
  EXPECT_EQ(g_events, expected);
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_EQ(m_boxes[0].text, "Leaf 7 out of bounds\nx == 1 - is false\n");
  EXPECT_EQ(m_boxes[0].type, Platform::k_boxYesNoCancel | Platform::k_iconWarning | Platform::k_systemModal);
  EXPECT_EQ(ButtonTexts(m_boxes[0]), (std::vector<std::string>{"Debug", "Ignore", "Continue"}));
  // The echo is the title, a line end, the box text and one more line end. As the box text already
  // ends its last line, an empty line follows.
  EXPECT_EQ(echoed, "VXASSERT failed at: alpha(9)\nLeaf 7 out of bounds\nx == 1 - is false\n\n");
}

TEST_F(AssertTest, HoldingConditionReportsNothing) {
  EXPECT_EQ(FireAlphaSite(1), 1);
  // The box handler records into the same list, so an empty list rules out a dialog as well as log
  // output.
  EXPECT_TRUE(g_events.empty());
}

TEST_F(AssertTest, WithoutDumpLogTheReportStillReachesTheDialog) {
  DumpLog = nullptr;
  m_answers = {Platform::k_answerCancel};
  StdoutCapture out;
  SiteContinued();
  // The full report has ten events: eight sink calls, DumpLog and the box. Without the hook nine
  // are left, with the last trailer at index 7 and the box at index 8.
  ASSERT_EQ(g_events.size(), 9u);
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(g_events[7].rfind("sink:File:", 0), 0u);
  EXPECT_EQ(g_events[8].rfind("box:VXASSERT failed at: ", 0), 0u);
}

TEST_F(AssertTest, IgnoreSilencesOnlyThatSiteAndItsConditionIsNoLongerEvaluated) {
  m_answers = {Platform::k_answerNo};
  g_evaluations = 0;
  SiteOne();
  EXPECT_EQ(g_evaluations, 1);
  EXPECT_EQ(m_boxes.size(), 1u);

  // The first call filled the list with its report, so it is emptied to show that the next two add
  // nothing.
  g_events.clear();
  SiteOne();
  SiteOne();
  EXPECT_EQ(g_evaluations, 1) << "an ignored site does not evaluate its condition";
  EXPECT_TRUE(g_events.empty()) << "no log, no DumpLog, no dialog";

  // This replaces the queue, and SiteTwo has to use it: Ignore belongs to the place of the check,
  // not to the text of its condition.
  m_answers = {Platform::k_answerCancel};
  SiteTwo();
  EXPECT_EQ(g_evaluations, 2);
  EXPECT_EQ(m_boxes.size(), 2u) << "another site with the same condition still fires";
}

TEST_F(AssertTest, ContinueAndTheCloseBoxLetTheSameSiteFireAgain) {
  m_answers = {Platform::k_answerCancel, Platform::k_answerCancel};
  const std::size_t before = m_boxes.size();
  SiteContinued();
  SiteContinued();
  EXPECT_EQ(m_boxes.size() - before, 2u);
}

TEST_F(AssertTest, AssertMessageMapsTheBoxAnswersToDebugIgnoreContinue) {
  struct Case {
    int boxAnswer;
    int result;
  };
  // Only No and Cancel have results of their own. Everything else, a failed box or an unknown
  // number such as 42 included, gives 0 like Yes, which means Debug.
  const Case cases[] = {
      {Platform::k_answerYes, 0},  {Platform::k_answerNo, 1}, {Platform::k_answerCancel, 2},
      {Platform::k_answerFailed, 0}, {Platform::k_answerOk, 0}, {42, 0},
  };
  StdoutCapture out;
  for (const Case& c : cases) {
    m_answers = {c.boxAnswer};
    EXPECT_EQ(AssertMessage("f", 1, "e", "m"), c.result) << c.boxAnswer;
  }
  // The routine logs nothing itself.
  for (const std::string& event : g_events) EXPECT_EQ(event.rfind("sink:", 0), std::string::npos) << event;
}

TEST_F(AssertTest, MessagesAreCutTo2047CharactersAndTitlesTo255) {
  const std::string longMessage(3000, 'm');
  const std::string longFile(400, 'f');
  StdoutCapture out;
  AssertMessage(longFile.c_str(), 12, "cond", "%s", longMessage.c_str());
  const std::string echoed = out.Text();

  ASSERT_EQ(m_boxes.size(), 1u);
  // Only the formatted message is cut. The condition is added afterwards, so it stays readable and
  // the whole text is longer than 2047 characters.
  const std::string expectedText = std::string(2047, 'm') + "\ncond - is false\n";
  EXPECT_EQ(m_boxes[0].text, expectedText);
  // The fixed part of the title takes 20 characters, so 235 of the 400 letters fit and the line
  // number in brackets is lost.
  const std::string expectedTitle = ("VXASSERT failed at: " + longFile).substr(0, 255);
  EXPECT_EQ(m_boxes[0].title, expectedTitle);
  EXPECT_EQ(echoed, expectedTitle + "\n" + expectedText + "\n");
}

TEST_F(AssertTest, TheLogKeepsTheWholeMessageOfAFailedCheck) {
  const std::string longMessage(3000, 'q');
  m_answers = {Platform::k_answerCancel};
  StdoutCapture out;
  // The string is not empty, so the check fails. The log gets the message apart from the box text,
  // which is why the 2047 limit does not apply to it.
  VXASSERT(longMessage.empty(), "%s", longMessage.c_str());
  bool found = false;
  for (const std::string& event : g_events) found = found || event == "sink:" + longMessage;
  EXPECT_TRUE(found);
}

TEST_F(AssertTest, AskLabelsTheButtonsWithTheOptionsAndReturnsTheChosenIndex) {
  struct Case {
    std::vector<std::string> options;
    unsigned buttons;
    int boxAnswer;
    int result;
  };
  // Two options use the Yes and No buttons, three add Cancel, and the index follows that order: 0,
  // 1, 2. An answer that belongs to no option gives -1, where a failed check would fall back to 0.
  const Case cases[] = {
      {{"Yes", "No"}, Platform::k_boxYesNo, Platform::k_answerNo, 1},
      {{"Keep", "Drop"}, Platform::k_boxYesNo, Platform::k_answerYes, 0},
      {{"Cancel", "RI", "FL"}, Platform::k_boxYesNoCancel, Platform::k_answerCancel, 2},
      {{"Cancel", "RI", "FL"}, Platform::k_boxYesNoCancel, Platform::k_answerNo, 1},
      {{"A", "B"}, Platform::k_boxYesNo, Platform::k_answerFailed, -1},
      {{"A", "B"}, Platform::k_boxYesNo, Platform::k_answerOk, -1},
  };
  for (const Case& c : cases) {
    // The boxes of the previous case would otherwise still be counted below.
    m_boxes.clear();
    m_answers = {c.boxAnswer};
    StdoutCapture out;
    EXPECT_EQ(Ask(c.options, "Pick %d of %s", 1, "them"), c.result);
    EXPECT_EQ(out.Text(), "Question\nPick 1 of them\n\n");
    ASSERT_EQ(m_boxes.size(), 1u) << "no assertion for two or three options";
    EXPECT_EQ(m_boxes[0].title, "Question");
    EXPECT_EQ(m_boxes[0].text, "Pick 1 of them\n");
    EXPECT_EQ(m_boxes[0].type, c.buttons | Platform::k_iconQuestion | Platform::k_systemModal);
    EXPECT_EQ(ButtonTexts(m_boxes[0]), c.options);
  }
}

TEST_F(AssertTest, AskWithOneOrFourOptionsAssertsThenShowsAPlainOkBox) {
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"Only"}, std::vector<std::string>{"A", "B", "C", "D"}}) {
    m_boxes.clear();
    g_events.clear();
    // The first answer goes to the failed check about the number of options, the second to the
    // question itself. The first has to be Continue: Ignore would silence that check, and the
    // second round would then show one box instead of two.
    m_answers = {Platform::k_answerCancel, Platform::k_answerOk};
    StdoutCapture out;
    // OK stands for none of the options, so the caller gets no index.
    EXPECT_EQ(Ask(options, "Sure?"), -1);
    ASSERT_EQ(m_boxes.size(), 2u);
    EXPECT_EQ(m_boxes[0].title.rfind("VXASSERT failed at: ", 0), 0u);
    EXPECT_EQ(m_boxes[0].text, "Should be 2 or 3\noptions.size() > 1 && options.size() < 4 - is false\n");
    EXPECT_EQ(m_boxes[1].title, "Question");
    EXPECT_EQ(m_boxes[1].type, Platform::k_boxOk | Platform::k_iconQuestion | Platform::k_systemModal);
    EXPECT_EQ(ButtonTexts(m_boxes[1]), std::vector<std::string>{"OK"});
    // Event 1 is the log line with the condition. Taking the 20 fixed characters off the title
    // leaves the file and line, as in "alpha(9)", so the test does not depend on where the check
    // stands.
    EXPECT_EQ(g_events[1], "sink:" + m_boxes[0].title.substr(20) + ": options.size() > 1 && options.size() < 4");
  }
}

TEST_F(AssertTest, InformationBoxesShowTheFormattedTextUnderTheirTitleWithTheWarningIcon) {
  struct Case {
    void (*show)(const char*, ...);
    const char* title;
  };
  for (const Case& c : {Case{&ErrorMessage, "Error"}, Case{&NotificationMessage, "Notification"}}) {
    m_boxes.clear();
    StdoutCapture out;
    // The value shows that the text is formatted once: "%d%%" with 5 becomes "5%".
    c.show("%d%%", 5);
    EXPECT_EQ(out.Text(), std::string(c.title) + "\n5%\n\n");
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].title, c.title);
    EXPECT_EQ(m_boxes[0].text, "5%\n");
    EXPECT_EQ(m_boxes[0].type, Platform::k_boxOk | Platform::k_iconWarning | Platform::k_systemModal);
    EXPECT_EQ(ButtonTexts(m_boxes[0]), std::vector<std::string>{"OK"});
  }
}

TEST_F(AssertTest, WithoutAHandlerTheBoxIsLoggedAndAnsweredWithTheLastButton) {
  Platform::SetMessageBoxHandler(nullptr);
  // A value set by whoever runs the tests would otherwise choose the answers in place of the
  // default.
  unsetenv("VOXMIRA_MESSAGEBOX_ANSWER");
  StdoutCapture out;
  EXPECT_EQ(AssertMessage("f", 1, "e", "headless %s", "check"), 2) << "Continue";
  // The last button differs from box to box: index 1 of two options, 2 of three, and Continue for
  // a failed check.
  EXPECT_EQ(Ask({"Keep", "Drop"}, "Which?"), 1);
  EXPECT_EQ(Ask({"Cancel", "RI", "FL"}, "Which?"), 2);
  ErrorMessage("returns");
  std::string log;
  // One log line can reach the sink in several pieces, so the prefixes are taken off and the
  // pieces joined before searching.
  for (const std::string& event : g_events) log += event.substr(5);
  EXPECT_NE(log.find("I: Message box \"VXASSERT failed at: f(1)\" answered \"Continue\" without a screen: "
                     "headless check\ne - is false\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("\"Question\" answered \"Drop\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"Error\" answered \"OK\" without a screen: returns\n"), std::string::npos) << log;
}

TEST_F(AssertTest, TheHeadlessAnswerIsChosenBySetterThenEnvironment) {
  Platform::SetMessageBoxHandler(nullptr);
  StdoutCapture out;
  struct Case {
    const char* environment;  // nullptr: unset
    std::optional<int> fixed;
    int assertResult;
  };
  // A fixed answer wins over the environment, as in the row with "0" and 1, which gives 1. An
  // index outside the three buttons, or text that is no number, ends at the last button, so 9,
  // "7", "x" and "-1" all give 2.
  const Case cases[] = {
      {"0", std::nullopt, 0},  // "Debug"; no debugger here, so the run goes on
      {"1", std::nullopt, 1},
      {"2", std::nullopt, 2},
      {"7", std::nullopt, 2},  // past the buttons: the last one
      {"x", std::nullopt, 2},
      {"-1", std::nullopt, 2},
      {"0", 1, 1},
      {nullptr, 0, 0},
      {nullptr, 9, 2},
  };
  for (const Case& c : cases) {
    if (c.environment != nullptr) {
      setenv("VOXMIRA_MESSAGEBOX_ANSWER", c.environment, 1);
    } else {
      // Each row starts from a known environment, as the variable of the row before would still be
      // set.
      unsetenv("VOXMIRA_MESSAGEBOX_ANSWER");
    }
    Platform::SetHeadlessAnswer(c.fixed);
    EXPECT_EQ(AssertMessage("f", 1, "e", "m"), c.assertResult)
        << (c.environment ? c.environment : "unset") << " " << c.fixed.value_or(-1);
  }
  // The environment outlives the test and TearDown does not touch it, so the variable is removed
  // here.
  unsetenv("VOXMIRA_MESSAGEBOX_ANSWER");
  Platform::SetHeadlessAnswer(0);
  // With two options the default would be index 1, so 0 proves that the fixed answer also reaches
  // Ask.
  EXPECT_EQ(Ask({"A", "B"}, "?"), 0);
}

TEST_F(AssertTest, DebugWithoutADebuggerContinuesAfterTheCheck) {
  // Under a debugger the answer Debug would really stop the run here.
  if (Platform::IsDebuggerAttached()) GTEST_SKIP() << "running under a debugger";
  m_answers = {Platform::k_answerYes};
  StdoutCapture out;
  bool reachedAfterTheCheck = false;
  VXASSERT(g_evaluations < 0, "debug me");
  // Reached only if the Debug answer neither ended the process nor left the function.
  reachedAfterTheCheck = true;
  EXPECT_TRUE(reachedAfterTheCheck);
  EXPECT_EQ(m_boxes.size(), 1u);
}

// A child under a tracer (as a debugger attaches) answers "Debug": it must
// stop with SIGTRAP for the tracer, and survive even when the tracer passes
// the signal on, as strace does.
TEST_F(AssertTest, DebugUnderATracerStopsForItAndThenGoesOn) {
  // Queued before the fork, so the child has its own copy of the answer and of the handler.
  m_answers = {Platform::k_answerYes};
  // The child copies the output buffer too. Emptying it first keeps text the parent has yet to
  // print from existing twice.
  std::fflush(stdout);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int quiet = open("/dev/null", O_WRONLY);
    // The failed check echoes to the console, and the child's echo should not mix with the test
    // output.
    dup2(quiet, STDOUT_FILENO);
    // Makes the parent the tracer. Where the system forbids that, the exit code 77 tells the
    // parent to skip the test instead of failing it.
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(77);
    raise(SIGSTOP);  // wait until the tracer is ready
    // Detection has to work before the break is tried. Code 3 sets this failure apart from one in
    // the check itself.
    if (!Platform::IsDebuggerAttached()) _exit(3);
    VXASSERT(g_evaluations < 0, "break here");
    // Leaves at once, so the copied test framework does not go on running tests in the child.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "ptrace is not permitted here";
  ASSERT_TRUE(WIFSTOPPED(status) && WSTOPSIG(status) == SIGSTOP);
  // Passing no signal drops the SIGSTOP, so the child runs on instead of stopping again.
  ASSERT_EQ(ptrace(PTRACE_CONT, child, nullptr, nullptr), 0);

  int traps = 0;
  // Each round takes one stop of the child, counts it if it is a trap, and lets the child go on. A
  // child that has ended is no longer stopped, which closes the loop with its final status in
  // hand.
  for (;;) {
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (!WIFSTOPPED(status)) break;
    const int signal = WSTOPSIG(status);
    if (signal == SIGTRAP) ++traps;
    // The last argument delivers the signal to the child. An unhandled SIGTRAP ends a process, so
    // this is what puts its survival to the test.
    ASSERT_EQ(ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(static_cast<long>(signal))), 0);
  }
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // One trap for one failed check: the tracer must see the break, and passing the signal on must
  // not raise another.
  EXPECT_EQ(traps, 1);
}

TEST(Debugger, TracerPidIsReadFromTheStatusText) {
  // A pid of 0 is a valid reading that means no tracer, while a text without the line gives no
  // value at all. The two results must stay apart.
  EXPECT_EQ(Platform::TracerPidFromStatus("Name:\ttest\nTracerPid:\t0\nUid:\t0\n"), 0u);
  EXPECT_EQ(Platform::TracerPidFromStatus("Name:\ttest\nTracerPid:\t4242\n"), 4242u);
  EXPECT_EQ(Platform::TracerPidFromStatus("Name:\ttest\n"), std::nullopt);
}

namespace {

// Holds the latest box only, since each call replaces the whole list.
std::vector<std::string> g_hostBox;
// The ids and the texts run side by side, one pair for each button.
int HostBox(const char* title, const char* text, unsigned type, const int* ids, const char* const* texts, int count) {
  g_hostBox = {title, text, std::to_string(type)};
  for (int i = 0; i < count; ++i) g_hostBox.push_back(std::to_string(ids[i]) + "=" + texts[i]);
  // Picks the last button, so a failed check gets Continue. This needs at least one button.
  return ids[count - 1];
}

}  // namespace

TEST_F(AssertTest, HostEntryPointsReachTheHookAndTheHostsBox) {
  void* saved = CSharp_DumpLog_get();
  CSharp_DumpLog_set(reinterpret_cast<void*>(&RecordingDumpLog));
  EXPECT_EQ(CSharp_DumpLog_get(), reinterpret_cast<void*>(&RecordingDumpLog));
  CSharp_DumpLog_set(saved);

  CSharp_SetMessageBoxHandler(reinterpret_cast<void*>(&HostBox));
  StdoutCapture out;
  // The percent signs have to come out unchanged: text from the host is shown as it is and not
  // used as a format.
  EXPECT_EQ(CSharp_AssertMessage("host.cs", 3, "ok", "100% of %d"), 2);
  // The type is written as a number because that is what the host receives. It differs from the
  // 0x1030 of the plain box below only in the part that chooses the buttons.
  EXPECT_EQ(g_hostBox, (std::vector<std::string>{"VXASSERT failed at: host.cs(3)", "100% of %d\nok - is false\n",
                                                 std::to_string(0x1033), "6=Debug", "7=Ignore", "2=Continue"}));
  CSharp_ErrorMessage("50% %s");
  EXPECT_EQ(g_hostBox, (std::vector<std::string>{"Error", "50% %s\n", std::to_string(0x1030), "1=OK"}));
  CSharp_NotificationMessage("note");
  EXPECT_EQ(g_hostBox[0], "Notification");
  CSharp_SetMessageBoxHandler(nullptr);
  // With the host's box taken away the fixed answer decides, so the result changes from 2 to 0.
  Platform::SetHeadlessAnswer(0);
  EXPECT_EQ(CSharp_AssertMessage("host.cs", 3, "ok", "text"), 0);
}

TEST(ConsoleColor, AttributeWordsBecomeTerminalSequences) {
  struct Case {
    std::uint16_t attributes;
    const char* sequence;
  };
  // The low four bits are the text colour and the next four the background, each as blue, green,
  // red and bright. The terminal counts red as 1 and blue as 4, so these two swap places. For 0x1E
  // the text is red, green and bright, giving 93, and the background is blue, giving 44.
  const Case cases[] = {
      {0x0007, "\x1b[0;37;40m"},         // grey on black, the console's default
      {0x000F, "\x1b[0;97;40m"},         // bright white
      {0x000C, "\x1b[0;91;40m"},         // bright red: console red is bit 2, terminal red is 1
      {0x0001, "\x1b[0;34;40m"},         // blue
      {0x0006, "\x1b[0;33;40m"},         // red + green = yellow
      {0x001E, "\x1b[0;93;44m"},         // bright yellow on blue
      {0x00C0, "\x1b[0;30;101m"},        // black on bright red
      {0xC070, "\x1b[0;30;47;4;7m"},     // underscore and reverse video
      {0x0F00, "\x1b[0;30;40m"},         // grid and byte flags have no terminal form
  };
  for (const Case& c : cases) EXPECT_EQ(Platform::SgrSequenceForAttributes(c.attributes), c.sequence) << c.attributes;
}

TEST(ConsoleColor, ARedirectedOutputIsLeftAloneAndReportsFailure) {
  StdoutCapture out;
  // The capture takes the place of a terminal, so nothing may be written: the sequence would end
  // up as stray characters in a file or pipe.
  EXPECT_EQ(SetConsoleColor(0x0C, 0), 0);
  EXPECT_EQ(CSharp_SetConsoleColor(0x0C, 0), 0);
  EXPECT_EQ(out.Text(), "");
}

TEST(ConsoleColor, ATerminalReceivesTheSequenceOfTheCombinedWord) {
  // The test holds the master end and reads there what a terminal would receive. O_NOCTTY keeps it
  // from becoming the controlling terminal of the test run.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) GTEST_SKIP() << "no pseudo-terminal";
  const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  // Text still waiting in the buffer would otherwise be written to the new terminal and read back
  // as part of the sequence.
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  dup2(terminal, STDOUT_FILENO);
  // The second argument fills bits 8 to 15: 0x80 there is underscore.
  const int result = SetConsoleColor(0x1234A, 0x180);
  // Has to happen while the output still leads to the terminal; after the next line the sequence
  // would go to the real output.
  std::fflush(stdout);
  // The real output is put back before the checks, so that a failure message can be seen.
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(terminal);
  EXPECT_NE(result, 0);
  char buffer[64] = {};
  const ssize_t count = read(master, buffer, sizeof(buffer) - 1);
  close(master);
  // 0x234A | 0x8000: bright green on red, underscore.
  EXPECT_EQ(std::string(buffer, count > 0 ? static_cast<std::size_t>(count) : 0), "\x1b[0;92;41;4m");
}

// The site of the report-order test, with the source name and line that the
// expectations use. Nothing may follow it in this file.
int FireAlphaSite(int x) {
#line 9 "alpha"
  VXASSERT(x == 1, "Leaf %d out of bounds", 7);
  // The caller expects this value even after a failed check, as proof that the function ran to its
  // end.
  return 1;
}
