// A test process that dies while its standard error is captured into a file
// must still say why: the capture's file dies with it, unread.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/fdcapture.h"
#include "support/watchdog.h"

namespace {

TEST(FdCaptureDeath, AWatchdogsLineReachesTheStandardErrorItStartedWith) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        TestSupport::Watchdog watchdog(std::chrono::seconds(1), "the stuck step");
        TestSupport::FdCapture captured(2);
        std::this_thread::sleep_for(std::chrono::seconds(30));
      },
      "Not finished after 1 s: the stuck step");
}

#if defined(__SANITIZE_ADDRESS__)
int ReadAfterFree() {
  int* cells = new int[4]();
  volatile int* stale = cells;
  delete[] cells;
  return stale[1];
}
#endif

TEST(FdCaptureDeath, ASanitizerReportReachesTheStandardErrorOfBeforeTheCapture) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        TestSupport::FdCapture captured(2);
        std::fprintf(stderr, "%d\n", ReadAfterFree());
      },
      "AddressSanitizer: heap-use-after-free");
#else
  GTEST_SKIP() << "sanitizer-only: not an AddressSanitizer build";
#endif
}

}  // namespace
