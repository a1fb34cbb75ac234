#pragma once
// Random cases from a Python model script's "cases" command: blocks that
// start with a line "# script SEED" (the operations) and "# expected SEED"
// (what running them must print), one pair per seed.
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace TestSupport {

struct ModelCase {
  int seed = 0;
  std::string script;                 // one operation per line
  std::vector<std::string> expected;  // the model's output lines
};

inline std::vector<ModelCase> ParseModelCases(const std::string& output) {
  std::vector<ModelCase> cases;
  std::istringstream lines(output);
  std::string line;
  bool inScript = false;
  while (std::getline(lines, line)) {
    if (line.rfind("# script ", 0) == 0) {
      cases.push_back(ModelCase{std::atoi(line.c_str() + 9), {}, {}});
      inScript = true;
    } else if (line.rfind("# expected ", 0) == 0) {
      inScript = false;
    } else if (!cases.empty() && !line.empty()) {
      if (inScript) {
        cases.back().script += line + "\n";
      } else {
        cases.back().expected.push_back(line);
      }
    }
  }
  return cases;
}

// A script's operations: each non-blank line with its words.
struct ScriptOperation {
  std::string line;
  std::vector<std::string> words;
};

inline std::vector<ScriptOperation> ScriptOperations(const std::string& script) {
  std::vector<ScriptOperation> operations;
  std::istringstream lines(script);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    if (!words.empty()) operations.push_back(ScriptOperation{line, std::move(words)});
  }
  return operations;
}

}  // namespace TestSupport
