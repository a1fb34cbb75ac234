#pragma once
// What the measurement file tests share: scripts/files_measurements.py (the
// files read and written by Python's csv and json, the records worked out
// in numpy float32) and the coordinate frames it is given.
#include <cstdio>
#include <string>

#include <glm/vec3.hpp>

#include "projectfileio/coordinateframe.h"
#include "support/testfiles.h"

namespace MeasurementFilesTesting {

using ProjectIO::CoordinateFrame;

// The script's output for `arguments` without its trailing newlines, or
// "exit <status>: <output>" when it failed.
inline std::string Files(const std::string& arguments) {
  std::string output;
  const int status = TestSupport::RunCommand(
      std::string(VOXMIRA_PYTHON) + " " +
          TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/files_measurements.py") + " " +
          arguments + " 2>&1",
      &output);
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return status == 0 ? output : "exit " + std::to_string(status) + ": " + output;
}

struct Frame {
  glm::vec3 voxelSize{0.5f, 1.0f, 2.0f};
  glm::vec3 size{64.0f, 32.0f, 16.0f};
  CoordinateFrame::Origin origin = CoordinateFrame::Center;
  CoordinateFrame::Units units = CoordinateFrame::PhysicalUnits;

  CoordinateFrame Get() const {
    CoordinateFrame frame(voxelSize, size);
    frame.SetOrigin(origin);
    frame.SetUnits(units);
    return frame;
  }
  // The script's FRAME argument.
  std::string Text() const {
    char text[160];
    std::snprintf(text, sizeof(text), "%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%d,%d", voxelSize.x, voxelSize.y, voxelSize.z,
                  size.x, size.y, size.z, static_cast<int>(origin), static_cast<int>(units));
    return text;
  }
  std::string VoxelText() const {
    char text[96];
    std::snprintf(text, sizeof(text), "%.9g,%.9g,%.9g", voxelSize.x, voxelSize.y, voxelSize.z);
    return text;
  }
};

inline Frame MakeFrame(CoordinateFrame::Origin origin, CoordinateFrame::Units units) {
  Frame frame;
  frame.origin = origin;
  frame.units = units;
  return frame;
}

}  // namespace MeasurementFilesTesting
