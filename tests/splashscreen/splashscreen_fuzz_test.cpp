// Damaged and unsupported start-up pictures (scripts/splash_pictures.py
// fuzz): cuts, headers claiming more pixels than the file holds, other bit
// depths and colour types, changed bytes. Each one in turn is the resource
// "SplashScreen.png": none may give a window, a line in the log, a message
// on standard error or a crash (under ASan: a bad read, or an allocation
// sized from the header before the file was found to hold it). The whole
// pictures they were made from are shown, so the rest fail for their damage.
//
// All in this process: each picture is a few hundred bytes, and the decoder
// reserves nothing before the file is known to hold what its header claims.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "splashscreen.h"
#include "splashsupport.h"
#include "support/logcapture.h"

namespace SplashTest {
namespace {

TEST(SplashScreenFuzz, NoDamagedPictureGivesAWindowOrALogLine) {
  std::string reason;
  if (!UseTestDisplay(&reason)) GTEST_FAIL() << reason;
  TestSupport::TempDir cases;
  std::string output;
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + Script("splash_pictures.py") + " fuzz " +
                                        TestSupport::ShellQuote(cases.Path().string()) + " 2>&1",
                                    &output),
            0)
      << output;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(cases.Path())) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 1000u) << output;

  std::vector<std::string> shownDamaged;
  std::vector<std::string> hiddenWhole;
  std::vector<std::string> logged;
  StderrCapture errors;
  for (const fs::path& file : files) {
    fs::copy_file(file, PicturePath(), fs::copy_options::overwrite_existing);
    const std::string name = file.filename().string();
    const bool whole = name.find("-ok-") != std::string::npos;
    TestSupport::LogCapture log;
    {
      SplashScreen splash;
      splash.Show();
      if (splash.IsHidden() == whole) (whole ? hiddenWhole : shownDamaged).push_back(name);
    }
    if (!whole && !log.Text().empty()) logged.push_back(name + ": " + log.Text());
  }
  auto list = [](const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += "  " + name + "\n";
    return text;
  };
  EXPECT_TRUE(shownDamaged.empty()) << "shown:\n" << list(shownDamaged);
  EXPECT_TRUE(hiddenWhole.empty()) << "whole pictures not shown:\n" << list(hiddenWhole);
  EXPECT_TRUE(logged.empty()) << "logged:\n" << list(logged);
  const std::string printed = errors.Text();
  EXPECT_EQ(printed.substr(0, 2000), "") << "printed on standard error";
  const WindowCheck check = CheckAbsent();
  EXPECT_EQ(check.status, 0) << check.output;
}

}  // namespace
}  // namespace SplashTest
