#pragma once
// The audio tests' fixtures and oracle: tests/audio/scripts/audio_oracle.py,
// which makes the fixtures with sox, numpy, lame and the ffmpeg program and
// reads what the engine writes with soundfile, wave, mpg123 and ffprobe.
#include <gtest/gtest.h>

#include <filesystem>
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

// The fixtures, made once per program into a folder of its own.
inline const std::filesystem::path& Fixtures() {
  static TestSupport::TempDir folder;
  static const std::string made = Oracle("fixtures " + Q(folder.Path()));
  EXPECT_EQ(made, "ok") << "the fixtures could not be made";
  return folder.Path();
}

}  // namespace AudioTest
