// What the thread checker's suppressions for LevelDB (tsan-gl.supp) let
// through: races of the engine's own data beside LevelDB calls are still
// reported, LevelDB's accesses among themselves are not (six threads on one
// database report one to three races a run without the suppression). Each
// case runs leveldb_race_child under the suppressions file the tests run
// with.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <sys/wait.h>

#include "support/childprocess.h"
#include "support/testfiles.h"

namespace {

struct Case {
  const char* mode;
  bool reported;
  // A name of the engine's side that the report's stacks must show.
  const char* engineFrame;
};

class TsanSuppressionsTest : public ::testing::TestWithParam<Case> {};

TEST_P(TsanSuppressionsTest, ReportsTheEnginesRacesOnly) {
  const Case& c = GetParam();
  TestSupport::TempDir dir;
  const std::string options =
      std::string("TSAN_OPTIONS=halt_on_error=0:exitcode=66:suppressions=") + VOXMIRA_TSAN_SUPPRESSIONS;
  const TestSupport::ChildRun run = TestSupport::RunChildProcess(
      VOXMIRA_LEVELDB_RACE_CHILD, {c.mode, (dir / "db").string()}, {options, "PATH=/usr/bin:/bin"}, dir / "out",
      dir / "err", std::chrono::seconds(120));
  ASSERT_TRUE(run.spawned);
  ASSERT_FALSE(run.hung);
  ASSERT_TRUE(WIFEXITED(run.status)) << run.err;
  const std::string err = TestSupport::ReadFileBytes(dir / "err");
  EXPECT_NE(TestSupport::ReadFileBytes(dir / "out").find("done"), std::string::npos) << err;
  if (c.reported) {
    EXPECT_EQ(WEXITSTATUS(run.status), 66) << err;
    EXPECT_NE(err.find("WARNING: ThreadSanitizer: data race"), std::string::npos) << err;
    EXPECT_NE(err.find(c.engineFrame), std::string::npos) << err;
  } else {
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << err;
    EXPECT_EQ(err.find("ThreadSanitizer"), std::string::npos) << err;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, TsanSuppressionsTest,
                         ::testing::Values(Case{"engine-counter", true, "EngineCounter"},
                                           Case{"leveldb-only", false, ""}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name = info.param.mode;
                           for (char& ch : name) {
                             if (ch == '-') ch = '_';
                           }
                           return name;
                         });

}  // namespace
