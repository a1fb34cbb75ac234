#pragma once
// Runs scripts/files_oracle.py with `arguments`: its output without the
// trailing newlines, or "exit <status>: <output>" when it failed.
#include <string>

#include "support/testfiles.h"

namespace CountingFilesTesting {

inline std::string Files(const std::string& arguments) {
  std::string output;
  const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                                 TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                                         "/files_oracle.py") +
                                                 " " + arguments + " 2>&1",
                                             &output);
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return status == 0 ? output : "exit " + std::to_string(status) + ": " + output;
}

}  // namespace CountingFilesTesting
