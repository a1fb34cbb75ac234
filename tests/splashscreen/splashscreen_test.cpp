// The start-up picture on a test X server: the pixels of the window as
// XGetImage reads them against PIL and numpy, its place in the work area the
// root window announces, what it logs, and the pictures and situations in
// which there is no window and no line in the log.
#include "splashscreen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "splashsupport.h"
#include "support/logcapture.h"

namespace SplashTest {
namespace {

class SplashScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string reason;
    if (!UseTestDisplay(&reason)) GTEST_FAIL() << reason;
    ClearWorkArea();
  }
  void TearDown() override { ClearWorkArea(); }

  static void ClearWorkArea() {
    TestSupport::RunCommand(
        "xprop -root -remove _NET_WORKAREA 2>/dev/null; xprop -root -remove _NET_CURRENT_DESKTOP 2>/dev/null");
  }
  static void SetRootCardinals(const std::string& name, const std::string& values) {
    ASSERT_EQ(TestSupport::RunCommand("xprop -root -f " + name + " 32c -set " + name + " '" + values + "'"), 0) << name;
  }
};

struct ShownCase {
  const char* kind;
  int width;
  int height;
  const char* topLeft;  // as the window holds it: blue, green, red (, alpha)
};

// Each picture is shown from construction, stays through Show, and is gone
// after Hide; the log has one line for each.
TEST_F(SplashScreenTest, PicturesAreShownPixelForPixelAndHiddenOnce) {
  const ShownCase cases[] = {
      // (255, 0, 0, 128) at the top left becomes (0, 0, 128, 128).
      {"rgba", 64, 48, "0 0 128 128"},
      // Rows of 301 pixels: 903 bytes, no multiple of 4.
      {"rgb", 301, 37, nullptr},
      {"rgb", 1, 1, nullptr},
      {"interlaced", 31, 9, nullptr},
      // As wide as a picture may be, and wider than the screen (its top
      // left is off it).
      {"rgba", 4096, 2, nullptr},
  };
  for (const ShownCase& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
    ASSERT_TRUE(WritePicture(c.kind, c.width, c.height));
    TestSupport::LogCapture log;
    {
      SplashScreen splash;
      EXPECT_EQ(log.Text(), "");
      EXPECT_TRUE(splash.IsHidden());
      WindowCheck check = CheckShown(PicturePath());
      EXPECT_EQ(check.status, 0) << "before Show: " << check.output;

      splash.Show();
      EXPECT_FALSE(splash.IsHidden());
      EXPECT_EQ(log.Text(), "I: Show SplashScreen\n");
      check = CheckShown(PicturePath());
      EXPECT_EQ(check.status, 0) << check.output;
      if (c.topLeft != nullptr) {
        EXPECT_NE(check.output.find(std::string("top-left: ") + c.topLeft + "\n"), std::string::npos) << check.output;
      }
      splash.Show();  // shown already: nothing

      splash.Hide();
      EXPECT_TRUE(splash.IsHidden());
      check = CheckAbsent();
      EXPECT_EQ(check.status, 0) << check.output;
      // Shown once: neither comes back.
      splash.Show();
      splash.Hide();
      EXPECT_TRUE(splash.IsHidden());
      check = CheckAbsent();
      EXPECT_EQ(check.status, 0) << check.output;
    }
    EXPECT_EQ(log.Text(), "I: Show SplashScreen\nI: Hide SplashScreen\n");
  }
}

TEST_F(SplashScreenTest, DestructionHidesAShownSplash) {
  ASSERT_TRUE(WritePicture("rgba"));
  TestSupport::LogCapture log;
  {
    SplashScreen splash;
    splash.Show();
  }
  EXPECT_EQ(log.Text(), "I: Show SplashScreen\nI: Hide SplashScreen\n");
  const WindowCheck check = CheckAbsent();
  EXPECT_EQ(check.status, 0) << check.output;
}

// Made but never shown: the object logs nothing, and its window goes with
// it.
TEST_F(SplashScreenTest, ASplashNeverShownGoesSilently) {
  ASSERT_TRUE(WritePicture("rgb", 40, 30));
  TestSupport::LogCapture log;
  {
    SplashScreen splash;
    const WindowCheck check = CheckShown(PicturePath());
    EXPECT_EQ(check.status, 0) << check.output;
    splash.Hide();
    EXPECT_EQ(CheckShown(PicturePath()).status, 0) << "Hide before Show removed the window";
  }
  EXPECT_EQ(log.Text(), "");
  const WindowCheck check = CheckAbsent();
  EXPECT_EQ(check.status, 0) << check.output;
}

struct AreaCase {
  const char* workArea;        // _NET_WORKAREA as xprop sets it; empty: none
  const char* currentDesktop;  // _NET_CURRENT_DESKTOP; empty: none
  const char* kind;
  int width;
  int height;
  const char* expectedArea;  // left top width height the window is centred in
};

TEST_F(SplashScreenTest, IsCentredInTheWorkArea) {
  const AreaCase cases[] = {
      {"100, 50, 800, 600", "", "rgba", 64, 48, "100 50 800 600"},
      // A picture one pixel wider than the area: (300 - 301) / 2 is 0, not
      // -1, halves truncated towards zero.
      {"10, 20, 300, 101", "", "rgb", 301, 50, "10 20 300 101"},
      {"0, 0, 99, 99", "", "rgba", 64, 48, "0 0 99 99"},
      // One area per desktop: the current one's.
      {"0, 0, 1920, 1080, 300, 200, 640, 480", "1", "rgb", 301, 37, "300 200 640 480"},
      // A current desktop without an area of its own: the first area.
      {"40, 30, 700, 500", "3", "rgb", 301, 37, "40 30 700 500"},
  };
  for (const AreaCase& c : cases) {
    SCOPED_TRACE(std::string(c.workArea) + " desktop " + c.currentDesktop);
    ClearWorkArea();
    SetRootCardinals("_NET_WORKAREA", c.workArea);
    if (*c.currentDesktop != '\0') SetRootCardinals("_NET_CURRENT_DESKTOP", c.currentDesktop);
    ASSERT_TRUE(WritePicture(c.kind, c.width, c.height));
    SplashScreen splash;
    splash.Show();
    const WindowCheck check = CheckShown(PicturePath(), c.expectedArea);
    EXPECT_EQ(check.status, 0) << check.output;
  }
}

// A picture that is not an 8-bit RGB or RGBA PNG, one that is damaged or
// claims more than it holds, and none at all: no window, nothing logged (nor
// printed by the decoder), and Show and Hide do nothing.
TEST_F(SplashScreenTest, NoWindowAndNoLogForPicturesItCannotShow) {
  struct RefusedCase {
    const char* kind;
    int width;
    int height;
  };
  const RefusedCase cases[] = {
      {"grey16", 20, 10}, {"palette", 20, 10}, {"grey", 20, 10},  {"greyalpha", 20, 10}, {"rgb16", 20, 10},
      {"rgba16", 20, 10}, {"grey1", 20, 10},   {"grey2", 20, 10}, {"grey4", 20, 10},     {"cut", 20, 10},
      {"huge", 4, 4},     {"rgba", 4097, 2},   {"rgb", 2, 4097},  {"missing", 0, 0},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.kind + std::string(" ") + std::to_string(c.width) + "x" + std::to_string(c.height));
    if (std::string(c.kind) == "missing") {
      fs::remove(PicturePath());
    } else {
      ASSERT_TRUE(WritePicture(c.kind, c.width, c.height));
    }
    TestSupport::LogCapture log;
    StderrCapture errors;
    {
      SplashScreen splash;
      splash.Show();
      EXPECT_TRUE(splash.IsHidden());
      splash.Hide();
    }
    EXPECT_EQ(errors.Text(), "");
    EXPECT_EQ(log.Text(), "");
    const WindowCheck check = CheckAbsent();
    EXPECT_EQ(check.status, 0) << check.output;
  }
}

TEST_F(SplashScreenTest, NoWindowAndNoLogWithoutADisplay) {
  ASSERT_TRUE(WritePicture("rgba"));
  const std::string display = std::getenv("DISPLAY");
  unsetenv("DISPLAY");
  TestSupport::LogCapture log;
  {
    SplashScreen splash;
    splash.Show();
    EXPECT_TRUE(splash.IsHidden());
    splash.Hide();
  }
  setenv("DISPLAY", display.c_str(), 1);
  EXPECT_EQ(log.Text(), "");
  const WindowCheck check = CheckAbsent();
  EXPECT_EQ(check.status, 0) << check.output;
}

}  // namespace
}  // namespace SplashTest
