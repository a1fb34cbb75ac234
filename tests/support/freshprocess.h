#pragma once
// Cases that must see the process as it starts (counters that only grow,
// what was logged while the libraries loaded) run again in a fresh copy of
// their own program when anything may have run before them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/childprocess.h"
#include "support/testfiles.h"

namespace TestSupport {

// True when the calling case runs in the fresh copy: the caller goes on.
// Otherwise the case is run in a fresh copy of this program (marked through
// the environment variable `variable`), its result is reported here, and
// the caller returns at once.
inline bool RunsAloneInAFreshProcess(const char* variable) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(info->test_suite_name()) + "." + info->name();
  const char* alone = std::getenv(variable);
  if (alone != nullptr && name == alone) return true;
  std::vector<std::string> environment;
  const std::string prefix = std::string(variable) + "=";
  for (char** entry = environ; *entry != nullptr; ++entry)
    if (std::string(*entry).rfind(prefix, 0) != 0) environment.emplace_back(*entry);
  environment.push_back(prefix + name);
  TempDir dir;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const ChildRun run = RunChildProcess(self, {"--gtest_filter=" + name}, environment, dir / "out", dir / "err",
                                       std::chrono::seconds(120));
  EXPECT_TRUE(run.spawned) << self;
  EXPECT_FALSE(run.hung) << run.out;
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.out << run.err;
  EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out;
  return false;
}

}  // namespace TestSupport
