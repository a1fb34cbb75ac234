#pragma once
// The fixture of the `voxmira view` tests: a 64^3 stack with a bright cube
// in one corner and a bar along x (open_fixtures.py's "corner", written by
// tifffile) converted by the built tool, the harness script, and the check
// that a closed project is archived with no live database folder left.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "hostrun.h"
#include "projectfileio/projectio.h"
#include "support/testfiles.h"

namespace ViewTesting {

using HostTesting::HostFolder;
using HostTesting::HostRun;
namespace fs = std::filesystem;

// open_fixtures.py's value of the cube and the bar, and the low end of the
// window the default look gives it: the ground alone fills bin 0 of the
// root brick's histogram and the value bin 255, so the window runs from
// halfway to the value up to it (docs/raymodel.md).
constexpr double k_cornerValue = 20000.0;
constexpr double k_cornerWindowLow = k_cornerValue * 127.0 / 255.0;

inline std::string Quote(const std::string& text) { return TestSupport::ShellQuote(text); }

inline std::string Harness(const std::string& arguments) {
  return HostTesting::RunScript("view_harness.py", arguments);
}

// Whether a harness's output ends in the line "ok": the lines before it are
// measurements, and a traceback can hold "ok" inside a line ("in
// check_look"), which must not pass for a verdict.
inline bool VerdictIsOk(const std::string& output) {
  return output == "ok\n" || (output.size() > 3 && output.compare(output.size() - 4, 4, "\nok\n") == 0);
}

class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') GTEST_FAIL() << "no display: run under xvfb-run -a";
    m_project = Convert("corner", "corner");
    ASSERT_FALSE(m_project.empty());
  }

  // open_fixtures.py's `kind` of `channels` channels converted by the built
  // tool into "projects"; the .vxg, or empty with a failure.
  std::string Convert(const std::string& kind, const std::string& name, int channels = 1) {
    const fs::path input = m_host / ("input-" + name);
    const std::string script = std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/../../executiondriver/scripts/open_fixtures.py";
    std::string image;
    if (TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + Quote(script) + " " + Quote(input.string()) + " " +
                                    kind + " " + std::to_string(channels) + " 1 1 2>&1",
                                &image) != 0) {
      ADD_FAILURE() << image;
      return {};
    }
    while (!image.empty() && image.back() == '\n') image.pop_back();
    const HostRun convert = m_host.Run({"convert", image, (m_host / "projects").string(), "--name", name});
    EXPECT_EQ(convert.status, 0) << convert.err;
    return convert.status == 0 ? (m_host / "projects" / name / (name + ".vxg")).string() : std::string();
  }

  std::string Home() const { return (m_host / "home").string(); }
  std::string Tool() const { return VOXMIRA_HOST_TOOL; }

  // The project's metadata is back in its archive and no live database
  // folder of it is left: neither where the store puts it nor anywhere in
  // the per-user folders (of `home`, by default the test's).
  void ExpectClosed(const std::string& project) { ExpectClosed(project, Home()); }
  void ExpectClosed(const std::string& project, const std::string& home) {
    const fs::path volume(project);
    const std::string name = volume.stem().string();
    setenv("VOXMIRA_HOME_ROOT", home.c_str(), 1);
    const fs::path live = ProjectIO::MetadataFolderFor(fs::absolute(volume.parent_path()), name);
    unsetenv("VOXMIRA_HOME_ROOT");
    EXPECT_EQ(live.string().rfind(home, 0), 0u) << live;
    EXPECT_FALSE(fs::exists(live)) << live << " is left, holding:" << Listing(live);
    for (const auto& entry : fs::recursive_directory_iterator(home)) {
      const std::string folder = entry.path().filename().string();
      EXPECT_FALSE(entry.is_directory() && folder.rfind("." + name + "_", 0) == 0 &&
                   folder.size() > 5 && folder.substr(folder.size() - 5) == "_meta")
          << entry.path() << " is left";
    }
  }

  // What a folder holds, one "path (bytes)" per line, for failure messages.
  static std::string Listing(const fs::path& folder) {
    std::string text;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
      text += "\n  " + fs::relative(it->path(), folder).string();
      if (it->is_regular_file()) text += " (" + std::to_string(it->file_size()) + " bytes)";
    }
    return text.empty() ? std::string(" nothing") : text;
  }

  HostFolder m_host;
  std::string m_project;
};

}  // namespace ViewTesting
