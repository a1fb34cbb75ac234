// The test main lets no failure pass for a skip: a suite whose set-up fails,
// and a skip without an allowed reason, fail the program; an allowed skip
// prints the line CTest's skip pattern matches, and is logged by name.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/skipreasons.h"
#include "support/testfiles.h"

namespace {

struct FixtureRun {
  int status = -1;
  std::string out;
};

FixtureRun RunFixture(const std::string& filter, const std::string& environment = "") {
  FixtureRun run;
  const int raw = TestSupport::RunCommand(environment + " " + TestSupport::ShellQuote(VOXMIRA_TESTMAIN_FIXTURE) +
                                              " --gtest_filter=" + TestSupport::ShellQuote(filter) + " 2>&1",
                                          &run.out);
  run.status = raw;
  return run;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// What ctest knows of the tests that `regex` names, as JSON. ctest asked in
// the build tree itself replaces that tree's LastTest.log, even to list
// tests, and the run that this test is part of keeps writing every other
// test's output into the replaced file: the record read at the run's end
// lost them. So ctest reads a copy of the test lists (they name their
// programs by absolute paths) in a folder of its own.
int ShowOnlyJson(const std::string& regex, std::string* json) {
  namespace fs = std::filesystem;
  const TestSupport::TempDir copy;
  const fs::path build = VOXMIRA_TEST_BUILD_DIR;
  for (auto it = fs::recursive_directory_iterator(build); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_directory() && (it->path().filename() == "Testing" || it->path().filename() == "CMakeFiles")) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->path().filename() != "CTestTestfile.cmake") continue;
    const fs::path target = copy.Path() / fs::relative(it->path(), build);
    fs::create_directories(target.parent_path());
    fs::copy_file(it->path(), target);
  }
  return TestSupport::RunCommand("ctest --test-dir " + TestSupport::ShellQuote(copy.Path().string()) +
                                     " --show-only=json-v1 -R " + TestSupport::ShellQuote(regex),
                                 json);
}

}  // namespace

TEST(TestMain, FailsAndNamesTheSuiteWhoseSetUpFailed) {
  const FixtureRun run = RunFixture("SetUpFails.*");
  EXPECT_NE(run.status, 0) << run.out;
  EXPECT_TRUE(Has(run.out, "voxmira-test: FAILED: the set-up or tear-down of test suite SetUpFails failed")) << run.out;
  EXPECT_FALSE(Has(run.out, TestSupport::k_allowedSkipMark)) << run.out;
}

// Each case: the filter, and what the program's line says of it.
TEST(TestMain, FailsASkipWithoutAnAllowedReason) {
  const struct {
    const char* filter;
    const char* named;
  } cases[] = {
      {"SetUpSkips.*", "test suite SetUpSkips (in SetUpTestSuite) was skipped, and \"the fixture is not there\""},
      {"Skips.WithoutAnAllowedReason", "Skips.WithoutAnAllowedReason was skipped, and \"something is missing here\""},
      {"Skips.WithoutAnyReason", "Skips.WithoutAnyReason was skipped, and \"\""},
  };
  for (const auto& c : cases) {
    const FixtureRun run = RunFixture(c.filter);
    EXPECT_NE(run.status, 0) << c.filter << "\n" << run.out;
    EXPECT_TRUE(Has(run.out, std::string("voxmira-test: FAILED: ") + c.named)) << c.filter << "\n" << run.out;
    EXPECT_TRUE(Has(run.out, "is not an allowed reason to skip")) << run.out;
    EXPECT_FALSE(Has(run.out, TestSupport::k_allowedSkipMark)) << run.out;
  }
}

TEST(TestMain, AnAllowedSkipPassesPrintsItsMarkAndIsLogged) {
  TestSupport::TempDir dir;
  const std::string log = (dir / "skips.log").string();
  const FixtureRun run = RunFixture("Skips.AsAChildProcessHalf", "VOXMIRA_TEST_SKIP_LOG=" + TestSupport::ShellQuote(log));
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(Has(run.out, std::string(TestSupport::k_allowedSkipMark) +
                               " Skips.AsAChildProcessHalf: child-process half: run by its parent only"))
      << run.out;
  EXPECT_EQ(TestSupport::ReadFileBytes(log), "Skips.AsAChildProcessHalf: child-process half: run by its parent only\n");
}

TEST(TestMain, PassesAndFailsAsGoogleTestDoes) {
  EXPECT_EQ(RunFixture("Passes.*").status, 0);
  const FixtureRun failed = RunFixture("Fails.*");
  EXPECT_NE(failed.status, 0);
  EXPECT_FALSE(Has(failed.out, "voxmira-test:")) << failed.out;
}

// CTest counts as skipped only what prints the allowed mark: GoogleTest's
// own "[  SKIPPED ]" no longer makes a test skipped whatever its status.
TEST(TestMain, CTestsSkipPatternIsTheAllowedMark) {
  std::string json;
  ASSERT_EQ(ShowOnlyJson("^TestMain[.]CTestsSkipPattern", &json), 0);
  EXPECT_TRUE(Has(json, "\"name\" : \"SKIP_REGULAR_EXPRESSION\"")) << json;
  EXPECT_TRUE(Has(json, "\"voxmira-test: allowed skip of \"")) << json;
  EXPECT_FALSE(Has(json, "SKIPPED")) << json;
}

// A program run with VOXMIRA_XVFB_DIR talks to that fixture's server, and
// to no other: without the fixture's display file it fails before any test.
TEST(TestMain, TheFixturesDisplayIsTheProgramsOrItFails) {
  TestSupport::TempDir dir;
  const std::string fixture = "VOXMIRA_XVFB_DIR=" + TestSupport::ShellQuote(dir.Path().string()) + " DISPLAY=:1";
  const FixtureRun missing = RunFixture("Display.*", fixture);
  EXPECT_NE(missing.status, 0) << missing.out;
  EXPECT_TRUE(Has(missing.out, "voxmira-test: FAILED: the X server fixture left no display in " + dir.Path().string() +
                                   "/display"))
      << missing.out;
  EXPECT_FALSE(Has(missing.out, "DISPLAY=[")) << "a test ran on the wrong server\n" << missing.out;

  const struct {
    const char* file;
    bool taken;
  } cases[] = {{":417\n", true}, {"", false}, {"garbage\n", false}};
  for (const auto& c : cases) {
    TestSupport::WriteFileBytes(dir / "display", c.file);
    const FixtureRun run = RunFixture("Display.*", fixture);
    EXPECT_EQ(run.status == 0, c.taken) << c.file << run.out;
    EXPECT_EQ(Has(run.out, "DISPLAY=[:417]"), c.taken) << run.out;
  }
  EXPECT_TRUE(Has(RunFixture("Display.*", "DISPLAY=:5").out, "DISPLAY=[:5]")) << "no fixture: DISPLAY as it is";
}

// The tests that send input to an X server start one of their own, which
// answers while the program runs and is gone once it has ended.
TEST(TestMain, InputTestsRunOnTheirOwnServer) {
  std::string json;
  ASSERT_EQ(ShowOnlyJson("^OverlayWindowTest[.]TheLogShowsTheLinesItsFilterPasses$", &json), 0);
  EXPECT_TRUE(Has(json, "VOXMIRA_OWN_X_SERVER=set:1")) << json;

  // A display number that the own server's search (the first free one from
  // :0 up) never reaches: on a machine running other servers that search
  // may well land on :1, which proves nothing either way.
  const FixtureRun run = RunFixture("Display.*", "VOXMIRA_OWN_X_SERVER=1 DISPLAY=:987");
  ASSERT_EQ(run.status, 0) << run.out;
  const std::size_t at = run.out.find("DISPLAY=[:");
  ASSERT_NE(at, std::string::npos) << run.out;
  const std::string display = run.out.substr(at + 9, run.out.find(']', at) - at - 9);
  EXPECT_NE(display, ":987");
  EXPECT_TRUE(Has(run.out, "a server answers")) << run.out;
  bool gone = false;
  for (int wait = 0; wait < 100 && !gone; ++wait) {
    gone = TestSupport::RunCommand("xdpyinfo -display " + display + " >/dev/null 2>&1") != 0;
    if (!gone) usleep(50'000);
  }
  EXPECT_TRUE(gone) << "the server of " << display << " outlived its program";
}
