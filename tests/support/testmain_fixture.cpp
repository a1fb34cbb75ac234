// A test program whose tests go wrong in the ways the test main must not let
// pass: run by testmain_test.cpp, one filter at a time.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "support/skipreasons.h"

class SetUpFails : public testing::Test {
 protected:
  static void SetUpTestSuite() { FAIL() << "the fixture's data could not be made"; }
};

TEST_F(SetUpFails, NeverRuns) {}

class SetUpSkips : public testing::Test {
 protected:
  static void SetUpTestSuite() { GTEST_SKIP() << "the fixture is not there"; }
};

TEST_F(SetUpSkips, NeverRuns) {}

TEST(Skips, WithoutAnAllowedReason) { GTEST_SKIP() << "something is missing here"; }

TEST(Skips, WithoutAnyReason) { GTEST_SKIP(); }

TEST(Skips, AsAChildProcessHalf) { GTEST_SKIP() << TestSupport::k_skipChildHalf << ": run by its parent only"; }

TEST(Passes, Plainly) { SUCCEED(); }

TEST(Fails, Plainly) { FAIL() << "a plain failure"; }

TEST(Display, IsPrinted) {
  const char* display = std::getenv("DISPLAY");
  std::printf("DISPLAY=[%s]\n", display != nullptr ? display : "(unset)");
  if (display != nullptr && std::system("xdpyinfo >/dev/null 2>&1") == 0) std::printf("a server answers\n");
  std::fflush(stdout);
}
