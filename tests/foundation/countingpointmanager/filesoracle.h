#pragma once
// Runs scripts/files_oracle.py with `arguments`: its output without the
// trailing newlines, or "exit <status>: <output>" when it failed.
#include <string>

#include "support/fileframe.h"

namespace CountingFilesTesting {

inline std::string Files(const std::string& arguments) {
  return TestSupport::ScriptAnswer(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/files_oracle.py", arguments);
}

}  // namespace CountingFilesTesting
