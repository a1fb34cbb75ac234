// voxmira view under AddressSanitizer with its leak check: the window shown
// on a converted project and stopped by Ctrl+C ends with status 0, which the
// sanitizer's exit report would turn into a failure. The GL driver is
// preloaded into the tool (gldriverpreload.h).
#include <cstdlib>

#include "gldriverpreload.h"
#include "viewtestfixture.h"

namespace {

using namespace ViewTesting;

TEST_F(ViewTest, CtrlCEndsAViewWithNoSanitizerReport) {
  if (HostTesting::LoadedSanitizerRuntime().empty()) GTEST_SKIP() << "sanitizer-only: not an AddressSanitizer build";
  const std::string preload = HostTesting::GlDriverPreload();
  ASSERT_FALSE(preload.empty()) << "Mesa's swrast_dri.so (libgl1-mesa-dri) is not installed";
  const char* options = std::getenv("ASAN_OPTIONS");
  ASSERT_NE(options, nullptr) << "ASAN_OPTIONS with detect_leaks=1 is expected from the test run";
  EXPECT_NE(std::string(options).find("detect_leaks=1"), std::string::npos) << options;
  setenv("VIEW_HARNESS_TOOL_PRELOAD", preload.c_str(), 1);
  const std::string verdict = Harness("end " + Quote(Tool()) + " " + Quote(m_project) + " " + Quote(Home()) + " sigint");
  unsetenv("VIEW_HARNESS_TOOL_PRELOAD");
  EXPECT_TRUE(VerdictIsOk(verdict)) << verdict;
  ExpectClosed(m_project);
}

}  // namespace
