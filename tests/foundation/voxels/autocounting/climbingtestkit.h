#pragma once
// What the KD-tree and climber tests share: running
// scripts/autocounting_climbing_oracle.py into a temp folder and reading
// the little-endian arrays and text it writes there.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "support/testfiles.h"

namespace ClimbingTests {

// Runs the oracle with `arguments` (each already a shell word); its
// standard output is returned, a failure is a test failure.
inline std::string RunOracle(const std::string& arguments) {
  const std::string command = std::string(VOXMIRA_PYTHON) + " " +
                              TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                      "/autocounting_climbing_oracle.py") +
                              " " + arguments;
  std::string output;
  const int status = TestSupport::RunCommand(command + " 2>&1", &output);
  EXPECT_EQ(status, 0) << command << "\n" << output;
  return output;
}

template <typename T>
std::vector<T> ReadArray(const std::filesystem::path& path) {
  const std::string bytes = TestSupport::ReadFileBytes(path);
  EXPECT_EQ(bytes.size() % sizeof(T), 0u) << path;
  std::vector<T> values(bytes.size() / sizeof(T));
  if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
  return values;
}

inline std::vector<glm::vec3> ReadPoints(const std::filesystem::path& path) {
  const std::vector<float> values = ReadArray<float>(path);
  std::vector<glm::vec3> points;
  for (std::size_t i = 0; i + 2 < values.size(); i += 3) points.emplace_back(values[i], values[i + 1], values[i + 2]);
  return points;
}

inline void WritePoints(const std::filesystem::path& path, const std::vector<glm::vec3>& points) {
  std::string bytes(points.size() * 3 * sizeof(float), '\0');
  for (std::size_t i = 0; i < points.size(); ++i) std::memcpy(&bytes[i * 3 * sizeof(float)], &points[i], 3 * sizeof(float));
  TestSupport::WriteFileBytes(path, bytes);
}

// Bit-for-bit equality of two point lists, in order; reports the first
// points that differ.
inline ::testing::AssertionResult SamePoints(const std::vector<glm::vec3>& actual,
                                             const std::vector<glm::vec3>& expected) {
  if (actual.size() != expected.size())
    return ::testing::AssertionFailure() << actual.size() << " points instead of " << expected.size();
  int differing = 0;
  std::ostringstream report;
  report.precision(9);
  for (std::size_t i = 0; i < actual.size(); ++i) {
    if (std::memcmp(&actual[i], &expected[i], sizeof(glm::vec3)) == 0) continue;
    if (++differing <= 5)
      report << "\n  point " << i << ": (" << actual[i].x << ", " << actual[i].y << ", " << actual[i].z
             << ") instead of (" << expected[i].x << ", " << expected[i].y << ", " << expected[i].z << ")";
  }
  if (differing == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differing << " of " << actual.size() << " points differ" << report.str();
}

}  // namespace ClimbingTests
