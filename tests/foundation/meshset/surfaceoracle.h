#pragma once
// The numpy models of scripts/surface_oracle.py, run from a test, and the
// little-endian files the test hands them.
#include <string>

#include "support/testfiles.h"

namespace SurfaceOracle {

// "ok", or the exit status and the script's output.
inline std::string Run(const std::string& arguments) {
  std::string output;
  const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                                 TestSupport::ShellQuote(VOXMIRA_SURFACE_ORACLE) + " " + arguments +
                                                 " 2>&1",
                                             &output);
  return status == 0 ? std::string("ok") : "exit " + std::to_string(status) + ":\n" + output;
}

template <typename T>
void Append(std::string& out, const T* values, std::size_t count) {
  out.append(reinterpret_cast<const char*>(values), sizeof(T) * count);
}
template <typename T>
void Append(std::string& out, const T& value) {
  Append(out, &value, 1);
}
inline void AppendName(std::string& out, const std::string& name) {
  Append(out, static_cast<std::uint32_t>(name.size()));
  out += name;
}

}  // namespace SurfaceOracle
