#pragma once
// What xwininfo and xprop say of a window, for the tests that move windows:
// the command's output, and one numeric field of xwininfo's answer.
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "support/testfiles.h"

namespace TestSupport {

// The output of a command that must succeed.
inline std::string X11ToolOutput(const std::string& command) {
  std::string output;
  EXPECT_EQ(RunCommand(command, &output), 0) << command << "\n" << output;
  return output;
}

// A value of xwininfo's answer ("  Width: 1280"); -1 when it is missing.
inline int X11InfoField(const std::string& text, const std::string& name) {
  std::smatch match;
  if (!std::regex_search(text, match, std::regex(name + ":\\s+(-?[0-9]+)"))) return -1;
  return std::stoi(match[1].str());
}

}  // namespace TestSupport
