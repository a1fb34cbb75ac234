/*
 * Commands go to a single Python process as its standard input, through a file in a temporary
 * directory, and answers are matched to commands by position; Words then splits an answer into its
 * fields.
 */
#pragma once
// Runs scripts/room_model.py, the model of the room's rules written from
// their description: one answer line per command line.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/testfiles.h"

namespace RoomTest {

inline std::vector<std::string> AskModel(const std::vector<std::string>& commands) {
  TestSupport::TempDir dir;
  std::string input;
  for (const std::string& command : commands) input += command + "\n";
  TestSupport::WriteFileBytes(dir / "commands.txt", input);
  std::string output;
  const int status = TestSupport::RunCommand(
      std::string(VOXMIRA_PYTHON) + " " +
          TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/room_model.py") + " < " +
          TestSupport::ShellQuote((dir / "commands.txt").string()),
      &output);
  EXPECT_EQ(status, 0) << output;
  std::vector<std::string> lines = TestSupport::NonEmptyLines(output);
  EXPECT_EQ(lines.size(), commands.size()) << output;
  // The checks above don't stop the test, so a short reply is padded with empty strings to keep
  // callers' indexing by command in bounds.
  lines.resize(commands.size());
  return lines;
}

inline std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  // The added space flushes the last word; "a  b" gives two words, an empty line none.
  for (char c : line + " ") {
    if (c == ' ') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return words;
}

}  // namespace RoomTest
