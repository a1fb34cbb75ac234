#pragma once
// A fuzz test's batches, each in a child run of this test program of its
// own (the batch's number in an environment variable), bounded in time;
// each child must pass its one test, exit cleanly and report no sanitizer
// finding, and the largest child must stay under a peak resident size.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/childprocess.h"
#include "support/testfiles.h"

namespace FuzzBatches {

// The batch this process is to run, when it is a child; -1 in the parent.
inline long ChildBatch(const char* variable) {
  const char* batch = std::getenv(variable);
  return batch != nullptr ? std::strtol(batch, nullptr, 10) : -1;
}

// Runs the current test once per batch in a child; `name` names a batch in
// the failures. A new process, not a fork: a test whose fixture runs
// threads (a GL context, a project's loaders) cannot fork safely, since the
// child would keep whatever lock one of them held. Gives the children's
// standard outputs, batch by batch.
inline std::vector<std::string> RunInChildren(const char* variable, std::size_t batches, std::chrono::seconds limit,
                                              long peakKiB, const std::function<std::string(std::size_t)>& name) {
  std::vector<std::string> outputs;
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string test = std::string(info->test_suite_name()) + "." + info->name();
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  for (std::size_t batch = 0; batch < batches; ++batch) {
    SCOPED_TRACE(name(batch));
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
    environment.push_back(std::string(variable) + "=" + std::to_string(batch));
    TestSupport::TempDir dir;
    const TestSupport::ChildRun run =
        TestSupport::RunChildProcess(self, {"--gtest_filter=" + test}, environment, dir / "out", dir / "err", limit);
    outputs.push_back(run.out);
    EXPECT_TRUE(run.spawned) << self;
    if (!run.spawned) return outputs;
    EXPECT_FALSE(run.hung) << name(batch) << " ran out of time\n" << run.out;
    const std::string tail = run.out.size() > 4000 ? run.out.substr(run.out.size() - 4000) : run.out;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << tail << run.err.substr(0, 4000);
    EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << tail;
    EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err.substr(0, 4000);
  }
  // The largest of the children, as the kernel measured it.
  rusage usage{};
  EXPECT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
  EXPECT_LT(usage.ru_maxrss, peakKiB) << "a batch peaked at " << usage.ru_maxrss << " KiB";
  return outputs;
}

}  // namespace FuzzBatches
