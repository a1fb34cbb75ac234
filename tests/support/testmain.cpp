// The main of every test program: GoogleTest's own, with a listener that
// lets no failure pass for a skip.
//
// CTest counts a test as skipped when its output matches a pattern, whatever
// its exit status; GoogleTest prints "[  SKIPPED ]" for every test of a suite
// whose SetUpTestSuite failed, so a broken fixture used to read as "100% tests
// passed". Here a failed suite or program set-up is a failure, and a skip is
// allowed only for the kinds named in skipreasons.h: every other skip fails
// the program. Allowed skips print the line CTest's skip pattern looks for
// (set in tests/CMakeLists.txt) and, when VOXMIRA_TEST_SKIP_LOG names a file,
// are appended to it for the run's summary.
#include <gtest/gtest.h>


#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "support/fixturedisplay.h"
#include "support/keepmesaloaded.h"
#include "support/programhome.h"
#include "support/skipreasons.h"

namespace {

// The reason a skip gave: the messages of its skip parts.
std::string SkipMessage(const testing::TestResult& result) {
  std::string message;
  for (int i = 0; i < result.total_part_count(); ++i) {
    const testing::TestPartResult& part = result.GetTestPartResult(i);
    if (part.type() != testing::TestPartResult::kSkip) continue;
    if (!message.empty()) message += "; ";
    message += part.message();
  }
  return message;
}

class SkipAndSetUpGuard : public testing::EmptyTestEventListener {
 public:
  bool Failed() const { return !m_problems.empty(); }

  void OnEnvironmentsSetUpEnd(const testing::UnitTest& unitTest) override {
    const testing::TestResult& result = unitTest.ad_hoc_test_result();
    if (result.Failed()) m_problems.push_back("the program's test environment failed to set up");
    if (result.Skipped()) CheckSkip("the program's test environment", SkipMessage(result));
  }

  void OnTestEnd(const testing::TestInfo& info) override {
    const testing::TestResult& result = *info.result();
    if (!result.Skipped() || result.Failed()) return;
    // The tests of a suite whose SetUpTestSuite failed are skipped without a
    // reason: the suite's failure is reported for them.
    const testing::TestSuite* suite = testing::UnitTest::GetInstance()->current_test_suite();
    if (suite != nullptr && suite->ad_hoc_test_result().Failed()) return;
    CheckSkip(std::string(info.test_suite_name()) + "." + info.name(), SkipMessage(result));
  }

  void OnTestSuiteEnd(const testing::TestSuite& suite) override {
    const testing::TestResult& result = suite.ad_hoc_test_result();
    if (result.Failed()) {
      m_problems.push_back(std::string("the set-up or tear-down of test suite ") + suite.name() +
                           " failed, so its tests did not run");
    } else if (result.Skipped()) {
      CheckSkip(std::string("test suite ") + suite.name() + " (in SetUpTestSuite)", SkipMessage(result));
    }
  }

  void OnTestProgramEnd(const testing::UnitTest&) override {
    for (const std::string& problem : m_problems) std::printf("voxmira-test: FAILED: %s\n", problem.c_str());
    std::fflush(stdout);
  }

 private:
  void CheckSkip(const std::string& what, const std::string& message) {
    const char* kind = TestSupport::AllowedSkipKind(message);
    if (kind == nullptr) {
      m_problems.push_back(what + " was skipped, and \"" + message + "\" is not an allowed reason to skip (" +
                           TestSupport::AllowedSkipKinds() + ")");
      return;
    }
    std::printf("%s %s: %s\n", TestSupport::k_allowedSkipMark, what.c_str(), message.c_str());
    std::fflush(stdout);
    if (const char* log = std::getenv("VOXMIRA_TEST_SKIP_LOG"); log != nullptr && *log != '\0') {
      // One short line appended per skip: the phases' programs append side
      // by side, and a line of one write is not interleaved with another.
      const std::string line = what + ": " + message + "\n";
      if (std::FILE* file = std::fopen(log, "a")) {
        std::fwrite(line.data(), 1, line.size(), file);
        std::fclose(file);
      }
    }
  }

  std::vector<std::string> m_problems;
};


// The account's own home, from the password database (not HOME).
std::string AccountHome() {
  const passwd* entry = getpwuid(getuid());
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

// The same folder however it is spelt ("/root/", a link to it), or the
// same path when it does not exist.
bool SameFolder(const std::string& a, const std::string& b) {
  const auto spelt = [](std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return std::filesystem::path(path).lexically_normal();
  };
  std::error_code ignored;
  return spelt(a) == spelt(b) || std::filesystem::equivalent(a, b, ignored);
}

// What the engine keeps per user (the settings file, the cards, the avatar
// cache) goes to a home of the program's own, never the account's: test
// programs run side by side, and a settings file written by one was read
// by another (and left on the machine). A home that the run or the test's
// registration set on purpose (HOME elsewhere, VOXMIRA_HOME_ROOT) is kept.
// The caches stay the account's, so that the shader and font caches of the
// drivers and the oracle scripts are not rebuilt by every program.
void MoveOffTheAccountHome() {
  const std::string account = AccountHome();
  const char* home = std::getenv("HOME");
  const char* root = std::getenv("VOXMIRA_HOME_ROOT");
  if (account.empty() || (root != nullptr && *root != '\0')) return;
  if (home != nullptr && *home != '\0' && !SameFolder(home, account)) return;
  setenv("XDG_CACHE_HOME", (std::filesystem::path(account) / ".cache").c_str(), 0);
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_DOCUMENTS_DIR", "XDG_PICTURES_DIR",
                           "XDG_VIDEOS_DIR", "XDG_MUSIC_DIR"})
    unsetenv(name);
  setenv("HOME", TestSupport::ProgramHome().Path().c_str(), 1);
}

}  // namespace

int main(int argc, char** argv) {
#if defined(__SANITIZE_THREAD__)
  // The thread checker ignores what Mesa's driver does itself
  // (tests/sanitizers/tsan-gl.supp, called_from_lib), which it can do only
  // for a library that is never unloaded.
  TestSupport::KeepMesaLoaded(/*withGlxClient=*/false);
#endif
  // Before anything opens a display: GLFW and the child processes the tests
  // start read DISPLAY.
  if (std::string reason; !TestSupport::UseFixtureDisplay(&reason) || !TestSupport::StartOwnXServerIfAsked(&reason)) {
    std::printf("voxmira-test: FAILED: %s\n", reason.c_str());
    return 1;
  }
  // tesseract, which the oracle scripts run to read drawn text, starts one
  // OpenMP thread per CPU, and those threads spin while they wait: beside a
  // run's other tests, on a loaded machine, a reading took many times one
  // thread's work and the reading tests ran past their limit. One thread
  // reads the same words. A limit set for the run is kept.
  setenv("OMP_THREAD_LIMIT", "1", 0);
  // The engine's Core opens OpenAL's default devices: tests hear nothing
  // and reach no sound server of the machine, unless a test program sets
  // its own driver (the audio device tests' private PulseAudio).
  setenv("ALSOFT_DRIVERS", "null", 0);
  TestSupport::TakeHandedProgramHome();
  MoveOffTheAccountHome();
  testing::InitGoogleTest(&argc, argv);
  auto* guard = new SkipAndSetUpGuard;  // owned by the listener list
  testing::UnitTest::GetInstance()->listeners().Append(guard);
  const int status = RUN_ALL_TESTS();
  return guard->Failed() ? 1 : status;
}
