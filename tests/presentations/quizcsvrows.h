#pragma once
// A quiz results file as Python's csv module reads it: the columns a
// spreadsheet would see, row by row.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "support/jsontext.h"
#include "support/testfiles.h"

namespace TestSupport {

inline std::vector<std::vector<std::string>> ReadQuizCsvWithPython(const std::filesystem::path& file) {
  std::string output;
  const std::string line = std::string(VOXMIRA_PYTHON) + " " +
                           ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/read_quiz_csv.py") + " " +
                           ShellQuote(file.string());
  EXPECT_EQ(RunCommand(line, &output), 0) << line << "\n" << output;
  std::vector<std::vector<std::string>> rows;
  for (const Json::Value& row : ParseJson(output)) {
    rows.emplace_back();
    for (const Json::Value& field : row) rows.back().push_back(field.asString());
  }
  return rows;
}

}  // namespace TestSupport
