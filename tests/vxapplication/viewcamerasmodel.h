#pragma once
// The numpy model of the special views' geometry
// (scripts/view_cameras_model.py) as the tests call it: cases written one a
// line as exact float texts, answers read back one list a case, compared
// within a tolerance for float arithmetic against the model's doubles.
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "support/testfiles.h"

namespace ViewCamerasModel {

// Float arithmetic against the model's doubles: a few ulps of values up to
// about ten, more through chained rotations.
inline constexpr double k_tolerance = 2e-5;

// Runs the model on `input` (one case a line) and returns its numbers, one
// list a case.
inline std::vector<std::vector<double>> RunModel(const std::string& input) {
  TestSupport::TempDir dir;
  TestSupport::WriteFileBytes(dir / "cases.txt", input);
  std::string output;
  const int status = TestSupport::RunCommand(
      std::string(VOXMIRA_PYTHON) + " " +
          TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/view_cameras_model.py") + " < " +
          TestSupport::ShellQuote((dir / "cases.txt").string()),
      &output);
  EXPECT_EQ(status, 0) << output;
  std::vector<std::vector<double>> results;
  for (const std::string& line : TestSupport::NonEmptyLines(output)) {
    std::istringstream in(line);
    std::vector<double> values;
    for (double v; in >> v;) values.push_back(v);
    results.push_back(values);
  }
  return results;
}

// Exact text of a float, so that the model computes from the same values.
inline std::string Text(float v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(v));
  return buffer;
}
inline std::string Text(const glm::vec3& v) { return Text(v.x) + " " + Text(v.y) + " " + Text(v.z); }
inline std::string Text(const glm::mat4& m) {
  std::string text;
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) text += (text.empty() ? "" : " ") + Text(m[c][r]);
  }
  return text;
}
inline std::string Text(const std::vector<glm::mat4>& chairs) {
  std::string text = std::to_string(chairs.size());
  for (const glm::mat4& chair : chairs) text += " " + Text(chair);
  return text;
}

inline void ExpectNearModel(const std::vector<float>& actual, const std::vector<double>& expected, const std::string& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    EXPECT_NEAR(actual[i], expected[i], k_tolerance * (1.0 + std::abs(expected[i]))) << what << ", value " << i;
  }
}

}  // namespace ViewCamerasModel
