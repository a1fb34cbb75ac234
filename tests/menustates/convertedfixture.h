#pragma once
// A project converted by the built command-line host from one of
// tests/executiondriver/scripts/open_fixtures.py's volumes, for menu tests
// that need a real project on disk. Needs VOXMIRA_PYTHON,
// VOXMIRA_TEST_SCRIPTS_DIR and VOXMIRA_HOST_TOOL.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/testfiles.h"

namespace MenuTest {

// open_fixtures.py's `kind` with `channels` and `frames` written below
// `dir` and converted as `name`; the .vxg, or empty with a failure.
inline std::string ConvertFixture(const std::filesystem::path& dir, const std::string& kind, int channels,
                                  int frames, const std::string& name) {
  const std::filesystem::path input = dir / "input";
  std::string image;
  if (TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                  TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                          "/../../executiondriver/scripts/open_fixtures.py") +
                                  " " + TestSupport::ShellQuote(input.string()) + " " + kind + " " +
                                  std::to_string(channels) + " " + std::to_string(frames) + " 1 2>&1",
                              &image) != 0) {
    ADD_FAILURE() << image;
    return {};
  }
  while (!image.empty() && image.back() == '\n') image.pop_back();
  const std::filesystem::path converted = dir / "converted";
  std::filesystem::create_directories(converted);
  std::string output;
  if (TestSupport::RunCommand(TestSupport::ShellQuote(VOXMIRA_HOST_TOOL) + " convert " +
                                  TestSupport::ShellQuote(image) + " " + TestSupport::ShellQuote(converted.string()) +
                                  " --name " + name + " 2>&1",
                              &output) != 0) {
    ADD_FAILURE() << output;
    return {};
  }
  return (converted / name / (name + ".vxg")).string();
}

}  // namespace MenuTest
