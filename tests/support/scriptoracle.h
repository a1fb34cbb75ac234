#pragma once
// Runs one of the test program's oracle scripts (its folder is
// VOXMIRA_TEST_SCRIPTS_DIR, the interpreter VOXMIRA_PYTHON) over a JSON
// request written to a temporary file, as
// `python script [command] request.json`, and parses what it prints. A
// script that fails fails the test with its command line and output.
#include <string>

#include <gtest/gtest.h>
#include <json/json.h>

#include "support/jsontext.h"
#include "support/testfiles.h"

namespace TestSupport {

inline Json::Value RunScriptOracle(const std::string& script, const std::string& command, const Json::Value& request) {
  TempDir dir;
  WriteFileBytes(dir / "request.json", CompactJson(request));
  std::string line = std::string(VOXMIRA_PYTHON) + " " + ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/" + script);
  if (!command.empty()) line += " " + command;
  line += " " + ShellQuote((dir / "request.json").string());
  std::string output;
  EXPECT_EQ(RunCommand(line, &output), 0) << line << "\n" << output;
  return ParseJson(output);
}

// The scripts that take {"cases": [...]} and answer {"cases": [...]}.
inline Json::Value RunCaseOracle(const std::string& script, const Json::Value& cases) {
  Json::Value request(Json::objectValue);
  request["cases"] = cases;
  return RunScriptOracle(script, "", request)["cases"];
}

}  // namespace TestSupport
