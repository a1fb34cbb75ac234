// Refused sends reported without flooding the log, on the test's clock.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "network/sendfailurelog.h"
#include "support/logcapture.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Case {
  const char* name;
  // When each failure happens, in ms after the first.
  std::vector<int> at;
  // The log once the sender is gone.
  std::string lines;
};

TEST(SendFailureLog, OneFullLineThenAtMostACountASecond) {
  const std::vector<Case> cases = {
      {"one failure", {0}, "W: sendto\n"},
      {"a burst inside a second is one count at the end", {0, 1, 2, 3, 999},
       "W: sendto\nW: sendto failed 4 more times (last error 1), 5 in all\n"},
      {"a steady flood is a count a second",
       {0, 300, 600, 900, 1000, 1300, 2000, 2100},
       "W: sendto\nW: sendto failed 4 more times (last error 1), 5 in all\n"
       "W: sendto failed 2 more times (last error 1), 7 in all\n"
       "W: sendto failed 1 more times (last error 1), 8 in all\n"},
      {"a failure long after the first is counted at once", {0, 5000},
       "W: sendto\nW: sendto failed 1 more times (last error 1), 2 in all\n"},
  };
  for (const Case& c : cases) {
    TestSupport::LogCapture log;
    const Clock::time_point start{};
    Clock::time_point now = start;
    {
      Network::SendFailureLog failures("sendto", [&now] { return now; });
      for (std::size_t i = 0; i < c.at.size(); ++i) {
        now = start + std::chrono::milliseconds(c.at[i]);
        EXPECT_EQ(failures.Fail(1), i == 0) << c.name;
      }
      EXPECT_EQ(failures.Count(), c.at.size()) << c.name;
    }
    EXPECT_EQ(log.Text(), c.lines) << c.name;
  }
}

TEST(SendFailureLog, NothingFailedNothingLogged) {
  TestSupport::LogCapture log;
  { Network::SendFailureLog failures("sendto"); }
  EXPECT_EQ(log.Text(), "");
}

TEST(SendFailureLog, TheCountCarriesTheLastErrorCode) {
  TestSupport::LogCapture log;
  Clock::time_point now{};
  {
    Network::SendFailureLog failures("sendto", [&now] { return now; });
    failures.Fail(1);
    failures.Fail(13);
    failures.Fail(101);
  }
  EXPECT_EQ(log.Text(), "W: sendto\nW: sendto failed 2 more times (last error 101), 3 in all\n");
}

}  // namespace
