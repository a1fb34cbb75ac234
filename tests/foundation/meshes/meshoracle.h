#pragma once
// The Python writer and reader of mesh records and files
// (tests/projectfileio/scripts/mesh_records_oracle.py), run from a test.
#include <filesystem>
#include <string>

#include "support/testfiles.h"

namespace MeshOracle {

// "ok", or the exit status and the script's output.
inline std::string Run(const std::string& arguments) {
  std::string output;
  const int status = TestSupport::RunCommand(
      std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(VOXMIRA_MESH_ORACLE) + " " + arguments + " 2>&1",
      &output);
  return status == 0 ? std::string("ok") : "exit " + std::to_string(status) + ":\n" + output;
}

// The bytes of a record fixture of the given kind, written into `folder`.
inline std::string WriteRecord(const std::filesystem::path& folder, const std::string& kind) {
  const std::filesystem::path file = folder / ("record_" + kind);
  const std::string answer = Run("write " + kind + " " + TestSupport::ShellQuote(file.string()));
  if (answer != "ok") return "oracle failed: " + answer;
  return TestSupport::ReadFileBytes(file);
}

}  // namespace MeshOracle
