// voxmira view under AddressSanitizer with its leak check: the window shown
// on a converted project and stopped by Ctrl+C ends with status 0, which the
// sanitizer's exit report would turn into a failure.
//
// Mesa's driver is loaded at run time and unloaded as the last GL context
// goes; what it still holds then is reachable from nothing and reported
// against an unknown module, whatever the engine did. Preloaded into the
// tool (after the sanitizer's runtime, which must come first), the driver
// stays mapped to the end and its memory stays reachable, so every
// allocation of the engine is still checked.
#include <link.h>

#include <cstdlib>
#include <glob.h>

#include "viewtestfixture.h"

namespace {

using namespace ViewTesting;

// The sanitizer's runtime that this test program itself has loaded.
std::string LoadedSanitizerRuntime() {
  std::string found;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        const std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
        if (name.find("/libasan.so") != std::string::npos) *static_cast<std::string*>(data) = name;
        return 0;
      },
      &found);
  return found;
}

std::string SoftwareGlDriver() {
  glob_t matches{};
  std::string found;
  if (glob("/usr/lib/*/dri/swrast_dri.so", 0, nullptr, &matches) == 0 && matches.gl_pathc > 0)
    found = matches.gl_pathv[0];
  globfree(&matches);
  return found;
}

TEST_F(ViewTest, CtrlCEndsAViewWithNoSanitizerReport) {
  const std::string runtime = LoadedSanitizerRuntime();
  if (runtime.empty()) GTEST_SKIP() << "not an AddressSanitizer build";
  const std::string driver = SoftwareGlDriver();
  ASSERT_FALSE(driver.empty()) << "Mesa's swrast_dri.so (libgl1-mesa-dri) is not installed";
  const char* options = std::getenv("ASAN_OPTIONS");
  ASSERT_NE(options, nullptr) << "ASAN_OPTIONS with detect_leaks=1 is expected from the test run";
  EXPECT_NE(std::string(options).find("detect_leaks=1"), std::string::npos) << options;
  setenv("VIEW_HARNESS_TOOL_PRELOAD", (runtime + " " + driver).c_str(), 1);
  const std::string verdict = Harness("end " + Quote(Tool()) + " " + Quote(m_project) + " " + Quote(Home()) + " sigint");
  unsetenv("VIEW_HARNESS_TOOL_PRELOAD");
  EXPECT_NE(verdict.find("ok\n"), std::string::npos) << verdict;
  ExpectClosed(m_project);
}

}  // namespace
