#pragma once
// The scale bar tests' oracle, scripts/scalebar_oracle.py, and the reading
// of its JSON answers.
#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/testfiles.h"

namespace ScaleBarTesting {

// The oracle's answer to `arguments`, with `input` on its standard input
// (a failing run fails the test with all three).
inline std::string RunScaleBarOracle(const std::string& arguments, const std::string& input = std::string()) {
  TestSupport::TempDir dir;
  TestSupport::WriteFileBytes(dir / "input.txt", input);
  std::string output;
  const int status = TestSupport::RunCommand(
      std::string(VOXMIRA_PYTHON) + " " +
          TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/scalebar_oracle.py") + " " + arguments +
          " < " + TestSupport::ShellQuote((dir / "input.txt").string()) + " 2>&1",
      &output);
  EXPECT_EQ(status, 0) << arguments << "\n" << input << "\n" << output;
  return output;
}

// The numbers of a flat JSON object's member, in order ("name": [..] or a
// number), enough for the oracle's answers.
inline std::vector<double> Member(const std::string& json, const std::string& name) {
  std::vector<double> values;
  const std::size_t at = json.find("\"" + name + "\":");
  if (at == std::string::npos) {
    ADD_FAILURE() << "no member " << name << " in " << json;
    return values;
  }
  std::size_t i = at + name.size() + 3;
  while (json[i] == ' ') ++i;
  const bool list = json[i] == '[';
  const std::size_t from = list ? i + 1 : i;
  const std::size_t end = list ? json.find(']', i) : json.find_first_of(",}", i);
  std::istringstream numbers(json.substr(from, end - from));
  std::string word;
  while (std::getline(numbers, word, ',')) values.push_back(std::stod(word));
  return values;
}

}  // namespace ScaleBarTesting
