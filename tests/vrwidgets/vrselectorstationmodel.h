#pragma once
// The float32 Python model of the station mode's periods
// (scripts/station_model.py) for updates of k_stationDt seconds.
#include <string>

#include <gtest/gtest.h>
#include <json/value.h>

#include "support/loginbackend.h"
#include "support/testfiles.h"
#include "support/treepaths.h"

namespace VRSelectorTesting {

constexpr float k_stationDt = 0.1f;

// The model's counts (see the script) after `updates` updates.
inline Json::Value StationModel(bool autoBind, bool local, bool report, int updates) {
  std::string output;
  const std::string command = std::string("/usr/bin/python3 ") +
                              TestSupport::InSourceTree("tests/vrwidgets/scripts/station_model.py") + " " +
                              (autoBind ? "1 " : "0 ") + (local ? "1 " : "0 ") + (report ? "1 " : "0 ") +
                              std::to_string(k_stationDt) + " " + std::to_string(updates);
  EXPECT_EQ(TestSupport::RunCommand(command, &output), 0) << output;
  return TestSupport::ParseJsonText(output);
}

}  // namespace VRSelectorTesting
