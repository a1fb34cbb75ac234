// The start-up picture as the driver shows it: the built resource archive's
// "SplashScreen.png" is on the screen, pixel for pixel, once the start-up
// has run, and gone after the first frame; each is logged once.
#include <gtest/gtest.h>

#include <string>

#include "executiondriver/driversupport.h"
#include "executiondriver/executiondriver.h"
#include "splashsupport.h"

namespace SplashTest {
namespace {

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(SplashThroughTheDriver, ShownByTheStartUpAndGoneAtTheFirstFrame) {
  std::string reason;
  if (!DriverTest::PrepareEnvironment(&reason)) GTEST_FAIL() << reason;
  ASSERT_TRUE(DriverTest::MountResources());
  DriverTest::SharedLog log;
  ExecutionDriver driver;
  ASSERT_EQ(driver.Initialize(false, false), 0) << log.Text();
  WindowCheck check = CheckShown(VOXMIRA_SPLASH_PICTURE);
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_EQ(Count(log.Text(), "I: Show SplashScreen\n"), 1u) << log.Text();
  EXPECT_EQ(Count(log.Text(), "Hide SplashScreen"), 0u) << log.Text();

  driver.BringForeground();
  driver.Update();
  check = CheckAbsent();
  EXPECT_EQ(check.status, 0) << check.output;
  driver.Update();
  EXPECT_EQ(Count(log.Text(), "I: Show SplashScreen\n"), 1u) << log.Text();
  EXPECT_EQ(Count(log.Text(), "I: Hide SplashScreen\n"), 1u) << log.Text();
}

}  // namespace
}  // namespace SplashTest
