#pragma once
// Runs one of the test's Python model scripts and reads back the numbers it
// prints, whitespace-separated.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/testfiles.h"

namespace TestSupport {

inline std::vector<double> RunNumberScript(const std::string& script, const std::string& arguments) {
  const std::string command = std::string(VOXMIRA_PYTHON) + " " +
                              ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/" + script) + " " + arguments;
  std::string output;
  EXPECT_EQ(RunCommand(command, &output), 0) << command << "\n" << output;
  std::istringstream in(output);
  std::vector<double> values;
  for (double v = 0.0; in >> v;) values.push_back(v);
  return values;
}

}  // namespace TestSupport
