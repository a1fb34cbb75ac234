#pragma once
// A Python peer timed in the same run as a bench: a script of the source
// tree that prints the median milliseconds of its work as its only output.
#include <cstdlib>
#include <string>

#include "support/testfiles.h"

namespace BenchSupport {

// Runs bench/<script> with /usr/bin/python3 and `arguments` (already quoted
// for the shell); 0 when it fails.
inline double PeerMilliseconds(const std::string& script, const std::string& arguments) {
  const std::string command =
      std::string(VOXMIRA_PYTHON) + " " + VOXMIRA_SOURCE_DIR + "/bench/" + script + " " + arguments;
  std::string output;
  if (TestSupport::RunCommand(command, &output) != 0) return 0.0;
  return std::atof(output.c_str());
}

}  // namespace BenchSupport
