#pragma once
// The audio tests' fixtures and oracle: tests/audio/scripts/audio_oracle.py,
// which makes the fixtures with sox, numpy, lame and the ffmpeg program and
// reads what the engine writes with soundfile, wave, mpg123 and ffprobe.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/testfiles.h"

namespace AudioTest {

// One line of the oracle's answer (without its newline), or "failed: ..."
// with what it printed.
inline std::string Oracle(const std::string& arguments) {
  std::string output;
  const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                                 TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                                         "/audio_oracle.py") +
                                                 " " + arguments + " 2>&1",
                                             &output);
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return status == 0 ? output : "failed: " + output;
}

inline std::string Q(const std::filesystem::path& path) { return TestSupport::ShellQuote(path.string()); }

// The words of an answer.
inline std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The fixtures, made once for all the programs of this build by the
// script's present content: into a new folder beside the test program,
// renamed into place whole, so that tests running side by side either find
// them complete or make their own copy.
inline const std::filesystem::path& Fixtures() {
  static const std::filesystem::path folder = [] {
    const std::string script =
        TestSupport::ReadFileBytes(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/audio_oracle.py");
    const std::filesystem::path programs = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    const std::filesystem::path made =
        programs / ("audio-fixtures-" + std::to_string(std::hash<std::string>{}(script)));
    std::error_code error;
    if (std::filesystem::is_directory(made, error)) return made;
    const std::filesystem::path partial = made.string() + ".partial-" + std::to_string(::getpid());
    std::filesystem::remove_all(partial, error);
    const std::string answer = Oracle("fixtures " + Q(partial));
    EXPECT_EQ(answer, "ok") << "the fixtures could not be made";
    if (answer != "ok") return partial;
    std::filesystem::rename(partial, made, error);
    // Another program was quicker: its folder is as good.
    if (error) std::filesystem::remove_all(partial, error);
    return made;
  }();
  return folder;
}

}  // namespace AudioTest
