// The crash reporter without a crash: its names and clock, the lifetime of
// its handlers, and the log dump read back by an independent reader.
#include <gtest/gtest.h>

#include <signal.h>
#include <time.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "misc/logging.h"
#include "platform/crashdump.h"
#include "platform/crashdumptext.h"
#include "profileroverlay.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace fs = std::filesystem;

namespace {

// The C library's calendar is the oracle: the handler's arithmetic must
// give the same date for every second, across leap days, centuries, the
// epoch and offsets that move the date.
TEST(CrashTime, MatchesTheCLibraryCalendar) {
  // Offsets are seconds east of UTC: 20700 is 5 h 45 min, -12600 is 3 h 30 min west, and 50400 and
  // -43200 are +14 h and -12 h. From the epoch, -12600 gives 1969-12-31 20:30:00, so the day,
  // month and year must all borrow.
  const std::int64_t offsets[] = {0, 20700, -12600, 50400, -43200};
  // Anchors before 1970 are negative, so a division that truncates toward zero would give a wrong
  // day or a negative hour. 2000 is a leap year and 2100 is not, which exercises both century
  // rules.
  const std::int64_t anchors[] = {
      0,           -1,          951782400,  // 2000-02-29
      4107542399,  // 2100-02-28 23:59:59, no leap day follows
      1709820309,  // 2024-03-07 14:05:09
      1704067199,  // the last second of 2023
      -2208988800, // 1900-01-01
      253402300799 // 9999-12-31 23:59:59
  };
  for (const std::int64_t offset : offsets) {
    for (const std::int64_t anchor : anchors) {
      for (std::int64_t step = -2; step <= 2; ++step) {
        // Half a day plus one second, so the steps reach 86402 s to either side and cross
        // midnight. From 2100-02-28 23:59:59 one step forward must land on 2100-03-01 12:00:00.
        const std::int64_t seconds = anchor + step * 43201;
        // gmtime_r applies no zone, so the offset is added beforehand; the function under test
        // gets the two values apart and must do that sum itself.
        const time_t shifted = static_cast<time_t>(seconds + offset);
        struct tm expected {};
        ASSERT_NE(gmtime_r(&shifted, &expected), nullptr);
        const Platform::CrashTime time = Platform::CrashTimeFromEpoch(seconds, offset);
        SCOPED_TRACE(std::to_string(seconds) + " offset " + std::to_string(offset));
        // struct tm counts years from 1900 and months from 0, while CrashTime holds the calendar
        // year and months from 1.
        EXPECT_EQ(time.year, expected.tm_year + 1900);
        EXPECT_EQ(time.month, expected.tm_mon + 1);
        EXPECT_EQ(time.day, expected.tm_mday);
        EXPECT_EQ(time.hour, expected.tm_hour);
        EXPECT_EQ(time.minute, expected.tm_min);
        EXPECT_EQ(time.second, expected.tm_sec);
      }
    }
  }
}

TEST(CrashName, DateTimeWithSecondsBuildRevisionAndProcess) {
  // Month, day, minute and second have one digit, so the expected names also prove the zero
  // padding.
  const Platform::CrashTime time{2024, 3, 7, 14, 5, 9};
  struct Case {
    const char* folder;
    const char* build;
    const char* revision;
    long pid;
    const char* expected;
  };
  // Empty labels keep their separators, hence the three dashes before the 7. In "../up" the slash
  // alone is replaced: the dots stay, giving ".._up".
  const Case cases[] = {
      {"Dumps", "1234", "r5", 4242, "Dumps/2024-03-07-(14-05-09)-1234-r5-4242"},
      {"/home/u/Documents/Voxmira/CrashDumps", "", "", 7, "/home/u/Documents/Voxmira/CrashDumps/2024-03-07-(14-05-09)---7"},
      // A label cannot lead the files out of the folder.
      {"Dumps", "../up", "feature/x", 1, "Dumps/2024-03-07-(14-05-09)-.._up-feature_x-1"},
  };
  for (const Case& c : cases) {
    char name[256];
    ASSERT_TRUE(Platform::FormatCrashName(name, sizeof(name), c.folder, time, c.build, c.revision, c.pid));
    EXPECT_STREQ(name, c.expected);
  }
}

// The size passed in counts the terminator. The expected name has 40 characters, so 41 bytes hold
// it and 40 do not; a refusal must leave an empty string, not a shortened name that could match
// another crash's.
TEST(CrashName, NameThatDoesNotFitIsRefusedWhole) {
  const Platform::CrashTime time{2024, 3, 7, 14, 5, 9};
  const std::string expected = "Dumps/2024-03-07-(14-05-09)-1234-r5-4242";
  char name[64];
  // The array is larger than the size the function is told, so a write one byte too far lands on
  // an 'x' that can be checked instead of outside the array.
  std::memset(name, 'x', sizeof(name));
  ASSERT_TRUE(Platform::FormatCrashName(name, expected.size() + 1, "Dumps", time, "1234", "r5", 4242));
  EXPECT_EQ(std::string(name), expected);
  // Filled again because the successful call left its terminator at index 40, the very byte that
  // is checked below.
  std::memset(name, 'x', sizeof(name));
  EXPECT_FALSE(Platform::FormatCrashName(name, expected.size(), "Dumps", time, "1234", "r5", 4242));
  EXPECT_EQ(name[0], '\0');
  EXPECT_EQ(name[expected.size()], 'x') << "nothing written past the buffer";
}

// The sentinels serve as recognisable addresses. The terminate one still aborts, because a
// terminate handler must not return.
void SentinelSignalHandler(int) {}
void SentinelTerminate() { std::abort(); }

// A null new action makes sigaction report the current one without changing it. SA_SIGINFO tells
// which of the two handler members is valid; they may share storage, so reading the other one
// would be meaningless.
void* InstalledHandler(int signal) {
  struct sigaction current {};
  sigaction(signal, nullptr, &current);
  return (current.sa_flags & SA_SIGINFO) != 0 ? reinterpret_cast<void*>(current.sa_sigaction)
                                             : reinterpret_cast<void*>(current.sa_handler);
}

// Copies share the handlers; so do instances made apart. The handlers found
// before the first instance return when the last one goes.
TEST(CrashDumpHandlers, StayWhileAnyInstanceLivesAndRestoreThePreviousOnes) {
  const int signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
  struct sigaction sentinel {};
  sentinel.sa_handler = &SentinelSignalHandler;
  struct sigaction saved[5];
  for (int i = 0; i < 5; ++i) sigaction(signals[i], &sentinel, &saved[i]);
  const std::terminate_handler savedTerminate = std::set_terminate(&SentinelTerminate);

  // Checks that no sentinel is left, not which function took its place, so the test needs no
  // access to the reporter's internals.
  const auto allInstalled = [&] {
    for (const int signal : signals) {
      if (InstalledHandler(signal) == reinterpret_cast<void*>(&SentinelSignalHandler)) return false;
    }
    return std::get_terminate() != &SentinelTerminate;
  };
  const auto allRestored = [&] {
    for (const int signal : signals) {
      if (InstalledHandler(signal) != reinterpret_cast<void*>(&SentinelSignalHandler)) return false;
    }
    return std::get_terminate() == &SentinelTerminate;
  };

  {
    // The lifetimes overlap on purpose: the copy outlives the first instance, and the other one is
    // made before the copy goes, so the handlers have an owner throughout. At the closing brace
    // both the moved-from and the moved-to object are destroyed, and the pair must still balance
    // for the sentinels to return.
    auto first = std::make_unique<CrashDump>();
    EXPECT_TRUE(allInstalled());
    auto copy = std::make_unique<CrashDump>(*first);
    first.reset();
    EXPECT_TRUE(allInstalled()) << "a copy keeps the handlers";
    CrashDump other;
    copy.reset();
    EXPECT_TRUE(allInstalled()) << "another instance keeps the handlers";
    CrashDump moved(std::move(other));
    EXPECT_TRUE(allInstalled());
  }
  EXPECT_TRUE(allRestored());

  CrashDump again;
  EXPECT_TRUE(allInstalled()) << "a later instance installs them anew";

  for (int i = 0; i < 5; ++i) sigaction(signals[i], &saved[i], nullptr);
  std::set_terminate(savedTerminate);
}

// Passes no key, so the script reads with the built-in one. A failed run is recorded by EXPECT,
// since ASSERT cannot be used in a function that returns a value.
std::string ReadBackLog(const fs::path& file) {
  std::string plain;
  EXPECT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                        TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                                "/crash_log.py") +
                                        " " + TestSupport::ShellQuote(file.string()),
                                    &plain),
            0);
  return plain;
}

// The log is one scrambled stream over pieces of the writer's buffer: a
// reader that knows only the key and the keystream gets it back whole,
// odd length and non-ASCII bytes included.
TEST(CrashDumpLog, DumpIsTheCollectedLogUnderTheLogKey) {
  TestSupport::TempDir dir;
  // Two levels that do not exist yet, so the dump has to create the parent as well.
  const fs::path folder = dir / "new" / "CrashDumps";
  CrashDump dump;
  dump.SetBuildNumber("77", "rev");
  dump.SetPathForSavingCrashDumps(folder.string());

  ProfilerOverlay& overlay = ProfilerOverlay::Instance();
  // Drops what loading the library and earlier tests have logged, so that the text below comes
  // from this test's entries.
  overlay.ClearLog();
  // The run of 0 to 12 stars varies the entry length, so piece boundaries fall at differing places
  // in an entry, possibly inside the two-byte "ß".
  for (int i = 0; i < 600; ++i) Print(0, "entry %d: Maße %s", i, std::string(i % 13, '*').c_str());
  Print(1, "odd tail");
  // Taken before the dump, so the expected text is fixed by the time the writer runs.
  const std::string log = overlay.GetLogText();
  ASSERT_GT(log.size(), 3u * 4096);

  ASSERT_TRUE(CrashDump::DumpLog());
  ASSERT_TRUE(fs::is_directory(folder)) << "the folder and its parents are made";
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].extension(), ".txt");
  // The leading bracket closes the time, which pins the labels to their place right after it.
  EXPECT_NE(files[0].filename().string().find(")-77-rev-"), std::string::npos) << files[0];
  // Needed beside the read-back: this one fails if the log is written in the clear, the next one
  // if it cannot be recovered.
  EXPECT_NE(TestSupport::ReadFileBytes(files[0]), log) << "scrambled on disk";
  EXPECT_EQ(ReadBackLog(files[0]), log);
}

TEST(CrashDumpLog, FolderTooLongForANameIsRefusedWithAWarning) {
  CrashDump dump;
  TestSupport::LogCapture log;
  // The capture has to exist before this call, because the setter itself gives the warning.
  // DumpLog must then fail rather than write under a shortened path.
  dump.SetPathForSavingCrashDumps("/tmp/" + std::string(5000, 'd'));
  EXPECT_TRUE(log.Has("too long")) << log.Text();
  EXPECT_FALSE(CrashDump::DumpLog());
}

}  // namespace
