#pragma once
// What the splash tests share: the X server of the test process (the
// fixture's, whose root window properties the tests change), the resource
// folder that holds the test's "SplashScreen.png", the pictures written by
// scripts/splash_pictures.py and the window as scripts/splash_window.py
// reads it from the X server, and the process's standard error.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace SplashTest {

namespace fs = std::filesystem;

inline std::string Script(const char* name) { return std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/" + name; }

// Under CTest the fixture's Xvfb (VOXMIRA_XVFB_DIR, which the test main
// has put in DISPLAY); by hand, DISPLAY as it is. False, with the reason,
// without an X server.
inline bool UseTestDisplay(std::string* reason) {
  if (std::getenv("DISPLAY") == nullptr) {
    *reason = "no X server: run through ctest (its Xvfb fixture) or under xvfb-run";
    return false;
  }
  return true;
}

// The resource folder of this process, searched for "SplashScreen.png"
// (the search list only grows, so it is added once and its picture
// replaced).
inline const fs::path& ResourceFolder() {
  static TestSupport::TempDir folder;
  static const bool added = [] {
    VF::FileSystem::AddResourcesSearchPath(folder.Path());
    return true;
  }();
  (void)added;
  return folder.Path();
}

inline fs::path PicturePath() { return ResourceFolder() / "SplashScreen.png"; }

// Writes the resource picture of `kind` (see splash_pictures.py).
inline ::testing::AssertionResult WritePicture(const std::string& kind, int width = 64, int height = 48) {
  std::string output;
  const std::string command = std::string(VOXMIRA_PYTHON) + " " + Script("splash_pictures.py") + " picture " +
                              TestSupport::ShellQuote(PicturePath().string()) + " " + kind + " " +
                              std::to_string(width) + " " + std::to_string(height) + " 2>&1";
  if (TestSupport::RunCommand(command, &output) != 0) {
    return ::testing::AssertionFailure() << command << ": " << output;
  }
  return ::testing::AssertionSuccess();
}

struct WindowCheck {
  int status = -1;
  std::string output;
};

// splash_window.py about this process's splash window.
inline WindowCheck CheckWindow(const std::string& arguments) {
  WindowCheck check;
  check.status = TestSupport::RunCommand(
      std::string(VOXMIRA_PYTHON) + " " + Script("splash_window.py") + " " + arguments + " 2>&1", &check.output);
  return check;
}

inline WindowCheck CheckShown(const fs::path& picture, const std::string& area = "") {
  return CheckWindow("shown " + std::to_string(getpid()) + " " + TestSupport::ShellQuote(picture.string()) +
                     (area.empty() ? "" : " " + area));
}

inline WindowCheck CheckAbsent() { return CheckWindow("absent " + std::to_string(getpid())); }

// What the process writes on its standard error while it lives (a
// decoder's own messages go there, not to the log).
class StderrCapture {
 public:
  StderrCapture() : m_file(std::tmpfile()) {
    std::fflush(stderr);
    m_saved = dup(fileno(stderr));
    if (m_file != nullptr) dup2(fileno(m_file), fileno(stderr));
  }
  ~StderrCapture() {
    Restore();
    if (m_file != nullptr) std::fclose(m_file);
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Stops capturing; everything written meanwhile.
  std::string Text() {
    Restore();
    std::string text;
    if (m_file == nullptr) return "(no capture file)";
    std::rewind(m_file);
    char buffer[256];
    for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, m_file)) > 0;) text.append(buffer, count);
    return text;
  }

 private:
  void Restore() {
    if (m_saved < 0) return;
    std::fflush(stderr);
    dup2(m_saved, fileno(stderr));
    close(m_saved);
    m_saved = -1;
  }
  std::FILE* m_file;
  int m_saved = -1;
};

}  // namespace SplashTest
