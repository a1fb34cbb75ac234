#pragma once
// What the measurement file tests share: scripts/files_measurements.py (the
// files read and written by Python's csv and json, the records worked out
// in numpy float32) and the coordinate frames it is given.
#include <string>

#include "projectfileio/coordinateframe.h"
#include "support/fileframe.h"

namespace MeasurementFilesTesting {

using ProjectIO::CoordinateFrame;
using Frame = TestSupport::FileFrame;

// The script's output for `arguments` without its trailing newlines, or
// "exit <status>: <output>" when it failed.
inline std::string Files(const std::string& arguments) {
  return TestSupport::ScriptAnswer(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/files_measurements.py", arguments);
}

inline Frame MakeFrame(CoordinateFrame::Origin origin, CoordinateFrame::Units units) {
  return TestSupport::MakeFileFrame(origin, units);
}

}  // namespace MeasurementFilesTesting
