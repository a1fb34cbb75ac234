// The proofreading session log, read back by Python's csv module: record
// order, counts, the added-ids total and the working time with an injected
// clock; refusals in the wrong state and of names that leave the documents
// folder; records on disk before the session ends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "foundation/voxels/maskproofing/maskprooflogger.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

// Gives each test its own home folder under m_temp and a clock that stands still until the test
// moves it, so file paths, time stamps and durations can be compared exactly.
class MaskProofLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied into a string because the pointer from getenv may no longer be valid
    // once setenv changes the variable.
    if (const char* saved = std::getenv("VOXMIRA_HOME_ROOT")) m_savedHome = saved;
    setenv("VOXMIRA_HOME_ROOT", (m_temp.Path() / "home").c_str(), 1);
    // The clock reads m_now at each call, so a test lets time pass simply by adding seconds to it.
    m_logger.SetClock([this] { return m_now; });
  }
  void TearDown() override {
    // An empty string stands for a variable that was not set before the test, and it is removed
    // again rather than set to nothing.
    if (m_savedHome.empty()) {
      unsetenv("VOXMIRA_HOME_ROOT");
    } else {
      setenv("VOXMIRA_HOME_ROOT", m_savedHome.c_str(), 1);
    }
  }

  std::filesystem::path LogPath(const std::string& name) const {
    return m_temp.Path() / "home" / "Documents" / "Voxmira" / (name + ".csv");
  }

  // The records as the oracle reads them, one "seconds|KIND|fields" a line.
  std::string Oracle(const std::string& name) const {
    // Error output is merged in, so a failure of the script is visible both in the message and in
    // the compared text.
    const std::string command = std::string(VOXMIRA_PYTHON) + " " +
                                TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                        "/proof_log_oracle.py") +
                                " " + TestSupport::ShellQuote(LogPath(name).string());
    std::string output;
    EXPECT_EQ(TestSupport::RunCommand(command + " 2>&1", &output), 0) << output;
    return output;
  }

  TestSupport::TempDir m_temp;
  std::string m_savedHome;
  std::time_t m_now = 1715003110;  // 2024-05-06T13:45:10Z
  // Declared last and therefore destroyed first, while m_now, which its clock reads, and the
  // temporary folder still exist.
  MaskProofLogger m_logger;
};

TEST_F(MaskProofLoggerTest, SessionRecordsReadBackInOrderWithTotalsAndWorkingTime) {
  ASSERT_TRUE(m_logger.BeginSession("MaskProofing_demo_2024-05-06_15-45-10", 10));
  EXPECT_EQ(m_logger.GetState(), MaskProofLogger::k_running);
  // The first working stretch lasts 50 seconds, up to the pause.
  m_now += 50;
  EXPECT_TRUE(m_logger.LogMerge(7, 12));
  EXPECT_TRUE(m_logger.PauseSession());
  m_now += 1000;  // paused time does not count
  EXPECT_DOUBLE_EQ(m_logger.GetSessionDuration(), 50.0);
  EXPECT_TRUE(m_logger.LogDelete(3));  // logging works while paused
  EXPECT_TRUE(m_logger.UnpauseSession());
  // The second working stretch adds 70 seconds, giving 50 + 70 = 120, with the 1000 paused seconds
  // left out.
  m_now += 70;
  EXPECT_TRUE(m_logger.LogMerge(65535, 1));
  EXPECT_DOUBLE_EQ(m_logger.GetSessionDuration(), 120.0);
  ASSERT_TRUE(m_logger.EndSession(9));

  EXPECT_EQ(m_logger.GetState(), MaskProofLogger::k_idle);
  // The counts and the added total stay readable after the end of the session, while the duration
  // goes back to 0.
  EXPECT_EQ(m_logger.GetMergeCount(), 2);
  EXPECT_EQ(m_logger.GetDeleteCount(), 1);
  // 9 at the end + 2 merges + 1 deletion - 10 at the start.
  EXPECT_EQ(m_logger.GetAddedCount(), 2);
  EXPECT_EQ(m_logger.GetSessionDuration(), 0.0);

  const std::string t0 = "1715003110";
  const std::string t1 = "1715003160";
  // Record times follow the clock through the pause: 1715003110 + 50 + 1000 = 1715004160, although
  // only 50 seconds of work have been counted by then.
  const std::string t2 = "1715004160";
  const std::string t3 = "1715004230";
  // Ending the session writes five records with the same time: END with the final number of ids,
  // then the four totals. The duration is a decimal number with six places.
  EXPECT_EQ(Oracle("MaskProofing_demo_2024-05-06_15-45-10"),
            t0 + "|BEGIN|10\n" + t1 + "|MERGE|7|12\n" + t2 + "|DELETE|3\n" + t3 + "|MERGE|65535|1\n" + t3 +
                "|END|9\n" + t3 + "|TOTAL MERGE|2\n" + t3 + "|TOTAL DELETE|1\n" + t3 + "|TOTAL ADD|2\n" + t3 +
                "|TOTAL DURATION|120.000000\n");
  // Looks at the raw bytes, which a csv reader would hide: the time is written in UTC, and the row
  // ends in a bare newline. The first row takes 30 bytes, so the 32 compared also hold the "20"
  // that starts the next row.
  EXPECT_EQ(TestSupport::ReadFileBytes(LogPath("MaskProofing_demo_2024-05-06_15-45-10")).substr(0, 32),
            "2024-05-06T13:45:10Z,BEGIN,10\n20");
}

TEST_F(MaskProofLoggerTest, FewerIdsAtTheEndGiveANegativeAddedTotal) {
  ASSERT_TRUE(m_logger.BeginSession("shrink", 100));
  ASSERT_TRUE(m_logger.EndSession(40));
  // 40 at the end with no merges or deletions, less 100 at the start, gives -60, so the total has
  // to be signed.
  EXPECT_EQ(m_logger.GetAddedCount(), -60);
  EXPECT_NE(Oracle("shrink").find("|TOTAL ADD|-60\n"), std::string::npos);
}

TEST_F(MaskProofLoggerTest, EachRecordIsOnDiskBeforeTheSessionEnds) {
  ASSERT_TRUE(m_logger.BeginSession("crashsafe", 5));
  ASSERT_TRUE(m_logger.LogMerge(1, 2));
  ASSERT_TRUE(m_logger.LogDelete(4));
  // Read while the logger still holds the file open, as after a crash.
  const std::string oracle = Oracle("crashsafe");
  // BeginSession and both log calls must each have flushed their row. No END or TOTAL row may be
  // there yet, since the session is still open.
  EXPECT_EQ(oracle, "1715003110|BEGIN|5\n1715003110|MERGE|1|2\n1715003110|DELETE|4\n");
}

TEST_F(MaskProofLoggerTest, CallsInTheWrongStateFailWithTheirMessageAndChangeNothing) {
  // One capture serves the whole test, so each message is looked for in everything logged up to
  // that point.
  TestSupport::LogCapture log;
  EXPECT_FALSE(m_logger.LogMerge(1, 2));
  EXPECT_TRUE(log.Has("Could not log MERGE; no session is currently running."));
  EXPECT_FALSE(m_logger.LogDelete(1));
  EXPECT_TRUE(log.Has("Could not log DELETE; no session is currently running."));
  EXPECT_FALSE(m_logger.PauseSession());
  EXPECT_TRUE(log.Has("Could not pause MaskProofLogger session; no session is currently running."));
  EXPECT_FALSE(m_logger.UnpauseSession());
  EXPECT_TRUE(log.Has("Could not unpause MaskProofLogger session; no session is currently paused."));
  EXPECT_FALSE(m_logger.EndSession(0));
  EXPECT_TRUE(log.Has("Could not end MaskProofLogger session; no session is currently running."));
  // Refused calls must not have raised the counters.
  EXPECT_EQ(m_logger.GetMergeCount(), 0);
  EXPECT_EQ(m_logger.GetDeleteCount(), 0);

  ASSERT_TRUE(m_logger.BeginSession("first", 1));
  EXPECT_FALSE(m_logger.UnpauseSession());  // running, not paused
  EXPECT_FALSE(m_logger.BeginSession("second", 1));
  EXPECT_TRUE(log.Has("Could not begin MaskProofLogger session; another session is already running."));
  // The running session is checked before the new file is opened, so the refused name leaves
  // nothing on disk.
  EXPECT_FALSE(std::filesystem::exists(LogPath("second")));
  EXPECT_TRUE(log.Has("File:"));
  ASSERT_TRUE(m_logger.PauseSession());
  EXPECT_FALSE(m_logger.PauseSession());
  // A second pause is refused and leaves the session paused, not running or idle.
  EXPECT_EQ(m_logger.GetState(), MaskProofLogger::k_paused);
  EXPECT_TRUE(m_logger.EndSession(1));  // a paused session may end
}

TEST_F(MaskProofLoggerTest, NamesThatWouldLeaveTheDocumentsFolderAreRefused) {
  // Covers a step to the parent folder, a subfolder, a backslash path, an absolute path and an
  // empty name.
  const char* const names[] = {"../escape", "sub/dir", "..\\escape", "/tmp/abs", ""};
  for (const char* name : names) {
    // A new capture for each name, so that a message logged for one name can't satisfy the check
    // of the next.
    TestSupport::LogCapture log;
    EXPECT_FALSE(m_logger.BeginSession(name, 3)) << name;
    EXPECT_TRUE(log.Has(std::string("Could not open log file with name ") + name)) << name;
    EXPECT_EQ(m_logger.GetState(), MaskProofLogger::k_idle) << name;
  }
  // "../escape" would have landed here, one level above the folder the logs belong in.
  EXPECT_FALSE(std::filesystem::exists(m_temp.Path() / "home" / "Documents" / "escape.csv"));
  EXPECT_FALSE(std::filesystem::exists(m_temp.Path() / "home" / "Documents" / "Voxmira" / "sub"));
  // A refused name leaves the logger ready for a good one.
  EXPECT_TRUE(m_logger.BeginSession("good", 3));
}

TEST_F(MaskProofLoggerTest, ANewSessionEmptiesAnOldFileOfTheSameName) {
  ASSERT_TRUE(m_logger.BeginSession("again", 1));
  ASSERT_TRUE(m_logger.LogMerge(1, 2));
  ASSERT_TRUE(m_logger.EndSession(1));
  ASSERT_TRUE(m_logger.BeginSession("again", 4));
  // The counters start again with the session, so the merge of the first one is gone.
  EXPECT_EQ(m_logger.GetMergeCount(), 0);
  // Read while the second session is open: its BEGIN row is all the file holds, so the old rows
  // were dropped at the start and not at the end.
  EXPECT_EQ(Oracle("again"), "1715003110|BEGIN|4\n");
}

}  // namespace
